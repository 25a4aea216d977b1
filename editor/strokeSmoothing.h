#pragma once

#include "pdfTypes.h"

#include <vector>

// Smoothing of a freehand stroke before it is stored, by the drawing choice of
// the preferences. Points are in page units with their pen pressure. x, y and the
// pressure are filtered and simplified together, so every kept point keeps the
// pressure that belongs to its place on the stroke.
namespace strokeSmoothing {

using Point = StrokePoint;
using Stroke = std::vector<Point>;

// The drawing choices, in the order the preferences list them.
enum class Mode { Direct = 0, Smoother = 1, SuperSmooth = 2 };

// The choice stored as `index`; an unknown index stores strokes as drawn.
Mode modeFromIndex(int index);

// Points the filter of a choice looks at around each point (odd; 1 means no
// filtering).
int windowFor(Mode mode);

// A dropped point lies at most this far (page units) from the simplified line,
// well below the width of any pen.
constexpr double TOLERANCE = 0.2;
// ... and its pressure differs at most this much from the pressure the
// simplified line has there, so a width that follows the pressure keeps its
// shape.
constexpr double PRESSURETOLERANCE = 0.02;

// Savitzky-Golay filter (least-squares quadratic over `window` points). Near
// the ends the window shrinks to stay centred, so the first and last points
// stay exactly where they were; a window of 3 points is a plain mean.
// Pressures stay between 0 and 1.
Stroke savitzkyGolay(const Stroke& stroke, int window);

// Ramer-Douglas-Peucker simplification: keeps the first and last point and
// every point whose position (or pressure) the line between its kept
// neighbours would miss by more than the tolerances (both above 0).
Stroke simplify(const Stroke& stroke, double tolerance = TOLERANCE,
                double pressureTolerance = PRESSURETOLERANCE);

// The stroke as stored for the choice: Direct returns it as collected, the
// others filter and then simplify it, and round the points between the ends
// to 0.01 page units (pressures to 0.001), which shortens the file. Never
// empties a stroke that has points.
Stroke smoothStroke(const Stroke& stroke, Mode mode);

} // namespace strokeSmoothing
