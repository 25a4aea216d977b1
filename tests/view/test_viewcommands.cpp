#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfFixtures.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>

using quirn::test::makePdf;
using quirn::test::readBytes;
using quirn::test::runTool;
using quirn::test::StdoutCapture;
using quirn::test::textLine;
using quirn::test::writeRawPdf;

namespace {

// Page sizes as poppler reads them ("595 x 842" each), after qpdf found the
// file sound.
QStringList checkedPageSizes(const QString& path) {
    int code = -1;
    const QString check = runTool("qpdf", {"--check", path}, &code);
    if (code != 0)
        return {"qpdf: " + check};
    const QString info = runTool("pdfinfo", {"-f", "1", "-l", "100000", path});
    QStringList sizes;
    const QRegularExpression line("Page\\s+\\d+ size:\\s+([\\d.]+ x [\\d.]+)");
    for (auto it = line.globalMatch(info); it.hasNext();)
        sizes << it.next().captured(1);
    const QRegularExpression pages("Pages:\\s+(\\d+)");
    if (pages.match(info).captured(1).toInt() != sizes.size())
        return {"pdfinfo page count disagrees: " + info};
    return sizes;
}

QStringList repeated(const QString& size, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << size;
    return list;
}

} // namespace

// Page commands, find, zoom and clipboard images of the view, judged in the
// view's page column and in the saved file.
class TestViewCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    void load(GraphicsViewHandler& view, const QString& path) {
        QVERIFY(quirn::test::loadAndWaitForLayout(view, path));
        QCoreApplication::processEvents();
        view.updateRenderedPages();
    }

    void show(GraphicsViewHandler& view) {
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    // Every item is the page its number says, and the column has no gaps or
    // overlaps: each page sits the gap below the one before.
    void verifyColumn(GraphicsViewHandler& view) {
        const auto& pages = view.rendererWorker->pages;
        QCOMPARE(int(pages.size()), view.document().engine().pageCount());
        double y = 0;
        int expected = 0;
        for (const auto& [number, item] : pages) {
            QCOMPARE(number, expected++);
            QCOMPARE(item->pageNumber, number);
            QCOMPARE(item->page.number(), number);
            QCOMPARE(item->pos().y(), y);
            QCOMPARE(double(item->yOrigin), y);
            y += double(item->getSize().second) + Renderer::DEFAULTPAGESPACE;
        }
        const QRectF rect = view.scene()->sceneRect();
        QCOMPARE(rect.bottom(), y - Renderer::DEFAULTPAGESPACE);
    }

    QPdfView* item(GraphicsViewHandler& view, int number) {
        return view.rendererWorker->pages.at(number);
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
    }

    void insertAfterActivePage_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("active");
        QTest::newRow("after page 2 of 5") << 5 << 1;
        QTest::newRow("after the last page") << 3 << 2;
        QTest::newRow("after the only page") << 1 << 0;
    }

    void insertAfterActivePage() {
        QFETCH(int, pages);
        QFETCH(int, active);
        const QString path = makePdf(dir->filePath("insert.pdf"), pages);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.pageGoto(active + 1);
        QCOMPARE(*view.getCurrentPageNumber(), active);
        QPdfView* following = pages > active + 1 ? item(view, active + 1) : nullptr;
        QVERIFY(view.pageInsertHere());
        QCoreApplication::processEvents(); // the new item joins the scene
        verifyColumn(view);
        if (following)
            QCOMPARE(following->pageNumber, active + 2);
        QVERIFY(item(view, active + 1)->scene());
        // Only a save writes it.
        QCOMPARE(checkedPageSizes(path), repeated("595 x 842", pages));
        QVERIFY(view.document().save(false));
        QCOMPARE(checkedPageSizes(path), repeated("595 x 842", pages + 1));
    }

    void deleteActivePage() {
        const QString path = makePdf(dir->filePath("delete.pdf"), 3);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.pageGoto(2);
        const PdfPage deletedPage = item(view, 1)->page;
        QPdfView* last = item(view, 2);
        QCOMPARE(view.pageDeleteActive(), std::optional<bool>(true));
        // The handle of the deleted page acts on nothing any more.
        QVERIFY(!deletedPage.isValid());
        QCOMPARE(last->pageNumber, 1);
        verifyColumn(view);
        QCOMPARE(checkedPageSizes(path), repeated("595 x 842", 3));
        QVERIFY(view.document().save(false));
        QCOMPARE(checkedPageSizes(path), repeated("595 x 842", 2));
    }

    // Undo entries of a page deleted without an entry of its own do nothing,
    // and never act on the page that took its place.
    void historyOfADeletedPage() {
        const QString path = makePdf(dir->filePath("history.pdf"), 3);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        pdfEngine& pdf = view.document().engine();
        const AnnotRef box =
            pdfAnnot::createFreeText(pdf.getPage(1), QRectF(72, 72, 200, 50), "gone with page");
        historyEntries::recordCreation(view.document().history(), box, [](const PdfPage& page) {
            return pdfAnnot::createFreeText(page, QRectF(72, 72, 200, 50), "again");
        });
        const AnnotRef other =
            pdfAnnot::createFreeText(pdf.getPage(2), QRectF(72, 72, 200, 50), "stays");
        QVERIFY(pdf.deletePage(1));
        view.applyPageDeleted(1);
        StdoutCapture capture;
        view.document().history().undo();
        view.document().history().redo();
        view.document().history().undo();
        QVERIFY(pdf.annotExists(other));
        QCOMPARE(pdf.annotations(pdf.getPage(1)).size(), size_t(1));
        QVERIFY(view.document().save(false));
        QCOMPARE(checkedPageSizes(path), repeated("595 x 842", 2));
    }

    void commandPageIsUnderTheCentre_data() {
        QTest::addColumn<double>("top"); // scene y at the viewport's top edge
        QTest::addColumn<int>("expected");
        // Page 2 spans 849 .. 1691; at zoom 0.4 the view is about 1000 points high.
        QTest::newRow("page 2 from its top") << 849.0 << 1;
        QTest::newRow("bottom third of page 1 above page 2") << 842.0 * 2 / 3 << 1;
        QTest::newRow("page 1 fills the centre") << 300.0 << 0;
        QTest::newRow("gap at the centre, page 1 nearer") << -1.0 << 0;
    }

    // The page commands act on the page the user sees in the middle of the
    // view, not on a strip of a page at its top edge.
    void commandPageIsUnderTheCentre() {
        QFETCH(double, top);
        QFETCH(int, expected);
        const QString path = makePdf(dir->filePath("centre.pdf"), 4);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.setZoom(0.4);
        const double half = view.viewport()->height() / 2.0 / 0.4;
        // The centre 2 points below page 1's lower edge, in the 7-point gap.
        const double scrollTo = top >= 0 ? top : 842 + 2 - half;
        view.verticalScrollBar()->setValue(int(std::lround(scrollTo * 0.4)));
        QCoreApplication::processEvents();
        QCOMPARE(view.commandPageNumber(), std::optional<int>(expected));
        const PdfPage target = item(view, expected)->page;
        QCOMPARE(view.pageDeleteActive(), std::optional<bool>(true));
        QVERIFY(!target.isValid());
        verifyColumn(view);
    }

    void pageCommandsUndoInTheColumn_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("insert") << "insert";
        QTest::newRow("delete") << "delete";
        QTest::newRow("extend") << "extend";
        QTest::newRow("move") << "move";
    }

    // Undo and redo of a page command: the column follows each step, and an
    // undone deletion brings the page's own item back with its note.
    void pageCommandsUndoInTheColumn() {
        QFETCH(QString, command);
        const QString path = makePdf(dir->filePath("undo.pdf"), 3);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        pdfEngine& pdf = view.document().engine();
        const AnnotRef note =
            pdfAnnot::createFreeText(pdf.getPage(1), QRectF(72, 72, 200, 50), "note");
        std::vector<PdfPage> pages;
        QStringList sizes;
        for (int i = 0; i < 3; ++i) {
            pages.push_back(pdf.getPage(i));
            sizes << QString::number(pdf.getPageSize(i).height());
        }
        view.pageGoto(2);
        QCOMPARE(view.commandPageNumber(), std::optional<int>(1));
        if (command == "insert")
            QVERIFY(view.pageInsertHere());
        else if (command == "delete")
            QCOMPARE(view.pageDeleteActive(), std::optional<bool>(true));
        else if (command == "extend")
            QVERIFY(view.pageExtendActive());
        else
            QVERIFY(view.pageMoveActive(2));
        QCoreApplication::processEvents();
        verifyColumn(view);
        auto shownAsBefore = [&] {
            QCOMPARE(int(view.rendererWorker->pages.size()), 3);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(item(view, i)->page, pages[size_t(i)]);
                QCOMPARE(QString::number(pdf.getPageSize(i).height()), sizes[i]);
            }
            QVERIFY(pdf.annotExists(note));
            QCOMPARE(note.page(), item(view, 1)->page);
        };
        view.document().history().undo();
        QCoreApplication::processEvents();
        verifyColumn(view);
        shownAsBefore();
        view.document().history().redo();
        QCoreApplication::processEvents();
        verifyColumn(view);
        QVERIFY(item(view, 0)->page == pages[0]);
        view.document().history().undo();
        QCoreApplication::processEvents();
        verifyColumn(view);
        shownAsBefore();
    }

    void onlyPageIsNotDeleted() {
        const QString path = makePdf(dir->filePath("only.pdf"), 1);
        const QByteArray before = readBytes(path);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        QSignalSpy messages(&view, &GraphicsViewHandler::statusMessage);
        QCOMPARE(view.pageDeleteActive(), std::optional<bool>(false));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QString("The only page of a document cannot be deleted"));
        QCOMPARE(view.document().engine().pageCount(), 1);
        QVERIFY(item(view, 0)->page.isValid());
        QVERIFY(view.document().history().timeline().empty());
        QCOMPARE(readBytes(path), before);
    }

    void deleteWithoutVisiblePage() {
        GraphicsViewHandler view;
        QCOMPARE(view.pageDeleteActive(), std::nullopt);
        QVERIFY(!view.pageInsertHere());
    }

    void extendMovesThePagesBelow() {
        const QString path = makePdf(dir->filePath("extend.pdf"), 3);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        QVERIFY(view.pageExtendActive());
        verifyColumn(view);
        QVERIFY(view.document().save(false));
        QCOMPARE(checkedPageSizes(path), (QStringList{"605 x 862", "595 x 842", "595 x 842"}));
    }

    void movePage_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("down") << 1 << 2;
        QTest::newRow("up") << 2 << 1;
        QTest::newRow("first to last") << 0 << 3;
        QTest::newRow("last to first") << 3 << 0;
    }

    // The page goes with its content and size; the view stays on it.
    void movePage() {
        QFETCH(int, from);
        QFETCH(int, to);
        const QString path = makePdf(dir->filePath("move.pdf"), 4, [from](pdfEngine& pdf) {
            pdf.resizePage(pdf.getPage(from), 10, 10);
        });
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.pageGoto(from + 1);
        QPdfView* moving = item(view, from);
        QVERIFY(view.pageMoveActive(to));
        QCOMPARE(moving->pageNumber, to);
        QCOMPARE(*view.getCurrentPageNumber(), to);
        verifyColumn(view);
        QStringList sizes = repeated("595 x 842", 4);
        sizes[to] = "605 x 862";
        QVERIFY(view.document().save(false));
        QCOMPARE(checkedPageSizes(path), sizes);
    }

    // A short document after a long one scrolls no further than its pages.
    void sceneRectFollowsTheDocument() {
        const QString longDoc = makePdf(dir->filePath("long.pdf"), 40);
        const QString shortDoc = makePdf(dir->filePath("short.pdf"), 2);
        GraphicsViewHandler view;
        show(view);
        load(view, longDoc);
        QVERIFY(view.scene()->sceneRect().height() > 39 * 842);
        load(view, shortDoc);
        QCOMPARE(view.scene()->sceneRect(), QRectF(0, 0, 595, 2 * 842 + 7));
    }

    // The page and the height on it (page space) at the viewport's centre.
    std::pair<int, double> atCentre(GraphicsViewHandler& view) {
        const QPointF centre = view.mapToScene(view.viewport()->rect().center());
        for (const auto& [number, page] : view.rendererWorker->pages)
            if (page->sceneBoundingRect().contains(centre))
                return {number, page->mapFromScene(centre).y()};
        return {-1, 0};
    }

    // The find marks in the scene, in scene space.
    QList<QRectF> marks(GraphicsViewHandler& view) {
        QList<QRectF> found;
        for (QGraphicsItem* i : view.scene()->items())
            if (i->type() == QGraphicsRectItem::Type)
                found << i->sceneBoundingRect();
        return found;
    }

    void find_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("shown");
        QTest::newRow("first hit from the page on screen") << 0 << "marker" << 2;
        QTest::newRow("hit on the page on screen") << 2 << "marker" << 2;
        QTest::newRow("wraps around") << 5 << "marker" << 2;
        QTest::newRow("hit on the last page") << 0 << "finale" << 5;
        QTest::newRow("only the page on screen") << 3 << "lonely" << 3;
        QTest::newRow("no hit") << 1 << "absent" << -1;
    }

    // Find scrolls the hit to the middle of the viewport and marks it; a
    // click in the view takes the marks away.
    void find() {
        QFETCH(int, start);
        QFETCH(QString, needle);
        QFETCH(int, shown);
        const QString path = writeRawPdf(dir->filePath("find.pdf"),
                                         {textLine("one"), textLine("two"),
                                          textLine("a marker here", 300), textLine("lonely", 500),
                                          textLine("marker again"), textLine("the finale", 400)});
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.pageGoto(start + 1);
        QCOMPARE(*view.getCurrentPageNumber(), start);
        const int scrolled = view.verticalScrollBar()->value();
        QSignalSpy messages(&view, &GraphicsViewHandler::statusMessage);
        view.pageFind(needle);
        QTRY_VERIFY(!view.findRunning());
        const bool reported = !messages.isEmpty() && messages.last().at(0).toString() ==
                                                         QString("\"%1\" not found").arg(needle);
        QCOMPARE(reported, shown < 0);
        if (shown < 0) {
            QCOMPARE(view.verticalScrollBar()->value(), scrolled);
            QVERIFY(marks(view).isEmpty());
            return;
        }
        const auto [page, y] = atCentre(view);
        QCOMPARE(page, shown);
        const QList<QRectF> found = marks(view);
        QCOMPARE(found.size(), 1);
        // The mark covers the word, whose baseline is at y, and sits at the
        // viewport's centre.
        const QRectF word = item(view, shown)->mapRectFromScene(found.first());
        const double baseline = shown == 2 ? 300 : shown == 3 ? 500 : 400;
        QVERIFY2(word.top() < baseline - 7 && word.bottom() > baseline && word.left() < 100 &&
                     word.width() > 20,
                 qPrintable(QString("%1 %2 %3 %4")
                                .arg(word.left())
                                .arg(word.top())
                                .arg(word.width())
                                .arg(word.height())));
        QVERIFY2(std::abs(y - word.center().y()) < 2, qPrintable(QString::number(y)));
        QVERIFY(view.mapToScene(view.viewport()->rect()).boundingRect().contains(found.first()));

        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                          view.viewport()->rect().center());
        QVERIFY(marks(view).isEmpty());
    }

    // Find Next walks the hits in reading order, hit by hit on a page, on to
    // the next page with a hit and round from the end; Find Previous walks
    // back. All hits of the page shown are marked; a key press takes the
    // marks away, a modifier alone does not.
    void findNextWalksTheHits() {
        const QString path = writeRawPdf(
            dir->filePath("walk.pdf"),
            {textLine("nothing"), textLine("walk here", 200) + textLine("and walk there", 600),
             textLine("none"), textLine("a walk", 300), textLine("rest")});
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        // (page, baseline) of each hit, in order.
        const QList<QPair<int, double>> hits{{1, 200}, {1, 600}, {3, 300}};
        auto verifyShown = [&](int hit) {
            QTRY_VERIFY(!view.findRunning());
            const auto [page, y] = atCentre(view);
            QVERIFY2(page == hits[hit].first && std::abs(y - (hits[hit].second - 4)) < 6,
                     qPrintable(
                         QString("hit %1 wanted, page %2 at %3 shown").arg(hit).arg(page).arg(y)));
            QCOMPARE(marks(view).size(), hits[hit].first == 1 ? 2 : 1);
        };
        view.pageFind("WALK");
        verifyShown(0);
        for (const int next : {1, 2, 0, 1}) {
            view.findNext("walk");
            verifyShown(next);
        }
        for (const int previous : {0, 2, 1}) {
            view.findNext("walk", true);
            verifyShown(previous);
        }
        QTest::keyClick(&view, Qt::Key_Shift);
        QCOMPARE(marks(view).size(), 2);
        QTest::keyClick(&view, Qt::Key_Down);
        QVERIFY(marks(view).isEmpty());
        // Another text starts from the page on screen.
        view.findNext("rest");
        QTRY_VERIFY(!view.findRunning());
        QCOMPARE(atCentre(view).first, 4);
    }

    void escapeCancelsFind() {
        QStringList pages;
        for (int i = 0; i < 400; ++i)
            pages << textLine(QString("filler page %1").arg(i));
        const QString path = writeRawPdf(dir->filePath("long.pdf"), pages);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        QSignalSpy messages(&view, &GraphicsViewHandler::statusMessage);
        view.pageFind("nowhere");
        QVERIFY(view.findRunning());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.findRunning());
        QCOMPARE(messages.last().at(0).toString(), QString("Search cancelled"));
        QCOMPARE(*view.getCurrentPageNumber(), 0);
    }

    void fitWidthBeforeTheFirstRender_data() {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("style's scroll bar") << QString();
        // The style sheet's scroll bar takes less room than the style's
        // metric says (which counts the margins and the border).
        QTest::newRow("style sheet's scroll bar") << QString(
            "QScrollBar:vertical { width: 16px; margin: 16px 2px; border: 1px solid gray; }");
    }

    // The fitted zoom is in place before page 0 is rendered, so its first
    // image already has it, and it is the zoom a later fit keeps.
    void fitWidthBeforeTheFirstRender() {
        QFETCH(QString, sheet);
        const QString path = makePdf(dir->filePath("fit.pdf"), 20);
        GraphicsViewHandler view;
        view.setStyleSheet(sheet);
        show(view);
        view.fitWidthOnLoad = true;
        QVERIFY(quirn::test::loadAndWaitForLayout(view, path));
        const double zoom = view.rendererWorker->absZoomFactor;
        QCOMPARE(item(view, 0)->lastZoomFactor, float(zoom));
        QCOMPARE(view.transform().m11(), zoom);
        QTest::qWait(20);
        QVERIFY(view.verticalScrollBar()->isVisible());
        // Page 0 fills the viewport's width, scroll bar and all.
        QVERIFY2(qAbs(595 * zoom - view.viewport()->width()) < 1.5,
                 qPrintable(QString("%1 %2").arg(595 * zoom).arg(view.viewport()->width())));
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        // Fitting again, as after the window's first resize, renders nothing again.
        const qint64 image = item(view, 0)->pixmap().cacheKey();
        view.zoomToFit();
        QCOMPARE(view.rendererWorker->absZoomFactor, zoom);
        QCOMPARE(item(view, 0)->pixmap().cacheKey(), image);
    }

    // The document given at start is laid out and placed at once, before
    // the event loop runs; the layout's own turn then changes nothing.
    void layOutNowPlacesTheWholeColumn() {
        const QString path = makePdf(dir->filePath("now.pdf"), 12);
        GraphicsViewHandler view;
        show(view);
        view.fitWidthOnLoad = true;
        QSignalSpy finished(&view, &GraphicsViewHandler::layoutFinished);
        view.loadPdfToCurrentView(path);
        QVERIFY(view.rendererWorker->pages.empty());
        view.layOutNow();
        QCOMPARE(finished.count(), 1);
        verifyColumn(view);
        std::vector<QPdfView*> placed;
        for (const auto& entry : view.rendererWorker->pages) {
            QCOMPARE(entry.second->scene(), view.scene());
            placed.push_back(entry.second);
        }
        QVERIFY(!item(view, 0)->isDraft);
        QCOMPARE(item(view, 0)->lastZoomFactor, float(view.rendererWorker->absZoomFactor));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        std::vector<QPdfView*> after;
        for (const auto& entry : view.rendererWorker->pages)
            after.push_back(entry.second);
        QVERIFY(after == placed);
        QCOMPARE(view.scene()->items().size(), int(placed.size()));
        // Nothing waits any more: a second call lays out nothing.
        view.layOutNow();
        QCOMPARE(finished.count(), 1);
        // A later load is laid out on the event loop as before.
        view.loadPdfToCurrentView(path);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 2);
        QTest::qWait(20);
        verifyColumn(view);
    }

    void zoomSteps() {
        const QString path = makePdf(dir->filePath("zoom.pdf"), 2);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.zoomIn();
        view.zoomIn();
        view.zoomIn();
        QVERIFY(qFuzzyCompare(view.rendererWorker->absZoomFactor, 1.1 * 1.1 * 1.1));
        view.zoomOut();
        QVERIFY(qFuzzyCompare(view.rendererWorker->absZoomFactor, 1.1 * 1.1));
        view.zoomToFit();
        // Once the scroll bars have settled, the page fills the viewport's
        // width, scroll bar and all.
        QTRY_VERIFY(qAbs(595 * view.rendererWorker->absZoomFactor - view.viewport()->width()) < 1);
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        // Fitting again changes nothing and renders nothing.
        QPdfView* first = view.rendererWorker->pages.at(0);
        const qint64 image = first->pixmap().cacheKey();
        const double zoom = view.rendererWorker->absZoomFactor;
        view.zoomToFit();
        QCOMPARE(view.rendererWorker->absZoomFactor, zoom);
        QCOMPARE(first->pixmap().cacheKey(), image);
    }

    // A page that cannot be rendered stays a draft and is tried again.
    void failedRenderKeepsTheDraft() {
        const QString path = makePdf(dir->filePath("draft.pdf"), 10);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        QPdfView* page = item(view, 7);
        QVERIFY(page->isDraft);
        page->pageNumber = 99; // no such page: rendering fails
        StdoutCapture capture;
        view.pageGoto(8);
        QVERIFY(page->isDraft);
        page->pageNumber = 7;
        view.updateRenderedPages();
        QVERIFY(quirn::test::waitForRenders(view));
        QVERIFY(!page->isDraft);
    }

    void clipboardImageAtTheClick_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("zoom 2") << 2.0 << QSizeF(100, 50);
        QTest::newRow("zoom 0.5") << 0.5 << QSizeF(400, 200);
    }

    // Control + right click puts the clipboard's image at the spot, at its
    // on-screen size; the saved page shows it there.
    void clipboardImageAtTheClick() {
        QFETCH(double, zoom);
        QFETCH(QSizeF, size);
        const QString path = makePdf(dir->filePath("paste.pdf"), 1);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.setZoom(zoom);
        view.updateRenderedPages(-1, true);
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        QApplication::clipboard()->setImage(image);
        const QPoint click = view.mapFromScene(QPointF(50, 60));
        StdoutCapture capture;
        QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::ControlModifier, click);
        QVERIFY(capture.text().contains("Image in clipboard"));
        QCOMPARE(view.document().history().recentChanges(), 1);
        QVERIFY(view.document().save(false));
        QCOMPARE(checkedPageSizes(path), QStringList{"595 x 842"});
        runTool("pdftoppm", {"-r", "72", "-singlefile", "-png", path, dir->filePath("shown")});
        const QImage shown(dir->filePath("shown.png"));
        QCOMPARE(shown.pixelColor(52, 62), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(int(50 + size.width() - 3), int(60 + size.height() - 3)),
                 QColor(Qt::red));
        QCOMPARE(shown.pixelColor(int(50 + size.width() + 3), 62), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(52, int(60 + size.height() + 3)), QColor(Qt::white));
    }

    void clipboardWithoutImage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("text") << "text"
                              << "Text in clipboard";
        QTest::newRow("html") << "html"
                              << "Html in clipboard";
        QTest::newRow("other") << "other"
                               << "Unknown format in clipboard";
    }

    void clipboardWithoutImage() {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        const QString path = makePdf(dir->filePath("text.pdf"), 1);
        const QByteArray before = readBytes(path);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        auto* mime = new QMimeData;
        if (kind == "text")
            mime->setText("words");
        else if (kind == "html")
            mime->setHtml("<b>words</b>");
        else
            mime->setData("application/x-quirn-test", "x");
        QApplication::clipboard()->setMimeData(mime);
        QSignalSpy messages(&view, &GraphicsViewHandler::statusMessage);
        StdoutCapture capture;
        QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::ControlModifier,
                            view.mapFromScene(QPointF(50, 60)));
        QVERIFY(capture.text().contains(line));
        QCOMPARE(messages.size(), 1);
        QFile f(path);
        QVERIFY(f.open(QFile::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Over the gap between pages nothing is inserted or re-rendered.
    void clipboardOverTheGap() {
        const QString path = makePdf(dir->filePath("gap.pdf"), 2);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QApplication::clipboard()->setImage(image);
        const qint64 key = item(view, 0)->pixmap().cacheKey();
        StdoutCapture capture;
        QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::ControlModifier,
                            view.mapFromScene(QPointF(50, 845)));
        QVERIFY(!capture.text().contains("Image in clipboard"));
        QCOMPARE(item(view, 0)->pixmap().cacheKey(), key);
    }

    // A pasted image beyond the pixel cap is stored scaled down, over the
    // same area, and the status bar says so; both ways of pasting.
    void largePasteIsScaledDown_data() {
        QTest::addColumn<bool>("atTheClick");
        QTest::newRow("insert content") << false;
        QTest::newRow("control and right click") << true;
    }
    void largePasteIsScaledDown() {
        QFETCH(bool, atTheClick);
        const QString path = makePdf(dir->filePath("large-paste.pdf"), 1);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        view.setZoom(10);
        {
            QImage image(6000, 3000, QImage::Format_RGB32);
            image.fill(Qt::red);
            QApplication::clipboard()->setImage(image);
        }
        QSignalSpy messages(&view, &GraphicsViewHandler::statusMessage);
        StdoutCapture capture;
        if (atTheClick)
            QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::ControlModifier,
                                view.mapFromScene(QPointF(50, 60)));
        else
            QVERIFY(view.insertClipboardOnActivePage());
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.at(0).at(0).toString().contains("scaled down"));
        QVERIFY(view.document().save(false).has_value());
        // pdfimages: a header of two lines, then page, number, type, width, height ...
        const QStringList lines =
            runTool("pdfimages", {"-list", path}).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        const QStringList fields = lines[2].simplified().split(' ');
        const int width = fields[3].toInt(), height = fields[4].toInt();
        QVERIFY2(double(width) * height <= QPdfView::MAXPASTEPIXELS, qPrintable(lines[2]));
        QCOMPARE(width / 2, height);
        // The same area as unscaled: 600 x 300 points at zoom 10 from the click.
        runTool("pdftoppm", {"-r", "72", "-singlefile", "-png", path, dir->filePath("shown")});
        const QImage shown(dir->filePath("shown.png"));
        const QRectF area = atTheClick ? QRectF(50, 60, 600, 300) : QRectF(0, 271, 595, 297.5);
        // Scaling may take a unit off the red.
        auto red = [&](const QPointF& at) {
            const QColor c = shown.pixelColor(at.toPoint());
            return c.red() > 245 && c.green() < 10 && c.blue() < 10;
        };
        QVERIFY(red(area.topLeft() + QPointF(3, 3)));
        QVERIFY(red(area.center()));
        QCOMPARE(shown.pixelColor(int(area.center().x()), int(area.top() - 3)), QColor(Qt::white));
    }

    void insertContentCentresTheImage() {
        const QString path = makePdf(dir->filePath("centre.pdf"), 1);
        GraphicsViewHandler view;
        show(view);
        load(view, path);
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QApplication::clipboard()->setImage(image);
        QVERIFY(view.insertClipboardOnActivePage());
        QVERIFY(view.document().save(false));
        runTool("pdftoppm", {"-r", "72", "-singlefile", "-png", path, dir->filePath("shown")});
        const QImage shown(dir->filePath("shown.png"));
        QCOMPARE(shown.pixelColor(297, 421), QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(297 - 55, 421), QColor(Qt::white));
    }
};

QUIRN_TEST_MAIN(TestViewCommands)
#include "test_viewcommands.moc"
