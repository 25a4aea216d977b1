#pragma once

#include "pageInput.h"
#include "pdfPage.h"

class History;

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QPdfView;

// Moving annotations, on engine references so that undo and redo never need
// the page item.
namespace moving {

// Moves the annotation by `delta`, kept on its page; what is drawn (box,
// line points, ink strokes, highlight quads) moves with it and a text box's
// arrow keeps pointing at its spot. Returns the distance actually moved; no
// value when nothing moved (zero delta; a gone annotation prints one line).
std::optional<QPointF> moveBy(const AnnotRef& annot, const QPointF& delta);
// moveBy from `from` to `to`, recorded for undo; the annotation when it moved.
std::optional<AnnotRef> moveAnnot(History& history, const AnnotRef& annot, const PagePoint& from,
                                  const PagePoint& to);

} // namespace moving

// A right-button gesture: drags the annotation it was pressed on (shown by an
// indicator point while it lasts) by the distance to the release; a click
// without movement opens the text or markdown box there for editing.
class MoveGesture : public Gesture {
public:
    // `annot` is invalid when the press hit nothing that moves.
    MoveGesture(QPdfView& item, const PagePoint& start, const AnnotRef& annot);
    // True when the annotation moved.
    bool finish(const PageInput& input) override;
    void cancel() override;
    bool moves() const { return annot_.isValid(); }

private:
    QPdfView& item_;
    PagePoint start_;
    AnnotRef annot_;
};
