#include "engineFixtures.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QTemporaryDir>

using namespace fixtures;

// Documents, saving and the side file, checked by reading the files written
// with qpdf and poppler.
class TestPdfEngine : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;

    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    void fileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("asPdf");
        QTest::newRow("dots in folder and name") << "a/b.c/notes.final.pdf"
                                                 << "a/b.c/notes.final_m.pdf"
                                                 << "a/b.c/notes.final.pdf";
        QTest::newRow("no extension") << "notes"
                                      << "notes_m"
                                      << "notes.pdf";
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
        StdoutCapture out;
        engine.newPdf(path("new"));
        const QString file = path("new.pdf");
        QCOMPARE(engine.filename(), file);
        QCOMPARE(out.lines(), QStringList{"PDF saved as " + file});
        QCOMPARE(engine.pageCount(), 1);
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
        const QByteArray before = readBytes(file);
        addFreeText(engine.getPage(0), "first note");
        // cleanup only applies to full saves
        QCOMPARE(engine.savePdf(true), std::optional<QString>(file));
        QVERIFY(engine.incremental());
        const QByteArray after = readBytes(file);
        QVERIFY(after.startsWith(before));
        QVERIFY2(after.size() - before.size() < 4096, QByteArray::number(after.size()));
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"first note"}});
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
    }

    void saveWithoutChangesKeepsTheFile() {
        pdfEngine engine;
        const QString file = path("same.pdf");
        makeOpened(engine, file);
        const QByteArray before = readBytes(file);
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QCOMPARE(readBytes(file), before);
    }

    // Each save builds on the file the previous one wrote.
    void repeatedIncrementalSaves() {
        pdfEngine engine;
        const QString file = path("many.pdf");
        makeOpened(engine, file, 3);
        const PdfPage page1 = engine.getPage(1);
        QList<QStringList> expected{{}, {}, {}};
        QList<AnnotRef> refs;
        for (int i = 0; i < 4; ++i) {
            const QByteArray before = readBytes(file);
            const QString text = QString("note %1").arg(i);
            refs << addFreeText(engine.getPage(i % 3), text, QRectF(50, 50 + 70 * i, 150, 50));
            expected[i % 3] << text;
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            QVERIFY(readBytes(file).startsWith(before));
            QVERIFY2(qpdfAccepts(file), qPrintable(QString("save %1").arg(i)));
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

    // Incremental updates that must not be written go to the side file,
    // for good, and disposal puts the side file in place.
    void refusedIncrementalSave_data() {
        QTest::addColumn<QString>("why");
        QTest::newRow("document not read from the file") << "new";
        QTest::newRow("repaired file") << "repaired";
        QTest::newRow("save as, then save") << "saveAs";
        QTest::newRow("file changed by someone else") << "changed";
    }
    void refusedIncrementalSave() {
        QFETCH(QString, why);
        const QString file = path(why == "saveAs" ? "copy.pdf" : "notes.pdf");
        const QString side = pdfEngine::sideFileName(file);
        QByteArray untouched;
        {
            pdfEngine engine;
            if (why == "new") {
                engine.newPdf(file);
            } else if (why == "repaired") {
                makeOpened(engine, path("good.pdf"));
                QByteArray bytes = readBytes(path("good.pdf"));
                const int at = bytes.lastIndexOf("startxref");
                bytes.replace(at, 14, "startxref\n999");
                QVERIFY(writeBytes(file, bytes));
                engine.openPdf(file);
            } else if (why == "saveAs") {
                makeOpened(engine, path("original.pdf"));
                engine.savePdfAs(path("copy"));
                QCOMPARE(engine.filename(), file);
            } else {
                makeOpened(engine, file);
                QByteArray bytes = readBytes(file);
                bytes.append("% written by another program\n");
                QVERIFY(writeBytes(file, bytes));
            }
            untouched = readBytes(file);
            addFreeText(engine.getPage(0), "kept");
            StdoutCapture out;
            if (engine.sourceChanged()) {
                // A large file is read as needed: with it changed, nothing is saved.
                QVERIFY(!engine.savePdf().has_value());
                QCOMPARE(out.lines().size(), 1);
                QCOMPARE(readBytes(file), untouched);
                QVERIFY(!QFile::exists(side));
                return;
            }
            QCOMPARE(engine.savePdf(), std::optional<QString>(side));
            QVERIFY(!engine.incremental());
            QCOMPARE(out.lines().size(), 1); // why the update was refused
            QCOMPARE(readBytes(file), untouched);
            QVERIFY(qpdfAccepts(side));
            QCOMPARE(annotationTexts(side), QList<QStringList>{{"kept"}});
            // Later saves go to the side file too, with or without clean-up.
            addFreeText(engine.getPage(0), "also kept", QRectF(72, 300, 200, 60));
            QCOMPARE(engine.savePdf(true), std::optional<QString>(side));
            QCOMPARE(engine.savePdf(), std::optional<QString>(side));
            QCOMPARE(readBytes(file), untouched);
        }
        if (why == "changed") {
            // Disposal keeps both versions: the other program's in the file.
            QCOMPARE(readBytes(file), untouched);
            QCOMPARE(annotationTexts(side), (QList<QStringList>{{"kept", "also kept"}}));
            return;
        }
        QVERIFY(!QFile::exists(side));
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{"kept", "also kept"}}));
    }

    void disposalPrintsAndReplaces() {
        const QString file = path("d.pdf");
        StdoutCapture out;
        {
            pdfEngine engine;
            engine.newPdf(file);
            QVERIFY(engine.savePdf().has_value());
        }
        QCOMPARE(out.lines().last(), QString("Replacing temp file"));
        QVERIFY(!QFile::exists(path("d_m.pdf")));
        {
            pdfEngine idle; // no document: nothing to do
        }
        QCOMPARE(out.lines().last(), QString("Replacing temp file"));
    }

    // Opening or creating another document first puts saved work in place.
    void noSavedWorkStrandedInSideFile_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QStringList>("expected"); // annotations in work.pdf at the end
        QTest::newRow("open another") << "open" << QStringList{"saved work"};
        QTest::newRow("create another") << "new" << QStringList{"saved work"};
        QTest::newRow("open the same file again") << "reopen" << QStringList{"saved work"};
        QTest::newRow("save as another name") << "saveAs" << QStringList{"saved work"};
        QTest::newRow("save as the same name")
            << "saveAsSame" << QStringList{"saved work", "saved as"};
    }
    void noSavedWorkStrandedInSideFile() {
        QFETCH(QString, next);
        QFETCH(QStringList, expected);
        const QString file = path("work.pdf");
        {
            pdfEngine engine;
            engine.newPdf(path("other.pdf"));
            engine.newPdf(file); // not read from the file: full-save mode on saving
            addFreeText(engine.getPage(0), "saved work");
            QCOMPARE(engine.savePdf(), std::optional<QString>(path("work_m.pdf")));
            if (next == "open")
                engine.openPdf(path("other.pdf"));
            else if (next == "new")
                engine.newPdf(path("third"));
            else if (next == "reopen")
                engine.openPdf(file);
            else if (next == "saveAs")
                engine.savePdfAs(path("elsewhere.pdf"));
            else {
                addFreeText(engine.getPage(0), "saved as", QRectF(72, 300, 200, 60));
                engine.savePdfAs(file);
            }
            QVERIFY(!QFile::exists(path("work_m.pdf")));
            if (next == "reopen")
                QCOMPARE(engine.annotations(engine.getPage(0)).size(), size_t(1));
        }
        QCOMPARE(annotationTexts(file), QList<QStringList>{expected});
        QVERIFY(qpdfAccepts(file));
    }

    void saveAsOntoTheSourceIsRefused() {
        pdfEngine engine;
        const QString file = path("src.pdf");
        makeOpened(engine, file);
        addFreeText(engine.getPage(0), "unsaved");
        const QByteArray before = readBytes(file);
        VERIFY_THROWS(std::exception, engine.savePdfAs(path("src")));
        QCOMPARE(readBytes(file), before);
    }

    void openErrorKeepsTheDocument() {
        pdfEngine engine;
        const QString file = path("kept.pdf");
        makeOpened(engine, file);
        const PdfPage page = engine.getPage(0);
        QVERIFY(writeBytes(path("text.pdf"), "just some text\n"));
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
            pdfEngine maker;
            maker.newPdf(file);
        }
        const QByteArray before = readBytes(file);
        QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
        const int result = runUnprivileged([&] {
            pdfEngine engine;
            try {
                engine.openPdf(file);
                addFreeText(engine.getPage(0), "cannot be saved");
                if (engine.savePdf().has_value())
                    return 1;
                if (engine.savePdf(true).has_value())
                    return 2;
            } catch (const std::exception& e) {
                std::cout << e.what() << std::endl;
                return 3;
            }
            try {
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
        QCOMPARE(result, 0);
        QCOMPARE(readBytes(file), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.pdf"});
    }

    // Damaged files give an error or open repaired; nothing crashes, and what
    // is saved from a repaired file is a sound file.
    void damagedFiles_data() {
        QTest::addColumn<QString>("damage");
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
            for (int i = 0; i < 3; ++i)
                addFreeText(maker.getPage(i), QString("page %1").arg(i));
            maker.savePdfAs(good);
        }
        const QByteArray bytes = readBytes(good);
        QByteArray bad = bytes;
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
            QList<QByteArray> lines = bytes.mid(xref).split('\n');
            for (QByteArray& line : lines)
                if (line.size() >= 18 && line.at(10) == ' ' && line.mid(17, 1) == "n")
                    line =
                        QByteArray::number(line.left(10).toLongLong() + 7).rightJustified(10, '0') +
                        line.mid(10);
            bad = bytes.left(xref) + lines.join('\n');
        } else if (damage == "stream") {
            const int at = bytes.indexOf("stream", bytes.indexOf("/Length")) + 8;
            for (int i = 0; i < 40; ++i)
                bad[at + i] = char((i * 37) ^ 0xA5);
        } else if (damage == "trailer") {
            const int t = bytes.lastIndexOf("trailer");
            bad = bytes.left(t) + bytes.mid(bytes.lastIndexOf("startxref"));
        } else if (damage == "blocks") {
            for (int block : {bytes.size() / 5, bytes.size() / 2, bytes.size() * 4 / 5})
                for (int i = 0; i < 120 && block + i < bad.size(); ++i)
                    bad[block + i] = char((i * 53) ^ 0x3C);
        }
        const QString file = path("damaged.pdf");
        QVERIFY(writeBytes(file, bad));

        pdfEngine engine;
        makeOpened(engine, path("previous.pdf"));
        bool opened = false;
        try {
            engine.openPdf(file);
            opened = true;
        } catch (const std::exception& e) {
            QVERIFY(QByteArray(e.what()).size() > 0);
            QCOMPARE(engine.filename(), path("previous.pdf"));
        }
        if (mustFail)
            QVERIFY(!opened);
        if (!opened)
            return;
        QCOMPARE(engine.filename(), file);
        for (int i = 0; i < engine.pageCount(); ++i) {
            try {
                engine.getQImage(engine.renderPixmap(i));
            } catch (const std::exception&) {
            }
        }
        if (engine.pageCount() > 0)
            addFreeText(engine.getPage(0), "after repair", QRectF(300, 300, 100, 40));
        else
            engine.insertPage(0);
        const std::optional<QString> saved = engine.savePdf();
        if (!saved) {
            // An object MuPDF cannot read stops the save: reported, nothing written.
            QCOMPARE(readBytes(file), bad);
            QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
            return;
        }
        QVERIFY2(qpdfAccepts(*saved), qPrintable(runTool("qpdf", {"--check", *saved}).output));
        if (*saved == file)
            QVERIFY(readBytes(file).startsWith(bad));
        else
            QCOMPARE(readBytes(file), bad);
    }
};

QUIRN_TEST_MAIN(TestPdfEngine)
#include "test_pdfengine.moc"
