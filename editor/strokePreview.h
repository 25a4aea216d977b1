#pragma once

#include <QPointF>
#include <QRectF>
#include <QVector>
#include <initializer_list>

class QPainter;

// The live preview of a stroke in progress, in item coordinates. Points are
// kept in runs of a fixed length with their bounds, so that painting the
// area of a new segment looks at the few runs crossing it: the cost of a
// move does not grow with the length of the stroke.
class StrokePreview {
public:
    static constexpr int RUNLENGTH = 32;

    StrokePreview() = default;
    StrokePreview(std::initializer_list<QPointF> points);
    StrokePreview& operator=(std::initializer_list<QPointF> points);

    void append(const QPointF& point);
    void clear();
    bool isEmpty() const { return points_.isEmpty(); }
    int size() const { return points_.size(); }
    const QPointF& first() const { return points_.first(); }
    const QPointF& last() const { return points_.last(); }
    const QVector<QPointF>& points() const { return points_; }

    // Area the last appended point changed: the segment to it (the whole
    // line from the first point for a straight line), widened by `margin`.
    QRectF lastChange(double margin, bool straightLine, const QPointF& previousLast) const;
    // Draws the polyline through all points, only the runs that meet
    // `exposed` (everything when it is empty).
    void paintPolyline(QPainter& painter, const QRectF& exposed) const;

private:
    QVector<QPointF> points_;
    // Bounds of points [k * RUNLENGTH, (k + 1) * RUNLENGTH], the run's end
    // point shared with the next run so the line has no gaps.
    QVector<QRectF> runBounds_;
};
