/*
 * Checks a page item without a document behind it: how item, scene and page coordinates convert,
 * which stroke style the preferences give, and what the live stroke looks like in different edit
 * modes. Preferences are a static store shared by the tests, so it is emptied before a test runs.
 * An item keeps the style it has read until settingsChangedReceiver() is called, which is why the
 * tests store their preferences before they construct the item.
 */
#include "QPdfView.h"
#include "editMode.h"
#include "preferences.h"
#include "testmain.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

using Color = QPdfView::Color;
// The data table carries its values in QVariants, so Color must be known to the meta-type system
// before it can be a column.
Q_DECLARE_METATYPE(Color)

class TestPageItem : public QObject {
    Q_OBJECT

    static void setStyles(const QVariant& theme, const QString& affectsPdf) {
        // Theme 0 is the dark one and 1 the light one; the second key decides whether the dark
        // look reaches the PDF pages as well.
        Preferences::updateKeyValue("comboBoxThemeSelect", theme);
        Preferences::updateKeyValue("radioButtonAffectsPDF", affectsPdf);
    }

private slots:
    // Qt Test calls this before each data row too, so a preference set by one row cannot reach the
    // next.
    void init() { Preferences::data().clear(); }

    void coordinatesOfAPlacedItem() {
        QGraphicsScene scene;
        QPdfView item;
        item.setPixmap(QPixmap(595, 842));
        scene.addItem(&item);
        item.setPos(0, 799);
        item.setAsOrigin();
        // Fractions stay: at a high zoom a pixel is a fraction of a unit.
        QCOMPARE(item.pagePointFromItem(QPointF(10.75, 20.125)), PagePoint(10.75, 20.125));
        // The origin was taken at y 799, so scene y 819.125 becomes 819.125 - 799 = 20.125 on the
        // page.
        QCOMPARE(item.pagePointFromScene(QPointF(10.75, 819.125)), PagePoint(10.75, 20.125));
        // Moved after placement (a page inserted above): the page point stays.
        item.setPos(0, 900);
        // Moving the item leaves the origin at 799. Item y 20.125 is now scene y 920.125, and
        // 920.125 - 799 = 121.125.
        QCOMPARE(item.pagePointFromItem(QPointF(10.75, 20.125)), PagePoint(10.75, 121.125));
        // A scene deletes the items it still holds, and this one lives on the stack, so it is
        // taken out first.
        scene.removeItem(&item);
    }

    void fromScene() {
        QPdfView item;
        QCOMPARE(item.pagePointFromScene(QPointF(50.25, 325.1)), PagePoint(50.25, 325.1));
        item.xOrigin = 10;
        item.yOrigin = 100;
        item.setPos(0, 50);
        // Scene points are reduced by the origin alone: 20 - 10 and 320 - 100. The item's own
        // position (0, 50) plays no part.
        QCOMPARE(item.pagePointFromScene(QPointF(20, 320)), PagePoint(10, 220));
        // The same point reached through the item, placed elsewhere since.
        QCOMPARE(item.pagePointFromItem(item.mapFromScene(QPointF(20, 320))), PagePoint(10, 220));
    }

    void previewStyles_data() {
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QString>("affectsPdf");
        QTest::addColumn<QStringList>("freehandColor");
        QTest::addColumn<Color>("expected");
        const QStringList red{"1", "0", "0"};
        // Dark pages keep hue: pink turns dark red, red stays red.
        const QStringList pink{"1", "0.5", "0.5"};
        // The numbers fit a flip of HSL lightness: pink at 0.75 goes to 0.25, which is 127.5, 0,
        // 0, while red at 0.5 maps to itself.
        QTest::newRow("dark, pages too") << QVariant(0) << "True" << pink << Color{127.5, 0, 0};
        QTest::newRow("dark as text") << QVariant("0") << "true" << pink << Color{127.5, 0, 0};
        QTest::newRow("dark, red stays") << QVariant(0) << "True" << red << Color{255, 0, 0};
        QTest::newRow("dark, pages untouched") << QVariant(0) << "False" << red << Color{255, 0, 0};
        QTest::newRow("light") << QVariant(1) << "True" << red << Color{255, 0, 0};
        // A color that cannot be read falls back to the one that contrasts with the page, white on
        // dark and black on light. That covers a non-number, a list of two components and an
        // infinite value.
        QTest::newRow("unreadable, dark")
            << QVariant(0) << "True" << QStringList{"x", "0", "0"} << Color{255, 255, 255};
        QTest::newRow("unreadable, light")
            << QVariant(1) << "True" << QStringList{"1", "0"} << Color{0, 0, 0};
        QTest::newRow("infinite, light")
            << QVariant(1) << "True" << QStringList{"inf", "0", "0"} << Color{0, 0, 0};
    }
    void previewStyles() {
        QFETCH(QVariant, theme);
        QFETCH(QString, affectsPdf);
        QFETCH(QStringList, freehandColor);
        QFETCH(Color, expected);
        setStyles(theme, affectsPdf);
        Preferences::updateKeyValue("freehandColor", freehandColor);
        QPdfView item;
        QCOMPARE(item.previewStyle().freeHandColor, expected);
    }

    void previewWidths_data() {
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<float>("width");
        // The highlighter's band is as high as the one stored.
        QTest::newRow("90") << QVariant(90) << 15.0f;
        // The width is a sixth of the stored size, here 45 / 6 = 7.5, and a size stored as text
        // counts like a number.
        QTest::newRow("45 as text") << QVariant("45") << 7.5f;
        QTest::newRow("empty") << QVariant("") << 15.0f;
    }
    void previewWidths() {
        QFETCH(QVariant, size);
        QFETCH(float, width);
        Preferences::updateKeyValue("markerSize", size);
        QPdfView item;
        QCOMPARE(item.previewStyle().markerSize, width);
        // Re-read on notice, not before.
        Preferences::updateKeyValue("markerSize", 180);
        QCOMPARE(item.previewStyle().markerSize, width);
        item.settingsChangedReceiver();
        QCOMPARE(item.previewStyle().markerSize, 30.0f);
    }

    void livePreviewFollowsTheMode_data() {
        QTest::addColumn<EditMode>("mode");
        QTest::addColumn<bool>("middleDrawn"); // the polyline's corner point
        QTest::addColumn<bool>("anythingDrawn");
        QTest::newRow("marker") << EditMode::Marker << true << true;
        // Forms leaves out the corner at (10, 90) and runs straight from (10, 10) to (90, 90), so
        // it passes through (50, 50).
        QTest::newRow("forms: first to last") << EditMode::Forms << false << true;
        QTest::newRow("eraser") << EditMode::Eraser << false << false;
    }
    void livePreviewFollowsTheMode() {
        QFETCH(EditMode, mode);
        QFETCH(bool, middleDrawn);
        QFETCH(bool, anythingDrawn);
        Preferences::updateKeyValue("markerColor", QStringList{"1", "0", "0"});
        Preferences::updateKeyValue("formColor", QStringList{"1", "0", "0"});
        // A marker 270 / 6 = 45 wide reaches 22.5 to either side of its path, so (50, 50), 40 away
        // from both segments, stays free of it.
        Preferences::updateKeyValue("markerSize", 270);
        Preferences::updateKeyValue("formSize", 270);
        setStyles(1, "False");
        QImage white(100, 100, QImage::Format_RGB32);
        white.fill(Qt::white);
        QPdfView item;
        item.updatePixMap(white);
        item.tempPoints = {QPointF(10, 10), QPointF(10, 90), QPointF(90, 90)};
        item.editMode().setMode(mode);

        QImage canvas(100, 100, QImage::Format_RGB32);
        QPainter painter(&canvas);
        QStyleOptionGraphicsItem option;
        item.paint(&painter, &option, nullptr);
        painter.end();
        const QColor red(Qt::red);
        QCOMPARE(canvas.pixelColor(10, 90) == red, middleDrawn);
        // Red in the centre is expected for the straight form line alone; the marker goes round it
        // and the eraser paints no preview.
        QCOMPARE(canvas.pixelColor(50, 50) == red, anythingDrawn && !middleDrawn);

        // The end of rendering drops the live points, so the preview is not painted over the
        // finished page.
        item.RenderingFinished();
        QVERIFY(item.tempPoints.isEmpty());
    }
};

QUIRN_TEST_MAIN(TestPageItem)
#include "test_pageitem.moc"
