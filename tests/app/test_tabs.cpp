#include "GraphicsViewHandler.h"
#include "appContext.h"
#include "appFixtures.h"
#include "documentTabs.h"
#include "openDocument.h"
#include "pageEdits.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "testmain.h"
#include "toolbox.h"

#include <QTabBar>
#include <QTemporaryDir>

using namespace quirn::test;
using SaveAnswer = Receivers::SaveAnswer;
Q_DECLARE_METATYPE(SaveAnswer)

// Several documents in one window: each tab keeps its own history and
// unsaved changes, and closing a tab or the window asks about each
// document's changes.
class TestTabs : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    std::unique_ptr<QTemporaryDir> dir;
    QStringList asked;

    static QString title(Quirn& quirn) { return quirn.mainWindow()->windowTitle(); }

    // A page at the end of the document on screen, undoable as the page
    // commands are.
    static void addPage(Quirn& quirn) {
        OpenDocument& document = quirn.layout().graphicsView->document();
        pageEdits::insertPage(document.edits(), document.engine(), document.engine().pageCount());
    }

    // first.pdf (2 pages) on screen, second.pdf (1 page) in a second tab.
    std::unique_ptr<Quirn> twoTabs() {
        auto quirn = std::make_unique<Quirn>(&ctx, dir->filePath("first.pdf"));
        answerDialogs(*quirn, SaveAnswer::Cancel, QString(), QString(), &asked);
        const bool opened = quirn->receivers()->openInNewTab(dir->filePath("second.pdf"));
        if (!opened || quirn->tabs()->count() != 2)
            return nullptr;
        return quirn;
    }

private slots:
    void init() {
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
        makePdf(dir->filePath("first.pdf"), 2);
        makePdf(dir->filePath("second.pdf"), 1);
        asked.clear();
    }

    // One document shows no tab bar; a second shows it, and the tool box's
    // undo acts on the document on screen only.
    void undoFollowsTheTabOnScreen() {
        Quirn quirn(&ctx, dir->filePath("first.pdf"));
        auto* bar = quirn.mainWindow()->findChild<QTabBar*>(QStringLiteral("documentTabs"));
        QVERIFY(bar);
        QVERIFY(bar->isHidden());
        addPage(quirn); // first: 3 pages
        QVERIFY(quirn.receivers()->openInNewTab(dir->filePath("second.pdf")));
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->tabText(0), "first *");
        QCOMPARE(bar->tabText(1), "second");
        addPage(quirn); // second: 2 pages
        QCOMPARE(title(quirn), "Quirn - second *");

        quirn.tabs()->previous();
        QCOMPARE(title(quirn), "Quirn - first *");
        QCOMPARE(quirn.layout().graphicsView->document().fileName(), dir->filePath("first.pdf"));
        quirn.layout().floatingToolBox->handleUndoButton();
        QCOMPARE(quirn.tabs()->document(0).engine().pageCount(), 2);
        QCOMPARE(quirn.tabs()->document(1).engine().pageCount(), 2);
        QVERIFY(!quirn.tabs()->document(0).isModified());
        QVERIFY(quirn.tabs()->document(1).isModified());
        QCOMPARE(title(quirn), "Quirn - first");

        quirn.tabs()->next();
        quirn.layout().floatingToolBox->handleUndoButton();
        QCOMPARE(quirn.tabs()->document(1).engine().pageCount(), 1);
        QCOMPARE(title(quirn), "Quirn - second");
    }

    // Closing a tab asks about its changes alone; the last tab stays.
    void closeTabAsksAboutItsChanges_data() {
        QTest::addColumn<SaveAnswer>("reply");
        QTest::addColumn<int>("tabsLeft");
        QTest::addColumn<int>("pagesOnDisk");
        QTest::newRow("save") << SaveAnswer::Save << 1 << 2;
        QTest::newRow("discard") << SaveAnswer::Discard << 1 << 1;
        QTest::newRow("cancel") << SaveAnswer::Cancel << 2 << 1;
    }
    void closeTabAsksAboutItsChanges() {
        QFETCH(SaveAnswer, reply);
        QFETCH(int, tabsLeft);
        QFETCH(int, pagesOnDisk);
        std::unique_ptr<Quirn> quirn = twoTabs();
        QVERIFY(quirn);
        answerDialogs(*quirn, reply, QString(), QString(), &asked);
        addPage(*quirn); // second: 2 pages, unsaved
        quirn->tabs()->previous();

        // Closing the second tab from the first shows it for the question.
        QCOMPARE(quirn->receivers()->closeTab(1), tabsLeft == 1);
        QCOMPARE(asked, QStringList{"second.pdf"});
        QCOMPARE(quirn->tabs()->count(), tabsLeft);
        QCOMPARE(pagesIn(dir->filePath("second.pdf")), pagesOnDisk);
        QCOMPARE(title(*quirn), tabsLeft == 1 ? "Quirn - first" : "Quirn - second *");

        asked.clear();
        if (tabsLeft == 1)
            QVERIFY(!quirn->receivers()->closeTab());
        QVERIFY(asked.isEmpty());
        QVERIFY(quirn->tabs()->count() >= 1);
    }

    // Quitting asks about every document with changes, each shown in turn;
    // Cancel keeps the window open.
    void quitAsksAboutEveryDocument_data() {
        QTest::addColumn<SaveAnswer>("reply");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("closes");
        QTest::newRow("discard both")
            << SaveAnswer::Discard << QStringList{"second.pdf", "first.pdf"} << true;
        QTest::newRow("cancel at the first")
            << SaveAnswer::Cancel << QStringList{"second.pdf"} << false;
    }
    void quitAsksAboutEveryDocument() {
        QFETCH(SaveAnswer, reply);
        QFETCH(QStringList, questions);
        QFETCH(bool, closes);
        std::unique_ptr<Quirn> quirn = twoTabs();
        QVERIFY(quirn);
        Preferences::updateKeyValue("radioButtonSaveOnExit", "False");
        answerDialogs(*quirn, reply, QString(), QString(), &asked);
        addPage(*quirn);
        quirn->tabs()->previous();
        addPage(*quirn);
        quirn->tabs()->next();
        quirn->mainWindow()->show();
        QCOMPARE(quirn->mainWindow()->close(), closes);
        QCOMPARE(asked, questions);
        QCOMPARE(pagesIn(dir->filePath("first.pdf")), 2);
        QCOMPARE(pagesIn(dir->filePath("second.pdf")), 1);
    }
};

QUIRN_TEST_MAIN(TestTabs)
#include "test_tabs.moc"
