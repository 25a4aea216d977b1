#include "pageLayout.h"
#include "testmain.h"

#include <QVector>
#include <cmath>

using IntList = QVector<int>;

static IntList keysOf(const std::map<int, QString>& pages) {
    IntList keys;
    for (const auto& entry : pages)
        keys << entry.first;
    return keys;
}

static std::map<int, QString> mapOf(int count) {
    std::map<int, QString> pages;
    for (int k = 0; k < count; ++k)
        pages[k] = QString::number(k);
    return pages;
}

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
            QCOMPARE(slot.rendered, slot.pageNumber <= 2);
        }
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
        QTest::newRow("negative") << QSizeF(-300, 400) << QSizeF(1, 400);
        QTest::newRow("not a number") << QSizeF(qQNaN(), qInf()) << QSizeF(1, 1);
        QTest::newRow("absurd") << QSizeF(1e30, 500) << QSizeF(100000, 500);
        QTest::newRow("ordinary") << QSizeF(595.3, 841.9) << QSizeF(595.3, 841.9);
    }
    void hostileSizesStayUsable() {
        QFETCH(QSizeF, given);
        QFETCH(QSizeF, used);
        QCOMPARE(pageLayout::usableSize(given), used);
        const auto layout = pageLayout::layoutSlots({given, QSizeF(10, 10)}, 0, 7);
        QCOMPARE(layout[1].y, used.height() + 7);
        QVERIFY(std::isfinite(layout[0].x) && layout[0].x >= 0);
    }

    void renderedAroundStartPage_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("startPage");
        QTest::addColumn<IntList>("rendered");
        QTest::newRow("middle") << 10 << 5 << IntList{3, 4, 5, 6, 7};
        QTest::newRow("last") << 10 << 9 << IntList{7, 8, 9};
        QTest::newRow("beyond the end") << 10 << 11 << IntList{9};
        QTest::newRow("one page") << 1 << 0 << IntList{0};
        QTest::newRow("empty") << 0 << 0 << IntList{};
    }
    void renderedAroundStartPage() {
        QFETCH(int, count);
        QFETCH(int, startPage);
        QFETCH(IntList, rendered);
        IntList got;
        for (const auto& slot : pageLayout::layoutSlots(a4Pages(count), startPage, 7))
            if (slot.rendered)
                got << slot.pageNumber;
        QCOMPARE(got, rendered);
    }

    // Cut to whole points, the pages of a long column would drift off the
    // places their sizes give them.
    void fractionalHeightKeepsTheFraction() {
        const auto layout = pageLayout::layoutSlots(std::vector<QSizeF>(4, QSizeF(50, 100.6)), 0, 7);
        QCOMPARE(layout[1].y, 107.6);
        QCOMPARE(layout[2].y, 215.2);
        QCOMPARE(layout[3].y, 322.8);
    }

    void neighbours_data() {
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("count");
        QTest::addColumn<IntList>("expected");
        // Nothing visible yet: the lowest stays at N and the highest at 1.
        QTest::newRow("nothing visible") << 10 << 1 << 10 << IntList{7, 8, 9, 2, 3, 4};
        QTest::newRow("only page 0") << 0 << 1 << 10 << IntList{2, 3, 4};
        QTest::newRow("middle") << 5 << 6 << 20 << IntList{2, 3, 4, 7, 8, 9};
        QTest::newRow("near the end") << 8 << 9 << 10 << IntList{5, 6, 7};
    }
    void neighbours() {
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QFETCH(int, count);
        QFETCH(IntList, expected);
        const auto got = pageLayout::neighbours(lowest, highest, count);
        QCOMPARE(IntList(got.begin(), got.end()), expected);
    }

    void insertionRenumbers_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("after the last page") << 5 << QStringList{"0", "1", "2", "3", "4", "new"};
        QTest::newRow("in the middle") << 3 << QStringList{"0", "1", "2", "new", "3", "4"};
        QTest::newRow("at the front") << 0 << QStringList{"new", "0", "1", "2", "3", "4"};
    }
    void insertionRenumbers() {
        QFETCH(int, at);
        QFETCH(QStringList, values);
        auto pages = mapOf(5);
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
        pageLayout::closeGapAt(pages, at);
        QCOMPARE(keysOf(pages), (IntList{0, 1}));
        QStringList got;
        for (const auto& entry : pages)
            got << entry.second;
        QCOMPARE(got, values);
    }

    void farPages() {
        QVERIFY(!pageLayout::farFromVisible(4, 10, 12));
        QVERIFY(pageLayout::farFromVisible(3, 10, 12));
        QVERIFY(!pageLayout::farFromVisible(18, 10, 12));
        QVERIFY(pageLayout::farFromVisible(19, 10, 12));
    }
};

QUIRN_TEST_MAIN(TestPageLayout)
#include "test_pagelayout.moc"
