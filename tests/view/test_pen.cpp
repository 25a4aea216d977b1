#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "editMode.h"
#include "openDocument.h"
#include "pageInput.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QScrollBar>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTouchDevice>
#include <cmath>

using penRule::PressureFeel;
Q_DECLARE_METATYPE(PressureFeel)

// How the pen is felt and told apart: its pressure curve, its proximity
// that keeps a resting palm from acting, and its eraser end.
class TestPen : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int serial = 0;
    std::unique_ptr<GraphicsViewHandler> view;

    void open() {
        const QString file =
            quirn::test::writeRawPdf(dir.filePath(QString("doc%1.pdf").arg(++serial)), 2, 0);
        view = std::make_unique<GraphicsViewHandler>();
        view->resize(500, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(quirn::test::loadAndWaitForLayout(*view, file));
        QTest::qWait(700);
        QVERIFY(!page(0)->isDraft);
    }

    QPdfView* page(int number) { return view->rendererWorker->pages.at(number); }
    std::vector<pdfAnnot::Placed> annots() {
        return pdfAnnot::annotationsOn(view->document().engine().getPage(0));
    }

    QPointF at(const QPointF& pagePoint) {
        return view->mapFromScene(page(0)->mapToScene(pagePoint));
    }

    void pen(QEvent::Type type, const QPointF& viewportPos, qreal pressure,
             QTabletEvent::PointerType pointer = QTabletEvent::Pen) {
        const QPointF global = view->viewport()->mapToGlobal(viewportPos.toPoint()) +
                               (viewportPos - viewportPos.toPoint());
        const Qt::MouseButtons buttons =
            type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(type, viewportPos, global, QTabletEvent::Stylus, pointer, pressure, 0,
                           0, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton, buttons);
        QApplication::sendEvent(view->viewport(), &event);
    }

    void penStroke(const QPointF& from, const QPointF& to, qreal pressure,
                   QTabletEvent::PointerType pointer = QTabletEvent::Pen) {
        const int count = 10;
        pen(QEvent::TabletPress, at(from), pressure, pointer);
        for (int i = 0; i < count; ++i)
            pen(QEvent::TabletMove, at(from + (to - from) * i / (count - 1)), pressure, pointer);
        pen(QEvent::TabletRelease, at(to), 0, pointer);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void init() {
        Preferences::data().clear();
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
        Preferences::updateKeyValue("penSeen", "True");
        Preferences::updateKeyValue("radioButtonUsePenAsDefault", "False");
        Preferences::updateKeyValue("radioButtonNoInteractionWhileEditing", "True");
        Preferences::updateKeyValue("freehandSize", 90);
    }

    void cleanup() { view.reset(); }

    void pressureCurve_data() {
        QTest::addColumn<PressureFeel>("feel");
        QTest::addColumn<float>("pressure");
        QTest::addColumn<float>("expected");
        QTest::newRow("soft 0") << PressureFeel::Soft << 0.f << 0.f;
        QTest::newRow("soft 0.25") << PressureFeel::Soft << 0.25f << 0.43528f;
        QTest::newRow("soft 0.5") << PressureFeel::Soft << 0.5f << 0.65975f;
        QTest::newRow("soft 1") << PressureFeel::Soft << 1.f << 1.f;
        QTest::newRow("normal 0") << PressureFeel::Normal << 0.f << 0.f;
        QTest::newRow("normal 0.25") << PressureFeel::Normal << 0.25f << 0.25f;
        QTest::newRow("normal 0.5") << PressureFeel::Normal << 0.5f << 0.5f;
        QTest::newRow("normal 1") << PressureFeel::Normal << 1.f << 1.f;
        QTest::newRow("firm 0") << PressureFeel::Firm << 0.f << 0.f;
        QTest::newRow("firm 0.25") << PressureFeel::Firm << 0.25f << 0.10882f;
        QTest::newRow("firm 0.5") << PressureFeel::Firm << 0.5f << 0.32988f;
        QTest::newRow("firm 1") << PressureFeel::Firm << 1.f << 1.f;
    }
    void pressureCurve() {
        QFETCH(PressureFeel, feel);
        QFETCH(float, pressure);
        QFETCH(float, expected);
        const float felt = penRule::pressureCurve(pressure, feel);
        QVERIFY2(std::abs(felt - expected) < 1e-4f, qPrintable(QString::number(double(felt))));
        Preferences::updateKeyValue(penRule::pressureKey, int(feel));
        QCOMPARE(penRule::feltPressure(pressure), felt);
    }

    // Normal leaves every pressure exactly as the pen gave it, also when
    // nothing was chosen or the stored choice is broken.
    void normalKeepsPressureExactly_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("normal") << QVariant(1);
        QTest::newRow("unset") << QVariant();
        QTest::newRow("broken") << QVariant("7");
    }
    void normalKeepsPressureExactly() {
        QFETCH(QVariant, stored);
        if (stored.isValid())
            Preferences::updateKeyValue(penRule::pressureKey, stored);
        for (float p : {0.f, 0.1f, 0.3f, 1 / 3.f, 0.77777f, 1.f})
            QCOMPARE(penRule::feltPressure(p), p);
    }

    // Through the view: a soft pen stores a wider stroke at the same
    // pressure, a firm one a narrower one; normal is today's width.
    void pressureFeelWidensOrNarrows() {
        open();
        view->editMode().setMode(EditMode::Freehand);
        QMap<int, float> widths;
        for (const PressureFeel feel :
             {PressureFeel::Normal, PressureFeel::Soft, PressureFeel::Firm}) {
            Preferences::updateKeyValue(penRule::pressureKey, int(feel));
            const double y = 100 + 50 * int(feel);
            penStroke(QPointF(100, y), QPointF(300, y), 0.3);
            const auto placed = annots();
            QCOMPARE(placed.size(), size_t(int(widths.size()) + 1));
            widths[int(feel)] = pdfAnnot::borderWidth(placed.back().ref);
        }
        // The width formula takes the pressure sum as it takes it today.
        const auto near = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
        const float normal = widths[int(PressureFeel::Normal)];
        QVERIFY2(near(normal, (1 + 10 * 0.3f) / 10 * 1.6f), qPrintable(QString::number(normal)));
        QVERIFY(widths[int(PressureFeel::Soft)] > normal);
        QVERIFY(widths[int(PressureFeel::Firm)] < normal);
        QVERIFY(near(widths[int(PressureFeel::Soft)], (1 + 10 * 0.48558f) / 10 * 1.6f));
        QVERIFY(near(widths[int(PressureFeel::Firm)], (1 + 10 * 0.145674f) / 10 * 1.6f));
    }
};

QUIRN_TEST_MAIN(TestPen)
#include "test_pen.moc"
