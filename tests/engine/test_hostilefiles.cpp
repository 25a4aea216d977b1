#include "engineFixtures.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfFile.h"
#include "testmain.h"

#include <QScopeGuard>
#include <QTemporaryDir>

using namespace fixtures;

// Odd and hostile files, written by fuzz/make-seeds.py: each opens (or is
// refused with a clear error), renders without a crash, and takes an
// annotation and a save that independent readers accept. Nothing a file
// carries is ever run.
class TestHostileFiles : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;

    static bool makeSeeds(const QString& folder, const QStringList& extra = {}) {
        const ToolResult r =
            runTool("python3", QStringList{QUIRN_SOURCE_DIR "/fuzz/make-seeds.py", folder} + extra);
        return r.exitCode == 0;
    }

    static long rssKb() {
        QFile f("/proc/self/status");
        if (!f.open(QFile::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }

private slots:
    void initTestCase() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
        QVERIFY(makeSeeds(dir->path()));
    }
    void cleanupTestCase() { delete dir; }

    void oddFiles_data() {
        QTest::addColumn<QString>("name");
        // How the save goes: "file" (appended), "file, drawn by none" (appended;
        // poppler gives up drawing it too), "whole" (written whole into the
        // file), "append only" (into the file;
        // a full copy is refused), "refused" (the document opens but cannot be
        // written back) or "" (the open is refused).
        QTest::addColumn<QString>("saved");
        QTest::newRow("JavaScript and launch actions") << "hostile.pdf"
                                                       << "file";
        QTest::newRow("every annotation kind") << "annots.pdf"
                                               << "file";
        QTest::newRow("huge, inverted and zero-size boxes") << "boxes.pdf"
                                                            << "file";
        QTest::newRow("pages sharing content") << "shared.pdf"
                                               << "file";
        QTest::newRow("linearized") << "linearized.pdf"
                                    << "file";
        // MuPDF cannot write a null object kept in an object stream again.
        QTest::newRow("object streams") << "objstreams.pdf"
                                        << "append only";
        QTest::newRow("incremental update already") << "updated.pdf"
                                                    << "file";
        QTest::newRow("broken xref, repaired") << "broken-09-xref-offsets-shifted.pdf"
                                               << "whole";
        QTest::newRow("encryption entry naming a missing object") << "dangling-encrypt.pdf"
                                                                  << "file";
        QTest::newRow("encrypted, owner password only") << "encrypted-owner.pdf"
                                                        << "file";
        QTest::newRow("encrypted and repaired") << "encrypted-repaired.pdf"
                                                << "refused";
        QTest::newRow("encrypted with a user password") << "encrypted-user.pdf"
                                                        << "";
        QTest::newRow("markdown box naming local pictures") << "markdown-images.pdf"
                                                            << "file";
        QTest::newRow("huge font in a tiny box") << "huge-font-box.pdf"
                                                 << "file";
        QTest::newRow("first page a point wide") << "tiny-page.pdf"
                                                 << "file";
        QTest::newRow("forms nested to billions of drawings") << "nested-forms.pdf"
                                                              << "file, drawn by none";
    }
    void oddFiles() {
        QFETCH(QString, name);
        QFETCH(QString, saved);
        const bool drawn = saved != "file, drawn by none";
        if (!drawn)
            saved = "file";
        const QString file = dir->filePath("work-" + name);
        QFile::remove(file);
        QFile::remove(pdfEngine::sideFileName(file));
        QVERIFY(QFile::copy(dir->filePath(name), file));
        const QByteArray before = readBytes(file);
        {
            pdfEngine engine;
            if (saved.isEmpty()) {
                bool refused = false;
                try {
                    engine.openPdf(file);
                } catch (const std::exception& e) {
                    refused = QByteArray(e.what()).contains("password");
                }
                QVERIFY(refused);
                QVERIFY(!engine.hasDocument());
                return;
            }
            engine.openPdf(file);
            // MuPDF's JavaScript engine stays off: nothing in the file runs.
            pdf_document* doc = EngineAccess::document(engine);
            QVERIFY(!mu([&] { return pdf_js_supported(muContext(), doc); }));
            for (int i = 0; i < engine.pageCount(); ++i) {
                try {
                    const QSizeF size = engine.getPageSize(i);
                    const double zoom = std::max(size.width(), size.height()) > 2000 ? 0.01 : 1.0;
                    engine.getQImage(engine.renderPixmap(i, QTransform::fromScale(zoom, zoom)));
                } catch (const std::exception& e) {
                    QVERIFY(QByteArray(e.what()).size() > 0); // an error, not a crash
                }
            }
            addFreeText(engine.getPage(0), "noted");
            const QString copy = dir->filePath("copy-" + name);
            QFile::remove(copy);
            if (saved == "refused") {
                // Written bytes that would not open again never reach a file.
                QVERIFY(!engine.savePdf().has_value());
                QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
                QVERIFY_EXCEPTION_THROWN(engine.savePdfAs(copy), std::runtime_error);
                QVERIFY(!QFile::exists(copy));
                QCOMPARE(readBytes(file), before);
                return;
            }
            const std::optional<QString> written = engine.savePdf();
            QVERIFY(written.has_value());
            QCOMPARE(*written, file);
            QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
            // Other readers take what was written: qpdf finds no error, poppler renders it.
            auto readersAccept = [&](const QString& path) {
                const ToolResult check = runTool("qpdf", {"--check", path});
                QVERIFY2(check.exitCode != 2, qPrintable(check.output));
                if (drawn)
                    QVERIFY(runTool("pdftoppm", {"-r", "10", "-f", "1", "-l", "1", "-png", path,
                                                 dir->filePath("render")})
                                .exitCode == 0);
            };
            readersAccept(*written);
            if (QTest::currentTestFailed())
                return;
            if (saved != "whole")
                QVERIFY(readBytes(file).startsWith(before));
            if (saved == "append only") {
                QVERIFY_EXCEPTION_THROWN(engine.savePdfAs(copy), std::exception);
                QVERIFY(!QFile::exists(copy));
                return;
            }
            // A copy saved under another name opens again with the note.
            engine.savePdfAs(copy);
            readersAccept(copy);
            if (QTest::currentTestFailed())
                return;
            pdfEngine reread;
            reread.openPdf(copy);
            QCOMPARE(reread.pageCount(), engine.pageCount());
            QVERIFY(!reread.annotations(reread.getPage(0)).empty());
        }
        QVERIFY(!QFile::exists(dir->filePath("ACTION-RAN")));
    }

    // A text box with a 5000-point font in a 4-point box, holding 100,000
    // characters, is laid out again when moved: one pass over the text, and
    // only the lines that can show are written.
    void hugeFontInATinyBox() {
        const QString file = dir->filePath("work-huge-font-box.pdf");
        QFile::remove(file);
        QVERIFY(QFile::copy(dir->filePath("huge-font-box.pdf"), file));
        pdfEngine engine;
        engine.openPdf(file);
        const std::vector<AnnotRef> annots = engine.annotations(engine.getPage(0));
        QCOMPARE(int(annots.size()), 1);
        const AnnotRef box = annots.front();
        QVERIFY(!pdfAnnot::boxBorder(box).isEmpty());
        pdfAnnot::move(box, QPointF(20, 20));
        QVERIFY(!pdfAnnot::boxBorder(box).isEmpty());
        MuHandle<pdf_annot> a = EngineAccess::annot(box);
        const size_t look = mu([&] {
            fz_context* ctx = muContext();
            pdf_obj* ap = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a.get()), "AP/N");
            fz_buffer* bytes = pdf_load_stream(ctx, ap);
            const size_t n = fz_buffer_storage(ctx, bytes, nullptr);
            fz_drop_buffer(ctx, bytes);
            return n;
        });
        QVERIFY2(look < 2000, qPrintable(QString::number(look)));
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QVERIFY(qpdfAccepts(file));
    }

    // A page whose drawing runs over the time limit is given up with its own
    // error; the engine goes on.
    void runawayPageIsGivenUp() {
        const int kept = pdfEngine::renderTimeLimit();
        pdfEngine::setRenderTimeLimit(300);
        pdfEngine engine;
        engine.openPdf(dir->filePath("nested-forms.pdf"));
        bool givenUp = false;
        try {
            engine.renderPixmap(0, QTransform::fromScale(0.3, 0.3));
        } catch (const RenderAbortedError& e) {
            givenUp = QByteArray(e.what()).contains("Page 1 took longer than 0.3 s");
        }
        pdfEngine::setRenderTimeLimit(kept);
        QVERIFY(givenUp);
        pdfEngine other;
        other.openPdf(dir->filePath("base.pdf"));
        QVERIFY(!engine.getQImage(other.renderPixmap(0)).isNull());
    }

    // Past MuPDF's memory budget a render is an error; the same render
    // works once there is room. Page images past the pixel cap are refused.
    void renderPastTheLimitsFails() {
        pdfEngine engine;
        engine.openPdf(dir->filePath("base.pdf"));
        const QTransform zoom = QTransform::fromScale(6, 6); // 3570 x 5052 pixels, 54 MB
        const std::size_t kept = muMemory::budget();
        muMemory::setBudget(muMemory::liveBytes() + (std::size_t(32) << 20));
        bool refused = false;
        try {
            engine.renderPixmap(0, zoom);
        } catch (const MuPdfError&) {
            refused = true;
        }
        muMemory::setBudget(kept);
        QVERIFY(refused);
        QCOMPARE(engine.renderPixmap(0, zoom).width(), 3570);
        VERIFY_THROWS(std::length_error, engine.renderPixmap(0, QTransform::fromScale(20, 20)));
        const Pixmap part =
            engine.renderPixmap(0, QTransform::fromScale(20, 20), QRectF(100, 200, 50, 40));
        QCOMPARE(part.width(), 1000);
        QCOMPARE(part.origin(), QPoint(2000, 4000));
    }

    void fileChangedWhileOpen_data() {
        // What another program does to the file while it is open.
        QTest::addColumn<QString>("change");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("emptied") << "empty";
        QTest::newRow("same size, other bytes") << "rewritten";
        QTest::newRow("grown") << "grown";
    }
    // A large file, read from the disk as pages need it, is changed by
    // another program while notes are made: no crash, the change is noticed
    // and no save goes into the changed file.
    void fileChangedWhileOpen() {
        QFETCH(QString, change);
        const size_t largeSize = pdffile::largeFileSize();
        pdffile::setLargeFileSize(1);
        const auto restore = qScopeGuard([largeSize] { pdffile::setLargeFileSize(largeSize); });
        const QString file = dir->filePath("changed.pdf");
        QFile::remove(file);
        QFile::remove(pdfEngine::sideFileName(file));
        pdfEngine engine;
        makeOpened(engine, file, 300);
        const QByteArray original = readBytes(file);
        engine.getQImage(engine.renderPixmap(0));
        addFreeText(engine.getPage(0), "made before the change");

        QFile other(file);
        QVERIFY(other.open(QFile::ReadWrite));
        if (change == "cut")
            QVERIFY(other.resize(original.size() / 3));
        else if (change == "empty")
            QVERIFY(other.resize(0));
        else if (change == "rewritten")
            QCOMPARE(other.write(QByteArray(original.size(), 'x')), qint64(original.size()));
        else if (other.seek(original.size()))
            QVERIFY(other.write(QByteArray(8192, '\n')) == 8192);
        other.close();
        const QByteArray changed = readBytes(file);

        for (int i = engine.pageCount() - 1; i >= 0; i -= 7) {
            try {
                engine.getQImage(engine.renderPixmap(i));
            } catch (const std::exception& e) {
                QVERIFY(QByteArray(e.what()).size() > 0); // an error, not a crash
            }
            // Refused before MuPDF reads anything of the changed file.
            QVERIFY_EXCEPTION_THROWN(addFreeText(engine.getPage(i), "made after the change"),
                                     FileChangedError);
        }
        QVERIFY(engine.sourceChanged());
        QVERIFY_EXCEPTION_THROWN(engine.savePdf(), FileChangedError);
        QCOMPARE(readBytes(file), changed);
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(file)));
        engine.dispose();
        QCOMPARE(readBytes(file), changed);
    }

    // A document of 100,000 pages opens, reaches its last page and saves an
    // annotation there incrementally. The memory it took is printed.
    void hundredThousandPages() {
        QVERIFY(makeSeeds(dir->path(), {"--large", "100000"}));
        const QString file = dir->filePath("large.pdf");
        const long before = rssKb();
        pdfEngine engine;
        engine.openPdf(file);
        QCOMPARE(engine.pageCount(), 100000);
        engine.getQImage(engine.renderPixmap(99999));
        addFreeText(engine.getPage(99999), "last page");
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        std::cout << "100,000 pages (" << QFileInfo(file).size() / 1024 << " KB): memory grew by "
                  << (rssKb() - before) / 1024 << " MB" << std::endl;
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(pdfinfoField(file, "Pages"), QString("100000"));
    }
};

QUIRN_TEST_MAIN(TestHostileFiles)
#include "test_hostilefiles.moc"
