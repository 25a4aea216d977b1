#include "inkOutline.h"

#include <algorithm>
#include <cmath>

namespace inkOutline {

float pointWidth(float pressure, float pressureSum, int points, float meanWidth) {
    if (points <= 0 || pressureSum <= 0)
        return meanWidth;
    return meanWidth * (float(points) * pressure + 1) / pressureSum;
}

QVector<float> widths(const QVector<float>& pressures, float meanWidth) {
    float sum = 1;
    for (float p : pressures)
        sum += p;
    QVector<float> result;
    result.reserve(pressures.size());
    for (float p : pressures)
        result << pointWidth(p, sum, pressures.size(), meanWidth);
    return result;
}

namespace {

// Four cubic arcs; turning from +x towards +y, the same sense as the
// quadrilaterals below, so overlapping parts add up instead of cancelling.
void addDisc(QPainterPath& path, const QPointF& c, double r) {
    constexpr double k = 0.5522847498;
    const double x = c.x(), y = c.y();
    path.moveTo(x + r, y);
    path.cubicTo(x + r, y + k * r, x + k * r, y + r, x, y + r);
    path.cubicTo(x - k * r, y + r, x - r, y + k * r, x - r, y);
    path.cubicTo(x - r, y - k * r, x - k * r, y - r, x, y - r);
    path.cubicTo(x + k * r, y - r, x + r, y - k * r, x + r, y);
    path.closeSubpath();
}

double cross(const QPointF& a, const QPointF& b) {
    return a.x() * b.y() - a.y() * b.x();
}

// The region between the outer tangents of two discs (without the discs).
void addTangentQuad(QPainterPath& path, const QPointF& c1, double r1, const QPointF& c2,
                    double r2) {
    const QPointF v = c2 - c1;
    const double d = std::hypot(v.x(), v.y());
    // One disc inside the other: the discs themselves are the hull.
    if (d <= std::abs(r1 - r2) || d <= 0)
        return;
    const QPointF u = v / d;
    const QPointF n(-u.y(), u.x());
    const double a = (r1 - r2) / d;
    const double b = std::sqrt(std::max(0.0, 1 - a * a));
    const QPointF m1 = a * u + b * n, m2 = a * u - b * n;
    QPointF q[4] = {c1 + r1 * m1, c2 + r2 * m1, c2 + r2 * m2, c1 + r1 * m2};
    double area = 0;
    for (int i = 0; i < 4; ++i)
        area += cross(q[i], q[(i + 1) % 4]);
    if (area < 0)
        std::swap(q[1], q[3]);
    path.moveTo(q[0]);
    path.lineTo(q[1]);
    path.lineTo(q[2]);
    path.lineTo(q[3]);
    path.closeSubpath();
}

} // namespace

QPainterPath outline(const QVector<QPointF>& points, const QVector<float>& widths) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const int n = std::min(points.size(), widths.size());
    for (int i = 0; i < n; ++i) {
        const double r = std::max(0.0f, widths[i]) / 2.0;
        addDisc(path, points[i], r);
        if (i + 1 < n)
            addTangentQuad(path, points[i], r, points[i + 1], std::max(0.0f, widths[i + 1]) / 2.0);
    }
    return path;
}

} // namespace inkOutline
