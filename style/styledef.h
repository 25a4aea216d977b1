#pragma once

#include <array>

// Colours and sizes shared by the tool box, the page items and the view.
namespace style {

using Rgb = std::array<int, 3>;
using NormRgb = std::array<float, 3>;

namespace rgb {
inline constexpr Rgb fore{17, 141, 166};
inline constexpr Rgb main{10, 87, 125};
inline constexpr Rgb black{0, 0, 0};
inline constexpr Rgb white{255, 255, 255};
} // namespace rgb

constexpr NormRgb normalised(const Rgb& c) {
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
}

// Annotation colours are handed to the PDF engine as components between 0 and 1.
namespace norm_rgb {
inline constexpr NormRgb fore = normalised(rgb::fore);
inline constexpr NormRgb main = normalised(rgb::main);
inline constexpr NormRgb black = normalised(rgb::black);
inline constexpr NormRgb white = normalised(rgb::white);
} // namespace norm_rgb

// Sizes in PDF points unless noted.
namespace pdf_annots {
inline constexpr float lineWidth = 0.6f;
inline constexpr float borderWidth = 1;
inline constexpr float dashLevel = 1;
inline constexpr float defaultPenSize = 1;
inline constexpr float defaultMarkerSize = 15;
inline constexpr float defaultTextSize = 12;
inline constexpr float defaultBoxHeight = 14;
inline constexpr float defaultBoxWidth = 130;
inline constexpr float freeHandScale = 90;
inline constexpr float markerScale = 90;
} // namespace pdf_annots

} // namespace style
