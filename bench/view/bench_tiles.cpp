// Zooming into a page of text-1000.pdf in a 1920 x 1080 view: the resident
// memory over fit width, and the time from the zoom change until what is in
// view is shown at the new zoom, against the time of one fit-width page render.
//
// Usage: bench_tiles [corpus folder] [zoom]   (zoom 10 unless given)
// The corpus comes from make-corpus.sh. Runs offscreen; prints figures only.

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "benchSupport.h"
#include "openDocument.h"
#include "pageTiles.h"
#include "pdfEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int RUNS = 5;
const QSize VIEWSIZE(1920, 1080);
// The page zoomed into: one in the document's first part, fully laid out.
constexpr int PAGE = 2;

using bench::median;
using bench::Quiet;
using bench::statusKb;

bool inViewShown(GraphicsViewHandler& view, double zoom) {
    Renderer& renderer = *view.rendererWorker;
    for (QGraphicsItem* item : view.items(view.viewport()->rect()))
        if (auto* page = qgraphicsitem_cast<QPdfView*>(item))
            if (!renderer.shownInView(page, zoom))
                return false;
    return true;
}

struct Shown {
    double firstTileMs = -1; // the first tile in view (tiled pages only)
    double allMs = 0;        // everything in view
};

// Zooms to `zoom` around the page's point and waits until what is in view
// is shown at it.
Shown zoomTo(GraphicsViewHandler& view, double zoom, const QPointF& pagePoint) {
    Shown shown;
    QElapsedTimer timer;
    timer.start();
    const auto first = QObject::connect(view.rendererWorker, &Renderer::tileShown, [&] {
        if (shown.firstTileMs < 0)
            shown.firstTileMs = bench::msSince(timer);
    });
    view.setZoom(zoom);
    view.centerOn(view.rendererWorker->pages.at(PAGE)->mapToScene(pagePoint));
    view.updateRenderedPages();
    while (!inViewShown(view, zoom))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    shown.allMs = bench::msSince(timer);
    QObject::disconnect(first);
    return shown;
}

void waitForRenders(GraphicsViewHandler& view) {
    while (view.rendererWorker->rendersPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bench::settle(200);
}

double fitWidthRenderMs(const QString& path, double zoom) {
    pdfEngine engine;
    engine.openPdf(path);
    std::vector<double> times;
    for (int run = 0; run < RUNS + 1; ++run) {
        QElapsedTimer timer;
        timer.start();
        const Pixmap pixmap = engine.renderPixmap(PAGE, QTransform::fromScale(zoom, zoom));
        if (run > 0) // the first run reads the fonts
            times.push_back(bench::msSince(timer));
        if (pixmap.isNull())
            std::fprintf(stderr, "nothing rendered\n");
    }
    return median(times);
}

// The page's drawing and the tiles of a 1920 x 1080 view at its middle.
struct ViewTiles {
    pdfEngine engine;
    PageDrawing drawing;
    QSize grid;
    std::vector<QPoint> tiles;
    double zoom = 1;

    ViewTiles(const QString& path, double atZoom) : zoom(atZoom) {
        engine.openPdf(path);
        drawing = engine.recordPage(PAGE);
        const QSizeF size = engine.getPageSize(PAGE);
        grid = pageTiles::pixelSize(size, zoom);
        const QRectF view(QPointF(0, 0), QSizeF(VIEWSIZE) / zoom);
        tiles = pageTiles::covering(
            view.translated(QPointF(size.width(), size.height()) / 2 - view.center()), zoom, grid,
            0);
    }
    void draw(size_t i) const {
        PageRender render(drawing, QTransform::fromScale(zoom, zoom),
                          pageTiles::clip(pageTiles::pixels(tiles[i], grid), zoom), PAGE);
        render.run();
    }
};

// The engine alone drawing the tiles of the view, one after the other, from
// one recorded drawing.
double engineTilesMs(const QString& path, double zoom, int& count, double& firstMs) {
    const ViewTiles view(path, zoom);
    count = int(view.tiles.size());
    std::vector<double> times;
    for (int run = 0; run < RUNS + 1; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < view.tiles.size(); ++i)
            view.draw(i);
        if (run == 0) // the first run draws the glyphs at this size
            firstMs = bench::msSince(timer);
        else
            times.push_back(bench::msSince(timer));
    }
    return median(times);
}

// The same tiles shared out among `threads` threads, each taking the next
// one left, as the renderer's tile threads do.
double engineTilesOnThreadsMs(const QString& path, double zoom, int threads) {
    const ViewTiles view(path, zoom);
    std::vector<double> times;
    for (int run = 0; run < RUNS + 1; ++run) {
        std::atomic<size_t> next{0};
        QElapsedTimer timer;
        timer.start();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (size_t i = next++; i < view.tiles.size(); i = next++)
                    view.draw(i);
            });
        for (std::thread& worker : workers)
            worker.join();
        if (run > 0)
            times.push_back(bench::msSince(timer));
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = bench::corpusFolder(argc, argv) + "/text-1000.pdf";
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "%s missing: run make-corpus.sh\n", path.toUtf8().constData());
        return 2;
    }
    const double deep = argc > 2 ? std::atof(argv[2]) : 10;

    GraphicsViewHandler view;
    view.resize(VIEWSIZE);
    view.show();
    Quiet quiet;
    view.loadPdfToCurrentView(path);
    bench::settle(800);
    const QSizeF pageSize = view.document().engine().getPageSize(PAGE);
    const double fit = view.viewport()->width() / pageSize.width();
    const QPointF middle(pageSize.width() / 2, pageSize.height() / 2);
    zoomTo(view, fit, middle);
    waitForRenders(view);
    const long fitRss = statusKb("VmRSS");
    const double renderMs = fitWidthRenderMs(path, fit);
    int tileCount = 0;
    double tilesFirstMs = 0;
    const double tilesMs = engineTilesMs(path, deep, tileCount, tilesFirstMs);
    std::vector<std::pair<int, double>> onThreads;
    for (const int threads : {2, 4})
        onThreads.emplace_back(threads, engineTilesOnThreadsMs(path, deep, threads));

    std::vector<double> zoomTimes, firstTileTimes;
    long zoomedRss = 0, largestRss = 0;
    for (int run = 0; run < RUNS; ++run) {
        const Shown shown = zoomTo(view, deep, middle);
        zoomTimes.push_back(shown.allMs);
        firstTileTimes.push_back(shown.firstTileMs);
        waitForRenders(view);
        const long rss = statusKb("VmRSS");
        if (run == 0)
            zoomedRss = rss;
        largestRss = std::max(largestRss, rss);
        zoomTo(view, fit, middle);
        waitForRenders(view);
    }
    // Scrolling down the zoomed page a viewport at a time.
    zoomTo(view, deep, QPointF(middle.x(), 0));
    waitForRenders(view);
    std::vector<double> scrollTimes;
    QScrollBar* bar = view.verticalScrollBar();
    for (int step = 0; step < 8; ++step) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + view.viewport()->height());
        view.updateRenderedPages();
        while (!inViewShown(view, deep))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        scrollTimes.push_back(bench::msSince(timer));
        waitForRenders(view);
        largestRss = std::max(largestRss, statusKb("VmRSS"));
    }

    std::printf("text-1000.pdf page %d, view %dx%d, fit width %.3f -> zoom %.1f\n", PAGE + 1,
                VIEWSIZE.width(), VIEWSIZE.height(), fit, deep);
    std::printf("  one fit-width page render (engine)      %8.1f ms (median of %d)\n", renderMs,
                RUNS);
    std::printf("  zoom change until all in view is shown     %8.1f ms (median of %d), %.2fx the "
                "fit-width render\n",
                median(zoomTimes), RUNS, median(zoomTimes) / renderMs);
    std::printf("  zoom change until the first tile shows  %8.1f ms (median of %d)\n",
                median(firstTileTimes), RUNS);
    std::printf("  the engine alone drawing the %d tiles in view %8.1f ms, the first time (glyphs "
                "drawn at this size) %.1f ms\n",
                tileCount, tilesMs, tilesFirstMs);
    for (const auto& [threads, ms] : onThreads)
        std::printf("  the engine alone drawing them on %d threads %8.1f ms (median of %d)\n",
                    threads, ms, RUNS);
    std::printf("  scroll by a viewport until shown        %8.1f ms (median of %zu)\n",
                median(scrollTimes), scrollTimes.size());
    std::printf("  RSS at fit width %ld KB, zoomed %ld KB: growth %.1f MB\n", fitRss, zoomedRss,
                double(zoomedRss - fitRss) / 1024);
    std::printf("  largest RSS while zooming and scrolling %ld KB (growth %.1f MB); peak (VmHWM) "
                "%ld KB\n",
                largestRss, double(largestRss - fitRss) / 1024, statusKb("VmHWM"));
    return 0;
}
