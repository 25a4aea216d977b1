/*
 * Maps between page space and the tile grid, where a page coordinate times zoom is a device pixel.
 * The result of pixelSize bounds the grid, covering picks tile indices inside it, pixels turns an
 * index into a rectangle, and clip takes that rectangle back to page space.
 */
#include "pageTiles.h"

#include <algorithm>
#include <cmath>

namespace pageTiles {

namespace {

// Past this a pixel position no longer fits the engine's integer boxes.
constexpr double MAXCOORD = double(1 << 30);

} // namespace

// The 0.001 absorbs float noise before rounding up: 150.0005 stays 150, while 150.45 becomes 151.
QSize pixelSize(const QSizeF& pageSize, double zoom) {
    // In float, as the engine transforms and rounds the bounds.
    const double w = std::ceil(double(float(pageSize.width()) * float(zoom)) - 0.001);
    const double h = std::ceil(double(float(pageSize.height()) * float(zoom)) - 0.001);
    // Written as a negation so that NaN, which fails every comparison, also ends in the empty
    // size.
    if (!(w >= 1 && h >= 1 && w <= MAXCOORD && h <= MAXCOORD))
        return QSize();
    return QSize(int(w), int(h));
}

QRect pixels(const QPoint& tile, const QSize& page, int size) {
    const QRect cell(tile.x() * size, tile.y() * size, size, size);
    // At size 512 on a page 1000 wide, column 1 keeps pixels 512 to 999, a width of 488.
    return cell & QRect(QPoint(0, 0), page);
}

QRectF clip(const QRect& pixels, double zoom) {
    const double inset = 0.25;
    // Adds the width because QRect::right() is one less than the exclusive edge. Pixels 512 to
    // 1023 at zoom 2 give 256.125 to 511.875.
    return QRectF(QPointF((pixels.left() + inset) / zoom, (pixels.top() + inset) / zoom),
                  QPointF((pixels.left() + pixels.width() - inset) / zoom,
                          (pixels.top() + pixels.height() - inset) / zoom));
}

std::vector<QPoint> covering(const QRectF& area, double zoom, const QSize& page, int ring,
                             int size) {
    std::vector<QPoint> tiles;
    if (page.isEmpty() || size <= 0 || !(zoom > 0))
        return tiles;
    const QRectF onPage =
        QRectF(area.topLeft() * zoom, area.size() * zoom) & QRectF(QPointF(0, 0), QSizeF(page));
    if (onPage.isEmpty())
        return tiles;
    // The last pixel decides: a width of 1024 ends in column 1, 1025 in column 2.
    const int lastColumn = (page.width() - 1) / size;
    const int lastRow = (page.height() - 1) / size;
    auto index = [size](double pixel) { return int(std::floor(pixel / size)); };
    // The right and bottom edges are exclusive: an area ending on a tile
    // border does not reach into the next tile.
    const int left = std::max(0, index(onPage.left()) - ring);
    const int top = std::max(0, index(onPage.top()) - ring);
    const int right = std::min(lastColumn, index(std::nextafter(onPage.right(), 0.0)) + ring);
    const int bottom = std::min(lastRow, index(std::nextafter(onPage.bottom(), 0.0)) + ring);
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            tiles.emplace_back(column, row);
    const QPointF centre = onPage.center();
    // Squared distance is enough for ordering. Edge tiles are measured from the centre of their
    // cut rectangle.
    auto distance = [&](const QPoint& tile) {
        const QPointF middle = QRectF(pixels(tile, page, size)).center() - centre;
        return middle.x() * middle.x() + middle.y() * middle.y();
    };
    // Stable, so equally distant tiles stay in row order.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [&](const QPoint& a, const QPoint& b) { return distance(a) < distance(b); });
    return tiles;
}

} // namespace pageTiles
