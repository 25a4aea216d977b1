/*
 * Keeps the points of a stroke being drawn and paints them in runs of RUNLENGTH, so a repaint
 * touches only the runs near the exposed area. append() fills parallel lists of points and
 * pressures and grows the bounds of the current run; both paint methods test those bounds, widened
 * by a margin, before drawing. A run is drawn from the last point of the one before, which closes
 * the gap between them. Point widths depend on the pressure sum and point count of the whole
 * stroke.
 */
#include "strokePreview.h"

#include "inkOutline.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

StrokePreview::StrokePreview(std::initializer_list<QPointF> points) {
    *this = points;
}

StrokePreview& StrokePreview::operator=(std::initializer_list<QPointF> points) {
    clear();
    for (const QPointF& point : points)
        append(point);
    return *this;
}

static QRectF pointRect(const QPointF& point) {
    return QRectF(point, QSizeF(0, 0));
}

// QRectF::united ignores a null rectangle, so the zero-size one from pointRect would be lost
// there. Taking minima and maxima keeps it.
static QRectF united(const QRectF& a, const QPointF& p) {
    return QRectF(QPointF(std::min(a.left(), p.x()), std::min(a.top(), p.y())),
                  QPointF(std::max(a.right(), p.x()), std::max(a.bottom(), p.y())));
}

void StrokePreview::append(const QPointF& point, float pressure) {
    const int index = points_.size();
    points_.append(point);
    pressures_.append(pressure);
    pressureSum_ += pressure;
    const int run = index / RUNLENGTH;
    // True only when index is a multiple of RUNLENGTH, so there is one entry per started run. With
    // a RUNLENGTH of 4, point 4 opens run 1, whose bounds also cover point 3 and thus the joining
    // segment.
    if (run == runBounds_.size()) {
        // A new run starts at the previous run's last point.
        runBounds_.append(index > 0 ? united(pointRect(points_[index - 1]), point)
                                    : pointRect(point));
    } else {
        runBounds_[run] = united(runBounds_[run], point);
    }
}

void StrokePreview::clear() {
    points_.clear();
    pressures_.clear();
    // The sum starts at 1, not 0, so it stays one above the pressures appended.
    pressureSum_ = 1;
    runBounds_.clear();
}

QRectF StrokePreview::lastChange(double margin, bool straightLine,
                                 const QPointF& previousLast) const {
    if (points_.isEmpty())
        return QRectF();
    // For a straight line, adding the first point makes the area hold both the old line and the
    // new one. First (0, 0), previous (10, 0), last (10, 5) and margin 2 give (-2, -2) to (12, 7).
    QRectF area = united(pointRect(points_.last()), previousLast);
    if (straightLine)
        area = united(area, points_.first());
    return area.adjusted(-margin, -margin, margin, margin);
}

void StrokePreview::paintPolyline(QPainter& painter, const QRectF& exposed) const {
    const double margin = painter.pen().widthF() / 2 + 2;
    for (int run = 0; run < runBounds_.size(); ++run) {
        // An empty exposed rectangle means that everything is painted.
        if (!exposed.isEmpty() &&
            !runBounds_[run].adjusted(-margin, -margin, margin, margin).intersects(exposed))
            continue;
        const int from = std::max(0, run * RUNLENGTH - 1);
        const int to = std::min(points_.size(), (run + 1) * RUNLENGTH);
        painter.drawPolyline(points_.constData() + from, to - from);
    }
}

float StrokePreview::maxWidth(float meanWidth) const {
    return inkOutline::pointWidth(1, pressureSum_, points_.size(), meanWidth);
}

namespace {

// Fills `path` (non-zero winding, overlapping parts) with the painter's brush
// colour where it meets `exposed` (item space; everything when empty).
// Antialiased filling would add up the edges of overlapping parts and look
// wider than the stored stroke; filled without antialiasing at four times the
// resolution and averaged down, the union is exact and its edges are smooth.
void fillUnion(QPainter& painter, const QPainterPath& path, const QRectF& exposed) {
    const QTransform toDevice = painter.combinedTransform();
    QRectF area = path.boundingRect();
    if (!exposed.isEmpty())
        area = area.intersected(exposed);
    // Rounded outward, so pixels the path only partly covers are kept; clipping to the device then
    // limits the size of the images below.
    QRect target = toDevice.mapRect(area).toAlignedRect();
    if (const QPaintDevice* device = painter.device())
        target = target.intersected(QRect(0, 0, device->width(), device->height()));
    if (target.isEmpty())
        return;
    constexpr int SUPERSAMPLE = 4;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // Size in physical pixels. A 10 by 5 target at ratio 2 gives an ink image of 20 by 10 and a
    // coverage of 80 by 40.
    const QSize size = (QSizeF(target.size()) * ratio).toSize();
    QImage coverage(size * SUPERSAMPLE, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // QPainter applies the last transform first: the path goes to device coordinates, is
        // shifted to the target's corner and is then enlarged.
        p.scale(SUPERSAMPLE * ratio, SUPERSAMPLE * ratio);
        p.translate(-target.topLeft());
        p.setTransform(toDevice, true);
        p.drawPath(path);
    }
    QImage ink(size, QImage::Format_ARGB32_Premultiplied);
    ink.fill(painter.brush().color());
    {
        QPainter p(&ink);
        // Keeps the ink colour in proportion to the coverage: a pixel with 8 of its 16 samples
        // filled ends at about half opacity.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPoint(0, 0),
                    coverage.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    ink.setDevicePixelRatio(ratio);
    painter.save();
    // target is already in device coordinates, so the painter's own transform would be applied
    // twice. The restore brings it back for the next run.
    painter.resetTransform();
    painter.drawImage(target.topLeft(), ink);
    painter.restore();
}

} // namespace

void StrokePreview::paintOutline(QPainter& painter, const QRectF& exposed, float meanWidth) const {
    const double margin = maxWidth(meanWidth) / 2 + 2;
    const int n = points_.size();
    // Run by run: each fills only its own small area, whatever the stroke's
    // length and extent.
    for (int run = 0; run < runBounds_.size(); ++run) {
        if (!exposed.isEmpty() &&
            !runBounds_[run].adjusted(-margin, -margin, margin, margin).intersects(exposed))
            continue;
        const int from = std::max(0, run * RUNLENGTH - 1);
        const int to = std::min(n, (run + 1) * RUNLENGTH);
        QVector<float> widths;
        widths.reserve(to - from);
        for (int i = from; i < to; ++i)
            widths << inkOutline::pointWidth(pressures_[i], pressureSum_, n, meanWidth);
        fillUnion(painter, inkOutline::outline(points_.mid(from, to - from), widths), exposed);
    }
}
