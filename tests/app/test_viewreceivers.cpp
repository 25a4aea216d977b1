#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "editMode.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "testmain.h"
#include "textBox.h"
#include "toolbox.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>

using namespace quirn::test;
using SaveAnswer = Receivers::SaveAnswer;

namespace {

// Page count as poppler reads it, once qpdf found the file sound; -1 otherwise.
int checkedPages(const QString& path) {
    if (!qpdfAccepts(path))
        return -1;
    bool ok = false;
    const int pages = pdfinfoField(path, "Pages").toInt(&ok);
    return ok ? pages : -1;
}

} // namespace

// The Page, Zoom and split-view commands of the real window, and how
// the document commands settle the draft and the quit.
class TestViewReceivers : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    std::unique_ptr<QTemporaryDir> dir;

    // Shows the window and waits until its pages are in place.
    void start(Quirn& quirn) {
        quirn.mainWindow()->resize(900, 700);
        quirn.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn.mainWindow()));
        // Past the view's own scroll to the start page after its layout and
        // the refit after the window's first resize.
        QTest::qWait(1200);
    }

    GraphicsViewHandler* view(Quirn& quirn) { return quirn.layout().graphicsView; }

    int currentPage(Quirn& quirn) { return view(quirn)->getCurrentPageNumber().value_or(-1); }

private slots:
    void init() {
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
    }

    // Goto asks for 1..N and reaches the last page.
    void gotoAsksForOneToN() {
        const QString path = makePdf(dir->filePath("goto.pdf"), 12);
        Quirn quirn(&ctx, path);
        start(quirn);
        QString label;
        int low = 0, high = 0;
        quirn.receivers()->dialogs.number = [&](const QString&, const QString& text, int l,
                                                int h) -> std::optional<int> {
            label = text;
            low = l;
            high = h;
            return 12;
        };
        quirn.layout().actionPageGoto->trigger();
        QCOMPARE(label, QString("Page Number (1-12): "));
        QCOMPARE(low, 1);
        QCOMPARE(high, 12);
        QCOMPARE(currentPage(quirn), 11);
    }

    // Insert, delete (No, then Yes) and move through the menu: the question
    // names the page under the centre, every command is undone and redone by
    // the tool box, and the file changes only when it is saved.
    void pageMenu() {
        const QString path = makePdf(dir->filePath("pages.pdf"), 3);
        const QByteArray original = digest(path);
        Quirn quirn(&ctx, path);
        start(quirn);
        QuirnUi& ui = quirn.layout();
        pdfEngine& pdf = engineOf(quirn);
        bool yes = false;
        QStringList questions;
        quirn.receivers()->dialogs.confirm = [&](const QString& title, const QString& text) {
            questions << title + ": " + text;
            return yes;
        };
        // Between two commands the event loop runs, as between two key presses.
        auto command = [](QAction* action) {
            action->trigger();
            QCoreApplication::processEvents();
        };
        command(ui.actionPageInsertHere);
        QCOMPARE(pdf.pageCount(), 4);
        command(ui.actionPageDeleteActive);
        QCOMPARE(questions, QStringList{"Delete Page: Delete page 1 of 4?"});
        QCOMPARE(pdf.pageCount(), 4);
        yes = true;
        view(quirn)->pageGoto(2); // the blank page
        const PdfPage blank = pdf.getPage(1);
        command(ui.actionPageDeleteActive);
        QCOMPARE(questions.last(), QString("Delete Page: Delete page 2 of 4?"));
        QVERIFY(!blank.isValid());
        QCOMPARE(pdf.pageCount(), 3);

        view(quirn)->pageGoto(1);
        QPdfView* first = view(quirn)->rendererWorker->pages.at(0);
        command(ui.actionPageMoveDown);
        QCOMPARE(first->pageNumber, 1);
        QCOMPARE(currentPage(quirn), 1);
        command(ui.actionPageMoveUp);
        QCOMPARE(first->pageNumber, 0);
        quirn.receivers()->dialogs.number = [](const QString&, const QString&, int,
                                               int high) -> std::optional<int> { return high; };
        command(ui.actionPageMoveTo_Page);
        QCOMPARE(first->pageNumber, 2);
        QCOMPARE(currentPage(quirn), 2);
        QCOMPARE(historyOf(quirn).recentChanges(), 5);
        QTRY_COMPARE(quirn.mainWindow()->windowTitle(), QString("Quirn - pages *"));
        QCOMPARE(digest(path), original);

        for (int i = 0; i < 5; ++i)
            ui.floatingToolBox->handleUndoButton();
        QCoreApplication::processEvents();
        QCOMPARE(pdf.pageCount(), 3);
        QCOMPARE(first->pageNumber, 0);
        QCOMPARE(historyOf(quirn).recentChanges(), 0);
        for (int i = 0; i < 5; ++i)
            ui.floatingToolBox->handleRedoButton();
        QCoreApplication::processEvents();
        QCOMPARE(first->pageNumber, 2);
        QCOMPARE(digest(path), original);
        QVERIFY(quirn.receivers()->savePdf());
        QCOMPARE(checkedPages(path), 3);
        QCOMPARE(historyOf(quirn).recentChanges(), 0);
        QTRY_COMPARE(quirn.mainWindow()->windowTitle(), QString("Quirn - pages"));
    }

    // The only page is kept without a question, and the window says why.
    void onlyPageStays() {
        const QString path = makePdf(dir->filePath("only.pdf"), 1);
        Quirn quirn(&ctx, path);
        start(quirn);
        int questions = 0;
        quirn.receivers()->dialogs.confirm = [&](const QString&, const QString&) {
            ++questions;
            return true;
        };
        quirn.layout().actionPageDeleteActive->trigger();
        QCOMPARE(questions, 0);
        QCOMPARE(engineOf(quirn).pageCount(), 1);
        QCOMPARE(quirn.mainWindow()->statusBar()->currentMessage(),
                 QString("The only page of a document cannot be deleted"));
        QCOMPARE(historyOf(quirn).recentChanges(), 0);
    }

    void draftPageWorkIsAskedAbout_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("insert page") << "insert";
        QTest::newRow("extend page") << "extend";
        QTest::newRow("insert content") << "paste";
    }

    // Every change to a new document's draft counts as work: leaving asks
    // before the draft goes.
    void draftPageWorkIsAskedAbout() {
        QFETCH(QString, command);
        Quirn quirn(&ctx, QString());
        start(quirn);
        QuirnUi& ui = quirn.layout();
        ui.actionNew_PDF->trigger();
        QTRY_COMPARE(int(view(quirn)->rendererWorker->pages.size()), 1);
        QTest::qWait(700);
        QVERIFY(quirn.receivers()->draftIsOpen());
        if (command == "insert") {
            ui.actionPageInsertHere->trigger();
        } else if (command == "extend") {
            ui.actionPageExtendActive->trigger();
        } else {
            QImage image(20, 20, QImage::Format_RGB32);
            image.fill(Qt::red);
            QApplication::clipboard()->setImage(image);
            ui.actionPageInsertContent->trigger();
        }
        QCOMPARE(historyOf(quirn).recentChanges(), 1);
        QStringList asked;
        answerDialogs(quirn, SaveAnswer::Cancel, QString(), QString(), &asked);
        QVERIFY(!quirn.receivers()->maybeSaveChanges(true));
        QCOMPARE(asked, QStringList{"new.pdf"});
    }

    // The page at the centre of a view's viewport.
    static int pageAtCentre(GraphicsViewHandler* v) {
        const QPointF centre = v->mapToScene(v->viewport()->rect().center());
        for (const auto& [number, page] : v->rendererWorker->pages)
            if (page->sceneBoundingRect().contains(centre))
                return number;
        return -1;
    }

    // Find asks for the text and shows its first hit; Find Next and Find
    // Previous go on with that text without asking; F3 before any text asks
    // for one. A text not found is reported in the status bar.
    void findNextAndPrevious() {
        const QString path =
            writeRawPdf(dir->filePath("find.pdf"), {textLine("a"), textLine("the marker", 400),
                                                    textLine("b"), textLine("marker again", 400)});
        Quirn quirn(&ctx, path);
        start(quirn);
        QuirnUi& ui = quirn.layout();
        QStringList asked;
        QString answer = "MARKER";
        quirn.receivers()->dialogs.text = [&](const QString& title,
                                              const QString&) -> std::optional<QString> {
            asked << title;
            return answer;
        };
        ui.actionPageFindNext->trigger();
        QCOMPARE(asked, QStringList{"Find"});
        QTRY_COMPARE(pageAtCentre(view(quirn)), 1);
        ui.actionPageFindNext->trigger();
        QTRY_COMPARE(pageAtCentre(view(quirn)), 3);
        ui.actionPageFindNext->trigger();
        QTRY_COMPARE(pageAtCentre(view(quirn)), 1);
        ui.actionPageFindPrevious->trigger();
        QTRY_COMPARE(pageAtCentre(view(quirn)), 3);
        QCOMPARE(asked.size(), 1);

        answer = "absent";
        ui.actionPageFind->trigger();
        QTRY_COMPARE(quirn.mainWindow()->statusBar()->currentMessage(),
                     QString("\"absent\" not found"));
        QCOMPARE(pageAtCentre(view(quirn)), 3);
        // F3 goes on with the last text searched, found or not.
        quirn.mainWindow()->statusBar()->clearMessage();
        ui.actionPageFindNext->trigger();
        QTRY_COMPARE(quirn.mainWindow()->statusBar()->currentMessage(),
                     QString("\"absent\" not found"));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(pageAtCentre(view(quirn)), 3);
    }

    // With the split view shown, Find acts on the view that had the focus
    // last; the other stays where it was.
    void findInTheFocusedView() {
        const QString path = writeRawPdf(dir->filePath("split.pdf"),
                                         {textLine("a"), textLine("b"), textLine("c"),
                                          textLine("d"), textLine("needle", 400), textLine("f")});
        Quirn quirn(&ctx, path);
        start(quirn);
        QuirnUi& ui = quirn.layout();
        ui.actionPageSplitView->trigger();
        GraphicsViewHandler* split = ui.splitView;
        QVERIFY(split);
        QTRY_COMPARE(split->getCurrentPageNumber().value_or(-1), 1);
        QTest::qWait(300);
        quirn.receivers()->dialogs.text = [](const QString&,
                                             const QString&) -> std::optional<QString> {
            return QString("needle");
        };
        QApplication::setActiveWindow(quirn.mainWindow());
        split->setFocus();
        QTRY_VERIFY(split->hasFocus());
        const int mainScroll = view(quirn)->verticalScrollBar()->value();
        ui.actionPageFind->trigger();
        QTRY_COMPARE(pageAtCentre(split), 4);
        QCOMPARE(view(quirn)->verticalScrollBar()->value(), mainScroll);

        view(quirn)->setFocus();
        QTRY_VERIFY(view(quirn)->hasFocus());
        const int splitScroll = split->verticalScrollBar()->value();
        ui.actionPageFindNext->trigger();
        QTRY_COMPARE(pageAtCentre(view(quirn)), 4);
        QCOMPARE(split->verticalScrollBar()->value(), splitScroll);
    }

    // Failures that cost the user something reach the status bar.
    void failuresReachTheStatusBar() {
        QDir(dir->path()).mkdir("gone");
        const QString path = makePdf(dir->filePath("gone/doc.pdf"), 1);
        Quirn quirn(&ctx, path);
        start(quirn);
        QSignalSpy messages(quirn.receivers(), &Receivers::statusMessage);
        quirn.receivers()->dialogs.saveChanges = [](const QString&) { return SaveAnswer::Discard; };
        quirn.receivers()->dialogs.fileChanged = [](const QString&) {
            return Receivers::ChangedAnswer::Cancel;
        };
        StdoutCapture capture;
        QVERIFY(!quirn.receivers()->loadPdf(dir->filePath("missing.pdf")));
        QVERIFY(QDir(dir->filePath("gone")).removeRecursively());
        view(quirn)->document().engine().insertPage(1);
        historyOf(quirn).addToHistory([](const QVariant&) {}, {},
                                      [](const QVariant&) { return QVariant(); }, {});
        QVERIFY(!quirn.receivers()->savePdf());
        QVERIFY(!quirn.receivers()->newPdf(dir->filePath("no/such/folder/x")));
        QStringList texts;
        for (const QList<QVariant>& message : messages)
            texts << message.at(0).toString();
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].startsWith("Could not open"));
        QVERIFY2(texts[1].startsWith("Not saved") &&
                     texts[1].contains("removed by another program"),
                 qPrintable(texts[1]));
        QVERIFY(texts[2].startsWith("New PDF failed"));
        QCOMPARE(quirn.mainWindow()->statusBar()->currentMessage(), texts[2]);
    }

    // The draft is the draft by its path, however it was reached: its work
    // is not saved silently into a file that quitting deletes.
    void draftKnownByItsPath() {
        const QString home = QDir::home().filePath("Quirn");
        QVERIFY(QDir().mkpath(home));
        makePdf(QDir(home).filePath("new.pdf"), 2); // left from an earlier run
        Quirn quirn(&ctx, home + "/../Quirn/./new.pdf");
        start(quirn);
        QVERIFY(quirn.receivers()->draftIsOpen());
        QCOMPARE(quirn.mainWindow()->windowTitle(), QString("Quirn - new *"));
        QStringList asked;
        quirn.receivers()->dialogs.saveChanges = [&](const QString& name) {
            asked << name;
            return SaveAnswer::Save;
        };
        const QString kept = dir->filePath("kept");
        quirn.receivers()->dialogs.saveFileName = [&](const QString&) { return kept; };
        QVERIFY(quirn.receivers()->maybeSaveChanges(true));
        QCOMPARE(asked, QStringList{"new.pdf"});
        QCOMPARE(checkedPages(kept + ".pdf"), 2);

        // Save As onto the draft's path makes the document the draft.
        const QString other = makePdf(dir->filePath("other.pdf"), 1);
        quirn.receivers()->dialogs.saveChanges = [](const QString&) { return SaveAnswer::Discard; };
        QVERIFY(quirn.receivers()->loadPdf(other));
        QVERIFY(!quirn.receivers()->draftIsOpen());
        quirn.receivers()->savePdfAs(QDir(home).filePath("new.pdf"));
        QVERIFY(quirn.receivers()->draftIsOpen());
        QCOMPARE(quirn.mainWindow()->windowTitle(), QString("Quirn - new *"));
    }

    // Discard at the close question is final: the quit saves nothing after it.
    void discardAtQuitIsFinal() {
        QDir(dir->path()).mkdir("folder");
        const QString path = makePdf(dir->filePath("folder/doc.pdf"), 1);
        Preferences::updateKeyValue("radioButtonSaveOnExit", "True");
        Quirn quirn(&ctx, path);
        start(quirn);
        const QByteArray original = digest(path);
        view(quirn)->document().engine().insertPage(1);
        historyOf(quirn).addToHistory([](const QVariant&) {}, {},
                                      [](const QVariant&) { return QVariant(); }, {});
        // The silent save fails: the folder is gone (the file changed under
        // the document; the answer to that question keeps it unsaved).
        QVERIFY(QDir(dir->filePath("folder")).removeRecursively());
        quirn.receivers()->dialogs.fileChanged = [](const QString&) {
            return Receivers::ChangedAnswer::Cancel;
        };
        int questions = 0;
        quirn.receivers()->dialogs.saveChanges = [&](const QString&) {
            ++questions;
            return SaveAnswer::Discard;
        };
        StdoutCapture capture;
        QVERIFY(quirn.receivers()->maybeSaveChanges(true));
        QCOMPARE(questions, 1);
        // The folder and file are back; a save now would not write over it.
        QVERIFY(QDir(dir->path()).mkdir("folder"));
        makePdf(path, 1);
        const QByteArray restored = digest(path);
        quirn.onQApplicationQuit();
        QCOMPARE(digest(path), restored);
        QVERIFY(!QFile::exists(pdfEngine::sideFileName(path)));
        Q_UNUSED(original);
    }

    // The split view shows the same document, follows page commands, other
    // documents and settings, and gives its images back while hidden.
    void splitView() {
        const QString path = makePdf(dir->filePath("split.pdf"), 6);
        const QString other = makePdf(dir->filePath("other.pdf"), 2);
        Quirn quirn(&ctx, path);
        start(quirn);
        QuirnUi& ui = quirn.layout();
        QVERIFY(!ui.splitView);
        view(quirn)->pageGoto(3);
        QCOMPARE(currentPage(quirn), 2);
        ui.actionPageSplitView->trigger();
        GraphicsViewHandler* split = ui.splitView;
        QVERIFY(split);
        QVERIFY(split->isVisible());
        QCOMPARE(split->sharedDocument(), view(quirn)->sharedDocument());
        QTRY_COMPARE(int(split->rendererWorker->pages.size()), 6);
        // It opens on the page after the main view's active page.
        QTRY_COMPARE(split->getCurrentPageNumber().value_or(-1), 3);
        QTest::qWait(700);
        QVERIFY(!split->rendererWorker->renderedPages().empty());
        // Both views of the window work with the tool its tool box chose.
        ui.floatingToolBox->findChild<QPushButton*>("markerButton")->click();
        QCOMPARE(quirn.editMode().mode(), EditMode::Marker);
        QCOMPARE(&split->editMode(), &quirn.editMode());
        QCOMPARE(split->rendererWorker->pages.at(3)->editMode().mode(), EditMode::Marker);
        QCOMPARE(view(quirn)->rendererWorker->pages.at(2)->editMode().mode(), EditMode::Marker);
        ui.floatingToolBox->findChild<QPushButton*>("markerButton")->click();
        QCOMPARE(split->editMode().mode(), EditMode::None);

        ui.actionPageInsertHere->trigger();
        QCOMPARE(int(split->rendererWorker->pages.size()), 7);
        for (const auto& [number, item] : split->rendererWorker->pages)
            QCOMPARE(item->page.number(), number);
        // Undo and redo reach the split view too.
        ui.floatingToolBox->handleUndoButton();
        QCOMPARE(int(split->rendererWorker->pages.size()), 6);
        ui.floatingToolBox->handleRedoButton();
        QCOMPARE(int(split->rendererWorker->pages.size()), 7);
        for (const auto& [number, item] : split->rendererWorker->pages)
            QCOMPARE(item->page.number(), number);

        QSignalSpy settings(split, &GraphicsViewHandler::settingsChanged);
        view(quirn)->settingsUpdateSuggested();
        QCOMPARE(settings.size(), 1);

        const double zoom = split->rendererWorker->absZoomFactor;
        ui.actionPageSplitView->trigger(); // hide
        QVERIFY(!split->isVisible());
        QVERIFY(split->rendererWorker->renderedPages().empty());
        ui.actionZoomIn->trigger(); // reaches the hidden view too
        QVERIFY(qFuzzyCompare(split->rendererWorker->absZoomFactor, zoom * 1.1));

        quirn.receivers()->dialogs.saveChanges = [](const QString&) { return SaveAnswer::Discard; };
        QVERIFY(quirn.receivers()->loadPdf(other));
        QTRY_COMPARE(int(split->rendererWorker->pages.size()), 2);
        for (const auto& [number, item] : split->rendererWorker->pages)
            QVERIFY(item->page.isValid());
        ui.actionPageSplitView->trigger(); // shown again
        QVERIFY(split->isVisible());
        QCOMPARE(ui.splitView, split);
    }

    // A text box started in one view is finished by that view alone, with
    // its arrow, and the other view shows the page as it now is.
    void splitViewTextBox_data() {
        QTest::addColumn<bool>("inSplit");
        QTest::newRow("main view") << false;
        QTest::newRow("split view") << true;
    }
    void splitViewTextBox() {
        QFETCH(bool, inSplit);
        const QString path = makePdf(dir->filePath("box.pdf"), 2);
        Quirn quirn(&ctx, path);
        start(quirn);
        QuirnUi& ui = quirn.layout();
        ui.actionPageSplitView->trigger();
        GraphicsViewHandler* split = ui.splitView;
        QVERIFY(split);
        QTRY_COMPARE(int(split->rendererWorker->pages.size()), 2);
        QTest::qWait(700);
        GraphicsViewHandler* writer = inSplit ? split : view(quirn);
        GraphicsViewHandler* other = inSplit ? view(quirn) : split;
        const int number = *other->getCurrentPageNumber();
        QPdfView* item = writer->rendererWorker->pages.at(number);
        QPdfView* shown = other->rendererWorker->pages.at(number);
        QTRY_VERIFY(!shown->isDraft);
        const QImage before = shown->pixmap().toImage();

        writer->editModeChangeRequest(EditMode::NewTextBox);
        TextBoxGesture(*item, PagePoint(QPointF(50, 50)), TextRequest::Kind::NewBox)
            .finish(PageInput::at(PagePoint(QPointF(100, 100))));
        ui.floatingToolBox->textEdit()->setPlainText(QStringLiteral("Hello"));
        ui.floatingToolBox->handleOkButton();
        QCOMPARE(int(pdfAnnot::annotationsOn(item->page).size()), 2); // the box and its arrow
        QTRY_VERIFY(shown->pixmap().toImage() != before);
    }

    // Opening or creating another document closes an open text entry with a
    // status line: its page is gone, and the text goes nowhere.
    void textEntryEndsWithItsDocument_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("open") << true;
        QTest::newRow("new") << false;
    }
    void textEntryEndsWithItsDocument() {
        QFETCH(bool, open);
        const QString path = makePdf(dir->filePath("a.pdf"), 2);
        const QString other = makePdf(dir->filePath("b.pdf"), 2);
        Quirn quirn(&ctx, path);
        start(quirn);
        QuirnUi& ui = quirn.layout();
        QPdfView* item = view(quirn)->rendererWorker->pages.at(1);
        view(quirn)->editModeChangeRequest(EditMode::NewTextBox);
        TextBoxGesture(*item, PagePoint(QPointF(50, 50)), TextRequest::Kind::NewBox)
            .finish(PageInput::at(PagePoint(QPointF(100, 100))));
        QVERIFY(ui.floatingToolBox->editTextBox());
        ui.floatingToolBox->textEdit()->setPlainText(QStringLiteral("typed"));

        if (open)
            QVERIFY(quirn.receivers()->loadPdf(other));
        else
            QVERIFY(quirn.receivers()->newPdf(dir->filePath("c.pdf")));
        QVERIFY(!ui.floatingToolBox->editTextBox());
        const QString shown = quirn.mainWindow()->statusBar()->currentMessage();
        QVERIFY2(shown.contains("cancelled"), qPrintable(shown));
        ui.floatingToolBox->handleOkButton();
        pdfEngine& engine = engineOf(quirn);
        for (int n = 0; n < engine.pageCount(); ++n)
            QVERIFY(pdfAnnot::annotationsOn(engine.getPage(n)).empty());
        QCOMPARE(pagesIn(path), 2);
        QCOMPARE(quirn.layout().graphicsView->document().engine().filename(),
                 open ? other : dir->filePath("c.pdf"));
    }
};

QUIRN_TEST_MAIN(TestViewReceivers)
#include "test_viewreceivers.moc"
