/*
 * Runs page commands on small documents and compares fingerprints of the whole document taken
 * before the command, after it, after undo and redo, and from the saved file through a second
 * engine. The shared edits object carries the history that the commands record into and the
 * signals that tell of page changes. Those signals are connected once and write into `announced`,
 * which threeNotedPages() empties when its own setup is done. Further tests take a page away
 * behind the history's back or try a command that is refused, and expect that nothing else
 * changes.
 */
#include "editorFixtures.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>

using editorFixtures::Document;
using editorFixtures::testEdits;
using quirn::test::StdoutCapture;

namespace {

// What a reader sees of each page: its size, its annotations' texts and a
// digest of its rendering (which shows pasted images).
QStringList fingerprint(pdfEngine& engine) {
    // One string per page in page order, so a moved page shows as a changed order and an inserted
    // or deleted one as a changed length.
    QStringList pages;
    for (int i = 0; i < engine.pageCount(); ++i) {
        const QSizeF size = engine.getPageSize(i);
        QStringList texts;
        for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine.getPage(i)))
            texts << pdfAnnot::contents(p.ref);
        // Rows of 32-bit pixels have no padding to hash.
        const QImage image =
            pdfEngine::getQImage(engine.renderPixmap(i, QTransform::fromScale(0.25, 0.25)))
                .convertToFormat(QImage::Format_RGB32);
        // Wraps the image's memory without copying it, so `image` has to live until the hash is
        // done.
        const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()),
                                int(image.sizeInBytes()));
        // An entry reads like "<width>x<height> [page 1] <digest>". Eight hex digits of the digest
        // are kept, which is enough to tell renderings apart and keeps failure messages short.
        pages
            << QString("%1x%2 [%3] %4")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(texts.join(", "))
                   .arg(QString(
                       QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex().left(8)));
    }
    return pages;
}

// A second engine reads the file from disk, so changes that the engine under test has not saved do
// not show here.
QStringList fingerprintOf(const QString& file) {
    pdfEngine reader;
    reader.openPdf(file);
    return fingerprint(reader);
}

} // namespace

// Page commands as history entries: each undo puts the document back as it
// was (pages in place with their annotations, handles working), each redo
// does the command again, the views are told, and the file changes only
// when it is saved.
class TestPageEdits : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QStringList announced;

    // Three pages, each with a note "page <n>", saved.
    std::unique_ptr<Document> threeNotedPages(const QString& name) {
        // The notes are saved before anything is measured, so the file and the open document start
        // out equal. `dir` must be set by init() before this is called.
        auto doc = std::make_unique<Document>(dir->filePath(name), 3);
        for (int i = 0; i < 3; ++i)
            pdfAnnot::createFreeText(doc->engine.getPage(i), QRectF(72, 72, 200, 50),
                                     QString("page %1").arg(i));
        doc->engine.savePdf();
        // The setup must not count: afterwards the timeline is empty, the change counter is 0 and
        // no announcement is left over.
        testEdits().history.clear();
        testEdits().history.resetHistoryChanges();
        announced.clear();
        return doc;
    }

private slots:
    // Runs once for the whole class. Connecting in init() would add another set of connections per
    // test, and one change would then be announced several times.
    void initTestCase() {
        PageChanges& c = testEdits().pages;
        connect(&c, &PageChanges::inserted, this,
                [this](const pdfEngine*, int n) { announced << QString("inserted %1").arg(n); });
        connect(&c, &PageChanges::removed, this,
                [this](const pdfEngine*, int n) { announced << QString("removed %1").arg(n); });
        connect(&c, &PageChanges::moved, this, [this](const pdfEngine*, int from, int to) {
            announced << QString("moved %1 %2").arg(from).arg(to);
        });
        connect(&c, &PageChanges::resized, this,
                [this](const pdfEngine*, int n) { announced << QString("resized %1").arg(n); });
        connect(&c, &PageChanges::contentChanged, this,
                [this](const pdfEngine*, int n) { announced << QString("content %1").arg(n); });
    }

    void init() {
        // Replacing the pointer destroys the previous test's folder together with its files.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        testEdits().history.clear();
        testEdits().history.resetHistoryChanges();
    }

    void undoAndRedo_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("saveBetween");
        QTest::addColumn<QStringList>("announcements"); // of the command, its undo, its redo
        const QStringList commands{"insert", "delete", "move", "extend", "paste"};
        // Matched to `commands` by index, so both lists must keep the same order. The undo of a
        // move swaps its two numbers, and a paste has two entries instead of three.
        const QList<QStringList> told{{"inserted 1", "removed 1", "inserted 1"},
                                      {"removed 1", "inserted 1", "removed 1"},
                                      {"moved 0 2", "moved 2 0", "moved 0 2"},
                                      {"resized 1", "resized 1", "resized 1"},
                                      {"content 1", "content 1"}};
        // Two rows for each of the five commands, ten in all: one straight through and one with a
        // save between the command and its undo.
        for (int i = 0; i < commands.size(); ++i) {
            QTest::newRow(qPrintable(commands[i])) << commands[i] << false << told[i];
            QTest::newRow(qPrintable(commands[i] + ", saved before the undo"))
                << commands[i] << true << told[i];
        }
    }

    void undoAndRedo() {
        QFETCH(QString, command);
        QFETCH(bool, saveBetween);
        QFETCH(QStringList, announcements);
        auto doc = threeNotedPages("pages.pdf");
        pdfEngine& engine = doc->engine;
        const QString file = engine.filename();
        // The raw bytes of the file, to show later that the command alone did not write to it.
        const QByteArray fileBefore = quirn::test::readBytes(file);
        const QStringList before = fingerprint(engine);
        // Handles taken before the command and used again after the undo. They must lead to the
        // same pages and notes then, even where the page had been deleted in between.
        std::vector<PdfPage> pages;
        std::vector<AnnotRef> notes;
        for (int i = 0; i < 3; ++i) {
            pages.push_back(engine.getPage(i));
            notes.push_back(engine.annotations(pages.back()).at(0));
        }

        if (command == "insert") {
            pageEdits::insertPage(testEdits(), engine, 1);
        } else if (command == "delete") {
            pageEdits::deletePage(testEdits(), pages[1]);
        } else if (command == "move") {
            // Takes the first page to the end: the order 0, 1, 2 becomes 1, 2, 0.
            pageEdits::movePage(testEdits(), pages[0], 2);
        } else if (command == "extend") {
            pageEdits::extendPage(testEdits(), pages[1], 10, 10);
        } else {
            QImage image(100, 100, QImage::Format_RGB32);
            image.fill(Qt::red);
            pageEdits::pasteImage(testEdits(), pages[1], QRectF(100, 100, 300, 300), image);
        }
        const QStringList after = fingerprint(engine);
        QVERIFY(after != before);
        // One command counts as one change, however much it does to the document.
        QCOMPARE(testEdits().history.recentChanges(), 1);
        // Nothing reaches the file before a save.
        QCOMPARE(quirn::test::readBytes(file), fileBefore);
        if (saveBetween) {
            QVERIFY(engine.savePdf().has_value());
            QCOMPARE(fingerprintOf(file), after);
            // Makes the saved state the new zero of the counter. The entries themselves stay, as
            // the undo below still needs them.
            testEdits().history.resetHistoryChanges();
        }

        testEdits().history.undo();
        QCOMPARE(fingerprint(engine), before);
        for (int i = 0; i < 3; ++i) {
            // The page's own handle must report its old position again, which also covers a page
            // that had been removed or moved.
            QCOMPARE(pages[size_t(i)].number(), i);
            QVERIFY(engine.annotExists(notes[size_t(i)]));
        }
        testEdits().history.redo();
        QCOMPARE(fingerprint(engine), after);
        // A paste is shown by the view that made it; its undo and redo are told.
        QCOMPARE(announced, announcements);
        testEdits().history.undo();
        // Without a save the counter goes 1, 0, 1, 0 over command, undo, redo and undo. With one
        // it is set to 0 after the command and goes -1, 0, -1, so it tells that the document
        // differs from the file.
        QCOMPARE(testEdits().history.recentChanges(), saveBetween ? -1 : 0);
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(quirn::test::qpdfAccepts(file));
        // In the rows with a save between, the file held the command's result until now, so this
        // shows that an undone command can be saved away again.
        QCOMPARE(fingerprintOf(file), before);
    }

    // Entries of annotations on a deleted page work again once the deletion
    // is undone, and redo deletes the page with what they made.
    void annotationEntriesFollowTheirPageBack() {
        auto doc = threeNotedPages("notes.pdf");
        pdfEngine& engine = doc->engine;
        const PdfPage page = engine.getPage(1);
        const AnnotRef made = pdfAnnot::createFreeText(page, QRectF(72, 300, 200, 50), "made");
        // The callback is what a redo uses to make the note. It writes "made again" instead of
        // "made", so the text at the end proves that the note came from the redo.
        historyEntries::recordCreation(testEdits().history, made, [](const PdfPage& p) {
            return pdfAnnot::createFreeText(p, QRectF(72, 300, 200, 50), "made again");
        });
        pageEdits::deletePage(testEdits(), page);
        QCOMPARE(engine.pageCount(), 2);
        testEdits().history.undo(); // the page is back
        QCOMPARE(engine.pageCount(), 3);
        // The note "page 1" from the setup and the one made here; both came back with the page,
        // found through the handle taken before the deletion.
        QCOMPARE(engine.annotations(page).size(), size_t(2));
        testEdits().history.undo(); // the note made on it goes
        QCOMPARE(engine.annotations(page).size(), size_t(1));
        // The first redo makes the note on the page that is back, and the second can delete that
        // page because its handle works again.
        testEdits().history.redo();
        testEdits().history.redo(); // the page goes again, with the note made anew
        QCOMPARE(engine.pageCount(), 2);
        testEdits().history.undo();
        QStringList texts;
        for (const AnnotRef& ref : engine.annotations(engine.getPage(1)))
            texts << pdfAnnot::contents(ref);
        QCOMPARE(texts, (QStringList{"page 1", "made again"}));
    }

    // Entries whose page or document is gone print one line and change
    // nothing else.
    void entriesOfAGonePageDoNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("goneBy");
        // "delete" is missing from this list because the command itself has already removed the
        // page, so nothing is left to be deleted elsewhere.
        for (const QString command : {"extend", "move", "paste", "insert"})
            QTest::newRow(qPrintable(command + ", page deleted elsewhere")) << command << "deleted";
        for (const QString command : {"delete", "extend", "move", "paste", "insert"})
            QTest::newRow(qPrintable(command + ", another document")) << command << "reopened";
    }

    void entriesOfAGonePageDoNothing() {
        QFETCH(QString, command);
        QFETCH(QString, goneBy);
        auto doc = threeNotedPages("gone.pdf");
        // Saved by the setup but not after the command, so opening the file again below gives the
        // three noted pages without the command's effect.
        pdfEngine& engine = doc->engine;
        const PdfPage page = engine.getPage(1);
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (command == "delete")
            pageEdits::deletePage(testEdits(), page);
        else if (command == "extend")
            pageEdits::extendPage(testEdits(), page, 10, 10);
        else if (command == "move")
            pageEdits::movePage(testEdits(), page, 2);
        else if (command == "paste")
            pageEdits::pasteImage(testEdits(), page, QRectF(10, 10, 50, 50), image);
        else
            pageEdits::insertPage(testEdits(), engine, 1);
        // Gone without an entry of its own, as through another program part.
        if (goneBy == "deleted")
            QVERIFY(engine.deletePage(command == "insert" ? 1 : page.number()));
        else
            engine.openPdf(engine.filename());
        // Taken after the page or document has gone: this is the state that the failed undo must
        // leave alone.
        const QStringList before = fingerprint(engine);
        // Capturing starts right before the undo, so output of the earlier steps does not add to
        // the line count.
        StdoutCapture out;
        testEdits().history.undo();
        QCOMPARE(out.lines().size(), 1);
        QVERIFY(out.lines().at(0).startsWith("Cannot undo"));
        QCOMPARE(fingerprint(engine), before);
    }

    // Deleting the last page that is left throws. The exception has to come before anything is
    // recorded: the timeline stays empty, the counter stays 0 and the page is still there.
    void onlyPageIsRefused() {
        Document doc(dir->filePath("one.pdf"), 1);
        bool refused = false;
        try {
            pageEdits::deletePage(testEdits(), doc.engine.getPage(0));
        } catch (const std::exception&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(doc.engine.pageCount(), 1);
        QVERIFY(testEdits().history.timeline().empty());
        QCOMPARE(testEdits().history.recentChanges(), 0);
    }
};

QUIRN_TEST_MAIN(TestPageEdits)
#include "test_pageedits.moc"
