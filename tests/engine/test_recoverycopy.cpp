#include "engineFixtures.h"
#include "pdfEngine.h"
#include "recoveryCopy.h"
#include "testmain.h"

#include <QTemporaryDir>
#include <QtConcurrent>

using namespace fixtures;

// Recovery copies: the file's bytes plus an update with the unsaved changes,
// written without disturbing later saves, and restored onto the same file.
class TestRecoveryCopy : public QObject {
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

    // The copy is a valid PDF holding the change, its head is the file.
    void copyHoldsTheChanges() {
        pdfEngine engine;
        const QString file = path("notes.pdf");
        makeOpened(engine, file, 2);
        const QByteArray original = readBytes(file);
        addFreeText(engine.getPage(1), "unsaved");
        const RecoverySnapshot snapshot = snapshotDocument(engine);
        QCOMPARE(snapshot.headSize(), size_t(original.size()));
        QVERIFY(!snapshot.tail().isEmpty());
        const QString copy = path("copy.pdf");
        // The write is plain file I/O: done on another thread, as the program does.
        QtConcurrent::run([&] { snapshot.writeFile(copy); }).waitForFinished();
        QCOMPARE(readBytes(file), original);
        QVERIFY(readBytes(copy).startsWith(original));
        QVERIFY(qpdfAccepts(copy));
        QVERIFY(popplerRenders(copy));
        QCOMPARE(annotationTexts(copy), (QList<QStringList>{{}, {"unsaved"}}));
        QVERIFY(continuesFile(readBytes(copy), file));
        QVERIFY(
            !QDir(dir->path()).entryList(QDir::Hidden | QDir::Files).join(' ').contains(".tmp"));
    }

    // A hybrid-reference file (table plus /XRefStm) gets copies as any
    // other: the copy continues its bytes and restores onto it.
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
            QCOMPARE(snapshot.headSize(), size_t(original.size()));
            snapshot.writeFile(path("copy.pdf"));
            copy = readBytes(path("copy.pdf"));
        }
        QVERIFY(continuesFile(copy, file));
        QVERIFY(qpdfAccepts(path("copy.pdf")));
        pdfEngine restored;
        restored.openPdf(file);
        applyRecoveredChanges(restored, copy);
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
            QVERIFY(qpdfAccepts(path("copy.pdf")));
            QCOMPARE(annotationTexts(path("copy.pdf")), expected);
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

    // Restoring puts the changes into the freshly opened file as unsaved
    // edits; the file itself changes only when saved.
    void restoreThenSave() {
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
            copy = QByteArray(s.headData(), int(s.headSize())) + s.tail();
        } // gone without saving, as after a crash
        QCOMPARE(readBytes(file), original);

        pdfEngine engine;
        engine.openPdf(file);
        applyRecoveredChanges(engine, copy);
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

    // A copy of another state of the file is refused and changes nothing.
    void restoreRefusesAnotherBase() {
        const QString file = path("base.pdf");
        pdfEngine engine;
        makeOpened(engine, file);
        addFreeText(engine.getPage(0), "a");
        const RecoverySnapshot s = snapshotDocument(engine);
        const QByteArray copy = QByteArray(s.headData(), int(s.headSize())) + s.tail();
        QCOMPARE(engine.savePdf(), std::optional<QString>(file));
        QVERIFY(!continuesFile(copy, file));
        pdfEngine other;
        other.openPdf(file);
        VERIFY_THROWS(std::runtime_error, applyRecoveredChanges(other, copy));
        QCOMPARE(other.annotations(other.getPage(0)).size(), size_t(1));
        QVERIFY(!continuesFile(copy, path("missing.pdf")));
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
