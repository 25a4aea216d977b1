#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "openDocument.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfFixtures.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <vector>

namespace {

// A page filled with `rgb` ("1 0 0") and some work for the drawing thread.
QString colouredPage(const QString& rgb) {
    QString ops = rgb + " rg 0 0 595 842 re f\n";
    for (int i = 0; i < 3000; ++i)
        ops += QString("%1 rg %2 %3 20 20 re f\n").arg(rgb).arg(i % 500).arg(i % 800);
    return ops;
}

QPdfView* page(GraphicsViewHandler& view, int number) {
    return view.rendererWorker->pages.at(number);
}

// The colour the page item shows at a point of the page.
QRgb shownAt(QPdfView* item, const QPointF& pagePoint) {
    const QImage image = item->pixmap().toImage();
    const double zoom = image.devicePixelRatio();
    const QPointF at = pagePoint * zoom;
    return image.pixel(at.toPoint());
}

void scrollTo(GraphicsViewHandler& view, int number) {
    view.verticalScrollBar()->setValue(
        int(page(view, number)->yOrigin * view.rendererWorker->absZoomFactor));
    view.updateRenderedPages();
}

} // namespace

// Page images drawn off the GUI thread reach the right page of the right
// document, or nothing: a render that was overtaken by scrolling, an edit,
// a deletion or another document is dropped.
class TestBackgroundRender : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString pdf(const QString& name, const QString& rgb, int pages) {
        QStringList contents;
        for (int i = 0; i < pages; ++i)
            contents << colouredPage(rgb);
        return quirn::test::writeRawPdf(dir.filePath(name), contents);
    }

private slots:
    // A page that scrolled away before its image came stays a draft, and is
    // rendered when it comes back.
    void scrolledAwayPageRendersOnReturn() {
        GraphicsViewHandler view;
        QVERIFY(quirn::test::showLoaded(view, pdf("thirty.pdf", "0 0.5 0", 30)));
        QPdfView* far = page(view, 20);
        QVERIFY(far->isDraft);
        scrollTo(view, 20);
        QVERIFY(view.rendererWorker->rendersPending());
        scrollTo(view, 0);
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(far->isDraft);
        QVERIFY(far->showsPlaceholder());
        QVERIFY(!view.rendererWorker->renderedPages().count(far));

        scrollTo(view, 20);
        QTRY_VERIFY(!far->isDraft);
        const QRgb shown = shownAt(far, QPointF(300, 400));
        QVERIFY(qRed(shown) < 10 && qGreen(shown) > 100 && qBlue(shown) < 10);
    }

    // A page read for a render that scrolling then cancelled gives its
    // drawing back once it is far from view, as a rendered page gives back
    // its image: scrolling through a long document keeps only what is near.
    void cancelledPageGivesBackItsDrawing() {
        GraphicsViewHandler view;
        QVERIFY(quirn::test::showLoaded(view, pdf("thirty.pdf", "0 0.5 0", 30)));
        Renderer& renderer = *view.rendererWorker;
        QPdfView* far = page(view, 20);
        scrollTo(view, 20);
        // Read on a turn of the event loop, its render started.
        QTRY_VERIFY(renderer.holdsDrawing(far));
        scrollTo(view, 0);
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(far->isDraft);
        QVERIFY(!renderer.holdsDrawing(far));
        for (QPdfView* held : renderer.heldPages())
            QVERIFY2(held->pageNumber < 5, qPrintable(QString::number(held->pageNumber)));
        // It is read again when it comes back.
        scrollTo(view, 20);
        QTRY_VERIFY(!far->isDraft);
    }

    // What was on its way when the page changed is never shown: the page
    // shows its new content (edited), is gone (deleted), or the new
    // document's page is shown (another document).
    void staleImagesAreDropped_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("page edited") << 0;
        QTest::newRow("page deleted") << 1;
        QTest::newRow("document replaced") << 2;
    }
    void staleImagesAreDropped() {
        QFETCH(int, change);
        GraphicsViewHandler view;
        // Edited: pages the program made, which take notes as any would.
        const QString first = change == 0 ? quirn::test::makePdf(dir.filePath("white.pdf"), 3)
                                           : pdf("red.pdf", "1 0 0", 3);
        QVERIFY(quirn::test::showLoaded(view, first));
        Renderer& renderer = *view.rendererWorker;
        std::vector<QPdfView*> delivered;
        connect(&renderer, &Renderer::pageRendered, this,
                [&delivered](QPdfView* to) { delivered.push_back(to); });
        // Page 1 is drawn at another zoom, and the change comes once that
        // image is made, before it reaches the page.
        QPdfView* item = page(view, 0);
        const double zoom = view.zoom();
        renderer.updatePage(item, zoom * 1.5);
        renderer.waitForDrawingThread();
        QVERIFY(renderer.rendersPending());
        if (change == 0) {
            // A text box with a blue background.
            const AnnotRef box =
                pdfAnnot::createFreeText(item->page, QRectF(100, 80, 400, 40), " ");
            pdfAnnot::setColor(box, {0, 0, 1});
            pdfAnnot::update(box);
            emit view.document().pageChanges().contentChanged(&view.document().engine(), 0);
        } else if (change == 1) {
            pageEdits::deletePage(view.document().edits(), item->page);
            item = nullptr;
        } else {
            QVERIFY(quirn::test::loadAndWaitForLayout(view, pdf("blue.pdf", "0 0 1", 3)));
            item = page(view, 0);
        }
        QVERIFY(quirn::test::waitForRenders(view));
        QCoreApplication::processEvents();
        for (QPdfView* to : delivered) {
            bool known = false;
            for (const auto& entry : renderer.pages)
                known = known || entry.second == to;
            QVERIFY(known);
        }
        if (change == 0) {
            QCOMPARE(int(delivered.size()), 1);
            QTRY_VERIFY(!item->isDraft);
            QCOMPARE(item->lastZoomFactor, float(zoom));
            // The box where the old image had white.
            QCOMPARE(shownAt(item, QPointF(300, 100)), qRgb(0, 0, 255));
            QCOMPARE(shownAt(item, QPointF(300, 400)), qRgb(255, 255, 255));
        } else if (change == 1) {
            QCOMPARE(int(renderer.pages.size()), 2);
        } else {
            QTRY_VERIFY(!item->isDraft);
            QCOMPARE(shownAt(item, QPointF(300, 400)), qRgb(0, 0, 255));
        }
    }

    // The page a layout shows first is drawn on the drawing thread while the
    // other pages' items are made: once shown it has its image, and a
    // layout or a close that comes first leaves no stale or freed image.
    void firstPageDrawnBesideTheColumn_data() {
        QTest::addColumn<int>("next");
        QTest::newRow("shown") << 0;
        QTest::newRow("another document laid out first") << 1;
        QTest::newRow("view closed first") << 2;
    }
    void firstPageDrawnBesideTheColumn() {
        QFETCH(int, next);
        auto view = std::make_unique<GraphicsViewHandler>();
        view->fitWidthOnLoad = true;
        view->loadPdfToCurrentView(pdf("green.pdf", "0 1 0", 40));
        if (next == 0) {
            view->layOutNow();
        } else {
            // The layout's own half: the first page is still drawing.
            QVERIFY(view->rendererWorker->layOutNow());
            if (next == 1) {
                view->loadPdfToCurrentView(pdf("blue.pdf", "0 0 1", 40));
                view->layOutNow();
            } else {
                view.reset();
                QCoreApplication::processEvents();
                return;
            }
        }
        QPdfView* item = page(*view, 0);
        QVERIFY(!item->isDraft);
        QCOMPARE(item->lastZoomFactor, float(view->rendererWorker->absZoomFactor));
        QCOMPARE(shownAt(item, QPointF(300, 400)), next == 0 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
        QVERIFY(quirn::test::waitForRenders(*view));
        QCOMPARE(shownAt(item, QPointF(300, 400)), next == 0 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
    }

    // Closing the view while pages are on their way waits for the drawing
    // thread (a use after free here is what the sanitizers would catch).
    void closingWhileRendering() {
        auto view = std::make_unique<GraphicsViewHandler>();
        QVERIFY(quirn::test::showLoaded(*view, pdf("ten.pdf", "0 0 1", 10)));
        view->updateRenderedPages(-1, true);
        QVERIFY(view->rendererWorker->rendersPending());
        view.reset();
        QCoreApplication::processEvents();
    }
};

QUIRN_TEST_MAIN(TestBackgroundRender)
#include "test_backgroundrender.moc"
