#pragma once

class QImage;

// Applies the theme to rendered pages.
class imageHelper {
public:
    // Turns the page dark when the dark theme is chosen and set to affect the
    // pages too (darkPage.h: lightness over, hue kept). Reads the preferences
    // on every call, so a theme change reaches each page at its next render.
    QImage& applyTheme(QImage& image) const;
    // The dark page's colours, in place (other formats are converted first).
    static void turnLightness(QImage& image);
};
