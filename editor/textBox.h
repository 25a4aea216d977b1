#pragma once

#include "pageInput.h"
#include "pdfPage.h"

class History;
#include "textRequest.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <utility>

class QPdfView;

// Text boxes (FreeText) with their optional arrow (a Line the box names by
// object number in its subject). Page space, PDF points.
namespace textBox {

// The text size factor: preference "textSize" / 100, 1 when it is not a
// whole number.
double sizeFactor();
// (height, width) of a box for the text at size factor s. The height is
// scaled by s once, so the text fits at every size (at s = 1 the same as
// without scaling).
std::pair<double, double> calculateTextRectBounds(const QString& content, double s);
// The rectangle moved, size unchanged, so that it stays on a page of this size
// where possible (too wide or too high: aligned with the right or bottom edge).
QRectF calculateTextRectPos(QRectF frect, const QSizeF& pageSize);
// Start (the spot) and end (box corner or edge middle facing it) of an arrow.
std::pair<QPointF, QPointF> recalculateLinePoints(const QRectF& rect, const QPointF& startPoint);

// Writes the box's look from its entries: dashed border in the standard
// colour, the /C fill, the /DA text. The one place that draws a box.
void applyBoxLook(const AnnotRef& box);
// After a change: a box with that look gets it rewritten, any other
// annotation (a note of another program) its regenerated appearance.
void refreshLook(const AnnotRef& annot);
// A box for the text at qpos (left edge at x, centred on y, kept on the page)
// with an arrow from `arrowStart` when given. Returns the box; an invalid
// reference for an empty text. Engine errors go to the caller; a half-made box
// is removed.
AnnotRef insert(const PdfPage& page, const PagePoint& pos, const QString& content,
                std::optional<PagePoint> arrowStart);
// The arrow: a Line with circle endings in the standard colour.
AnnotRef addArrow(const PdfPage& page, const QPointF& fStart, const QPointF& fEnd,
                  const QString& subj);
// Moves any annotation by delta (its geometry with it); a box's arrow keeps
// its start, the spot it points at, and is re-aimed at the moved box, so the
// box keeps naming the same arrow.
void moveWithArrow(const AnnotRef& annot, const QPointF& delta);
// Replaces the text and resizes a FreeText box (top-left corner kept); a
// sticky note keeps its rectangle. The arrow stays.
void setText(const AnnotRef& box, const QString& content);
// New text for the box, or deletes it (with its arrow) when empty. Undoable.
void editText(History& history, const AnnotRef& box, const QString& content);
// The first FreeText or Text annotation at pos, in page order.
AnnotRef boxAt(const PdfPage& page, const PagePoint& pos);

} // namespace textBox

// Placing a new text or markdown box: pressed where its arrow starts,
// released where the box goes; the release asks for the text.
class TextBoxGesture : public Gesture {
public:
    TextBoxGesture(QPdfView& item, const PagePoint& start, TextRequest::Kind kind);
    // Emits the request; the page changes only once the text comes.
    bool finish(const PageInput& input) override;

private:
    QPdfView& item_;
    PdfPage page_;
    PagePoint start_;
    TextRequest::Kind kind_;
};
