// A column of pages of different sizes: where each page goes, where the
// pointer lands, and how page commands keep the column.

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "openDocument.h"
#include "pageEdits.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

constexpr double GAP = Renderer::DEFAULTPAGESPACE;

struct Page {
    int width, height, rotate;
};

// A square, a tall, a wide page and a portrait page turned a quarter (shown
// 842 wide, 595 high), each with a black mark in its four corners.
const QList<Page> MIXED{{500, 500, 0}, {300, 900, 0}, {1000, 400, 0}, {595, 842, 90}};

QString writeMixedPdf(const QString& path, const QList<Page>& pages = MIXED) {
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    for (const Page& p : pages) {
        const QByteArray marks = QString("0 0 0 rg 0 0 12 12 re %1 0 12 12 re 0 %2 12 12 re "
                                         "%1 %2 12 12 re f")
                                     .arg(p.width - 12)
                                     .arg(p.height - 12)
                                     .toLatin1();
        objects << "<< /Length " + QByteArray::number(marks.size()) + " >>\nstream\n" + marks +
                       "\nendstream";
        const int content = objects.size();
        objects << QString("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2] /Rotate %3 "
                           "/Resources << >> /Contents %4 0 R >>")
                       .arg(p.width)
                       .arg(p.height)
                       .arg(p.rotate)
                       .arg(content)
                       .toLatin1();
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Count " + QByteArray::number(pages.size()) + " /Kids [" + kids +
                 "] >>";
    return quirn::test::writeBytes(path, quirn::test::pdfFromObjects(objects)) ? path : QString();
}

QRectF sceneRectOf(QPdfView* item) {
    return item->mapRectToScene(item->boundingRect());
}

} // namespace

class TestMixedPages : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString mixed;

    void showAndLoad(GraphicsViewHandler& view) {
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(quirn::test::loadAndWaitForLayout(view, mixed));
        QCoreApplication::processEvents();
        QTest::qWait(700);
    }

    // Every page below the one before it with the gap between, none over
    // another, all centred on one axis, each at the size the engine gives it.
    void checkColumn(GraphicsViewHandler& view) {
        // A rendered page's image ends on a whole device pixel.
        const double pixel = 1 / view.zoom() + 1e-6;
        const auto& items = view.pageItems();
        double top = 0;
        std::optional<double> axis;
        for (const auto& [number, item] : items) {
            QCOMPARE(item->pageNumber, number);
            const QRectF rect = sceneRectOf(item);
            const QSizeF size = view.document().engine().getPageSize(number);
            QVERIFY2(rect.width() - size.width() >= 0 && rect.width() - size.width() < pixel &&
                         rect.height() - size.height() >= 0 &&
                         rect.height() - size.height() < pixel,
                     qPrintable(QString("page %1").arg(number)));
            QCOMPARE(rect.top(), top);
            top += size.height() + GAP;
            if (!axis)
                axis = rect.left() + size.width() / 2;
            QCOMPARE(rect.left() + size.width() / 2, *axis);
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        mixed = writeMixedPdf(dir.filePath("mixed.pdf"));
        QVERIFY(!mixed.isEmpty());
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
    }

    // A long document is laid out at one size first and placed at the real
    // sizes once its first page is on screen.
    void longDocumentTakesItsRealSizes() {
        QList<Page> pages;
        for (int i = 0; i < Renderer::EXACTSIZES + 20; ++i)
            pages << MIXED[i % 4];
        const QString path = writeMixedPdf(dir.filePath("long.pdf"), pages);
        // The start page is a tall one: fitted to it first, to the wide
        // page once the real sizes are known.
        GraphicsViewHandler view;
        view.fitWidthOnLoad = true;
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy finished(&view, &GraphicsViewHandler::layoutFinished);
        view.loadPdfToCurrentView(path, 1);
        QVERIFY(finished.wait(5000));
        QTRY_VERIFY(std::abs(sceneRectOf(view.pageItems().at(0)).height() - 500) < 2);
        checkColumn(view);
        QTRY_COMPARE(view.horizontalScrollBar()->maximum(), 0);
        QVERIFY(view.zoom() * 1000 > view.viewport()->width() - 30);
        const QRectF last = sceneRectOf(view.pageItems().rbegin()->second);
        QCOMPARE(view.scene()->sceneRect().bottom(), last.bottom());
    }

    void pagesKeepTheirOwnSize() {
        GraphicsViewHandler view;
        showAndLoad(view);
        QCOMPARE(view.pageItemCount(), 4);
        checkColumn(view);
        // The turned page counts with the size it is shown at.
        QCOMPARE(sceneRectOf(view.pageItems().at(3)).size(), QSizeF(842, 595));
        QCOMPARE(sceneRectOf(view.pageItems().at(2)).left(), 0.0);
    }

    // Where the pointer is over a page, the page under it takes the input:
    // just inside each corner of each page.
    void cornersReachTheirPage() {
        GraphicsViewHandler view;
        showAndLoad(view);
        for (const auto& [number, item] : view.pageItems()) {
            const QRectF rect = sceneRectOf(item).adjusted(3, 3, -3, -3);
            for (const QPointF& corner :
                 {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
                view.centerOn(corner);
                QCoreApplication::processEvents();
                const QPoint at = view.mapFromScene(corner);
                QVERIFY(view.viewport()->rect().contains(at));
                auto* hit = qgraphicsitem_cast<QPdfView*>(view.itemAt(at));
                QVERIFY2(hit && hit->pageNumber == number,
                         qPrintable(QString("page %1 corner %2,%3")
                                        .arg(number)
                                        .arg(corner.x())
                                        .arg(corner.y())));
            }
        }
    }

    // Fitted to the width, the widest page is whole in the viewport, and the
    // narrow pages are in its middle, not at the left edge.
    void fitShowsTheWidestPage() {
        GraphicsViewHandler view;
        showAndLoad(view);
        view.zoomToFit();
        QCoreApplication::processEvents();
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        const QRectF wide = view.mapFromScene(sceneRectOf(view.pageItems().at(2))).boundingRect();
        QVERIFY(wide.left() >= -1 && wide.right() <= view.viewport()->width() + 1);
        QVERIFY(wide.width() > view.viewport()->width() - 4);
        // Zoomed far out the column sits in the middle of the view.
        view.setZoom(0.1);
        QCoreApplication::processEvents();
        const QRectF square =
            view.mapFromScene(sceneRectOf(view.pageItems().at(0))).boundingRect();
        QVERIFY(std::abs(square.center().x() - view.viewport()->width() / 2.0) < 2);
    }

    // Page commands and their undo keep the column whole, whichever sizes
    // move: the widest page leaving re-centres the rest.
    void pageCommandsKeepTheColumn() {
        GraphicsViewHandler view;
        showAndLoad(view);
        OpenDocument& document = view.document();
        pdfEngine& engine = document.engine();
        auto& edits = document.edits();
        pageEdits::insertPage(edits, engine, 1);
        checkColumn(view);
        pageEdits::movePage(edits, engine.getPage(3), 0);
        checkColumn(view);
        QCOMPARE(sceneRectOf(view.pageItems().at(0)).width(), 1000.0);
        pageEdits::extendPage(edits, engine.getPage(2), 10, 10);
        checkColumn(view);
        pageEdits::deletePage(edits, engine.getPage(0));
        checkColumn(view);
        // Without the wide page the turned one is the widest and starts at 0.
        QCOMPARE(sceneRectOf(view.pageItems().at(3)).left(), 0.0);
        for (int i = 0; i < 4; ++i) {
            document.history().undo();
            checkColumn(view);
        }
        QCOMPARE(view.pageItemCount(), 4);
        QCOMPARE(sceneRectOf(view.pageItems().at(2)).width(), 1000.0);
        for (int i = 0; i < 4; ++i) {
            document.history().redo();
            checkColumn(view);
        }
        QCOMPARE(view.pageItemCount(), 4);
    }
};

QUIRN_TEST_MAIN(TestMixedPages)
#include "test_mixedpages.moc"
