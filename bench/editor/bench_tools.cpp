// Costs of the drawing tools in the real view, offscreen:
// - release to painted for a 500-point mouse stroke, against rendering and
//   painting that page alone;
// - live preview cost per pointer move at stroke point 50 and at point 5,000;
// - an eraser stroke across a page holding 1,000 annotations;
// - saving after 100 new annotations on a long document.
//
// Usage: bench_tools [corpus folder]   (default: the folder QUIRN_BENCH_CORPUS names,
//        else bench/corpus of the sources)
// The corpus comes from make-corpus.sh. Prints figures only.

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "benchSupport.h"
#include "editMode.h"
#include "eraserTool.h"
#include "freehandTool.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// An odd count, so that median() returns a real middle value: index 3 of the 7 sorted times.
constexpr int RUNS = 7;

using bench::median;
using bench::msSince;
using bench::Quiet;
using bench::settle;

// main calls this once before the first Session is built, so every measurement runs under the same
// values.
void setPreferences() {
    Preferences::updateKeyValue("comboBoxThemeSelect", 1);
    Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
    Preferences::updateKeyValue("radioButtonPenDrawOnly", "False");
    Preferences::updateKeyValue("radioButtonUsePenAsDefault", "False");
    Preferences::updateKeyValue("freehandSize", 90);
    Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "1"});
}

// A working copy, so the corpus stays as it is.
QString copyOf(const QString& path, QTemporaryDir& dir) {
    const QString copy = dir.filePath(QFileInfo(path).fileName());
    // QFile::copy refuses to overwrite, so an earlier copy of the same name has to go first. That
    // gives each caller an unmodified document even when one file is copied several times.
    QFile::remove(copy);
    QFile::copy(path, copy);
    return copy;
}

// A shown view with one document loaded, driven by mouse events sent to its viewport. Points are
// given in page coordinates of the first page.
struct Session {
    GraphicsViewHandler view;

    explicit Session(const QString& path) {
        view.resize(900, 1000);
        view.show();
        Quiet quiet;
        view.loadPdfToCurrentView(path);
        // Runs the event loop for a second so that work queued by loading and showing doesn't fall
        // into the first measurement.
        settle(1000);
    }
    QPdfView* page0() { return view.rendererWorker->pages.at(0); }
    // Goes from page to scene to viewport, so the result follows the current zoom and scroll
    // position and is rounded to whole pixels.
    QPoint at(const QPointF& p) { return view.mapFromScene(page0()->mapToScene(p)); }
    void send(QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at(p), view.viewport()->mapToGlobal(at(p)), button, held,
                          Qt::NoModifier);
        // sendEvent returns after the handlers have run, so a timer around it includes their work.
        // Repaints they merely schedule wait for paint().
        QApplication::sendEvent(view.viewport(), &event);
    }
    // Lets the view paint what is dirty now.
    void paint() { QCoreApplication::processEvents(); }
};

// A wave from x = 80 towards 500 around y = 300. `count` sets only how densely the curve is
// sampled: point 250 of 500 has t = 0.5 and lies at x = 290.
QPointF strokePoint(int i, int count) {
    const double t = double(i) / count;
    return QPointF(80 + 420 * t, 300 + 40 * std::sin(t * 40));
}

// Strokes pile up on the page from run to run. Both figures of a run are taken with the same
// strokes present, so their ratio compares like with like.
void releaseToPainted(const QString& corpus, const QString& name, QTemporaryDir& dir) {
    const QString path = copyOf(corpus + '/' + name, dir);
    Session s(path);
    s.view.editMode().setMode(EditMode::Freehand);
    std::vector<double> release, render;
    for (int run = 0; run < RUNS; ++run) {
        const int count = 500;
        s.send(QEvent::MouseButtonPress, strokePoint(0, count), Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < count; ++i)
            s.send(QEvent::MouseMove, strokePoint(i, count), Qt::NoButton, Qt::LeftButton);
        // Paints what the moves left dirty before the timer starts, so that the release isn't
        // charged for it.
        s.paint();
        QElapsedTimer timer;
        timer.start();
        {
            Quiet quiet;
            s.send(QEvent::MouseButtonRelease, strokePoint(count - 1, count), Qt::LeftButton,
                   Qt::NoButton);
            s.paint();
        }
        release.push_back(msSince(timer));

        timer.restart();
        // Read and drawn in full, here and now, as the page's next image is.
        s.view.rendererWorker->pageChanged(s.page0());
        s.view.rendererWorker->updatePage(s.page0(), s.view.rendererWorker->absZoomFactor,
                                          Renderer::Delivery::Now);
        s.paint();
        render.push_back(msSince(timer));
    }
    const double r = median(release), p = median(render);
    // A ratio of 1.5 means that finishing the stroke took half as long again as rendering and
    // painting the page.
    std::printf("%-14s 500-point stroke: release to painted %7.2f ms, page render and paint "
                "alone %7.2f ms, ratio %4.2f\n",
                name.toUtf8().constData(), r, p, r / p);
    s.view.document().history().clear();
}

void previewPerMove(const QString& corpus, QTemporaryDir& dir) {
    const QString path = copyOf(corpus + "/text-1000.pdf", dir);
    Session s(path);
    s.view.editMode().setMode(EditMode::Freehand);
    // Must stay above 5,009, or the late window below is not filled; median() needs at least one
    // value.
    const int count = 5100;
    std::vector<double> early, late;
    s.send(QEvent::MouseButtonPress, strokePoint(0, count), Qt::LeftButton, Qt::LeftButton);
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        s.send(QEvent::MouseMove, strokePoint(i, count), Qt::NoButton, Qt::LeftButton);
        s.paint();
        const double ms = msSince(timer);
        // Twenty moves around the point of interest, 40 to 59 here and 4,990 to 5,009 below, so
        // that one slow move doesn't decide the figure.
        if (i >= 40 && i < 60)
            early.push_back(ms);
        if (i >= 4990 && i < 5010)
            late.push_back(ms);
    }
    {
        Quiet quiet;
        // Ends the stroke outside the timed moves, before the history is cleared.
        s.send(QEvent::MouseButtonRelease, strokePoint(count - 1, count), Qt::LeftButton,
               Qt::NoButton);
    }
    const double e = median(early), l = median(late);
    // A ratio near 1 means that a move costs about the same however long the stroke already is.
    std::printf("text-1000.pdf  preview per move (move + paint): at point 50 %6.3f ms, at point "
                "5,000 %6.3f ms, ratio %4.2f\n",
                e, l, l / e);
    s.view.document().history().clear();
}

// The crowded file is written once. Each run opens it again and never saves, so every sweep starts
// from all 1,000 annotations.
void eraserOnCrowdedPage(QTemporaryDir& dir) {
    const QString path = dir.filePath("crowded.pdf");
    {
        pdfEngine maker;
        Quiet quiet;
        maker.newPdf(path);
        maker.openPdf(maker.filename());
        const PdfPage page = maker.getPage(0);
        for (int i = 0; i < 1000; ++i) {
            // A grid of 40 columns and 25 rows: i = 45 is column 5, row 1, at (90, 50). Each
            // stroke is 10 wide and columns are 14 apart, so neighbours leave a gap.
            const double x = 20 + (i % 40) * 14;
            const double y = 20 + (i / 40) * 30;
            pdfAnnot::createInk(page, {{QPointF(x, y), QPointF(x + 10, y + 20)}});
        }
        maker.savePdf();
    }
    std::vector<double> times;
    int erased = 0;
    for (int run = 0; run < RUNS; ++run) {
        pdfEngine engine;
        Quiet quiet;
        engine.openPdf(path);
        // Declared before `item`, which is given its address, so that it is destroyed after it.
        DocumentEdits edits;
        QPdfView item;
        item.setPage(engine.getPage(0), 0);
        item.setDocumentEdits(&edits);
        EraserGesture sweep(item.page, edits.history);
        // Straight down at x = 300 from y = 20 to 770, past the full height of the grid. Column 20
        // begins at exactly x = 300, so the sweep meets the start of a stroke in all 25 rows.
        for (int i = 0; i <= 300; ++i)
            sweep.add(PagePoint(300, 20 + i * 2.5));
        QElapsedTimer timer;
        timer.start();
        // Only finishing the gesture is timed; the points were added before the timer started.
        sweep.finish(PageInput::at(PagePoint(300, 770)));
        times.push_back(msSince(timer));
        erased = 1000 - int(engine.annotations(item.page).size());
        edits.history.clear();
    }
    std::printf("crowded page   eraser stroke of 300 points over 1,000 annotations (%d erased): "
                "%7.2f ms\n",
                erased, median(times));
}

void saveAfterNewAnnotations(const QString& corpus, QTemporaryDir& dir) {
    std::vector<double> times;
    bool incremental = true;
    qint64 growth = 0;
    for (int run = 0; run < 3; ++run) {
        // A fresh copy per run, since the previous run's save has already added annotations to the
        // file.
        const QString path = copyOf(corpus + "/text-5000.pdf", dir);
        const qint64 before = QFileInfo(path).size();
        pdfEngine engine;
        Quiet quiet;
        engine.openPdf(path);
        for (int i = 0; i < 100; ++i) {
            // Steps of 37 spread the strokes through the document: pages 0, 37, 74 and so on up to
            // 3,663. The modulo keeps the index valid in a shorter document, where pages may then
            // repeat.
            const PdfPage page = engine.getPage(i * 37 % engine.pageCount());
            QVector<QPointF> stroke;
            for (int k = 0; k < 50; ++k)
                stroke << strokePoint(k, 50);
            // 26 is the sum bench_pen builds for a mouse stroke of this length: 1 plus 0.5 for
            // each of the 50 points.
            ink::addInkAnnot(page, {stroke}, 26);
        }
        QElapsedTimer timer;
        timer.start();
        engine.savePdf();
        times.push_back(msSince(timer));
        // Stays true only if every run saved incrementally; the growth printed is that of the last
        // run.
        incremental = incremental && engine.incremental();
        growth = QFileInfo(path).size() - before;
    }
    std::printf("text-5000.pdf  save after 100 new ink annotations on 100 pages: %7.2f ms, "
                "incremental %s, file grew by %lld bytes\n",
                median(times), incremental ? "yes" : "no", static_cast<long long>(growth));
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString corpus = bench::corpusFolder(argc, argv);
    // One file stands for the whole corpus here, so a missing corpus ends the program before
    // anything is measured.
    if (!QFileInfo::exists(corpus + "/text-5000.pdf")) {
        std::fprintf(stderr, "no corpus at %s (make it with make-corpus.sh)\n",
                     corpus.toUtf8().constData());
        return 2;
    }
    // Holds the working copies and the crowded file; its destructor deletes the folder when main
    // returns.
    QTemporaryDir dir;
    setPreferences();
    releaseToPainted(corpus, "text-5000.pdf", dir);
    releaseToPainted(corpus, "mixed-200.pdf", dir);
    previewPerMove(corpus, dir);
    eraserOnCrowdedPage(dir);
    saveAfterNewAnnotations(corpus, dir);
    return 0;
}
