#include "engineFixtures.h"
#include "pdfEngine.h"
#include "pdfFile.h"
#include "recoveryCopy.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/resource.h>

using namespace fixtures;

namespace {

// Writes part of a file, then the process dies as a kill would end it.
void writeThenDie(fz_output* out, void*) {
    static const char chunk[4096] = "%PDF-1.7\n";
    for (int i = 0; i < 64; ++i)
        fz_write_data(muContext(), out, chunk, sizeof chunk);
    fz_flush_output(muContext(), out);
    ::raise(SIGKILL);
}

} // namespace

// A process that saves in a loop is killed with SIGKILL at random moments.
// After every kill the file must be one of the two states the interrupted
// save was between, complete and readable by qpdf and poppler.
class TestSaveCrash : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    QString path(const QString& name) const { return dir->filePath(name); }

    // The "step N" texts the file holds on its first page, in order; empty
    // with `ok` false when qpdf or poppler reject the file. Bytes judged
    // before are not judged again.
    QStringList stepsIn(const QString& file, bool* ok) {
        const QByteArray bytes = readBytes(file);
        // A missing file reads as no bytes: never a match for what was judged.
        if (!bytes.isEmpty() && bytes == judgedBytes) {
            *ok = true;
            return judgedSteps;
        }
        const ToolResult render =
            runTool("pdftoppm", {"-r", "10", "-f", "1", "-l", "1", "-png", file, path("render")});
        *ok = qpdfAccepts(file) && render.exitCode == 0 && !render.output.contains("Error");
        if (!*ok)
            return {};
        const QList<QStringList> texts = annotationTexts(file);
        judgedBytes = bytes;
        judgedSteps = texts.isEmpty() ? QStringList() : texts.first();
        return judgedSteps;
    }
    QByteArray judgedBytes;
    QStringList judgedSteps;

    static QStringList expectedSteps(int count) {
        QStringList steps;
        for (int i = 1; i <= count; ++i)
            steps << QString("step %1").arg(i);
        return steps;
    }

    // A document of a few pages with some weight, so that saves take time.
    void makeDocument(const QString& file) {
        pdfEngine maker;
        maker.newPdf(file);
        for (int i = 1; i < 8; ++i)
            maker.insertPage(i);
        for (int i = 1; i < 8; ++i)
            addFreeText(maker.getPage(i), QString("page %1 ").arg(i).repeated(20),
                        QRectF(50, 400, 400, 300));
        maker.savePdfAs(file);
    }

private slots:
    void init() {
        judgedBytes.clear();
        judgedSteps.clear();
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    void killsDuringSaves_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("incremental save in place") << "incremental";
        QTest::newRow("save as onto an existing file") << "saveas";
        QTest::newRow("repaired file: written whole, then appended to") << "repaired";
    }
    void killsDuringSaves() {
        QFETCH(QString, mode);
        const int kills = qEnvironmentVariableIntValue("QUIRN_SAVE_KILLS") > 0
                              ? qEnvironmentVariableIntValue("QUIRN_SAVE_KILLS")
                              : 200;
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        std::cout << "seed " << seed << std::endl;

        const QString file = path("notes.pdf");
        makeDocument(file);
        QStringList args{mode, file};
        QString judged = file;
        QByteArray untouched; // bytes that must never change
        QByteArray damagedStart;
        if (mode == "saveas") {
            const QString target = path("copy.pdf");
            QVERIFY(QFile::copy(file, target));
            args << target;
            judged = target;
            untouched = readBytes(file);
        } else if (mode == "repaired") {
            // A wrong startxref: MuPDF repairs the file and refuses to append.
            damagedStart = withBadStartxref(readBytes(file));
            QVERIFY(writeBytes(file, damagedStart));
        }

        int state = 0; // steps in the judged file
        int damaged = 0;
        int savesBeforeKill = 0;
        QElapsedTimer clock;
        clock.start();
        for (int kill = 0; kill < kills; ++kill) {
            QProcess helper;
            helper.setProcessChannelMode(QProcess::SeparateChannels);
            helper.start(SAVELOOP_HELPER, args);
            QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
            // Let it save a few times, then kill it at some moment.
            QElapsedTimer waited;
            waited.start();
            QByteArray out;
            while (!out.contains("ready") && helper.state() == QProcess::Running &&
                   waited.elapsed() < 20000) {
                helper.waitForReadyRead(100);
                out += helper.readAllStandardOutput();
            }
            QVERIFY2(out.contains("ready"), helper.readAllStandardError().constData());
            QThread::usleep(random.bounded(40000));
            ::kill(helper.processId(), SIGKILL);
            QVERIFY(helper.waitForFinished(10000));
            out += helper.readAllStandardOutput();

            int saving = state, saved = state;
            for (const QByteArray& line : out.split('\n')) {
                if (line.startsWith("saving "))
                    saving = line.mid(7).toInt();
                else if (line.startsWith("saved "))
                    saved = line.mid(6).toInt();
            }
            bool readable = false;
            QStringList steps;
            if (saved == 0 && !damagedStart.isEmpty() && readBytes(judged) == damagedStart)
                readable = true; // killed before the first save replaced the damaged file
            else
                steps = stepsIn(judged, &readable);
            const bool before = steps == expectedSteps(saved);
            const bool after = saving > saved && steps == expectedSteps(saving);
            if (!readable || !(before || after)) {
                ++damaged;
                qWarning("kill %d: file holds %s (saved %d, saving %d); helper said:\n%s", kill,
                         qPrintable(steps.join(',')), saved, saving, out.constData());
                QFile::copy(judged, path(QString("damaged-%1.pdf").arg(kill)));
                break;
            }
            if (after)
                ++savesBeforeKill; // written, but killed before it could say so
            state = steps.size();
            if (!untouched.isEmpty())
                QCOMPARE(readBytes(file), untouched);
        }
        std::cout << mode.toStdString() << ": " << kills << " kills in " << clock.elapsed()
                  << " ms, " << state << " saves kept, " << savesBeforeKill
                  << " saves written but not yet reported, damaged files: " << damaged << std::endl;
        QCOMPARE(damaged, 0);
        QVERIFY(state > 0);
    }

    // A killed write stops at a page boundary of the file. An incremental
    // save is stopped at each boundary its update crosses, and just before
    // the file is cut to its final length: the file must read as before,
    // and take the next save as usual. Also for a file whose startxref only
    // a PDF reader finds (a NUL byte as the white space after the keyword,
    // which MuPDF reads as such).
    void appendStoppedAtEachPage_data() {
        QTest::addColumn<bool>("oddTrailer");
        QTest::newRow("plain trailer") << false;
        QTest::newRow("NUL after startxref") << true;
    }
    void appendStoppedAtEachPage() {
        QFETCH(bool, oddTrailer);
        const QString original = path("original.pdf");
        makeDocument(original);
        if (oddTrailer) {
            QByteArray bytes = readBytes(original);
            bytes[bytes.lastIndexOf("startxref") + 9] = '\0';
            QVERIFY(writeBytes(original, bytes));
            pdfEngine check;
            check.openPdf(original);
            QVERIFY(check.incremental());
        }
        const QList<QStringList> before = annotationTexts(original);
        const qint64 size = QFileInfo(original).size();
        const QString file = path("notes.pdf");
        auto cutSave = [&](const QString& at) {
            QFile::remove(file);
            if (!QFile::copy(original, file))
                return -1;
            QProcess helper;
            helper.start(SAVELOOP_HELPER, {"cut", at, file});
            if (!helper.waitForFinished(60000))
                return -1;
            return helper.exitCode();
        };
        QStringList cuts;
        for (qint64 at = (size / 4096 + 1) * 4096;; at += 4096) {
            const int exitCode = cutSave(QString::number(at));
            QVERIFY(exitCode == 0 || exitCode == 9);
            if (exitCode == 0)
                break; // the update ends before this boundary
            cuts << QString::number(at);
        }
        // The update is long enough to cross several boundaries.
        QVERIFY2(cuts.size() > 3, qPrintable(cuts.join(' ')));
        QList<QStringList> after = annotationTexts(file);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after[0], before[0] + QStringList{"step 1"});
        QCOMPARE(after[1].size(), before[1].size() + 1);
        if (cutSave("truncate") == 9)
            cuts << "truncate";

        for (const QString& at : cuts) {
            QCOMPARE(cutSave(at), 9);
            bool readable = false;
            if (oddTrailer) // poppler does not take the NUL as white space
                readable = qpdfAccepts(file);
            else
                stepsIn(file, &readable);
            QVERIFY2(readable, qPrintable("stopped at " + at));
            QVERIFY2(annotationTexts(file) == before, qPrintable("stopped at " + at));
            pdfEngine engine;
            engine.openPdf(file);
            // Read through the old cross-reference, not rebuilt from the objects.
            QVERIFY2(
                !mu([&] { return pdf_was_repaired(muContext(), EngineAccess::document(engine)); }),
                qPrintable("stopped at " + at));
            addFreeText(engine.getPage(0), "next", QRectF(300, 50, 100, 30));
            QCOMPARE(engine.savePdf().value_or(QString()), file);
            QVERIFY(qpdfAccepts(file));
            QCOMPARE(annotationTexts(file)[0], before[0] + QStringList{"next"});
        }
    }

    // A write of a whole file killed halfway leaves no copy of the document
    // behind. Hidden copies that earlier versions left are removed when the
    // document is opened (the recovery copy: at its next write); a file of
    // the user's that merely looks alike stays.
    void killedWholeWriteLeavesNothing_data() {
        QTest::addColumn<bool>("recoveryCopy");
        QTest::newRow("document") << false;
        QTest::newRow("recovery copy") << true;
    }
    void killedWholeWriteLeavesNothing() {
        QFETCH(bool, recoveryCopy);
        const QString file = path("notes.pdf");
        makeDocument(file);
        std::cout.flush();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (recoveryCopy) {
                // Killed by the file size limit in the middle of its write.
                const struct rlimit limit { 4096, RLIM_INFINITY };
                ::setrlimit(RLIMIT_FSIZE, &limit);
                const QByteArray bytes(1 << 20, 'x');
                writeFileAtomically(file, bytes.constData(), size_t(bytes.size()));
            } else {
                pdffile::writeAtomically(file, writeThenDie, nullptr, nullptr);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.pdf"});

        const QStringList left{".notes.pdf.k3x9qz.tmp", ".notes.pdf.0a.tmp"};
        for (const QString& name : left + QStringList{".notes.pdf.Old Copy.tmp"})
            QVERIFY(writeBytes(path(name), "left over"));
        if (recoveryCopy) {
            writeFileAtomically(file, "%PDF", 4);
        } else {
            pdfEngine engine;
            engine.openPdf(file);
        }
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{".notes.pdf.Old Copy.tmp", "notes.pdf"}));
    }
};

QUIRN_TEST_MAIN(TestSaveCrash)
#include "test_savecrash.moc"
