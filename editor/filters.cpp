/*
 * Straightens a stroke's end points towards an axis and passes stroke points on as plain
 * coordinates, without their pressure.
 */
#include "filters.h"

#include <QString>
#include <cmath>
#include <iostream>

double FormEstimator::angle(const PagePoint& fStart, const PagePoint& fStop) {
    const double dx = std::abs(fStart.x - fStop.x);
    const double dy = std::abs(fStart.y - fStop.y);
    // Avoids dividing by zero; a stroke of no length also gives 90.
    if (dx == 0)
        return 90;
    if (dy == 0)
        return 0;
    return std::atan(dy / dx) * 180 / M_PI;
}

std::pair<PagePoint, PagePoint> FormEstimator::snapped(const PagePoint& fStart, PagePoint fStop) {
    const double dx = std::abs(fStart.x - fStop.x);
    const double dy = std::abs(fStart.y - fStop.y);
    const double distance = std::hypot(dx, dy);
    // From (0, 0) to (100, 5) the ratio is about 0.05, so y becomes 0; to (100, 20) it is about
    // 0.2 and the line stays slanted. Both snaps cannot apply at once, as one ratio is then near
    // 1.
    if (distance > 0) {
        if (dy / distance < MAXYDELTA)
            fStop.y = fStart.y;
        if (dx / distance < MAXXDELTA)
            fStop.x = fStart.x;
    }
    return {fStart, fStop};
}

std::pair<PagePoint, PagePoint> FormEstimator::estimateLine(const PagePoint& fStart,
                                                            PagePoint fStop) const {
    std::cout << QString::number(angle(fStart, fStop)).toStdString() << std::endl;
    return snapped(fStart, fStop);
}

QVector<QPointF> Savgol::applySavgol(const std::vector<StrokePoint>& observedPoints) const {
    QVector<QPointF> pairs;
    pairs.reserve(int(observedPoints.size()));
    for (const StrokePoint& point : observedPoints)
        pairs << point.pos.toPointF();
    return pairs;
}
