/*
 * Plays both sides of a text request. A gesture or a right click makes the page item's event
 * helper emit a TextRequest; the test takes it from a signal spy and hands it back with an answer
 * through textInputReceived(), and that answer is what changes the document. Results are read from
 * the annotations on page 0, from the shared history and, after savePdf(), from the file through
 * command line tools. Folder, engine and item are built in that order before a test and taken
 * apart in reverse, while the history is a static that outlives them and has to be cleared.
 */
#include "QPdfView.h"
#include "annotEdit.h"
#include "editMode.h"
#include "historyHandler.h"
#include "markdownBox.h"
#include "markdownHelper.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "preferences.h"
#include "testmain.h"
#include "textBox.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

using quirn::test::inkBandHeights;
using quirn::test::runTool;

// The markdown box tool of a page item on a real document: creation, editing
// through a right click, deletion, undo and redo, and the saved file as
// poppler reads it.

// The undo history and page changes the page items record into: one
// document at a time, as a window's document.
DocumentEdits& testEdits() {
    // Built at the first call and kept until the program ends, so entries about a deleted engine
    // would stay in it if init() and cleanup() did not clear the history.
    static DocumentEdits edits;
    return edits;
}

class TestMarkdownBox : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    // Plain pointers, so a test can end the life of the engine and the item early. It must then
    // leave them null or pointing at new objects, because cleanup() deletes whatever they hold.
    pdfEngine* engine = nullptr;
    QPdfView* item = nullptr;
    QString file;

    // Read anew from the page at each call, so a list taken before an undo or redo says nothing
    // about the page after it.
    std::vector<pdfAnnot::Placed> annots() { return pdfAnnot::annotationsOn(engine->getPage(0)); }

    // The request is argument 0 of emission `i`. QSignalSpy::at() needs an index that exists, so
    // the count is checked first where the request may be missing.
    static TextRequest requestIn(const QSignalSpy& requests, int i = 0) {
        return requests.at(i).at(0).value<TextRequest>();
    }

    // Press and release at `pos`, then the tool box's answer.
    void placeBox(const QPointF& pos, const QString& text) {
        // A spy records what is emitted after its construction, so it has to exist before the
        // gesture starts.
        QSignalSpy requests(item->eh, &EventHelper::requestTextInput);
        item->editMode().setMode(EditMode::Markdown);
        TextBoxGesture(*item, PagePoint(pos), TextRequest::Kind::NewMarkdown)
            .finish(PageInput::at(PagePoint(pos)));
        // A failed check leaves this helper but not the test that called it; that test runs on
        // with no box placed and fails at its own checks.
        QCOMPARE(requests.count(), 1);
        item->textInputReceived(requestIn(requests), text);
    }

    // A right click on the box at `pos` and the tool box's answer.
    void answerEdit(const QPointF& pos, const QString& text) {
        QSignalSpy requests(item->eh, &EventHelper::requestTextInput);
        // False means that no box was found at the point; the answer is then not sent.
        QVERIFY(item->openTextBoxForEdit(PagePoint(pos)));
        QCOMPARE(requests.count(), 1);
        item->textInputReceived(requestIn(requests), text);
    }

private slots:
    void init() {
        // Settings left by an earlier test must not shape the next one.
        Preferences::data().clear();
        testEdits().history.clear();
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
        file = dir->filePath("md.pdf");
        engine = new pdfEngine();
        engine->newPdf(file);
        engine->openPdf(file);
        item = new QPdfView();
        item->setPage(engine->getPage(0), 0);
        // Ties the item to the history that the tests undo and redo; their checks on the timeline
        // depend on it.
        item->setDocumentEdits(&testEdits());
    }
    void cleanup() {
        // The item goes before the engine whose page it shows, and the folder last, since its
        // destructor removes the file.
        delete item;
        delete engine;
        delete dir;
        testEdits().history.clear();
    }

    // Press and release differ on purpose, (100, 200) and (120, 210). The release decides: the
    // request carries it, the box's left edge lies at 120 and its vertical centre within one point
    // of 210.
    void newBoxIsSavedAsRenderedMarkdown() {
        QSignalSpy requests(item->eh, &EventHelper::requestTextInput);
        QSignalSpy removedPoints(item->eh, &EventHelper::deleteLastIndicatorPoint);
        item->editMode().setMode(EditMode::Markdown);
        TextBoxGesture gesture(*item, PagePoint(100, 200), TextRequest::Kind::NewMarkdown);
        // Nothing is asked before the release.
        QCOMPARE(requests.count(), 0);
        gesture.finish(PageInput::at(PagePoint(120, 210)));
        QCOMPARE(requests.count(), 1);
        const TextRequest request = requestIn(requests);
        QVERIFY(request.kind == TextRequest::Kind::NewMarkdown);
        QVERIFY(request.page == item->page);
        QCOMPARE(request.pos, PagePoint(120, 210));
        QVERIFY(!request.arrowStart);
        QVERIFY(request.content.isEmpty());

        const QString source = "# Big Title\n\nsmall **body** text with `code`";
        item->textInputReceived(request, source);
        QCOMPARE(item->editMode().mode(), EditMode::None);
        // The same two removals are expected when the text is blank, so the marks go away whether
        // or not a box is made.
        QCOMPARE(removedPoints.count(), 2);
        QCOMPARE(int(testEdits().history.timeline().size()), 1);
        const auto placed = annots();
        QCOMPARE(int(placed.size()), 1); // no arrow
        QCOMPARE(placed[0].type, pdfAnnot::Type::FreeText);
        QVERIFY(markdownBox::isMarkdownBox(placed[0].ref));
        QCOMPARE(pdfAnnot::contents(placed[0].ref), source);
        const QRectF rect = placed[0].rect;
        QCOMPARE(rect.left(), 120.0);
        QVERIFY(qAbs(rect.center().y() - 210) <= 1);

        QVERIFY(engine->savePdf().has_value());
        delete item; // nothing holds the document any more
        item = nullptr;
        delete engine;
        engine = nullptr;

        // Starts at a value that is not success, so a 0 has to come from the tool's run.
        int code = -1;
        const QString check = runTool("qpdf", {"--check", file}, &code);
        QVERIFY2(code == 0, qPrintable(check));
        // simplified() turns line breaks and runs of spaces into single spaces, so the wrapping of
        // the text does not matter to the search.
        const QString text = runTool("pdftotext", {file, "-"}).simplified();
        QVERIFY2(text.contains("Big Title") && text.contains("small body text with code"),
                 qPrintable(text));
        QVERIFY(!text.contains("**"));
        const QString prefix = dir->filePath("page");
        // 288 dots per inch are 4 pixels per point (72 points to the inch), hence the factor 4
        // below. With -singlefile the picture is named prefix plus ".png", without a page number.
        runTool("pdftoppm", {"-r", "288", "-singlefile", "-png", file, prefix}, &code);
        QCOMPARE(code, 0);
        const QImage image(prefix + ".png");
        // Two points are left out on each side to keep the box's edge from counting as ink; the
        // left side, for instance, becomes (120 + 2) * 4 = 488 pixels.
        const QRect inner((rect.left() + 2) * 4, (rect.top() + 2) * 4, (rect.width() - 4) * 4,
                          (rect.height() - 4) * 4);
        const QList<int> bands = inkBandHeights(image, inner);
        QCOMPARE(bands.size(), 2);
        // The first band is the heading, the second the body line. The product is taken before the
        // division, so a body of 21 rows gives 63 / 2 = 31 and the heading needs at least 32.
        QVERIFY2(bands[0] > bands[1] * 3 / 2,
                 qPrintable(QString("%1 vs %2").arg(bands[0]).arg(bands[1])));
    }

    void blankTextCreatesNothing_data() {
        // A null string stands for a cancelled tool box, the other row for text made of white
        // space; both must leave page and history empty.
        QTest::addColumn<QString>("text");
        QTest::newRow("cancel") << QString();
        QTest::newRow("only spaces") << QString("  \n ");
    }
    void blankTextCreatesNothing() {
        QFETCH(QString, text);
        QSignalSpy removedPoints(item->eh, &EventHelper::deleteLastIndicatorPoint);
        placeBox(QPointF(50, 50), text);
        QCOMPARE(removedPoints.count(), 2);
        QVERIFY(annots().empty());
        QVERIFY(testEdits().history.timeline().empty());
        QCOMPARE(item->editMode().mode(), EditMode::None);
    }

    void undoAndRedoTheCreation() {
        placeBox(QPointF(300, 400), "## Note\n\n- one\n- two");
        QCOMPARE(int(annots().size()), 1);
        testEdits().history.undo();
        QVERIFY(annots().empty());
        testEdits().history.redo();
        // Fetched again after the redo, since the box made by the redo need not be the annotation
        // that the undo took away.
        const auto placed = annots();
        QCOMPARE(int(placed.size()), 1);
        QVERIFY(markdownBox::isMarkdownBox(placed[0].ref));
        QCOMPARE(pdfAnnot::contents(placed[0].ref), QString("## Note\n\n- one\n- two"));
        // The next undo removes what the redo made.
        testEdits().history.undo();
        QVERIFY(annots().empty());
    }

    // A right click opens the source; OK renders the new source in place.
    void editThroughTheSource() {
        placeBox(QPointF(100, 100), "first");
        // Kept through the edit, the undo and the redo: the box is changed in place, so this
        // reference must stay good the whole way.
        const AnnotRef box = annots()[0].ref;
        const QRectF before = pdfAnnot::rect(box);
        // These spies start after placeBox(), so the two removals of the creation are not counted
        // and the four below belong to the edit.
        QSignalSpy requests(item->eh, &EventHelper::requestTextInput);
        QSignalSpy points(item->eh, &EventHelper::addIndicatorPoint);
        QSignalSpy removedPoints(item->eh, &EventHelper::deleteLastIndicatorPoint);
        QVERIFY(item->openTextBoxForEdit(PagePoint(before.center())));
        QCOMPARE(item->editMode().mode(), EditMode::Markdown);
        QCOMPARE(points.count(), 4);
        const TextRequest request = requestIn(requests);
        QVERIFY(request.kind == TextRequest::Kind::EditMarkdown);
        QVERIFY(request.box == box);
        QCOMPARE(request.content, QString("first"));

        const QString longer = "# Heading\n\nfirst, and a much longer second sentence";
        item->textInputReceived(request, longer);
        // As many points are taken away by the answer as were added on opening, four each.
        QCOMPARE(removedPoints.count(), 4);
        QCOMPARE(item->editMode().mode(), EditMode::None);
        QCOMPARE(int(annots().size()), 1);
        QCOMPARE(pdfAnnot::contents(box), longer);
        QVERIFY(markdownBox::isMarkdownBox(box));
        const QRectF after = pdfAnnot::rect(box);
        // The box grows from its top left corner, so new text may change its width and height but
        // not its place.
        QCOMPARE(after.topLeft(), before.topLeft());
        QVERIFY(after.height() > before.height());

        testEdits().history.undo();
        QCOMPARE(pdfAnnot::contents(box), QString("first"));
        QCOMPARE(pdfAnnot::rect(box), before);
        testEdits().history.redo();
        QCOMPARE(pdfAnnot::contents(box), longer);
        QVERIFY(markdownBox::isMarkdownBox(box));
    }

    void emptySourceDeletesAndUndoBringsItBack() {
        placeBox(QPointF(100, 100), "*keep me*");
        const QRectF rect = annots()[0].rect;
        // An empty answer to an edit deletes the box, while the same answer for a new box creates
        // nothing.
        answerEdit(rect.center(), QString());
        QVERIFY(annots().empty());
        testEdits().history.undo();
        const auto placed = annots();
        QCOMPARE(int(placed.size()), 1);
        QVERIFY(markdownBox::isMarkdownBox(placed[0].ref));
        QCOMPARE(pdfAnnot::contents(placed[0].ref), QString("*keep me*"));
        QCOMPARE(placed[0].rect, rect);
        testEdits().history.redo();
        QVERIFY(annots().empty());
    }

    // Erased and moved like any annotation, it keeps its look and mark.
    void eraseUndoAndMoveKeepTheMarkdownLook() {
        // Calls annotEdit directly instead of the page item, so what deleteAnnot() returns is all
        // there is to bring the box back from.
        placeBox(QPointF(100, 100), "# Erased\n\nthen back");
        AnnotRef box = annots()[0].ref;
        const QRectF rect = pdfAnnot::rect(box);
        const QVector<annotEdit::Removed> removed = annotEdit::deleteAnnot(box);
        QVERIFY(annots().empty());
        const std::vector<AnnotRef> back = annotEdit::restoreRemoved(engine->getPage(0), removed);
        QCOMPARE(int(back.size()), 1);
        // The deleted annotation's reference is replaced by the one that restoreRemoved() made.
        box = back[0];
        QVERIFY(markdownBox::isMarkdownBox(box));
        QCOMPARE(pdfAnnot::rect(box), rect);
        // The point is an offset, not a target: the rectangle shifts by 50 and 300 and keeps its
        // size.
        pdfAnnot::move(box, QPointF(50, 300));
        QCOMPARE(pdfAnnot::rect(box), rect.translated(50, 300));
        QVERIFY(engine->savePdf().has_value());
        const QString text = runTool("pdftotext", {file, "-"}).simplified();
        QVERIFY2(text.contains("Erased then back") && !text.contains("#"), qPrintable(text));
    }

    // Plain text boxes stay the text tool's; a box from another program too.
    void onlyMarkdownBoxesOpenAsMarkdown() {
        // Inserted through the plain tool, without the mark that isMarkdownBox() looks for. The
        // same point therefore finds no box for markdownBox::boxAt(), yet opens in the text tool's
        // mode.
        const AnnotRef plain =
            textBox::insert(engine->getPage(0), PagePoint(100, 100), "plain", std::nullopt);
        const QRectF r = pdfAnnot::rect(plain);
        QVERIFY(!markdownBox::isMarkdownBox(plain));
        QSignalSpy requests(item->eh, &EventHelper::requestTextInput);
        QVERIFY(!markdownBox::boxAt(item->page, PagePoint(r.center())).isValid());
        QVERIFY(item->openTextBoxForEdit(PagePoint(r.center())));
        QCOMPARE(item->editMode().mode(), EditMode::EditTextBox);
        QCOMPARE(requests.count(), 1);
        QVERIFY(requestIn(requests).kind == TextRequest::Kind::EditBox);
        QVERIFY(requestIn(requests).box == plain);
        // Away from every box nothing opens.
        item->editMode().setMode(EditMode::None);
        QVERIFY(!item->openTextBoxForEdit(PagePoint(500, 800)));
    }

    // The box keeps its look after the document is saved and opened again,
    // and a right click still finds its source.
    void reopenedDocumentKeepsTheBox() {
        placeBox(QPointF(100, 100), "# Kept");
        QVERIFY(engine->savePdf().has_value());
        // From here to setDocumentEdits() there is no check that could return early, so cleanup()
        // cannot meet the deleted pointers. The new engine knows just what the file holds, which
        // makes the checks below prove that the mark and the source were saved.
        delete item;
        delete engine;
        engine = new pdfEngine();
        engine->openPdf(file);
        item = new QPdfView();
        item->setPage(engine->getPage(0), 0);
        item->setDocumentEdits(&testEdits());
        const auto placed = annots();
        QCOMPARE(int(placed.size()), 1);
        QVERIFY(markdownBox::isMarkdownBox(placed[0].ref));
        QVERIFY(item->openTextBoxForEdit(PagePoint(placed[0].rect.center())));
        QCOMPARE(item->editMode().mode(), EditMode::Markdown);
    }
};

// The Q_OBJECT class is defined in this source file, so its generated meta-object code has to be
// included below.
QUIRN_TEST_MAIN(TestMarkdownBox)
#include "test_markdownbox.moc"
