#pragma once

#include "annotEdit.h"
#include "pdfAnnot.h"
#include "pdfPage.h"
#include "pdfTypes.h"

#include <QObject>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <optional>
#include <vector>

class History;

namespace lasso {

// True when the point lies inside the closed loop (even-odd: a loop that
// crosses itself leaves out what it wraps twice).
bool inside(const QPolygonF& loop, const QPointF& point);
// The notes of the page the loop takes: an ink note when more than half of
// its points lie inside, any other note when the centre of its rectangle does.
// Only notes that move are taken (links and form fields never are).
std::vector<AnnotRef> notesInLoop(const PdfPage& page, const QPolygonF& loop);

} // namespace lasso

// The notes picked by a lasso on one page, held as engine references: a
// note that is gone (erased, undone, its page deleted, another document
// loaded) is dropped the next time the selection is read and never acted on.
// Each action on the whole selection is one undo entry.
class NoteSelection : public QObject {
    Q_OBJECT
public:
    // Replaces the selection; an empty list ends it.
    void select(std::vector<AnnotRef> notes);
    void clear();
    // The selected notes still there (stale ones are dropped first).
    const std::vector<AnnotRef>& notes();
    bool isEmpty() { return notes().empty(); }
    // The page the selection is on; invalid when there is none.
    PdfPage page();

    // The rectangles of the selected notes on `page`, page space, read
    // again only after the document changed (markStale): painting them
    // costs no engine call while a stroke is drawn beside them.
    const std::vector<QRectF>& outlines(const PdfPage& page);
    // Some note may have moved, changed or gone.
    void markStale();
    // A selected note's rectangle holds the point.
    bool hitAt(const PdfPage& page, const PagePoint& pos);

    // The actions; false when nothing changed.
    bool moveBy(History& history, const QPointF& delta);
    bool remove(History& history);
    bool recolor(History& history, const pdfAnnot::Color& color);
    // Keeps a copy of the selected notes for pasteNotes (process-wide, like
    // the clipboard).
    bool copy();

signals:
    // What is selected, or where it is, changed: the outlines are repainted.
    void changed();

private:
    void refresh();

    std::vector<AnnotRef> notes_;
    std::vector<QRectF> outlines_;
    bool stale_ = false;
};

namespace noteCopy {

// The last copy was of notes and the clipboard has not changed since: Paste
// puts the notes down rather than what the clipboard holds.
bool waiting();
// Forgets the notes copied (something else was copied).
void forget();
// Pastes the copied notes as new notes onto `page` of the same document,
// their common centre at `centre`, or shifted a little from where they were
// when no centre is given; one undo entry. Empty (a line printed) when
// nothing was pasted: no copy, another document, or an engine error.
std::vector<AnnotRef> paste(History& history, const PdfPage& page, std::optional<PagePoint> centre);

} // namespace noteCopy

namespace snapshotShift {
// The snapshot's geometry moved by `delta`.
pdfAnnot::Snapshot shifted(pdfAnnot::Snapshot snap, const QPointF& delta);
// The rectangle that holds what the snapshot draws.
QRectF bounds(const pdfAnnot::Snapshot& snap);
} // namespace snapshotShift
