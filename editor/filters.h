#pragma once

#include "pdfTypes.h"

#include <QPointF>
#include <QVector>
#include <utility>
#include <vector>

// Turns a stroke into a straight line from its first to its last point,
// snapped to the horizontal or the vertical when it is close to either.
class FormEstimator {
public:
    // Below these ratios of the cross-axis extent to the length (about 5.7
    // degrees) the line is snapped.
    static constexpr double MAXYDELTA = 0.1;
    static constexpr double MAXXDELTA = 0.1;

    // The snapped start and end points; prints the stroke's angle to the
    // horizontal in degrees.
    std::pair<PagePoint, PagePoint> estimateLine(const PagePoint& start, PagePoint stop) const;
    // The same line, without printing.
    static std::pair<PagePoint, PagePoint> snapped(const PagePoint& start, PagePoint stop);
    // The stroke's angle to the horizontal in degrees, 0 to 90.
    static double angle(const PagePoint& start, const PagePoint& stop);
};

// Reshapes stroke points into [x, y] pairs. The smoothing of the drawing
// choices is done before, on the collected stroke (strokeSmoothing.h).
class Savgol {
public:
    QVector<QPointF> applySavgol(const std::vector<StrokePoint>& observedPoints) const;
};
