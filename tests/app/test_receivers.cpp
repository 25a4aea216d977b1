/*
 * Runs a complete Quirn window in the test process and checks what opening, saving, creating and
 * quitting do to the title, the files on disk, the recorded changes and the questions asked. A
 * typical test writes PDFs into a temporary folder, builds a Quirn on one, scripts the dialogs
 * with answer() and triggers menu actions or calls the receivers. Answers must be in place before
 * the action that may ask. Save questions collect in asked, which init() empties. Page counts
 * serve as evidence: changeDocument() adds one page, so a two-page file saved afterwards has
 * three.
 */
#include "GraphicsViewHandler.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "documentTabs.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "testmain.h"

#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <iostream>
#include <sstream>

using namespace quirn::test;
using SaveAnswer = Receivers::SaveAnswer;
// Lets the enum pass through QTest::addColumn() and QFETCH as a QVariant. The macro specializes a
// Qt template, so it stands at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(SaveAnswer)

namespace {

QString title(Quirn& quirn) {
    return quirn.mainWindow()->windowTitle();
}

} // namespace

// QTest runs the private slots as tests; a slot ending in _data supplies rows to the slot of the
// same name, which runs once per row. The ApplicationContext is built once and shared by these
// tests, so a clean start rests on init().
class TestReceivers : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    // Held by pointer so that init() can swap in a new folder; the replaced QTemporaryDir removes
    // its files.
    std::unique_ptr<QTemporaryDir> dir;
    // File names the save questions were about, in the order asked.
    QStringList asked;

    // Answers every question of the receivers from the test.
    void answer(Quirn& quirn, SaveAnswer saveAnswer, const QString& saveName = QString(),
                const QString& openName = QString()) {
        // A second call in the same test gives new answers from then on, while asked keeps
        // growing.
        answerDialogs(quirn, saveAnswer, saveName, openName, &asked);
    }

    // Spins the event loop for a fixed 50 ms. That suits checks that nothing happened; for a
    // result that must arrive, QTRY_COMPARE copes better with a slow machine.
    void settle() { QTest::qWait(50); }

private slots:
    // QTest calls this before each test and each data row, so rows do not see one another's files
    // or questions.
    void init() {
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
        asked.clear();
    }

    // Loading another document remembers page and zoom of the one left, and loading that one again
    // restores both while its file is unchanged.
    void reopenedDocumentReturnsWhereItWasLeft() {
        const QString first = makePdf(dir->filePath("long.pdf"), 12);
        const QString second = makePdf(dir->filePath("other.pdf"), 2);
        Quirn quirn(&ctx, first);
        quirn.mainWindow()->resize(800, 600);
        quirn.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn.mainWindow()));
        GraphicsViewHandler* view = quirn.layout().graphicsView;
        QTRY_COMPARE(int(view->rendererWorker->pages.size()), 12);
        QTest::qWait(700); // the timed scroll after a layout
        view->setZoom(0.5);
        // pageGoto() counts from one and getCurrentPageNumber() from zero, so page 8 reads back as
        // 7.
        view->pageGoto(8);
        QCOMPARE(view->getCurrentPageNumber(), std::optional<int>(7));

        QVERIFY(quirn.receivers()->loadPdf(second));
        QTRY_COMPARE(int(view->rendererWorker->pages.size()), 2);
        QVERIFY(quirn.receivers()->loadPdf(first));
        QTRY_COMPARE(int(view->rendererWorker->pages.size()), 12);
        QCOMPARE(view->rendererWorker->absZoomFactor, 0.5);
        // The scroll may come after the layout, so the page is polled while the zoom above is
        // compared directly.
        QTRY_COMPARE(view->getCurrentPageNumber(), std::optional<int>(7));

        // A file changed by someone else starts at its beginning, fitted.
        QVERIFY(quirn.receivers()->loadPdf(second));
        QTRY_COMPARE(int(view->rendererWorker->pages.size()), 2);
        makePdf(first, 11);
        QVERIFY(quirn.receivers()->loadPdf(first));
        QTRY_COMPARE(int(view->rendererWorker->pages.size()), 11);
        QVERIFY(view->rendererWorker->absZoomFactor != 0.5);
        // Page 0 is also what a new layout shows before the timed scroll, so polling could succeed
        // too early. Waiting first exposes a late jump to the remembered page.
        QTest::qWait(700);
        QCOMPARE(view->getCurrentPageNumber(), std::optional<int>(0));
    }

    void openRecentListsWhatWasOpened() {
        const QString a = makePdf(dir->filePath("a.pdf"), 1);
        const QString b = makePdf(dir->filePath("b.pdf"), 1);
        Quirn quirn(&ctx, a);
        QVERIFY(quirn.receivers()->loadPdf(b));
        QMenu* menu = quirn.layout().menuOpen_Recent;
        // The menu is rebuilt in response to aboutToShow, so emitting it by hand refreshes the
        // entries without a popup. Actions are fetched anew after each emit.
        emit menu->aboutToShow();
        // section() keeps the text before the first two blanks and bracket, so "b.pdf  (folder)"
        // would become "b.pdf".
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section(QStringLiteral("  ("), 0, 0);
        // b was opened last and comes first; a is listed too, although the constructor opened it.
        QCOMPARE(texts, (QStringList{"b.pdf", "a.pdf", "Clear list"}));

        // A file that is gone is shown but cannot be chosen.
        QVERIFY(QFile::remove(a));
        emit menu->aboutToShow();
        QVERIFY(menu->actions().at(0)->isEnabled());
        QVERIFY(!menu->actions().at(1)->isEnabled());

        // Choosing an entry opens it; Clear list empties the menu.
        const QString c = makePdf(dir->filePath("c.pdf"), 3);
        // Adding c without opening it puts it at index 0, so the trigger below has to do the
        // opening.
        quirn.receivers()->recent.add(c);
        emit menu->aboutToShow();
        menu->actions().at(0)->trigger();
        QCOMPARE(quirn.layout().graphicsView->document().engine().filename(), c);
        emit menu->aboutToShow();
        menu->actions().last()->trigger();
        emit menu->aboutToShow();
        // A cleared list still shows one entry, which is disabled.
        QCOMPARE(menu->actions().size(), 1);
        QVERIFY(!menu->actions().at(0)->isEnabled());
    }

    // One window goes through save without a document, new, load, save as and save. Each step
    // builds on the state the last one left, so their order matters.
    void titleFollowsTheCommands() {
        const QString report = makePdf(dir->filePath("report.pdf"), 2);
        Quirn quirn(&ctx, QString());
        answer(quirn, SaveAnswer::Cancel, dir->filePath("copy"), report);

        quirn.layout().actionSave_PDF->trigger(); // no document
        QCOMPARE(title(quirn), "Quirn");
        // Save without a document must not turn into Save As: the scripted name "copy" would then
        // show up beside report.pdf.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"report.pdf"});

        // New writes a one-page draft to disk at once and marks it in the title, though no change
        // is recorded.
        quirn.layout().actionNew_PDF->trigger();
        QCOMPARE(title(quirn), "Quirn - new *");
        QCOMPARE(pagesIn(quirn.newPdf), 1);
        // The draft stays marked while nothing is recorded.
        QCOMPARE(title(quirn), "Quirn - new *");

        // The draft has no recorded change, so it is replaced without a question; the empty asked
        // at the end depends on this.
        quirn.layout().actionLoad_PDF->trigger();
        QCOMPARE(title(quirn), "Quirn - report");
        changeDocument(quirn);
        QCOMPARE(title(quirn), "Quirn - report *");

        quirn.layout().actionSave_PDF_as->trigger();
        QCOMPARE(title(quirn), "Quirn - copy");
        // The 2 pages of report.pdf and the added one make 3, and the typed "copy" got its suffix.
        QCOMPARE(pagesIn(dir->filePath("copy.pdf")), 3);
        QCOMPARE(historyOf(quirn).recentChanges(), 0);
        QCOMPARE(title(quirn), "Quirn - copy");

        changeDocument(quirn);
        QCOMPARE(title(quirn), "Quirn - copy *");
        quirn.layout().actionSave_PDF->trigger();
        QCOMPARE(title(quirn), "Quirn - copy");
        QCOMPARE(historyOf(quirn).recentChanges(), 0);
        QVERIFY(asked.isEmpty());
    }

    void failedSaveKeepsTheChanges() {
        QDir(dir->path()).mkdir("gone");
        const QString path = makePdf(dir->filePath("gone/doc.pdf"), 1);
        Quirn quirn(&ctx, path);
        // The removed file counts as changed by another program: Cancel.
        answer(quirn, SaveAnswer::Cancel);
        changeDocument(quirn);
        QCOMPARE(title(quirn), "Quirn - doc *");
        // Removed only after the document is open and changed, so the changes exist in the program
        // but the save has no folder to write to.
        QVERIFY(QDir(dir->filePath("gone")).removeRecursively());

        quirn.layout().actionSave_PDF->trigger();
        QCOMPARE(title(quirn), "Quirn - doc *");
        // The count must stay at 1: if a failed save reset it, the change could later be dropped
        // without a question.
        QCOMPARE(historyOf(quirn).recentChanges(), 1);
        QCOMPARE(title(quirn), "Quirn - doc *");
    }

    void unsavedChangesQuestion_data() {
        QTest::addColumn<SaveAnswer>("reply");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<int>("pagesOnDisk");
        // Save writes the added page, 2 + 1 = 3; after Discard or Cancel the file on disk keeps
        // its 2.
        QTest::newRow("save") << SaveAnswer::Save << true << 3;
        QTest::newRow("discard") << SaveAnswer::Discard << true << 2;
        QTest::newRow("cancel") << SaveAnswer::Cancel << false << 2;
    }
    void unsavedChangesQuestion() {
        QFETCH(SaveAnswer, reply);
        QFETCH(bool, replaced);
        QFETCH(int, pagesOnDisk);
        const QString first = makePdf(dir->filePath("first.pdf"), 2);
        const QString second = makePdf(dir->filePath("second.pdf"), 1);
        Quirn quirn(&ctx, first);
        // The change must come after the first layout, or the layout shows it.
        QTRY_COMPARE(int(quirn.layout().graphicsView->rendererWorker->pages.size()), 2);
        changeDocument(quirn);
        answer(quirn, reply, QString(), second);

        quirn.layout().actionLoad_PDF->trigger();
        settle();
        // The question names the document about to be left, not the one chosen for opening.
        QCOMPARE(asked, QStringList{"first.pdf"});
        GraphicsViewHandler* view = quirn.layout().graphicsView;
        QCOMPARE(view->document().engine().filename(), replaced ? second : first);
        // The layout runs on the event loop; a busy machine needs more than one settle.
        QTRY_COMPARE(int(view->rendererWorker->pages.size()), replaced ? 1 : 2);
        // Kept changes keep their mark in the title.
        QCOMPARE(title(quirn), replaced ? "Quirn - second" : "Quirn - first *");
        QCOMPARE(historyOf(quirn).recentChanges(), replaced ? 0 : 1);
        QCOMPARE(pagesIn(first), pagesOnDisk);

        // New PDF asks the same way.
        asked.clear();
        // Only Cancel leaves first.pdf open with its change, so only that row can be asked again.
        // Cancel still applies, and no draft file may appear.
        if (!replaced) {
            quirn.layout().actionNew_PDF->trigger();
            QCOMPARE(asked, QStringList{"first.pdf"});
            QVERIFY(!QFile::exists(quirn.newPdf));
        }
    }

    // Files handed over by another launch open in tabs of their own, the
    // last one on screen; the document that was on screen keeps its changes
    // in its tab, nothing is asked, and a file open already gets no second tab.
    void openFromOtherLaunch_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("tabs");
        // first.pdf, the given file and third.pdf make 3 tabs; a missing file or one already open
        // adds none, which leaves 2.
        QTest::newRow("two files") << "second.pdf" << 3;
        QTest::newRow("name without .pdf") << "second" << 3;
        QTest::newRow("missing file") << "none.pdf" << 2;
        QTest::newRow("open already") << "first.pdf" << 2;
    }
    void openFromOtherLaunch() {
        QFETCH(QString, given);
        QFETCH(int, tabs);
        const QString first = makePdf(dir->filePath("first.pdf"), 2);
        makePdf(dir->filePath("second.pdf"), 1);
        makePdf(dir->filePath("third.pdf"), 1);
        Quirn quirn(&ctx, first);
        QTRY_COMPARE(quirn.layout().graphicsView->pageItemCount(), 2);
        changeDocument(quirn);
        // No question is expected; if one came, it would be logged in asked and fail the test.
        answer(quirn, SaveAnswer::Cancel);
        StdoutCapture out;

        quirn.openFromOtherLaunch({dir->filePath(given), dir->filePath("third.pdf")});
        settle();
        QCOMPARE(asked, QStringList());
        QCOMPARE(quirn.tabs()->count(), tabs);
        QCOMPARE(title(quirn), "Quirn - third");
        // The changed document is still in tab 0 with 2 + 1 = 3 pages, none of them lost when
        // third.pdf came on screen.
        QVERIFY(quirn.tabs()->document(0).isModified());
        QCOMPARE(quirn.tabs()->document(0).engine().pageCount(), 3);
        if (given == "none.pdf")
            QCOMPARE(quirn.mainWindow()->statusBar()->currentMessage(), "Could not open none.pdf");
        if (tabs == 3)
            QCOMPARE(QFileInfo(quirn.tabs()->document(1).fileName()).fileName(), "second.pdf");
    }

    // Save As writes the name the user confirmed. A name typed without
    // ".pdf" gets it, and an existing file of that name is replaced only
    // after a question; a name ending in ".pdf" in any case is kept as it is.
    void saveAsWritesTheConfirmedName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("yes");              // the answer to a question
        QTest::addColumn<QStringList>("questions"); // files asked about
        QTest::addColumn<QString>("written");       // empty: nothing
        QTest::newRow("no suffix, pdf exists, no")
            << "report" << QStringList{"report.pdf"} << false << QStringList{"report.pdf"} << "";
        QTest::newRow("no suffix, pdf exists, yes") << "report" << QStringList{"report.pdf"} << true
                                                    << QStringList{"report.pdf"} << "report.pdf";
        QTest::newRow("no suffix, nothing there")
            << "report" << QStringList{} << false << QStringList{} << "report.pdf";
        // ".v2" is not replaced as a suffix; ".pdf" goes after it, so the existing report.pdf is
        // not in the way.
        QTest::newRow("other suffix kept") << "report.v2" << QStringList{"report.pdf"} << false
                                           << QStringList{} << "report.v2.pdf";
        QTest::newRow("upper case suffix")
            << "report.PDF" << QStringList{"report.pdf"} << false << QStringList{} << "report.PDF";
    }
    void saveAsWritesTheConfirmedName() {
        QFETCH(QString, typed);
        QFETCH(QStringList, existing);
        QFETCH(bool, yes);
        QFETCH(QStringList, questions);
        QFETCH(QString, written);
        // Existing files get 3 pages and the saved document has 1, so a page count tells whether a
        // file was overwritten.
        for (const QString& name : existing)
            makePdf(dir->filePath(name), 3);
        const QString doc = makePdf(dir->filePath("doc.pdf"), 1);
        Quirn quirn(&ctx, doc);
        answer(quirn, SaveAnswer::Cancel, dir->filePath(typed));
        QStringList confirmed;
        quirn.receivers()->dialogs.confirm = [&confirmed, yes](const QString&,
                                                               const QString& text) {
            confirmed << text;
            return yes;
        };
        quirn.layout().actionSave_PDF_as->trigger();
        // Compared first because QCOMPARE leaves the test on a mismatch; the loop can then index
        // questions with the same i.
        QCOMPARE(confirmed.size(), questions.size());
        for (int i = 0; i < confirmed.size(); ++i)
            QVERIFY2(confirmed[i].contains(questions[i]), qPrintable(confirmed[i]));
        const QString current = quirn.layout().graphicsView->document().engine().filename();
        QCOMPARE(current, written.isEmpty() ? doc : dir->filePath(written));
        if (!written.isEmpty())
            QCOMPARE(pagesIn(dir->filePath(written)), 1);
        // Every other file is as it was.
        for (const QString& name : existing)
            if (name != written)
                QCOMPARE(pagesIn(dir->filePath(name)), 3);
        // Expects the existing files, doc.pdf and at most one new file, so leftovers are noticed
        // too. "report.v2" gives 1 + 1 + 1 = 3, a confirmed overwrite 1 + 1 + 0 = 2.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(),
                 existing.size() + 1 + (written.isEmpty() || existing.contains(written) ? 0 : 1));
    }

    void failedNewKeepsTheTitle() {
        const QString first = makePdf(dir->filePath("first.pdf"), 2);
        Quirn quirn(&ctx, first);
        settle();
        // The missing folder makes the creation fail while first.pdf is open.
        QVERIFY(!quirn.receivers()->newPdf(dir->filePath("no/such/folder/doc"), false));
        QCOMPARE(title(quirn), "Quirn - first");
        // The old document stays, with its pages, its name and its saves
        // into its own file.
        pdfEngine& pdf = quirn.layout().graphicsView->document().engine();
        QCOMPARE(pdf.filename(), first);
        QCOMPARE(int(quirn.layout().graphicsView->rendererWorker->pages.size()), 2);
        // A real change and save show that the engine is still tied to first.pdf: the file grows
        // to 3 pages and no side file stays behind.
        changeDocument(quirn);
        QVERIFY(quirn.receivers()->savePdf());
        QVERIFY(pdf.incremental());
        QCOMPARE(pagesIn(first), 3);
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(first)));
    }

    void noQuestionWithoutChanges() {
        const QString first = makePdf(dir->filePath("first.pdf"), 2);
        Quirn quirn(&ctx, first);
        answer(quirn, SaveAnswer::Cancel);
        // A question would be answered with Cancel and logged, so success with an empty asked
        // shows that none came up.
        QVERIFY(quirn.receivers()->newPdf(dir->filePath("other"), false));
        QVERIFY(asked.isEmpty());
        QCOMPARE(title(quirn), "Quirn - other");
    }

    void quittingTheDraftAsksForAName() {
        Quirn quirn(&ctx, QString());
        quirn.layout().actionNew_PDF->trigger();
        changeDocument(quirn);
        // First answer Cancel (the window stays), then Save under a name.
        answer(quirn, SaveAnswer::Cancel);
        // run() blocks in the event loop, so the exit is queued beforehand and fires once the loop
        // turns.
        QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
        // By now the first quit has been cancelled. The new answers must be set before the second
        // trigger, which lets run() return.
        QTimer::singleShot(50, this, [&] {
            QVERIFY(quirn.mainWindow()->isVisible());
            answer(quirn, SaveAnswer::Save, dir->filePath("kept"));
            quirn.layout().actionExit->trigger();
        });
        QCOMPARE(quirn.run(), 0);
        QCOMPARE(asked, (QStringList{"new.pdf", "new.pdf"}));
        // The draft file is gone after quitting, and its 1 + 1 = 2 pages live on in kept.pdf.
        QVERIFY(!QFile::exists(quirn.newPdf));
        QCOMPARE(pagesIn(dir->filePath("kept.pdf")), 2);
    }

    void workSavedIntoTheDraftIsNotLost() {
        Quirn quirn(&ctx, QString());
        quirn.layout().actionNew_PDF->trigger();
        changeDocument(quirn);
        quirn.layout().actionSave_PDF->trigger();
        // Nothing counts as changed after this save, yet quitting must still ask for a name,
        // because the work exists only in the draft file.
        QCOMPARE(historyOf(quirn).recentChanges(), 0);
        answer(quirn, SaveAnswer::Save, dir->filePath("kept"));
        QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
        QCOMPARE(quirn.run(), 0);
        QCOMPARE(asked, QStringList{"new.pdf"});
        QCOMPARE(pagesIn(dir->filePath("kept.pdf")), 2);
    }

    void quittingWithUnsavedChanges_data() {
        QTest::addColumn<QString>("saveOnExit");
        QTest::addColumn<SaveAnswer>("reply");
        QTest::addColumn<bool>("questioned");
        QTest::addColumn<int>("pagesOnDisk");
        // Cancel would keep the window open if a question came, so the normal return of run() also
        // shows that the save was silent.
        QTest::newRow("save on exit") << "True" << SaveAnswer::Cancel << false << 2;
        QTest::newRow("asked, save") << "False" << SaveAnswer::Save << true << 2;
        QTest::newRow("asked, discard") << "False" << SaveAnswer::Discard << true << 1;
    }
    void quittingWithUnsavedChanges() {
        QFETCH(QString, saveOnExit);
        QFETCH(SaveAnswer, reply);
        QFETCH(bool, questioned);
        QFETCH(int, pagesOnDisk);
        const QString path = makePdf(dir->filePath("doc.pdf"), 1);
        {
            // The inner scope destroys the window before the file is read, so the page count is
            // what remains after the whole shutdown.
            Quirn quirn(&ctx, path);
            Preferences::updateKeyValue("radioButtonSaveOnExit", saveOnExit);
            changeDocument(quirn);
            answer(quirn, reply);
            QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
            QCOMPARE(quirn.run(), 0);
        }
        QCOMPARE(!asked.isEmpty(), questioned);
        QCOMPARE(pagesIn(path), pagesOnDisk);
    }

    void failedSaveOnExitAsks() {
        QDir(dir->path()).mkdir("gone");
        const QString path = makePdf(dir->filePath("gone/doc.pdf"), 1);
        Quirn quirn(&ctx, path);
        Preferences::updateKeyValue("radioButtonSaveOnExit", "True");
        changeDocument(quirn);
        QVERIFY(QDir(dir->filePath("gone")).removeRecursively());
        answer(quirn, SaveAnswer::Cancel);
        QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
        QTimer::singleShot(50, &quirn, [&] {
            // The silent save failed, so the user was asked, and Cancel kept
            // the window and the unsaved changes.
            QCOMPARE(asked, QStringList{"doc.pdf"});
            QVERIFY(quirn.mainWindow()->isVisible());
            QCOMPARE(historyOf(quirn).recentChanges(), 1);
            // Discard lets the second quit through although the folder is still missing.
            answer(quirn, SaveAnswer::Discard);
            quirn.layout().actionExit->trigger();
        });
        // Ends a stuck loop after ten seconds with code 3, so the comparison below fails instead
        // of hanging. With the window as context, the timer dies with it.
        QTimer::singleShot(10000, quirn.mainWindow(), [] { QCoreApplication::exit(3); });
        QCOMPARE(quirn.run(), 0);
        QCOMPARE(asked, (QStringList{"doc.pdf", "doc.pdf"}));
    }

    void commandLineDocument() {
        const QString notes = makePdf(dir->filePath("notes.pdf"), 3);
        // Taken before opening, to show that merely opening and closing a document leaves its
        // bytes alone.
        const QByteArray before = digest(notes);
        {
            Quirn quirn(&ctx, dir->filePath("notes"));
            QCOMPARE(quirn.layout().graphicsView->document().engine().filename(), notes);
            QCOMPARE(title(quirn), "Quirn - notes");
        }
        QCOMPARE(digest(notes), before);

        // A relative path with another suffix: the program resolves it to the absolute fresh.pdf
        // and, as no such file exists, creates it with one page.
        const QString relative = QDir::current().relativeFilePath(dir->filePath("fresh.txt"));
        {
            Quirn quirn(&ctx, relative);
            QCOMPARE(quirn.layout().graphicsView->document().engine().filename(),
                     dir->filePath("fresh.pdf"));
            QCOMPARE(title(quirn), "Quirn - fresh");
        }
        QCOMPARE(pagesIn(dir->filePath("fresh.pdf")), 1);

        // With the folder missing, the file can be neither opened nor created, and the constructor
        // reports this by throwing.
        QVERIFY_EXCEPTION_THROWN(Quirn(&ctx, dir->filePath("no/such/folder/doc")),
                                 std::runtime_error);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QUIRN_TEST_MAIN(TestReceivers)
#include "test_receivers.moc"
