#pragma once

#include "pdfAnnot.h"
#include "pdfNotes.h"
#include "pdfPage.h"
#include "pdfTypes.h"

#include <QMetaType>
#include <QRectF>
#include <QVector>
#include <vector>

Q_DECLARE_METATYPE(AnnotRef)
Q_DECLARE_METATYPE(PdfPage)

// Looking up and deleting annotations of a page: the one place every tool
// uses. Engine errors are printed as one line and give "nothing found".
namespace annotEdit {

// An annotation taken off its page, kept so that it can be put back.
struct Removed {
    int objectNumber = 0; // before removal, to restore links between removed ones
    pdfAnnot::Snapshot snapshot;
    // A markdown box: put back rendered from its source again, as the
    // snapshot holds no drawn look.
    bool markdown = false;
    // A kind no snapshot can recreate (another program's square, stamp ...):
    // taken off whole instead, to be put back as it was.
    bool whole = false;
    pdfNotes::TakenNote taken;
};

// Edges count as inside.
bool pointInArea(const PagePoint& pos, const QRectF& frect);
// The first annotation, in the page's order, whose rectangle holds the point.
AnnotRef annotAtPos(const PdfPage& page, const PagePoint& pos);
// Every annotation holding at least one of the points, each once, in page order.
std::vector<AnnotRef> annotsAtPoints(const PdfPage& page, const std::vector<PagePoint>& points);
// The straight segment from a to b meets the rectangle (edges count).
bool segmentMeetsArea(const PagePoint& a, const PagePoint& b, const QRectF& frect);
// Every annotation the path through the points passes over, between its
// points too (a quick sweep reports few), each once, in page order.
std::vector<AnnotRef> annotsOnPath(const PdfPage& page, const std::vector<PagePoint>& points);
AnnotRef annotWithXref(const PdfPage& page, int xRef);
// The arrow of a text box: a FreeText whose subject is the object number of
// a Line on the same page. Other kinds of annotation, and subjects naming
// anything but a Line, link to nothing, so deleting a note another program
// wrote never deletes an unrelated annotation.
AnnotRef correspondingAnnot(const AnnotRef& annot);
// Deletes the linked arrow, if any, then the annotation. Returns what was
// removed (arrow first) with snapshots taken before, for undo. Errors are
// printed and do not stop the other deletion.
QVector<Removed> deleteAnnot(const AnnotRef& annot);
// Puts removed annotations back on the page in their order and relinks a
// restored box to its restored arrow. Returns the new references.
std::vector<AnnotRef> restoreRemoved(const PdfPage& page, const QVector<Removed>& removed);

} // namespace annotEdit
