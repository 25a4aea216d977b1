/*
 * Checks what a pen, its proximity and bare fingers do to a real view, by sending it synthetic
 * tablet and touch events and reading back the annotations stored in the document. penStroke()
 * takes page coordinates and maps them to the viewport, while touchDrag() works in viewport
 * pixels. init() clears the preferences before a test; a test that needs the view calls open()
 * itself, because view is null until then. The pen's proximity is held by a singleton that
 * outlives the view, so cleanup() has to let it run out, or one test's pen would refuse the next
 * one's fingers.
 */
#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "editMode.h"
#include "openDocument.h"
#include "pageInput.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "penProximity.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QScrollBar>
#include <QScroller>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTouchDevice>
#include <cmath>

using penRule::PressureFeel;
// Lets a QVariant carry the enum, which addColumn and QFETCH need for a test data column.
Q_DECLARE_METATYPE(PressureFeel)

// How the pen is felt and told apart: its pressure curve, its proximity
// that keeps a resting palm from acting, and its eraser end.
class TestPen : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Numbers the files in dir, which all tests share: doc1.pdf, doc2.pdf and so on, so a new view
    // never loads a file an earlier test has changed.
    int serial = 0;
    std::unique_ptr<GraphicsViewHandler> view;

    void open() {
        const QString file =
            quirn::test::writeRawPdf(dir.filePath(QString("doc%1.pdf").arg(++serial)), 2, 0);
        view = std::make_unique<GraphicsViewHandler>();
        QVERIFY(quirn::test::showLoaded(*view, file));
        QVERIFY(!page(0)->isDraft);
    }

    QPdfView* page(int number) { return view->rendererWorker->pages.at(number); }
    // Asks the document's engine afresh on each call, so the result shows what is stored, not what
    // is painted. It covers the first page only.
    std::vector<pdfAnnot::Placed> annots() {
        return pdfAnnot::annotationsOn(view->document().engine().getPage(0));
    }

    // The mapping depends on the current scroll position and zoom, so a position is worked out
    // just before it is sent and not kept. mapFromScene rounds it to whole pixels.
    QPointF at(const QPointF& pagePoint) {
        return view->mapFromScene(page(0)->mapToScene(pagePoint));
    }

    void pen(QEvent::Type type, const QPointF& viewportPos, qreal pressure,
             QTabletEvent::PointerType pointer = QTabletEvent::Pen,
             Qt::MouseButton barrel = Qt::NoButton) {
        // mapToGlobal takes whole pixels only, so the rounded position is mapped and the fraction
        // it lost is added back: 10.4 maps as 10, then gains 0.4.
        const QPointF global = view->viewport()->mapToGlobal(viewportPos.toPoint()) +
                               (viewportPos - viewportPos.toPoint());
        // The buttons are those still held after the event, so a release carries none. While the
        // pen touches, the tip counts as the left button and a barrel button is held in addition
        // to it.
        const Qt::MouseButtons buttons =
            type == QEvent::TabletRelease ? Qt::MouseButtons() : Qt::LeftButton | barrel;
        QTabletEvent event(type, viewportPos, global, QTabletEvent::Stylus, pointer, pressure, 0, 0,
                           0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton, buttons);
        // sendEvent delivers at once, so the view has handled the event when pen() returns, and
        // the event can live on the stack.
        QApplication::sendEvent(view->viewport(), &event);
    }

    // Goes to the application object, where Qt itself delivers proximity events, and not to the
    // viewport. The positions stay empty because such an event concerns no widget.
    void proximity(QEvent::Type type) {
        QTabletEvent event(type, QPointF(), QPointF(), QTabletEvent::Stylus, QTabletEvent::Pen, 0,
                           0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::NoButton, Qt::NoButton);
        QApplication::sendEvent(qApp, &event);
    }

    // One finger drawn up the viewport, or two pinching together.
    void touchDrag(int fingers) {
        // The first finger moves from y 450 to 150 in steps of 30 pixels. The second starts 300
        // pixels above it, at y 150, and ends at y 0, only 150 above it, so the gap between them
        // halves and the gesture is a pinch.
        QWidget* vp = view->viewport();
        const QPoint a(250, 450), b(250, 150);
        const QPoint offset(0, 150);
        for (int step = 0; step <= 10; ++step) {
            const QPoint p = a + (b - a) * step / 10;
            auto touch = QTest::touchEvent(vp, device);
            if (step == 0) {
                touch.press(0, p, vp);
                if (fingers == 2)
                    touch.press(1, p - offset * 2 + offset * step / 10, vp);
            } else {
                touch.move(0, p, vp);
                if (fingers == 2)
                    touch.move(1, p - offset * 2 + offset * step / 10, vp);
            }
            // Sends this step now, before the wait, instead of when the sequence is destroyed. The
            // pause spreads the moves over time, since QScroller works out a finger's speed from
            // timestamps.
            touch.commit();
            QTest::qWait(10);
        }
        // Has no commit of its own: the release is sent when this sequence is destroyed at the end
        // of the function. The end points must match the last move, (250, 150) and (250, 0), or
        // lifting the fingers would add a jump.
        auto touch = QTest::touchEvent(vp, device);
        touch.release(0, b, vp);
        if (fingers == 2)
            touch.release(1, b - offset, vp);
    }

    // Made once in initTestCase() and shared by all touch sequences; touchDrag() can't run before
    // that.
    QTouchDevice* device = nullptr;

    void penStroke(const QPointF& from, const QPointF& to, qreal pressure,
                   QTabletEvent::PointerType pointer = QTabletEvent::Pen,
                   Qt::MouseButton barrel = Qt::NoButton) {
        // The expected widths in pressureFeelWidensOrNarrows() contain the factor 10 that goes
        // with these ten moves, so the two have to change together.
        const int count = 10;
        pen(QEvent::TabletPress, at(from), pressure, pointer, barrel);
        // Dividing by count - 1 makes the moves include both ends: i = 0 repeats the press
        // position and i = 9 lands on the end. From x 100 to 300 the steps are about 22.2 apart.
        for (int i = 0; i < count; ++i)
            pen(QEvent::TabletMove, at(from + (to - from) * i / (count - 1)), pressure, pointer,
                barrel);
        pen(QEvent::TabletRelease, at(to), 0, pointer, barrel);
    }

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip the whole class, as no document could be written.
        QVERIFY(dir.isValid());
        device = QTest::createTouchDevice();
    }

    // Qt Test runs this before each data row too, not just before each test function, so a
    // preference stored by one row is gone in the next.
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

    // Runs after a failed test as well, so a test that stops early leaves neither its view nor its
    // pen behind.
    void cleanup() {
        view.reset();
        // No pen left near for the next test.
        if (PenProximity::instance().refusesTouch()) {
            // Touch stays refused for afterLeaveMs after the pen has gone, so leaving alone is not
            // enough. Without the wait, the row "no pen", which sends no proximity events, could
            // still find its finger refused.
            proximity(QEvent::TabletLeaveProximity);
            QTest::qWait(PenProximity::afterLeaveMs + 100);
        }
    }

    // The expected values match the pressure raised to the power 0.6 for soft, 1 for normal and
    // 1.6 for firm: 0.25 to the power 0.6 is about 0.43528. No pressure and full pressure stay as
    // they are with any feel.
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
        // The table is rounded to five decimals, hence the tolerance.
        QVERIFY2(std::abs(felt - expected) < 1e-4f, qPrintable(QString::number(double(felt))));
        // The same pressure goes the other way round, with the feel taken from the preferences. It
        // has to agree with the value just computed from the feel passed directly.
        Preferences::updateKeyValue(penRule::pressureKey, int(feel));
        QCOMPARE(penRule::feltPressure(pressure), felt);
    }

    // Normal leaves every pressure exactly as the pen gave it, also when
    // nothing was chosen or the stored choice is broken.
    void normalKeepsPressureExactly_data() {
        // Normal is stored as 1. An invalid QVariant marks the row where nothing is stored, and
        // "7" is a text that names none of the three feels.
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
            // The choice changes while the view is open, so it has to take effect with the next
            // stroke, without loading the document again.
            Preferences::updateKeyValue(penRule::pressureKey, int(feel));
            // Gives each stroke a line of its own, 50 points from its neighbour; normal, stored as
            // 1, is drawn at y 150.
            const double y = 100 + 50 * int(feel);
            penStroke(QPointF(100, y), QPointF(300, y), 0.3);
            const auto placed = annots();
            // widths has one entry per finished round, so the page must hold one annotation more
            // than that. This makes sure the last one, read next, comes from this round's stroke.
            QCOMPARE(placed.size(), size_t(int(widths.size()) + 1));
            widths[int(feel)] = pdfAnnot::borderWidth(placed.back().ref);
        }
        // The width formula takes the pressure sum as it takes it today.
        const auto near = [](float a, float b) { return std::abs(a - b) < 1e-3f; };
        const float normal = widths[int(PressureFeel::Normal)];
        // With pressure 0.3 this is (1 + 3) / 10 * 1.6 = 0.64. Soft feels 0.3 as about 0.486 and
        // gives about 0.937; firm feels it as about 0.146 and gives about 0.393.
        QVERIFY2(near(normal, (1 + 10 * 0.3f) / 10 * 1.6f), qPrintable(QString::number(normal)));
        QVERIFY(widths[int(PressureFeel::Soft)] > normal);
        QVERIFY(widths[int(PressureFeel::Firm)] < normal);
        QVERIFY(near(widths[int(PressureFeel::Soft)], (1 + 10 * 0.48558f) / 10 * 1.6f));
        QVERIFY(near(widths[int(PressureFeel::Firm)], (1 + 10 * 0.145674f) / 10 * 1.6f));
    }

    // A palm beside the pen neither scrolls, zooms nor draws: not while the
    // pen is near, nor right after it left; a moment later the finger works
    // again. The user may keep fingers from scrolling and zooming at all.
    void touchBesideThePen_data() {
        QTest::addColumn<QString>("pen"); // near, just left, left a while ago, away
        QTest::addColumn<QString>("touchPreference");
        QTest::addColumn<bool>("acts");
        QTest::newRow("pen near") << "near"
                                  << "True" << false;
        QTest::newRow("pen just left") << "just left"
                                       << "True" << false;
        QTest::newRow("pen left a while ago") << "left a while ago"
                                              << "True" << true;
        QTest::newRow("no pen") << "away"
                                << "True" << true;
        QTest::newRow("touch turned off") << "away"
                                          << "False" << false;
    }
    void touchBesideThePen() {
        QFETCH(QString, pen);
        QFETCH(QString, touchPreference);
        QFETCH(bool, acts);
        open();
        Preferences::updateKeyValue(touchRule::key, touchPreference);
        // Called again before each of the three gestures, because "just left" lasts only a moment
        // and would be over by the second one. The 600 ms must stay longer than
        // PenProximity::afterLeaveMs for the row "left a while ago" to mean what it says.
        const auto placeThePen = [&] {
            if (pen == "away")
                return;
            proximity(QEvent::TabletEnterProximity);
            if (pen == "near")
                return;
            proximity(QEvent::TabletLeaveProximity);
            if (pen == "left a while ago")
                QTest::qWait(600);
        };

        placeThePen();
        const int scrolled = view->verticalScrollBar()->value();
        touchDrag(1);
        // A finger moving up scrolls the page down, so the value grows. The scroller moves the
        // view over several event loop passes, hence the retry.
        if (acts)
            QTRY_VERIFY(view->verticalScrollBar()->value() > scrolled);
        else
            QCOMPARE(view->verticalScrollBar()->value(), scrolled);
        // The view may glide on after the finger is lifted. Waiting until it rests keeps that
        // movement out of the pinch.
        QTRY_COMPARE(QScroller::scroller(view->viewport())->state(), QScroller::Inactive);

        placeThePen();
        const double zoom = view->rendererWorker->absZoomFactor;
        touchDrag(2);
        // Only whether the zoom changed is compared, not by how much; a refused pinch must leave
        // the factor exactly as it was.
        QCOMPARE(view->rendererWorker->absZoomFactor != zoom, acts);

        // A finger with a tool draws when the mouse may, the palm never does.
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "False");
        view->editModeChangeRequest(EditMode::Freehand);
        placeThePen();
        touchDrag(1);
        // The view may have scrolled to the second page.
        const auto inks =
            annots().size() + pdfAnnot::annotationsOn(view->document().engine().getPage(1)).size();
        // Does not use acts: with touch turned off the finger can't scroll or zoom, yet it still
        // draws with a tool. Only a pen that is near or has just left prevents the ink.
        QCOMPARE(inks, size_t(pen == "near" || pen == "just left" ? 0 : 1));
    }

    // The pen's eraser end erases whatever tool is chosen, undoably; the
    // tip then works with the chosen tool again.
    void eraserEndErases_data() {
        QTest::addColumn<EditMode>("mode");
        QTest::addColumn<size_t>("tipMakes"); // what the tip adds afterwards
        QTest::newRow("freehand") << EditMode::Freehand << size_t(1);
        QTest::newRow("marker") << EditMode::Marker << size_t(1);
        QTest::newRow("no tool") << EditMode::None << size_t(0);
    }
    void eraserEndErases() {
        QFETCH(EditMode, mode);
        QFETCH(size_t, tipMakes);
        open();
        const PdfPage p = view->document().engine().getPage(0);
        pdfAnnot::createInk(p, {{QPointF(100, 200), QPointF(300, 200)}});
        QCOMPARE(annots().size(), size_t(1));
        view->editMode().setMode(mode);

        // Follows the ink from end to end, so the eraser is sure to meet it.
        penStroke(QPointF(100, 200), QPointF(300, 200), 0.5, QTabletEvent::Eraser);
        QCOMPARE(annots().size(), size_t(0));
        QCOMPARE(view->editMode().mode(), mode);
        // One undo must bring the ink back, although the eraser moved over it ten times.
        view->document().history().undo();
        QCOMPARE(annots().size(), size_t(1));

        // Drawn 200 points away from the restored ink, so the two can't touch. The count is then
        // that ink plus whatever the tip adds.
        penStroke(QPointF(100, 400), QPointF(300, 400), 0.5);
        QCOMPARE(annots().size(), 1 + tipMakes);
        QCOMPARE(view->editMode().mode(), mode);
    }

    // A barrel button held while the pen touches moves the note under it,
    // in one undoable step, whatever tool is chosen; nothing is drawn and
    // the tool stays.
    void barrelButtonMoves_data() {
        QTest::addColumn<EditMode>("mode");
        QTest::addColumn<int>("barrel"); // Qt::MouseButton
        QTest::addColumn<QString>("penDrawOnly");
        QTest::newRow("freehand, lower button")
            << EditMode::Freehand << int(Qt::MiddleButton) << "True";
        QTest::newRow("freehand, upper button")
            << EditMode::Freehand << int(Qt::RightButton) << "True";
        QTest::newRow("marker") << EditMode::Marker << int(Qt::RightButton) << "True";
        QTest::newRow("eraser") << EditMode::Eraser << int(Qt::MiddleButton) << "True";
        QTest::newRow("no tool") << EditMode::None << int(Qt::RightButton) << "True";
        QTest::newRow("mouse draws too") << EditMode::Freehand << int(Qt::RightButton) << "False";
        QTest::newRow("no tool, mouse draws too")
            << EditMode::None << int(Qt::RightButton) << "False";
    }
    void barrelButtonMoves() {
        QFETCH(EditMode, mode);
        QFETCH(int, barrel);
        QFETCH(QString, penDrawOnly);
        // Stored before open(), so the view is created with it.
        Preferences::updateKeyValue("radioButtonPenDrawOnly", penDrawOnly);
        open();
        const PdfPage p = view->document().engine().getPage(0);
        const AnnotRef ink = pdfAnnot::createInk(p, {{QPointF(100, 200), QPointF(200, 200)}});
        const QRectF before = pdfAnnot::rect(ink);
        view->editMode().setMode(mode);

        // Takes hold of the ink at its middle and moves by (60, 60), so the first point has to go
        // from (100, 200) to (160, 260).
        penStroke(QPointF(150, 200), QPointF(210, 260), 0.5, QTabletEvent::Pen,
                  Qt::MouseButton(barrel));
        QCOMPARE(annots().size(), size_t(1));
        QCOMPARE(view->editMode().mode(), mode);
        const QRectF after = pdfAnnot::rect(ink);
        QVERIFY2(std::abs(after.left() - before.left() - 60) < 0.5 &&
                     std::abs(after.top() - before.top() - 60) < 0.5,
                 qPrintable(QString("%1 %2").arg(after.left()).arg(after.top())));
        // Looks at the ink's own points as well, since moving the rectangle alone would satisfy
        // the check above.
        QCOMPARE(pdfAnnot::inkList(ink).first().first(), QPointF(160, 260));
        QCOMPARE(view->indicatorPointCount(), 0);

        view->document().history().undo();
        QCOMPARE(pdfAnnot::inkList(ink).first().first(), QPointF(100, 200));
        QCOMPARE(annots().size(), size_t(1));
        // Once released, the tip works with the tool again (a tablet event
        // sent here is not also mouse input, which draws where the mouse may).
        penStroke(QPointF(100, 400), QPointF(300, 400), 0.5);
        // The eraser and no tool add nothing here; the eraser's stroke at y 400 also misses the
        // ink, which is back at y 200, so one annotation remains.
        const bool draws =
            penDrawOnly == "True" && (mode == EditMode::Freehand || mode == EditMode::Marker);
        QCOMPARE(annots().size(), size_t(draws ? 2 : 1));
    }
};

// The include that follows brings in moc's output, which is needed here because a class with
// Q_OBJECT is defined in a .cpp file.
QUIRN_TEST_MAIN(TestPen)
#include "test_pen.moc"
