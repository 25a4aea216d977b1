#include "imageHelper.h"

#include "preferences.h"

#include <QImage>

QImage& imageHelper::applyTheme(QImage& image) const {
    if (Preferences::flag(QStringLiteral("radioButtonAffectsPDF")) &&
        Preferences::intValue(QStringLiteral("comboBoxThemeSelect")) == 0)
        image.invertPixels();
    return image;
}
