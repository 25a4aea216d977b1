#include "strokeSmoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace strokeSmoothing {

namespace {

// Weights of the points -half..half for the centre value of a least-squares
// quadratic; for half 1 the quadratic would pass through all three points and
// smooth nothing, so a straight line (the mean) is fitted instead.
std::vector<double> weights(int half) {
    std::vector<double> w(std::size_t(2 * half + 1));
    if (half == 1) {
        std::fill(w.begin(), w.end(), 1.0 / 3);
        return w;
    }
    const double m = half;
    const double norm = (2 * m + 1) * (2 * m - 1) * (2 * m + 3);
    for (int j = -half; j <= half; ++j)
        w[std::size_t(j + half)] = 3 * (3 * m * m + 3 * m - 1 - 5.0 * j * j) / norm;
    return w;
}

struct Deviation {
    double distance; // from the segment, page units
    double pressure; // from the pressure interpolated along the segment
};

Deviation deviation(const Point& p, const Point& a, const Point& b) {
    const double dx = b.pos.x - a.pos.x;
    const double dy = b.pos.y - a.pos.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0;
    if (lengthSquared > 0)
        t = std::clamp(((p.pos.x - a.pos.x) * dx + (p.pos.y - a.pos.y) * dy) / lengthSquared, 0.0,
                       1.0);
    const double x = a.pos.x + t * dx;
    const double y = a.pos.y + t * dy;
    const double pressure = a.pressure + t * (double(b.pressure) - a.pressure);
    return {std::hypot(p.pos.x - x, p.pos.y - y), std::abs(p.pressure - pressure)};
}

} // namespace

Mode modeFromIndex(int index) {
    switch (index) {
    case 1:
        return Mode::Smoother;
    case 2:
        return Mode::SuperSmooth;
    default:
        return Mode::Direct;
    }
}

int windowFor(Mode mode) {
    switch (mode) {
    case Mode::Smoother:
        return 9;
    case Mode::SuperSmooth:
        return 17;
    case Mode::Direct:
        break;
    }
    return 1;
}

Stroke savitzkyGolay(const Stroke& stroke, int window) {
    const int count = int(stroke.size());
    const int half = std::max(0, (window - 1) / 2);
    if (half == 0 || count < 3)
        return stroke;
    std::vector<std::vector<double>> table;
    for (int h = 0; h <= half; ++h)
        table.push_back(h == 0 ? std::vector<double>{1.0} : weights(h));

    Stroke out(stroke.size());
    for (int i = 0; i < count; ++i) {
        const int h = std::min({half, i, count - 1 - i});
        if (h == 0) {
            out[std::size_t(i)] = stroke[std::size_t(i)];
            continue;
        }
        const std::vector<double>& w = table[std::size_t(h)];
        double sum[3] = {0, 0, 0};
        for (int j = -h; j <= h; ++j) {
            const Point& p = stroke[std::size_t(i + j)];
            const double weight = w[std::size_t(j + h)];
            sum[0] += weight * p.pos.x;
            sum[1] += weight * p.pos.y;
            sum[2] += weight * p.pressure;
        }
        out[std::size_t(i)] = {PagePoint(sum[0], sum[1]), float(std::clamp(sum[2], 0.0, 1.0))};
    }
    return out;
}

Stroke simplify(const Stroke& stroke, double tolerance, double pressureTolerance) {
    const std::size_t count = stroke.size();
    if (count < 3)
        return stroke;
    std::vector<bool> keep(count, false);
    keep.front() = keep.back() = true;
    // An explicit stack: a long stroke that needs all its points would
    // otherwise recurse once per point.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, count - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        double worst = 1; // above 1: outside a tolerance
        std::size_t split = 0;
        for (std::size_t i = first + 1; i < last; ++i) {
            const Deviation d = deviation(stroke[i], stroke[first], stroke[last]);
            const double score = std::max(d.distance / tolerance, d.pressure / pressureTolerance);
            if (score > worst) {
                worst = score;
                split = i;
            }
        }
        if (split == 0)
            continue;
        keep[split] = true;
        spans.push_back({first, split});
        spans.push_back({split, last});
    }
    Stroke out;
    for (std::size_t i = 0; i < count; ++i)
        if (keep[i])
            out.push_back(stroke[i]);
    return out;
}

Stroke smoothStroke(const Stroke& stroke, Mode mode) {
    if (mode == Mode::Direct)
        return stroke;
    Stroke out = simplify(savitzkyGolay(stroke, windowFor(mode)));
    // Filtered values carry digits that mean nothing but make the file
    // longer; the ends stay exactly as drawn.
    for (std::size_t i = 1; i + 1 < out.size(); ++i)
        out[i] = {
            PagePoint(std::round(out[i].pos.x * 100) / 100, std::round(out[i].pos.y * 100) / 100),
            std::round(out[i].pressure * 1000) / 1000};
    return out;
}

} // namespace strokeSmoothing
