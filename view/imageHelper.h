#pragma once

class QImage;

// Applies the theme to rendered pages.
class imageHelper {
public:
    // Inverts the colours in place when the dark theme is chosen and set to
    // affect the pages too. Reads the preferences on every call, so a theme
    // change reaches each page at its next render.
    QImage& applyTheme(QImage& image) const;
};
