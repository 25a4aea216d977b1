#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "autosave.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "testmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace quirn::test;

// Autosave in the real program, offscreen, with its timer driven by the test.
class TestAutosave : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void init() {
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
    }

    // The question about unsaved changes runs an event loop of its own:
    // autosave waits while it is open, so changes the user discards there
    // are not on disk already; kept changes are saved once it closes.
    void waitsWhileAQuestionIsOpen_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("pagesAfter");
        QTest::newRow("discard") << int(QMessageBox::Discard) << 1;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 2;
    }
    void waitsWhileAQuestionIsOpen() {
        QFETCH(int, button);
        QFETCH(int, pagesAfter);
        const QString first = makePdf(dir->filePath("first.pdf"), 1);
        const QString second = makePdf(dir->filePath("second.pdf"), 1);
        Quirn quirn(&ctx, first);
        QTRY_COMPARE(int(quirn.layout().graphicsView->rendererWorker->pages.size()), 1);
        changeDocument(quirn);
        quirn.receivers()->dialogs.openFileName = [second](const QString&) { return second; };

        // The real question, answered once autosave had many chances to run.
        QElapsedTimer open;
        int pagesWhileAsked = -1;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (!open.isValid())
                open.start();
            if (open.elapsed() < 400)
                return;
            pagesWhileAsked = pagesIn(first);
            box->button(QMessageBox::StandardButton(button))->click();
        });
        answerer.start(20);
        quirn.autosave()->setInterval(10);
        quirn.layout().actionLoad_PDF->trigger();
        answerer.stop();

        QVERIFY(open.isValid());
        QCOMPARE(pagesWhileAsked, 1);
        QTRY_COMPARE_WITH_TIMEOUT(pagesIn(first), pagesAfter, 5000);
        QTest::qWait(200);
        QCOMPARE(pagesIn(first), pagesAfter);
        QCOMPARE(engineOf(quirn).filename(), pagesAfter == 1 ? second : first);
    }
};

QUIRN_TEST_MAIN(TestAutosave)
#include "test_autosave.moc"
