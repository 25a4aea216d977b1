#include "../view/pdfFixtures.h"
#include "../view/viewFixtures.h"
#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "historyEntries.h"
#include "openDocument.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using quirn::test::makePdf;

// Documents open side by side: each keeps its own undo history, unsaved
// state and page changes, and every view follows the document it shows.
class TestOpenDocument : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static int annotationCount(OpenDocument& document, int page) {
        return int(document.engine().annotations(document.engine().getPage(page)).size());
    }

    // A note on the page, recorded as the tools record one.
    static void note(OpenDocument& document, int page, const QString& text) {
        const AnnotRef made = pdfAnnot::createFreeText(document.engine().getPage(page),
                                                       QRectF(72, 72, 200, 50), text);
        historyEntries::recordCreation(document.history(), made, [text](const PdfPage& p) {
            return pdfAnnot::createFreeText(p, QRectF(72, 72, 200, 50), text);
        });
    }

private slots:
    // Undo and redo in one document never touch the other; each counts its
    // own unsaved changes and says when it has any.
    void undoStaysInItsDocument() {
        OpenDocument first, second;
        first.open(makePdf(dir.filePath("first.pdf"), 2));
        second.open(makePdf(dir.filePath("second.pdf"), 2));
        QSignalSpy firstModified(&first, &OpenDocument::modifiedChanged);
        QSignalSpy secondModified(&second, &OpenDocument::modifiedChanged);

        note(first, 0, "first");
        pageEdits::insertPage(second.edits(), second.engine(), 2);
        note(second, 0, "second");
        QVERIFY(first.isModified() && second.isModified());
        QCOMPARE(firstModified.size(), 1);
        QCOMPARE(secondModified.size(), 1);

        first.history().undo();
        QCOMPARE(annotationCount(first, 0), 0);
        QVERIFY(!first.isModified());
        QCOMPARE(firstModified.size(), 2);
        QCOMPARE(firstModified.last().at(0).toBool(), false);
        // The other document is as it was, its history whole.
        QCOMPARE(annotationCount(second, 0), 1);
        QCOMPARE(second.engine().pageCount(), 3);
        QCOMPARE(int(second.history().timeline().size()), 2);
        QCOMPARE(secondModified.size(), 1);

        second.history().undo();
        second.history().undo();
        QCOMPARE(second.engine().pageCount(), 2);
        QCOMPARE(annotationCount(second, 0), 0);
        first.history().redo();
        QCOMPARE(annotationCount(first, 0), 1);
        QCOMPARE(second.engine().pageCount(), 2);
    }

    // Saving settles the document; opening another file drops the undo
    // entries (they point into the old one) and says the document was replaced.
    void saveAndOpenSettleTheHistory() {
        OpenDocument document;
        const QString file = makePdf(dir.filePath("saved.pdf"), 1);
        document.open(file);
        note(document, 0, "kept");
        QSignalSpy modified(&document, &OpenDocument::modifiedChanged);
        QCOMPARE(document.save(), std::optional<QString>(file));
        document.markSaved();
        QVERIFY(!document.isModified());
        QCOMPARE(modified.size(), 1);
        QVERIFY(quirn::test::qpdfAccepts(file));
        pdfEngine reread;
        reread.openPdf(file);
        QCOMPARE(int(reread.annotations(reread.getPage(0)).size()), 1);

        note(document, 0, "dropped");
        QSignalSpy replaced(&document, &OpenDocument::replaced);
        document.open(makePdf(dir.filePath("other.pdf"), 3));
        QCOMPARE(replaced.size(), 1);
        QVERIFY(!document.isModified());
        QVERIFY(document.history().timeline().empty());
        QCOMPARE(document.engine().pageCount(), 3);
        document.history().undo(); // nothing left to take back
        QCOMPARE(document.engine().pageCount(), 3);
    }

    // Two views of one document follow a page command made in either; a
    // view of another document is left alone, also by the undo.
    void viewsFollowTheirOwnDocument() {
        GraphicsViewHandler main, split, other;
        for (GraphicsViewHandler* v : {&main, &split, &other})
            v->resize(600, 800);
        QVERIFY(quirn::test::loadAndWaitForLayout(main, makePdf(dir.filePath("shared.pdf"), 3)));
        split.loadPdfInstanceToCurrentView(main.sharedDocument(), 0);
        QVERIFY(quirn::test::loadAndWaitForLayout(other, makePdf(dir.filePath("alone.pdf"), 3)));
        QTRY_COMPARE(split.pageItemCount(), 3);
        QCOMPARE(&split.document(), &main.document());
        QVERIFY(&other.document() != &main.document());

        QVERIFY(main.pageDelete(1));
        QCOMPARE(main.pageItemCount(), 2);
        QCOMPARE(split.pageItemCount(), 2);
        QCOMPARE(other.pageItemCount(), 3);
        QCOMPARE(other.document().engine().pageCount(), 3);

        other.document().history().undo(); // nothing recorded there
        QCOMPARE(main.document().engine().pageCount(), 2);
        main.document().history().undo();
        QCOMPARE(main.pageItemCount(), 3);
        QCOMPARE(split.pageItemCount(), 3);
        QCOMPARE(other.pageItemCount(), 3);
        QVERIFY(!other.document().isModified());
    }
};

QUIRN_TEST_MAIN(TestOpenDocument)
#include "test_opendocument.moc"
