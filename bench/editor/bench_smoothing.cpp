// What the drawing choices ("Direct", "Smoother", "Super Smooth Drawing") cost
// and save, through the real freehand tool on a fresh one-page document:
// - points stored per stroke and file growth (incremental save) per 100
//   handwriting strokes of 150 points, for pen input (fractional positions,
//   pressure) and mouse input (whole page units, no pressure);
// - time to smooth one 5,000-point stroke (one frame is 16 ms).
//
// Usage: bench_smoothing   (needs no corpus). Prints figures only.

#include "QPdfView.h"
#include "benchSupport.h"
#include "freehandTool.h"
#include "historyHandler.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "strokeSmoothing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using bench::median;
using bench::msSince;
using bench::Quiet;

const char* const CHOICES[] = {"Direct Drawing", "Smoother Drawing", "Super Smooth Drawing"};

struct Sample {
    QPointF pos;
    float pressure;
};

// One stroke of `count` points as a pen reports it at about 200 points a
// second, with a hand's jitter of about 0.15 page units: handwriting (loops
// about 8 page units tall, 20 apart) or, without loops, a gentle underline
// 80 units long. A mouse gives whole units and no pressure.
std::vector<Sample> handwriting(int count, const QPointF& origin, bool pen,
                                QRandomGenerator& random, int loops = 4) {
    std::vector<Sample> stroke;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / (count - 1);
        const double a = t * 2 * M_PI * loops;
        QPointF p =
            origin + (loops > 0 ? QPointF(20 * loops * t + 6 * std::sin(a), -8 * std::cos(a))
                                : QPointF(80 * t, -4 * std::sin(t * M_PI)));
        if (pen) {
            p += QPointF((random.generateDouble() - 0.5) * 0.5,
                         (random.generateDouble() - 0.5) * 0.5);
            const double pressure =
                0.45 + 0.25 * std::sin(t * M_PI) + (random.generateDouble() - 0.5) * 0.04;
            stroke.push_back({p, float(pressure)});
        } else {
            stroke.push_back({QPointF(std::round(p.x()), std::round(p.y())), 0});
        }
    }
    return stroke;
}

void pointsAndGrowth(QTemporaryDir& dir) {
    std::printf("100 strokes of 150 points through the freehand tool, then an incremental "
                "save:\n");
    for (const int loops : {4, 0}) {
        for (const bool pen : {true, false}) {
            for (int choice = 0; choice < 3; ++choice) {
                Preferences::updateKeyValue("comboBoxDrawingMode", choice);
                const QString path =
                    dir.filePath(QString("growth-%1-%2-%3").arg(loops).arg(pen).arg(choice));
                pdfEngine engine;
                long stored = 0;
                std::size_t strokes = 0;
                qint64 growth = 0;
                {
                    Quiet quiet;
                    engine.newPdf(path);
                    engine.openPdf(engine.filename());
                    const qint64 before = QFileInfo(engine.filename()).size();
                    DocumentEdits edits;
                    QPdfView item;
                    item.setPage(engine.getPage(0), 0);
                    item.setDocumentEdits(&edits);
                    item.setAsOrigin();
                    QRandomGenerator random(17);
                    for (int s = 0; s < 100; ++s) {
                        const QPointF origin(40 + (s % 5) * 100, 60 + (s / 5) * 38);
                        const auto stroke = handwriting(150, origin, pen, random, loops);
                        FreehandGesture gesture(item);
                        for (const Sample& sample : stroke)
                            gesture.add({PagePoint(sample.pos), sample.pressure}, sample.pos);
                        gesture.store();
                    }
                    const auto annots = engine.annotations(item.page);
                    strokes = annots.size();
                    for (const AnnotRef& annot : annots)
                        for (const auto& part : pdfAnnot::inkList(annot))
                            stored += part.size();
                    engine.savePdf();
                    growth = QFileInfo(engine.filename()).size() - before;
                    edits.history.clear();
                }
                std::printf("  %-11s %-5s %-21s %6.1f points stored per stroke, file growth per "
                            "100 strokes %7lld bytes%s\n",
                            loops > 0 ? "handwriting" : "underline", pen ? "pen" : "mouse",
                            CHOICES[choice], double(stored) / double(strokes),
                            static_cast<long long>(growth),
                            engine.incremental() ? "" : " (full save)");
            }
        }
    }
}

void smoothingTime() {
    QRandomGenerator random(5);
    strokeSmoothing::Stroke noisy, spiral;
    // 25 seconds of writing: 130 loops.
    for (const Sample& sample : handwriting(5000, QPointF(40, 400), true, random, 130))
        noisy.push_back({PagePoint(sample.pos), sample.pressure});
    // A clean spiral keeps many points: the simplification's harder case.
    for (int i = 0; i < 5000; ++i) {
        const double a = i * 0.02;
        spiral.push_back(
            {PagePoint(300 + (5 + a * 3) * std::cos(a), 400 + (5 + a * 3) * std::sin(a)), 0.5f});
    }
    std::printf("time to smooth one 5,000-point stroke (median of 31 runs):\n");
    for (const auto& [name, stroke] :
         {std::pair<const char*, const strokeSmoothing::Stroke&>{"handwriting", noisy},
          std::pair<const char*, const strokeSmoothing::Stroke&>{"clean spiral", spiral}}) {
        for (int choice = 1; choice < 3; ++choice) {
            const auto mode = strokeSmoothing::modeFromIndex(choice);
            std::vector<double> times;
            std::size_t kept = 0;
            for (int run = 0; run < 31; ++run) {
                QElapsedTimer timer;
                timer.start();
                kept = strokeSmoothing::smoothStroke(stroke, mode).size();
                times.push_back(msSince(timer));
            }
            std::printf("  %-12s %-21s %6.3f ms, %zu points kept\n", name, CHOICES[choice],
                        median(times), kept);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Preferences::updateKeyValue("freehandSize", 90);
    Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "1"});
    pointsAndGrowth(dir);
    smoothingTime();
    return 0;
}
