/*
 * Checks the arithmetic of a page column on plain numbers, with no view or PDF involved: where
 * slots go, which pages are rendered at first or ahead, when a page counts as far, and how a
 * page-keyed map is renumbered. Where a test has a partner ending in _data, Qt Test runs the
 * partner first to fill a table, then calls the test once per row, and QFETCH reads the columns by
 * name and type. The A4 cases use a height of 842 and a gap of 7, so page n starts at n * 849 and
 * ends at n * 849 + 842.
 */
#include "pageLayout.h"
#include "testmain.h"

#include <QVector>
#include <cmath>

using IntList = QVector<int>;

// std::map iterates in ascending key order, so the list can be compared directly with the expected
// numbering, and a hole or a leftover key shows up.
static IntList keysOf(const std::map<int, QString>& pages) {
    IntList keys;
    for (const auto& entry : pages)
        keys << entry.first;
    return keys;
}

// Each value records the page's original number, so after renumbering it still tells which page
// ended up under which key.
static std::map<int, QString> mapOf(int count) {
    std::map<int, QString> pages;
    for (int k = 0; k < count; ++k)
        pages[k] = QString::number(k);
    return pages;
}

// A negative count is raised to 0 before the cast, since as size_t it would become a huge length.
static std::vector<QSizeF> a4Pages(int count) {
    return std::vector<QSizeF>(size_t(std::max(count, 0)), QSizeF(595, 842));
}

class TestPageLayout : public QObject {
    Q_OBJECT
private slots:
    void slotsOfTenPages() {
        const auto layout = pageLayout::layoutSlots(a4Pages(10), 0, 7);
        QCOMPARE(int(layout.size()), 10);
        for (const auto& slot : layout) {
            QCOMPARE(slot.x, 0.0);
            QCOMPARE(slot.y, slot.pageNumber * 849.0);
            // With start page 0 and no reach given, the two pages after the start are rendered
            // with it.
            QCOMPARE(slot.rendered, slot.pageNumber <= 2);
        }
        // The gap lies only between pages, so ten pages have nine gaps: 8490 - 7 = 8483. An empty
        // column is 0 high, not -7.
        QCOMPARE(pageLayout::columnHeight(a4Pages(10), 7), 10 * 849.0 - 7);
        QCOMPARE(pageLayout::columnHeight({}, 7), 0.0);
    }

    // A square, a tall, a wide page and one shown turned (its width and
    // height swapped by the engine): each below the last at its own height,
    // centred on the widest page's axis.
    void mixedSizesStackWithoutOverlap() {
        const std::vector<QSizeF> sizes{{500, 500}, {300, 900}, {1000, 400}, {842, 595}};
        const auto layout = pageLayout::layoutSlots(sizes, 0, 7);
        QCOMPARE(pageLayout::columnWidth(sizes), 1000.0);
        // Each x is half the width left over beside the widest page, such as (1000 - 842) / 2 =
        // 79. Each y adds the previous height and the gap: 507 + 900 + 7 = 1414.
        const std::vector<double> x{250, 350, 0, 79};
        const std::vector<double> y{0, 507, 1414, 1821};
        for (size_t i = 0; i < sizes.size(); ++i) {
            QCOMPARE(layout[i].x, x[i]);
            QCOMPARE(layout[i].y, y[i]);
        }
        QCOMPARE(pageLayout::columnHeight(sizes, 7), 1821.0 + 595);
    }

    // A file may say anything about a page's size; the column stays usable.
    void hostileSizesStayUsable_data() {
        QTest::addColumn<QSizeF>("given");
        QTest::addColumn<QSizeF>("used");
        QTest::newRow("empty") << QSizeF(0, 0) << QSizeF(1, 1);
        // Width and height are corrected separately: the bad width becomes 1 while the good height
        // stays 400.
        QTest::newRow("negative") << QSizeF(-300, 400) << QSizeF(1, 400);
        // Infinity falls back to 1 like NaN; it is not cut to the upper limit of 100000 that a
        // finite oversized width gets.
        QTest::newRow("not a number") << QSizeF(qQNaN(), qInf()) << QSizeF(1, 1);
        QTest::newRow("absurd") << QSizeF(1e30, 500) << QSizeF(100000, 500);
        QTest::newRow("ordinary") << QSizeF(595.3, 841.9) << QSizeF(595.3, 841.9);
    }
    void hostileSizesStayUsable() {
        QFETCH(QSizeF, given);
        QFETCH(QSizeF, used);
        QCOMPARE(pageLayout::usableSize(given), used);
        // The small second page shows that the corrected height, not the given one, pushes the
        // column down: the NaN row puts it at 1 + 7 = 8.
        const auto layout = pageLayout::layoutSlots({given, QSizeF(10, 10)}, 0, 7);
        QCOMPARE(layout[1].y, used.height() + 7);
        QVERIFY(std::isfinite(layout[0].x) && layout[0].x >= 0);
    }

    void renderedAroundStartPage_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("startPage");
        QTest::addColumn<double>("reach");
        QTest::addColumn<IntList>("rendered");
        const double any = qInf();
        QTest::newRow("middle") << 10 << 5 << any << IntList{3, 4, 5, 6, 7};
        QTest::newRow("last") << 10 << 9 << any << IntList{7, 8, 9};
        // Page 9 is rendered because it is two before 11. Clamping the start to 9 first would give
        // 7, 8 and 9, as in the row above.
        QTest::newRow("beyond the end") << 10 << 11 << any << IntList{9};
        QTest::newRow("one page") << 1 << 0 << any << IntList{0};
        QTest::newRow("empty") << 0 << 0 << any << IntList{};
        // A4 slots are 849 apart; the view shows `reach` from the start page's top.
        QTest::newRow("tall page, short view") << 10 << 0 << 400.0 << IntList{0};
        // The next page starts at 849, past the 500 in view but within a second view height
        // (1000). With 400 in the row above, twice the reach is only 800.
        QTest::newRow("view reaches the next") << 10 << 0 << 500.0 << IntList{0, 1};
        QTest::newRow("both sides") << 10 << 5 << 500.0 << IntList{4, 5, 6};
        QTest::newRow("zoomed out") << 10 << 5 << 5000.0 << IntList{3, 4, 5, 6, 7};
        // Page 4 ends 7 above the start page, so even that neighbour is out when the reach is 0.
        QTest::newRow("no reach") << 10 << 5 << 0.0 << IntList{5};
        QTest::newRow("not a number") << 10 << 5 << qQNaN() << IntList{5};
    }
    void renderedAroundStartPage() {
        QFETCH(int, count);
        QFETCH(int, startPage);
        QFETCH(double, reach);
        QFETCH(IntList, rendered);
        IntList got;
        for (const auto& slot : pageLayout::layoutSlots(a4Pages(count), startPage, 7, reach))
            if (slot.rendered)
                got << slot.pageNumber;
        QCOMPARE(got, rendered);
    }

    // Cut to whole points, the pages of a long column would drift off the
    // places their sizes give them.
    void fractionalHeightKeepsTheFraction() {
        // Cut to whole points, the tops would be 107, 214 and 321, already 1.8 off at the fourth
        // page.
        const auto layout = pageLayout::layoutSlots(std::vector<QSizeF>(4, QSizeF(50, 100.6)), 0, 7);
        QCOMPARE(layout[1].y, 107.6);
        QCOMPARE(layout[2].y, 215.2);
        QCOMPARE(layout[3].y, 322.8);
    }

    // Pages of A4 slots (849 apart) ahead of the view [top, bottom] by up to
    // `reach`: below first, then above, nearest first, three at most a side.
    void neighbours_data() {
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("reach");
        QTest::addColumn<IntList>("expected");
        // Page 1 starts at 849, 149 below the view's bottom and within 400. In the next row the
        // distance is 449.
        QTest::newRow("next page within a viewport") << 0 << 0 << 10 << 300.0 << 700.0 << 400.0
                                                     << IntList{1};
        QTest::newRow("next page beyond it") << 0 << 0 << 10 << 0.0 << 400.0 << 400.0 << IntList{};
        // Page 6 starts 149 below the view and page 4 ends 107 above it, while pages 7 and 3 are
        // 998 and 956 away.
        QTest::newRow("both sides") << 5 << 5 << 10 << 4345.0 << 4945.0 << 600.0
                                    << IntList{6, 4};
        QTest::newRow("zoomed out: three small pages")
            << 0 << 2 << 10 << 0.0 << 2500.0 << 2500.0 << IntList{3, 4, 5};
        // Pages 9 and 0 are also within 5000, so here the limit of three a side is what ends each
        // run.
        QTest::newRow("zoomed out, middle") << 4 << 5 << 20 << 3396.0 << 5000.0 << 5000.0
                                            << IntList{6, 7, 8, 3, 2, 1};
        QTest::newRow("near the end") << 9 << 9 << 10 << 7641.0 << 8483.0 << 842.0
                                      << IntList{8};
        QTest::newRow("no reach") << 5 << 5 << 10 << 4300.0 << 4400.0 << 0.0 << IntList{};
        QTest::newRow("only page") << 0 << 0 << 1 << 0.0 << 842.0 << 5000.0 << IntList{};
    }
    void neighbours() {
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QFETCH(int, count);
        QFETCH(double, top);
        QFETCH(double, bottom);
        QFETCH(double, reach);
        QFETCH(IntList, expected);
        // The span leaves out the gap, so distances are measured to the page's own edge.
        const auto spanOf = [](int n) { return pageLayout::Span{n * 849.0, n * 849.0 + 842}; };
        const auto got =
            pageLayout::neighbours(lowest, highest, count, {top, bottom}, reach, spanOf);
        QCOMPARE(IntList(got.begin(), got.end()), expected);
    }

    void insertionRenumbers_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("values");
        // Inserting at the map's size is valid: no key needs to move.
        QTest::newRow("after the last page") << 5 << QStringList{"0", "1", "2", "3", "4", "new"};
        QTest::newRow("in the middle") << 3 << QStringList{"0", "1", "2", "new", "3", "4"};
        QTest::newRow("at the front") << 0 << QStringList{"new", "0", "1", "2", "3", "4"};
    }
    void insertionRenumbers() {
        QFETCH(int, at);
        QFETCH(QStringList, values);
        auto pages = mapOf(5);
        // Room has to be made before the assignment, or the new value would overwrite the page
        // already at that key. For 3, old pages 3 and 4 move to 4 and 5.
        pageLayout::makeRoomAt(pages, at);
        pages[at] = "new";
        QCOMPARE(keysOf(pages), (IntList{0, 1, 2, 3, 4, 5}));
        QStringList got;
        for (const auto& entry : pages)
            got << entry.second;
        QCOMPARE(got, values);
    }

    void removalRenumbers_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("first") << 0 << QStringList{"1", "2"};
        QTest::newRow("middle") << 1 << QStringList{"0", "2"};
        QTest::newRow("last") << 2 << QStringList{"0", "1"};
    }
    void removalRenumbers() {
        QFETCH(int, at);
        QFETCH(QStringList, values);
        auto pages = mapOf(3);
        // The removed page is still in the map at this call, which has to drop it as well as shift
        // the later keys down.
        pageLayout::closeGapAt(pages, at);
        QCOMPARE(keysOf(pages), (IntList{0, 1}));
        QStringList got;
        for (const auto& entry : pages)
            got << entry.second;
        QCOMPARE(got, values);
    }

    // Visible pages 10-12 of A4 slots; a page is far six pages beyond them,
    // or `keep` beyond the part in view, whichever comes first.
    void farPages_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<double>("keep");
        QTest::addColumn<bool>("far");
        const double any = qInf();
        // Page distance counts from the nearest visible page: 10 - 4 = 6 is still kept, 7 is far.
        // An infinite keep leaves this as the only limit.
        QTest::newRow("six above") << 4 << any << false;
        QTest::newRow("seven above") << 3 << any << true;
        QTest::newRow("six below") << 18 << any << false;
        QTest::newRow("seven below") << 19 << any << true;
        QTest::newRow("next, within keep") << 13 << 1000.0 << false;
        // Page 14 starts at 11886 and the view ends at 11030, so it is 856 away and far, though
        // only two pages on.
        QTest::newRow("two below, beyond keep") << 14 << 800.0 << true;
        // Page 9 ends at 8483 and the view starts at 8490, so the distance equals keep exactly,
        // and the page is not far.
        QTest::newRow("just above, within keep") << 9 << 7.0 << false;
        QTest::newRow("two above, beyond keep") << 8 << 800.0 << true;
    }
    void farPages() {
        QFETCH(int, number);
        QFETCH(double, keep);
        QFETCH(bool, far);
        const pageLayout::Span inView{10 * 849.0, 12 * 849.0 + 842};
        const pageLayout::Span page{number * 849.0, number * 849.0 + 842};
        QCOMPARE(pageLayout::farFromVisible(number, 10, 12, page, inView, keep), far);
    }
};

// The moc include has to follow the class, because Q_OBJECT is used in a source file and the
// generated code needs the full definition.
QUIRN_TEST_MAIN(TestPageLayout)
#include "test_pagelayout.moc"
