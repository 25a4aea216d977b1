/*
 * Drives a GraphicsViewHandler without a toolbox and plays the toolbox's part itself. Starting or
 * opening a text box on a page item makes the view emit requestTextInput, a QSignalSpy keeps the
 * request, and the test answers it through toolBoxTextInputEvent. The first test judges the
 * outcome by the pixels of the rendered page. The second changes the document between request and
 * answer, then reads the annotations of every page. Both wait for the layout before they take a
 * page item from the renderer.
 */
#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "editMode.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfFixtures.h"
#include "preferences.h"
#include "testmain.h"
#include "textBox.h"
#include "viewFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using quirn::test::makePdf;

// A text box made through the view's text exchange shows at once on the
// re-rendered page, and undo takes it off the page again.
class TestViewTextBox : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Some of the dashed border along the box's top edge shows in the page image.
    static bool borderShows(QPdfView* item) {
        const QImage img = item->pixmap().toImage();
        const double z = item->lastZoomFactor;
        // Page units times the zoom give image pixels: at zoom 2 the scan covers rows 184 to 190
        // and columns 240 to 359. One matching pixel is enough, since a dashed line leaves gaps.
        for (int y = int(92 * z); y <= int(95 * z); ++y)
            for (int x = int(120 * z); x < int(180 * z); ++x) {
                const QRgb c = img.pixel(x, y);
                // White, grey and black have equal channels, so a plain background or black text
                // does not count as border.
                if (qBlue(c) > qRed(c) + 15)
                    return true;
            }
        return false;
    }

private slots:
    // QTest runs this before each test function and again before each data row, so both
    // preferences are set afresh every time.
    void init() {
        QVERIFY(dir.isValid());
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
    }

    void boxShowsAtOnce() {
        const QString path = makePdf(dir.filePath("box.pdf"), 3);
        GraphicsViewHandler view;
        QVERIFY(quirn::test::loadAndWaitForLayout(view, path));
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(700); // the view's timed scroll to the start page
        const auto shown = view.getCurrentPageNumber();
        QVERIFY(shown);
        QPdfView* item = view.rendererWorker->pages.at(*shown);
        QTRY_VERIFY(!item->isDraft);
        // Without this check, a page that was bluish at this spot from the start would let the
        // later check pass with no box drawn.
        QVERIFY(!borderShows(item));

        // A spy records only what is emitted after it was made, so it has to exist before the
        // gesture.
        QSignalSpy requests(&view, &GraphicsViewHandler::requestTextInput);
        view.editModeChangeRequest(EditMode::NewTextBox);
        // The gesture starts at (50, 50) and ends at (100, 100); the request must carry the end
        // point.
        TextBoxGesture(*item, PagePoint(QPointF(50, 50)), TextRequest::Kind::NewBox)
            .finish(PageInput::at(PagePoint(QPointF(100, 100))));
        QCOMPARE(requests.size(), 1);
        const TextRequest request = requests[0][0].value<TextRequest>();
        QVERIFY(request.page == item->page);
        QCOMPARE(request.pos, PagePoint(100, 100));
        view.toolBoxTextInputEvent(request, true, "Hello");
        QTRY_VERIFY(borderShows(item));
        QCOMPARE(view.editMode().mode(), EditMode::None);
        QCOMPARE(int(pdfAnnot::annotationsOn(item->page).size()), 2);

        // The undo goes straight to the history here, so the test has to ask the view for the new
        // rendering itself.
        view.document().history().undo();
        view.updateRenderedPages(-1, true);
        QTRY_VERIFY(!borderShows(item));
        QVERIFY(pdfAnnot::annotationsOn(item->page).empty());
    }

    // A text entry belongs to the page (and box) it was opened for. When the
    // page is deleted, the document replaced or the opened box erased before
    // the text comes back, nothing is written anywhere and a status line says
    // so; a moved page still takes the text.
    void entryOutlivesItsPage_data() {
        // Each change concerns page 1, counted from 0, on which the entry was opened. Moving it to
        // index 2 is why the moved rows expect the text there.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("answer"); // empty: Delete
        QTest::addColumn<int>("lands");      // page holding the text afterwards; -1: none
        QTest::newRow("new box, page deleted") << "delete" << false << "typed" << -1;
        QTest::newRow("new box, page moved") << "move" << false << "typed" << 2;
        QTest::newRow("new box, document replaced") << "replace" << false << "typed" << -1;
        QTest::newRow("opened box, page deleted, OK") << "delete" << true << "typed" << -1;
        QTest::newRow("opened box, page deleted, Delete") << "delete" << true << "" << -1;
        QTest::newRow("opened box, page moved") << "move" << true << "typed" << 2;
        QTest::newRow("opened box erased") << "erase" << true << "typed" << -1;
    }
    void entryOutlivesItsPage() {
        QFETCH(QString, change);
        QFETCH(bool, edit);
        QFETCH(QString, answer);
        QFETCH(int, lands);
        const QString path = makePdf(dir.filePath("pages.pdf"), 3);
        const QString other = makePdf(dir.filePath("other.pdf"), 3);
        GraphicsViewHandler view;
        QVERIFY(quirn::test::loadAndWaitForLayout(view, path));
        pdfEngine& engine = view.document().engine();
        // Every page has a box at the spot: an unrelated one must keep its text.
        const QPointF spot(100, 100);
        for (int n = 0; n < 3; ++n)
            pdfAnnot::createFreeText(engine.getPage(n), QRectF(spot, QSizeF(80, 20)),
                                     QString("page %1").arg(n));
        // The item is fetched before the change, while index 1 still means the page the entry
        // belongs to.
        QPdfView* item = view.rendererWorker->pages.at(1);
        QSignalSpy requests(&view, &GraphicsViewHandler::requestTextInput);
        QSignalSpy status(&view, &GraphicsViewHandler::statusMessage);
        if (edit) {
            view.editModeChangeRequest(EditMode::None);
            // The box covers x 100 to 180 and y 100 to 120, so the point (110, 110) falls inside
            // it.
            QVERIFY(item->openTextBoxForEdit(PagePoint(spot + QPointF(10, 10))));
        } else {
            view.editModeChangeRequest(EditMode::NewTextBox);
            // At (300, 100) the new box starts well clear of the existing one, which ends at x
            // 180.
            TextBoxGesture(*item, PagePoint(spot + QPointF(200, 0)), TextRequest::Kind::NewBox)
                .finish(PageInput::at(PagePoint(spot + QPointF(200, 0))));
        }
        QCOMPARE(requests.size(), 1);

        // Deleting and moving take two steps: the engine changes the document first, then the view
        // is told to follow.
        if (change == "delete") {
            QVERIFY(engine.deletePage(1));
            view.applyPageDeleted(1);
        } else if (change == "move") {
            QVERIFY(engine.movePage(1, 2));
            view.applyPageMoved(1, 2);
        } else if (change == "erase") {
            QVERIFY(pdfAnnot::remove(pdfAnnot::annotationsOn(engine.getPage(1)).at(0).ref));
        } else {
            QVERIFY(quirn::test::loadAndWaitForLayout(view, other));
        }
        view.toolBoxTextInputEvent(requests[0][0].value<TextRequest>(), true, answer);

        QCOMPARE(view.editMode().mode(), EditMode::None);
        for (int n = 0; n < engine.pageCount(); ++n) {
            QStringList texts;
            for (const pdfAnnot::Placed& a : pdfAnnot::annotationsOn(engine.getPage(n)))
                texts << pdfAnnot::contents(a.ref);
            const QString where = QString("page %1: ").arg(n) + texts.join(',');
            // After a move, old page 1 sits at index 2: a new box leaves "page 1" and "typed"
            // there, an edited one just "typed". The replacing document was given no boxes, so its
            // pages must be empty.
            if (change == "replace" || (change == "erase" && n == 1))
                QVERIFY2(texts.isEmpty(), qPrintable(where));
            else if (n != lands)
                QVERIFY2(texts.size() == 1 && texts[0].startsWith("page "), qPrintable(where));
            else if (edit)
                QCOMPARE(texts, QStringList{"typed"});
            else
                QCOMPARE(texts, (QStringList{"page 1", "typed"}));
        }
        const bool cancelled = lands < 0;
        // Exactly one message is wanted when the text is dropped, and none when it lands.
        QCOMPARE(status.size(), cancelled ? 1 : 0);
        if (cancelled)
            QVERIFY2(status[0][0].toString().contains("cancelled"),
                     qPrintable(status[0][0].toString()));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file, not
// in a header.
QUIRN_TEST_MAIN(TestViewTextBox)
#include "test_viewtextbox.moc"
