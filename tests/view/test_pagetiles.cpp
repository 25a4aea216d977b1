#include "pageTiles.h"
#include "testmain.h"

#include <QSet>
#include <cmath>

using TileSet = QSet<QPair<int, int>>;
Q_DECLARE_METATYPE(TileSet)

static TileSet setOf(const std::vector<QPoint>& tiles) {
    TileSet set;
    for (const QPoint& tile : tiles)
        set.insert({tile.x(), tile.y()});
    return set;
}

class TestPageTiles : public QObject {
    Q_OBJECT
private slots:
    // The tiles holding an area of the page, with and without the ring,
    // never outside the page's grid.
    void coveringTiles_data() {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("ring");
        QTest::addColumn<TileSet>("expected");
        // A4 at zoom 4: 2380 x 3368 pixels, 5 columns and 7 rows of 512.
        QTest::newRow("inside one tile") << QRectF(130, 130, 10, 10) << 4.0 << 0 << TileSet{{1, 1}};
        QTest::newRow("ending on a tile border")
            << QRectF(0, 0, 128, 128) << 4.0 << 0 << TileSet{{0, 0}};
        QTest::newRow("across a border")
            << QRectF(120, 0, 16, 10) << 4.0 << 0 << TileSet{{0, 0}, {1, 0}};
        QTest::newRow("ring at the top-left corner")
            << QRectF(0, 0, 10, 10) << 4.0 << 1 << TileSet{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        QTest::newRow("ring at the bottom-right corner")
            << QRectF(590, 830, 5, 12) << 4.0 << 1 << TileSet{{3, 5}, {4, 5}, {3, 6}, {4, 6}};
        QTest::newRow("partly off the page")
            << QRectF(-50, 800, 100, 200) << 4.0 << 0 << TileSet{{0, 6}};
        QTest::newRow("off the page") << QRectF(600, 0, 10, 10) << 4.0 << 1 << TileSet{};
        QTest::newRow("no area") << QRectF() << 4.0 << 1 << TileSet{};
    }
    void coveringTiles() {
        QFETCH(QRectF, area);
        QFETCH(double, zoom);
        QFETCH(int, ring);
        QFETCH(TileSet, expected);
        const QSize grid = pageTiles::pixelSize(QSizeF(595, 842), zoom);
        QCOMPARE(grid, QSize(2380, 3368));
        QCOMPARE(setOf(pageTiles::covering(area, zoom, grid, ring)), expected);
    }

    // The nearest tile to the middle of the area comes first: the drawing
    // thread takes them in order.
    void nearestTileFirst() {
        const QSize grid(5000, 5000);
        const auto tiles = pageTiles::covering(QRectF(1100, 1100, 300, 300), 1, grid, 1);
        QCOMPARE(tiles.front(), QPoint(2, 2));
        QCOMPARE(int(tiles.size()), 9);
    }

    // A tile's clip rounds, as the engine rounds a clip in float, to exactly
    // the tile's pixels: a pixel more would overlap the neighbour, a pixel
    // less leave a gap. Far corners of large pages at odd zooms included.
    void clipRoundsToTheTile_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSizeF>("page");
        QTest::newRow("A4 at 1.37") << 1.37 << QSizeF(595, 842);
        QTest::newRow("A4 at 10") << 10.0 << QSizeF(595, 842);
        QTest::newRow("A4 at 40") << 40.0 << QSizeF(595, 842);
        QTest::newRow("odd page at 33.3") << 33.3 << QSizeF(1234.56, 3210.9);
        QTest::newRow("largest page at 40") << 40.0 << QSizeF(14400, 14400);
    }
    void clipRoundsToTheTile() {
        QFETCH(double, zoom);
        QFETCH(QSizeF, page);
        const QSize grid = pageTiles::pixelSize(page, zoom);
        QVERIFY(!grid.isEmpty());
        const int columns = (grid.width() + pageTiles::SIZE - 1) / pageTiles::SIZE;
        const int rows = (grid.height() + pageTiles::SIZE - 1) / pageTiles::SIZE;
        for (const QPoint& tile :
             {QPoint(0, 0), QPoint(columns / 2, rows / 3), QPoint(columns - 1, rows - 1)}) {
            const QRect pixels = pageTiles::pixels(tile, grid);
            QVERIFY(!pixels.isEmpty());
            const QRectF clip = pageTiles::clip(pixels, zoom);
            const float z = float(zoom);
            const int x0 = int(std::floor(float(clip.left()) * z + 0.001f));
            const int y0 = int(std::floor(float(clip.top()) * z + 0.001f));
            const int x1 = int(std::ceil(float(clip.right()) * z - 0.001f));
            const int y1 = int(std::ceil(float(clip.bottom()) * z - 0.001f));
            QCOMPARE(QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)), pixels);
        }
    }

    // A page with no area, or too large to address in pixels, has no grid.
    void unusablePagesHaveNoGrid_data() {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<double>("zoom");
        QTest::newRow("no width") << QSizeF(0, 842) << 4.0;
        QTest::newRow("negative") << QSizeF(-595, 842) << 4.0;
        QTest::newRow("not a number") << QSizeF(std::nan(""), 842) << 4.0;
        QTest::newRow("huge") << QSizeF(1e9, 842) << 40.0;
    }
    void unusablePagesHaveNoGrid() {
        QFETCH(QSizeF, page);
        QFETCH(double, zoom);
        const QSize grid = pageTiles::pixelSize(page, zoom);
        QVERIFY(grid.isEmpty());
        QVERIFY(pageTiles::covering(QRectF(0, 0, 100, 100), zoom, grid, 1).empty());
    }
};

QUIRN_TEST_MAIN(TestPageTiles)
#include "test_pagetiles.moc"
