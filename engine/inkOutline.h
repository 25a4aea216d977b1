#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QVector>

// Geometry of a pen stroke whose width follows the pen pressure: pure
// functions, shared by the stored look of an ink annotation and the live
// preview, so both draw the same shape.
namespace inkOutline {

// Width at a point of pressure `pressure` (0..1) in a stroke of `points`
// points whose pressure sum is `pressureSum` (1 plus the pressures) and whose
// width of one for the whole stroke would be `meanWidth`. The one-width rule
// divides the pressure sum by the number of points; here each point takes its
// own share (its pressure plus 1 / points), so the widths average to
// `meanWidth`.
float pointWidth(float pressure, float pressureSum, int points, float meanWidth);
// pointWidth() of every point of a stroke.
QVector<float> widths(const QVector<float>& pressures, float meanWidth);

// The filled outline (non-zero winding) of the stroke through `points` with
// the width `widths[i]` at point i, changing linearly in between: a disc at
// every point joined by the tangents of neighbouring discs, so joins and
// caps are round and the parts overlap without gaps. `widths` has one entry
// per point; extra points are ignored.
QPainterPath outline(const QVector<QPointF>& points, const QVector<float>& widths);

} // namespace inkOutline
