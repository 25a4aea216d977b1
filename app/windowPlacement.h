#pragma once

#include <QMargins>
#include <QRect>

// Where a window goes so that all of it, frame included, is on the screen.
namespace windowPlacement {

// The client geometry `wanted` moved and, where it is larger, shrunk so that
// it and its frame lie inside `area` (a screen's available geometry). An
// empty area leaves it as it is.
QRect fitInto(const QRect& wanted, const QMargins& frame, const QRect& area);

} // namespace windowPlacement
