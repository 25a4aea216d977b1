// Load-to-first-page time of the page view against the engine alone, and the
// resident memory while scrolling a long document at fit-width zoom.
//
// Usage: bench_view [corpus folder]   (default: the folder QUIRN_BENCH_CORPUS names,
//        else bench/corpus of the sources)
//        bench_view --load FILE ZOOM RUNS   (view loads only, for a profiler)
//        bench_view --narrow-page [VIEW WIDTH]   (peak memory opening a document
//        whose first page is 1 point wide, fitted to the width; run it alone)
//        bench_view --page-sizes FILE   (reading every page's size for the layout)
//        bench_view --dark-pages [FILE]   (cost of turning a rendered page dark:
//        the plain inversion against the hue-keeping turn the view uses)
// The corpus comes from make-corpus.sh. Runs offscreen; prints figures only.

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "benchSupport.h"
#include "imageHelper.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "viewBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// Chooses one measurement from the command line, or runs the default series: view load against
// engine load for each corpus file, then page size reading, then memory while scrolling. Load
// times come from a view that watches its own paints, so a waiting loop can run the event loop
// until the first page has been drawn. Timed figures are medians over repeated runs, and every
// measurement builds its own view or engine. Memory figures belong to the whole process, so what
// ran earlier in it counts towards the peaks.
constexpr int RUNS = 9;
const QSize VIEWSIZE(1480, 950);

using bench::median;
using bench::Quiet;
using bench::statusKb;

// Notes when the first paint that shows page 0 rendered has finished.
class TimedView : public GraphicsViewHandler {
public:
    // Invalid until viewLoadMs starts it, which keeps paints from showing the empty window out of
    // the result.
    QElapsedTimer timer;
    // Negative means not shown yet; viewportEvent sets it once and later paints leave it alone.
    double shownMs = -1;
    // The zoom page 0 must be rendered at to count as shown; set it before the timer starts.
    double zoom = 1;

protected:
    // The base class handles the event first, so the time taken for a paint includes the drawing
    // itself.
    bool viewportEvent(QEvent* event) override {
        const bool result = GraphicsViewHandler::viewportEvent(event);
        if (event->type() == QEvent::Paint && shownMs < 0 && timer.isValid() && firstPageReady())
            shownMs = bench::msSince(timer);
        return result;
    }

private:
    // A draft, or a rendering at another zoom, does not count. The zoom is narrowed to float
    // before the exact comparison, because a value such as 2.487 differs between float and double.
    bool firstPageReady() const {
        const auto& pages = rendererWorker->pages;
        const auto it = pages.find(0);
        return it != pages.end() && it->second->scene() && !it->second->isDraft &&
               it->second->lastZoomFactor == float(zoom);
    }
};

// Showing the window and handling its first events happens before the timer starts, so window
// setup is not part of the load time.
double viewLoadMs(const QString& path, double zoom) {
    TimedView view;
    view.resize(VIEWSIZE);
    view.show();
    QCoreApplication::processEvents();
    // The renderer's factor, the view's transform and the zoom that firstPageReady expects must
    // agree before the load, or the wait below would not see a match.
    view.rendererWorker->absZoomFactor = zoom;
    view.scale(zoom, zoom);
    view.zoom = zoom;

    Quiet quiet;
    view.timer.start();
    view.loadPdfToCurrentView(path);
    // Sleeps until events arrive; only a paint that passes firstPageReady ends the loop.
    while (view.shownMs < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return view.shownMs;
}

// Counts building the engine, opening the file and rendering page 0, with no event loop or
// painting: the baseline for viewLoadMs.
double engineLoadMs(const QString& path, double zoom) {
    Quiet quiet;
    QElapsedTimer timer;
    timer.start();
    pdfEngine engine;
    engine.openPdf(path);
    const Pixmap pixmap = engine.renderPixmap(0, QTransform::fromScale(zoom, zoom));
    // Read before the null check, so writing the message is not timed.
    const double ms = bench::msSince(timer);
    if (pixmap.isNull())
        std::cerr << "nothing rendered\n";
    return ms;
}

// The view stays empty and only lends its viewport width; a separate engine reads the page width.
// A 1480 pixel viewport at scale 1 and a 595 point page would give about 2.49.
double fitWidthZoom(const QString& path) {
    GraphicsViewHandler view;
    view.resize(VIEWSIZE);
    view.show();
    QCoreApplication::processEvents();
    pdfEngine engine;
    Quiet quiet;
    engine.openPdf(path);
    return view.mapToScene(view.viewport()->geometry()).boundingRect().width() /
           engine.getPageSize(0).width();
}

void compareLoad(const QString& corpus, const QString& name, double zoom, const char* label) {
    const QString path = corpus + '/' + name;
    std::vector<double> viewTimes, engineTimes;
    // Engine and view runs alternate, so a slow spell of the machine falls on both medians rather
    // than on one.
    for (int run = 0; run < RUNS; ++run) {
        engineTimes.push_back(engineLoadMs(path, zoom));
        viewTimes.push_back(viewLoadMs(path, zoom));
    }
    const double v = median(viewTimes), e = median(engineTimes);
    std::printf("%-14s %-10s zoom %5.3f  view %8.1f ms  engine alone %8.1f ms  ratio %5.2f\n",
                name.toUtf8().constData(), label, zoom, v, e, v / e);
}

void scrollMemory(const QString& corpus) {
    const QString path = corpus + "/text-1000.pdf";
    const long before = statusKb("VmRSS");
    GraphicsViewHandler view;
    view.resize(VIEWSIZE);
    view.show();
    {
        Quiet quiet;
        view.loadPdfToCurrentView(path);
        bench::settle(800);
        bench::fitWidth(view);
    }
    const long loaded = statusKb("VmRSS");
    std::printf("text-1000.pdf  scrolling at fit-width zoom %.3f, view %dx%d\n",
                view.rendererWorker->absZoomFactor, VIEWSIZE.width(), VIEWSIZE.height());
    std::printf("  RSS before load %ld KB, after load and fit %ld KB\n", before, loaded);

    QScrollBar* bar = view.verticalScrollBar();
    // Half a viewport per step, so consecutive steps overlap.
    const int step = view.viewport()->height() / 2;
    QElapsedTimer timer;
    timer.start();
    int nextReport = 1;
    Quiet quiet;
    for (int value = 0;; value += step) {
        // Clamping makes the last step land exactly on the maximum, which the exit test below
        // relies on. The maximum is read anew each time, so a changed scroll range is followed.
        bar->setValue(std::min(value, bar->maximum()));
        view.updateRenderedPages();
        QCoreApplication::processEvents();
        const double done = double(bar->value()) / bar->maximum();
        // Reports at each quarter: at 0.26 done, 1.04 reaches 1 and the 25% line is printed, then
        // 2 is awaited. At most one line is printed per step.
        if (done * 4 >= nextReport) {
            // The page number counts from 0 and may be absent; absent prints as 0.
            const auto page = view.getCurrentPageNumber();
            std::fprintf(stdout, "  %3d%%  page %4d  RSS %7ld KB  rendered pages held %zu\n",
                         nextReport * 25, page ? *page + 1 : 0, statusKb("VmRSS"),
                         view.rendererWorker->renderedPages().size());
            std::fflush(stdout);
            ++nextReport;
        }
        if (bar->value() >= bar->maximum())
            break;
    }
    // VmHWM is the peak since the process started, so in the default run it also covers the load
    // comparisons before this.
    std::printf("  scrolled first to last in %.1f s; peak RSS (VmHWM) %ld KB\n",
                double(timer.elapsed()) / 1000, statusKb("VmHWM"));
}

// Two pages, the first 1 x 842 points, the second A4, both with a filled
// rectangle over the whole page.
QByteArray narrowPagePdf() {
    // Position decides the object number: entry 0 becomes object 1, so reordering breaks
    // references such as "3 0 R". Both pages share object 5, and its Length must match the 25
    // bytes of the drawing line.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 842] /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R >>",
        "<< /Length 25 >>\nstream\n0 0 1 rg 0 0 595 842 re f\nendstream"};
    QByteArray pdf = "%PDF-1.7\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, since the table needs the byte where "N 0 obj"
        // starts; the first is 9, just past the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    // The count is one more than the objects, here 6, because entry 0 heads the free list.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Entries must be exactly 20 bytes: ten digits plus the ten characters that follow, including
    // the space before the newline.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Returns 1 if the temporary file can't be written. The peak never falls, so anything run earlier
// in the process could hide the growth.
int narrowPageMemory(int viewWidth) {
    QTemporaryDir dir;
    const QString path = dir.filePath("narrow.pdf");
    QFile file(path);
    if (!file.open(QFile::WriteOnly) || file.write(narrowPagePdf()) < 0)
        return 1;
    // Flushes the data to disk before the view opens the file by its path.
    file.close();
    const long before = statusKb("VmHWM");
    {
        GraphicsViewHandler view;
        view.resize(viewWidth, viewWidth * 2 / 3);
        view.show();
        QCoreApplication::processEvents();
        // Must be set before the load. Fitting 1 point to 600 pixels means a zoom near 600, at
        // which the A4 page would be 357,000 pixels wide.
        view.fitWidthOnLoad = true;
        Quiet quiet;
        view.loadPdfToCurrentView(path);
        bench::settle(3000);
        std::fprintf(stderr, "zoom %.1f, pages rendered %zu\n", view.rendererWorker->absZoomFactor,
                     view.rendererWorker->renderedPages().size());
    }
    std::printf("first page 1 pt wide, view %d px wide: peak RSS %ld KB before the load, %ld KB "
                "after\n",
                viewWidth, before, statusKb("VmHWM"));
    return 0;
}

} // namespace

// A page of the file rendered at the view's fit-width zoom, as the view gets
// it, then turned dark both ways.
int darkPageCost(const QString& path) {
    pdfEngine engine;
    engine.openPdf(path);
    const double zoom = VIEWSIZE.width() / engine.getPageSize(0).width();
    // Converted once, ahead of the timing, so the format change is in neither figure.
    const QImage page = pdfEngine::getQImage(engine.renderPixmap(0, QTransform::fromScale(zoom, zoom)))
                            .convertToFormat(QImage::Format_RGB888);
    std::vector<double> inverted, turned;
    for (int run = 0; run < 3 * RUNS; ++run) {
        // Both turns work in place, so each run needs fresh deep copies, made before the timer
        // starts.
        QImage a = page.copy(), b = page.copy();
        QElapsedTimer timer;
        timer.start();
        a.invertPixels();
        inverted.push_back(bench::msSince(timer));
        timer.restart();
        imageHelper::turnLightness(b);
        turned.push_back(bench::msSince(timer));
    }
    std::printf("dark page %dx%d px (%s): invert %.2f ms, hue-keeping turn %.2f ms (median of %d)\n",
                page.width(), page.height(), QFileInfo(path).fileName().toUtf8().constData(),
                median(inverted), median(turned), 3 * RUNS);
    return 0;
}

// What the layout pays to place every page at its own size.
int pageSizesCost(const QString& path) {
    std::vector<double> times;
    int pages = 0;
    for (int run = 0; run < RUNS; ++run) {
        // A new engine per run, opened before the timer starts, so no run profits from sizes an
        // earlier one has read.
        pdfEngine engine;
        engine.openPdf(path);
        QElapsedTimer timer;
        timer.start();
        pages = int(engine.pageSizes().size());
        times.push_back(bench::msSince(timer));
    }
    std::printf("page sizes of %d pages (%s): %.2f ms (median of %d)\n", pages,
                QFileInfo(path).fileName().toUtf8().constData(), median(times), RUNS);
    return 0;
}

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--load") {
        std::vector<double> times;
        for (int run = 0; run < atoi(argv[4]); ++run)
            times.push_back(viewLoadMs(QString::fromLocal8Bit(argv[2]), atof(argv[3])));
        std::printf("median %.1f ms\n", median(times));
        return 0;
    }
    if (argc == 3 && QByteArray(argv[1]) == "--page-sizes")
        return pageSizesCost(QString::fromLocal8Bit(argv[2]));
    if (argc >= 2 && QByteArray(argv[1]) == "--dark-pages") {
        if (argc > 2)
            return darkPageCost(QString::fromLocal8Bit(argv[2]));
        // Passing a count of 1 hides the option itself, which would otherwise be taken for the
        // corpus folder.
        const QString corpus = bench::corpusFolder(1, argv);
        return darkPageCost(corpus + "/mixed-200.pdf");
    }
    if (argc >= 2 && QByteArray(argv[1]) == "--narrow-page")
        return narrowPageMemory(argc > 2 ? atoi(argv[2]) : 600);
    const QString corpus = bench::corpusFolder(argc, argv);
    // Checks all files first, so a missing one ends the program with 2 before any measuring.
    for (const char* name : bench::CORPUS_FILES)
        if (!QFileInfo::exists(corpus + '/' + name)) {
            std::fprintf(stderr, "%s/%s missing: run make-corpus.sh %s\n",
                         corpus.toUtf8().constData(), name, corpus.toUtf8().constData());
            return 2;
        }

    std::printf("Load request to first page shown, median of %d runs\n", RUNS);
    // One zoom, taken from this file's first page, serves all corpus files, so "fit-width" is
    // exact only for pages of that width.
    const double fit = fitWidthZoom(corpus + "/text-1000.pdf");
    for (const char* name : bench::CORPUS_FILES) {
        compareLoad(corpus, name, 1.0, "zoom 1");
        compareLoad(corpus, name, fit, "fit-width");
    }
    std::printf("\n");
    for (const char* name : bench::CORPUS_FILES)
        pageSizesCost(corpus + '/' + name);
    std::printf("\n");
    scrollMemory(corpus);
    return 0;
}
