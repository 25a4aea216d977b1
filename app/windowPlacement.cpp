/*
 * Settles the size first, at least 1 by 1, then clamps the position using that final size.
 */
#include "windowPlacement.h"

#include <algorithm>

QRect windowPlacement::fitInto(const QRect& wanted, const QMargins& frame, const QRect& area) {
    if (area.isEmpty())
        return wanted;
    const QRect inner = area.marginsRemoved(frame);
    const int width = std::max(1, std::min(wanted.width(), inner.width()));
    const int height = std::max(1, std::min(wanted.height(), inner.height()));
    // QRect::right() is left + width - 1, hence the + 1. When the frame leaves no room, the inner
    // max keeps clamp's upper bound from dropping below its lower one.
    const int x =
        std::clamp(wanted.x(), inner.left(), std::max(inner.left(), inner.right() + 1 - width));
    const int y =
        std::clamp(wanted.y(), inner.top(), std::max(inner.top(), inner.bottom() + 1 - height));
    return QRect(x, y, width, height);
}
