/*
 * Converts between slider values, hues and colours, and maps an edit mode to its preference keys,
 * preview ring and button state. Nothing here keeps state between calls: results depend on the
 * arguments, except that toolRingFromPreferences also reads the stored values and the theme, then
 * hands them to toolRing. The key functions and isStrokeTool must agree on the modes, since the
 * ring uses a stored colour and size for stroke tools alone. buttonStateFor only describes a
 * state; fields a mode does not set stay empty.
 */
#include "toolboxLogic.h"

#include "QPdfView.h"
#include "darkPage.h"
#include "editMode.h"
#include "preferences.h"
#include "styledef.h"

#include <algorithm>
#include <cmath>

namespace toolbox {

int snapToTens(int value) {
    // Integer arithmetic keeps the halfway cases exact.
    const int quotient = value / 10;
    // Division truncates toward zero, so -55 gives quotient -5 and remainder -5; the negative
    // branch then steps away from zero to -60, mirroring 55.
    const int remainder = value % 10; // same sign as value
    int tens = quotient;
    // Parity is tested with != 0 because an odd negative quotient leaves -1, not 1. At -25 the
    // quotient -2 is even, so the result stays -20.
    if (remainder > 5 || (remainder == 5 && quotient % 2 != 0))
        tens = quotient + 1;
    else if (remainder < -5 || (remainder == -5 && quotient % 2 != 0))
        tens = quotient - 1;
    return tens * 10;
}

// The hue circle is cut into six sectors; i picks the sector and f is the position inside it. In
// each sector one component is 1, one is 0 and the third moves with f. Hue 0.25 scales to 1.5, so
// sector 1 with f 0.5 gives {0.5, 1, 0}.
Rgb hueToRgb(double hue) {
    const double scaled = hue * 6.0;
    const double whole = std::floor(scaled);
    const double f = scaled - whole;
    // The wrap happens before the cast so that a large hue cannot overflow int. fmod keeps the
    // sign, hence the correction below: hue -0.25 has whole -2, which becomes sector 4, the same
    // as hue 0.75.
    int i = static_cast<int>(std::fmod(whole, 6.0));
    if (i < 0)
        i += 6;
    switch (i) {
    case 0:
        return {1, f, 0};
    case 1:
        return {1 - f, 1, 0};
    case 2:
        return {0, 1, f};
    case 3:
        return {0, 1 - f, 1};
    case 4:
        return {f, 0, 1};
    default:
        return {1, 0, 1 - f};
    }
}

double rgbToHue(const Rgb& color) {
    const auto [r, g, b] = color;
    const double maxc = std::max({r, g, b});
    const double minc = std::min({r, g, b});
    const double delta = maxc - minc;
    // Written as a negation so that a NaN difference also ends here; it keeps the divisions below
    // from dividing by zero for greys.
    if (!(delta > 0))
        return 0;
    double h;
    // Exact comparison works because maxc is a copy of one of the components. On a tie red wins
    // over green: yellow {1, 1, 0} gives 1, a sixth of a turn.
    if (maxc == r)
        h = (g - b) / delta;
    else if (maxc == g)
        h = 2.0 + (b - r) / delta;
    else
        h = 4.0 + (r - g) / delta;
    // Reds leaning to blue come out negative: {1, 0, 0.5} gives -0.5, then about -0.083, and
    // adding a turn makes it about 0.917.
    h = std::fmod(h / 6.0, 1.0);
    if (h < 0)
        h += 1.0;
    // A tiny negative hue plus 1.0 can round to exactly 1.0, which would break the promise to stay
    // below one turn.
    return h >= 1.0 ? 0.0 : h;
}

// Values 0 and 100 both give red, as a full turn wraps to sector 0; 50 gives cyan.
QColor selectionColor(int sliderValue) {
    const Rgb c = hueToRgb(sliderValue / 100.0);
    return QColor::fromRgbF(c[0], c[1], c[2]);
}

QString sizeKeyFor(EditMode mode) {
    if (mode == EditMode::NewTextBox)
        return QStringLiteral("textSize");
    // The text highlight's band on pages without text is the marker's.
    if (mode == EditMode::Marker || mode == EditMode::TextHighlight)
        return QStringLiteral("markerSize");
    if (mode == EditMode::Freehand)
        return QStringLiteral("freehandSize");
    if (mode == EditMode::Forms)
        return QStringLiteral("formSize");
    // toolRingFromPreferences checks for this empty key and then skips the store.
    return {};
}

QString colorKeyFor(EditMode mode) {
    if (mode == EditMode::Marker || mode == EditMode::TextHighlight)
        return QStringLiteral("markerColor");
    if (mode == EditMode::Freehand)
        return QStringLiteral("freehandColor");
    if (mode == EditMode::Forms)
        return QStringLiteral("formColor");
    return {};
}

// These are the modes with both a size key and a colour key. A mode added here needs an entry in
// both key functions, or its ring falls back to default values.
static bool isStrokeTool(EditMode mode) {
    return mode == EditMode::Freehand || mode == EditMode::Marker || mode == EditMode::Forms ||
           mode == EditMode::TextHighlight;
}

ToolRing toolRing(EditMode mode, const std::optional<std::array<float, 3>>& color,
                  const std::optional<int>& size, bool inverted) {
    // Other modes get a thin ring in the main style colour, and the colour and size passed in are
    // ignored, even the text tool's size.
    if (!isStrokeTool(mode)) {
        const auto& c = style::rgb::main;
        return {QColor(c[0], c[1], c[2]), 3 * 0.1};
    }
    ToolRing ring;
    // Clamping does not remove NaN, and converting NaN to int is undefined, so one non-finite
    // component rejects the whole colour.
    const bool readable = color && std::all_of(color->begin(), color->end(),
                                               [](float c) { return std::isfinite(c); });
    if (readable) {
        std::array<double, 3> c{};
        // Components outside 0..1 would make an invalid QColor.
        for (int i = 0; i < 3; ++i)
            c[i] = std::clamp(static_cast<double>((*color)[i]), 0.0, 1.0);
        // The colour the page will show.
        if (inverted)
            c = darkPage::turned(c, 1.0);
        // The conversion cuts off the fraction: 0.5 becomes 127, not 128.
        ring.color = QColor(int(c[0] * 255), int(c[1] * 255), int(c[2] * 255));
    } else {
        // Without a usable colour the ring is black, or white when the pages are inverted.
        const auto& c = inverted ? style::rgb::white : style::rgb::black;
        ring.color = QColor(c[0], c[1], c[2]);
    }
    // The cast makes the division floating point, so small sizes are not cut to zero. Without a
    // stored size the factor is 1 and the ring is 3 wide.
    const double width = size ? style::pdf_annots::defaultPenSize * *size /
                                    static_cast<double>(style::pdf_annots::freeHandScale)
                              : 1.0;
    ring.penWidth = 3 * width;
    return ring;
}

ToolRing toolRingFromPreferences(EditMode mode) {
    const QString colorKey = colorKeyFor(mode);
    const QString sizeKey = sizeKeyFor(mode);
    return toolRing(mode, colorKey.isEmpty() ? std::nullopt : Preferences::colorValue(colorKey),
                    sizeKey.isEmpty() ? std::nullopt : Preferences::intValue(sizeKey),
                    previewStyle::invertedTheme());
}

ButtonState buttonStateFor(EditMode editMode, bool editTextBox) {
    ButtonState s;
    // Sets the same list as enabled and visible, so the buttons shown are exactly those that can
    // be used.
    const auto shown = [&s](int number, const QStringList& names) {
        s.number = number;
        s.enabled = names;
        s.visible = names;
    };
    // The drawing tools differ only in number and own button. They are also the only modes that
    // fill prevEditMode.
    const auto strokeTool = [&](int number, const QString& button) {
        shown(number, {button, QStringLiteral("sizeButton"), QStringLiteral("colorButton"),
                       QStringLiteral("eraserButton"), QStringLiteral("undoButton"),
                       QStringLiteral("redoButton")});
        s.prevEditMode = editMode;
        s.sizeButtonPos = anchors::row1Right;
        s.colorButtonPos = anchors::row2Right;
    };

    // An open text entry must be tested before the plain NewTextBox case below, which would
    // otherwise match and offer the tool buttons instead of OK and Cancel. EditTextBox without an
    // open entry matches no branch and returns the default state with number 0.
    if (editTextBox && editMode == EditMode::NewTextBox) {
        shown(1, {QStringLiteral("okButton"), QStringLiteral("cancelButton")});
        s.sliderVisible = false;
    } else if (editTextBox && editMode == EditMode::EditTextBox) {
        shown(2, {QStringLiteral("okButton"), QStringLiteral("deleteButton")});
        s.sliderVisible = false;
    } else if (editMode == EditMode::NewTextBox) {
        shown(3, {QStringLiteral("textButton"), QStringLiteral("sizeButton"),
                  QStringLiteral("colorButton")});
        s.sizeButtonPos = anchors::row1Left;
        s.colorButtonPos = anchors::row2Left;
    } else if (editMode == EditMode::Marker) {
        strokeTool(4, QStringLiteral("markerButton"));
    } else if (editMode == EditMode::Freehand) {
        strokeTool(5, QStringLiteral("freehandButton"));
    } else if (editMode == EditMode::Eraser) {
        // visible stays unset here and for Markdown, so these modes change which buttons are
        // enabled without changing which are shown.
        s.number = 6;
        s.enabled = QStringList{QStringLiteral("eraserButton"), QStringLiteral("undoButton"),
                                QStringLiteral("redoButton")};
    } else if (editMode == EditMode::Forms) {
        strokeTool(7, QStringLiteral("formsButton"));
    } else if (editMode == EditMode::TextHighlight) {
        strokeTool(10, QStringLiteral("textHighlightButton"));
    } else if (editMode == EditMode::Markdown) {
        s.number = 8;
        s.enabled = QStringList{QStringLiteral("markdownButton")};
    } else if (editMode == EditMode::Select) {
        // The colour recolours the selected notes.
        shown(10, {QStringLiteral("selectButton"), QStringLiteral("colorButton"),
                   QStringLiteral("undoButton"), QStringLiteral("redoButton")});
        // This mode has no size button, so the colour button takes the place the drawing tools
        // give to it.
        s.colorButtonPos = anchors::row1Right;
    } else if (editMode == EditMode::None) {
        shown(9, {QStringLiteral("textButton"), QStringLiteral("eraserButton"),
                  QStringLiteral("formsButton"), QStringLiteral("freehandButton"),
                  QStringLiteral("markerButton"), QStringLiteral("markdownButton"),
                  QStringLiteral("undoButton"), QStringLiteral("redoButton"),
                  QStringLiteral("textHighlightButton"), QStringLiteral("selectButton")});
        // Only the state without a tool clears the checked buttons and asks for the slider; the
        // two text entry states hide it and the remaining modes leave it unset.
        s.uncheckAll = true;
        s.sliderVisible = true;
    }
    return s;
}

} // namespace toolbox
