/*
 * Runs one kind of annotation edit per data row on the second page of a two-page document, then
 * undoes and redoes it, and collects what the document's PageChanges sends meanwhile. Three
 * announcements are expected, one per step, each with the right engine and page number. The rows
 * record into the one static DocumentEdits from the fixtures, so the history is emptied at the
 * start and the listener disconnected at the end. A second test has its own DocumentEdits and
 * checks that an undone removal restores the note.
 */
#include "annotEdit.h"
#include "editorFixtures.h"
#include "eraserTool.h"
#include "historyEntries.h"
#include "noteEdits.h"
#include "pdfNotes.h"
#include "textBox.h"

#include <QTemporaryDir>

using namespace editorFixtures;

// Every edit of a page's annotations, and its undo and redo, is announced
// once through the document's page changes, naming the page: the notes list
// reads that page again and nothing else.
class TestAnnotationChanges : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void announced_data() {
        QTest::addColumn<QString>("edit");
        for (const char* edit : {"creation", "removal", "move", "box text", "eraser",
                                 "note removal", "note text", "reply"})
            QTest::newRow(edit) << QString(edit);
    }
    void announced() {
        QFETCH(QString, edit);
        Document doc(dir.filePath(edit + ".pdf"), 2);
        DocumentEdits& edits = testEdits();
        // Entries left by the previous row belong to a Document that no longer exists.
        edits.history.clear();
        const PdfPage page = doc.engine.getPage(1);
        // Made before the listener is connected and never recorded, so it adds neither a signal
        // nor an undo step.
        const AnnotRef box = pdfAnnot::createFreeText(page, QRectF(100, 100, 120, 40), "Box");
        std::vector<std::pair<const pdfEngine*, int>> spy;
        const QMetaObject::Connection heard =
            connect(&edits.pages, &PageChanges::annotationsChanged,
                    [&spy](const pdfEngine* e, int n) { spy.emplace_back(e, n); });

        if (edit == "creation") {
            const AnnotRef ink = pdfAnnot::createInk(page, {{QPointF(10, 10), QPointF(40, 40)}});
            // Undo removes the ink, so redo needs this function to draw the same stroke again on
            // the page it is handed.
            historyEntries::recordCreation(edits.history, ink, [](const PdfPage& p) {
                return pdfAnnot::createInk(p, {{QPointF(10, 10), QPointF(40, 40)}});
            });
        } else if (edit == "removal") {
            // The argument is evaluated first: the box is deleted, and what deleteAnnot returns is
            // what the entry keeps for the undo.
            historyEntries::recordRemoval(edits.history, page, annotEdit::deleteAnnot(box));
        } else if (edit == "move") {
            pdfAnnot::move(box, QPointF(5, 5));
            historyEntries::recordMove(edits.history, box, QPointF(5, 5));
        } else if (edit == "box text") {
            pdfAnnot::setContents(box, "After");
            historyEntries::recordTextChange(edits.history, box, "Box", QRectF(100, 100, 120, 40),
                                             "After", QRectF(100, 100, 120, 40));
        } else if (edit == "eraser") {
            EraserGesture sweep(page, edits.history);
            // The box covers x 100 to 220 and y 100 to 140, so this point lies inside it.
            sweep.add(PagePoint(150, 120));
            QVERIFY(sweep.finish(PageInput()));
        } else if (edit == "note removal") {
            QVERIFY(noteEdits::remove(edits.history, box));
        } else if (edit == "note text") {
            noteEdits::setText(edits.history, box, "After");
        } else if (edit == "reply") {
            noteEdits::reply(edits.history, box, "Yes", "Ana");
        }
        // With the box as one note, a creation gives the counts 2, 1, 2 for edit, undo and redo,
        // and a removal gives 0, 1, 0.
        const int notesAfterEdit = int(pdfNotes::notesOn(page).size());
        edits.history.undo();
        const int notesAfterUndo = int(pdfNotes::notesOn(page).size());
        edits.history.redo();
        // Checked before the loop, which would pass without comparing anything if no signal had
        // come.
        QCOMPARE(spy.size(), size_t(3));
        for (const auto& [engine, pageNumber] : spy) {
            QCOMPARE(engine, &doc.engine);
            QCOMPARE(pageNumber, 1);
        }
        QCOMPARE(int(pdfNotes::notesOn(page).size()), notesAfterEdit);
        if (edit == "creation" || edit == "reply")
            QCOMPARE(notesAfterUndo, notesAfterEdit - 1);
        if (edit.contains("removal") || edit == "eraser")
            QCOMPARE(notesAfterUndo, notesAfterEdit + 1);
        // The page of a page command's entry is not one whose annotations changed.
        spy.clear();
        pageEdits::insertPage(edits, doc.engine, 0);
        edits.history.undo();
        QCOMPARE(spy.size(), size_t(0));
        // The lambda holds a reference to the local spy while the sender outlives this function;
        // still connected, it would write into a destroyed vector in the next row.
        disconnect(heard);
    }

    // Undo of a removal from the list puts the note back as it was: any kind,
    // every entry, at its place.
    void noteRemovalKeepsEverything() {
        const QString path = quirn::test::writeRawPdf(dir.filePath("keep.pdf"), 1);
        pdfEngine engine;
        engine.openPdf(path);
        const PdfPage page = engine.getPage(0);
        const AnnotRef first = pdfAnnot::createFreeText(page, QRectF(10, 10, 50, 20), "First");
        const AnnotRef second = pdfAnnot::createFreeText(page, QRectF(10, 50, 50, 20), "Second");
        pdfAnnot::setSubject(second, "kept subject");
        DocumentEdits edits;
        QVERIFY(noteEdits::remove(edits.history, first));
        // The refused call must not record an entry either, or the single undo below would take
        // that one back and leave the first note missing.
        QVERIFY(!noteEdits::remove(edits.history, first)); // gone already
        edits.history.undo();
        const auto notes = pdfNotes::notesOn(page);
        QCOMPARE(notes.size(), size_t(2));
        // The restored note is first again, not appended behind the second one, which the subject
        // identifies at index 1.
        QCOMPARE(notes[0].text, QString("First"));
        QCOMPARE(pdfAnnot::subject(notes[1].ref), QString("kept subject"));
    }
};

QUIRN_TEST_MAIN(TestAnnotationChanges)
#include "test_annotationchanges.moc"
