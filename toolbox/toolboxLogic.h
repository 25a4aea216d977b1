#pragma once

#include "editMode.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The tool box's rules, free of widgets so they can be checked on their own.
namespace toolbox {

using Rgb = std::array<double, 3>;

// The slider value moved to the nearest multiple of ten; halfway values go to
// the even multiple (55 -> 60, 65 -> 60).
int snapToTens(int value);

// Fully saturated, full-value colour of a hue given in turns; hues beyond one
// turn wrap around. Components from 0 to 1.
Rgb hueToRgb(double hue);

// Hue of an RGB colour in turns, from 0 up to but excluding 1; greys have hue 0.
double rgbToHue(const Rgb& color);

// The colour the slider's value (hue in hundredths of a turn) stands for.
QColor selectionColor(int sliderValue);

// Preference keys a tool's size and colour live under; empty for modes
// without one (the text tool has a size but no colour).
QString sizeKeyFor(EditMode mode);
QString colorKeyFor(EditMode mode);

// Colour and pen width of the ring that previews the current drawing tool.
struct ToolRing {
    QColor color;
    double penWidth = 0;
};

// `color` and `size` are the tool's stored values, absent when unreadable;
// `inverted` is true when the dark theme also inverts the pages.
ToolRing toolRing(EditMode mode, const std::optional<std::array<float, 3>>& color,
                  const std::optional<int>& size, bool inverted);
// The same, reading the tool's values and the theme from the preference store.
ToolRing toolRingFromPreferences(EditMode mode);

// What the buttons look like in one mode. `visible` is set where exactly those
// buttons are shown; otherwise visibility stays as it was.
struct ButtonState {
    int number = 0; // 0 when no state applies
    QStringList enabled;
    std::optional<QStringList> visible;
    bool uncheckAll = false;
    std::optional<bool> sliderVisible;
    std::optional<QPoint> sizeButtonPos;
    std::optional<QPoint> colorButtonPos;
    std::optional<EditMode> prevEditMode;
};

ButtonState buttonStateFor(EditMode editMode, bool editTextBox);

// Anchor points of the buttons and the slider, in tool box coordinates.
namespace anchors {
inline constexpr QPoint row1Left{29, 30};
inline constexpr QPoint row1Right{114, 30};
inline constexpr QPoint row2Left{29, 65};
inline constexpr QPoint row2Right{114, 65};
inline constexpr QPoint row3Left{29, 100};
inline constexpr QPoint row3Right{114, 100};
inline constexpr QPoint row4Left{29, 135};
inline constexpr QPoint bottomLeft{29, 170};
inline constexpr QPoint bottomRight{114, 170};
inline constexpr QPoint bottomMiddle{94, 30};
inline constexpr QPoint row4Right{114, 135};
} // namespace anchors

} // namespace toolbox
