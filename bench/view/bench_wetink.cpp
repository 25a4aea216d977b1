// Wet ink on a crowded page: the live preview cost per pen move (tablet
// event + paint of what it changed) at stroke point 50 and at point 5,000,
// on a page holding 1,000 notes,
// (a) with the view alone,
// (b) while a lasso selection of 100 notes is shown on that page,
// (c) with a second view (split) of the document open.
// The goal is a cost per move under 2 ms that stays flat as the stroke grows.
//
// Usage: bench_wetink   No corpus needed; runs offscreen; prints figures only.

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "benchSupport.h"
#include "editMode.h"
#include "noteSelection.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::median;
using bench::msSince;
using bench::Quiet;
using bench::settle;

constexpr int NOTES = 1000;
constexpr int SELECTED = 100;
constexpr int POINTS = 5100;

void setPreferences() {
    Preferences::updateKeyValue("comboBoxThemeSelect", 1);
    Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
    Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
    Preferences::updateKeyValue("penSeen", "True");
    Preferences::updateKeyValue("radioButtonUsePenAsDefault", "False");
    Preferences::updateKeyValue("freehandSize", 90);
    Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "1"});
}

// A page of short ink notes in a grid, 40 by 25.
QString crowdedPage(QTemporaryDir& dir) {
    const QString path = dir.filePath("crowded.pdf");
    Quiet quiet;
    pdfEngine engine;
    engine.newPdf(path);
    engine.savePdfAs(path);
    engine.openPdf(path);
    const PdfPage page = engine.getPage(0);
    for (int i = 0; i < NOTES; ++i) {
        const double x = 20 + (i % 40) * 14, y = 30 + (i / 40) * 30;
        pdfAnnot::createInk(page, {{QPointF(x, y), QPointF(x + 8, y + 16)}});
    }
    engine.savePdf();
    return path;
}

// Writes line after line across the page, as handwriting goes.
QPointF strokePoint(int i) {
    const double t = (i % 1000) * 0.12;
    return QPointF(60 + (i % 1000) * 0.45 + 6 * std::cos(t),
                   200 + (i / 1000) * 60 + 9 * std::sin(t) * std::sin(t * 0.37));
}

// Counts the paints of the viewport it watches.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Views {
    GraphicsViewHandler main;
    std::unique_ptr<GraphicsViewHandler> split;

    Views(const QString& path, bool withSplit) {
        main.resize(900, 1000);
        main.show();
        Quiet quiet;
        main.loadPdfToCurrentView(path);
        settle(800);
        if (withSplit) {
            split = std::make_unique<GraphicsViewHandler>();
            split->setEditMode(main.sharedEditMode());
            split->resize(900, 1000);
            split->move(900, 0);
            split->show();
            split->loadPdfInstanceToCurrentView(main.sharedDocument());
            settle(800);
        }
    }
    QPdfView* page0() { return main.rendererWorker->pages.at(0); }
    void pen(QEvent::Type type, const QPointF& pagePoint) {
        const QPointF at = main.mapFromScene(page0()->mapToScene(pagePoint));
        const QPointF global = main.viewport()->mapToGlobal(QPoint(0, 0)) + at;
        QTabletEvent event(type, at, global, QTabletEvent::Stylus, QTabletEvent::Pen,
                           type == QEvent::TabletRelease ? 0 : 0.6, 0, 0, 0, 0, 0, Qt::NoModifier,
                           1, Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(main.viewport(), &event);
    }
};

void perMove(const QString& path, const char* label, bool select, bool withSplit) {
    Views v(path, withSplit);
    v.main.editMode().setMode(EditMode::Freehand);
    if (select) {
        std::vector<AnnotRef> some;
        for (const pdfAnnot::Placed& placed : pdfAnnot::annotationsOn(v.page0()->page))
            if (int(some.size()) < SELECTED)
                some.push_back(placed.ref);
        v.main.selection().select(some);
        QCoreApplication::processEvents();
    }
    PaintCounter counter;
    v.main.viewport()->installEventFilter(&counter);
    std::vector<double> early, late;
    v.pen(QEvent::TabletPress, strokePoint(0));
    for (int i = 0; i < POINTS; ++i) {
        QElapsedTimer timer;
        timer.start();
        v.pen(QEvent::TabletMove, strokePoint(i));
        QCoreApplication::processEvents();
        const double ms = msSince(timer);
        if (i >= 40 && i < 60)
            early.push_back(ms);
        if (i >= 4990 && i < 5010)
            late.push_back(ms);
    }
    {
        Quiet quiet;
        v.pen(QEvent::TabletRelease, strokePoint(POINTS - 1));
        QCoreApplication::processEvents();
    }
    const double e = median(early), l = median(late);
    // The stroke must have gone where the figures say it went.
    const size_t stored = pdfAnnot::annotationsOn(v.page0()->page).size();
    std::printf("%-24s per pen move: at point 50 %6.3f ms, at point 5,000 %6.3f ms, "
                "ratio %4.2f; %d paints%s\n",
                label, e, l, l / e, counter.paints,
                stored == NOTES + 1 ? "" : "  (NO STROKE STORED)");
    v.main.document().history().clear();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setPreferences();
    QTemporaryDir dir;
    const QString path = crowdedPage(dir);
    std::printf("page of %d notes, %d-point pen stroke\n", NOTES, POINTS);
    perMove(path, "(a) view alone", false, false);
    perMove(path, "(b) 100 notes selected", true, false);
    perMove(path, "(c) split view open", false, true);
    return 0;
}
