#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "openDocument.h"
#include "pageTiles.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfFixtures.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QMap>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using Key = QPdfView::TileKey;

namespace {

QPdfView* page(GraphicsViewHandler& view, int number) {
    return view.rendererWorker->pages.at(number);
}

// Text, fills and strokes at fractional positions, crossing tile borders.
QString drawnPage() {
    QString ops;
    for (int line = 0; line < 12; ++line)
        ops += quirn::test::textLine(QString("Line %1 of a page drawn in tiles").arg(line),
                                     60 + line * 61);
    ops += "0.2 0.5 0.9 rg 100.3 500.7 200.45 90.2 re f\n";
    ops += "1 0 0 RG 0.7 w 10 10 m 585 830 l S\n";
    ops += "0 0.6 0 rg 300 300 m 400 380 450 250 350 200 c f\n";
    return ops;
}

// Squares over the whole page, many deep: each tile keeps a drawing thread
// busy for a while.
QString busyPage() {
    QString ops;
    for (int i = 0; i < 6000; ++i)
        ops += QString("%1 0.4 0.8 rg %2 %3 60 60 re f\n")
                   .arg((i % 10) / 10.0)
                   .arg((i * 37) % 540)
                   .arg((i * 53) % 790);
    return ops;
}

// The page's middle is slow to draw and its edges quick: tiles drawn at
// once on several threads are finished in another order than started.
QString unevenPage() {
    QString ops = drawnPage();
    for (int i = 0; i < 4000; ++i)
        ops += QString("0.9 %1 0.1 rg %2 %3 30 30 re f\n")
                   .arg((i % 7) / 7.0)
                   .arg(250 + (i * 7) % 90)
                   .arg(380 + (i * 11) % 80);
    return ops;
}

// The tiles whose pixels lie in the view, widened by one tile on each side:
// what the item should hold.
std::set<Key> expectedTiles(GraphicsViewHandler& view, QPdfView* item, double zoom) {
    const auto [width, height] = item->getSize();
    const QRectF pageArea(0, 0, width, height);
    const QRectF inView =
        item->mapRectFromScene(view.mapToScene(view.viewport()->rect()).boundingRect()) & pageArea;
    const int size = pageTiles::SIZE;
    const int columns = int(std::ceil(width * zoom / size));
    const int rows = int(std::ceil(height * zoom / size));
    std::set<Key> tiles;
    const int left = int(std::floor(inView.left() * zoom / size)) - 1;
    const int top = int(std::floor(inView.top() * zoom / size)) - 1;
    const int right = int(std::ceil(inView.right() * zoom / size)) + 1;
    const int bottom = int(std::ceil(inView.bottom() * zoom / size)) + 1;
    for (int column = std::max(left, 0); column < std::min(right, columns); ++column)
        for (int row = std::max(top, 0); row < std::min(bottom, rows); ++row)
            tiles.insert({column, row});
    return tiles;
}

std::set<Key> heldTiles(QPdfView* item) {
    std::set<Key> keys;
    for (const auto& entry : item->tiles())
        keys.insert(entry.first);
    return keys;
}

} // namespace

// Pages too large for one image at the zoom are drawn as tiles: the tiles
// hold the whole page's pixels at their place, only those near the view are kept,
// and none is drawn twice or shown stale.
class TestTiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Counts the tile renders started and shown for one item.
    struct Counts {
        QMap<Key, int> requested;
        QMap<Key, int> shown;
    };
    void count(Renderer& renderer, QPdfView* item, Counts& counts) {
        connect(&renderer, &Renderer::tileRequested, this,
                [item, &counts](QPdfView* to, const QPoint& tile) {
                    if (to == item)
                        ++counts.requested[{tile.x(), tile.y()}];
                });
        connect(&renderer, &Renderer::tileShown, this,
                [item, &counts](QPdfView* to, const QPoint& tile) {
                    if (to == item)
                        ++counts.shown[{tile.x(), tile.y()}];
                });
    }

    void showAt(GraphicsViewHandler& view, double zoom, const QPointF& pagePoint) {
        view.setZoom(zoom);
        view.centerOn(page(view, 0)->mapToScene(pagePoint));
        view.updateRenderedPages();
    }

    void scrollBy(GraphicsViewHandler& view, int pixels) {
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(bar->value() + pixels);
        view.updateRenderedPages();
    }

    // Every tile the item holds against the same place of the whole page
    // as the engine renders it at the zoom.
    void compareWithWholePage(GraphicsViewHandler& view, QPdfView* item, double zoom,
                              bool dark = false) {
        QImage whole = quirn::test::mupdfImage(view.document().engine(), zoom)
                           .convertToFormat(QImage::Format_RGB888);
        if (dark)
            imageHelper::turnLightness(whole);
        const QSize grid = whole.size();
        QVERIFY(!item->tiles().empty());
        for (const auto& [key, tile] : item->tiles()) {
            const QRect pixels = pageTiles::pixels(QPoint(key.first, key.second), grid);
            QCOMPARE(QPointF(tile.place.topLeft() * zoom).toPoint(), pixels.topLeft());
            QImage image = tile.image.toImage().convertToFormat(QImage::Format_RGB888);
            image.setDevicePixelRatio(1);
            QCOMPARE(image.size(), pixels.size());
            const QImage expected = whole.copy(pixels);
            // The engine's scan converter starts an edge where the tile's clip
            // cuts it, so the coverage of a smoothed path edge crossing a tile
            // border may differ by a few levels; every other pixel is the same.
            int differing = 0;
            int largest = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb a = image.pixel(x, y), b = expected.pixel(x, y);
                    if (a == b)
                        continue;
                    ++differing;
                    largest =
                        std::max({largest, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                }
            QVERIFY2(largest <= 48 && differing * 50 <= image.width() * image.height(),
                     qPrintable(QString("tile %1,%2: %3 pixels differ, by up to %4")
                                    .arg(key.first)
                                    .arg(key.second)
                                    .arg(differing)
                                    .arg(largest)));
        }
    }

private slots:
    void tilesMatchTheWholePage_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("uneven");
        QTest::newRow("zoom 2, middle") << 2.0 << QPointF(300, 420) << false << false;
        QTest::newRow("zoom 3.3, top left") << 3.3 << QPointF(0, 0) << false << false;
        QTest::newRow("zoom 5.1, bottom right") << 5.1 << QPointF(595, 842) << false << false;
        // Turned dark on the drawing thread, once.
        QTest::newRow("dark pages, zoom 3.3") << 3.3 << QPointF(300, 420) << true << false;
        // Drawn on several threads, the tiles of the slow middle come last.
        QTest::newRow("uneven tiles, zoom 2.5") << 2.5 << QPointF(300, 420) << false << true;
    }
    void tilesMatchTheWholePage() {
        QFETCH(double, zoom);
        QFETCH(QPointF, centre);
        QFETCH(bool, dark);
        QFETCH(bool, uneven);
        Preferences::updateKeyValue("comboBoxThemeSelect", dark ? 0 : 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", dark ? "True" : "False");
        const auto light = qScopeGuard([] {
            Preferences::updateKeyValue("comboBoxThemeSelect", 1);
            Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
        });
        GraphicsViewHandler view;
        const QString path = quirn::test::writeRawPdf(dir.filePath("drawn.pdf"),
                                                      {uneven ? unevenPage() : drawnPage()});
        QVERIFY(quirn::test::showLoaded(view, path));
        // Low enough that these zooms tile, while the engine can still
        // render the whole page to compare with.
        view.rendererWorker->setTiledAbove(1024 * 1024);
        showAt(view, zoom, centre);
        QVERIFY(quirn::test::waitForRenders(view));
        QPdfView* item = page(view, 0);
        QCOMPARE(item->tilesZoom(), zoom);
        QCOMPARE(heldTiles(item), expectedTiles(view, item, zoom));
        compareWithWholePage(view, item, zoom, dark);
    }

    // Scrolling keeps the tiles that stay near the view, renders only the
    // new ones and lets go of those that left the ring.
    void scrollingKeepsHeldTiles() {
        GraphicsViewHandler view;
        const QString path = quirn::test::writeRawPdf(dir.filePath("scroll.pdf"), {drawnPage()});
        QVERIFY(quirn::test::showLoaded(view, path));
        Renderer& renderer = *view.rendererWorker;
        QPdfView* item = page(view, 0);
        Counts counts;
        count(renderer, item, counts);
        // 3570 x 5052 pixels: 18 MP, tiled at the default threshold.
        const double zoom = 6;
        showAt(view, zoom, QPointF(300, 200));
        QVERIFY(quirn::test::waitForRenders(view));
        const std::set<Key> first = heldTiles(item);
        QCOMPARE(first, expectedTiles(view, item, zoom));
        QVERIFY(renderer.upToDate(item, zoom));
        for (const int step : {100, 700, 700}) {
            scrollBy(view, step);
            QVERIFY(quirn::test::waitForRenders(view));
            QCOMPARE(heldTiles(item), expectedTiles(view, item, zoom));
            for (auto it = counts.requested.cbegin(); it != counts.requested.cend(); ++it)
                QVERIFY2(it.value() == 1, qPrintable(QString("tile %1,%2 rendered %3 times")
                                                         .arg(it.key().first)
                                                         .arg(it.key().second)
                                                         .arg(it.value())));
        }
        // Some of the first tiles left the ring and were given back.
        std::set<Key> left;
        const std::set<Key> now = heldTiles(item);
        std::set_difference(first.begin(), first.end(), now.begin(), now.end(),
                            std::inserter(left, left.end()));
        QVERIFY(!left.empty());
    }

    // Tiles whose view scrolled away before they were drawn are not shown.
    void tilesScrolledAwayAreNotShown() {
        GraphicsViewHandler view;
        const QString path = quirn::test::writeRawPdf(dir.filePath("away.pdf"), {drawnPage()});
        QVERIFY(quirn::test::showLoaded(view, path));
        QPdfView* item = page(view, 0);
        Counts counts;
        count(*view.rendererWorker, item, counts);
        // Not even those in view are waited for.
        view.rendererWorker->setInViewWait(0);
        const double zoom = 6;
        showAt(view, zoom, QPointF(0, 0));
        QVERIFY(view.rendererWorker->rendersPending());
        showAt(view, zoom, QPointF(595, 842));
        QVERIFY(quirn::test::waitForRenders(view));
        const std::set<Key> expected = expectedTiles(view, item, zoom);
        QCOMPARE(heldTiles(item), expected);
        for (auto it = counts.shown.cbegin(); it != counts.shown.cend(); ++it)
            QVERIFY(expected.count(it.key()));
    }

    // A page scrolled out of view gives its tiles back, but for those next
    // to the view.
    void pagesScrolledPastKeepOnlyNearTiles() {
        GraphicsViewHandler view;
        const QString path =
            quirn::test::writeRawPdf(dir.filePath("two.pdf"), {drawnPage(), drawnPage()});
        QVERIFY(quirn::test::showLoaded(view, path));
        const double zoom = 6;
        showAt(view, zoom, QPointF(300, 800));
        QVERIFY(quirn::test::waitForRenders(view));
        QPdfView* first = page(view, 0);
        QVERIFY(!first->tiles().empty());
        // The view's top one tile below the first page: its bottom row stays.
        const double below = (pageTiles::SIZE / 2 + view.viewport()->height() / 2) / zoom;
        view.centerOn(first->mapToScene(QPointF(300, 842 + below)));
        view.updateRenderedPages();
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(!first->tiles().empty());
        for (const auto& entry : first->tiles())
            QCOMPARE(entry.first.second, 9);
        // Far below it: none.
        view.centerOn(page(view, 1)->mapToScene(QPointF(300, 600)));
        view.updateRenderedPages();
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(first->tiles().empty());
        QPdfView* second = page(view, 1);
        QCOMPARE(heldTiles(second), expectedTiles(view, second, zoom));
    }

    // A change of the page while its tiles are drawn: none of the tiles of
    // the old content is shown, each tile of the new one once.
    void editDuringTileRendersDropsStaleTiles() {
        GraphicsViewHandler view;
        // Pages the program made, which take notes as any would.
        QVERIFY(quirn::test::showLoaded(view, quirn::test::makePdf(dir.filePath("white.pdf"), 1)));
        Renderer& renderer = *view.rendererWorker;
        renderer.setTiledAbove(1024 * 1024);
        QPdfView* item = page(view, 0);
        const double zoom = 3;
        showAt(view, zoom, QPointF(300, 100));
        renderer.waitForDrawingThread();
        QVERIFY(renderer.rendersPending());
        Counts counts;
        count(renderer, item, counts);
        // A text box with a blue background.
        const AnnotRef box = pdfAnnot::createFreeText(item->page, QRectF(100, 80, 400, 40), " ");
        pdfAnnot::setColor(box, {0, 0, 1});
        pdfAnnot::update(box);
        emit view.document().pageChanges().contentChanged(&view.document().engine(), 0);
        QVERIFY(quirn::test::waitForRenders(view));
        QCoreApplication::processEvents();
        QVERIFY(!counts.shown.isEmpty());
        for (auto it = counts.shown.cbegin(); it != counts.shown.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QCOMPARE(heldTiles(item), expectedTiles(view, item, zoom));
        compareWithWholePage(view, item, zoom);
        // The view paints the new tiles over the page's older, white image.
        const QImage shown = view.viewport()->grab().toImage();
        const QPoint at = view.mapFromScene(item->mapToScene(QPointF(300, 100)));
        QCOMPARE(shown.pixelColor(at), QColor(0, 0, 255));
    }

    // A zoom change waits a little for the tiles in view, drawn on the tile
    // threads: drawn in time, they are shown before the view paints again,
    // each once, and the ring still comes through the event loop.
    void zoomChangeShowsTilesInViewAtOnce() {
        GraphicsViewHandler view;
        const QString path = quirn::test::writeRawPdf(dir.filePath("soon.pdf"), {drawnPage()});
        QVERIFY(quirn::test::showLoaded(view, path));
        Renderer& renderer = *view.rendererWorker;
        QPdfView* item = page(view, 0);
        Counts counts;
        count(renderer, item, counts);
        // Long enough for any machine: the tiles are always in time here.
        renderer.setInViewWait(5000);
        const double zoom = 6;
        showAt(view, zoom, QPointF(300, 400));
        QVERIFY(renderer.shownInView(item, zoom));
        QVERIFY(!renderer.upToDate(item, zoom));
        QVERIFY(quirn::test::waitForRenders(view));
        QCoreApplication::processEvents();
        QCOMPARE(heldTiles(item), expectedTiles(view, item, zoom));
        QCOMPARE(counts.shown.keys(), counts.requested.keys());
        for (const int times : counts.shown)
            QCOMPARE(times, 1);
        compareWithWholePage(view, item, zoom);
    }

    // Several tiles are being drawn at once when the view goes, the
    // document is replaced or the zoom changes again: the renderer waits for
    // every drawing thread before it goes (a use after free here is what the
    // sanitizers catch), and no tile of what was replaced reaches the view.
    void tileRendersOverTaken_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("view closed") << 0;
        QTest::newRow("document replaced") << 1;
        QTest::newRow("zoomed again") << 2;
    }
    void tileRendersOverTaken() {
        QFETCH(int, change);
        auto view = std::make_unique<GraphicsViewHandler>();
        const QString busy = quirn::test::writeRawPdf(dir.filePath("busy.pdf"), {busyPage()});
        QVERIFY(quirn::test::showLoaded(*view, busy));
        Renderer& renderer = *view->rendererWorker;
        int requested = 0;
        connect(&renderer, &Renderer::tileRequested, this, [&requested] { ++requested; });
        showAt(*view, 6, QPointF(300, 400));
        QVERIFY(requested >= 8);
        QVERIFY(renderer.rendersPending());
        if (change == 0) {
            view.reset();
            QCoreApplication::processEvents();
            return;
        }
        // What reaches an item from now on.
        std::vector<std::pair<QPdfView*, double>> shown;
        connect(&renderer, &Renderer::tileShown, this, [&shown](QPdfView* item, const QPoint&) {
            shown.emplace_back(item, item->tilesZoom());
        });
        double zoom = 6;
        if (change == 1) {
            const QString other =
                quirn::test::writeRawPdf(dir.filePath("other.pdf"), {drawnPage()});
            QVERIFY(quirn::test::loadAndWaitForLayout(*view, other));
            shown.clear();
        } else {
            zoom = 7;
        }
        showAt(*view, zoom, QPointF(300, 400));
        QVERIFY(quirn::test::waitForRenders(*view));
        QCoreApplication::processEvents();
        QPdfView* item = page(*view, 0);
        QVERIFY(!shown.empty());
        for (const auto& [to, at] : shown) {
            QCOMPARE(to, item);
            QCOMPARE(at, zoom);
        }
        QCOMPARE(heldTiles(item), expectedTiles(*view, item, zoom));
        for (const auto& entry : item->tiles())
            QCOMPARE(entry.second.image.devicePixelRatio(), zoom);
        compareWithWholePage(*view, item, zoom);
    }

    // After a zoom change the old tiles show, scaled, until the new ones
    // cover the view; zoomed out to a whole image, the tiles go.
    void zoomChangeReplacesTiles() {
        GraphicsViewHandler view;
        const QString path = quirn::test::writeRawPdf(dir.filePath("zoom.pdf"), {drawnPage()});
        QVERIFY(quirn::test::showLoaded(view, path));
        QPdfView* item = page(view, 0);
        // The new tiles come through the event loop, after the first paint.
        view.rendererWorker->setInViewWait(0);
        showAt(view, 6, QPointF(300, 400));
        QVERIFY(quirn::test::waitForRenders(view));
        showAt(view, 8, QPointF(300, 400));
        QVERIFY(item->hasBackdrop());
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(!item->hasBackdrop());
        QCOMPARE(heldTiles(item), expectedTiles(view, item, 8));
        for (const auto& entry : item->tiles())
            QCOMPARE(entry.second.image.devicePixelRatio(), 8.0);
        const double whole = 1;
        showAt(view, whole, QPointF(300, 400));
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(item->tiles().empty());
        QVERIFY(!item->hasBackdrop());
        QCOMPARE(item->lastZoomFactor, float(whole));
        QVERIFY(view.rendererWorker->upToDate(item, whole));
    }
};

QUIRN_TEST_MAIN(TestTiles)
#include "test_tiles.moc"
