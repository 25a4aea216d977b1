#pragma once

#include <QSizeF>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <vector>

// Arithmetic of the page column, kept free of widgets so it can be checked alone.
namespace pageLayout {

struct Slot {
    int pageNumber;
    double x;
    double y;
    bool rendered; // rendered at layout time; the others start as drafts
};

// The size a page takes in the column: a file may give a page no area, a
// negative or an absurd one, and the column must still be laid out.
QSizeF usableSize(const QSizeF& size);

// Width of the column: its widest page.
double columnWidth(const std::vector<QSizeF>& sizes);

// Each page at its own size, below the one before it with pageSpace between,
// centred on the column's axis. The start page is rendered, and up to two
// pages on each side that lie within `reach` (a viewport's height, in page
// units) of the viewport's worth shown from its top; every other page starts
// as a draft.
std::vector<Slot> layoutSlots(const std::vector<QSizeF>& sizes, int startPage, double pageSpace,
                              double reach = std::numeric_limits<double>::infinity());

// Height of the column of layoutSlots.
double columnHeight(const std::vector<QSizeF>& sizes, double pageSpace);

// A stretch of the column, top to bottom, in page units.
struct Span {
    double top;
    double bottom;
};

// Pages rendered ahead of the visible range [lowest, highest]: up to three on
// each side, those whose span (`spanOf`) reaches within `reach` of the part
// of the column in view; nearest first below, then above. Memory follows the
// screen: at fit width one page ahead, zoomed out several small ones.
std::vector<int> neighbours(int lowest, int highest, int pageCount, const Span& inView,
                            double reach, const std::function<Span(int)>& spanOf);

// True when a rendered page is far enough from what is in view to give its
// image back: more than six pages, or more than `keep` beyond it.
bool farFromVisible(int pageNumber, int lowest, int highest, const Span& page,
                    const Span& inView, double keep);

// Page map renumbering: an entry inserted at p moves p.. up by one key; a
// removed entry at p moves p+1.. down by one and drops the highest key.
template <class T> void makeRoomAt(std::map<int, T>& pages, int p) {
    if (pages.find(p) == pages.end())
        return;
    std::vector<int> keys;
    for (auto it = pages.lower_bound(p); it != pages.end(); ++it)
        keys.push_back(it->first);
    // From the highest key down, so no entry is overwritten before it has moved.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        pages[*key + 1] = pages[*key];
}

template <class T> void closeGapAt(std::map<int, T>& pages, int p) {
    if (pages.empty())
        return;
    const int last = pages.rbegin()->first;
    for (int key = p + 1; key <= last; ++key) {
        const auto it = pages.find(key);
        if (it != pages.end())
            pages[key - 1] = it->second;
    }
    pages.erase(last);
}

} // namespace pageLayout
