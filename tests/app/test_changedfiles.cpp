#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "recovery.h"
#include "testmain.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace quirn::test;
using ChangedAnswer = Receivers::ChangedAnswer;
using RestoreAnswer = Recovery::RestoreAnswer;
Q_DECLARE_METATYPE(ChangedAnswer)
Q_DECLARE_METATYPE(RestoreAnswer)

namespace {

QString title(Quirn& quirn) {
    return quirn.mainWindow()->windowTitle();
}

QString status(Quirn& quirn) {
    return quirn.mainWindow()->statusBar()->currentMessage();
}

void setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    QVERIFY(f.open(QFile::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// The document's file as other programs leave it: changed while open, or
// with a side file an earlier version saved and a crash left unplaced.
class TestChangedFiles : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void init() {
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
    }

    // A save onto a file another program changed asks what to do, and does
    // what the answer says; "saved" shows only when the named file was written.
    void changedFileAsks_data() {
        QTest::addColumn<ChangedAnswer>("answer");
        QTest::addColumn<bool>("onlyTouched"); // the other program kept the bytes
        QTest::newRow("cancel") << ChangedAnswer::Cancel << false;
        QTest::newRow("save as") << ChangedAnswer::SaveAs << false;
        QTest::newRow("overwrite") << ChangedAnswer::Overwrite << false;
        QTest::newRow("reload, changes fit") << ChangedAnswer::Reload << true;
        QTest::newRow("reload, changes kept aside") << ChangedAnswer::Reload << false;
    }
    void changedFileAsks() {
        QFETCH(ChangedAnswer, answer);
        QFETCH(bool, onlyTouched);
        const QString path = makePdf(dir->filePath("doc.pdf"), 1);
        const QString copy = dir->filePath("copy.pdf");
        Quirn quirn(&ctx, path);
        answerDialogs(quirn, Receivers::SaveAnswer::Cancel, copy);
        QStringList asked;
        quirn.receivers()->dialogs.fileChanged = [&](const QString& name) {
            asked << name;
            return answer;
        };
        changeDocument(quirn); // 2 pages here
        QCOMPARE(title(quirn), QString("Quirn - doc *"));

        if (onlyTouched) {
            setModified(path, QDateTime::currentDateTime().addSecs(5));
        } else {
            // The other program adds two pages of its own: 3 pages there.
            pdfEngine other;
            other.openPdf(path);
            other.insertPage(1);
            other.insertPage(2);
            QVERIFY(other.savePdf().has_value());
        }
        const QByteArray theirs = readBytes(path);

        quirn.layout().actionSave_PDF->trigger();
        QCOMPARE(asked, QStringList{"doc.pdf"});
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(path)));
        pdfEngine& pdf = engineOf(quirn);
        switch (answer) {
        case ChangedAnswer::Cancel:
            QCOMPARE(readBytes(path), theirs);
            QCOMPARE(title(quirn), QString("Quirn - doc *"));
            QVERIFY2(status(quirn).contains("changed by another program"),
                     qPrintable(status(quirn)));
            QVERIFY(historyOf(quirn).recentChanges() != 0);
            break;
        case ChangedAnswer::SaveAs:
            QCOMPARE(readBytes(path), theirs);
            QCOMPARE(pagesIn(copy), 2);
            QCOMPARE(title(quirn), QString("Quirn - copy"));
            // The copy is the document's file now: the next save appends to it.
            changeDocument(quirn);
            QVERIFY(quirn.receivers()->savePdf());
            QCOMPARE(pagesIn(copy), 3);
            QCOMPARE(asked.size(), 1);
            break;
        case ChangedAnswer::Overwrite:
            QCOMPARE(pagesIn(path), 2);
            QCOMPARE(title(quirn), QString("Quirn - doc"));
            QCOMPARE(historyOf(quirn).recentChanges(), 0);
            break;
        case ChangedAnswer::Reload:
            QCOMPARE(readBytes(path), theirs);
            QCOMPARE(pdf.filename(), path);
            if (onlyTouched) {
                // The same bytes: the changes are put back, still unsaved.
                QCOMPARE(pdf.pageCount(), 2);
                QCOMPARE(title(quirn), QString("Quirn - doc *"));
                QVERIFY(historyOf(quirn).recentChanges() != 0);
                QVERIFY(quirn.receivers()->savePdf());
                QCOMPARE(pagesIn(path), 2);
                QCOMPARE(asked.size(), 1);
            } else {
                // The other program's version, and the changes in a file of their own.
                QCOMPARE(pdf.pageCount(), 3);
                QCOMPARE(title(quirn), QString("Quirn - doc"));
                const QString message = status(quirn);
                QVERIFY2(message.contains("kept in "), qPrintable(message));
                const QString kept = message.mid(message.indexOf("kept in ") + 8);
                QVERIFY(kept.startsWith(QDir::home().filePath("Quirn/recovery/")));
                QCOMPARE(pagesIn(kept), 2);
                // Nothing removes it: not the settled changes, not the next copy check.
                quirn.recovery()->setInterval(0);
                quirn.recovery()->tick();
                quirn.recovery()->waitForWrite();
                QVERIFY(QFile::exists(kept));
            }
            break;
        }
    }

    // A side file newer than its document (left by an earlier version that
    // ended before putting it in place) is offered when the document opens,
    // with the recovery copy's question; an older one is not.
    void sideFileOffered_data() {
        QTest::addColumn<RestoreAnswer>("answer");
        QTest::addColumn<bool>("newer");
        QTest::newRow("restore") << RestoreAnswer::Restore << true;
        QTest::newRow("discard") << RestoreAnswer::Discard << true;
        QTest::newRow("later") << RestoreAnswer::Later << true;
        QTest::newRow("older than the document") << RestoreAnswer::Restore << false;
    }
    void sideFileOffered() {
        QFETCH(RestoreAnswer, answer);
        QFETCH(bool, newer);
        const QString path = makePdf(dir->filePath("doc.pdf"), 1);
        const QString side = makePdf(dir->filePath("doc_m.pdf"), 3);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        const QDateTime now = QDateTime::currentDateTime();
        setModified(path, newer ? now.addSecs(-60) : now);
        setModified(side, newer ? now : now.addSecs(-60));
        const QByteArray document = readBytes(path);
        const QByteArray saved = readBytes(side);

        Quirn quirn(&ctx, QString());
        answerDialogs(quirn, Receivers::SaveAnswer::Cancel);
        QStringList asked;
        quirn.recovery()->askRestore = [&](const QString& name) {
            asked << name;
            return answer;
        };
        QVERIFY(quirn.receivers()->loadPdf(path));
        if (!newer) {
            QCOMPARE(asked, QStringList());
            QCOMPARE(readBytes(side), saved);
            return;
        }
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains("doc.pdf") && asked[0].contains("doc_m.pdf"),
                 qPrintable(asked[0]));
        pdfEngine& pdf = engineOf(quirn);
        if (answer == RestoreAnswer::Restore) {
            QCOMPARE(readBytes(path), saved);
            QVERIFY(!QFile::exists(side));
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
            QCOMPARE(int(st.st_mode & 0777), 0600);
            QCOMPARE(pdf.pageCount(), 3);
            QTRY_COMPARE(int(quirn.layout().graphicsView->rendererWorker->pages.size()), 3);
            QCOMPARE(title(quirn), QString("Quirn - doc"));
            // Read from the restored file: a change appends to it.
            changeDocument(quirn);
            QVERIFY(quirn.receivers()->savePdf());
            QCOMPARE(pagesIn(path), 4);
        } else {
            QCOMPARE(readBytes(path), document);
            QCOMPARE(pdf.pageCount(), 1);
            QCOMPARE(QFile::exists(side), answer == RestoreAnswer::Later);
        }
    }
};

QUIRN_TEST_MAIN(TestChangedFiles)
#include "test_changedfiles.moc"
