#include "pageLayout.h"

#include <algorithm>
#include <cmath>

namespace pageLayout {

// Pages this far beyond the visible ones keep their images; the neighbour
// step renders up to three ahead, so a short scroll back finds them ready.
static constexpr int KEEPRENDERED = 6;
static constexpr int AHEAD = 3;

// How far a span lies from another along the column; 0 when they meet.
static double distance(const Span& a, const Span& b) {
    return std::max({0.0, a.top - b.bottom, b.top - a.bottom});
}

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

std::vector<Slot> layoutSlots(const std::vector<QSizeF>& sizes, int startPage, double pageSpace,
                              double reach) {
    std::vector<Slot> layout;
    layout.reserve(sizes.size());
    const double width = columnWidth(sizes);
    std::vector<double> heights;
    heights.reserve(sizes.size());
    double y = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF size = usableSize(sizes[i]);
        layout.push_back({int(i), (width - size.width()) / 2, y, false});
        heights.push_back(size.height());
        y += size.height() + pageSpace;
    }
    if (layout.empty())
        return layout;
    // Past the end, the last page is the one shown.
    const int shown = std::clamp(startPage, 0, int(layout.size()) - 1);
    const double top = layout[size_t(shown)].y;
    const Span inView{top, reach > 0 ? top + reach : top};
    for (Slot& slot : layout) {
        const int p = slot.pageNumber;
        const Span span{slot.y, slot.y + heights[size_t(p)]};
        slot.rendered = startPage - 2 <= p && p <= startPage + 2 &&
                        (p == shown || distance(span, inView) <= std::max(reach, 0.0));
    }
    return layout;
}

double columnHeight(const std::vector<QSizeF>& sizes, double pageSpace) {
    double height = 0;
    for (const QSizeF& size : sizes)
        height += usableSize(size).height() + pageSpace;
    return sizes.empty() ? 0 : height - pageSpace;
}

std::vector<int> neighbours(int lowest, int highest, int pageCount, const Span& inView,
                            double reach, const std::function<Span(int)>& spanOf) {
    std::vector<int> result;
    auto near = [&](int n) { return distance(spanOf(n), inView) <= reach; };
    // Below, nearest first; each step only goes further from the view.
    for (int n = highest + 1; n <= highest + AHEAD && n < pageCount; ++n) {
        if (n < 0 || !near(n))
            break;
        result.push_back(n);
    }
    std::vector<int> above;
    for (int n = lowest - 1; n >= lowest - AHEAD && n >= 0; --n) {
        if (n >= pageCount || !near(n))
            break;
        above.push_back(n);
    }
    result.insert(result.end(), above.begin(), above.end());
    return result;
}

bool farFromVisible(int pageNumber, int lowest, int highest, const Span& page,
                    const Span& inView, double keep) {
    return pageNumber < lowest - KEEPRENDERED || pageNumber > highest + KEEPRENDERED ||
           distance(page, inView) > keep;
}

} // namespace pageLayout
