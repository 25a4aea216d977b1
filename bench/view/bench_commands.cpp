// Page commands on a long document, as the user starts them:
//   bench_commands [corpus folder]   (default: the folder QUIRN_BENCH_CORPUS
//   names, else bench/corpus of the sources)
// - find: from the command to the page shown, searching "xylophonist" (page
//   N-3 of text-5000) from the first page, with the window answering;
// - insert and delete of a page, each including its save;
// - peak memory while the main view and a split view scroll together.
// Works on a copy of text-5000.pdf in a temporary folder. Runs offscreen;
// prints figures only.

#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "benchSupport.h"
#include "openDocument.h"
#include "pdfEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::median;
using bench::Quiet;
using bench::settle;
using bench::statusKb;

// The wait keeps the work that follows a load out of the figures, as callers start their timers
// only after this returns.
void load(GraphicsViewHandler& view, const QString& path) {
    view.loadPdfToCurrentView(path);
    settle(800);
}

// The search runs while this function turns the event loop by hand, which gives two figures: the
// time from command to page shown, and the longest single turn over all three runs.
void find(const QString& path) {
    GraphicsViewHandler view;
    view.resize(1480, 950);
    view.show();
    Quiet quiet;
    load(view, path);
    const int count = view.document().engine().pageCount();
    int longestTurnMs = 0;
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        view.pageGoto(1);
        QElapsedTimer timer;
        timer.start();
        view.pageFind(QStringLiteral("xylophonist"));
        QElapsedTimer turn;
        // Without WaitForMoreEvents a pass returns at once when nothing is pending, so idle time
        // does not count as a long turn.
        while (view.findRunning()) {
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longestTurnMs = std::max(longestTurnMs, int(turn.elapsed()));
        }
        // One more pass handles what the end of the search left in the queue, so that work is part
        // of the measured time.
        QCoreApplication::processEvents();
        times.push_back(double(timer.elapsed()) / 1000);
        // The hit is shown in the middle of the view.
        const auto shown = view.commandPageNumber();
        // Page numbers from the view count from 0 here: with 5000 pages the word is on page 4997,
        // index 4996, which is count - 4. A miss is reported as page index + 1, or 0 when there is
        // no page, and its time still enters the median.
        if (!shown || *shown != count - 4)
            std::fprintf(stderr, "find ended on page %d\n", shown ? *shown + 1 : 0);
    }
    std::fprintf(stdout,
                 "find \"xylophonist\" (page %d of %d) from page 1: %.2f s median of 3; longest "
                 "event-loop turn %d ms\n",
                 count - 3, count, median(times), longestTurnMs);
}

// Each run adds one page and removes one, so when both succeed the document keeps its length and
// the next run meets the same conditions.
void insertDelete(const QString& path) {
    GraphicsViewHandler view;
    view.resize(1480, 950);
    view.show();
    Quiet quiet;
    load(view, path);
    view.pageGoto(2500);
    settle(100);
    std::vector<double> inserts, deletes;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!view.pageInsertHere())
            std::fprintf(stderr, "insert failed\n");
        // Read before the events are processed, so the figure holds the command itself and not the
        // repainting it causes.
        inserts.push_back(bench::msSince(timer));
        QCoreApplication::processEvents();
        view.pageGoto(*view.getCurrentPageNumber() + 2);
        // Restarted after the jump, which keeps moving to the page out of the deletion time.
        timer.restart();
        // An empty result counts as a failure, just like false.
        if (!view.pageDeleteActive().value_or(false))
            std::fprintf(stderr, "delete failed\n");
        deletes.push_back(bench::msSince(timer));
        QCoreApplication::processEvents();
        view.pageGoto(2500);
    }
    std::fprintf(stdout,
                 "insert page incl. save: %.1f ms, delete page incl. save: %.1f ms (median of 7; "
                 "incremental saves: %s)\n",
                 median(inserts), median(deletes),
                 view.document().engine().incremental() ? "yes" : "no");
}

void splitScroll(const QString& path) {
    QWidget window;
    window.resize(1480, 950);
    // Both views are children of the window but live on the stack. Declared after it, they are
    // destroyed first and leave its child list; the other order would make the window delete them
    // itself.
    GraphicsViewHandler main(&window);
    GraphicsViewHandler split(&window);
    main.setGeometry(0, 0, 1480, 470);
    split.setGeometry(0, 475, 1480, 470);
    // Set before loading, since it takes effect on load.
    main.fitWidthOnLoad = split.fitWidthOnLoad = true;
    window.show();
    Quiet quiet;
    load(main, path);
    split.loadPdfInstanceToCurrentView(main.sharedDocument(), 2);
    settle(800);
    // The baseline is taken once both views have loaded and settled.
    const long start = statusKb("VmRSS");
    QScrollBar* a = main.verticalScrollBar();
    QScrollBar* b = split.verticalScrollBar();
    QElapsedTimer timer;
    timer.start();
    // The split view moves at half speed, so the two show different parts of the document: at
    // value 1800 the main view is at 1800 and the split view at 900. The loop runs until value has
    // passed both maxima, and std::min holds a view that has reached its end.
    for (int value = 0; value < a->maximum() || value < b->maximum(); value += 900) {
        a->setValue(std::min(value, a->maximum()));
        b->setValue(std::min(value / 2, b->maximum()));
        main.updateRenderedPages();
        split.updateRenderedPages();
        QCoreApplication::processEvents();
    }
    std::fprintf(stdout,
                 "split view: both views scrolled through %d pages in %.1f s; RSS after load %ld "
                 "KB, at end %ld KB, peak (VmHWM) %ld KB; pages holding images %zu + %zu\n",
                 main.document().engine().pageCount(), double(timer.elapsed()) / 1000, start,
                 statusKb("VmRSS"), statusKb("VmHWM"), main.rendererWorker->renderedPages().size(),
                 split.rendererWorker->renderedPages().size());
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString corpus = bench::corpusFolder(argc, argv);
    const QString source = corpus + "/text-5000.pdf";
    if (!QFileInfo::exists(source)) {
        std::fprintf(stderr, "%s missing: run make-corpus.sh\n", source.toUtf8().constData());
        return 2;
    }
    QTemporaryDir dir;
    const QString copy = dir.filePath("text-5000.pdf");
    QFile::copy(source, copy);
    // The search goes before the run that edits and saves the copy, so it sees the document as
    // copied. The split view only scrolls and reads the source, which those saves never touch.
    find(copy);
    insertDelete(copy);
    splitScroll(source);
    return 0;
}
