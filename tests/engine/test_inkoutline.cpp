#include "inkOutline.h"
#include "testmain.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>

namespace {

// The stroke by its definition, without any shortcut: discs at many steps
// between neighbouring points, centre and width moving linearly.
QImage reference(const QVector<QPointF>& points, const QVector<float>& widths, double scale,
                 const QSize& size) {
    QImage img(size, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i + 1 < points.size(); ++i) {
        // A step per quarter pixel.
        const QPointF v = points[i + 1] - points[i];
        const int steps = 1 + int(std::hypot(v.x(), v.y()) * scale * 4);
        for (int k = 0; k <= steps; ++k) {
            const double t = double(k) / steps;
            const double r = ((1 - t) * widths[i] + t * widths[i + 1]) / 2;
            p.drawEllipse((1 - t) * points[i] + t * points[i + 1], r, r);
        }
    }
    return img;
}

QImage raster(const QPainterPath& path, double scale, const QSize& size) {
    QImage img(size, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(path);
    return img;
}

} // namespace

// The outline of a stroke whose width follows the pressure.
class TestInkOutline : public QObject {
    Q_OBJECT

private slots:
    // The widths average to the mean width (the /BS width of the stroke) and
    // grow with the pressure; a stroke without pressure gets the mean width
    // divided among its points as before.
    void widths_data() {
        QTest::addColumn<QVector<float>>("pressures");
        QTest::newRow("rising") << QVector<float>{0, 0.25f, 0.5f, 0.75f, 1};
        QTest::newRow("constant") << QVector<float>(100, 0.5f);
        QTest::newRow("one point") << QVector<float>{0.3f};
    }
    void widths() {
        QFETCH(QVector<float>, pressures);
        const float mean = 2.5f;
        const QVector<float> w = inkOutline::widths(pressures, mean);
        QCOMPARE(w.size(), pressures.size());
        double sum = 0;
        for (int i = 0; i < w.size(); ++i) {
            sum += w[i];
            if (i > 0)
                QCOMPARE(w[i] > w[i - 1], pressures[i] > pressures[i - 1]);
        }
        QVERIFY(std::abs(sum / w.size() - mean) < 1e-4);
        // The formula of the one-width rule per point: (n p + 1) / (1 + sum of p).
        float pSum = 1;
        for (float p : pressures)
            pSum += p;
        QVERIFY(std::abs(w[0] - mean * (pressures.size() * pressures[0] + 1) / pSum) < 1e-5);
    }

    void outlineCoversTheStroke_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<double>("spacing");
        QTest::newRow("dense, thick") << 1 << 0.8;
        QTest::newRow("pen speed") << 2 << 2.0;
        QTest::newRow("sparse") << 3 << 6.0;
        QTest::newRow("sharp zigzag") << 4 << -1.0;
    }
    // Random strokes with random widths: the outline fills what the union of
    // discs and hulls fills, without holes at sharp turns or width changes,
    // up to a rim far thinner than a point.
    void outlineCoversTheStroke() {
        QFETCH(int, seed);
        QFETCH(double, spacing);
        QRandomGenerator rng{quint32(seed)};
        QVector<QPointF> points;
        QVector<float> widths;
        QPointF p(20, 30);
        double heading = 0;
        for (int i = 0; i < 80; ++i) {
            points << p;
            widths << float(0.1 + 4 * rng.generateDouble());
            if (spacing < 0) {
                p += QPointF(3, i % 2 ? 25 : -25) * (0.3 + 0.05 * (i % 3));
                p.setY(std::clamp(p.y(), 5.0, 75.0));
            } else {
                heading += (rng.generateDouble() - 0.5) * 1.6;
                p += spacing * QPointF(std::cos(heading), std::sin(heading));
                p.setX(std::clamp(p.x(), 5.0, 115.0));
                p.setY(std::clamp(p.y(), 5.0, 75.0));
            }
        }
        const double scale = 8;
        const QSize size(120 * 8, 80 * 8);
        const QImage ours = raster(inkOutline::outline(points, widths), scale, size);
        const QImage full = reference(points, widths, scale, size);
        int missing = 0, extra = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const bool a = qGray(ours.pixel(x, y)) < 128, b = qGray(full.pixel(x, y)) < 128;
                missing += b && !a;
                extra += a && !b;
            }
        // Edge pixels of the polygonal reference differ; a hole would be many.
        QVERIFY2(missing < 40 && extra < 40, qPrintable(QString("%1 %2").arg(missing).arg(extra)));
    }

    // Round caps and a width that changes linearly between the points.
    void straightStroke() {
        const QPainterPath path =
            inkOutline::outline({QPointF(10, 10), QPointF(50, 10), QPointF(90, 10)}, {2, 4, 6});
        QCOMPARE(path.fillRule(), Qt::WindingFill);
        QVERIFY(path.contains(QPointF(30, 10 + 1.45)));
        QVERIFY(!path.contains(QPointF(30, 10 + 1.6)));
        QVERIFY(path.contains(QPointF(90 + 2.9, 10))); // cap
        QVERIFY(!path.contains(QPointF(90 + 3.1, 10)));
        QVERIFY(path.contains(QPointF(10 - 0.9, 10)));
        QVERIFY(!path.contains(QPointF(10 - 1.1, 10)));
        // No point, and points without width, draw nothing.
        QVERIFY(inkOutline::outline({}, {}).isEmpty());
        QVERIFY(inkOutline::outline({QPointF(1, 1)}, {0}).boundingRect().width() < 1e-9);
    }
};

QUIRN_TEST_MAIN(TestInkOutline)
#include "test_inkoutline.moc"
