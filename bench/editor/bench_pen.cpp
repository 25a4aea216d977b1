// Costs of the pen stroke look (width following the pressure), no corpus
// needed:
// - bytes a stroke adds to the saved file, pen against mouse, for 100
//   handwriting-like strokes of 300 points each;
// - time to create one such stroke with its look, pen against mouse;
// - live preview cost per pen move (append + paint of the changed area) at
//   point 50 and at point 5,000, and a full repaint of a 5,000-point preview.
//
// Usage: bench_pen   Prints figures only.

#include "benchSupport.h"
#include "freehandTool.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "strokePreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using bench::median;
using bench::msSince;
using bench::Quiet;

// Loops along a line, as handwriting goes: point k of stroke `s`.
QPointF strokePoint(int s, int k) {
    const double t = k * 0.12;
    const double x = 40 + (s % 5) * 100 + k * 0.25 + 6 * std::cos(t);
    const double y = 60 + (s / 5) * 36 + 9 * std::sin(t) * std::sin(t * 0.37);
    return QPointF(x, y);
}

float strokePressure(int k) {
    return float(0.55 + 0.4 * std::sin(k * 0.05));
}

struct Stroke {
    QVector<QVector<QPointF>> points;
    pdfAnnot::Pressures pressures;
    float sum = 1;
};

Stroke makeStroke(int s, int count, bool pen) {
    Stroke stroke;
    QVector<QPointF> points;
    QVector<float> pressures;
    for (int k = 0; k < count; ++k) {
        points << strokePoint(s, k);
        pressures << strokePressure(k);
        stroke.sum += pen ? pressures.last() : 0.5f;
    }
    stroke.points << points;
    if (pen)
        stroke.pressures << pressures;
    return stroke;
}

void fileGrowth(QTemporaryDir& dir) {
    for (const bool pen : {false, true}) {
        const QString path = dir.filePath(pen ? "pen.pdf" : "mouse.pdf");
        std::vector<double> times;
        qint64 before = 0;
        {
            Quiet quiet;
            pdfEngine engine;
            engine.newPdf(path);
            engine.savePdfAs(path);
            before = QFileInfo(path).size();
            engine.openPdf(path);
            for (int s = 0; s < 100; ++s) {
                const Stroke stroke = makeStroke(s, 300, pen);
                QElapsedTimer timer;
                timer.start();
                ink::addInkAnnot(engine.getPage(0), stroke.points, stroke.sum, stroke.pressures);
                times.push_back(msSince(timer));
            }
            engine.savePdf();
        }
        const qint64 after = QFileInfo(path).size();
        std::printf("%-5s 100 strokes of 300 points: file +%7.1f KB (%5.0f bytes per stroke), "
                    "create %6.3f ms per stroke\n",
                    pen ? "pen" : "mouse", (after - before) / 1024.0, (after - before) / 100.0,
                    median(times));
    }
}

void previewPerMove() {
    const int count = 5100;
    StrokePreview preview;
    QImage canvas(1200, 1600, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::blue);
    const float mean = 1.6f * 2;
    std::vector<double> early, late;
    for (int i = 0; i < count; ++i) {
        // A long stroke that writes line after line down the page.
        const QPointF p = strokePoint(0, i % 2000) + QPointF(0, (i / 2000) * 40);
        QElapsedTimer timer;
        timer.start();
        const QPointF previous = preview.isEmpty() ? p : preview.last();
        preview.append(p, strokePressure(i));
        const QRectF area = preview.lastChange(preview.maxWidth(mean) / 2 + 2, false, previous);
        painter.save();
        painter.setClipRect(area);
        preview.paintOutline(painter, area, mean);
        painter.restore();
        const double ms = msSince(timer);
        if (i >= 40 && i < 60)
            early.push_back(ms);
        if (i >= 4990 && i < 5010)
            late.push_back(ms);
    }
    std::vector<double> full;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        preview.paintOutline(painter, QRectF(), mean);
        full.push_back(msSince(timer));
    }
    std::printf("pen preview per move (append + paint): at point 50 %6.3f ms, at point 5,000 "
                "%6.3f ms; full repaint of 5,100 points %7.2f ms\n",
                median(early), median(late), median(full));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Preferences::updateKeyValue("freehandSize", 90);
    Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "1"});
    fileGrowth(dir);
    previewPerMove();
    return 0;
}
