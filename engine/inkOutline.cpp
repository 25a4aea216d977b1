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

double dot(const QPointF& a, const QPointF& b) {
    return a.x() * b.x() + a.y() * b.y();
}

// Gaps narrower than this (points) are left open: no reader shows them.
constexpr double TOLERANCE = 0.02;

// The outer tangents of two discs (centre, radius): the region between them
// and the discs' chords through the tangent points.
struct Segment {
    bool valid = false; // false when one disc holds the other
    QPointF u;          // unit direction from the first centre to the second
    double d = 0;       // distance of the centres
    double a = 0;       // chord offset along u, in radii: (r1 - r2) / d
    QPointF q[4];
};

Segment segment(const QPointF& c1, double r1, const QPointF& c2, double r2) {
    Segment s;
    const QPointF v = c2 - c1;
    s.d = std::hypot(v.x(), v.y());
    if (s.d <= std::abs(r1 - r2) || s.d <= 0)
        return s;
    s.valid = true;
    s.u = v / s.d;
    const QPointF n(-s.u.y(), s.u.x());
    s.a = (r1 - r2) / s.d;
    const double b = std::sqrt(std::max(0.0, 1 - s.a * s.a));
    const QPointF m1 = s.a * s.u + b * n, m2 = s.a * s.u - b * n;
    s.q[0] = c1 + r1 * m1;
    s.q[1] = c2 + r2 * m1;
    s.q[2] = c2 + r2 * m2;
    s.q[3] = c1 + r1 * m2;
    double area = 0;
    for (int i = 0; i < 4; ++i)
        area += cross(s.q[i], s.q[(i + 1) % 4]);
    if (area < 0)
        std::swap(s.q[1], s.q[3]);
    return s;
}

void addQuad(QPainterPath& path, const Segment& s) {
    path.moveTo(s.q[0]);
    path.lineTo(s.q[1]);
    path.lineTo(s.q[2]);
    path.lineTo(s.q[3]);
    path.closeSubpath();
}

// Whether some point y with |y| <= 1 has y . n1 >= k1 and y . n2 >= k2
// (unit normals): the nearest point of the two half-planes to the origin is
// the origin, a foot on one line or their crossing.
bool halfPlanesMeetUnitDisc(const QPointF& n1, double k1, const QPointF& n2, double k2) {
    constexpr double eps = 1e-9;
    if (k1 <= 0 && k2 <= 0)
        return true;
    double best = 2;
    const QPointF f1 = std::max(k1, 0.0) * n1, f2 = std::max(k2, 0.0) * n2;
    if (dot(f1, n2) >= k2 - eps)
        best = std::min(best, std::hypot(f1.x(), f1.y()));
    if (dot(f2, n1) >= k1 - eps)
        best = std::min(best, std::hypot(f2.x(), f2.y()));
    const double det = cross(n1, n2);
    if (std::abs(det) > eps) {
        const QPointF apex((k1 * n2.y() - k2 * n1.y()) / det, (n1.x() * k2 - n2.x() * k1) / det);
        best = std::min(best, std::hypot(apex.x(), apex.y()));
    }
    return best <= 1;
}

// Whether the disc at a point between two segments lies within them (up to
// TOLERANCE), so it need not be drawn: what the incoming segment leaves
// uncovered ahead of its chord the outgoing one covers behind its own, and
// the disc reaches past neither segment's far chord.
bool discCovered(double r, const Segment& in, double rPrev, const Segment& out, double rNext) {
    if (!in.valid || !out.valid || r <= TOLERANCE)
        return r <= TOLERANCE && in.valid && out.valid;
    if (in.d - r < rPrev * in.a - TOLERANCE || out.d - r < -rNext * out.a - TOLERANCE)
        return false;
    // In radii around the centre: uncovered are y . u_in > a_in and
    // y . u_out < a_out, both shrunk by the tolerance.
    const double delta = TOLERANCE / r;
    return !halfPlanesMeetUnitDisc(in.u, in.a + delta, -out.u, -out.a + delta);
}

} // namespace

QPainterPath outline(const QVector<QPointF>& points, const QVector<float>& widths) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const int n = std::min(points.size(), widths.size());
    QVector<double> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = std::max(0.0f, widths[i]) / 2.0;
    QVector<Segment> segments(std::max(0, n - 1));
    for (int i = 0; i + 1 < n; ++i)
        segments[i] = segment(points[i], r[i], points[i + 1], r[i + 1]);
    for (int i = 0; i < n; ++i) {
        const bool inner = i > 0 && i + 1 < n;
        if (!inner || !discCovered(r[i], segments[i - 1], r[i - 1], segments[i], r[i + 1]))
            addDisc(path, points[i], r[i]);
        if (i + 1 < n && segments[i].valid)
            addQuad(path, segments[i]);
    }
    return path;
}

} // namespace inkOutline
