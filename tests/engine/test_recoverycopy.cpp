#include "engineFixtures.h"
#include "pdfEngine.h"
#include "pdfFile.h"
#include "recoveryCopy.h"
#include "testmain.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent>

using namespace fixtures;

// Recovery copies: the file's bytes plus an update with the unsaved changes,
// written without disturbing later saves, and restored onto the same file.
class TestRecoveryCopy : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;

    QString path(const QString& name) const { return dir->filePath(name); }

    // The copy read back as the file it builds on would be with the update
    // appended: a PDF for the independent readers.
    QString joined(const QString& copyFile, const QString& file) {
        const std::optional<RecoveryCopy> copy = parseRecoveryCopy(readBytes(copyFile), file);
        if (!copy || !copy->fits(file))
            return QString();
        const QString whole = path("joined.pdf");
        return writeBytes(whole, readBytes(file) + copy->update) ? whole : QString();
    }

private slots:
    void init() {
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        delete dir;
        dir = nullptr;
    }

    // The copy is an update of the file, which together with it is a valid
    // PDF holding the change.
    void copyHoldsTheChanges() {
        pdfEngine engine;
        const QString file = path("notes.pdf");
        makeOpened(engine, file, 2);
        const QByteArray original = readBytes(file);
        addFreeText(engine.getPage(1), "unsaved");
        const RecoverySnapshot snapshot = snapshotDocument(engine);
        QCOMPARE(snapshot.base(), baseOfFile(file));
        QCOMPARE(snapshot.base().size, qint64(original.size()));
        QVERIFY(!snapshot.update().isEmpty());
        const QString copy = path("copy.pdf");
        // The write is plain file I/O: done on another thread, as the program does.
        QtConcurrent::run([&] { snapshot.writeFile(copy); }).waitForFinished();
        QCOMPARE(readBytes(file), original);
        QVERIFY(!readBytes(copy).contains(original.left(200)));
        const QString whole = joined(copy, file);
        QVERIFY(qpdfAccepts(whole));
        QVERIFY(popplerRenders(whole));
        QCOMPARE(annotationTexts(whole), (QList<QStringList>{{}, {"unsaved"}}));
        QVERIFY(
            !QDir(dir->path()).entryList(QDir::Hidden | QDir::Files).join(' ').contains(".tmp"));
    }

    // A hybrid-reference file (table plus /XRefStm) gets copies as any
    // other: the copy's update continues its bytes and restores onto it.
    void hybridFileGetsCopies() {
        const QString file = path("hybrid.pdf");
        const QByteArray original = hybridPdf();
        QVERIFY(writeBytes(file, original));
        QByteArray copy;
        {
            pdfEngine engine;
            engine.openPdf(file);
            addFreeText(engine.getPage(0), "unsaved");
            const RecoverySnapshot snapshot = snapshotDocument(engine);
            snapshot.writeFile(path("copy.pdf"));
            copy = readBytes(path("copy.pdf"));
        }
        QVERIFY(qpdfAccepts(joined(path("copy.pdf"), file)));
        const std::optional<RecoveryCopy> kept = parseRecoveryCopy(copy, file);
        QVERIFY(kept && kept->fits(file));
        pdfEngine restored;
        restored.openPdf(file);
        applyRecoveredChanges(restored, *kept);
        QCOMPARE(restored.savePdf(), std::optional<QString>(file));
        QVERIFY(readBytes(file).startsWith(original));
        QVERIFY(qpdfAccepts(file));
        QCOMPARE(annotationTexts(file), QList<QStringList>{{"unsaved"}});
    }

    // Taking copies between changes must not break the real saves after them.
    void savesAfterCopiesStayValid() {
        pdfEngine engine;
        const QString file = path("many.pdf");
        makeOpened(engine, file, 2);
        QList<QStringList> expected{{}, {}};
        for (int i = 0; i < 3; ++i) {
            const QString text = QString("note %1").arg(i);
            addFreeText(engine.getPage(i % 2), text, QRectF(50, 50 + 70 * i, 150, 50));
            expected[i % 2] << text;
            // Two copies in a row, as the timer may take them.
            snapshotDocument(engine).writeFile(path("copy.pdf"));
            const RecoverySnapshot second = snapshotDocument(engine);
            second.writeFile(path("copy.pdf"));
            const QString whole = joined(path("copy.pdf"), file);
            QVERIFY(qpdfAccepts(whole));
            QCOMPARE(annotationTexts(whole), expected);
            // A change after the copy goes into the save as well.
            const QString late = QString("late %1").arg(i);
            addFreeText(engine.getPage((i + 1) % 2), late, QRectF(250, 50 + 70 * i, 150, 50));
            expected[(i + 1) % 2] << late;
            const QByteArray before = readBytes(file);
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            QVERIFY(engine.incremental());
            QVERIFY(readBytes(file).startsWith(before));
            QVERIFY2(qpdfAccepts(file), qPrintable(QString("save %1").arg(i)));
            QVERIFY(popplerRenders(file));
            QCOMPARE(annotationTexts(file), expected);
        }
    }

    void restoreThenSave_data() {
        QTest::addColumn<bool>("earlierFormat");
        QTest::newRow("copy of the update") << false;
        QTest::newRow("copy of the whole document, as earlier versions kept") << true;
    }
    // Restoring puts the changes into the freshly opened file as unsaved
    // edits; the file itself changes only when saved.
    void restoreThenSave() {
        QFETCH(bool, earlierFormat);
        const QString file = path("doc.pdf");
        QByteArray copy;
        QByteArray original;
        {
            pdfEngine engine;
            makeOpened(engine, file, 3);
            original = readBytes(file);
            addFreeText(engine.getPage(0), "one");
            addFreeText(engine.getPage(2), "two", QRectF(100, 300, 120, 40));
            const RecoverySnapshot s = snapshotDocument(engine);
            // Earlier versions kept the file's bytes followed by the update.
            copy = earlierFormat ? original + s.update() : s.bytes();
        } // gone without saving, as after a crash
        QCOMPARE(readBytes(file), original);

        const std::optional<RecoveryCopy> kept = parseRecoveryCopy(copy, file);
        QVERIFY(kept && kept->fits(file));
        pdfEngine engine;
        engine.openPdf(file);
        applyRecoveredChanges(engine, *kept);
        QCOMPARE(readBytes(file), original);
        QCOMPARE(engine.annotations(engine.getPage(0)).size(), size_t(1));
        QCOMPARE(engine.annotations(engine.getPage(2)).size(), size_t(1));
        QVERIFY(!engine.renderPixmap(2).isNull());
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QVERIFY(engine.incremental());
        QVERIFY(readBytes(file).startsWith(original));
        QVERIFY(qpdfAccepts(file));
        QVERIFY(popplerRenders(file));
        QCOMPARE(annotationTexts(file), (QList<QStringList>{{"one"}, {}, {"two"}}));
    }

    void restoreRefusesAnotherBase_data() {
        // What became of the file after the copy was taken.
        QTest::addColumn<QString>("change");
        QTest::newRow("saved since") << "saved";
        QTest::newRow("same size, other last byte") << "end";
        QTest::newRow("same size, other first byte") << "start";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("gone") << "gone";
        QTest::newRow("copy of the whole document, file saved since") << "saved, earlier format";
    }
    // A copy of another state of the file is not offered, and refused by
    // the engine without changing the document.
    void restoreRefusesAnotherBase() {
        QFETCH(QString, change);
        const QString file = path("base.pdf");
        pdfEngine engine;
        makeOpened(engine, file, 2);
        addFreeText(engine.getPage(0), "a");
        const RecoverySnapshot s = snapshotDocument(engine);
        const QByteArray original = readBytes(file);
        const QByteArray copy =
            change.endsWith("earlier format") ? original + s.update() : s.bytes();
        QByteArray now = original;
        if (change.startsWith("saved")) {
            QCOMPARE(engine.savePdf(), std::optional<QString>(file));
            now = readBytes(file);
        } else if (change == "end") {
            now[now.size() - 1] = now.endsWith('\n') ? ' ' : '\n';
        } else if (change == "start") {
            now[1] = 'Q';
        } else if (change == "cut") {
            now.chop(10);
        }
        if (change == "gone")
            QVERIFY(QFile::remove(file));
        else
            QVERIFY(writeBytes(file, now));
        const std::optional<RecoveryCopy> kept = parseRecoveryCopy(copy, file);
        QVERIFY(kept);
        QVERIFY(!kept->fits(file));
        if (change == "gone")
            return;
        pdfEngine other;
        try {
            other.openPdf(file);
        } catch (const std::exception&) {
            return; // not even a PDF any more
        }
        const size_t before = other.annotations(other.getPage(0)).size();
        VERIFY_THROWS(std::runtime_error, applyRecoveredChanges(other, *kept));
        QCOMPARE(other.annotations(other.getPage(0)).size(), before);
    }

    void unreadableCopies_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("other content") << QByteArray("hello");
        QTest::newRow("no digest") << QByteArray("%QuirnRecovery 2 100\nupdate");
        QTest::newRow("short digest") << QByteArray("%QuirnRecovery 2 100 abcd\nupdate");
        QTest::newRow("negative size")
            << QByteArray("%QuirnRecovery 2 -5 " + QByteArray(64, 'a') + "\nx");
        QTest::newRow("no end of line") << QByteArray("%QuirnRecovery 2 5 " + QByteArray(64, 'a'));
    }
    void unreadableCopies() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!parseRecoveryCopy(bytes, path("none.pdf")));
    }

    // A large file is not held in memory; a copy taken from it is written
    // after the document went (another file opened meanwhile).
    void copyOfLargeFileOutlivesTheDocument() {
        const size_t largeSize = pdffile::largeFileSize();
        pdffile::setLargeFileSize(1);
        const auto restore = qScopeGuard([largeSize] { pdffile::setLargeFileSize(largeSize); });
        const QString file = path("large.pdf");
        RecoverySnapshot snapshot;
        {
            pdfEngine engine;
            makeOpened(engine, file, 200);
            addFreeText(engine.getPage(150), "kept");
            snapshot = snapshotDocument(engine);
            makeOpened(engine, path("other.pdf"), 2);
        }
        const QString copy = path("copy.pdf");
        QtConcurrent::run([&] { snapshot.writeFile(copy); }).waitForFinished();
        snapshot = RecoverySnapshot();
        // The update alone, not the file again.
        QVERIFY(readBytes(copy).size() < readBytes(file).size() / 4);
        const QString whole = joined(copy, file);
        QVERIFY(qpdfAccepts(whole));
        QCOMPARE(annotationTexts(whole).value(150), QStringList{"kept"});

        pdfEngine engine;
        engine.openPdf(file);
        applyRecoveredChanges(engine, *parseRecoveryCopy(readBytes(copy), file));
        QCOMPARE(engine.annotations(engine.getPage(150)).size(), size_t(1));
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QCOMPARE(annotationTexts(file).value(150), QStringList{"kept"});
        QVERIFY(qpdfAccepts(file));
    }

    void writeFailureLeavesNoTemporaryFile() {
        pdfEngine engine;
        makeOpened(engine, path("w.pdf"));
        addFreeText(engine.getPage(0), "x");
        const RecoverySnapshot s = snapshotDocument(engine);
        VERIFY_THROWS(std::runtime_error, s.writeFile(path("no/such/folder/copy.pdf")));
        // A folder in the way of the rename.
        QVERIFY(QDir(dir->path()).mkpath("taken.pdf/inside"));
        VERIFY_THROWS(std::runtime_error, s.writeFile(path("taken.pdf")));
        QVERIFY(
            !QDir(dir->path()).entryList(QDir::Hidden | QDir::Files).join(' ').contains(".tmp"));
    }

    void snapshotWithoutFileBytes() {
        pdfEngine engine;
        VERIFY_THROWS(std::runtime_error, snapshotDocument(engine));
    }
};

QUIRN_TEST_MAIN(TestRecoveryCopy)
#include "test_recoverycopy.moc"
