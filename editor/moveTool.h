#pragma once

#include "pdfPage.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Moving annotations, on engine references so that undo and redo never need
// the page item.
namespace moving {

// Moves the annotation by `delta`, kept on its page; what is drawn (box,
// line points, ink strokes, highlight quads) moves with it and a text box's
// arrow keeps pointing at its spot. Returns the distance actually moved; no
// value when nothing moved (zero delta; a gone annotation prints one line).
std::optional<QPointF> moveBy(const AnnotRef& annot, const QPointF& delta);

// Records a move in the history: undo moves back, redo moves again.
void recordMove(const AnnotRef& annot, const QPointF& moved);

} // namespace moving
