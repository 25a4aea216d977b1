#include "imageHelper.h"

#include "QPdfView.h"

#include <QImage>
#include <algorithm>

namespace {

// Pixels of `step` bytes, the colour in the first three (in any order: the
// turn treats the components alike); a fourth byte is alpha and kept.
void turnPixels(QImage& image, int step) {
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += step) {
            const int r = p[0], g = p[1], b = p[2];
            const int d = 255 - std::max(r, std::max(g, b)) - std::min(r, std::min(g, b));
            p[0] = uchar(r + d);
            p[1] = uchar(g + d);
            p[2] = uchar(b + d);
        }
    }
}

} // namespace

void imageHelper::turnLightness(QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB888:
        turnPixels(image, 3);
        return;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        turnPixels(image, 4);
        return;
    default:
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                              : QImage::Format_RGB888);
        turnPixels(image, image.format() == QImage::Format_RGB888 ? 3 : 4);
    }
}

QImage& imageHelper::applyTheme(QImage& image) const {
    if (previewStyle::invertedTheme())
        turnLightness(image);
    return image;
}
