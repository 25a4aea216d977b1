/*
 * Drives a GraphicsViewHandler with small PDFs written to a temporary directory and checks where
 * page items lie, which of them are rendered, at what zoom, and where the view is scrolled. A
 * typical test creates a view, may show it at 400 by 300, loads a file, acts on the view and then
 * reads the page items through rendererWorker. Items join the scene and most images arrive some
 * time after the call that asks for them, so the event loop has to run, or waitForRenders()
 * return, before images are compared. Preferences outlive a single test, so init() puts the theme
 * back before each one.
 */
#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "darkPage.h"
#include "historyHandler.h"
#include "imageHelper.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "pdfFixtures.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QGraphicsScene>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using quirn::test::makePdf;

using quirn::test::StdoutCapture;

namespace {

// Asks the scene rather than the renderer's page map, so comparing the two shows whether a
// layout's items have been placed and whether old ones are gone. The cast yields null for other
// item types, which are skipped.
QList<QPdfView*> pageItemsInScene(GraphicsViewHandler& view) {
    QList<QPdfView*> items;
    for (QGraphicsItem* item : view.scene()->items())
        if (auto* page = qgraphicsitem_cast<QPdfView*>(item))
            items << page;
    return items;
}

// A pixmap's cache key changes when its content is replaced, while copies share it. Equal keys
// therefore mean the page was not redrawn, without comparing pixels.
qint64 imageKey(QPdfView* page) {
    return page->pixmap().cacheKey();
}

} // namespace

class TestView : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Written once in initTestCase() and shared. Tests that insert pages or save make files of
    // their own, so the ten pages stay as they were.
    QString tenPages;

    // Loads and waits until every page item is in the scene, before the
    // view's own timed scroll and re-render.
    void load(GraphicsViewHandler& view, const QString& path) {
        // A failed check in a helper leaves only the helper: the failure is recorded, but the
        // calling test carries on.
        QVERIFY(quirn::test::loadAndWaitForLayout(view, path));
        // The layout signal comes before the items are in the scene. This turn of the event loop
        // places them, and the count below relies on it.
        QCoreApplication::processEvents();
        QCOMPARE(pageItemsInScene(view).size(), int(view.rendererWorker->pages.size()));
    }

    // Loads and lets the view's timed scroll to the start page and first
    // re-render happen.
    void loadAndSettle(GraphicsViewHandler& view, const QString& path) {
        load(view, path);
        // A fixed time, so it has to stay longer than the view's own delay. A test that needs the
        // state before that pass calls load() instead.
        QTest::qWait(700);
    }

    void showView(GraphicsViewHandler& view) {
        // Kept lower than a page on purpose. At zoom 1 the viewport ends by 300 and its reach of
        // one more height by 600, so page 1, starting at 849, stays out of both.
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    // Numbers count from 0, unlike those given to pageGoto(). at() throws for a missing number
    // instead of adding an empty entry.
    QPdfView* page(GraphicsViewHandler& view, int number) {
        return view.rendererWorker->pages.at(number);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        tenPages = makePdf(dir.filePath("ten.pdf"), 10);
    }

    // Runs before each test and each data row. It sets the light theme with pages untouched;
    // otherwise a row that chose dark pages would turn the white paper expected by a later test
    // black.
    void init() {
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
    }

    void layoutOfTenPages() {
        GraphicsViewHandler view;
        // Has to exist before the load, since the messages checked at the end are printed while
        // loading.
        StdoutCapture out;
        load(view, tenPages);
        const auto& pages = view.rendererWorker->pages;
        QCOMPARE(int(pages.size()), 10);
        // The start page is rendered before anything reaches the screen.
        for (const auto& [number, item] : pages) {
            QCOMPARE(item->pageNumber, number);
            // Pages form one column at x 0, one page height plus the gap apart. Other tests write
            // this step as 849, which makes the gap 7: page 2 starts at 1698.
            QCOMPARE(item->pos(), QPointF(0, number * (842 + Renderer::DEFAULTPAGESPACE)));
            QCOMPARE(item->yOrigin, float(item->pos().y()));
            QCOMPARE(item->isDraft, number != 0);
            QCOMPARE(item->lastZoomFactor, 1.0f);
            // Rendered or not, every page covers its place in the column.
            QCOMPARE(item->boundingRect(), QRectF(0, 0, 595, 842));
        }
        // Then the page within a viewport's height of it (the hidden view's
        // viewport is a few hundred pixels high), on the next turn of the
        // event loop; the rest wait for the view's own pass.
        QTRY_VERIFY(!page(view, 1)->isDraft);
        // Once the outstanding renders are done, a page that is still a draft was left out, not
        // merely late. That is what gives the loop below its meaning.
        QVERIFY(quirn::test::waitForRenders(view));
        for (const auto& [number, item] : pages) {
            QCOMPARE(item->isDraft, number > 1);
            QCOMPARE(item->showsPlaceholder(), number > 1);
        }
        QVERIFY(out.text().contains("Rendering PDF from page 0\n"));
        QVERIFY(out.text().contains("--- Loaded PDF within "));
    }

    void layoutOnScreenRendersAfterFirstPaint() {
        GraphicsViewHandler view;
        showView(view);
        // Pages 0 and 1 in view, page 2 within a viewport's height below.
        view.resize(400, 1000);
        // With a viewport of about 980, the reach ends near 1960. Page 1 starts at 849 and page 2
        // at 1698, both inside; page 3 starts at 2547, outside.
        load(view, tenPages);
        // Page 1 is in view and still a draft here: the layout draws only the start page itself
        // and leaves the others to a later turn of the event loop.
        QVERIFY(page(view, 1)->isDraft);
        QTRY_VERIFY(!page(view, 1)->isDraft);
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(!page(view, 2)->isDraft);
        QVERIFY(page(view, 3)->isDraft);
    }

    void startPageInTheMiddle() {
        GraphicsViewHandler view;
        // Created before the layout is requested, so that the signal cannot be missed.
        QSignalSpy finished(&view, &GraphicsViewHandler::layoutFinished);
        // Opens the file on the engine directly, because the start page is an argument of
        // renderPdfToCurrentView(). It is an index from 0, so 6 means the seventh page.
        view.document().engine().openPdf(tenPages);
        view.renderPdfToCurrentView(6);
        QVERIFY(finished.wait(5000));
        // Gives the event loop time to place the items and start the neighbours' renders; waiting
        // for renders before any were requested would prove nothing.
        QTest::qWait(50);
        QVERIFY(quirn::test::waitForRenders(view));
        QList<int> rendered;
        // The map runs in ascending page order, so the list comes out sorted and can be compared
        // as a whole. Page 5 ends 7 above page 6's top at 5094, and page 7 starts 849 below it.
        for (const auto& [number, item] : view.rendererWorker->pages)
            if (!item->isDraft)
                rendered << number;
        // The pages a viewport's height around the start page's top.
        QCOMPARE(rendered, (QList<int>{5, 6, 7}));
    }

    // A pass that comes between the layout and the placing of its items (a
    // refit after the window's first resize) sees no page and renders none:
    // not the pages at the far end of the column.
    void passBeforeTheItemsArePlacedRendersNothing() {
        GraphicsViewHandler view;
        showView(view);
        QList<int> rendered;
        // Sender and receiver live in the same thread, so the lambda runs inside the signal's
        // emission, before control returns to the event loop that places the items.
        connect(&view, &GraphicsViewHandler::layoutFinished, &view, [&] {
            QCOMPARE(pageItemsInScene(view).size(), 0);
            view.updateRenderedPages();
            for (const auto& [number, item] : view.rendererWorker->pages)
                if (!item->isDraft)
                    rendered << number;
        });
        load(view, tenPages);
        // Page 0 is there because the layout drew it. Any other number would come from the pass
        // made inside the lambda.
        QCOMPARE(rendered, QList<int>{0});
    }

    void unforcedPassKeepsUpToDatePages() {
        GraphicsViewHandler view;
        showView(view);
        loadAndSettle(view, tenPages);
        // Only page 0 is in view: it was rendered at zoom 1 by the layout;
        // page 1 lies more than a viewport's height below and waits.
        QVERIFY(!page(view, 0)->isDraft);
        for (int number = 1; number < 10; ++number)
            QVERIFY(page(view, number)->isDraft);

        const qint64 before = imageKey(page(view, 0));
        // Page 0 already has an image for the current zoom, so an unforced pass must leave that
        // very image in place.
        view.updateRenderedPages();
        QCOMPARE(imageKey(page(view, 0)), before);

        // The second argument forces a redraw although the zoom is unchanged. The new image
        // arrives later, hence the wait before the keys are compared.
        view.updateRenderedPages(-1, true);
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(imageKey(page(view, 0)) != before);
    }

    void changedZoomRerendersVisiblePages() {
        GraphicsViewHandler view;
        showView(view);
        loadAndSettle(view, tenPages);
        const qint64 pageTwo = imageKey(page(view, 2));
        // The zoom is held twice, in the renderer's factor and in the view's transform. Both are
        // changed by hand here so that the pass below is the plain updateRenderedPages() under
        // test.
        view.rendererWorker->absZoomFactor *= 2;
        view.scale(2, 2);
        view.updateRenderedPages();
        QVERIFY(quirn::test::waitForRenders(view));
        QPdfView* first = page(view, 0);
        QCOMPARE(first->lastZoomFactor, 2.0f);
        // The image has twice the pixels, 1190 for 595 points, and a device pixel ratio of 2. Its
        // logical size stays 595 by 842, so a zoom does not move or resize items in the scene.
        QCOMPARE(first->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(first->pixmap().width(), 1190);
        QCOMPARE(first->boundingRect(), QRectF(0, 0, 595, 842));
        // A rendered neighbour out of view waits until it is seen.
        QCOMPARE(imageKey(page(view, 2)), pageTwo);
        QCOMPARE(page(view, 2)->lastZoomFactor, 1.0f);
    }

    void neighbourStepRendersDrafts() {
        GraphicsViewHandler view;
        showView(view);
        view.resize(400, 1000);
        loadAndSettle(view, tenPages);
        // Pages 0 and 1 in view, 2 within a viewport's height below.
        QVERIFY(!page(view, 2)->isDraft);
        QVERIFY(page(view, 3)->isDraft);
        const qint64 pageTwo = imageKey(page(view, 2));
        // pageGoto() counts from 1 and the page map from 0.
        view.pageGoto(6); // page index 5 at the top, 6 below it
        QVERIFY(quirn::test::waitForRenders(view));
        // The top is at 4245, so the reach runs from about 3265 to 6205. Page 3 ends at 3389 and
        // page 7 starts at 5943, both inside; page 2 ends at 2540 and page 8 starts at 6792, both
        // outside.
        QCOMPARE(view.verticalScrollBar()->value(), 5 * 849);
        // A viewport's height (about 980) ahead on both sides: 3, 4 above, 7 below.
        for (int number : {3, 4, 5, 6, 7})
            QVERIFY2(!page(view, number)->isDraft, qPrintable(QString::number(number)));
        QVERIFY(page(view, 8)->isDraft);
        QVERIFY(page(view, 9)->isDraft);
        // Neighbours already rendered are left alone.
        QCOMPARE(imageKey(page(view, 2)), pageTwo);
    }

    void pageAboveIsRenderedWhenScrollingUp() {
        GraphicsViewHandler view;
        showView(view);
        loadAndSettle(view, tenPages);
        view.pageGoto(10);
        // Page 5 must still be a draft here, or finding it rendered at the end would prove nothing
        // about scrolling up.
        QVERIFY(page(view, 5)->isDraft);
        // The bottom of page 5 comes into view while page 6, already
        // rendered, is the topmost item.
        view.verticalScrollBar()->setValue(6 * 849 - 100);
        // The scroll bar stands at 4994 and page 5 spans 4245 to 5087, so its last 93 points show
        // at the top. Page 3 ends at 3389, some 1600 above.
        view.updateRenderedPages();
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(!page(view, 5)->isDraft);
        // More than a viewport's height above: not rendered for nothing.
        QVERIFY(page(view, 3)->isDraft);
    }

    void farPagesGiveBackTheirImages() {
        const QString thirty = makePdf(dir.filePath("thirty.pdf"), 30);
        GraphicsViewHandler view;
        showView(view);
        loadAndSettle(view, thirty);
        QVERIFY(!page(view, 0)->isDraft);
        view.pageGoto(30);
        QVERIFY(quirn::test::waitForRenders(view));
        // A page that has given back its image is in the same state as one never drawn: a draft
        // showing its placeholder. Later passes can therefore treat both alike.
        for (int number : {0, 1, 2, 3, 4}) {
            QVERIFY(page(view, number)->isDraft);
            QVERIFY(page(view, number)->showsPlaceholder());
        }
        // The view stands near page 29, the last index. The bound of 26 leaves room for a few
        // neighbours but catches images kept from the start of the document.
        for (QPdfView* rendered : view.rendererWorker->renderedPages())
            QVERIFY(rendered->pageNumber >= 26);
        // Back at the top, the first page is rendered again.
        view.pageGoto(1);
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(!page(view, 0)->isDraft);
        // The item covers its full place again, so dropping and redrawing the image has not
        // disturbed the column.
        QCOMPARE(page(view, 0)->boundingRect(), QRectF(0, 0, 595, 842));
    }

    void gotoAcceptsOneToN_data() {
        QTest::addColumn<int>("number");
        // An index from 0, while "number" counts from 1: entering 10 leads to index 9. The first
        // page shares -1 with the invalid entries because both end at scroll position 0.
        QTest::addColumn<int>("topPage"); // -1: the top of the document
        QTest::newRow("first") << 1 << -1;
        QTest::newRow("zero") << 0 << -1;
        QTest::newRow("last") << 10 << 9;
        QTest::newRow("beyond") << 11 << -1;
        QTest::newRow("negative") << -5 << -1;
    }
    void gotoAcceptsOneToN() {
        QFETCH(int, number);
        QFETCH(int, topPage);
        GraphicsViewHandler view;
        showView(view);
        loadAndSettle(view, tenPages);
        // Moves away from the top first. Otherwise an invalid number that did nothing would look
        // the same as one that scrolled to the top.
        view.pageGoto(5);
        view.pageGoto(number);
        // For the last page this is 9 * 849 = 7641.
        const int expected = topPage < 0 ? 0 : int(page(view, topPage)->yOrigin);
        QCOMPARE(view.verticalScrollBar()->value(), expected);
        QCOMPARE(view.getCurrentPageNumber(), std::optional<int>(topPage < 0 ? 0 : topPage));
    }

    void gotoWithoutPages() {
        GraphicsViewHandler view;
        StdoutCapture out;
        view.pageGoto(1);
        // With no pages even number 1 is invalid: a message is printed, and the current page is an
        // empty optional rather than 0.
        QCOMPARE(out.text(), QString("No valid page entered\n"));
        QCOMPARE(view.getCurrentPageNumber(), std::nullopt);
    }

    void pageMapFollowsInsertAndRemove() {
        GraphicsViewHandler view;
        load(view, makePdf(dir.filePath("five.pdf"), 5));
        Renderer& renderer = *view.rendererWorker;
        // A copy of the map, not a reference. It keeps the items under their original numbers
        // while the renderer renumbers its own map.
        auto old = renderer.pages;

        // The page goes into the engine first, then an item is made for the same index.
        renderer.engine().insertPage(3);
        QPdfView* inserted = renderer.loadPdfPageToCurrentView(3, 0, 3000, 1.0);
        QCOMPARE(int(renderer.pages.size()), 6);
        QCOMPARE(renderer.pages.at(3), inserted);
        QCOMPARE(renderer.pages.at(2), old.at(2));
        // Inserting at 3 moves the later items up by one, 3 to 4 and 4 to 5, and keeps the same
        // item objects; those before it stay put.
        QCOMPARE(renderer.pages.at(4), old.at(3));
        QCOMPARE(renderer.pages.at(5), old.at(4));

        // Index 6 equals the page count, so this appends and no existing number may change.
        renderer.engine().insertPage(6);
        QPdfView* appended = renderer.loadPdfPageToCurrentView(6, 0, 6000, 1.0);
        QCOMPARE(int(renderer.pages.size()), 7);
        QCOMPARE(renderer.pages.at(6), appended);
        QCOMPARE(renderer.pages.at(5), old.at(4));

        QCoreApplication::processEvents(); // the new items join the scene
        // Later items move down by one: old page 2 to 1, the inserted one from 3 to 2, the
        // appended one from 6 to 5. The removed item's pointer in "old" is not used after this.
        renderer.removePdfPageFromCurrentView(old.at(1));
        QCOMPARE(int(renderer.pages.size()), 6);
        QCOMPARE(renderer.pages.at(0), old.at(0));
        QCOMPARE(renderer.pages.at(1), old.at(2));
        QCOMPARE(renderer.pages.at(2), inserted);
        // Six entries with 5 as the last key mean that the numbering has no gap.
        QCOMPARE(renderer.pages.rbegin()->first, 5);
        QCOMPARE(renderer.pages.at(5), appended);
    }

    void secondDocumentReplacesTheFirst() {
        const QString three = makePdf(dir.filePath("three.pdf"), 3);
        const QString two = makePdf(dir.filePath("two.pdf"), 2);
        GraphicsViewHandler view;
        load(view, three);
        // Puts one entry in the history, with callbacks that do nothing, so that finding it empty
        // after the second load means it was cleared.
        view.document().history().addToHistory([](const QVariant&) {}, {},
                                               [](const QVariant&) { return QVariant(); }, {});
        load(view, two);
        QCOMPARE(int(view.rendererWorker->pages.size()), 2);
        const QList<QPdfView*> items = pageItemsInScene(view);
        QCOMPARE(items.size(), 2);
        // Each item in the scene must be the one the map holds for its number; an item left over
        // from the three-page file would fail here.
        for (QPdfView* item : items)
            QCOMPARE(view.rendererWorker->pages.at(item->pageNumber), item);
        QVERIFY(view.document().history().timeline().empty());
        QCOMPARE(view.document().history().recentChanges(), 0);
    }

    void loadsInQuickSuccession() {
        // The second request comes before the first layout's items arrived.
        const QString three = makePdf(dir.filePath("three.pdf"), 3);
        GraphicsViewHandler view;
        QSignalSpy finished(&view, &GraphicsViewHandler::layoutFinished);
        view.loadPdfToCurrentView(tenPages);
        QVERIFY(finished.wait(5000));
        // The ten items of the first layout may still be on their way. They must not join the
        // scene beside the three new ones.
        view.loadPdfToCurrentView(three);
        QVERIFY(finished.wait(5000));
        QCoreApplication::processEvents();
        QCOMPARE(pageItemsInScene(view).size(), 3);
        QCOMPARE(int(view.rendererWorker->pages.size()), 3);

        // No event loop turn lies between the two requests, so the first has had no chance to
        // finish its layout.
        view.loadPdfToCurrentView(tenPages);
        view.loadPdfToCurrentView(three);
        // Waits a fixed time instead of for the signal, which would return at the first layout and
        // miss a surplus second one.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 3); // one layout for the two requests
        QCOMPARE(pageItemsInScene(view).size(), 3);
    }

    void failedOpenKeepsTheView() {
        GraphicsViewHandler view;
        load(view, tenPages);
        StdoutCapture out;
        QVERIFY_EXCEPTION_THROWN(view.loadPdfToCurrentView(dir.filePath("missing.pdf")),
                                 std::exception);
        // The open must fail before anything of the current document is given up: both the
        // engine's file and the ten items are still there.
        QCOMPARE(view.document().engine().filename(), tenPages);
        QCOMPARE(pageItemsInScene(view).size(), 10);
    }

    void draftRecordsItsPageSize() {
        // Page 7 is larger than page 0: 10 points wider, 20 points taller.
        const QString mixed = makePdf(dir.filePath("mixed.pdf"), 10, [](pdfEngine& engine) {
            engine.resizePage(engine.getPage(7), 10, 10);
        });
        GraphicsViewHandler view;
        load(view, mixed);
        QPdfView* item = page(view, 7);
        // The page has no image yet, so the size checked next cannot have come from one.
        QVERIFY(item->isDraft);
        QCOMPARE(item->getSize(), (std::pair<float, float>(605, 862)));
        // The end position is the bottom right corner in the scene: page 7 starts at 5943, so it
        // ends at 605, 6805.
        QCOMPARE(item->getEndPos(), (std::pair<float, float>(605, item->yOrigin + 862)));
        QCOMPARE(page(view, 1)->getSize(), (std::pair<float, float>(595, 842)));
    }

    void themeInversion_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("affectsPdf");
        QTest::addColumn<QColor>("paper");
        QTest::newRow("dark, pages too") << 0 << "True" << QColor(Qt::black);
        QTest::newRow("dark, pages untouched") << 0 << "False" << QColor(Qt::white);
        QTest::newRow("light") << 1 << "True" << QColor(Qt::white);
    }
    void themeInversion() {
        QFETCH(int, theme);
        QFETCH(QString, affectsPdf);
        QFETCH(QColor, paper);
        Preferences::updateKeyValue("comboBoxThemeSelect", QString::number(theme));
        Preferences::updateKeyValue("radioButtonAffectsPDF", affectsPdf);
        GraphicsViewHandler view;
        load(view, tenPages);
        // No wait is needed, since the layout has drawn page 0 by the time load() returns.
        const QImage image = page(view, 0)->pixmap().toImage();
        QCOMPARE(image.pixelColor(100, 100), paper);
        // The placeholder of a draft is never inverted.
        QCOMPARE(page(view, 5)->pixmap().size(), QSize(1, 1));
        // A page drawn on the drawing thread is turned there, once.
        QVERIFY(view.rendererWorker->updatePage(page(view, 5), view.zoom()));
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(!page(view, 5)->isDraft);
        // Turning the image twice would bring white paper back, so black here also shows that it
        // happened once.
        QCOMPARE(page(view, 5)->pixmap().toImage().pixelColor(100, 100), paper);
    }

    // Dark pages turn lightness over and keep hue: paper black, text white,
    // a red mark red, a yellow highlight yellow, mid-grey stays mid-grey.
    void darkPagesKeepHue_data() {
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("red") << "1 0 0" << QColor(255, 0, 0);
        QTest::newRow("blue") << "0 0 1" << QColor(0, 0, 255);
        QTest::newRow("yellow") << "1 1 0" << QColor(255, 255, 0);
        QTest::newRow("mid-grey") << "0.5 0.5 0.5" << QColor(127, 127, 127);
        QTest::newRow("black text") << "0 0 0" << QColor(255, 255, 255);
        // The expected colours fit adding 255 minus the largest and smallest channel to each
        // channel. Here 255, 255, 128 gives a shift of -128 and so 127, 127, 0; pure red has a
        // shift of 0 and stays.
        QTest::newRow("pale yellow") << "1 1 0.5" << QColor(127, 127, 0);
    }
    void darkPagesKeepHue() {
        QFETCH(QString, fill);
        QFETCH(QColor, shown);
        Preferences::updateKeyValue("comboBoxThemeSelect", 0);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "True");
        // The content sets the fill colour and fills a rectangle from 100, 500 to 300, 700, with y
        // counted from the bottom of the page.
        const QString path = quirn::test::writeRawPdf(
            dir.filePath("patch.pdf"), {QString("%1 rg 100 500 200 200 re f").arg(fill)});
        GraphicsViewHandler view;
        load(view, path);
        const QImage image = page(view, 0)->pixmap().toImage();
        const double zoom = view.zoom();
        // A tolerance of 2 per channel absorbs rounding, such as 0.5 becoming 127 or 128.
        auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
                   std::abs(a.blue() - b.blue()) <= 2;
        };
        // The patch's middle (200, 600 in PDF space is 200, 242 from the top).
        const QColor patch = image.pixelColor(int(200 * zoom), int(242 * zoom));
        QVERIFY2(near(patch, shown), qPrintable(patch.name()));
        // A spot outside the patch, on bare paper. White must turn to exact black, so no tolerance
        // is used.
        QCOMPARE(image.pixelColor(int(500 * zoom), int(800 * zoom)), QColor(Qt::black));
    }

    // Every pixel turned by the formula, whichever way the row is processed
    // (sixteen pixels at a time and the rest one by one); alpha kept.
    void turnMatchesTheFormula_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("format");
        QTest::newRow("one pixel") << 1 << int(QImage::Format_RGB888);
        QTest::newRow("sixteen") << 16 << int(QImage::Format_RGB888);
        // 37 is two blocks of sixteen and five single pixels, so both ways are used in one row; 16
        // leaves no rest and 1 is nothing but rest.
        QTest::newRow("odd width") << 37 << int(QImage::Format_RGB888);
        QTest::newRow("with alpha") << 37 << int(QImage::Format_RGBA8888);
        QTest::newRow("other format") << 21 << int(QImage::Format_ARGB32);
    }
    void turnMatchesTheFormula() {
        QFETCH(int, width);
        QFETCH(int, format);
        // Seven rows also test the step from row to row: 37 RGB888 pixels take 111 bytes, which
        // QImage pads to 112. None of the formats is premultiplied, so colours read back exactly
        // as set.
        QImage image(width, 7, QImage::Format(format));
        // A fixed seed gives the same pixels in every run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelColor(x, y,
                                    QColor(int(random.bounded(256)), int(random.bounded(256)),
                                           int(random.bounded(256)),
                                           image.hasAlphaChannel() ? 200 : 255));
        // turnLightness() works in place, so the original pixels have to be set aside first.
        const QImage before = image.copy();
        imageHelper::turnLightness(image);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < width; ++x) {
                const QColor c = before.pixelColor(x, y);
                const auto t =
                    darkPage::turned(std::array<int, 3>{c.red(), c.green(), c.blue()}, 255);
                const QColor got = image.pixelColor(x, y);
                QCOMPARE(got, QColor(t[0], t[1], t[2], c.alpha()));
            }
    }

    // A new theme reaches the pages on screen without scrolling them away.
    void themeChangeRestylesShownPages() {
        GraphicsViewHandler view;
        showView(view);
        loadAndSettle(view, tenPages);
        // The same item is read after both theme changes, so a settings update has to restyle the
        // existing items rather than build new ones.
        QPdfView* first = page(view, 0);
        QCOMPARE(first->pixmap().toImage().pixelColor(100, 100), QColor(Qt::white));
        Preferences::updateKeyValue("comboBoxThemeSelect", 0);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "True");
        view.settingsUpdateSuggested();
        QVERIFY(quirn::test::waitForRenders(view));
        QCOMPARE(first->pixmap().toImage().pixelColor(100, 100), QColor(Qt::black));
        const QColor dark = view.backgroundBrush().color();
        // A black page has lightness 0; the background must be clearly lighter or the page edges
        // would vanish.
        QVERIFY(dark.lightness() > 40);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
        view.settingsUpdateSuggested();
        QVERIFY(quirn::test::waitForRenders(view));
        QCOMPARE(first->pixmap().toImage().pixelColor(100, 100), QColor(Qt::white));
        // The counterpart for white pages: the background has to stay visibly darker than the
        // paper.
        QVERIFY(view.backgroundBrush().color().lightness() < 230);
    }

    void wheelZoom_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("zoom");
        // A delta of 120 is one notch of an ordinary wheel. One notch multiplies the zoom by 1.05
        // or divides by it, so a notch up and a notch down cancel out.
        QTest::newRow("control, up") << int(Qt::ControlModifier) << 120 << 1.05;
        QTest::newRow("control, down") << int(Qt::ControlModifier) << -120 << 1 / 1.05;
        QTest::newRow("control and shift scroll")
            << int(Qt::ControlModifier | Qt::ShiftModifier) << -120 << 1.0;
        QTest::newRow("plain scroll") << int(Qt::NoModifier) << -120 << 1.0;
    }
    void wheelZoom() {
        QFETCH(int, modifiers);
        QFETCH(int, delta);
        QFETCH(double, zoom);
        GraphicsViewHandler view;
        showView(view);
        loadAndSettle(view, tenPages);
        // The view reads the application's modifiers, not the event's.
        const auto mods = Qt::KeyboardModifiers(modifiers);
        // A real key press updates the modifiers that the application reports; setting them on the
        // wheel event alone would not.
        if (mods & Qt::ControlModifier)
            QTest::keyPress(&view, Qt::Key_Control, mods);
        QWheelEvent wheel(QPointF(50, 50), view.viewport()->mapToGlobal(QPoint(50, 50)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        // Released without modifiers, so that Control does not appear held in the next row.
        if (mods & Qt::ControlModifier)
            QTest::keyRelease(&view, Qt::Key_Control, Qt::NoModifier);
        QVERIFY(quirn::test::waitForRenders(view));
        QCOMPARE(view.rendererWorker->absZoomFactor, zoom);
        // The view's transform and the renderer's factor have to agree, or pages would be drawn at
        // another resolution than they are shown.
        QCOMPARE(view.transform().m11(), zoom);
        // Rows that do not zoom must scroll instead, and the negative delta moves down from 0.
        // Rows that zoom must also have redrawn page 0 at the new factor.
        if (zoom == 1.0)
            QVERIFY(view.verticalScrollBar()->value() > 0);
        else
            QCOMPARE(page(view, 0)->lastZoomFactor, float(zoom));
    }

    // Every way of zooming stays within the limits.
    void zoomStaysWithinLimits_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("zoom");
        QTest::newRow("set far in") << "set in" << GraphicsViewHandler::MAXZOOM;
        QTest::newRow("set far out") << "set out" << GraphicsViewHandler::MINZOOM;
        QTest::newRow("zoom in steps") << "in" << GraphicsViewHandler::MAXZOOM;
        QTest::newRow("zoom out steps") << "out" << GraphicsViewHandler::MINZOOM;
    }
    void zoomStaysWithinLimits() {
        QFETCH(QString, how);
        QFETCH(double, zoom);
        GraphicsViewHandler view;
        showView(view);
        load(view, tenPages);
        if (how == "set in")
            view.setZoom(1000);
        else if (how == "set out")
            view.setZoom(1e-6);
        // Enough steps to reach the limit and keep pushing against it. For the two "set" rows the
        // loop does nothing.
        for (int i = 0; i < 100; ++i) {
            if (how == "in")
                view.zoomIn();
            else if (how == "out")
                view.zoomOut();
        }
        // The factor must equal the limit exactly, while the transform is built up by repeated
        // scaling and is compared with room for rounding.
        QCOMPARE(view.rendererWorker->absZoomFactor, zoom);
        QVERIFY(qFuzzyCompare(view.transform().m11(), zoom));
    }

    // A first page a point wide is fitted at the largest zoom, not near
    // 1000, and no page image is larger than the cap.
    void narrowFirstPageIsFittedWithinLimits() {
        const QString path = dir.filePath("narrow.pdf");
        quirn::test::writeRawPdf(path, 3, 0, 1, 842);
        GraphicsViewHandler view;
        showView(view);
        // Must be set before loading, since the fit happens as part of the load.
        view.fitWidthOnLoad = true;
        loadAndSettle(view, path);
        QCOMPARE(view.rendererWorker->absZoomFactor, GraphicsViewHandler::MAXZOOM);
        QVERIFY(!page(view, 0)->isDraft);
        for (QPdfView* item : view.rendererWorker->renderedPages()) {
            // The area is computed in double, as the product of two int sides could overflow.
            const QPixmap image = item->pixmap();
            QVERIFY(double(image.width()) * image.height() <= Renderer::MAXPAGEPIXELS);
        }
    }

    // At a zoom where the whole page would exceed the cap, the page is shown
    // as tiles: the part in view is held (drawn where it belongs) and follows
    // the scrolling (the wheel's or a dragged scroll bar's); no image is over
    // the cap, and the item still covers the whole page.
    void largePageShowsThePartInView() {
        // PDF y counts upwards: a square from 432 to 442 above the bottom of an 842 point page
        // lies 400 to 410 below its top.
        const QString path = dir.filePath("large.pdf");
        // A blue square at 300,400 .. 310,410 (page space, y down).
        QVERIFY(!quirn::test::writeRawPdf(path, {"0 0 1 rg 300 432 10 10 re f"}).isEmpty());
        GraphicsViewHandler view;
        showView(view);
        load(view, path);
        const double zoom = GraphicsViewHandler::MAXZOOM;
        view.setZoom(zoom);
        // The first spot is the middle of the square, the second is blank paper far from it, so
        // the tiles held for the first do not serve the second by chance.
        for (const QPointF& spot : {QPointF(305, 405), QPointF(100, 700)}) {
            view.centerOn(page(view, 0)->mapToScene(spot));
            // The second time as a scroll bar dragged there.
            if (spot == QPointF(305, 405))
                view.updateRenderedPages();
            else
                emit view.verticalScrollBar()->sliderReleased();
            QVERIFY(quirn::test::waitForRenders(view));
            QPdfView* item = page(view, 0);
            QCOMPARE(item->tilesZoom(), zoom);
            QCOMPARE(item->boundingRect(), QRectF(0, 0, 595, 842));
            QVERIFY(view.rendererWorker->upToDate(item, zoom));
            // Points into the item's own tiles, so it is valid only until they change; it is used
            // up before the next turn of the loop scrolls on.
            const QPdfView::Tile* under = nullptr;
            for (const auto& entry : item->tiles()) {
                const QPixmap& image = entry.second.image;
                QVERIFY(double(image.width()) * image.height() <= Renderer::MAXPAGEPIXELS);
                if (entry.second.place.contains(spot))
                    under = &entry.second;
            }
            QVERIFY(under);
            const QImage image = under->image.toImage();
            // A tile's place is in page points. Subtracting its corner and multiplying by the zoom
            // turns the spot into a pixel of that tile's image.
            const QPoint at(int((spot.x() - under->place.left()) * zoom),
                            int((spot.y() - under->place.top()) * zoom));
            const QColor expected =
                spot == QPointF(305, 405) ? QColor(Qt::blue) : QColor(Qt::white);
            QCOMPARE(image.pixelColor(at), expected);
        }
    }

    // A page whose drawing runs over the time limit shows as not rendered,
    // with a message; the window goes on, and the page is not tried again
    // until a forced pass.
    void runawayPageIsNotRendered() {
        const QString path = dir.filePath("runaway.pdf");
        // Forms drawing forms, 16 of each, 12 deep.
        QByteArray pdf = "%PDF-1.7\n";
        QList<int> offsets;
        // Notes where the object starts before writing it, and returns its number. Numbers count
        // from 1, so the new size of the list is the number.
        auto add = [&](const QByteArray& body) {
            offsets << pdf.size();
            pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
            return offsets.size();
        };
        // The length counts the data alone, without the line break before "endstream".
        auto stream = [](const QByteArray& data, const QByteArray& extra) {
            return "<< /Length " + QByteArray::number(data.size()) + " " + extra + " >>\nstream\n" +
                   data + "\nendstream";
        };
        int below =
            add(stream("0 0 1 rg 0 0 1 1 re f", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"));
        // Each level draws the form below it 16 times, so the top one asks for 16 to the power of
        // 12 squares, about 280 million million, from a file that stays small.
        for (int level = 0; level < 12; ++level) {
            QByteArray body;
            for (int i = 0; i < 16; ++i)
                body += "q 1 0 0 1 " + QByteArray::number(i % 2) + " 0 cm /F Do Q ";
            below = add(stream(body, "/Type /XObject /Subtype /Form /BBox [0 0 595 842] "
                                     "/Resources << /XObject << /F " +
                                         QByteArray::number(below) + " 0 R >> >>"));
        }
        const int content = add(stream("q 100 0 0 100 50 50 cm /Top Do Q", ""));
        // Page and page tree refer to each other, so the tree's number is worked out ahead. With
        // 14 objects written, the page becomes 15 and the tree 16; adding an object in between
        // would break the reference.
        const int pages = offsets.size() + 2;
        const int pageObject = add(
            "<< /Type /Page /Parent " + QByteArray::number(pages) +
            " 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(content) +
            " 0 R /Resources << /XObject << /Top " + QByteArray::number(below) + " 0 R >> >> >>");
        add("<< /Type /Pages /Kids [" + QByteArray::number(pageObject) + " 0 R] /Count 1 >>");
        const int catalog =
            add("<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
        const int xref = pdf.size();
        // The table has one entry more than there are objects, for the free entry 0. Each entry
        // must be exactly 20 bytes, hence the ten-digit offsets and the space before the line
        // break.
        pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (int offset : offsets)
            pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root " +
               QByteArray::number(catalog) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) +
               "\n%%EOF\n";
        QVERIFY(quirn::test::writeBytes(path, pdf));

        // The limit belongs to pdfEngine as a whole, not to one view, so the old value is kept to
        // be put back for later tests.
        const int kept = pdfEngine::renderTimeLimit();
        pdfEngine::setRenderTimeLimit(300);
        GraphicsViewHandler view;
        showView(view);
        QSignalSpy messages(&view, &GraphicsViewHandler::statusMessage);
        StdoutCapture out;
        load(view, path);
        // An unforced pass after the failed drawing. The count of one message below shows that it
        // did not try the page again.
        view.updateRenderedPages();
        QVERIFY(quirn::test::waitForRenders(view));
        // Put back ahead of the checks below, because a failed check leaves the function at once.
        pdfEngine::setRenderTimeLimit(kept);
        QVERIFY(page(view, 0)->showsPlaceholder());
        QCOMPARE(out.text().count("took longer"), 1);
        QCOMPARE(messages.size(), 1);
        // The message counts pages from 1, so item 0 is reported as page 1.
        QVERIFY(messages.at(0).at(0).toString().contains("Page 1 took longer"));
        pdfEngine::setRenderTimeLimit(300);
        // A forced pass does try again, and with the short limit set once more it runs over a
        // second time, which makes two messages in the capture.
        view.updateRenderedPages(-1, true);
        QVERIFY(quirn::test::waitForRenders(view));
        pdfEngine::setRenderTimeLimit(kept);
        QCOMPARE(out.text().count("took longer"), 2);
    }

    void saveAndTerminate() {
        const QString path = makePdf(dir.filePath("save.pdf"), 2);
        GraphicsViewHandler view;
        load(view, path);
        StdoutCapture out;
        QCOMPARE(view.document().save(), std::optional<QString>(path));
        QVERIFY(out.text().contains("Cleaning up pdf"));

        Preferences::updateKeyValue("radioButtonSaveOnExit", "True");
        // Read after the save above, so a later time could only come from another write during
        // terminate().
        const QDateTime before = QFileInfo(path).lastModified();
        view.terminate(); // no changes: nothing saved
        QCOMPARE(QFileInfo(path).lastModified(), before);
        // The capture also holds the earlier output of save(), so the end of the text is checked.
        QVERIFY(out.text().endsWith("Terminating Viewer\n"));

        GraphicsViewHandler empty;
        // A view with no document open has no path to return, so save() gives an empty optional.
        QCOMPARE(empty.document().save(), std::nullopt);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code is included
// below; without it the meta-object that lists the test slots would be missing.
QUIRN_TEST_MAIN(TestView)
#include "test_view.moc"
