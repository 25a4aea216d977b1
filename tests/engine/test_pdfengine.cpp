/*
 * Creates, opens, changes and saves documents through pdfEngine and judges the outcome by the
 * bytes on disk, with qpdf and poppler as independent readers. The usual path is to make or damage
 * a file, open it, add a note, save, and compare the file with a copy of its bytes taken
 * beforehand. Old bytes that are still the start of the new file show an appended save. A save
 * that cannot be written gives an empty optional, while a file changed by someone else gives a
 * FileChangedError. Helpers from the fixtures make the test files and run the outside tools.
 */
#include "engineFixtures.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>

using namespace fixtures;

// One page whose contents stream the cross-reference table places a few
// bytes off: the file opens cleanly and is repaired when the page is drawn.
QByteArray misplacedContentsPdf() {
    // A blue rectangle, so the page has real contents that must be found in order to draw it.
    const QByteArray content = "0 0 1 rg 72 600 200 100 re f";
    QByteArray pdf = quirn::test::pdfFromObjects(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R>>",
         "<</Length " + QByteArray::number(content.size()) + ">>\nstream\n" + content +
             "\nendstream"});
    // A table entry holds the offset as ten digits with leading zeros, so an offset of 210 is
    // looked for as 0000000210.
    const QByteArray row = QByteArray::number(pdf.indexOf("4 0 obj")).rightJustified(10, '0');
    // The search runs from the end, where the table is, and includes the rest of the entry so that
    // other digits do not match.
    const int at = pdf.lastIndexOf(row + " 00000 n");
    // The new offset has ten digits as well, so no other byte moves and startxref still points at
    // the table. Five bytes on, a reader lands on the "bj" of "4 0 obj" instead of the object's
    // number.
    pdf.replace(at, row.size(),
                QByteArray::number(pdf.indexOf("4 0 obj") + 5).rightJustified(10, '0'));
    return pdf;
}

// Documents and saving, checked by reading the files written with qpdf and
// poppler.
class TestPdfEngine : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;

    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    // Many tests and data rows use names such as notes.pdf again, and some list the whole folder,
    // so each run needs an empty one.
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    // The side name gets "_m" before the last extension, whose case is kept. The PDF name gets
    // ".pdf" added unless the name already ends in it, in upper, lower or mixed case.
    void fileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("asPdf");
        // Only the last dot of the file name counts; the one in the folder "b.c" must not be taken
        // for the start of an extension.
        QTest::newRow("dots in folder and name") << "a/b.c/notes.final.pdf"
                                                 << "a/b.c/notes.final_m.pdf"
                                                 << "a/b.c/notes.final.pdf";
        QTest::newRow("no extension") << "notes"
                                      << "notes_m"
                                      << "notes.pdf";
        // A dot at the start of the name begins a hidden file's name and not an extension, so both
        // endings go after the whole name.
        QTest::newRow("leading dot only") << "a/.config"
                                          << "a/.config_m"
                                          << "a/.config.pdf";
        QTest::newRow("two dots") << "a.b.pdf"
                                  << "a.b_m.pdf"
                                  << "a.b.pdf";
        // The name the user gave stays whole: "Minutes 12.03.2025" is no
        // "Minutes 12.03.pdf", and "report.PDF" is another file than
        // "report.pdf".
        QTest::newRow("other extension") << "/d/report.txt"
                                         << "/d/report_m.txt"
                                         << "/d/report.txt.pdf";
        QTest::newRow("upper case pdf") << "/d/report.PDF"
                                        << "/d/report_m.PDF"
                                        << "/d/report.PDF";
        QTest::newRow("mixed case pdf") << "/d/report.Pdf"
                                        << "/d/report_m.Pdf"
                                        << "/d/report.Pdf";
    }
    void fileNames() {
        QFETCH(QString, name);
        QFETCH(QString, side);
        QFETCH(QString, asPdf);
        QCOMPARE(pdfEngine::sideFileName(name), side);
        QCOMPARE(pdfEngine::pdfFileName(name), asPdf);
    }

    void newDocumentIsOneDefaultPage() {
        pdfEngine engine;
        // The capture has to exist before newPdf, which prints the line compared below.
        StdoutCapture out;
        // The name comes without an extension: the file must be new.pdf, and no file called just
        // "new" may appear.
        engine.newPdf(path("new"));
        const QString file = path("new.pdf");
        QCOMPARE(engine.filename(), file);
        QCOMPARE(out.lines(), QStringList{"PDF saved as " + file});
        QCOMPARE(engine.pageCount(), 1);
        // A4 in points, the same size that pdfinfo must report for the file.
        QCOMPARE(engine.getPageSize(), QSizeF(595, 842));
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(pdfinfoField(file, "Pages"), QString("1"));
        QVERIFY(pdfinfoField(file, "Page size").startsWith("595 x 842 pts"));
        QVERIFY(!QFile::exists(path("new")));
    }

    void incrementalSaveAppends() {
        pdfEngine engine;
        const QString file = path("notes.pdf");
        makeOpened(engine, file);
        // A copy of the bytes before the save; an appended update must leave them as the exact
        // start of the file.
        const QByteArray before = readBytes(file);
        addFreeText(engine.getPage(0), "first note");
        // cleanup only applies to full saves
        QCOMPARE(engine.savePdf(true), std::optional<QString>(file));
        QVERIFY(engine.incremental());
        const QByteArray after = readBytes(file);
        QVERIFY(after.startsWith(before));
        // The small growth shows that only the changed objects were added, not a second copy of
        // the document.
        QVERIFY2(after.size() - before.size() < 4096, QByteArray::number(after.size()));
        QVERIFY(qpdfAccepts(file));
        // The outer list has one entry per page and the inner one holds that page's notes.
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"first note"}});
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
    }

    void saveWithoutChangesKeepsTheFile() {
        pdfEngine engine;
        const QString file = path("same.pdf");
        makeOpened(engine, file);
        const QByteArray before = readBytes(file);
        // Having nothing to write still counts as success: the name is returned and not an empty
        // optional.
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QCOMPARE(readBytes(file), before);
    }

    // Each save builds on the file the previous one wrote.
    void repeatedIncrementalSaves() {
        pdfEngine engine;
        const QString file = path("many.pdf");
        makeOpened(engine, file, 3);
        // Taken before the first save and used after the last, to show that saving does not make
        // page handles invalid.
        const PdfPage page1 = engine.getPage(1);
        QList<QStringList> expected{{}, {}, {}};
        QList<AnnotRef> refs;
        // Four notes go to three pages, with i % 3 giving 0, 1, 2, 0, so page 0 is changed a
        // second time after other saves.
        for (int i = 0; i < 4; ++i) {
            const QByteArray before = readBytes(file);
            const QString text = QString("note %1").arg(i);
            // The tops are at 50, 120, 190 and 260 and each box is 50 high, so the notes on page 0
            // do not overlap.
            refs << addFreeText(engine.getPage(i % 3), text, QRectF(50, 50 + 70 * i, 150, 50));
            expected[i % 3] << text;
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            QVERIFY(readBytes(file).startsWith(before));
            QVERIFY2(qpdfAccepts(file), qPrintable(QString("save %1").arg(i)));
            // qpdf checks the structure of the file; this also asks a second reader to draw it.
            QVERIFY(popplerRenders(file));
            QCOMPARE(annotationTexts(file), expected);
        }
        // Handles taken before the saves still lead to their page and annotations.
        QVERIFY(page1.isValid());
        QCOMPARE(page1.number(), 1);
        for (int i = 0; i < refs.size(); ++i) {
            QVERIFY(engine.annotExists(refs[i]));
            QCOMPARE(annotText(refs[i]), QString("note %1").arg(i));
        }
        QVERIFY(engine.incremental());
    }

    // A document that cannot take an appended update is written whole over
    // its own file, through a temporary file, and read again from what was
    // written: the next save appends. No side file is made.
    void wholeFileSaves_data() {
        QTest::addColumn<QString>("why");
        QTest::newRow("document not read from the file") << "new";
        QTest::newRow("repaired file") << "repaired";
        QTest::newRow("save as, then save") << "saveAs";
    }
    void wholeFileSaves() {
        QFETCH(QString, why);
        // The save-as row ends up with copy.pdf as the engine's file, and that name is the one
        // followed from here on.
        const QString file = path(why == "saveAs" ? "copy.pdf" : "notes.pdf");
        const QString side = pdfEngine::sideFileName(file);
        QByteArray original;
        {
            // The block destroys the engine, so the checks after it also cover what closing a
            // document leaves in the folder.
            pdfEngine engine;
            if (why == "new") {
                engine.newPdf(file);
            } else if (why == "repaired") {
                makeOpened(engine, path("good.pdf"));
                // The damaged copy gets its own name and good.pdf stays open meanwhile. Opening
                // the copy then makes MuPDF repair it, which rules out appending.
                QVERIFY(writeBytes(file, withBadStartxref(readBytes(path("good.pdf")))));
                engine.openPdf(file);
                QVERIFY(!engine.incremental());
            } else {
                makeOpened(engine, path("original.pdf"));
                original = readBytes(path("original.pdf"));
                addFreeText(engine.getPage(0), "before save as", QRectF(72, 500, 200, 60));
                // The name lacks its extension on purpose; savePdfAs must add it, as the next
                // comparison shows.
                engine.savePdfAs(path("copy"));
                QCOMPARE(engine.filename(), file);
                QVERIFY(engine.incremental());
            }
            addFreeText(engine.getPage(0), "kept");
            const QByteArray before = readBytes(file);
            // Made after newPdf, which prints a line of its own, so that only savePdf is listened
            // to. It must print nothing.
            StdoutCapture out;
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            QCOMPARE(out.lines(), QStringList());
            // After a save-as the document counts as read from the new file, so this first save
            // already appends. The other two rows are not held to that here.
            if (why == "saveAs")
                QVERIFY(readBytes(file).startsWith(before));
            QVERIFY(engine.incremental());
            QVERIFY(qpdfAccepts(file));
            // The next save appends to what this one wrote, with or without clean-up.
            addFreeText(engine.getPage(0), "also kept", QRectF(72, 300, 200, 60));
            // Whatever kind of save came first, its result is the base that the second one must
            // leave untouched.
            const QByteArray first = readBytes(file);
            QCOMPARE(engine.savePdf(true), std::optional<QString>(file));
            QVERIFY(readBytes(file).startsWith(first));
            QVERIFY(!QFile::exists(side));
        }
        QVERIFY(!QFile::exists(side));
        QVERIFY(qpdfAccepts(file));
        // The notes are expected in the order in which they were added, so the one made before the
        // save-as goes in front.
        QStringList expected{"kept", "also kept"};
        if (why == "saveAs") {
            expected.prepend("before save as");
            // Save-as must leave the file it started from exactly as it was, without the note
            // added before it.
            QCOMPARE(readBytes(path("original.pdf")), original);
        }
        QCOMPARE(annotationTexts(file), QList<QStringList>{expected});
        // Hidden files are listed too, so a temporary file with a leading dot would not go unseen.
        QCOMPARE(QDir(dir->path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A file another program changed, replaced or removed is not written
    // over: the save throws FileChangedError and writes nothing, appended or
    // whole. overwritePdf then writes the document over it.
    void changedFileIsNotWrittenOver_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("repaired");
        // Three kinds of change in two save modes give six rows; the change in place is tried for
        // appending only.
        for (bool repaired : {false, true}) {
            const char* mode = repaired ? "whole-file save" : "append";
            QTest::addRow("appended to, %s", mode) << "append" << repaired;
            QTest::addRow("replaced, %s", mode) << "replace" << repaired;
            QTest::addRow("removed, %s", mode) << "remove" << repaired;
        }
        // Same inode, size and time to the nanosecond: only the bytes a
        // reader starts from (the end and the last cross-reference) tell.
        QTest::addRow("changed in place, its time kept, append") << "in place" << false;
    }
    void changedFileIsNotWrittenOver() {
        QFETCH(QString, change);
        QFETCH(bool, repaired);
        const QString file = path("notes.pdf");
        pdfEngine engine;
        makeOpened(engine, file);
        if (repaired) {
            // The bad startxref forces a repair on opening, and a repaired document is saved
            // whole. This selects the second save mode.
            QVERIFY(writeBytes(file, withBadStartxref(readBytes(file))));
            engine.openPdf(file);
            QVERIFY(!engine.incremental());
        }
        addFreeText(engine.getPage(0), "mine");
        // From here on this holds what the other program left in the file, and the refused saves
        // must not alter it.
        QByteArray theirs = readBytes(file);
        if (change == "append") {
            theirs.append("% written by another program\n");
            QVERIFY(writeBytes(file, theirs));
        } else if (change == "replace") {
            {
                // The other engine is gone before its file is moved, so it has no part in what
                // follows.
                pdfEngine other;
                other.newPdf(path("theirs.pdf"));
                other.insertPage(1);
                QVERIFY(other.savePdf().has_value());
            }
            theirs = readBytes(path("theirs.pdf"));
            // Removing and renaming puts a different file under the same name, unlike the rows
            // that write into the existing path.
            QVERIFY(QFile::remove(file) && QFile::rename(path("theirs.pdf"), file));
        } else if (change == "in place") {
            // The times are noted before the write so that they can be put back afterwards.
            struct stat before;
            QVERIFY(::stat(QFile::encodeName(file).constData(), &before) == 0);
            // The byte in front of startxref is white space. Swapping a space for a line break, or
            // the reverse, changes one byte but neither the size nor the meaning of the file.
            const int at = theirs.lastIndexOf("startxref") - 1;
            QVERIFY(at > 0);
            theirs[at] = theirs[at] == ' ' ? '\n' : ' ';
            QFile f(file);
            // Opening for reading and writing does not cut the file short, so the single byte is
            // replaced inside the same file.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(theirs.mid(at, 1)) == 1);
            // The file must be closed before its times are set: a buffered byte written out later
            // would give it a new modification time.
            f.close();
            // utimensat takes the access time first and the modification time second.
            const decltype(before.st_mtim) times[2] = {before.st_atim, before.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
        } else {
            QVERIFY(QFile::remove(file));
        }
        VERIFY_THROWS(FileChangedError, engine.savePdf());
        // A second attempt must be refused as well: the first refusal may not count as having
        // accepted the other version.
        VERIFY_THROWS(FileChangedError, engine.savePdf(true));
        if (change == "remove")
            QVERIFY(!QFile::exists(file));
        else
            QCOMPARE(readBytes(file), theirs);
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));

        // This call writes without the comparison that stops savePdf, and it also brings back a
        // file that was removed.
        engine.overwritePdf();
        QVERIFY(qpdfAccepts(file));
        // Only this engine's note is there: the other version is replaced, not merged.
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"mine"}});
        // Written by this engine now: the next save appends without a question.
        addFreeText(engine.getPage(0), "next", QRectF(72, 300, 200, 60));
        const QByteArray overwritten = readBytes(file);
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QVERIFY(readBytes(file).startsWith(overwritten));
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{"mine", "next"}}));
    }

    // A save with nothing changed writes no byte to a sound file. A repaired
    // document cannot tell whether it changed: it is written whole, as a
    // sound file holding the same pages.
    void emptySaveWritesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << "plain";
        QTest::newRow("hybrid reference") << "hybrid";
        QTest::newRow("repaired") << "repaired";
    }
    void emptySaveWritesNothing() {
        QFETCH(QString, kind);
        // The file name is compared with the whole folder listing below, so nothing else may be
        // created in this test.
        const QString file = path("same.pdf");
        if (kind == "plain") {
            pdfEngine maker;
            maker.newPdf(file);
        } else if (kind == "hybrid") {
            QVERIFY(writeBytes(file, hybridPdf()));
        } else {
            QVERIFY(writeBytes(file, withBadStartxref(hybridPdf())));
        }
        // Contents and time are both kept, since a file rewritten with the same bytes would show
        // only in its time.
        const QByteArray before = readBytes(file);
        const QDateTime written = QFileInfo(file).lastModified();
        // The pause makes sure that a write during the test would get a later modification time
        // than the one just read.
        QTest::qWait(10);
        {
            pdfEngine engine;
            engine.openPdf(file);
            // Drawing the page loads its objects, and that alone must not be taken for a change.
            engine.getQImage(engine.renderPixmap(0));
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            QCOMPARE(engine.savePdf(true), std::optional<QString>(file));
        }
        // Neither a side file nor a temporary one may be left, hidden or not.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"same.pdf"});
        if (kind == "repaired") {
            QVERIFY(readBytes(file) != before);
            QVERIFY2(qpdfAccepts(file), qPrintable(runTool("qpdf", {"--check", file}).output));
            // Opening the result again shows that the damage is gone: the new file can take
            // appended updates.
            pdfEngine reread;
            reread.openPdf(file);
            QCOMPARE(reread.pageCount(), 1);
            QVERIFY(reread.incremental());
            return;
        }
        QCOMPARE(readBytes(file), before);
        QCOMPARE(QFileInfo(file).lastModified(), written);
    }

    // A file whose damage shows only when the page is drawn is repaired
    // then, after the first save appended to it: later changes are saved all
    // the same, not taken for "nothing changed".
    void lateRepairKeepsEveryChange() {
        const QString file = path("damaged.pdf");
        QVERIFY(writeBytes(file, misplacedContentsPdf()));
        pdfEngine engine;
        engine.openPdf(file);
        addFreeText(engine.getPage(0), "first");
        // This save comes before the page is drawn, while the misplaced object is still unnoticed.
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        // These two changes are waiting when the drawing sets off the repair, so they are the ones
        // a wrong "nothing changed" would lose.
        engine.insertPage(1);
        addFreeText(engine.getPage(1), "second", QRectF(72, 300, 200, 60));
        engine.getQImage(engine.renderPixmap(0)); // finds the damage
        QCOMPARE(engine.savePdf(true), std::optional<QString>(file));
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{"first"}, {"second"}}));
        // One more change after the repair has been saved, to show that later saves keep working
        // from the new state.
        addFreeText(engine.getPage(0), "third", QRectF(72, 100, 200, 60));
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{"first", "third"}, {"second"}}));
        QVERIFY2(qpdfAccepts(file), qPrintable(runTool("qpdf", {"--check", file}).output));
    }

    // A file with a cross-reference table whose trailer also names a
    // cross-reference stream (as a common word processor writes) is not
    // damaged: notes are appended, the original bytes stay its prefix, and
    // the objects only the stream lists (the page's font) stay readable.
    void hybridFileTakesAppendedUpdates() {
        const QString file = path("hybrid.pdf");
        const QByteArray original = hybridPdf();
        QVERIFY(writeBytes(file, original));
        pdfEngine engine;
        engine.openPdf(file);
        // Had the file been taken for damaged, it would have been repaired on opening and could
        // not be appended to.
        QVERIFY(engine.incremental());
        addFreeText(engine.getPage(0), "first");
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        // The second save is measured against the first one's result, which itself starts with the
        // original bytes.
        const QByteArray once = readBytes(file);
        QVERIFY(once.startsWith(original));
        addFreeText(engine.getPage(0), "second", QRectF(72, 300, 200, 60));
        QCOMPARE(engine.savePdf(true), std::optional<QString>(file));
        QVERIFY(readBytes(file).startsWith(once));
        QVERIFY(engine.incremental());
        QVERIFY2(qpdfAccepts(file), qPrintable(runTool("qpdf", {"--check", file}).output));
        QVERIFY(popplerRenders(file));
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{"first", "second"}}));
        // The page's words can be read only if its font is still found, so this and pdffonts test
        // the objects listed in the stream alone.
        const ToolResult text = runTool("pdftotext", {file, "-"});
        QVERIFY2(text.output.contains("Hybrid page"), qPrintable(text.output));
        const ToolResult fonts = runTool("pdffonts", {file});
        QVERIFY2(fonts.output.contains("Helvetica"), qPrintable(fonts.output));
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
    }

    // A document saved as another name, then changed and saved, leaves the
    // new file holding everything at every moment, also when the engine is
    // not disposed (a crash): nothing waits for the document to be closed.
    void saveAsThenSaveIsOnDiskAtOnce() {
        const QString file = path("work.pdf");
        // This engine stays alive until the end of the test, so the files are read while the
        // document is still open.
        pdfEngine engine;
        makeOpened(engine, path("first.pdf"));
        addFreeText(engine.getPage(0), "saved as");
        engine.savePdfAs(file);
        addFreeText(engine.getPage(0), "saved after", QRectF(72, 300, 200, 60));
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{"saved as", "saved after"}}));
        // One page without notes: the note added before the save-as went to the new file only.
        QCOMPARE(annotationTexts(path("first.pdf")), QList<QStringList>{{}});
        QVERIFY(!QFile::exists(path("work_m.pdf")));
    }

    // A file of the side file's name is the user's own: nothing this
    // program does writes over it or removes it.
    void usersSideNamedFileStays() {
        const QString file = path("report.pdf");
        const QString side = path("report_m.pdf");
        // The file is put there before report.pdf is ever opened, under the very name that
        // sideFileName would give.
        QVERIFY(writeBytes(side, "the user's own file\n"));
        {
            pdfEngine engine;
            makeOpened(engine, path("good.pdf"));
            QVERIFY(writeBytes(file, withBadStartxref(readBytes(path("good.pdf")))));
            engine.openPdf(file); // repaired: saved whole
            addFreeText(engine.getPage(0), "note");
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            // Going to another document and back makes the engine let go of report.pdf once before
            // it is destroyed, so leaving a document is covered as well.
            engine.newPdf(path("other"));
            engine.openPdf(file);
        }
        QCOMPARE(readBytes(side), QByteArray("the user's own file\n"));
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"note"}});
    }

    void saveAsOntoTheSourceIsRefused() {
        pdfEngine engine;
        const QString file = path("src.pdf");
        makeOpened(engine, file);
        addFreeText(engine.getPage(0), "unsaved");
        const QByteArray before = readBytes(file);
        // "src" becomes src.pdf, which is the open document's own file. The comparison below shows
        // that the refusal comes before anything is written.
        VERIFY_THROWS(std::exception, engine.savePdfAs(path("src")));
        QCOMPARE(readBytes(file), before);
    }

    void openErrorKeepsTheDocument() {
        pdfEngine engine;
        const QString file = path("kept.pdf");
        makeOpened(engine, file);
        // This handle would become invalid if a failed open had already dropped the old document.
        const PdfPage page = engine.getPage(0);
        QVERIFY(writeBytes(path("text.pdf"), "just some text\n"));
        // One file exists but is no PDF, the other does not exist; both errors must leave the open
        // document in place.
        VERIFY_THROWS(std::exception, engine.openPdf(path("text.pdf")));
        VERIFY_THROWS(std::exception, engine.openPdf(path("missing.pdf")));
        QCOMPARE(engine.filename(), file);
        QVERIFY(page.isValid());
        QCOMPARE(engine.pageCount(), 1);
    }

    // A save that cannot write leaves every file as it was and says so.
    void writeFailureInReadOnlyFolder() {
        const QString folder = path("locked");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/notes.pdf";
        {
            // The file has to be made while the folder can still be written to.
            pdfEngine maker;
            maker.newPdf(file);
        }
        const QByteArray before = readBytes(file);
        // QTemporaryDir makes a folder that only its owner may enter, so other users need this to
        // reach the file inside.
        QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
        // Without write permission on the folder no file can be created or replaced in it, which
        // blocks temporary files and copies too.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        // The file is read-only as well, so appending to it in place fails like writing it anew.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
        // The superuser is not held back by these permissions, so the work runs without such
        // rights. It reports by number: 0 is the expected course and 1 to 5 name the step that
        // went wrong.
        const int result = runUnprivileged([&] {
            pdfEngine engine;
            try {
                engine.openPdf(file);
                addFreeText(engine.getPage(0), "cannot be saved");
                // A save that cannot write must return an empty optional; an exception from it
                // would end in the catch below as 3.
                if (engine.savePdf().has_value())
                    return 1;
                if (engine.savePdf(true).has_value())
                    return 2;
            } catch (const std::exception& e) {
                std::cout << e.what() << std::endl;
                return 3;
            }
            try {
                // Save-as has no result to test, so here the failure must come as an exception,
                // and getting past the call is the error.
                engine.savePdfAs(folder + "/copy.pdf");
                return 4;
            } catch (const std::exception&) {
            }
            // The failed save-as leaves the document with its own name.
            if (engine.filename() != file)
                return 5;
            return 0;
        });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // The folder has its write permission back by now, whatever the result, so a failed
        // comparison still lets cleanup() delete it.
        QCOMPARE(result, 0);
        QCOMPARE(readBytes(file), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.pdf"});
    }

    // Damaged files give an error or open repaired; nothing crashes, and what
    // is saved from a repaired file is a sound file.
    void damagedFiles_data() {
        QTest::addColumn<QString>("damage");
        // False does not promise that the file opens: such a row may fail with an error or open
        // repaired, and both are accepted.
        QTest::addColumn<bool>("mustFail");
        QTest::newRow("empty") << "empty" << true;
        QTest::newRow("not a PDF") << "text" << true;
        QTest::newRow("header only") << "header" << true;
        QTest::newRow("truncated to half") << "half" << false;
        QTest::newRow("truncated before the xref") << "noxref" << false;
        QTest::newRow("wrong startxref") << "startxref" << false;
        QTest::newRow("shifted xref offsets") << "offsets" << false;
        QTest::newRow("garbage in a stream") << "stream" << false;
        QTest::newRow("missing trailer") << "trailer" << false;
        QTest::newRow("garbage blocks") << "blocks" << false;
    }
    void damagedFiles() {
        QFETCH(QString, damage);
        QFETCH(bool, mustFail);
        const QString good = path("good.pdf");
        {
            pdfEngine maker;
            maker.newPdf(good);
            maker.insertPage(1);
            maker.insertPage(2);
            // One note on each of the three pages gives the file more objects for the damage to
            // hit.
            for (int i = 0; i < 3; ++i)
                addFreeText(maker.getPage(i), QString("page %1").arg(i));
            maker.savePdfAs(good);
        }
        const QByteArray bytes = readBytes(good);
        QByteArray bad = bytes;
        // The leading line break keeps the search from finding the "xref" inside "startxref";
        // adding one moves to the first letter of the table.
        const int xref = bytes.lastIndexOf("\nxref") + 1;
        if (damage == "empty")
            bad.clear();
        else if (damage == "text")
            bad = "This is not a PDF file.\n";
        else if (damage == "header")
            bad = bytes.left(9);
        else if (damage == "half")
            bad = bytes.left(bytes.size() / 2);
        else if (damage == "noxref")
            bad = bytes.left(xref);
        else if (damage == "startxref")
            bad = bytes.left(bytes.lastIndexOf("startxref")) + "startxref\n17\n%%EOF\n";
        else if (damage == "offsets") {
            // The part from the table onwards is treated as lines, and only lines built like an
            // entry in use are changed: ten digits, a space, five digits, a space and an "n" at
            // index 17.
            QList<QByteArray> lines = bytes.mid(xref).split('\n');
            for (QByteArray& line : lines)
                if (line.size() >= 18 && line.at(10) == ' ' && line.mid(17, 1) == "n")
                    line =
                        QByteArray::number(line.left(10).toLongLong() + 7).rightJustified(10, '0') +
                        line.mid(10);
            bad = bytes.left(xref) + lines.join('\n');
        } else if (damage == "stream") {
            // "stream" has six letters, and two more bytes get past the line end, so the keyword
            // stays whole and the data behind it is hit.
            const int at = bytes.indexOf("stream", bytes.indexOf("/Length")) + 8;
            // The bytes come from a formula and not from chance, so a failure can be repeated.
            // They are overwritten in place, which leaves all offsets right.
            for (int i = 0; i < 40; ++i)
                bad[at + i] = char((i * 37) ^ 0xA5);
        } else if (damage == "trailer") {
            // Everything from the trailer keyword up to startxref is cut out, while the table
            // before it stays as it was.
            const int t = bytes.lastIndexOf("trailer");
            bad = bytes.left(t) + bytes.mid(bytes.lastIndexOf("startxref"));
        } else if (damage == "blocks") {
            // The blocks start at a fifth, half and four fifths of the file. The second loop
            // condition keeps a block near the end from running past the last byte.
            for (int block : {bytes.size() / 5, bytes.size() / 2, bytes.size() * 4 / 5})
                for (int i = 0; i < 120 && block + i < bad.size(); ++i)
                    bad[block + i] = char((i * 53) ^ 0x3C);
        }
        const QString file = path("damaged.pdf");
        QVERIFY(writeBytes(file, bad));

        pdfEngine engine;
        // A document is already open, so that a failed open can be seen to leave it in place.
        makeOpened(engine, path("previous.pdf"));
        bool opened = false;
        try {
            engine.openPdf(file);
            opened = true;
        } catch (const std::exception& e) {
            // The error must carry a message, since an empty one would tell the user nothing.
            QVERIFY(QByteArray(e.what()).size() > 0);
            QCOMPARE(engine.filename(), path("previous.pdf"));
        }
        if (mustFail)
            QVERIFY(!opened);
        // A refused file is done with here; its checks were made in the catch above.
        if (!opened)
            return;
        QCOMPARE(engine.filename(), file);
        // Pages are drawn because some damage is found only then. A page that cannot be drawn is
        // no failure of this test, so its error is dropped and the next page is tried.
        for (int i = 0; i < engine.pageCount(); ++i) {
            try {
                engine.getQImage(engine.renderPixmap(i));
            } catch (const std::exception&) {
            }
        }
        // A repair may leave no pages at all; inserting one then gives the save something to
        // write.
        if (engine.pageCount() > 0)
            addFreeText(engine.getPage(0), "after repair", QRectF(300, 300, 100, 40));
        else
            engine.insertPage(0);
        // Asked after drawing, which may have repaired the document, and before saving, because a
        // whole-file save makes the document ready to append again.
        const bool appends = engine.incremental();
        const std::optional<QString> saved = engine.savePdf();
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
        if (!saved) {
            // An object MuPDF cannot read stops the save: reported, nothing written.
            QCOMPARE(readBytes(file), bad);
            return;
        }
        QCOMPARE(*saved, file);
        // However the file was damaged, a save that reports success must leave one that qpdf
        // accepts; its own report is shown if it does not.
        QVERIFY2(qpdfAccepts(file), qPrintable(runTool("qpdf", {"--check", file}).output));
        // A repaired file is written whole: its broken bytes are not kept.
        if (appends)
            QVERIFY(readBytes(file).startsWith(bad));
    }
};

QUIRN_TEST_MAIN(TestPdfEngine)
#include "test_pdfengine.moc"
