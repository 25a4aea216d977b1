#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <vector>

// The grid of tiles a page is drawn in at a zoom where one image of it
// would be too large. Tiles are fixed squares of device pixels laid on the
// page's own pixel grid at that zoom, so a tile holds exactly the pixels the
// whole-page image would hold at its place. Free of widgets, checked alone.
namespace pageTiles {

// Edge of a tile in device pixels: about 0.8 MB a tile, a 1080p view
// covered by 12 to 20 of them.
constexpr int SIZE = 512;

// The page's size in device pixels at `zoom`, as the engine rounds the
// page's bounds. Empty when the page has no area or is too large to address.
QSize pixelSize(const QSizeF& pageSize, double zoom);

// Device pixels of the tile at column, row (x, y), cut at the page's edge.
QRect pixels(const QPoint& tile, const QSize& page, int size = SIZE);

// The page-space clip that the engine rounds to exactly `pixels` at `zoom`:
// pulled in a quarter pixel, so float rounding cannot grow it by one.
QRectF clip(const QRect& pixels, double zoom);

// The tiles that hold any of `area` (page space), widened by `ring` tiles on
// each side and kept within the page; nearest to the area's centre first.
std::vector<QPoint> covering(const QRectF& area, double zoom, const QSize& page, int ring,
                             int size = SIZE);

} // namespace pageTiles
