#include "imageHelper.h"

#include "QPdfView.h"

#include <QImage>

QImage& imageHelper::applyTheme(QImage& image) const {
    if (previewStyle::invertedTheme())
        image.invertPixels();
    return image;
}
