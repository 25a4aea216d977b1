#pragma once

#include <algorithm>
#include <array>

// Dark pages: lightness turned over, hue and saturation kept. White paper
// turns black and black text white, while a red mark stays red, a yellow
// highlight stays yellow and a photo is no negative. Per colour: each
// component gains full - max - min, which keeps every component in range
// (the largest becomes full - min, the smallest full - max).
namespace darkPage {

template <class T> constexpr T shift(T r, T g, T b, T full) {
    return full - std::max({r, g, b}) - std::min({r, g, b});
}

// Components between 0 and full (255 for bytes, 1 for normalised colours).
template <class T> constexpr std::array<T, 3> turned(const std::array<T, 3>& c, T full) {
    const T d = shift(c[0], c[1], c[2], full);
    return {T(c[0] + d), T(c[1] + d), T(c[2] + d)};
}

} // namespace darkPage
