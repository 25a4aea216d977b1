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

    // `pressure` 0..1 from a pen, 0 from the mouse.
    void append(const QPointF& point, float pressure = 0);
    void clear();
    bool isEmpty() const { return points_.isEmpty(); }
    int size() const { return points_.size(); }
    const QPointF& first() const { return points_.first(); }
    const QPointF& last() const { return points_.last(); }
    const QVector<QPointF>& points() const { return points_; }
    // Whether some point has a pen pressure: the stroke is drawn with the
    // width following it.
    bool hasPressure() const { return pressureSum_ > 1; }
    // 1 plus the pressures of all points, as the stored stroke counts them.
    float pressureSum() const { return pressureSum_; }
    // The widest a point can be drawn at `meanWidth` (see paintOutline).
    float maxWidth(float meanWidth) const;

    // Area the last appended point changed: the segment to it (the whole
    // line from the first point for a straight line), widened by `margin`.
    QRectF lastChange(double margin, bool straightLine, const QPointF& previousLast) const;
    // Draws the polyline through all points, only the runs that meet
    // `exposed` (everything when it is empty).
    void paintPolyline(QPainter& painter, const QRectF& exposed) const;
    // Fills the outline of the stroke with the painter's brush, each point's
    // width following its pressure around `meanWidth`, as the stored pen
    // stroke is drawn; only the runs that meet `exposed`.
    void paintOutline(QPainter& painter, const QRectF& exposed, float meanWidth) const;

private:
    QVector<QPointF> points_;
    QVector<float> pressures_;
    float pressureSum_ = 1;
    // Bounds of points [k * RUNLENGTH, (k + 1) * RUNLENGTH], the run's end
    // point shared with the next run so the line has no gaps.
    QVector<QRectF> runBounds_;
};
