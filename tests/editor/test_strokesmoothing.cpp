#include "strokeSmoothing.h"
#include "testmain.h"

#include <QRandomGenerator>
#include <cmath>
#include <functional>

using strokeSmoothing::Mode;
using strokeSmoothing::Point;
using strokeSmoothing::Stroke;

Q_DECLARE_METATYPE(strokeSmoothing::Mode)
Q_DECLARE_METATYPE(strokeSmoothing::Stroke)

namespace {

// Distance of a point from the curve a stroke was meant to follow.
using Truth = std::function<double(double x, double y)>;

double segmentDistance(const Point& p, const Point& a, const Point& b) {
    const double dx = b.pos.x - a.pos.x, dy = b.pos.y - a.pos.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0;
    if (lengthSquared > 0)
        t = std::clamp(((p.pos.x - a.pos.x) * dx + (p.pos.y - a.pos.y) * dy) / lengthSquared, 0.0,
                       1.0);
    return std::hypot(p.pos.x - (a.pos.x + t * dx), p.pos.y - (a.pos.y + t * dy));
}

// Distance of a point from the polyline.
double polylineDistance(const Point& p, const Stroke& line) {
    if (line.size() == 1)
        return std::hypot(p.pos.x - line[0].pos.x, p.pos.y - line[0].pos.y);
    double best = 1e9;
    for (std::size_t i = 1; i < line.size(); ++i)
        best = std::min(best, segmentDistance(p, line[i - 1], line[i]));
    return best;
}

double rmsDeviation(const Stroke& stroke, const Truth& truth) {
    double sum = 0;
    for (const Point& p : stroke)
        sum += std::pow(truth(p.pos.x, p.pos.y), 2);
    return std::sqrt(sum / double(stroke.size()));
}

// Sum of the absolute changes of direction along the stroke, in radians: a
// jittery line turns back and forth at every point.
double totalTurning(const Stroke& stroke) {
    double sum = 0;
    for (std::size_t i = 2; i < stroke.size(); ++i) {
        const double a = std::atan2(stroke[i - 1].pos.y - stroke[i - 2].pos.y,
                                    stroke[i - 1].pos.x - stroke[i - 2].pos.x);
        const double b = std::atan2(stroke[i].pos.y - stroke[i - 1].pos.y,
                                    stroke[i].pos.x - stroke[i - 1].pos.x);
        sum += std::abs(std::remainder(b - a, 2 * M_PI));
    }
    return sum;
}

// A hand's jitter: alternating sideways steps plus random noise, at most
// about 0.9 page units off the curve.
Stroke noisy(const std::function<QPointF(double t)>& curve, int count, quint32 seed) {
    QRandomGenerator random(seed);
    Stroke stroke;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        const QPointF p = curve(t);
        const double side = (i % 2 ? 0.5 : -0.5) + (random.generateDouble() - 0.5) * 0.8;
        const double along = (random.generateDouble() - 0.5) * 0.4;
        stroke.push_back({PagePoint(p.x() + along, p.y() + side), 0.5f});
    }
    return stroke;
}

QPointF onLine(double t) {
    return QPointF(50 + 300 * t, 100 + 60 * t);
}

QPointF onCircle(double t) {
    return QPointF(200 + 60 * std::cos(t * 2 * M_PI * 0.9),
                   300 + 60 * std::sin(t * 2 * M_PI * 0.9));
}

// The line above is nearly horizontal, so vertical distance is close enough.
double fromLine(double x, double y) {
    return std::abs(y - (100 + 60 * (x - 50) / 300)) * 300 / std::hypot(300, 60);
}

double fromCircle(double x, double y) {
    return std::abs(std::hypot(x - 200, y - 300) - 60);
}

Stroke straight(int count, float pressure = 0.5f) {
    Stroke stroke;
    for (int i = 0; i < count; ++i)
        stroke.push_back({PagePoint(10 + 3 * i, 20 + 1.5 * i), pressure});
    return stroke;
}

} // namespace

class TestStrokeSmoothing : public QObject {
    Q_OBJECT

private slots:
    // Both smoothing choices bring a jittery stroke closer to the curve the
    // hand meant, straight or round, and make it turn less; the longer
    // window of "Super Smooth Drawing" smooths more.
    void jitterIsSmoothedAway_data() {
        QTest::addColumn<bool>("round");
        QTest::newRow("straight line") << false;
        QTest::newRow("circle") << true;
    }
    void jitterIsSmoothedAway() {
        QFETCH(bool, round);
        const Truth truth = round ? Truth(fromCircle) : Truth(fromLine);
        const Stroke raw = noisy(round ? onCircle : onLine, 300, 7);
        const double rawRms = rmsDeviation(raw, truth);
        const double rawTurning = totalTurning(raw);

        double previousRms = rawRms;
        double previousTurning = rawTurning;
        for (const Mode mode : {Mode::Smoother, Mode::SuperSmooth}) {
            const Stroke filtered =
                strokeSmoothing::savitzkyGolay(raw, strokeSmoothing::windowFor(mode));
            const double rms = rmsDeviation(filtered, truth);
            const Stroke stored = strokeSmoothing::smoothStroke(raw, mode);
            const double turning = totalTurning(stored);
            qInfo("window %d: rms %.3f (raw %.3f), stored rms %.3f, turning %.2f (raw %.2f), "
                  "%d of %d points",
                  strokeSmoothing::windowFor(mode), rms, rawRms, rmsDeviation(stored, truth),
                  turning, rawTurning, int(stored.size()), int(raw.size()));
            QVERIFY2(rms < previousRms * 0.8,
                     qPrintable(QString("rms %1 after %2").arg(rms).arg(previousRms)));
            QVERIFY(turning < previousTurning);
            // Stored points lie closer to the meant curve than the raw ones.
            QVERIFY(rmsDeviation(stored, truth) < rawRms * 0.7);
            QVERIFY(stored.size() < raw.size() / (mode == Mode::Smoother ? 2 : 4));
            previousRms = rms;
            previousTurning = turning;
        }
        // A circle keeps its size: the quadratic fit does not cut into the
        // curve the way a plain average would.
        if (round) {
            const Stroke filtered = strokeSmoothing::savitzkyGolay(raw, 15);
            double bias = 0;
            for (std::size_t i = 7; i + 7 < filtered.size(); ++i)
                bias += std::hypot(filtered[i].pos.x - 200, filtered[i].pos.y - 300) - 60;
            bias /= double(filtered.size() - 14);
            QVERIFY2(std::abs(bias) < 0.03, qPrintable(QString::number(bias)));
        }
    }

    // Strokes of any length keep their first and last points exactly and
    // never lose all their points; short ones stay as they are.
    void strokeEndsStay_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("count");
        for (const Mode mode : {Mode::Direct, Mode::Smoother, Mode::SuperSmooth}) {
            const QString name = mode == Mode::Direct     ? "direct"
                                 : mode == Mode::Smoother ? "smoother"
                                                          : "super smooth";
            for (const int count : {1, 2, 3, 4, 6, 9, 16, 500})
                QTest::addRow("%s, %d points", qPrintable(name), count) << mode << count;
        }
    }
    void strokeEndsStay() {
        QFETCH(Mode, mode);
        QFETCH(int, count);
        Stroke raw = noisy(onCircle, std::max(count, 2), 3);
        raw.resize(std::size_t(count));
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i].pressure = float(i % 3) / 2;
        const Stroke stored = strokeSmoothing::smoothStroke(raw, mode);
        QVERIFY(!stored.empty());
        QVERIFY(stored.size() <= raw.size());
        QCOMPARE(stored.front(), raw.front());
        QCOMPARE(stored.back(), raw.back());
        if (count <= 2)
            QCOMPARE(stored, raw);
        for (const Point& p : stored)
            QVERIFY(p.pressure >= 0 && p.pressure <= 1);
    }

    void directKeepsEveryPoint() {
        const Stroke raw = noisy(onLine, 200, 11);
        QCOMPARE(strokeSmoothing::smoothStroke(raw, Mode::Direct), raw);
        // Unknown stored choices draw directly.
        for (const int index : {-1, 0, 3, 99})
            QCOMPARE(strokeSmoothing::modeFromIndex(index), Mode::Direct);
        QCOMPARE(strokeSmoothing::modeFromIndex(1), Mode::Smoother);
        QCOMPARE(strokeSmoothing::modeFromIndex(2), Mode::SuperSmooth);
    }

    void emptyStrokeStaysEmpty() {
        QVERIFY(strokeSmoothing::smoothStroke({}, Mode::SuperSmooth).empty());
        QVERIFY(strokeSmoothing::simplify({}).empty());
    }

    // Which points simplification keeps.
    void simplify_data() {
        QTest::addColumn<Stroke>("stroke");
        QTest::addColumn<Stroke>("kept");
        const Stroke line = straight(40);
        QTest::newRow("points on a line") << line << Stroke{line.front(), line.back()};
        Stroke uneven{
            {{0, 0}, 0.5f}, {{1, 0}, 0.5f}, {{1.5f, 0}, 0.5f}, {{7, 0}, 0.5f}, {{30, 0}, 0.5f}};
        QTest::newRow("unevenly spaced") << uneven << Stroke{uneven.front(), uneven.back()};
        Stroke repeated{{{5, 5}, 0}, {{5, 5}, 0}, {{5, 5}, 0}, {{9, 5}, 0}, {{9, 5}, 0}};
        QTest::newRow("repeated points") << repeated << Stroke{{{5, 5}, 0}, {{9, 5}, 0}};
        Stroke wiggle;
        for (int i = 0; i <= 20; ++i)
            wiggle.push_back({PagePoint(i, i % 2 ? 0.09 : -0.09), 0});
        QTest::newRow("wiggle within tolerance") << wiggle << Stroke{wiggle.front(), wiggle.back()};
        Stroke corner{{{0, 0}, 0}, {{5, 0}, 0}, {{10, 0}, 0}, {{10, 5}, 0}, {{10, 10}, 0}};
        QTest::newRow("corner") << corner << Stroke{{{0, 0}, 0}, {{10, 0}, 0}, {{10, 10}, 0}};
        // Back along the same line: the turning point is where the pen went.
        Stroke back{{{0, 0}, 0}, {{10, 0}, 0}, {{20, 0}, 0}, {{10, 0}, 0}, {{5, 0}, 0}};
        QTest::newRow("back along the line")
            << back << Stroke{{{0, 0}, 0}, {{20, 0}, 0}, {{5, 0}, 0}};
        Stroke ramp = straight(30);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i].pressure = float(i) / 29;
        QTest::newRow("even pressure ramp") << ramp << Stroke{ramp.front(), ramp.back()};
        Stroke step = straight(5);
        step[2].pressure = step[3].pressure = step[4].pressure = 0.9f;
        QTest::newRow("pressure step") << step << Stroke{step[0], step[1], step[2], step[4]};
    }
    void simplify() {
        QFETCH(Stroke, stroke);
        QFETCH(Stroke, kept);
        QCOMPARE(strokeSmoothing::simplify(stroke), kept);
    }

    // Every dropped point lies within the tolerance of the simplified line,
    // and its pressure within the pressure tolerance of the kept points'.
    void simplifiedStaysWithinTolerance() {
        Stroke raw = noisy(onCircle, 2000, 5);
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i].pressure = float(0.5 + 0.4 * std::sin(double(i) / 150));
        const Stroke kept = strokeSmoothing::simplify(raw);
        QVERIFY(kept.size() < raw.size());
        double worst = 0;
        for (const Point& p : raw)
            worst = std::max(worst, polylineDistance(p, kept));
        QVERIFY2(worst <= strokeSmoothing::TOLERANCE + 1e-4, qPrintable(QString::number(worst)));
        // A kept point is an original point with its own pressure.
        for (const Point& p : kept)
            QVERIFY(std::find(raw.begin(), raw.end(), p) != raw.end());
    }

    // Smoothing moves a point's pressure with its position: along a stroke
    // whose pressure rises with x, every stored point still has the pressure
    // of its place, and noise in the pressure is smoothed too.
    void pressureStaysWithItsPoint() {
        Stroke raw = noisy(onLine, 400, 9);
        QRandomGenerator random(4);
        for (Point& p : raw)
            p.pressure = float(
                std::clamp((p.pos.x - 50) / 300 + (random.generateDouble() - 0.5) * 0.1, 0.0, 1.0));
        for (const Mode mode : {Mode::Smoother, Mode::SuperSmooth}) {
            const Stroke stored = strokeSmoothing::smoothStroke(raw, mode);
            QVERIFY(stored.size() > 2);
            for (std::size_t i = 1; i + 1 < stored.size(); ++i) {
                const double expected = (stored[i].pos.x - 50) / 300;
                QVERIFY2(
                    std::abs(stored[i].pressure - expected) < 0.05,
                    qPrintable(QString("%1 at x %2").arg(stored[i].pressure).arg(stored[i].pos.x)));
            }
        }
        // Pressures that jump between 0 and 1 stay within 0 and 1.
        Stroke jumpy = straight(50);
        for (std::size_t i = 0; i < jumpy.size(); ++i)
            jumpy[i].pressure = float(i % 2);
        for (const Point& p : strokeSmoothing::savitzkyGolay(jumpy, 15))
            QVERIFY(p.pressure >= 0 && p.pressure <= 1);
    }
};

QUIRN_TEST_MAIN(TestStrokeSmoothing)
#include "test_strokesmoothing.moc"
