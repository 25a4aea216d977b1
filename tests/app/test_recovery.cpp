#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "autosave.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "pdfFile.h"
#include "preferences.h"
#include "preferences_gui.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "recovery.h"
#include "testmain.h"
#include "toolbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

using namespace quirn::test;
using RestoreAnswer = Recovery::RestoreAnswer;
Q_DECLARE_METATYPE(RestoreAnswer)

namespace {

// Pages of the document a copy holds: its file with the copy's update.
int pagesInCopy(const QString& copyPath, const QString& document) {
    QFile copyFile(copyPath);
    QFile file(document);
    if (!copyFile.open(QFile::ReadOnly) || !file.open(QFile::ReadOnly))
        return -1;
    const std::optional<RecoveryCopy> copy = parseRecoveryCopy(copyFile.readAll(), document);
    if (!copy || !copy->fits(document))
        return -1;
    const QString whole = document + ".joined.pdf";
    QFile joined(whole);
    if (!joined.open(QFile::WriteOnly) || joined.write(file.readAll() + copy->update) < 0)
        return -1;
    joined.close();
    const int pages = pagesIn(whole);
    QFile::remove(whole);
    return pages;
}

// A Recovery of its own for `engine`, which has unsaved changes, with one
// copy taken.
std::unique_ptr<Recovery> recoveryWithCopy(OpenDocument& document, const QString& home) {
    auto recovery = std::make_unique<Recovery>([&document] { return &document; }, home);
    recovery->unsaved = [] { return true; };
    recovery->setInterval(0);
    recovery->tick();
    recovery->waitForWrite();
    return recovery;
}

// A copy of `path` with one more page in the format of earlier versions
// (the file's bytes followed by the update) put into `folder`.
void plantEarlierCopy(const QString& folder, const QString& path) {
    pdfEngine planter;
    planter.openPdf(path);
    planter.insertPage(1);
    const QString document = QFileInfo(path).canonicalFilePath();
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(document.toUtf8(), QCryptographicHash::Sha1).toHex());
    QFile original(path);
    QFile copy(folder + "/" + key + ".pdf");
    QFile info(folder + "/" + key + ".json");
    if (original.open(QFile::ReadOnly) && copy.open(QFile::WriteOnly) &&
        info.open(QFile::WriteOnly)) {
        copy.write(original.readAll() + snapshotDocument(planter).update());
        info.write(QJsonDocument(QJsonObject{{"path", document}}).toJson());
    }
}

// One copy taken and on disk.
void takeCopy(Quirn& quirn) {
    quirn.recovery()->setInterval(0);
    quirn.recovery()->tick();
    quirn.recovery()->waitForWrite();
}

} // namespace

// Recovery copies and autosave in the real program, offscreen, with the
// timers driven by the test.
class TestRecovery : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    std::unique_ptr<QTemporaryDir> dir;
    QStringList asked;

    void answer(Quirn& quirn, RestoreAnswer reply, const QString& openName = QString(),
                Receivers::SaveAnswer saveReply = Receivers::SaveAnswer::Cancel) {
        quirn.recovery()->askRestore = [this, reply](const QString& name) {
            asked << name;
            return reply;
        };
        answerDialogs(quirn, saveReply, QString(), openName);
    }

    // A Quirn that changed `path` and ended without saving, leaving its copy.
    void crashWithChanges(const QString& path, int changes = 1) {
        {
            Quirn quirn(&ctx, QString());
            answer(quirn, RestoreAnswer::Later, path);
            quirn.layout().actionLoad_PDF->trigger();
            for (int i = 0; i < changes; ++i)
                changeDocument(quirn);
            takeCopy(quirn);
            QVERIFY(QFile::exists(quirn.recovery()->copyPath(path)));
        }
    }

    // Copies and their descriptions (not the locks of running programs).
    QStringList recoveryFiles() const {
        QStringList files =
            QDir(QDir::home().filePath("Quirn/recovery")).entryList(QDir::Files | QDir::Hidden);
        return files.filter(QRegularExpression("\\.(copy|json|pdf|tmp)$"));
    }

private slots:
    void init() {
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
        asked.clear();
    }

    // A copy exists only while there are unsaved changes, is rewritten only
    // when they change, and never touches the user's file.
    void copyFollowsTheChanges() {
        const QString path = makePdf(dir->filePath("doc.pdf"), 1);
        const QByteArray original = digest(path);
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Later, path);
        quirn.layout().actionLoad_PDF->trigger();
        Recovery& recovery = *quirn.recovery();
        QCOMPARE(recovery.interval(), Recovery::INTERVALMS);
        const QString copy = recovery.copyPath(path);
        QVERIFY(copy.startsWith(QDir::home().filePath("Quirn/recovery/")));

        takeCopy(quirn);
        QVERIFY(recoveryFiles().isEmpty());

        changeDocument(quirn);
        takeCopy(quirn);
        QCOMPARE(pagesInCopy(copy, path), 2);
        QCOMPARE(digest(path), original);
        QFile infoFile(recovery.infoPath(path));
        QVERIFY(infoFile.open(QFile::ReadOnly));
        const QJsonObject info = QJsonDocument::fromJson(infoFile.readAll()).object();
        QCOMPARE(info["path"].toString(), QFileInfo(path).canonicalFilePath());
        QCOMPARE(qint64(info["size"].toDouble()), QFileInfo(path).size());

        // Nothing new: the copy on disk is left as it is.
        const QDateTime written = QFileInfo(copy).lastModified();
        const auto inode = QFileInfo(copy).fileTime(QFile::FileMetadataChangeTime);
        QTest::qWait(20);
        takeCopy(quirn);
        QCOMPARE(QFileInfo(copy).lastModified(), written);
        QCOMPARE(QFileInfo(copy).fileTime(QFile::FileMetadataChangeTime), inode);

        changeDocument(quirn);
        takeCopy(quirn);
        QCOMPARE(pagesInCopy(copy, path), 3);
        QCOMPARE(recoveryFiles().size(), 2); // the copy and its description, no temporary file

        quirn.layout().actionSave_PDF->trigger();
        QVERIFY(recoveryFiles().isEmpty());
        QCOMPARE(pagesIn(path), 3);
    }

    // The first copy follows the first change at the next check; later ones
    // wait for the interval.
    void copiesAreSpaced() {
        const QString path = makePdf(dir->filePath("spaced.pdf"), 1);
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Later, path);
        quirn.layout().actionLoad_PDF->trigger();
        Recovery& recovery = *quirn.recovery();
        recovery.setInterval(300);
        changeDocument(quirn);
        recovery.tick();
        recovery.waitForWrite();
        QCOMPARE(pagesInCopy(recovery.copyPath(path), path), 2);
        changeDocument(quirn);
        recovery.tick();
        recovery.waitForWrite();
        QCOMPARE(pagesInCopy(recovery.copyPath(path), path), 2);
        QTest::qWait(350);
        recovery.tick();
        recovery.waitForWrite();
        QCOMPARE(pagesInCopy(recovery.copyPath(path), path), 3);
    }

    // Undoing back to the saved state makes the copy pointless.
    void copyGoesWhenChangesAreUndone() {
        const QString path = makePdf(dir->filePath("undo.pdf"), 1);
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Later, path);
        quirn.layout().actionLoad_PDF->trigger();
        changeDocument(quirn);
        takeCopy(quirn);
        QCOMPARE(recoveryFiles().size(), 2);
        historyOf(quirn).undo();
        takeCopy(quirn);
        QVERIFY(recoveryFiles().isEmpty());
    }

    // Opened again before the next check after undoing everything: the
    // undone work is not offered back, and its copy goes.
    void undoneWorkIsNotOfferedOnReopen() {
        const QString path = makePdf(dir->filePath("reopen.pdf"), 1);
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Later, path);
        quirn.layout().actionLoad_PDF->trigger();
        changeDocument(quirn);
        takeCopy(quirn);
        QCOMPARE(recoveryFiles().size(), 2);
        historyOf(quirn).undo();
        quirn.layout().actionLoad_PDF->trigger();
        QCOMPARE(asked, QStringList());
        QVERIFY(recoveryFiles().isEmpty());
    }

    // No copy is taken in the middle of a gesture; it follows once it ends.
    void gestureDefersTheCopy() {
        const QString path = makePdf(dir->filePath("busy.pdf"), 1);
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Later, path);
        quirn.layout().actionLoad_PDF->trigger();
        bool busy = true;
        quirn.recovery()->busy = [&busy] { return busy; };
        changeDocument(quirn);
        takeCopy(quirn);
        QVERIFY(recoveryFiles().isEmpty());
        busy = false;
        QTRY_COMPARE_WITH_TIMEOUT(recoveryFiles().size(), 2, 5000);
    }

    void restoreAnswers_data() {
        QTest::addColumn<RestoreAnswer>("reply");
        QTest::addColumn<int>("pagesShown");
        QTest::addColumn<QString>("titleShown");
        QTest::addColumn<bool>("copyKept");
        // A real question runs the event loop, which lays out the file first.
        QTest::addColumn<bool>("loopWhileAsking");
        QTest::newRow("restore") << RestoreAnswer::Restore << 3 << "Quirn - work *" << true
                                 << false;
        QTest::newRow("restore, asked modally")
            << RestoreAnswer::Restore << 3 << "Quirn - work *" << true << true;
        QTest::newRow("discard") << RestoreAnswer::Discard << 1 << "Quirn - work" << false << false;
        QTest::newRow("later") << RestoreAnswer::Later << 1 << "Quirn - work" << true << false;
    }
    // After a crash the work is offered back; the file changes only on Save.
    void restoreAnswers() {
        QFETCH(RestoreAnswer, reply);
        QFETCH(int, pagesShown);
        QFETCH(QString, titleShown);
        QFETCH(bool, copyKept);
        QFETCH(bool, loopWhileAsking);
        const QString path = makePdf(dir->filePath("work.pdf"), 1);
        const QByteArray original = digest(path);
        crashWithChanges(path, 2);

        Quirn quirn(&ctx, QString());
        answer(quirn, reply, path);
        if (loopWhileAsking)
            quirn.recovery()->askRestore = [this, reply, &quirn](const QString& name) {
                asked << name;
                QTest::qWait(100);
                // The file alone was laid out meanwhile.
                [&] {
                    QCOMPARE(int(quirn.layout().graphicsView->rendererWorker->pages.size()), 1);
                }();
                return reply;
            };
        quirn.layout().actionLoad_PDF->trigger();
        QCOMPARE(asked, QStringList{"work.pdf"});
        QCOMPARE(engineOf(quirn).pageCount(), pagesShown);
        QCOMPARE(quirn.mainWindow()->windowTitle(), titleShown);
        QCOMPARE(digest(path), original);
        QCOMPARE(recoveryFiles().size(), copyKept ? 2 : 0);

        if (reply == RestoreAnswer::Restore) {
            QTest::qWait(100); // the layout shows the restored pages
            QCOMPARE(int(quirn.layout().graphicsView->rendererWorker->pages.size()), 3);
            quirn.layout().actionSave_PDF->trigger();
            QCOMPARE(pagesIn(path), 3);
            QCOMPARE(quirn.mainWindow()->windowTitle(), "Quirn - work");
            QVERIFY(recoveryFiles().isEmpty());
        }
    }

    // Restored work that is then discarded at quit takes its copy along.
    void restoredThenDiscarded() {
        const QString path = makePdf(dir->filePath("gone.pdf"), 1);
        const QByteArray original = digest(path);
        crashWithChanges(path);
        {
            Quirn quirn(&ctx, QString());
            answer(quirn, RestoreAnswer::Restore, path, Receivers::SaveAnswer::Discard);
            Preferences::updateKeyValue("radioButtonSaveOnExit", "False");
            quirn.layout().actionLoad_PDF->trigger();
            QCOMPARE(historyOf(quirn).recentChanges(), 1);
            QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
            QCOMPARE(quirn.run(), 0);
        }
        QVERIFY(recoveryFiles().isEmpty());
        QCOMPARE(digest(path), original);
    }

    // A copy taken from an earlier state of the file is not offered.
    void copyOfAnEarlierFileIsNotOffered() {
        const QString path = makePdf(dir->filePath("moved.pdf"), 1);
        crashWithChanges(path);
        {
            pdfEngine other; // the file is saved elsewhere in the meantime
            other.openPdf(path);
            other.insertPage(1);
            QVERIFY(other.savePdf());
        }
        StdoutCapture out;
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Restore, path);
        quirn.layout().actionLoad_PDF->trigger();
        QVERIFY(asked.isEmpty());
        QCOMPARE(engineOf(quirn).pageCount(), 2);
        QVERIFY(out.text().contains("earlier state of the file"));
        QCOMPARE(recoveryFiles().size(), 2); // kept: it may hold the only copy of that work
    }

    // A copy that cannot be written is reported on the status bar.
    void failedWriteIsReported() {
        const QString path = makePdf(dir->filePath("nowhere.pdf"), 1);
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Later, path);
        quirn.layout().actionLoad_PDF->trigger();
        QVERIFY(QDir().mkpath(QDir::home().filePath("Quirn")));
        QFile blocker(QDir::home().filePath("Quirn/recovery"));
        QVERIFY(blocker.open(QFile::WriteOnly));
        blocker.close();
        StdoutCapture out;
        changeDocument(quirn);
        Recovery& recovery = *quirn.recovery();
        recovery.setInterval(300);
        recovery.tick();
        recovery.waitForWrite();
        QCOMPARE(out.lines().filter("recovery copy").size(), 1);
        QVERIFY(!quirn.mainWindow()->statusBar()->currentMessage().isEmpty());
        QCOMPARE(historyOf(quirn).recentChanges(), 1);
        // Not tried again at every check, but after the interval.
        recovery.tick();
        recovery.waitForWrite();
        QCOMPARE(out.lines().filter("recovery copy").size(), 1);
        QVERIFY(blocker.remove());
        QTest::qWait(350);
        recovery.tick();
        recovery.waitForWrite();
        QCOMPARE(recoveryFiles().size(), 2);
        QCOMPARE(out.lines().filter("recovery copy").size(), 1);
    }

    // Two programs on one document each keep a copy of their own: neither
    // removes the other's, nor offers it while the other runs. Once a
    // program is gone without saving, its copy is offered.
    void twoProgramsOnOneDocument() {
        const QString path = makePdf(dir->filePath("shared.pdf"), 1);
        QTemporaryDir home;
        OpenDocument firstDocument, secondDocument, thirdDocument;
        pdfEngine& first = firstDocument.engine();
        pdfEngine& second = secondDocument.engine();
        pdfEngine& third = thirdDocument.engine();
        for (pdfEngine* engine : {&first, &second, &third})
            engine->openPdf(path);
        first.insertPage(1);
        second.insertPage(1);
        second.insertPage(1);
        std::unique_ptr<Recovery> a = recoveryWithCopy(firstDocument, home.path());
        std::unique_ptr<Recovery> b = recoveryWithCopy(secondDocument, home.path());
        QVERIFY(QFile::exists(a->copyPath(path)));
        QVERIFY(QFile::exists(b->copyPath(path)));
        b->documentSettled(); // saved or discarded
        QVERIFY(!QFile::exists(b->copyPath(path)));
        QVERIFY(QFile::exists(a->copyPath(path)));

        Recovery c([&thirdDocument] { return &thirdDocument; }, home.path());
        c.askRestore = [this](const QString& name) {
            asked << name;
            return RestoreAnswer::Restore;
        };
        QVERIFY(!c.documentOpened(path));
        QVERIFY(asked.isEmpty());
        a.reset(); // ended without saving
        QVERIFY(c.documentOpened(path));
        QCOMPARE(asked, QStringList{"shared.pdf"});
        QCOMPARE(third.pageCount(), 2);
    }

    // A large file (read from the disk as needed) that another program cuts
    // short is reported once; the copy taken before stays.
    void changedLargeFileIsReported() {
        const size_t largeSize = pdffile::largeFileSize();
        pdffile::setLargeFileSize(1);
        const auto restore = qScopeGuard([largeSize] { pdffile::setLargeFileSize(largeSize); });
        const QString path = makePdf(dir->filePath("large.pdf"), 30);
        QTemporaryDir home;
        OpenDocument document;
        pdfEngine& engine = document.engine();
        engine.openPdf(path);
        engine.insertPage(1);
        std::unique_ptr<Recovery> recovery = recoveryWithCopy(document, home.path());
        QStringList reported;
        recovery->report = [&reported](const QString& text) { reported << text; };
        const QByteArray copy = digest(recovery->copyPath(path));
        QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
        StdoutCapture out;
        for (int i = 0; i < 3; ++i) {
            recovery->tick();
            recovery->waitForWrite();
        }
        QCOMPARE(reported.filter("large.pdf changed on disk").size(), 1);
        QCOMPARE(out.lines().filter("not saved in place").size(), 1);
        QCOMPARE(digest(recovery->copyPath(path)), copy);
    }

    // A copy left by an earlier version, before an upgrade, is still offered.
    void copyOfAnEarlierVersionIsRestored() {
        const QString path = makePdf(dir->filePath("upgraded.pdf"), 1);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir("recovery"));
        QVERIFY(QFile::setPermissions(home.filePath("recovery"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        plantEarlierCopy(home.filePath("recovery"), path);
        OpenDocument document;
        pdfEngine& engine = document.engine();
        engine.openPdf(path);
        Recovery recovery([&document] { return &document; }, home.path());
        recovery.askRestore = [this](const QString& name) {
            asked << name;
            return RestoreAnswer::Restore;
        };
        QVERIFY(recovery.documentOpened(path));
        QCOMPARE(asked, QStringList{"upgraded.pdf"});
        QCOMPARE(engine.pageCount(), 2);
        recovery.documentSettled();
        QCOMPARE(QDir(home.filePath("recovery")).entryList(QDir::Files), QStringList());
    }

    void unsafeFolderIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to another folder") << "link";
        QTest::newRow("writable by the group") << "group";
        QTest::newRow("writable by everyone") << "world";
        if (::geteuid() == 0)
            QTest::newRow("another user's") << "owner";
    }
    // Copies are neither written into nor read from a recovery folder that
    // is a link or that someone else could write to.
    void unsafeFolderIsRefused() {
        QFETCH(QString, kind);
        QTemporaryDir home;
        const QString folder = home.filePath("recovery");
        const QString elsewhere = home.filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QString planted = folder;
        if (kind == "link") {
            QVERIFY(QFile::link(elsewhere, folder));
            planted = elsewhere;
        } else {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), kind == "group"   ? 0770
                                                                    : kind == "world" ? 0777
                                                                                      : 0700),
                     0);
            if (kind == "owner")
                QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        const QString path = makePdf(dir->filePath("private.pdf"), 1);
        plantEarlierCopy(planted, path);
        const QStringList before = QDir(planted).entryList(QDir::Files | QDir::Hidden);

        OpenDocument document;
        pdfEngine& engine = document.engine();
        engine.openPdf(path);
        Recovery recovery([&document] { return &document; }, home.path());
        QStringList reported;
        recovery.report = [&reported](const QString& text) { reported << text; };
        recovery.askRestore = [this](const QString& name) {
            asked << name;
            return RestoreAnswer::Restore;
        };
        StdoutCapture out;
        QVERIFY(!recovery.documentOpened(path));
        QVERIFY(asked.isEmpty());
        QCOMPARE(engine.pageCount(), 1);
        engine.insertPage(1);
        recovery.unsaved = [] { return true; };
        recovery.setInterval(0);
        recovery.tick();
        recovery.waitForWrite();
        QCOMPARE(QDir(planted).entryList(QDir::Files | QDir::Hidden), before);
        QCOMPARE(out.lines().filter("recovery cop").size(), 2); // read, then write refused
        QCOMPARE(reported.size(), 2);
    }

    void autosaveIntervals_data() {
        QTest::addColumn<QVariant>("choice");
        QTest::addColumn<int>("minutes");
        QTest::newRow("don't") << QVariant(0) << 0;
        QTest::newRow("5") << QVariant(1) << 5;
        QTest::newRow("10 as text") << QVariant("2") << 10;
        QTest::newRow("15") << QVariant(3) << 15;
        QTest::newRow("20") << QVariant(4) << 20;
        QTest::newRow("unknown") << QVariant(7) << 0;
        QTest::newRow("unreadable") << QVariant("x") << 0;
    }
    // The interval follows the preference, also when it changes.
    void autosaveIntervals() {
        QFETCH(QVariant, choice);
        QFETCH(int, minutes);
        Quirn quirn(&ctx, QString());
        QVERIFY(!quirn.autosave()->isActive()); // "Don't Autosave" by default
        Preferences::updateKeyValue("comboBoxAutosaveMode", choice);
        emit quirn.preferences()->finished();
        QCOMPARE(quirn.autosave()->interval(), minutes * 60 * 1000);
        QCOMPARE(quirn.autosave()->isActive(), minutes > 0);
    }

    // Autosave saves a named document like Save PDF, waits for a gesture,
    // and leaves the draft of New PDF alone.
    void autosaveSaves() {
        const QString path = makePdf(dir->filePath("auto.pdf"), 1);
        Quirn quirn(&ctx, QString());
        answer(quirn, RestoreAnswer::Later, path);
        Autosave& autosave = *quirn.autosave();
        bool busy = false;
        autosave.busy = [&busy] { return busy; };

        quirn.layout().actionNew_PDF->trigger();
        autosave.setInterval(10);
        changeDocument(quirn);
        QTest::qWait(100);
        QCOMPARE(historyOf(quirn).recentChanges(), 1);
        QCOMPARE(pagesIn(quirn.newPdf), 1);

        quirn.receivers()->dialogs.saveChanges = [](const QString&) {
            return Receivers::SaveAnswer::Discard;
        };
        autosave.setInterval(0);
        quirn.layout().actionLoad_PDF->trigger();
        changeDocument(quirn);
        takeCopy(quirn);
        QCOMPARE(recoveryFiles().size(), 2);
        busy = true;
        autosave.setInterval(10);
        QTest::qWait(100);
        QCOMPARE(pagesIn(path), 1);
        busy = false;
        QTRY_COMPARE_WITH_TIMEOUT(pagesIn(path), 2, 5000);
        QCOMPARE(historyOf(quirn).recentChanges(), 0);
        QVERIFY(recoveryFiles().isEmpty());
    }

    void gestureOfTheTextEntry() {
        Quirn quirn(&ctx, QString());
        QVERIFY(!gestureInProgress(quirn.layout()));
        quirn.layout().floatingToolBox->handleTextInputRequest(TextRequest());
        QVERIFY(gestureInProgress(quirn.layout()));
        quirn.layout().floatingToolBox->handleCancelButton();
        QVERIFY(!gestureInProgress(quirn.layout()));
    }
};

QUIRN_TEST_MAIN(TestRecovery)
#include "test_recovery.moc"
