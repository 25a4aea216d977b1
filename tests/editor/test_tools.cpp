/*
 * Drives the drawing tools as a window would and checks what ends up in the PDF: stored points,
 * widths, colours and links, and in some tests the rendered pixels. Tests that need a page create
 * a Sheet, which opens a new file and feeds presses, moves and releases to short-lived gesture
 * objects. The gestures store annotations through the engine and record entries in one history
 * shared by all tests, so init() must empty that history and the preferences before each run. Undo
 * and redo are then called on the history directly, and the annotations are read back from the
 * engine. Other tests check the width, angle, band and preview calculations without a document.
 */
#include "QPdfView.h"
#include "editMode.h"
#include "eraserTool.h"
#include "filters.h"
#include "formsTool.h"
#include "freehandTool.h"
#include "historyHandler.h"
#include "markerTool.h"
#include "moveTool.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "preferences.h"
#include "strokePreview.h"
#include "styledef.h"
#include "testmain.h"
#include "textBox.h"

#include <QPainter>
#include <QTemporaryDir>
#include <cmath>

using quirn::test::StdoutCapture;

// The undo history and page changes the page items record into: one
// document at a time, as a window's document.
DocumentEdits& testEdits() {
    // The function-local static lives until the program ends, so entries recorded for one Sheet
    // would still be there after that Sheet is destroyed. init() clears them before the next test
    // can call undo().
    static DocumentEdits edits;
    return edits;
}

namespace {

// The limit itself counts as near. A NaN on either side makes the comparison false, so a broken
// calculation fails the check instead of passing it.
bool near(double a, double b, double tolerance = 0.01) {
    return std::abs(a - b) <= tolerance;
}

bool nearPoint(const QPointF& a, const QPointF& b, double tolerance = 0.01) {
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

// Input at a page point of an item placed at the scene origin.
PageInput at(const QPointF& p, float pressure = 0) {
    // A pressure of 0 stands for input without pressure, such as a mouse. The tools then choose
    // the width as in the "mouse" rows below.
    return PageInput::at(PagePoint(p), pressure);
}

// One document with a page item on its first page, placed at the scene origin.
struct Sheet {
    // Must stay declared before `item`: members are destroyed in reverse order, so the view and
    // the page it holds go away while the document is still open.
    pdfEngine engine;
    QPdfView item;

    explicit Sheet(const QString& file) {
        engine.openPdf(file);
        bind(0);
    }
    // Also called later to move the item to another page of the same document. The shared history
    // stays the same, so entries of both pages line up in one undo order.
    void bind(int number) {
        item.setPage(engine.getPage(number), number);
        item.setDocumentEdits(&testEdits());
        item.setAsOrigin();
    }
    // Reads the page's annotations anew on each call. Undo and redo can remove an annotation and
    // create another, so tests ask again instead of keeping an old reference.
    std::vector<AnnotRef> annots() { return engine.annotations(item.page); }
    std::vector<AnnotRef> annotsOfType(pdfAnnot::Type type) {
        std::vector<AnnotRef> found;
        for (const AnnotRef& a : annots())
            if (pdfAnnot::type(a) == type)
                found.push_back(a);
        return found;
    }
    // `points` must not be empty, because last() needs an element. The release repeats the last
    // point, but the stored stroke does not gain a point by it: 100 moves and a release give 100
    // points.
    void stroke(const QVector<QPointF>& points, float pressure = 0) {
        FreehandGesture gesture(item);
        for (const QPointF& p : points)
            gesture.move(at(p, pressure));
        gesture.finish(at(points.last(), pressure));
    }
    // `moves` is the result expected from the release. A failing QCOMPARE returns from this helper
    // only, so the calling test goes on, although it is already marked as failed.
    void move(const QPointF& from, const QPointF& to, const AnnotRef& annot, bool moves) {
        MoveGesture gesture(item, PagePoint(from), annot);
        QCOMPARE(gesture.finish(at(to)), moves);
    }
    // Only press and release are given, since the band depends on these two points alone.
    bool mark(const QPointF& from, const QPointF& to) {
        MarkerGesture gesture(item, PagePoint(from));
        return gesture.finish(at(to));
    }
    // An empty list gives a release at (0, 0) with no move before it, the case of a gesture
    // without any content.
    bool shape(const QVector<QPointF>& points) {
        FormsGesture gesture(item);
        for (const QPointF& p : points)
            gesture.move(at(p));
        return gesture.finish(at(points.isEmpty() ? QPointF() : points.last()));
    }
    // Works on the page and the history directly, without the view. With a single point, the move
    // and the release fall on the same spot, which tests the eraser's reach without a sweep.
    bool erase(const QVector<QPointF>& points) {
        EraserGesture gesture(item.page, testEdits().history);
        for (const QPointF& p : points)
            gesture.move(at(p));
        return gesture.finish(at(points.isEmpty() ? QPointF() : points.last()));
    }
};

// A text box with an arrow from `spot`, linked as the program writes them.
std::pair<AnnotRef, AnnotRef> boxWithArrow(const PdfPage& page, const QRectF& rect,
                                           const QPointF& spot) {
    // The box is created first, but its link can be written only after the arrow exists and has an
    // object number.
    const AnnotRef box = pdfAnnot::createFreeText(page, rect, "note");
    // For the box (100, 93, 130, 14) and the spot (50, 50) the line runs from the spot to the
    // box's top left corner (100, 93).
    const auto [start, end] = textBox::recalculateLinePoints(rect, spot);
    const AnnotRef arrow = pdfAnnot::createLine(page, start, end);
    pdfAnnot::setLineEndings(arrow, pdfAnnot::LineEnding::Circle, pdfAnnot::LineEnding::Circle);
    pdfAnnot::update(arrow);
    // The link goes one way: the box's subject holds the arrow's object number as decimal text,
    // while the arrow's own subject stays empty. Moving and erasing the box rely on it to find the
    // arrow.
    pdfAnnot::setSubject(box, QString::number(arrow.objectNumber()));
    const style::NormRgb& main = style::norm_rgb::main;
    pdfAnnot::writeBoxAppearance(box, {main[0], main[1], main[2]});
    return {box, arrow};
}

// Both ends are included, so (100, 200, y, 5) gives x = 100, 125, 150, 175 and 200. `count` must
// be at least 2, because a single point would divide zero by zero and get NaN as its x.
QVector<QPointF> horizontal(double x0, double x1, double y, int count) {
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points << QPointF(x0 + (x1 - x0) * i / (count - 1), y);
    return points;
}

} // namespace

// QtTest keeps data columns as QVariant, which needs the type registered. The macro specialises a
// Qt template and therefore has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<int>)

// The drawing tools on a real document: what they store, how undo and redo
// treat it, and what other readers see.
class TestTools : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Counted up before use, so the names start at doc1.pdf and no test opens a file that an
    // earlier test has saved into in the same folder.
    int serial = 0;

    QString freshFile(int pages = 1, int rotate = 0) {
        return quirn::test::writeRawPdf(dir.filePath(QString("doc%1.pdf").arg(++serial)), pages,
                                        rotate);
    }

private slots:
    // QtTest calls this before each test function and again before each data row. A preference set
    // in one row, such as the drawing choice, therefore cannot reach the next one.
    void init() {
        Preferences::data().clear();
        Preferences::updateKeyValue("freehandSize", 90);
        // No shape or marker colour is set here, so shapeLine() can check the colour used when
        // none is stored.
        Preferences::updateKeyValue("formSize", 100);
        Preferences::updateKeyValue("markerSize", 90);
        Preferences::updateKeyValue("freehandColor", QStringList{"1", "0", "0"});
        testEdits().history.clear();
        // The count of recent changes has to start at zero as well: freehandStroke() expects
        // exactly 1 after a single stroke.
        testEdits().history.resetHistoryChanges();
    }

    void strokeWidth_data() {
        QTest::addColumn<float>("pressureSum");
        QTest::addColumn<int>("points");
        QTest::addColumn<std::optional<int>>("size");
        QTest::addColumn<float>("width");
        // A stroke's sum starts at 1, so 100 points of pressure 0.5 give 51 and a mean of 0.51. At
        // size 90 the width is 0.51 * 1.6 = 0.816; half the size gives half the width.
        QTest::newRow("pen, mean pressure 0.5") << 51.f << 100 << std::optional<int>(90) << 0.816f;
        // Without pressure the stroke looks like a pen stroke of pressure 0.5.
        QTest::newRow("mouse") << 1.f << 100 << std::optional<int>(90) << 0.816f;
        QTest::newRow("mouse, size 45") << 1.f << 100 << std::optional<int>(45) << 0.408f;
        // Without a usable size the width falls back to 1, whatever the pressure.
        QTest::newRow("unreadable size") << 51.f << 100 << std::optional<int>() << 1.f;
    }
    void strokeWidth() {
        QFETCH(float, pressureSum);
        QFETCH(int, points);
        QFETCH(std::optional<int>, size);
        QFETCH(float, width);
        // The sum has to be corrected before the width is taken. A mouse stroke arrives with only
        // the starting 1, which would otherwise give a mean of 0.01 and a nearly invisible line.
        const float sum = ink::effectivePressureSum(pressureSum, points);
        QVERIFY2(near(ink::strokeWidth(sum, points, size), width, 0.001),
                 qPrintable(QString::number(ink::strokeWidth(sum, points, size))));
    }

    void estimateLine_data() {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("stop");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<double>("angle");
        // The angle is atan(8 / 100) = 4.574 degrees, close enough to horizontal for the end to
        // take the start's y.
        QTest::newRow("nearly horizontal")
            << QPointF(100, 100) << QPointF(200, 108) << QPointF(200, 100) << 4.574;
        // The rise of 20 over 100 is 11.31 degrees, which is too steep to be straightened, so the
        // end stays where it was drawn.
        QTest::newRow("steep enough")
            << QPointF(100, 100) << QPointF(200, 120) << QPointF(200, 120) << 11.31;
        // Only 3 to the side over 60 down: the line is less than 3 degrees off the vertical, so
        // the end takes the start's x.
        QTest::newRow("nearly vertical")
            << QPointF(100, 100) << QPointF(103, 160) << QPointF(100, 160) << 87.14;
        QTest::newRow("3-4-5") << QPointF(0, 0) << QPointF(4, 3) << QPointF(4, 3) << 36.87;
        QTest::newRow("vertical") << QPointF(5, 0) << QPointF(5, 30) << QPointF(5, 30) << 90.0;
    }
    void estimateLine() {
        QFETCH(QPointF, start);
        QFETCH(QPointF, stop);
        QFETCH(QPointF, end);
        QFETCH(double, angle);
        // Has to exist before the call, because the estimator prints the angle to standard output
        // and the test reads it from there.
        StdoutCapture out;
        const auto [from, to] = FormEstimator().estimateLine(PagePoint(start), PagePoint(stop));
        QCOMPARE(from.toPointF(), start);
        QCOMPARE(to.toPointF(), end);
        // One line is printed per estimate. It holds the angle as drawn, not as straightened:
        // 4.574 is printed even though the returned line is flat.
        QCOMPARE(out.lines().size(), 1);
        QVERIFY2(near(out.lines().first().toDouble(), angle), qPrintable(out.text()));
    }

    void markerBand_data() {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<std::optional<int>>("size");
        QTest::addColumn<QRectF>("band");
        // Size 90 adds 7.5 above and below the stroke. Its y range of 200 to 202 becomes 192.5 to
        // 209.5, a height of 17.
        QTest::newRow("size 90") << QPointF(100, 200) << QPointF(300, 202) << std::optional<int>(90)
                                 << QRectF(100, 192.5, 200, 17);
        // Half the size adds 3.75 on each side. The stroke runs from right to left, yet the band
        // must come out with its left edge at 100 and a positive width.
        QTest::newRow("size 45") << QPointF(300, 200) << QPointF(100, 200) << std::optional<int>(45)
                                 << QRectF(100, 196.25, 200, 7.5);
        // A stroke that is already much taller than the marker gets no margin: the band is just
        // the rectangle between its two ends.
        QTest::newRow("tall stroke") << QPointF(100, 100) << QPointF(120, 300)
                                     << std::optional<int>(90) << QRectF(100, 100, 20, 200);
        // Without a size the band is 15 high, as for size 90. A tap gives a band of zero width,
        // not an invalid one.
        QTest::newRow("tap") << QPointF(50, 50) << QPointF(50, 50) << std::optional<int>()
                             << QRectF(50, 42.5, 0, 15);
    }
    void markerBand() {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(std::optional<int>, size);
        QFETCH(QRectF, band);
        QCOMPARE(highlight::bandFor(PagePoint(start), PagePoint(end), size), band);
    }

    void savgolKeepsThePoints() {
        // Each input is a point with its pressure. The result holds the points only, unchanged and
        // in the same order.
        const auto pairs = Savgol().applySavgol({{{1, 2}, 0.5f}, {{3.5, 4}, 0}});
        QCOMPARE(pairs, (QVector<QPointF>{QPointF(1, 2), QPointF(3.5, 4)}));
    }

    // The stored stroke has every point, the width of its input kind, the
    // tool colour; undo removes it and redo brings back the same points.
    void freehandStroke_data() {
        QTest::addColumn<float>("pressure");
        QTest::addColumn<float>("width");
        QTest::newRow("mouse") << 0.f << 0.816f;
        // 100 points of pressure 0.25 sum up to 1 + 25 = 26, a mean of 0.26, and 0.26 * 1.6 =
        // 0.416.
        QTest::newRow("pen, pressure 0.25") << 0.25f << 0.416f;
    }
    void freehandStroke() {
        QFETCH(float, pressure);
        QFETCH(float, width);
        Sheet sheet(freshFile());
        const QVector<QPointF> points = horizontal(100, 300, 200, 100);
        FreehandGesture gesture(sheet.item);
        for (const QPointF& p : points)
            gesture.move(at(p, pressure));
        // The preview is as wide as the stroke will be.
        QVERIFY(near(sheet.item.freehandPreviewWidth(), width, 0.001));
        // The release ends the stroke, stores it and empties the gesture's points, which is why
        // the same gesture can be released again below without a second annotation.
        QVERIFY(gesture.finish(at(points.last(), pressure)));
        // The points are used once: a second release stores nothing more.
        QVERIFY(gesture.points().empty());
        QVERIFY(!gesture.finish(at(points.last(), pressure)));

        auto inks = sheet.annotsOfType(pdfAnnot::Type::Ink);
        QCOMPARE(inks.size(), size_t(1));
        QCOMPARE(pdfAnnot::inkList(inks[0]).size(), 1);
        QCOMPARE(pdfAnnot::inkList(inks[0])[0].size(), 100);
        QVERIFY(near(pdfAnnot::borderWidth(inks[0]), width, 0.001));
        QCOMPARE(pdfAnnot::color(inks[0]), (pdfAnnot::Color{1, 0, 0}));
        // Only the pen keeps its pressures (here all alike: one width all along).
        QCOMPARE(pdfAnnot::inkPressures(inks[0]).value(0).size(), pressure > 0 ? 100 : 0);
        // The whole stroke is one history entry, so a single undo takes all of it away.
        QCOMPARE(testEdits().history.recentChanges(), 1);

        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
        testEdits().history.redo();
        // Looked up again, since undo removed the annotation the earlier reference belonged to.
        inks = sheet.annotsOfType(pdfAnnot::Type::Ink);
        QCOMPARE(inks.size(), size_t(1));
        QVERIFY(nearPoint(pdfAnnot::inkList(inks[0])[0][57], points[57]));
        QVERIFY(near(pdfAnnot::borderWidth(inks[0]), width, 0.001));
        // Undo has to find the stroke that redo brought back, not the one first drawn.
        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
    }

    // The drawing choice decides what the tool stores: every collected point
    // for "Direct Drawing" (and for a choice it does not know), fewer and
    // smoother points for the smoothing choices, with the same ends and the
    // same width; undo and redo keep the stored points.
    void storedStrokeFollowsDrawingChoice_data() {
        QTest::addColumn<QVariant>("choice");
        QTest::addColumn<float>("pressure");
        QTest::addColumn<bool>("smoothed");
        QTest::newRow("direct, pen") << QVariant(0) << 0.25f << false;
        QTest::newRow("smoother, pen") << QVariant(1) << 0.25f << true;
        QTest::newRow("super smooth, pen") << QVariant(2) << 0.25f << true;
        QTest::newRow("super smooth, mouse") << QVariant(2) << 0.f << true;
        // A number or text that names no known choice must not lose points, so both of the last
        // rows expect the direct stroke.
        QTest::newRow("unknown choice") << QVariant(7) << 0.25f << false;
        QTest::newRow("unreadable choice") << QVariant("smooth") << 0.25f << false;
    }
    void storedStrokeFollowsDrawingChoice() {
        QFETCH(QVariant, choice);
        QFETCH(float, pressure);
        QFETCH(bool, smoothed);
        Preferences::updateKeyValue("comboBoxDrawingMode", choice);
        Sheet sheet(freshFile());
        // A straight stroke with a hand's jitter across it.
        QVector<QPointF> points = horizontal(100, 340, 200, 120);
        // Even points move up to 199.7 and odd ones down to 200.3. The ends thus lie off the
        // middle line, which shows below whether smoothing has moved them.
        for (int i = 0; i < points.size(); ++i)
            points[i].ry() += i % 2 ? 0.3 : -0.3;
        sheet.stroke(points, pressure);
        const auto inks = sheet.annotsOfType(pdfAnnot::Type::Ink);
        QCOMPARE(inks.size(), size_t(1));
        const QVector<QPointF> stored = pdfAnnot::inkList(inks[0])[0];
        if (smoothed) {
            // Of the 120 collected points fewer than 20 may remain.
            QVERIFY2(stored.size() < 20, qPrintable(QString::number(stored.size())));
            QVERIFY(nearPoint(stored.first(), points.first(), 0.001));
            QVERIFY(nearPoint(stored.last(), points.last(), 0.001));
            // The inner points may lie no farther from the middle line than the jitter did, so
            // smoothing must not overshoot.
            for (int i = 1; i + 1 < stored.size(); ++i)
                QVERIFY2(near(stored[i].y(), 200, 0.3), qPrintable(QString::number(stored[i].y())));
        } else {
            QCOMPARE(stored.size(), points.size());
            for (int i = 0; i < points.size(); ++i)
                QVERIFY(nearPoint(stored[i], points[i], 0.001));
        }
        // As wide as the same stroke drawn directly (and as its preview was).
        const float sum = ink::effectivePressureSum(1 + pressure * 120, 120);
        // The width comes from the 120 collected points, not from the few stored ones. With
        // pressure 0.25 the sum is 1 + 30 = 31, so the mean is 31 / 120.
        QVERIFY(near(pdfAnnot::borderWidth(inks[0]), ink::strokeWidth(sum, 120, 90), 0.001));
        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
        testEdits().history.redo();
        // Redo restores the points as they were stored. Smoothing them a second time would give
        // another line.
        QCOMPARE(pdfAnnot::inkList(sheet.annotsOfType(pdfAnnot::Type::Ink)[0])[0], stored);
    }

    // A pen stroke of rising pressure: thin start, wide end, the mean width
    // as /BS /W; undo and redo, a move with its undo and redo, and a save keep
    // that look, in MuPDF and in poppler.
    void penStrokeFollowsPressure() {
        // A large size makes the difference between the thin and the wide end big enough to
        // measure in the rendered image.
        Preferences::updateKeyValue("freehandSize", 450);
        // The thickness is measured in grey values, so the ink must be black. The red set by
        // init() has a grey value of 87 and would count as only 0.66 of a black pixel.
        Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "0"});
        Sheet sheet(freshFile());
        const QVector<QPointF> points = horizontal(100, 400, 200, 61);
        FreehandGesture gesture(sheet.item);
        float sum = 1;
        // The pressure rises evenly from 0 to 1 over 61 points. They add up to 30.5, so the sum
        // ends at 31.5.
        for (int i = 0; i < points.size(); ++i) {
            gesture.add({PagePoint(points[i]), i / 60.f}, points[i]);
            sum += i / 60.f;
        }
        // The release itself has pressure 0. It must not replace the pressure of the last point,
        // which is checked to be 1 below.
        QVERIFY(gesture.finish(at(points.last())));
        auto inks = sheet.annotsOfType(pdfAnnot::Type::Ink);
        QCOMPARE(inks.size(), size_t(1));
        QVERIFY(near(pdfAnnot::borderWidth(inks[0]), ink::strokeWidth(sum, 61, 450), 0.001));
        // value() returns an empty list or 0 for a missing index, so absent pressures fail the
        // comparison instead of reading out of bounds.
        QCOMPARE(pdfAnnot::inkPressures(inks[0]).value(0).value(60), 1.f);

        // Ink in the column at page x around page y, in points.
        auto thickness = [](const QImage& image, double x, double y) {
            // Each row adds its share of black, so the blurred edge rows count in part. At 4
            // pixels per point, 16 black rows make a thickness of 4 points.
            double ink = 0;
            // Looks 15 points up and down from y, so no other ink may lie in that column.
            for (int row = int((y - 15) * 4); row <= int((y + 15) * 4); ++row)
                ink += (255 - qGray(image.pixel(int(x * 4), row))) / 255.0;
            return ink / 4;
        };
        // The scale of 4 must agree with the factor 4 in thickness(), which turns page points into
        // pixels.
        auto render = [&] {
            return pdfEngine::getQImage(sheet.engine.renderPixmap(0, QTransform::fromScale(4, 4)));
        };
        // Width at 0.05 and 0.95 of the pressure: mean * (61 p + 1) / sum.
        const float mean = pdfAnnot::borderWidth(inks[0]);
        auto checkLook = [&](const QImage& image, double y, const char* when) {
            // The stroke runs from x = 100 to 400, so x = 115 and 385 lie at 0.05 and 0.95 of its
            // length and also of its pressure.
            const double start = thickness(image, 115, y), end = thickness(image, 385, y);
            // With a sum of 31.5 the start should be about 0.13 and the end about 1.87 times the
            // mean width. A stroke of one width would fail at both ends.
            QVERIFY2(near(start, mean * 4.05 / sum, 0.3) && near(end, mean * 58.95 / sum, 0.3),
                     qPrintable(QString("%1: %2 %3").arg(when).arg(start).arg(end)));
        };
        const QImage drawn = render();
        checkLook(drawn, 200, "drawn");

        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
        testEdits().history.redo();
        // The redone stroke must match the first one pixel for pixel, so its pressures have to
        // come back along with its points.
        QCOMPARE(render(), drawn);

        inks = sheet.annotsOfType(pdfAnnot::Type::Ink);
        sheet.move(QPointF(200, 200), QPointF(200, 300), inks[0], true);
        checkLook(render(), 300, "moved");
        testEdits().history.undo();
        QCOMPARE(render(), drawn);
        testEdits().history.redo();
        const QImage moved = render();
        checkLook(moved, 300, "moved again");

        const QString saved = *sheet.engine.savePdf();
        QVERIFY(quirn::test::qpdfAccepts(saved));
        // 288 dpi is 4 pixels per point, the same scale as render(), so checkLook() can measure
        // both images alike.
        checkLook(quirn::test::popplerPage(saved, 1, 288), 300, "poppler");
        pdfEngine reopened;
        reopened.openPdf(saved);
        // The file opened again must look like the document in memory, which shows that the
        // varying width was written to the file.
        QCOMPARE(pdfEngine::getQImage(reopened.renderPixmap(0, QTransform::fromScale(4, 4))),
                 moved);
    }

    // Pressures that do not fit the points (not one per point, or outside
    // 0..1) still give the stroke, with one width.
    void penStrokeWithUnfitPressures_data() {
        QTest::addColumn<QVector<float>>("pressures");
        // Four pressures for the five points drawn below.
        QTest::newRow("one too few") << QVector<float>(4, 0.5f);
        QTest::newRow("above 1") << QVector<float>(5, 2.f);
    }
    void penStrokeWithUnfitPressures() {
        QFETCH(QVector<float>, pressures);
        Sheet sheet(freshFile());
        const AnnotRef annot =
            ink::addInkAnnot(sheet.item.page, {horizontal(100, 200, 300, 5)}, 3.5, {pressures});
        QVERIFY(annot.isValid());
        QCOMPARE(pdfAnnot::inkList(annot).value(0).size(), 5);
        // Unfit pressures are dropped as a whole, neither filled up nor cut to the range, while
        // all five points stay.
        QVERIFY(pdfAnnot::inkPressures(annot).isEmpty());
    }

    void shapeLine() {
        Sheet sheet(freshFile());
        FormsGesture gesture(sheet.item);
        // Only the first and last point shape the line; the detour through (150, 130) leaves no
        // trace.
        for (const QPointF& p : {QPointF(100, 100), QPointF(150, 130), QPointF(200, 108)})
            gesture.move(at(p));
        StdoutCapture out;
        QVERIFY(gesture.finish(at(QPointF(200, 108))));
        // Used once.
        QVERIFY(!gesture.finish(at(QPointF(200, 108))));
        const auto lines = sheet.annotsOfType(pdfAnnot::Type::Line);
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(pdfAnnot::lineStart(lines[0]), QPointF(100, 100));
        // The end was drawn at y = 108, which is 4.57 degrees off, so it is stored at the start's
        // height.
        QCOMPARE(pdfAnnot::lineEnd(lines[0]), QPointF(200, 100));
        QVERIFY(near(pdfAnnot::borderWidth(lines[0]), 0.6));
        QCOMPARE(pdfAnnot::lineEndEnding(lines[0]), pdfAnnot::LineEnding::None);
        // No colour stored for shapes: the program's standard colour.
        const style::NormRgb& main = style::norm_rgb::main;
        QCOMPARE(pdfAnnot::color(lines[0]), (pdfAnnot::Color{main[0], main[1], main[2]}));
        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
        testEdits().history.redo();
        QCOMPARE(sheet.annotsOfType(pdfAnnot::Type::Line).size(), size_t(1));
    }

    void gesturesWithoutContentCreateNothing() {
        Sheet sheet(freshFile());
        // A release with no move before it does not count as a point of its own.
        QVERIFY(!FreehandGesture(sheet.item).finish(at(QPointF(10, 10))));
        // Two equal points have no length and so make no shape.
        QVERIFY(!sheet.shape({QPointF(20, 20), QPointF(20, 20)}));
        QVERIFY(!sheet.shape({}));
        QVERIFY(!sheet.erase({}));
        QVERIFY(sheet.annots().empty());
        // The history must stay empty too, otherwise an undo would be spent on a gesture that
        // changed nothing.
        QVERIFY(testEdits().history.timeline().empty());
    }

    void marker() {
        Sheet sheet(freshFile());
        Preferences::updateKeyValue("markerColor", QStringList{"1", "1", "0"});
        QVERIFY(sheet.mark(QPointF(100, 200), QPointF(300, 202)));
        const auto marks = sheet.annotsOfType(pdfAnnot::Type::Highlight);
        QCOMPARE(marks.size(), size_t(1));
        // The same numbers as the "size 90" row of markerBand_data(), here read back from the
        // stored annotation.
        const QRectF quad = pdfAnnot::quadPoints(marks[0]).first().boundingRect();
        QVERIFY(nearPoint(quad.topLeft(), QPointF(100, 192.5)));
        QVERIFY(nearPoint(quad.bottomRight(), QPointF(300, 209.5)));
        QCOMPARE(pdfAnnot::color(marks[0]), (pdfAnnot::Color{1, 1, 0}));
        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
    }

    // A quick sweep reports few points: the path between them erases too,
    // so a thin line crossed between two points goes.
    void eraserSweepsBetweenPoints_data() {
        QTest::addColumn<QVector<QPointF>>("sweep");
        QTest::addColumn<bool>("erased");
        // Both points are 50 away from the line at y = 200, so only the path between them can
        // touch it.
        QTest::newRow("crossed upright in the middle")
            << QVector<QPointF>{{200, 150}, {200, 250}} << true;
        QTest::newRow("crossed slanting") << QVector<QPointF>{{150, 120}, {260, 290}} << true;
        QTest::newRow("crossed by the second segment")
            << QVector<QPointF>{{50, 100}, {120, 150}, {120, 260}} << true;
        // The sweep comes no closer than 40 points, at its end (300, 160).
        QTest::newRow("passing above") << QVector<QPointF>{{100, 150}, {300, 160}} << false;
        // The sweep crosses y = 200 at x = 320, but the line ends at 300. Testing against the
        // endless line would erase it wrongly.
        QTest::newRow("passing beyond its end")
            << QVector<QPointF>{{320, 150}, {320, 250}} << false;
    }
    void eraserSweepsBetweenPoints() {
        QFETCH(QVector<QPointF>, sweep);
        QFETCH(bool, erased);
        Sheet sheet(freshFile());
        // Created directly on the page, so it has no history entry of its own.
        pdfAnnot::createInk(sheet.item.page, {{QPointF(100, 200), QPointF(300, 200)}});
        QCOMPARE(sheet.erase(sweep), erased);
        QCOMPARE(sheet.annots().size(), size_t(erased ? 0 : 1));
    }

    // Undo puts back what an eraser stroke took, with the same look and the
    // box-arrow link; redo erases it again.
    void eraserUndo_data() {
        QTest::addColumn<QPointF>("swept");
        QTest::addColumn<int>("left");
        // The point lies inside the box. Its arrow must go with it, so nothing is left.
        QTest::newRow("across the box") << QPointF(150, 100) << 0;
        // The arrow's middle is at (75, 71.5), within the eraser's reach of this point. The box is
        // not touched and stays.
        QTest::newRow("across the arrow only") << QPointF(75, 75) << 1;
    }
    void eraserUndo() {
        QFETCH(QPointF, swept);
        QFETCH(int, left);
        Sheet sheet(freshFile());
        const auto [box, arrow] =
            boxWithArrow(sheet.item.page, QRectF(100, 93, 130, 14), QPointF(50, 50));
        // Taken before the erasing, since the original annotations can no longer be read
        // afterwards.
        const pdfAnnot::Snapshot boxBefore = pdfAnnot::snapshot(box);
        const pdfAnnot::Snapshot arrowBefore = pdfAnnot::snapshot(arrow);

        QVERIFY(sheet.erase({swept}));
        QCOMPARE(int(sheet.annots().size()), left);

        // The second round undoes the erasing of annotations that the first undo had put back, so
        // the entry must follow them and not the originals.
        for (int round = 0; round < 2; ++round) {
            testEdits().history.undo();
            const auto boxes = sheet.annotsOfType(pdfAnnot::Type::FreeText);
            const auto arrows = sheet.annotsOfType(pdfAnnot::Type::Line);
            QCOMPARE(boxes.size(), size_t(1));
            QCOMPARE(arrows.size(), size_t(1));
            QCOMPARE(pdfAnnot::contents(boxes[0]), boxBefore.contents);
            QCOMPARE(pdfAnnot::boxBorder(boxes[0]), boxBefore.boxBorder);
            // Compared with the number of the arrow found now. A restored arrow may have a new
            // object number, and the box's link has to name that one.
            QCOMPARE(pdfAnnot::subject(boxes[0]), QString::number(arrows[0].objectNumber()));
            QCOMPARE(pdfAnnot::lineStart(arrows[0]), arrowBefore.lineStart);
            QCOMPARE(pdfAnnot::lineEndEnding(arrows[0]), pdfAnnot::LineEnding::Circle);
            QCOMPARE(pdfAnnot::subject(arrows[0]), QString());
            testEdits().history.redo();
            QCOMPARE(int(sheet.annots().size()), left);
        }
    }

    // What is drawn moves with the annotation; undo and redo move it back and again.
    void move_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("ink") << int(pdfAnnot::Type::Ink);
        QTest::newRow("line") << int(pdfAnnot::Type::Line);
        QTest::newRow("highlight") << int(pdfAnnot::Type::Highlight);
    }
    void move() {
        QFETCH(int, kind);
        Sheet sheet(freshFile());
        const PdfPage page = sheet.item.page;
        AnnotRef annot;
        if (kind == int(pdfAnnot::Type::Ink))
            annot = ink::addInkAnnot(page, {horizontal(100, 200, 300, 5)}, 3.5);
        else if (kind == int(pdfAnnot::Type::Line))
            annot = shapes::addLine(page, QPointF(100, 300), QPointF(200, 300), QString());
        else
            annot = highlight::addHighlightAnnot(page, QRectF(100, 290, 100, 20));
        const QRectF before = pdfAnnot::rect(annot);
        const pdfAnnot::Snapshot shape = pdfAnnot::snapshot(annot);

        // The starting point (150, 300) lies on all three shapes. The drag moves them by 50 to the
        // right and 50 up.
        sheet.move(QPointF(150, 300), QPointF(200, 250), annot, true);
        // Moved in place: the same annotation, not a copy.
        QVERIFY(sheet.engine.annotExists(annot));
        QCOMPARE(sheet.annots().size(), size_t(1));
        const QPointF delta(50, -50);
        // The tolerance is wide because this is the outer rectangle; the points themselves are
        // checked to 0.01 below.
        QVERIFY(nearPoint(pdfAnnot::rect(annot).topLeft(), before.topLeft() + delta, 0.5));
        const pdfAnnot::Snapshot moved = pdfAnnot::snapshot(annot);
        if (kind == int(pdfAnnot::Type::Ink))
            QVERIFY(nearPoint(moved.ink[0][2], shape.ink[0][2] + delta));
        else if (kind == int(pdfAnnot::Type::Line))
            QVERIFY(nearPoint(moved.lineEnd, shape.lineEnd + delta));
        else
            QVERIFY(nearPoint(moved.quads[0][0], shape.quads[0][0] + delta));

        testEdits().history.undo();
        // `annot` can still be read here because undo moves the same annotation back instead of
        // replacing it.
        QVERIFY(nearPoint(pdfAnnot::rect(annot).topLeft(), before.topLeft(), 0.5));
        testEdits().history.redo();
        QVERIFY(nearPoint(pdfAnnot::rect(annot).topLeft(), before.topLeft() + delta, 0.5));
    }

    void moveTextBoxTakesItsArrowAlong() {
        Sheet sheet(freshFile());
        const auto [box, arrow] =
            boxWithArrow(sheet.item.page, QRectF(100, 93, 130, 14), QPointF(50, 50));
        sheet.move(QPointF(110, 100), QPointF(160, 100), box, true);
        QCOMPARE(pdfAnnot::rect(box).topLeft(), QPointF(150, 93));
        // The arrow still starts at its spot and meets the box's new corner.
        QCOMPARE(pdfAnnot::subject(box), QString::number(arrow.objectNumber()));
        QCOMPARE(pdfAnnot::lineStart(arrow), QPointF(50, 50));
        QCOMPARE(pdfAnnot::lineEnd(arrow), QPointF(150, 93));
        // The box's border still has as many values as boxWithArrow() wrote, so the move has not
        // dropped it.
        QCOMPARE(pdfAnnot::boxBorder(box).size(), 3);
        testEdits().history.undo();
        // One undo brings back both the box and the end of its arrow, since they moved as one
        // entry.
        QCOMPARE(pdfAnnot::rect(box).topLeft(), QPointF(100, 93));
        QCOMPARE(pdfAnnot::lineEnd(arrow), QPointF(100, 93));

        // Too far right: the box stops at the page's edge.
        sheet.move(QPointF(110, 100), QPointF(1000, 100), box, true);
        // The drag of 890 points would put the right edge at 1120. It is held at the page width of
        // 595.
        QCOMPARE(pdfAnnot::rect(box).right(), 595.);
        // A click without movement moves nothing and keeps no annotation.
        MoveGesture click(sheet.item, PagePoint(500, 100), box);
        QVERIFY(!click.finish(at(QPointF(500, 100))));
        QVERIFY(!click.moves());
        // The first release let go of the box, so a later release at another place must not drag
        // it there.
        QVERIFY(!click.finish(at(QPointF(300, 300))));
        QCOMPARE(pdfAnnot::rect(box).right(), 595.);
    }

    // Entries never act on an annotation or page that is gone: they print
    // one line and leave everything else as it is.
    void undoAfterTheAnnotationOrPageWentAway() {
        Sheet sheet(freshFile(2));
        // Works on the second page, so that the page can be deleted later while the document keeps
        // one.
        sheet.bind(1);
        sheet.stroke(horizontal(100, 200, 100, 10));
        // Added without a history entry. It is the bystander that a failing undo must not remove.
        const AnnotRef other = ink::addInkAnnot(sheet.item.page, {horizontal(10, 50, 10, 3)}, 1);
        // Erased by hand, not through the eraser (which has its own entry).
        QVERIFY(pdfAnnot::remove(sheet.annotsOfType(pdfAnnot::Type::Ink)[0]));
        {
            // Kept in its own block, so this capture ends before the next one starts further down.
            StdoutCapture out;
            testEdits().history.undo();
            QCOMPARE(out.lines().size(), 1);
        }
        QCOMPARE(sheet.annots().size(), size_t(1));
        QVERIFY(sheet.engine.annotExists(other));

        testEdits().history.redo(); // a new stroke again
        sheet.move(QPointF(150, 100), QPointF(150, 150), sheet.annotsOfType(pdfAnnot::Type::Ink)[0],
                   true);
        QVERIFY(sheet.engine.deletePage(1));
        StdoutCapture out;
        // The move and the stroke are undone and one of them is redone. Their page is gone, so
        // each of the three calls prints its line and changes nothing.
        testEdits().history.undo();
        testEdits().history.undo();
        testEdits().history.redo();
        QCOMPARE(out.lines().size(), 3);
        QCOMPARE(sheet.engine.pageCount(), 1);
        QVERIFY(sheet.engine.annotations(sheet.engine.getPage(0)).empty());
    }

    void undoAcrossASave() {
        Sheet sheet(freshFile());
        sheet.stroke(horizontal(100, 200, 100, 10));
        sheet.mark(QPointF(100, 300), QPointF(300, 300));
        QVERIFY(sheet.engine.savePdf());
        // The newest entry goes first, so the highlight disappears and the stroke stays. Entries
        // must still find their annotations after the document was saved.
        testEdits().history.undo();
        QCOMPARE(sheet.annotsOfType(pdfAnnot::Type::Highlight).size(), size_t(0));
        QCOMPARE(sheet.annotsOfType(pdfAnnot::Type::Ink).size(), size_t(1));
        QVERIFY(sheet.engine.savePdf());
        testEdits().history.undo();
        QVERIFY(sheet.annots().empty());
    }

    // A new point repaints only its segment's area, whatever the stroke's
    // length, and painting just that area gives the pixels a full paint gives.
    void previewRepaintsOnlyTheNewSegment_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("short stroke") << 50;
        QTest::newRow("long stroke") << 5000;
    }
    void previewRepaintsOnlyTheNewSegment() {
        QFETCH(int, points);
        StrokePreview preview;
        // x runs from 10 towards 90 again and again, once per 100 points, while y grows slowly.
        // The long stroke therefore fills the canvas with many crossing lines.
        for (int i = 0; i < points; ++i)
            preview.append(QPointF(10 + 80.0 * (i % 100) / 100, 10 + 80.0 * i / points));
        // Read before the next append, because lastChange() needs the point at which the new
        // segment starts.
        const QPointF previous = preview.last();
        preview.append(previous + QPointF(3, 2));
        const QRectF area = preview.lastChange(2, false, previous);
        // The segment is 3 by 2 and gets a margin of 2 on each side, which makes 7 by 6. The 0.01
        // leaves room for rounding.
        QVERIFY(area.width() <= 7.01 && area.height() <= 6.01);

        auto paint = [&](const QRectF& exposed) {
            QImage canvas(100, 100, QImage::Format_RGB32);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            painter.setPen(QPen(Qt::black, 1.5));
            // An empty rectangle stands for a full paint and opens the clip to the whole canvas.
            painter.setClipRect(exposed.isEmpty() ? QRectF(0, 0, 100, 100) : exposed);
            preview.paintPolyline(painter, exposed);
            // Only the changed area is compared. An older segment crossing it but skipped by the
            // partial paint would show up as a difference.
            return canvas.copy(area.toAlignedRect());
        };
        QCOMPARE(paint(area), paint(QRectF()));
    }

    // On a page turned by 90 degrees, strokes, lines, highlights and boxes
    // are stored where they were drawn: both renderers show them there.
    void rotatedPageShowsWhereDrawn() {
        Sheet sheet(freshFile(1, 90));
        // The sides are swapped, so the positions below are those of the page as seen, not of the
        // unturned page.
        QCOMPARE(sheet.item.getSize(), std::make_pair(842.f, 595.f));
        Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "0"});
        Preferences::updateKeyValue("markerColor", QStringList{"0", "0", "0"});
        Preferences::updateKeyValue("formColor", QStringList{"0", "0", "0"});
        Preferences::updateKeyValue("formSize", 500);
        sheet.stroke(horizontal(600, 800, 100, 50), 1);
        sheet.shape({QPointF(100, 500), QPointF(300, 500)});
        sheet.mark(QPointF(600, 500), QPointF(800, 500));
        const auto [box, arrow] =
            boxWithArrow(sheet.item.page, QRectF(300, 200, 130, 14), QPointF(250, 150));
        Q_UNUSED(arrow);
        const QString saved = *sheet.engine.savePdf();
        QVERIFY(quirn::test::qpdfAccepts(saved));

        // MuPDF draws the document in memory and poppler the saved file, so a wrong position in
        // either shows.
        const QImage mupdf = pdfEngine::getQImage(sheet.engine.renderPixmap(0));
        const QImage poppler = quirn::test::popplerPage(saved);
        for (const QImage& image : {mupdf, poppler}) {
            QCOMPARE(image.size(), QSize(842, 595));
            QVERIFY(quirn::test::darkIn(image, QRectF(695, 98, 10, 4))); // ink
            // A blank spot below the ink. Without it, a page that was dark all over would pass the
            // other checks.
            QVERIFY(!quirn::test::darkIn(image, QRectF(695, 300, 10, 10)));
            QVERIFY(quirn::test::darkIn(image, QRectF(195, 497, 10, 6)));  // line
            QVERIFY(quirn::test::darkIn(image, QRectF(695, 495, 10, 10))); // highlight
            QVERIFY(quirn::test::darkIn(image, QRectF(300, 203, 60, 9)));  // box text
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated code has to be included
// here, after the class.
QUIRN_TEST_MAIN(TestTools)
#include "test_tools.moc"
