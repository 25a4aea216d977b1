#include "imageHelper.h"

#include "QPdfView.h"

#include <QImage>
#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Pixels of `step` bytes, the colour in the first three (in any order: the
// turn treats the components alike); a fourth byte is alpha and kept. All in
// byte arithmetic: every result lies within 0..255, so the wrap-around of the
// intermediate sums cancels out, and the compiler can turn the loop into
// vector instructions.
template <int step> void turnRow(uchar* __restrict p, int width) {
    for (int x = 0; x < width; ++x) {
        const uchar r = p[step * x], g = p[step * x + 1], b = p[step * x + 2];
        const uchar high = std::max(r, std::max(g, b));
        const uchar low = std::min(r, std::min(g, b));
        const uchar d = uchar(255 - high - low);
        p[step * x] = uchar(r + d);
        p[step * x + 1] = uchar(g + d);
        p[step * x + 2] = uchar(b + d);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: the three channels gathered from 48 bytes, the
// shift computed once per pixel and spread back onto its three bytes.
// Returns how many pixels of the row it turned.
__attribute__((target("ssse3"))) int turnRowVector(uchar* p, int width) {
    struct Masks {
        __m128i gather[3][3]; // channel, source vector
        __m128i spread[3];    // destination vector
    };
    static const Masks masks = [] {
        Masks m;
        alignas(16) signed char bytes[16];
        for (int channel = 0; channel < 3; ++channel)
            for (int v = 0; v < 3; ++v) {
                for (int k = 0; k < 16; ++k) {
                    const int at = 3 * k + channel - 16 * v;
                    bytes[k] = at >= 0 && at < 16 ? static_cast<signed char>(at) : -1;
                }
                m.gather[channel][v] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
            }
        for (int v = 0; v < 3; ++v) {
            for (int j = 0; j < 16; ++j)
                bytes[j] = static_cast<signed char>((16 * v + j) / 3);
            m.spread[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        }
        return m;
    }();
    int x = 0;
    for (; x + 16 <= width; x += 16, p += 48) {
        __m128i v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i channel[3];
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], masks.gather[c][0]),
                                                   _mm_shuffle_epi8(v[1], masks.gather[c][1])),
                                      _mm_shuffle_epi8(v[2], masks.gather[c][2]));
        const __m128i high = _mm_max_epu8(channel[0], _mm_max_epu8(channel[1], channel[2]));
        const __m128i low = _mm_min_epu8(channel[0], _mm_min_epu8(channel[1], channel[2]));
        const __m128i d = _mm_sub_epi8(_mm_sub_epi8(_mm_set1_epi8(-1), high), low);
        for (int i = 0; i < 3; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i),
                             _mm_add_epi8(v[i], _mm_shuffle_epi8(d, masks.spread[i])));
    }
    return x;
}

bool vectorTurn() {
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#else
int turnRowVector(uchar*, int) {
    return 0;
}

bool vectorTurn() {
    return false;
}
#endif

template <int step> void turnPixels(QImage& image) {
    const int width = image.width();
    const bool vector = step == 3 && vectorTurn();
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        const int done = vector ? turnRowVector(row, width) : 0;
        turnRow<step>(row + step * done, width - done);
    }
}

} // namespace

void imageHelper::turnLightness(QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB888:
        turnPixels<3>(image);
        return;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        turnPixels<4>(image);
        return;
    default:
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                              : QImage::Format_RGB888);
        if (image.format() == QImage::Format_RGB888)
            turnPixels<3>(image);
        else
            turnPixels<4>(image);
    }
}

QImage& imageHelper::applyTheme(QImage& image) const {
    if (previewStyle::invertedTheme())
        turnLightness(image);
    return image;
}
