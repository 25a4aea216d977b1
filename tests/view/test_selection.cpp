/*
 * Plays mouse and pen gestures, given in page coordinates, on a real view and checks both the
 * selection it reports and the annotations stored on the first page. open() puts two inks and a
 * line on that page and turns on the select tool. The tests then draw the same loop, which holds
 * inkA and line and leaves inkB outside as the note that must not change. Copied notes are
 * remembered outside the view, so init() forgets them as well as clearing the preferences.
 */
#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "editMode.h"
#include "noteSelection.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QClipboard>
#include <QImage>
#include <QTabletEvent>
#include <QTemporaryDir>

// The select tool in the view: a loop drawn with the mouse or the pen
// selects, the outlines show, a drag moves the selection, the keys act on it,
// and it ends when the user turns to something else.
class TestSelection : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Gives each open() a file of its own in the shared directory, so notes added by one test are
    // not in the next one's document.
    int serial = 0;
    std::unique_ptr<GraphicsViewHandler> view;
    // Refer to notes in the document loaded by the last open(), which sets all three anew. They
    // don't belong to a document shown after it.
    AnnotRef inkA, inkB, line;

    void open() {
        const QString file =
            quirn::test::writeRawPdf(dir.filePath(QString("sel%1.pdf").arg(++serial)), 2);
        view = std::make_unique<GraphicsViewHandler>();
        QVERIFY(quirn::test::showLoaded(*view, file));
        const PdfPage p = view->document().engine().getPage(0);
        // inkA and line lie side by side at y 100, from x 100 to 400, while inkB is 200 points
        // below. A loop from (80, 80) to (420, 130) therefore takes in the first two only.
        inkA = pdfAnnot::createInk(p, {{QPointF(100, 100), QPointF(200, 100)}});
        inkB = pdfAnnot::createInk(p, {{QPointF(100, 300), QPointF(200, 300)}});
        line = pdfAnnot::createLine(p, QPointF(300, 100), QPointF(400, 100));
        // The notes were written straight to the document, not through the view, so it has to
        // render the page again to show them.
        view->updateRenderedPages(-1, true);
        view->editModeChangeRequest(EditMode::Select);
    }

    QPdfView* page(int number) { return view->rendererWorker->pages.at(number); }
    size_t count() { return pdfAnnot::annotationsOn(view->document().engine().getPage(0)).size(); }
    // Holds only for the current scroll position and zoom, so it is worked out anew for each
    // event.
    QPoint at(const QPointF& pagePoint) {
        return view->mapFromScene(page(0)->mapToScene(pagePoint));
    }

    void mouse(QEvent::Type type, const QPointF& pagePoint, Qt::MouseButtons held) {
        const QPoint pos = at(pagePoint);
        // A move changes no button, so its button is NoButton and only the held ones tell that it
        // is a drag. For a release, the caller passes none as held.
        QMouseEvent event(type, pos, view->viewport()->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void pen(QEvent::Type type, const QPointF& pagePoint) {
        const QPointF pos = at(pagePoint);
        QTabletEvent event(type, pos, view->viewport()->mapToGlobal(pos.toPoint()),
                           QTabletEvent::Stylus, QTabletEvent::Pen,
                           type == QEvent::TabletRelease ? 0 : 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                           1, Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(view->viewport(), &event);
    }
    // A gesture through the points; before the release, `beforeRelease` runs.
    void gesture(bool withPen, const QVector<QPointF>& points,
                 const std::function<void()>& beforeRelease = {}) {
        // Needs at least one point. A single point makes a click: press, one move on the same
        // spot, release.
        withPen ? pen(QEvent::TabletPress, points.first())
                : mouse(QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
        for (const QPointF& p : points)
            withPen ? pen(QEvent::TabletMove, p) : mouse(QEvent::MouseMove, p, Qt::LeftButton);
        // Runs while the button or the tip is still down, the only time to see what the release
        // clears away.
        if (beforeRelease)
            beforeRelease();
        withPen ? pen(QEvent::TabletRelease, points.last())
                : mouse(QEvent::MouseButtonRelease, points.last(), Qt::NoButton);
    }
    static QVector<QPointF> loop(double x0, double y0, double x1, double y1) {
        QVector<QPointF> points;
        // The last corner lies 2 points below the first, so the loop ends close to its start
        // without meeting it, much as a hand would draw it.
        const QPointF corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0 + 2}};
        for (int c = 0; c + 1 < 5; ++c)
            for (int i = 0; i < 10; ++i)
                points << corners[c] + (corners[c + 1] - corners[c]) * i / 10;
        // Each side leaves out its end, since the next side starts there, so the very last point
        // is added here. That makes 4 * 10 + 1 = 41 points.
        points << corners[4];
        return points;
    }
    // Pixels of the outline colour on screen around a page rectangle.
    int outlinePixels(const QRectF& pageRect) {
        const QImage shot = view->viewport()->grab().toImage();
        // An outline runs around a note and not on it, so the area is widened by 8 pixels on each
        // side. It may then reach beyond the viewport, and pixels outside the picture are skipped.
        const QRect area =
            QRect(at(pageRect.topLeft()), at(pageRect.bottomRight())).adjusted(-8, -8, 8, 8);
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (shot.rect().contains(x, y)) {
                    const QColor c = shot.pixelColor(x, y);
                    // Adds 1 for a medium blue and 0 otherwise. The ranges leave room for blended
                    // edges, while white fails on red and black fails on blue.
                    n += c.blue() > 180 && c.red() < 120 && c.green() > 80 && c.green() < 170;
                }
        return n;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void init() {
        Preferences::data().clear();
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
        // The mouse selects even where only the pen draws.
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "True");
        Preferences::updateKeyValue("penSeen", "True");
        Preferences::updateKeyValue("radioButtonUsePenAsDefault", "False");
        // Otherwise notes copied in one test could still be waiting to be pasted in the next.
        noteCopy::forget();
    }
    void cleanup() { view.reset(); }

    void loopSelectsAndShows_data() {
        QTest::addColumn<bool>("withPen");
        QTest::newRow("mouse") << false;
        QTest::newRow("pen") << true;
    }
    void loopSelectsAndShows() {
        QFETCH(bool, withPen);
        open();
        // Shows that nothing near the note has the outline's colour yet, so pixels counted later
        // come from the selection.
        QCOMPARE(outlinePixels(pdfAnnot::rect(inkA)), 0);
        bool previewShown = false;
        gesture(withPen, loop(80, 80, 420, 130),
                [&] { previewShown = !page(0)->tempPoints.isEmpty(); });
        QVERIFY(previewShown);
        QVERIFY(quirn::test::waitForRenders(*view));
        // The loop was only a preview and has to be gone once the selection is made.
        QVERIFY(page(0)->tempPoints.isEmpty());
        const std::vector<AnnotRef> selected = view->selection().notes();
        QCOMPARE(selected.size(), size_t(2));
        // The order of the selected notes is left open; each must be there exactly once.
        QVERIFY(std::count(selected.begin(), selected.end(), inkA) == 1);
        QVERIFY(std::count(selected.begin(), selected.end(), line) == 1);
        // Nothing was drawn; the outlines show around the selected notes only.
        QCOMPARE(count(), size_t(3));
        // Painting follows later in the event loop, hence the retry. Only once this outline is
        // visible does finding none around inkB prove anything.
        QTRY_VERIFY(outlinePixels(pdfAnnot::rect(inkA)) > 20);
        QCOMPARE(outlinePixels(pdfAnnot::rect(inkB)), 0);
    }

    // A drag that starts on a selected note moves all of them; one undo
    // puts them back.
    void dragMovesTheSelection() {
        open();
        gesture(false, loop(80, 80, 420, 130));
        const QRectF b = pdfAnnot::rect(inkB);
        // Starts on the middle of inkA and ends (20, 60) further on; the point between is a detour
        // that must not count. inkA's start goes from (100, 100) to (120, 160) and the line's from
        // (300, 100) to (320, 160).
        gesture(false, {QPointF(150, 100), QPointF(150, 130), QPointF(170, 160)});
        QCOMPARE(pdfAnnot::inkList(inkA).first().first(), QPointF(120, 160));
        QCOMPARE(pdfAnnot::lineStart(line), QPointF(320, 160));
        QCOMPARE(pdfAnnot::rect(inkB), b);
        QCOMPARE(view->selection().notes().size(), size_t(2));
        // Both notes return with a single undo, so the drag has to be one step for the whole
        // selection.
        view->document().history().undo();
        QCOMPARE(pdfAnnot::inkList(inkA).first().first(), QPointF(100, 100));
        QCOMPARE(pdfAnnot::lineStart(line), QPointF(300, 100));
    }

    void selectionEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<EditMode>("modeAfter");
        QTest::newRow("Esc") << "esc" << EditMode::Select;
        QTest::newRow("click outside") << "click" << EditMode::Select;
        QTest::newRow("tool change") << "tool" << EditMode::Freehand;
        QTest::newRow("another document") << "document" << EditMode::Select;
    }
    void selectionEnds() {
        QFETCH(QString, how);
        QFETCH(EditMode, modeAfter);
        open();
        gesture(false, loop(80, 80, 420, 130));
        QVERIFY(!view->selection().isEmpty());
        // The click lands at (500, 600), away from all three notes, so it can't take hold of one.
        if (how == "esc")
            QTest::keyClick(view->viewport(), Qt::Key_Escape);
        else if (how == "click")
            gesture(false, {QPointF(500, 600)});
        else if (how == "tool")
            view->editModeChangeRequest(EditMode::Freehand);
        else
            QVERIFY(quirn::test::showLoaded(
                *view, quirn::test::writeRawPdf(dir.filePath("other.pdf"), 1)));
        QVERIFY(view->selection().isEmpty());
        QCOMPARE(view->editMode().mode(), modeAfter);
        // Keys no longer act on what was selected.
        QTest::keyClick(view->viewport(), Qt::Key_Delete);
        // After a change of document, the first page is that of other.pdf, which never had the
        // three notes.
        if (how != "document")
            QCOMPARE(count(), size_t(3));
    }

    // Delete removes the selection in one undo step; Ctrl+C then Paste puts
    // copies down, unless something else was copied since.
    void keysActOnTheSelection() {
        open();
        gesture(false, loop(80, 80, 420, 130));
        QTest::keyClick(view->viewport(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(noteCopy::waiting());
        QVERIFY(view->insertClipboardOnActivePage());
        // The three notes from open() plus copies of the two selected ones.
        QCOMPARE(count(), size_t(5));
        // The copies are selected now, the originals not.
        QCOMPARE(view->selection().notes().size(), size_t(2));
        QVERIFY(std::count(view->selection().notes().begin(), view->selection().notes().end(),
                           inkA) == 0);
        // Removes just the two copies, which are what is selected now. inkA is checked afterwards
        // to show that the originals were spared.
        QTest::keyClick(view->viewport(), Qt::Key_Delete);
        QCOMPARE(count(), size_t(3));
        QVERIFY(pdfAnnot::rect(inkA).isValid());
        // Both copies come back with one undo.
        view->document().history().undo();
        QCOMPARE(count(), size_t(5));

        QApplication::clipboard()->setText(QStringLiteral("words"));
        // News of a clipboard change may arrive through the event loop, so the copied notes may be
        // given up a little later.
        QTRY_VERIFY(!noteCopy::waiting());
        // The clipboard holds no image: nothing is pasted.
        QVERIFY(!view->insertClipboardOnActivePage());
        QCOMPARE(count(), size_t(5));
    }
};

// As the class is defined in this .cpp file, moc's output has to be included after it.
QUIRN_TEST_MAIN(TestSelection)
#include "test_selection.moc"
