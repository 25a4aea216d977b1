#include "QPdfView.h"
#include "editHelper.h"
#include "preferences.h"
#include "testmain.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

using Color = QPdfView::Color;
Q_DECLARE_METATYPE(Color)

class TestPageItem : public QObject {
    Q_OBJECT

    static void setStyles(const QVariant& theme, const QString& affectsPdf) {
        Preferences::updateKeyValue("comboBoxThemeSelect", theme);
        Preferences::updateKeyValue("radioButtonAffectsPDF", affectsPdf);
    }

private slots:
    void init() {
        Preferences::data().clear();
        core::setCurrentEditMode(editModes::none);
    }

    void coordinatesOfAPlacedItem() {
        QGraphicsScene scene;
        QPdfView item;
        item.setPixmap(QPixmap(595, 842));
        scene.addItem(&item);
        item.setPos(0, 799);
        item.setAsOrigin();
        QCOMPARE(item.toPdfCoordinates(QPointF(10.7, 20.2)), QPoint(10, 20));
        QCOMPARE(item.toSceneCoordinates(QPointF(10, 20)), QPoint(10, 819));
        // Moved after placement (a page inserted above): the page point stays.
        item.setPos(0, 900);
        QCOMPARE(item.toPdfCoordinates(QPointF(10.7, 20.2)), QPoint(10, 121));
        scene.removeItem(&item);
    }

    void fromViewport() {
        QPdfView item;
        QCOMPARE(item.fromSceneCoordinates(QPointF(100.5, 50), 2, 0, 300), QPointF(50.25, 325));
        // Whole units: the division rounds, the sums drop the fraction.
        QCOMPARE(item.fromSceneCoordinates(QPoint(101, 50), 2, 0.7, 300.2), QPoint(51, 325));
        item.xOrigin = 10;
        item.yOrigin = 100;
        item.setPos(0, 50);
        QCOMPARE(item.fromSceneCoordinates(QPointF(40, 40), 2, 0, 300), QPointF(10, 220));
        QCOMPARE(item.toWidgetCoordinates(QPointF(40, 40), 2, 0, 300), QPointF(20, 270));
    }

    void previewStyles_data() {
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QString>("affectsPdf");
        QTest::addColumn<QStringList>("freehandColor");
        QTest::addColumn<Color>("expected");
        const QStringList red{"1", "0", "0"};
        QTest::newRow("dark, pages too") << QVariant(0) << "True" << red << Color{0, 255, 255};
        QTest::newRow("dark as text") << QVariant("0") << "true" << red << Color{0, 255, 255};
        QTest::newRow("dark, pages untouched") << QVariant(0) << "False" << red << Color{255, 0, 0};
        QTest::newRow("light") << QVariant(1) << "True" << red << Color{255, 0, 0};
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
        QCOMPARE(item.freeHandColor, expected);
    }

    void previewWidths_data() {
        QTest::addColumn<QVariant>("size");
        QTest::addColumn<float>("width");
        QTest::newRow("90") << QVariant(90) << 1.0f;
        QTest::newRow("45 as text") << QVariant("45") << 0.5f;
        QTest::newRow("empty") << QVariant("") << 1.0f;
    }
    void previewWidths() {
        QFETCH(QVariant, size);
        QFETCH(float, width);
        Preferences::updateKeyValue("markerSize", size);
        QPdfView item;
        QCOMPARE(item.markerSize, width);
        // Re-read on notice, not before.
        Preferences::updateKeyValue("markerSize", 180);
        QCOMPARE(item.markerSize, width);
        item.settingsChangedReceiver();
        QCOMPARE(item.markerSize, 2.0f);
    }

    void livePreviewFollowsTheMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("middleDrawn"); // the polyline's corner point
        QTest::addColumn<bool>("anythingDrawn");
        QTest::newRow("marker") << editModes::marker << true << true;
        QTest::newRow("forms: first to last") << editModes::forms << false << true;
        QTest::newRow("eraser") << editModes::eraser << false << false;
    }
    void livePreviewFollowsTheMode() {
        QFETCH(QString, mode);
        QFETCH(bool, middleDrawn);
        QFETCH(bool, anythingDrawn);
        Preferences::updateKeyValue("markerColor", QStringList{"1", "0", "0"});
        Preferences::updateKeyValue("formColor", QStringList{"1", "0", "0"});
        Preferences::updateKeyValue("markerSize", 270);
        Preferences::updateKeyValue("formSize", 270);
        setStyles(1, "False");
        QImage white(100, 100, QImage::Format_RGB32);
        white.fill(Qt::white);
        QPdfView item;
        item.updatePixMap(white);
        item.tempPoints = {QPointF(10, 10), QPointF(10, 90), QPointF(90, 90)};
        core::setCurrentEditMode(mode);

        QImage canvas(100, 100, QImage::Format_RGB32);
        QPainter painter(&canvas);
        QStyleOptionGraphicsItem option;
        item.paint(&painter, &option, nullptr);
        painter.end();
        const QColor red(Qt::red);
        QCOMPARE(canvas.pixelColor(10, 90) == red, middleDrawn);
        QCOMPARE(canvas.pixelColor(50, 50) == red, anythingDrawn && !middleDrawn);

        item.RenderingFinished();
        QVERIFY(item.tempPoints.isEmpty());
    }
};

QUIRN_TEST_MAIN(TestPageItem)
#include "test_pageitem.moc"
