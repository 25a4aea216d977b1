#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "guiHelper.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "positionIndicator.h"
#include "preferences.h"
#include "preferences_gui.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "recovery.h"
#include "testmain.h"
#include "toolbox.h"
#include "windowPlacement.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <cmath>

using namespace quirn::test;

// What a new user meets first: the mouse drawing without a pen, the page and
// zoom in the status bar, a window that fits the screen, tool tips and keys
// that work.
class TestFirstUse : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    std::unique_ptr<QTemporaryDir> dir;

    // Shows the window and waits until its pages are in place.
    void start(Quirn& quirn) {
        quirn.mainWindow()->resize(700, 500);
        quirn.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn.mainWindow()));
        // Past the view's own scroll to the start page after its layout.
        QTest::qWait(1200);
    }

    static GraphicsViewHandler* view(Quirn& quirn) { return quirn.layout().graphicsView; }

    static QString pageText(Quirn& quirn) { return quirn.positionIndicator()->pageLabel()->text(); }
    static QString zoomText(Quirn& quirn) { return quirn.positionIndicator()->zoomLabel()->text(); }

    // A mouse drag across page 0 from (100, 100) to (300, 100), in page points.
    static void dragOnFirstPage(Quirn& quirn) {
        GraphicsViewHandler* v = view(quirn);
        QPdfView* page = v->rendererWorker->pages.at(0);
        auto at = [&](double x) { return v->mapFromScene(page->mapToScene(QPointF(x, 100))); };
        QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::NoModifier, at(100));
        for (double x = 100; x <= 300; x += 20) {
            QMouseEvent move(QEvent::MouseMove, at(x), v->viewport()->mapToGlobal(at(x)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(v->viewport(), &move);
        }
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::NoModifier, at(300));
    }

    static int inksOnFirstPage(Quirn& quirn) {
        int inks = 0;
        for (const pdfAnnot::Placed& a : pdfAnnot::annotationsOn(engineOf(quirn).getPage(0)))
            inks += a.type == pdfAnnot::Type::Ink;
        return inks;
    }

private slots:
    void init() {
        resetProgramState();
        dir = std::make_unique<QTemporaryDir>();
    }

    // The window and its frame inside the screen's free area, shrunk only
    // where it does not fit.
    void fitInto_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("form's size on 1366x768 with a panel")
            << QRect(0, 0, 1680, 1027) << QRect(0, 0, 1366, 740) << QRect(4, 30, 1358, 706);
        QTest::newRow("fits: unchanged")
            << QRect(100, 100, 800, 500) << QRect(0, 0, 1366, 740) << QRect(100, 100, 800, 500);
        QTest::newRow("off the right edge: moved in")
            << QRect(1000, 100, 800, 500) << QRect(0, 0, 1366, 740) << QRect(562, 100, 800, 500);
        QTest::newRow("above a top panel: moved down")
            << QRect(100, 0, 800, 500) << QRect(0, 28, 1366, 740) << QRect(100, 58, 800, 500);
        QTest::newRow("second screen to the right")
            << QRect(1300, 50, 1680, 1027) << QRect(1366, 0, 1024, 768)
            << QRect(1370, 30, 1016, 734);
        QTest::newRow("left of the screen: moved in")
            << QRect(-500, 200, 800, 500) << QRect(0, 0, 1366, 740) << QRect(4, 200, 800, 500);
        QTest::newRow("no screen area: unchanged")
            << QRect(10, 10, 1680, 1027) << QRect() << QRect(10, 10, 1680, 1027);
    }
    void fitInto() {
        QFETCH(QRect, wanted);
        QFETCH(QRect, area);
        QFETCH(QRect, fitted);
        const QMargins frame(4, 30, 4, 4);
        const QRect result = windowPlacement::fitInto(wanted, frame, area);
        QCOMPARE(result, fitted);
        if (!area.isEmpty())
            QVERIFY(area.contains(result.marginsAdded(frame)));
    }

    // The first window fits the screen (the offscreen screen is smaller than
    // the form's size), and so does one restored from a larger screen.
    void windowFitsTheScreen_data() {
        QTest::addColumn<bool>("restored");
        QTest::newRow("first start") << false;
        QTest::newRow("stored on a larger screen") << true;
    }
    void windowFitsTheScreen() {
        QFETCH(bool, restored);
        if (restored) {
            Quirn quirn(&ctx, QString());
            quirn.mainWindow()->show();
            quirn.mainWindow()->setGeometry(300, 200, 1680, 1027);
            QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
            QCOMPARE(quirn.run(), 0);
            Preferences::data().clear();
        }
        Quirn quirn(&ctx, QString());
        MainWindow* window = quirn.mainWindow();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.width() < 1680 && area.height() < 1027);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(0); // the restore runs from a zero-delay timer
        QTRY_VERIFY2(area.contains(window->frameGeometry()),
                     qPrintable(QString("%1,%2 %3x%4")
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())));
        // The tool box, at the window's right edge, is on screen with it.
        const QRect toolBox(window->mapToGlobal(quirn.layout().floatingToolBox->pos()),
                            quirn.layout().floatingToolBox->size());
        QTRY_VERIFY(area.contains(toolBox));
    }

    // "Pen Draw Only" holds once a pen was seen; until then the mouse draws.
    // A drag it refuses is explained in the status bar once per run, naming
    // the preferences entry.
    void penSeenRule_data() {
        QTest::addColumn<bool>("penSeen");
        QTest::newRow("no pen seen yet: the mouse draws") << false;
        QTest::newRow("a pen was seen: the mouse is refused") << true;
    }
    void penSeenRule() {
        QFETCH(bool, penSeen);
        if (penSeen) {
            QSettings store(QStringLiteral("Pelk"), QStringLiteral("Quirn"));
            store.setValue("penSeen", "True");
        }
        const QString path = makePdf(dir->filePath("draw.pdf"), 2);
        Quirn quirn(&ctx, path);
        start(quirn);
        QVERIFY(Preferences::flag("radioButtonPenDrawOnly")); // the default stays
        QStatusBar* bar = quirn.mainWindow()->statusBar();
        quirn.layout().floatingToolBox->button("freehandButton")->click();
        dragOnFirstPage(quirn);
        QCOMPARE(inksOnFirstPage(quirn), penSeen ? 0 : 1);
        if (!penSeen) {
            QVERIFY(!bar->currentMessage().contains("Pen Draw Only"));
            return;
        }
        QVERIFY2(bar->currentMessage().contains("\"Pen Draw Only\"") &&
                     bar->currentMessage().contains("Preferences"),
                 qPrintable(bar->currentMessage()));
        bar->clearMessage();
        dragOnFirstPage(quirn);
        QCOMPARE(inksOnFirstPage(quirn), 0);
        QCOMPARE(bar->currentMessage(), QString());
    }

    // The first tablet event on a page makes the pen known at once, in the
    // settings store too: a crash or a cancelled preferences dialog later
    // does not make the mouse draw again.
    void penSeenIsStoredAtOnce() {
        const QString path = makePdf(dir->filePath("pen.pdf"), 1);
        Quirn quirn(&ctx, path);
        start(quirn);
        GraphicsViewHandler* v = view(quirn);
        const QPointF pos =
            v->mapFromScene(v->rendererWorker->pages.at(0)->mapToScene(QPointF(100, 100)));
        QTabletEvent press(QEvent::TabletPress, pos, v->viewport()->mapToGlobal(pos.toPoint()),
                           QTabletEvent::Stylus, QTabletEvent::Pen, 0.5, 0, 0, 0, 0, 0,
                           Qt::NoModifier, 1, Qt::LeftButton, Qt::LeftButton);
        QApplication::sendEvent(v->viewport(), &press);
        QVERIFY(Preferences::flag("penSeen"));
        QSettings store(QStringLiteral("Pelk"), QStringLiteral("Quirn"));
        QCOMPARE(store.value("penSeen").toString(), QString("True"));
        // Cancel in the preferences reloads the store: the pen stays known.
        quirn.preferences()->handleExit(false);
        QVERIFY(Preferences::flag("penSeen"));
    }

    void everyToolBoxButtonHasAToolTip() {
        Quirn quirn(&ctx, QString());
        ToolBoxWidget* toolBox = quirn.layout().floatingToolBox;
        const QList<QPushButton*> buttons = toolBox->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), toolBox->buttonNames().size());
        for (QPushButton* b : buttons) {
            QVERIFY2(!b->toolTip().isEmpty(), qPrintable(b->objectName()));
            if (!b->shortcut().isEmpty())
                QVERIFY2(b->toolTip().contains(b->shortcut().toString()), qPrintable(b->toolTip()));
        }
    }

    // The status bar shows the page under the centre of the view and the
    // zoom, after scrolling, zooming and page commands.
    void pageIndicator() {
        const QString path = makePdf(dir->filePath("pages.pdf"), 5);
        Quirn quirn(&ctx, path);
        // Laid out but not yet on screen: the page goes there first.
        QTest::qWait(100);
        QVERIFY(quirn.layout().graphicsView->rendererWorker->pages.size() == 5);
        QVERIFY(pageText(quirn).isEmpty());
        start(quirn);
        QuirnUi& ui = quirn.layout();
        QStatusBar* bar = quirn.mainWindow()->statusBar();
        QLabel* page = quirn.positionIndicator()->pageLabel();
        QVERIFY(bar->isAncestorOf(page));
        QTRY_COMPARE(pageText(quirn), QString("Page 1 of 5"));
        QCOMPARE(zoomText(quirn), QString("%1%").arg(std::lround(view(quirn)->zoom() * 100)));

        view(quirn)->pageGoto(4);
        QTRY_COMPARE(pageText(quirn), QString("Page 4 of 5"));
        QScrollBar* scroll = view(quirn)->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        QTRY_COMPARE(pageText(quirn), QString("Page 5 of 5"));

        // A temporary message covers the bar's left side, never these.
        bar->showMessage("a message");
        QVERIFY(page->isVisible());

        view(quirn)->pageGoto(2);
        QTRY_COMPARE(pageText(quirn), QString("Page 2 of 5"));
        ui.actionPageInsertHere->trigger();
        QTRY_COMPARE(pageText(quirn), QString("Page 2 of 6"));
        quirn.receivers()->dialogs.confirm = [](const QString&, const QString&) { return true; };
        ui.actionPageDeleteActive->trigger();
        QTRY_COMPARE(pageText(quirn), QString("Page 2 of 5"));
        ui.actionUndo->trigger();
        QTRY_VERIFY(pageText(quirn).endsWith("of 6"));

        const QString before = zoomText(quirn);
        ui.actionZoomIn->trigger();
        QTRY_VERIFY(zoomText(quirn) != before);
        QCOMPARE(zoomText(quirn), QString("%1%").arg(std::lround(view(quirn)->zoom() * 100)));
    }

    // The indicator shows the document on screen after a tab switch, and the
    // view the user works in when the window is split.
    void pageIndicatorFollowsTabsAndSplitView() {
        const QString five = makePdf(dir->filePath("five.pdf"), 5);
        const QString two = makePdf(dir->filePath("two.pdf"), 2);
        Quirn quirn(&ctx, five);
        start(quirn);
        MainWindow* window = quirn.mainWindow();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(pageText(quirn), QString("Page 1 of 5"));

        QVERIFY(quirn.receivers()->openInNewTab(two));
        QTRY_COMPARE(pageText(quirn), QString("Page 1 of 2"));
        quirn.layout().actionPreviousTab->trigger();
        QTRY_COMPARE(pageText(quirn), QString("Page 1 of 5"));

        view(quirn)->pageGoto(2);
        QTRY_COMPARE(pageText(quirn), QString("Page 2 of 5"));
        quirn.layout().actionPageSplitView->trigger();
        GraphicsViewHandler* split = quirn.layout().splitView;
        QVERIFY(split);
        QTRY_VERIFY(split->pageItemCount() == 5 && split->commandPageNumber());
        split->pageGoto(5);
        split->setFocus();
        QTRY_COMPARE(pageText(quirn), QString("Page %1 of 5").arg(*split->commandPageNumber() + 1));
        QVERIFY(pageText(quirn) != "Page 2 of 5");
        view(quirn)->setFocus();
        QTRY_COMPARE(pageText(quirn), QString("Page 2 of 5"));
    }

    // Every key of the window does one thing: Qt would report a key bound
    // twice as ambiguous and do neither.
    void shortcutsAreUnique() {
        Quirn quirn(&ctx, QString());
        MainWindow* window = quirn.mainWindow();
        QMap<QString, QStringList> owners;
        auto add = [&](const QKeySequence& key, const QString& owner) {
            if (!key.isEmpty())
                owners[key.toString(QKeySequence::PortableText)] << owner;
        };
        for (QAction* action : window->findChildren<QAction*>())
            if (!action->associatedWidgets().isEmpty())
                for (const QKeySequence& key : action->shortcuts())
                    add(key, action->objectName());
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            add(button->shortcut(), button->objectName());
        for (QShortcut* shortcut : window->findChildren<QShortcut*>())
            add(shortcut->key(), shortcut->objectName());
        QVERIFY(owners.size() > 20);
        for (auto it = owners.cbegin(); it != owners.cend(); ++it)
            QVERIFY2(it.value().size() == 1,
                     qPrintable(it.key() + " is bound to " + it.value().join(", ")));
    }

    // The keys people reach for reach their commands.
    void conventionalKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("action");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << "actionUndo";
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << ctrl << "actionRedo";
        QTest::newRow("Ctrl+Shift+Z")
            << int(Qt::Key_Z) << int(ctrl | Qt::ShiftModifier) << "actionRedo";
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << "actionPageInsertContent";
        QTest::newRow("Ctrl++") << int(Qt::Key_Plus) << ctrl << "actionZoomIn";
        QTest::newRow("Ctrl+=") << int(Qt::Key_Equal) << ctrl << "actionZoomIn";
        QTest::newRow("Ctrl+]") << int(Qt::Key_BracketRight) << ctrl << "actionZoomIn";
        QTest::newRow("Ctrl+-") << int(Qt::Key_Minus) << ctrl << "actionZoomOut";
    }
    void conventionalKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, action);
        Quirn quirn(&ctx, QString());
        MainWindow* window = quirn.mainWindow();
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* target = window->findChild<QAction*>(action);
        QVERIFY(target);
        QSignalSpy triggered(target, &QAction::triggered);
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(triggered.size(), 1);
    }

    // Edit > Undo and Redo act on the document on screen, as the tool box's
    // buttons do.
    void editMenuUndoesAndRedoes() {
        const QString path = makePdf(dir->filePath("undo.pdf"), 2);
        Quirn quirn(&ctx, path);
        start(quirn);
        QuirnUi& ui = quirn.layout();
        QCOMPARE(ui.actionPageInsertContent->text(), QString("Paste"));
        ui.actionPageInsertHere->trigger();
        QCOMPARE(engineOf(quirn).pageCount(), 3);
        ui.actionUndo->trigger();
        QCOMPARE(engineOf(quirn).pageCount(), 2);
        ui.actionRedo->trigger();
        QCOMPARE(engineOf(quirn).pageCount(), 3);
    }

    // The dialogs have the main window as parent, so that the window manager
    // centres them on it.
    void dialogsBelongToTheWindow() {
        Quirn quirn(&ctx, makePdf(dir->filePath("dialogs.pdf"), 1));
        auto* helper = quirn.mainWindow()->findChild<GuiHelper*>();
        QVERIFY(helper);
        quirn.mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn.mainWindow()));
        QVERIFY(helper->isHidden());
        QCOMPARE(helper->window(), static_cast<QWidget*>(quirn.mainWindow()));
        // The question about restoring unsaved work too.
        QVERIFY(quirn.recovery());
        QCOMPARE(quirn.recovery()->dialogParent.data(), static_cast<QWidget*>(quirn.mainWindow()));
    }

    // Open and Save As start in the folder of the document on screen (Save
    // As with its name), else in the folder used last, else at home.
    void fileDialogStart_data() {
        QTest::addColumn<QString>("open"); // "doc", "draft" or "none"
        QTest::addColumn<bool>("usedBefore");
        QTest::addColumn<bool>("withName");
        QTest::addColumn<QString>("expected"); // "doc/" is the document's folder
        QTest::newRow("document, Save As") << "doc" << false << true << "doc/report.pdf";
        QTest::newRow("document, Open") << "doc" << false << false << "doc/";
        QTest::newRow("draft, used before") << "draft" << true << false << "used/";
        QTest::newRow("draft, nothing used") << "draft" << false << false << "home";
        QTest::newRow("draft, Save As") << "draft" << false << true << "home/new.pdf";
        QTest::newRow("nothing open") << "none" << false << false << "home";
    }
    void fileDialogStart() {
        QFETCH(QString, open);
        QFETCH(bool, usedBefore);
        QFETCH(bool, withName);
        QFETCH(QString, expected);
        QDir(dir->path()).mkpath("doc");
        QDir(dir->path()).mkpath("used");
        const QString doc = makePdf(dir->filePath("doc/report.pdf"), 1);
        if (usedBefore) {
            Quirn first(&ctx, makePdf(dir->filePath("used/earlier.pdf"), 1));
        }
        Quirn quirn(&ctx, open == "doc" ? doc : QString());
        if (open == "draft")
            QVERIFY(quirn.receivers()->newPdf(quirn.newPdf, true));
        const QString start = quirn.receivers()->fileDialogStart(withName);
        QString wanted = expected;
        wanted.replace("home", QDir::homePath());
        if (expected.startsWith("doc/") || expected.startsWith("used/"))
            wanted = QDir(dir->path()).filePath(expected);
        if (wanted.endsWith('/'))
            wanted.chop(1);
        QCOMPARE(start, wanted);
    }
};

QUIRN_TEST_MAIN(TestFirstUse)
#include "test_firstuse.moc"
