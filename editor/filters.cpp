#include "filters.h"

#include <QString>
#include <cmath>
#include <iostream>

double FormEstimator::angle(const QPointF& fStart, const QPointF& fStop) {
    const double dx = std::abs(fStart.x() - fStop.x());
    const double dy = std::abs(fStart.y() - fStop.y());
    if (dx == 0)
        return 90;
    if (dy == 0)
        return 0;
    return std::atan(dy / dx) * 180 / M_PI;
}

std::pair<QPointF, QPointF> FormEstimator::estimateLine(const QPointF& fStart,
                                                        QPointF fStop) const {
    const double dx = std::abs(fStart.x() - fStop.x());
    const double dy = std::abs(fStart.y() - fStop.y());
    const double distance = std::hypot(dx, dy);
    const double degrees = angle(fStart, fStop);
    if (distance > 0) {
        if (dy / distance < MAXYDELTA)
            fStop.setY(fStart.y());
        if (dx / distance < MAXXDELTA)
            fStop.setX(fStart.x());
    }
    std::cout << QString::number(degrees).toStdString() << std::endl;
    return {fStart, fStop};
}

QVector<QPointF>
Savgol::applySavgol(const std::vector<std::array<float, 3>>& observedPoints) const {
    QVector<QPointF> pairs;
    pairs.reserve(int(observedPoints.size()));
    for (const auto& point : observedPoints)
        pairs << QPointF(point[0], point[1]);
    return pairs;
}
