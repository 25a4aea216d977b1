#include "engineFixtures.h"
#include "pdfEngine.h"
#include "pdfFile.h"
#include "testmain.h"

#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>

using namespace fixtures;

// Saves the disk or the file system refuses lose nothing: the file keeps its
// bytes, the changes stay in the document (a later save writes them), and
// the refusal is one printed line. Also: saves through symbolic links and
// into paths with spaces and non-ASCII characters.
class TestRefusedSaves : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    QString path(const QString& name) const { return dir->filePath(name); }

    // The widest mode of a file this process has open in `watchedFolder`,
    // looked at while a whole file is written (plain C: runs inside MuPDF).
    static inline QByteArray watchedFolder;
    // The document itself, held open when large files are read as needed.
    static inline QByteArray watchedDocument;
    static inline mode_t widestTempMode = 0;
    static void writeWatching(fz_output* out, void*) {
        fz_write_string(muContext(), out, "%PDF-1.7\n");
        fz_flush_output(muContext(), out);
        DIR* fds = ::opendir("/proc/self/fd");
        if (!fds)
            return;
        while (const dirent* entry = ::readdir(fds)) {
            char link[300], target[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
            const ssize_t n = ::readlink(link, target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = '\0';
            const size_t folder = size_t(watchedFolder.size());
            struct stat st;
            if (std::strncmp(target, watchedFolder.constData(), folder) == 0 &&
                target[folder] == '/' && watchedDocument != target && ::stat(link, &st) == 0 &&
                S_ISREG(st.st_mode))
                widestTempMode |= st.st_mode & 0777;
        }
        ::closedir(fds);
    }

    static void makeFile(const QString& file) {
        pdfEngine maker;
        maker.newPdf(file);
    }

    // A copy of a good file whose startxref is wrong: MuPDF repairs it when
    // it opens, and saves then write the whole file.
    static void makeRepairedFile(const QString& good, const QString& file) {
        makeFile(good);
        QVERIFY(writeBytes(file, withBadStartxref(readBytes(good))));
    }

    // Runs `body` in a child process with a limit on the size of files it
    // writes (as a full disk would refuse), returning the body's result.
    static int withFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
        std::cout.flush();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
            const struct rlimit r { limit, RLIM_INFINITY };
            int code = ::setrlimit(RLIMIT_FSIZE, &r) == 0 ? body() : 90;
            std::cout.flush();
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // In a child: the document's changes are still there after a refusal:
    // they are written by a save-as to a place that allows it.
    static bool changesKept(pdfEngine& engine, const QString& elsewhere, const QString& text) {
        try {
            engine.savePdfAs(elsewhere);
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
            return false;
        }
        return annotationTexts(pdfEngine::pdfFileName(elsewhere)).value(0).contains(text);
    }

private slots:
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
        QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0777) == 0);
    }
    void cleanup() {
        ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
        delete dir;
        dir = nullptr;
    }

    void refusedSaveKeepsEverything_data() {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("disk full, incremental") << "full";
        QTest::newRow("disk full, whole file") << "fullside";
        QTest::newRow("read-only file") << "readonlyfile";
        QTest::newRow("read-only folder, whole file") << "readonlyfolder";
    }
    void refusedSaveKeepsEverything() {
        QFETCH(QString, refusal);
        const QString folder = path("locked");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        const QString file = folder + "/notes.pdf";
        const bool side = refusal == "fullside" || refusal == "readonlyfolder";
        if (side)
            makeRepairedFile(path("good.pdf"), file);
        else
            makeFile(file);
        const QByteArray before = readBytes(file);
        const QString elsewhere = path("elsewhere.pdf");
        const QString text = QString("kept ").repeated(200);

        auto attempt = [&]() -> int {
            pdfEngine engine;
            try {
                engine.openPdf(file);
                addFreeText(engine.getPage(0), text);
                StdoutCapture out;
                if (engine.savePdf().has_value())
                    return 1;
                // One line says why.
                if (out.lines().size() != 1) {
                    std::cerr << qPrintable(out.text()) << std::endl;
                    return 2;
                }
                if (engine.incremental() == side) // a refusal is no reason to switch
                    return 3;
            } catch (const std::exception& e) {
                std::cout << e.what() << std::endl;
                return 4;
            }
            const struct rlimit room { RLIM_INFINITY, RLIM_INFINITY };
            ::setrlimit(RLIMIT_FSIZE, &room);
            if (!changesKept(engine, elsewhere, text))
                return 5;
            return 0;
        };
        int result = -1;
        if (refusal.startsWith("full")) {
            result = withFileSizeLimit(rlim_t(before.size()) + 300, attempt);
        } else {
            if (refusal == "readonlyfile")
                QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
            else // the file itself may be written, its folder not
                QVERIFY(::chmod(QFile::encodeName(file).constData(), 0666) == 0 &&
                        ::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            result = runUnprivileged(attempt);
        }
        QCOMPARE(result, 0);
        QCOMPARE(readBytes(file), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.pdf"});
        std::cout << qPrintable(refusal) << ": original bytes unchanged: yes" << std::endl;
    }

    // After a refusal for a full disk the engine still appends: once there is
    // room, the next save is incremental and holds the changes.
    void fullDiskThenRoom() {
        const QString file = path("notes.pdf");
        makeFile(file);
        const QByteArray before = readBytes(file);
        const int result = withFileSizeLimit(rlim_t(before.size()) + 300, [&] {
            pdfEngine engine;
            engine.openPdf(file);
            addFreeText(engine.getPage(0), QString("room ").repeated(200));
            if (engine.savePdf().has_value())
                return 1;
            const struct rlimit r { RLIM_INFINITY, RLIM_INFINITY };
            ::setrlimit(RLIMIT_FSIZE, &r);
            return engine.savePdf() == std::optional<QString>(file) ? 0 : 2;
        });
        QCOMPARE(result, 0);
        QVERIFY(readBytes(file).startsWith(before));
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(annotationTexts(file).value(0).size(), 1);
    }

    // A file deleted by another program while open: the save says so and
    // writes nothing; written over on request, the file is back.
    void fileDeletedWhileOpen() {
        const QString file = path("notes.pdf");
        makeFile(file);
        {
            pdfEngine engine;
            engine.openPdf(file);
            QVERIFY(QFile::remove(file));
            addFreeText(engine.getPage(0), "after deletion");
            VERIFY_THROWS(FileChangedError, engine.savePdf());
            QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            engine.overwritePdf();
        }
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"after deletion"}});
    }

    // A symbolic link stays a link: every save writes the file it names.
    void symbolicLinks_data() {
        QTest::addColumn<bool>("repaired");
        QTest::newRow("incremental") << false;
        QTest::newRow("whole file") << true;
    }
    void symbolicLinks() {
        QFETCH(bool, repaired);
        QVERIFY(QDir().mkpath(path("real")));
        const QString target = path("real/target.pdf");
        const QString link = path("link.pdf");
        if (repaired)
            makeRepairedFile(path("good.pdf"), target);
        else
            makeFile(target);
        QVERIFY(QFile::link(target, link));
        {
            pdfEngine engine;
            engine.openPdf(link);
            addFreeText(engine.getPage(0), "through the link");
            QCOMPARE(engine.savePdf(), std::optional<QString>(link));
        }
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QVERIFY(!QFile::exists(path("real/target_m.pdf")));
        QCOMPARE(annotationTexts(target), QList<QStringList>{{"through the link"}});

        // Save as onto a link writes the file it names.
        const QString other = path("other.pdf");
        makeFile(other);
        {
            pdfEngine engine;
            engine.openPdf(other);
            addFreeText(engine.getPage(0), "saved as");
            engine.savePdfAs(link);
        }
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(annotationTexts(target), QList<QStringList>{{"saved as"}});
    }

    // A file written whole is readable by its owner alone until it replaces
    // the document, which keeps its mode and, where the owner may give it,
    // its group. A new file gets the usual mode.
    void permissionsKept_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("owner only") << 0600;
        QTest::newRow("group reads") << 0640;
        QTest::newRow("everyone reads") << 0644;
        QTest::newRow("group writes") << 0660;
    }
    void permissionsKept() {
        QFETCH(int, mode);
        const mode_t oldMask = ::umask(022);
        const QString file = path("notes.pdf");
        makeRepairedFile(path("good.pdf"), file);
        const QByteArray name = QFile::encodeName(file);
        QVERIFY(::chmod(name.constData(), mode_t(mode)) == 0);
        // Another group this process may give its files, when there is one.
        gid_t group = ::getegid();
        if (::geteuid() == 0) {
            group = 4242;
        } else {
            gid_t groups[64];
            const int count = ::getgroups(64, groups);
            for (int i = 0; i < count; ++i)
                if (groups[i] != ::getegid())
                    group = groups[i];
        }
        QVERIFY(::chown(name.constData(), uid_t(-1), group) == 0);

        pdfEngine engine;
        engine.openPdf(file);
        addFreeText(engine.getPage(0), "private");
        watchedFolder = QFile::encodeName(dir->path());
        watchedDocument = QFile::encodeName(QFileInfo(file).canonicalFilePath());
        widestTempMode = 0;
        // What the engine does for a whole-file save, watched while it writes.
        pdffile::writeAtomically(file, writeWatching, nullptr, nullptr);
        QVERIFY(widestTempMode != 0);
        QCOMPARE(widestTempMode & 077, 0);
        engine.overwritePdf();
        struct stat st;
        QVERIFY(::stat(name.constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(st.st_gid, group);
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"private"}});

        pdfEngine fresh;
        fresh.newPdf(path("new.pdf"));
        QVERIFY(::stat(QFile::encodeName(path("new.pdf")).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);
        ::umask(oldMask);
    }

    // Spaces and non-ASCII characters in folders and names, on every path.
    void unusualNames() {
        const QString folder = path("Ordner mit Ümläuten € und Leerzeichen");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/Notizen für Jürgen – 2024.pdf";
        makeFile(file);
        {
            pdfEngine engine;
            engine.openPdf(file);
            addFreeText(engine.getPage(0), "eins");
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            addFreeText(engine.getPage(0), "zwei", QRectF(72, 300, 200, 60));
            engine.savePdfAs(folder + "/Kopie ä");
            QCOMPARE(engine.filename(), folder + "/Kopie ä.pdf");
            addFreeText(engine.getPage(0), "drei", QRectF(72, 500, 200, 60));
            QCOMPARE(engine.savePdf(), std::optional<QString>(folder + "/Kopie ä.pdf"));
        }
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"eins"}});
        QCOMPARE(annotationTexts(folder + "/Kopie ä.pdf"),
                 (QList<QStringList>{{"eins", "zwei", "drei"}}));
        QVERIFY(!QFile::exists(folder + "/Kopie ä_m.pdf"));
    }
};

QUIRN_TEST_MAIN(TestRefusedSaves)
#include "test_refusedsaves.moc"
