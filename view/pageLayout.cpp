#include "pageLayout.h"

#include <algorithm>
#include <cmath>

namespace pageLayout {

// Pages this far beyond the visible ones keep their images; the neighbour
// step renders up to three ahead, so a short scroll back finds them ready.
static constexpr int KEEPRENDERED = 6;

// Far beyond any real page (200 inches at the largest user unit's scale is
// well below), small enough that a column of many keeps its fractions.
static constexpr double LARGESTSIDE = 100000;

static double usableSide(double side) {
    if (!std::isfinite(side) || side < 1)
        return 1;
    return std::min(side, LARGESTSIDE);
}

QSizeF usableSize(const QSizeF& size) {
    return QSizeF(usableSide(size.width()), usableSide(size.height()));
}

double columnWidth(const std::vector<QSizeF>& sizes) {
    double widest = 0;
    for (const QSizeF& size : sizes)
        widest = std::max(widest, usableSize(size).width());
    return widest;
}

std::vector<Slot> layoutSlots(const std::vector<QSizeF>& sizes, int startPage, double pageSpace) {
    std::vector<Slot> layout;
    layout.reserve(sizes.size());
    const double width = columnWidth(sizes);
    double y = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int p = int(i);
        const QSizeF size = usableSize(sizes[i]);
        const bool rendered = startPage - 2 <= p && p <= startPage + 2;
        layout.push_back({p, (width - size.width()) / 2, y, rendered});
        y += size.height() + pageSpace;
    }
    return layout;
}

double columnHeight(const std::vector<QSizeF>& sizes, double pageSpace) {
    double height = 0;
    for (const QSizeF& size : sizes)
        height += usableSize(size).height() + pageSpace;
    return sizes.empty() ? 0 : height - pageSpace;
}

std::vector<int> neighbours(int lowest, int highest, int pageCount) {
    std::vector<int> result;
    for (const int n : {lowest - 3, lowest - 2, lowest - 1, highest + 1, highest + 2, highest + 3})
        if (n >= 0 && n < pageCount)
            result.push_back(n);
    return result;
}

bool farFromVisible(int pageNumber, int lowest, int highest) {
    return pageNumber < lowest - KEEPRENDERED || pageNumber > highest + KEEPRENDERED;
}

} // namespace pageLayout
