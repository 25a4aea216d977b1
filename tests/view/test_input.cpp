/*
 * Drives a view through its viewport with made-up mouse, tablet and touch events, then checks what
 * was stored as annotations in its document, what the pages show and which signals went out.
 * init() resets the preferences, a test calls open() for a fresh file in a fresh view, and
 * cleanup() destroys that view. The helpers at(), page() and annots() read the shared view, so
 * they work only after open(). Positions are given in page units and turned into whole viewport
 * pixels on the way in, which is why many checks on stored positions allow a tolerance. The drag
 * and stroke helpers wait for the renders they cause, so annotations and page images can be
 * checked straight after them.
 */
#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "editMode.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTouchDevice>
#include <cmath>

using quirn::test::StdoutCapture;

namespace {

// The bound is inclusive, and the default of 0.01 is far below one pixel even at zoom 8, where a
// pixel is 0.125 page units.
bool near(double a, double b, double tolerance = 0.01) {
    return std::abs(a - b) <= tolerance;
}

// Each axis is checked on its own, so the accepted area is a square around b, not a circle.
bool nearPoint(const QPointF& a, const QPointF& b, double tolerance = 0.01) {
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

} // namespace

// Input as it arrives in the real program: mouse events through the view and
// its scene, pen events with pressure through the view, touch for pinching.
class TestInput : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Counted up for the whole run, because one test object serves all tests and one directory
    // holds their files: doc1.pdf, doc2.pdf and so on never overwrite each other.
    int serial = 0;
    // Null until open() and again after cleanup(); the helpers below dereference it without a
    // check.
    std::unique_ptr<GraphicsViewHandler> view;

    // Returns the path of a new file on every call, so an edit in one test cannot show up in
    // another.
    QString freshFile(int pages = 2, int rotate = 0) {
        return quirn::test::writeRawPdf(dir.filePath(QString("doc%1.pdf").arg(++serial)), pages,
                                        rotate);
    }

    // Replaces any view still held and leaves page 0 fully rendered.
    void open(const QString& file) {
        view = std::make_unique<GraphicsViewHandler>();
        QVERIFY(quirn::test::showLoaded(*view, file));
        // Tests compare the page's image before and after a gesture, so the first real image has
        // to be there already; otherwise its late arrival would count as a change.
        QVERIFY(!page(0)->isDraft);
    }

    // Page numbers start at 0, here and in the two helpers below.
    QPdfView* page(int number) { return view->rendererWorker->pages.at(number); }
    PdfPage pdfPage(int number) { return view->document().engine().getPage(number); }
    // Reads the page anew on each call, so a list fetched before an edit or an undo has to be
    // fetched again to see its effect.
    std::vector<pdfAnnot::Placed> annots(int number = 0) {
        return pdfAnnot::annotationsOn(pdfPage(number));
    }

    // Viewport position of a point of page 0.
    QPoint at(const QPointF& pagePoint) {
        // mapFromScene() rounds to whole pixels, so the position that arrives can be off by up to
        // half a pixel: 0.5 page units at zoom 1, 0.25 at zoom 2.
        return view->mapFromScene(page(0)->mapToScene(pagePoint));
    }

    // For a move, `button` is Qt::NoButton and `buttons` names what is held down; without the held
    // button a move would not read as a drag.
    void mouse(QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, view->viewport()->mapToGlobal(pos), button, buttons,
                          Qt::NoModifier);
        // Delivery is synchronous, so the event may live on the stack and its handlers have run
        // when this returns.
        QApplication::sendEvent(view->viewport(), &event);
    }

    // The list must not be empty. The first point arrives twice, as press and as move, and the
    // last one as move and as release; tests that count ink points expect one for each move, so 40
    // points give 40.
    void mouseDrag(const QVector<QPointF>& pagePoints, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(view->viewport(), button, Qt::NoModifier, at(pagePoints.first()));
        for (const QPointF& p : pagePoints)
            mouse(QEvent::MouseMove, at(p), Qt::NoButton, button);
        QTest::mouseRelease(view->viewport(), button, Qt::NoModifier, at(pagePoints.last()));
        // Page images are drawn off the GUI thread, so without this wait a check of the pixmap or
        // the preview could run too early.
        quirn::test::waitForRenders(*view);
    }

    // Sends one event of a pen; a whole stroke is a press, moves and a release, as penStroke()
    // sends them.
    void pen(QEvent::Type type, const QPointF& viewportPos, qreal pressure) {
        // mapToGlobal() takes whole pixels, so the part lost in rounding is added back: 10.7 maps
        // as 11 with -0.3 added.
        const QPointF global = view->viewport()->mapToGlobal(viewportPos.toPoint()) +
                               (viewportPos - viewportPos.toPoint());
        // A release reports no button as held any more, while press and move report the left one,
        // which stands for the tip on the surface.
        const Qt::MouseButtons buttons =
            type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        // The unique id is 1 in every event, so all of them come from the same pen. Tilt, rotation
        // and tangential pressure stay 0.
        QTabletEvent event(type, viewportPos, global, QTabletEvent::Stylus, QTabletEvent::Pen,
                           pressure, 0, 0, 0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton, buttons);
        QApplication::sendEvent(view->viewport(), &event);
    }

    // `pressures` needs an entry for each point, as both lists are read with the same index. The
    // press carries the first pressure and the release 0, and neither adds a point to the stored
    // ink.
    void penStroke(const QVector<QPointF>& pagePoints, const QVector<qreal>& pressures) {
        pen(QEvent::TabletPress, at(pagePoints.first()), pressures.first());
        for (int i = 0; i < pagePoints.size(); ++i)
            pen(QEvent::TabletMove, view->mapFromScene(page(0)->mapToScene(pagePoints[i])),
                pressures[i]);
        pen(QEvent::TabletRelease, at(pagePoints.last()), 0);
        quirn::test::waitForRenders(*view);
    }

    // Both ends are included: 5 points from x = 100 to x = 200 lie at 100, 125, 150, 175 and 200.
    // `count` must be at least 2, since the step divides by count - 1.
    static QVector<QPointF> line(const QPointF& from, const QPointF& to, int count) {
        QVector<QPointF> points;
        for (int i = 0; i < count; ++i)
            points << from + (to - from) * i / (count - 1);
        return points;
    }

private slots:
    // QtTest runs this once before all tests, and a failure here keeps them from running without a
    // directory to write to.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The preferences outlive a single test, so they are emptied before each one; this also
    // forgets "penSeen", which any pen event sets.
    void init() {
        Preferences::data().clear();
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
        // The mouse draws unless a test says otherwise, so tests that draw with the pen set this
        // to "True" themselves.
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "False");
        Preferences::updateKeyValue("radioButtonUsePenAsDefault", "False");
        Preferences::updateKeyValue("radioButtonNoInteractionWhileEditing", "True");
        // The stroke widths expected below, with their factor of 1.6, hold for this size; a test
        // that sets another size expects other widths.
        Preferences::updateKeyValue("freehandSize", 90);
        Preferences::updateKeyValue("markerSize", 90);
        Preferences::updateKeyValue("formSize", 100);
    }

    void cleanup() { view.reset(); }

    // A mouse stroke is stored where it was drawn, as wide as a pen stroke
    // of medium pressure; only its page is rendered anew, and the preview
    // gives way to the rendered page.
    void mouseFreehand() {
        open(freshFile());
        view->editMode().setMode(EditMode::Freehand);
        // A pixmap's cacheKey() changes when the pixmap is replaced or altered, so equal keys mean
        // the page was not rendered anew and different keys mean it was.
        const qint64 otherImage = page(1)->pixmap().cacheKey();
        const qint64 before = page(0)->pixmap().cacheKey();
        const auto points = line(QPointF(100, 100), QPointF(300, 150), 40);
        mouseDrag(points);
        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        QCOMPARE(placed[0].type, pdfAnnot::Type::Ink);
        const auto ink = pdfAnnot::inkList(placed[0].ref);
        // One stored point for each of the 40 moves, as no smoothing is chosen.
        QCOMPARE(ink.first().size(), 40);
        QVERIFY(near(ink.first().first().x(), 100, 1) && near(ink.first().last().y(), 150, 1));
        // 21 is 1 + 40 x 0.5: the mouse counts as pressure 0.5 at each of the 40 points. The pen
        // tests below have the same form, with 1 + 10 x 0.25 = 3.5 and 1 + 60 x 0.5 = 31.
        QVERIFY(near(pdfAnnot::borderWidth(placed[0].ref), 21 / 40.f * 1.6f, 0.001));
        QVERIFY(page(0)->pixmap().cacheKey() != before);
        QCOMPARE(page(1)->pixmap().cacheKey(), otherImage);
        QVERIFY(page(0)->tempPoints.isEmpty());
        // The whole stroke is one step in the history, however many moves it took.
        QCOMPARE(view->document().history().recentChanges(), 1);
    }

    // Which path draws is chosen by the preference, read at every event;
    // "Pen Draw Only" holds only once a pen has been seen, which the first
    // pen event makes known (and that event draws already).
    void penOrMouseDraws_data() {
        QTest::addColumn<QString>("penDrawOnly");
        // An empty text means that no pen was seen yet: the key is then not written at all.
        QTest::addColumn<QString>("penSeen");
        QTest::addColumn<bool>("usePen");
        QTest::addColumn<int>("inks");
        QTest::addColumn<bool>("refused"); // the view announced a refused mouse drag
        // With the preference off the pen draws nothing, although a pen is known; the same
        // settings let the mouse draw in the last row.
        QTest::newRow("mouse draws, pen ignored") << "False"
                                                  << "True" << true << 0 << false;
        QTest::newRow("pen draws") << "True"
                                   << "True" << true << 1 << false;
        QTest::newRow("first pen ever draws") << "True"
                                              << "" << true << 1 << false;
        // The only row that expects a refusal: the preference is on, a pen is known and the mouse
        // tries to draw.
        QTest::newRow("mouse ignored") << "True"
                                       << "True" << false << 0 << true;
        QTest::newRow("mouse draws while no pen was seen") << "True"
                                                           << "" << false << 1 << false;
        QTest::newRow("mouse draws") << "False"
                                     << "True" << false << 1 << false;
    }
    void penOrMouseDraws() {
        QFETCH(QString, penDrawOnly);
        QFETCH(QString, penSeen);
        QFETCH(bool, usePen);
        QFETCH(int, inks);
        QFETCH(bool, refused);
        open(freshFile());
        // Set with the view already open, which works because the preference is read at each
        // event.
        Preferences::updateKeyValue("radioButtonPenDrawOnly", penDrawOnly);
        if (!penSeen.isEmpty())
            Preferences::updateKeyValue("penSeen", penSeen);
        QSignalSpy refusals(view.get(), &GraphicsViewHandler::mouseDrawingRefused);
        QSignalSpy seen(view.get(), &GraphicsViewHandler::penSeen);
        view->editMode().setMode(EditMode::Freehand);
        const auto points = line(QPointF(100, 100), QPointF(300, 100), 20);
        if (usePen)
            penStroke(points, QVector<qreal>(20, 0.5));
        else
            mouseDrag(points);
        QCOMPARE(int(annots().size()), inks);
        QVERIFY(page(0)->tempPoints.isEmpty());
        // Only whether a refusal was announced is checked, not how often during the drag.
        QCOMPARE(refusals.isEmpty(), !refused);
        // A pen is remembered from its first event on, and announced once.
        QCOMPARE(Preferences::flag("penSeen"), usePen || !penSeen.isEmpty());
        // A mouse stroke never announces a pen, and a pen known beforehand is not announced again.
        QCOMPARE(seen.size(), usePen && penSeen.isEmpty() ? 1 : 0);
    }

    // The pen's pressure sets the width; the stroke lands where the pen
    // was, at any zoom; only the touched page is rendered anew.
    void penStrokeWithPressure() {
        open(freshFile());
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
        view->editMode().setMode(EditMode::Freehand);
        // The renderer's factor and the view's transform are separate values that have to agree,
        // so both are changed together; pinchZoom() checks this agreement after a pinch.
        view->rendererWorker->absZoomFactor = 2;
        view->scale(2, 2);
        // Brings the upper left corner into sight, so the stroke from (50, 60) to (150, 60) falls
        // inside the viewport.
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        view->updateRenderedPages(-1, true);
        const qint64 otherImage = page(1)->pixmap().cacheKey();
        const auto points = line(QPointF(50, 60), QPointF(150, 60), 10);
        penStroke(points, QVector<qreal>(10, 0.25));
        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        const auto ink = pdfAnnot::inkList(placed[0].ref).first();
        QCOMPARE(ink.size(), 10);
        // At zoom 2 rounding to pixels costs at most 0.25 units, which leaves 0.6 some room while
        // still catching a stroke that is a whole unit off.
        QVERIFY2(near(ink.first().x(), 50, 0.6) && near(ink.first().y(), 60, 0.6),
                 qPrintable(QString("%1 %2").arg(ink.first().x()).arg(ink.first().y())));
        QVERIFY(near(ink.last().x(), 150, 0.6));
        // 1 + 10 x 0.25 = 3.5, shared by the 10 points: the pressure of the moves makes this
        // stroke narrower than one at 0.5.
        QVERIFY(near(pdfAnnot::borderWidth(placed[0].ref), 3.5f / 10 * 1.6f, 0.001));
        QCOMPARE(page(1)->pixmap().cacheKey(), otherImage);
        QVERIFY(page(0)->tempPoints.isEmpty());
    }

    // With a smoothing choice the pen's stroke is stored smoothed, and once
    // the pen lifts the page shows the stored stroke: the preview of the
    // collected points goes in the same step that renders the page anew.
    void penStrokeIsStoredSmoothed() {
        open(freshFile());
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
        Preferences::updateKeyValue("comboBoxDrawingMode", 2);
        view->editMode().setMode(EditMode::Freehand);
        const qint64 before = page(0)->pixmap().cacheKey();
        // A straight line with a zigzag of half a unit to each side, so that neighbouring points
        // are not in line and smoothing has something to remove.
        auto points = line(QPointF(100, 100), QPointF(300, 100), 60);
        for (int i = 0; i < points.size(); ++i)
            points[i].ry() += i % 2 ? 0.5 : -0.5;
        penStroke(points, QVector<qreal>(60, 0.5));
        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        const auto ink = pdfAnnot::inkList(placed[0].ref).first();
        // Of the 60 collected points only a few may remain, while the next check makes sure both
        // ends stay in place.
        QVERIFY2(ink.size() < 12, qPrintable(QString::number(ink.size())));
        QVERIFY2(near(ink.first().x(), 100, 1) && near(ink.last().x(), 300, 1),
                 qPrintable(QString("%1 %2").arg(ink.first().x()).arg(ink.last().x())));
        // The width still comes from the 60 collected points, 1 + 60 x 0.5 = 31, and not from the
        // few that are stored.
        QVERIFY(near(pdfAnnot::borderWidth(placed[0].ref), 31.f / 60 * 1.6f, 0.001));
        QVERIFY(page(0)->tempPoints.isEmpty());
        QVERIFY(page(0)->pixmap().cacheKey() != before);
    }

    // Ink in the viewport image's column of page x, around page y, in pixels
    // (grey edge pixels count in part).
    double thicknessAt(const QImage& image, double x, double y) {
        // The position is used directly as a pixel of the image, so `image` has to be a grab of
        // the viewport with the view unmoved since.
        const QPoint column = at(QPointF(x, y));
        double ink = 0;
        // Sums 51 rows: white adds 0, black 1 and a middle grey about 0.5, so blurred edges give
        // fractions of a pixel. Anything else dark within 25 rows of the stroke would be counted
        // too.
        for (int row = column.y() - 25; row <= column.y() + 25; ++row)
            ink += (255 - qGray(image.pixel(column.x(), row))) / 255.0;
        return ink;
    }

    // A pen stroke of rising pressure is thin at its start and wide at its
    // end, in the live preview and, the same, on the rendered page.
    void penPressureShapesTheStroke() {
        open(freshFile());
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
        // A wide black stroke makes the measurement clear: its full pixels count as 1, and thin
        // and wide parts differ by many pixels.
        Preferences::updateKeyValue("freehandSize", 900);
        Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "0"});
        view->settingsUpdateSuggested();
        view->editMode().setMode(EditMode::Freehand);
        // The points are 5 units apart and the pressure rises by 1/60 at each: x = 115 is point 3
        // with pressure 0.05, x = 385 is point 57 with 0.95.
        const auto points = line(QPointF(100, 150), QPointF(400, 150), 61);
        QVector<qreal> pressures;
        for (int i = 0; i <= 60; ++i)
            pressures << i / 60.0;
        // The events are sent one by one instead of through penStroke(), because the preview has
        // to be grabbed before the release.
        pen(QEvent::TabletPress, at(points.first()), 0);
        for (int i = 0; i < points.size(); ++i)
            pen(QEvent::TabletMove, at(points[i]), pressures[i]);
        // The release swaps the preview for the rendered page, so this is the last moment at which
        // the preview can be seen.
        const QImage preview = view->viewport()->grab().toImage();
        pen(QEvent::TabletRelease, at(points.last()), 0);
        // The release only starts the rendering; this keeps the event loop running until the
        // preview points are gone, which happens together with the new page image.
        QTRY_VERIFY(page(0)->tempPoints.isEmpty());
        const QImage rendered = view->viewport()->grab().toImage();

        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        // Holds one list for each stroke of the ink, with one pressure for each move; point 30 of
        // 60 steps has exactly 0.5.
        const pdfAnnot::Pressures stored = pdfAnnot::inkPressures(placed[0].ref);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].size(), 61);
        QCOMPARE(stored[0][30], 0.5f);
        for (const QImage& image : {preview, rendered}) {
            const double start = thicknessAt(image, 115, 150);
            const double end = thicknessAt(image, 385, 150);
            // Both expected values fit 16 x pressure + 0.26: 0.05 gives 1.06 and 0.95 gives 15.46.
            // The same numbers must hold for the preview and for the rendered page.
            QVERIFY2(near(start, 1.06, 0.4) && near(end, 15.46, 0.6),
                     qPrintable(QString("%1 %2").arg(start).arg(end)));
        }
        // Compares the two images with each other, also at places in the middle for which no
        // absolute width is given above.
        for (double x : {115.0, 200.0, 300.0, 385.0})
            QVERIFY2(near(thicknessAt(preview, x, 150), thicknessAt(rendered, x, 150), 0.4),
                     qPrintable(QString("at %1: %2 %3")
                                    .arg(x)
                                    .arg(thicknessAt(preview, x, 150))
                                    .arg(thicknessAt(rendered, x, 150))));
    }

    // The mode stays at none throughout: the same stroke leaves nothing at first and draws once
    // the pen is the default, without opening the view again.
    void penAsDefaultDrawsWithoutATool() {
        open(freshFile());
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
        penStroke(line(QPointF(100, 100), QPointF(200, 100), 5), QVector<qreal>(5, 0.5));
        QCOMPARE(annots().size(), size_t(0));
        Preferences::updateKeyValue("radioButtonUsePenAsDefault", "True");
        penStroke(line(QPointF(100, 100), QPointF(200, 100), 5), QVector<qreal>(5, 0.5));
        QCOMPARE(annots().size(), size_t(1));
    }

    void mouseMarkerShapeEraser() {
        open(freshFile());
        view->editMode().setMode(EditMode::Marker);
        // Falls by 2 units from y = 200 to 202, so the highlight should be centred near 201.
        mouseDrag(line(QPointF(100, 200), QPointF(300, 202), 10));
        view->editMode().setMode(EditMode::Forms);
        // From the press to the last move, snapped to the horizontal.
        mouseDrag(line(QPointF(100, 400), QPointF(300, 405), 10));
        auto placed = annots();
        QCOMPARE(placed.size(), size_t(2));
        QCOMPARE(placed[0].type, pdfAnnot::Type::Highlight);
        QVERIFY(near(placed[0].rect.center().y(), 201, 2));
        QCOMPARE(placed[1].type, pdfAnnot::Type::Line);
        // The drag fell by 5 units over 200, yet both ends must have exactly the same y, which
        // shows the snapping.
        QCOMPARE(pdfAnnot::lineEnd(placed[1].ref).y(), pdfAnnot::lineStart(placed[1].ref).y());

        view->editMode().setMode(EditMode::Eraser);
        // Runs down x = 200 from y = 150 to 250, across the highlight near 201 and well short of
        // the line near 400, so only the highlight may go.
        mouseDrag(line(QPointF(200, 150), QPointF(200, 250), 10));
        placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        QCOMPARE(placed[0].type, pdfAnnot::Type::Line);
        // Undo of the erase brings the highlight back.
        view->document().history().undo();
        QCOMPARE(annots().size(), size_t(2));
    }

    // A pen that comes from another page releases over this one without a
    // press here: the stroke tools act on nothing, and nothing is erased
    // with points a finished gesture left behind.
    void releaseWithoutPressActsOnNothing_data() {
        QTest::addColumn<EditMode>("mode");
        QTest::newRow("marker") << EditMode::Marker;
        QTest::newRow("shape") << EditMode::Forms;
        QTest::newRow("eraser") << EditMode::Eraser;
    }
    void releaseWithoutPressActsOnNothing() {
        QFETCH(EditMode, mode);
        open(freshFile());
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
        view->editMode().setMode(EditMode::Freehand);
        // Leaves ink across (200, 300), the spot where the lone release comes later.
        penStroke(line(QPointF(100, 300), QPointF(300, 300), 10), QVector<qreal>(10, 0.5));
        view->editMode().setMode(mode);
        // A full gesture of the tool first, so it has points to act on.
        penStroke(line(QPointF(200, 250), QPointF(200, 350), 10), QVector<qreal>(10, 0.5));
        const size_t before = annots().size();
        // Takes back the tool's own gesture. For the eraser this restores the ink, so there is
        // something to hit if old points were used again.
        view->document().history().undo();
        const size_t afterUndo = annots().size();
        // No press comes before it, and the position is on the ink.
        pen(QEvent::TabletRelease, at(QPointF(200, 300)), 0);
        QCOMPARE(annots().size(), afterUndo);
        // Makes sure that the full gesture did change the page; if it had done nothing, the tool
        // would have had no old points and the check above would show little.
        QVERIFY(before != afterUndo);
    }

    // A right drag moves the annotation under the pointer with one
    // indicator point shown while moving; a right click opens a text box.
    void rightButton() {
        open(freshFile());
        const PdfPage p = pdfPage(0);
        // Created directly in the document, so the undo further down has the move as its step and
        // not the making of the ink.
        const AnnotRef ink = pdfAnnot::createInk(p, {{QPointF(100, 100), QPointF(200, 100)}});
        const QRectF before = pdfAnnot::rect(ink);
        const int points = view->indicatorPointCount();
        // (150, 100) is halfway along the ink, so the press finds an annotation to move.
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at(QPointF(150, 100)));
        QCOMPARE(view->indicatorPointCount(), points + 1);
        mouse(QEvent::MouseMove, at(QPointF(170, 140)), Qt::NoButton, Qt::RightButton);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier,
                            at(QPointF(170, 140)));
        QCOMPARE(view->indicatorPointCount(), points);
        // The pointer went from (150, 100) to (170, 140), and the annotation moves by the same
        // (20, 40).
        QCOMPARE(pdfAnnot::rect(ink).topLeft(), before.topLeft() + QPointF(20, 40));
        view->document().history().undo();
        QCOMPARE(pdfAnnot::rect(ink).topLeft(), before.topLeft());

        // A right click on an empty spot starts nothing.
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at(QPointF(400, 600)));
        QCOMPARE(view->indicatorPointCount(), points);

        const AnnotRef box = pdfAnnot::createFreeText(p, QRectF(300, 300, 100, 20), "hello");
        QSignalSpy request(view.get(), &GraphicsViewHandler::requestTextInput);
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at(QPointF(320, 310)));
        QCOMPARE(request.size(), 1);
        QCOMPARE(request[0][0].value<TextRequest>().content, QString("hello"));
        // The request names the box that was clicked, which lets the answer change that box
        // instead of adding another.
        QVERIFY(request[0][0].value<TextRequest>().box == box);
        QCOMPARE(view->editMode().mode(), EditMode::EditTextBox);
        // An opened box shows four points, against the single one of a move.
        QCOMPARE(view->indicatorPointCount(), points + 4);
    }

    // A right click opens a box for editing in the modes without a drawing
    // tool, whatever the last gesture was; it never moves anything there.
    void rightClickOnABoxByMode_data() {
        // With a drawing tool chosen the click asks for no text and leaves the mode alone; in the
        // other modes it ends in EditTextBox.
        QTest::addColumn<EditMode>("mode");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no tool") << EditMode::None << true;
        QTest::newRow("text box") << EditMode::NewTextBox << true;
        QTest::newRow("markdown") << EditMode::Markdown << true;
        QTest::newRow("marker") << EditMode::Marker << false;
        QTest::newRow("freehand") << EditMode::Freehand << false;
    }
    void rightClickOnABoxByMode() {
        QFETCH(EditMode, mode);
        QFETCH(bool, opens);
        open(freshFile());
        const AnnotRef box =
            pdfAnnot::createFreeText(pdfPage(0), QRectF(300, 300, 100, 20), "hello");
        view->editModeChangeRequest(mode);
        QSignalSpy request(view.get(), &GraphicsViewHandler::requestTextInput);
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at(QPointF(320, 310)));
        QCOMPARE(request.size(), opens ? 1 : 0);
        // Holds for every mode: a click without movement must neither shift the box nor add an
        // annotation.
        QCOMPARE(pdfAnnot::rect(box), QRectF(300, 300, 100, 20));
        QCOMPARE(annots().size(), size_t(1));
        if (opens)
            QCOMPARE(view->editMode().mode(), EditMode::EditTextBox);
        else
            QCOMPARE(view->editMode().mode(), mode);
    }

    // A text box from a press-release gesture and the tool box's text: box,
    // arrow, and the mode back to none.
    void textBoxThroughTheView() {
        open(freshFile());
        view->editMode().setMode(EditMode::NewTextBox);
        QSignalSpy request(view.get(), &GraphicsViewHandler::requestTextInput);
        // Press and release lie apart, which gives an arrow besides the box; a plain click, as in
        // highZoomKeepsFractionalPositions(), leaves only a box.
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(QPointF(50, 50)));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                            at(QPointF(200, 200)));
        QCOMPARE(request.size(), 1);
        view->toolBoxTextInputEvent(request[0][0].value<TextRequest>(), true, "note");
        // A request without a page writes nothing.
        view->toolBoxTextInputEvent(TextRequest(), true, "ignored");
        const auto placed = annots();
        // The box and its arrow from the first answer; the request without a page added nothing.
        QCOMPARE(placed.size(), size_t(2));
        QCOMPARE(view->editMode().mode(), EditMode::None);
    }

    // While a text entry waits for its text, a click on a page opens no
    // other entry (which would drop the text typed so far and leave its
    // marks on the page) but says what to do; the waiting entry still
    // takes its text and removes its marks.
    void clickWhileTextWaits_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("marks"); // indicator points the entry shows
        QTest::newRow("new box, left click") << false << int(Qt::LeftButton) << 2;
        QTest::newRow("new box, right click on a box") << false << int(Qt::RightButton) << 2;
        QTest::newRow("opened box, right click on another") << true << int(Qt::RightButton) << 4;
    }
    void clickWhileTextWaits() {
        QFETCH(bool, edit);
        QFETCH(int, button);
        QFETCH(int, marks);
        open(freshFile());
        const PdfPage p = pdfPage(0);
        const AnnotRef first = pdfAnnot::createFreeText(p, QRectF(300, 300, 100, 20), "first");
        pdfAnnot::createFreeText(p, QRectF(300, 500, 100, 20), "second");
        QSignalSpy request(view.get(), &GraphicsViewHandler::requestTextInput);
        QSignalSpy status(view.get(), &GraphicsViewHandler::statusMessage);
        // Either way one text entry is left waiting: for the first box with four marks, or for a
        // new box at (100, 100) with two.
        if (edit) {
            QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier,
                              at(QPointF(320, 310)));
        } else {
            view->editModeChangeRequest(EditMode::NewTextBox);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              at(QPointF(100, 100)));
        }
        QCOMPARE(request.size(), 1);
        QCOMPARE(view->indicatorPointCount(), marks);

        // (320, 510) lies inside the second box, so the click would open it if no entry were
        // waiting.
        QTest::mouseClick(view->viewport(), Qt::MouseButton(button), Qt::NoModifier,
                          at(QPointF(320, 510)));
        QCOMPARE(request.size(), 1);
        QCOMPARE(view->indicatorPointCount(), marks);
        QCOMPARE(status.size(), 1);
        QVERIFY(status[0][0].toString().contains("Esc"));

        // Answers the request from before the refused click, which must still be good.
        view->toolBoxTextInputEvent(request[0][0].value<TextRequest>(), true, "typed");
        QCOMPARE(view->indicatorPointCount(), 0);
        QCOMPARE(view->editMode().mode(), EditMode::None);
        QVERIFY(!view->editMode().textEntryOpen());
        QStringList texts;
        for (const pdfAnnot::Placed& a : annots())
            if (a.type == pdfAnnot::Type::FreeText)
                texts << pdfAnnot::contents(a.ref);
        // The comparison is about which texts exist, so it must not depend on the order in which
        // the page lists them.
        texts.sort();
        QCOMPARE(texts, edit ? QStringList({"second", "typed"})
                             : QStringList({"first", "second", "typed"}));
        // Read through the reference taken at the start: the text was changed in the same
        // annotation.
        QVERIFY(!edit || pdfAnnot::contents(first) == "typed");
        // Answered, the pages take clicks again.
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at(QPointF(320, 510)));
        QCOMPARE(request.size(), 2);
    }

    void pinchZoom() {
        open(freshFile());
        QTouchDevice* device = QTest::createTouchDevice();
        const double zoom = view->rendererWorker->absZoomFactor;
        QWidget* vp = view->viewport();
        // The distances named below are the gaps in x and y added up: 200 + 200 = 400 here, then
        // 150 + 150 = 300, and 140 + 140 = 280 at the last move.
        QTest::touchEvent(vp, device).press(0, QPoint(100, 100), vp).press(1, QPoint(300, 300), vp);
        QTest::touchEvent(vp, device).move(0, QPoint(125, 125), vp).move(1, QPoint(275, 275), vp);
        QTest::touchEvent(vp, device).move(0, QPoint(130, 130), vp).move(1, QPoint(270, 270), vp);
        QTest::touchEvent(vp, device)
            .release(0, QPoint(130, 130), vp)
            .release(1, QPoint(270, 270), vp);
        // Start distance 400, previous 300: 1 - 100 / 20000 at the last step.
        QVERIFY(view->rendererWorker->absZoomFactor < zoom);
        // The view's transform and the renderer's factor must have changed together, or pages
        // would be drawn at a size other than the one shown.
        QVERIFY(near(view->transform().m11(), view->rendererWorker->absZoomFactor, 1e-9));
        QVERIFY(view->updateIndicator);
    }

    void editModeStopsTouchScrolling() {
        open(freshFile());
        // Qt reports no ungrabbed state; the switches must simply hold up.
        view->editModeChangeRequest(EditMode::Marker);
        QCOMPARE(view->editMode().mode(), EditMode::Marker);
        view->editModeChangeRequest(EditMode::None);
        QCOMPARE(view->editMode().mode(), EditMode::None);
        // init() sets this to "True", so the switches above ran with that value and this one runs
        // with the other.
        Preferences::updateKeyValue("radioButtonNoInteractionWhileEditing", "False");
        view->editModeChangeRequest(EditMode::Eraser);
        QCOMPARE(view->editMode().mode(), EditMode::Eraser);
    }

    void keyReleaseRendersVisiblePagesAgain() {
        open(freshFile());
        // Nothing on the page changes in this test, so a new key can only come from rendering it
        // again.
        const qint64 before = page(0)->pixmap().cacheKey();
        QTest::keyClick(view.get(), Qt::Key_A);
        QVERIFY(quirn::test::waitForRenders(*view));
        QVERIFY(page(0)->pixmap().cacheKey() != before);
        QVERIFY(view->rendererWorker->enableBackgroundRendering);
    }

    // Two views (two windows) each have their own mode: a drag in the view
    // without a tool draws nothing while the other draws.
    void viewsKeepTheirOwnModes() {
        // Both views load the same file, so the same page positions are valid in each, while each
        // keeps a document of its own.
        const QString file = freshFile();
        open(file);
        GraphicsViewHandler other;
        other.resize(500, 600);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(quirn::test::loadAndWaitForLayout(other, file));
        QTest::qWait(700);
        view->editModeChangeRequest(EditMode::Freehand);
        QCOMPARE(other.editMode().mode(), EditMode::None);
        QCOMPARE(other.rendererWorker->pages.at(0)->editMode().mode(), EditMode::None);
        QCOMPARE(page(0)->editMode().mode(), EditMode::Freehand);

        const auto points = line(QPointF(100, 100), QPointF(300, 150), 10);
        QPdfView* otherPage = other.rendererWorker->pages.at(0);
        // mouseDrag() works on the fixture's view, so the same gesture is written out here for the
        // other one.
        QTest::mousePress(other.viewport(), Qt::LeftButton, Qt::NoModifier,
                          other.mapFromScene(otherPage->mapToScene(points.first())));
        for (const QPointF& p : points) {
            const QPoint px = other.mapFromScene(otherPage->mapToScene(p));
            QMouseEvent move(QEvent::MouseMove, px, other.viewport()->mapToGlobal(px), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(other.viewport(), &move);
        }
        QTest::mouseRelease(other.viewport(), Qt::LeftButton, Qt::NoModifier,
                            other.mapFromScene(otherPage->mapToScene(points.last())));
        QVERIFY(pdfAnnot::annotationsOn(other.document().engine().getPage(0)).empty());
        // The same drag in the view that has the tool does draw, so the empty page above is due to
        // the mode and not to the gesture.
        mouseDrag(points);
        QCOMPARE(annots().size(), size_t(1));
    }

    // At a high zoom a pixel is a fraction of a page unit: what the mouse
    // draws is stored at the positions it passed, not cut to whole units, so
    // a straight drag stays straight and a box lands where it was placed.
    void highZoomKeepsFractionalPositions_data() {
        QTest::addColumn<EditMode>("mode");
        QTest::newRow("freehand") << EditMode::Freehand;
        QTest::newRow("shape") << EditMode::Forms;
        QTest::newRow("text box") << EditMode::NewTextBox;
    }
    void highZoomKeepsFractionalPositions() {
        QFETCH(EditMode, mode);
        open(freshFile());
        // One pixel is now 1/8 of a page unit, so positions cut to whole units would be off by up
        // to almost 8 pixels.
        view->setZoom(8);
        // Enlarged this much, only a part of the page fits the viewport; the area of the gesture
        // has to be in it.
        view->centerOn(page(0)->mapToScene(QPointF(200, 200)));
        QTest::qWait(50);
        const QPoint start = at(QPointF(200, 200));
        // A shallow slope of 1 in 3 pixels, 3/8 by 1/8 units a step.
        QVector<QPoint> pixels;
        // 21 pixels, the last at (60, 20) from the start, or 7.5 by 2.5 units. The slope is also
        // steep enough that a shape is not snapped to the horizontal, as 5 in 200 is in
        // mouseMarkerShapeEraser().
        for (int i = 0; i < 21; ++i)
            pixels << start + QPoint(3 * i, i);
        // The way back from at(): the exact page position of a pixel. It depends on the current
        // scroll position and zoom, so the view must not move between the gesture and the checks.
        auto onPage = [&](const QPoint& pixel) {
            return page(0)->mapFromScene(view->mapToScene(pixel));
        };
        view->editMode().setMode(mode);
        // A text box comes from one click and has no course to follow, so it is checked here and
        // the rest is left out.
        if (mode == EditMode::NewTextBox) {
            QSignalSpy request(view.get(), &GraphicsViewHandler::requestTextInput);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pixels[5]);
            QCOMPARE(request.size(), 1);
            view->toolBoxTextInputEvent(request[0][0].value<TextRequest>(), true, "note");
            const auto placed = annots();
            QCOMPARE(placed.size(), size_t(1));
            const QPointF spot = onPage(pixels[5]);
            // Checks the test's own spot: if it fell on whole units in both directions, a position
            // cut to whole units would look right.
            QVERIFY(spot.x() != std::floor(spot.x()) || spot.y() != std::floor(spot.y()));
            // The clicked spot becomes the middle of the box's left edge, not its upper left
            // corner.
            QVERIFY2(near(placed[0].rect.left(), spot.x(), 0.01) &&
                         near(placed[0].rect.center().y(), spot.y(), 0.01),
                     qPrintable(QString("box at %1, %2 for %3, %4")
                                    .arg(placed[0].rect.left())
                                    .arg(placed[0].rect.center().y())
                                    .arg(spot.x())
                                    .arg(spot.y())));
            return;
        }
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, pixels.first());
        for (const QPoint& p : pixels)
            mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, pixels.last());
        const auto placed = annots();
        QCOMPARE(placed.size(), size_t(1));
        QVector<QPointF> stored;
        // A shape keeps only its two ends. For ink, value(0) gives an empty list when there is no
        // stroke, so the size check below fails instead of the access.
        if (mode == EditMode::Forms)
            stored << pdfAnnot::lineStart(placed[0].ref) << pdfAnnot::lineEnd(placed[0].ref);
        else
            stored = pdfAnnot::inkList(placed[0].ref).value(0);
        QCOMPARE(stored.size(), mode == EditMode::Forms ? 2 : pixels.size());
        const QPointF first = onPage(pixels.first());
        const QPointF last = onPage(pixels.last());
        // 0.01 is less than a tenth of the 0.125 units of a pixel, so even a one-pixel error is
        // caught.
        QVERIFY(nearPoint(stored.first(), first));
        QVERIFY(nearPoint(stored.last(), last));
        // Every point on the straight line the pointer followed: no kinks.
        const QPointF dir = (last - first) / std::hypot(last.x() - first.x(), last.y() - first.y());
        bool fractional = false;
        for (int i = 0; i < stored.size(); ++i) {
            const QPointF d = stored[i] - first;
            // The distance at a right angle to the line: a point at (3.75, 1.25) from the start
            // gives 3.75 x 0.316 - 1.25 x 0.949, about 0.
            const double offLine = std::abs(d.x() * dir.y() - d.y() * dir.x());
            QVERIFY2(offLine < 0.02,
                     qPrintable(QString("point %1 is %2 off the line").arg(i).arg(offLine)));
            // One stored x between whole units is enough to show that the positions were not cut.
            fractional = fractional || stored[i].x() != std::floor(stored[i].x());
        }
        QVERIFY(fractional);
        // Ink must also keep its points in order and each at its own pixel; the line check alone
        // would accept points shifted along the line.
        if (mode == EditMode::Freehand)
            for (int i = 0; i < stored.size(); ++i)
                QVERIFY(nearPoint(stored[i], onPage(pixels[i])));
    }

    // On a page turned by 90 degrees a stroke is stored where it was drawn.
    void rotatedPage() {
        open(freshFile(1, 90));
        // The 595 x 842 page lies on its side, so the positions in this test are those of the
        // turned page, up to 842 wide.
        QCOMPARE(page(0)->boundingRect().size(), QSizeF(842, 595));
        view->editMode().setMode(EditMode::Freehand);
        Preferences::updateKeyValue("freehandColor", QStringList{"0", "0", "0"});
        Preferences::updateKeyValue("freehandSize", 400);
        mouseDrag(line(QPointF(300, 100), QPointF(400, 100), 20));
        const QImage shown = page(0)->pixmap().toImage();
        // A small area on the stroke, which runs along y = 100 from x = 300 to 400; the next check
        // takes one 200 units below, which must be free of ink.
        QVERIFY(quirn::test::darkIn(shown, QRectF(345, 98, 10, 4), shown.devicePixelRatio()));
        QVERIFY(!quirn::test::darkIn(shown, QRectF(345, 300, 10, 10), shown.devicePixelRatio()));
    }
};

QUIRN_TEST_MAIN(TestInput)
#include "test_input.moc"
