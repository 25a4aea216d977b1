#include "pageLayout.h"

namespace pageLayout {

// Pages this far beyond the visible ones keep their images; the neighbour
// step renders up to three ahead, so a short scroll back finds them ready.
static constexpr int KEEPRENDERED = 6;

std::vector<Slot> layoutSlots(int pageCount, int startPage, double pageHeight, double pageSpace) {
    std::vector<Slot> layout;
    layout.reserve(pageCount > 0 ? std::size_t(pageCount) : 0);
    double y = 0;
    for (int p = 0; p < pageCount; ++p) {
        const bool rendered = startPage - 2 <= p && p <= startPage + 2;
        layout.push_back({p, 0, int(y), rendered});
        y += pageHeight + pageSpace;
    }
    return layout;
}

double columnHeight(int pageCount, double pageHeight, double pageSpace) {
    return pageCount > 0 ? pageCount * (pageHeight + pageSpace) - pageSpace : 0;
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
