#include "GraphicsViewHandler.h"
#include "appContext.h"
#include "firstPaint.h"
#include "openDocument.h"
#include "preferences.h"
#include "quirn.h"
#include "testmain.h"
#include "toolbox.h"

#include <QDir>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <iostream>
#include <sstream>

using quirn::test::StdoutCapture;

namespace {

QString menuPath(QAction* action, QMenuBar* bar) {
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        for (QAction* a : menu->actions()) {
            if (a == action)
                return menu->title();
            if (a->menu() && a->menu()->actions().contains(action))
                return menu->title() + ">" + a->menu()->title();
        }
    }
    return QStringLiteral("nowhere");
}
// Notes the paints a widget gets, in the order they come.
class PaintLog : public QObject {
public:
    explicit PaintLog(QStringList& to) : log(to) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            log << "paint";
        return false;
    }
    QStringList& log;
};
} // namespace

class TestApp : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};

private slots:
    // Qt Test calls this before every test function and every data row. The preferences in memory
    // go as well as the stored settings, or values from the previous test would live on in this
    // process. startWithoutArgument relies on the folder being gone.
    void init() {
        Preferences::data().clear();
        quirn::test::clearSettingsStore();
        QDir(QDir::home().filePath("Quirn")).removeRecursively();
    }

    void actions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<QString>("placed");
        const struct {
            const char *name, *text, *shortcut;
            bool checkable;
            const char* placed;
        } rows[] = {
            {"actionNew_PDF", "New PDF", "Ctrl+N", false, "File"},
            {"actionLoad_PDF", "Load PDF", "Ctrl+O", false, "File"},
            {"actionSave_PDF", "Save PDF", "Ctrl+S", false, "File"},
            {"actionSave_PDF_as", "Save PDF as", "Ctrl+Alt+S", false, "File"},
            {"actionOpenInNewTab", "Open in New Tab", "Ctrl+Shift+O", false, "File"},
            {"actionNextTab", "Next Tab", "Ctrl+Tab", false, "File"},
            {"actionPreviousTab", "Previous Tab", "Ctrl+Shift+Tab", false, "File"},
            {"actionCloseTab", "Close Tab", "Ctrl+W", false, "File"},
            {"actionPreferences", "Preferences", "Ctrl+P", false, "File"},
            {"actionExit", "Exit", "Ctrl+Q", false, "File"},
            {"actionPageInsertHere", "Insert Page Here", "Ctrl+I", false, "Page"},
            {"actionPageDeleteActive", "Delete Active Page", "", false, "Page"},
            {"actionPageExtendActive", "Extend Active Page", "Ctrl+Shift+E", false, "Page"},
            {"actionPageMoveUp", "Up", "", false, "Page>Move Active"},
            {"actionPageMoveDown", "Down", "", false, "Page>Move Active"},
            {"actionPageMoveTo_Page", "To Page", "", false, "Page>Move Active"},
            {"actionPageGoto", "Goto", "Ctrl+G", false, "Page"},
            {"actionPageFind", "Find", "Ctrl+F", false, "Page"},
            {"actionPageFindNext", "Find Next", "F3", false, "Page"},
            {"actionPageFindPrevious", "Find Previous", "Shift+F3", false, "Page"},
            {"actionZoomToFit", "To Fit", "Ctrl+\\", false, "Page>Zoom"},
            {"actionZoomIn", "In", "Ctrl+]", false, "Page>Zoom"},
            {"actionZoomOut", "Out", "Ctrl+-", false, "Page>Zoom"},
            {"actionPageSplitView", "Split View", "Ctrl+H", true, "Page"},
            {"actionUndo", "Undo", "Ctrl+Z", false, "Edit"},
            {"actionRedo", "Redo", "Ctrl+Y", false, "Edit"},
            {"actionPageInsertContent", "Paste", "Ctrl+V", false, "Edit"},
            {"actionHelpManual", "Manual", "F1", false, "Help"},
            {"actionHelpCheck_for_Updates", "Check for Updates", "", false, "Help"},
            {"actionHelpAbout", "About", "", false, "Help"},
            {"actionHelpDonate", "Support the DevOp", "", false, "Help"},
            {"actionText_Mode", "Text Mode", "Ctrl+T", true, "nowhere"},
            {"actionHighlight_Mode", "Highlight Mode", "Ctrl+H", true, "nowhere"},
            {"actionExtract", "Extract", "", false, "nowhere"},
        };
        // The object name doubles as the row name, so a failure names the action and one row can
        // be run by itself.
        for (const auto& r : rows)
            QTest::newRow(r.name) << r.name << r.text << r.shortcut << r.checkable << r.placed;
    }
    void actions() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        QFETCH(bool, checkable);
        QFETCH(QString, placed);
        QMainWindow window;
        Ui_MainWindow ui;
        ui.setupUi(&window);
        // Must equal the number of rows in actions_data. An action added to the layout without a
        // row there makes every row fail here, so none goes unchecked.
        QCOMPARE(
            window.findChildren<QAction*>(QRegularExpression("^action"), Qt::FindDirectChildrenOnly)
                .size(),
            34);
        auto* action = window.findChild<QAction*>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), text);
        // An empty string makes an empty key sequence, so a row with "" demands that the action
        // has no shortcut.
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QCOMPARE(action->isCheckable(), checkable);
        QCOMPARE(menuPath(action, ui.menubar), placed);
    }

    // Covers what the table of actions cannot: the order of entries, the separators, written as
    // "-", and the submenus, which appear under their own title.
    void menuOrder() {
        QMainWindow window;
        Ui_MainWindow ui;
        ui.setupUi(&window);
        auto names = [](QMenu* menu) {
            QStringList out;
            for (QAction* a : menu->actions())
                out << (a->isSeparator() ? "-" : a->text());
            return out;
        };
        // The size set by the layout itself; no Quirn is involved that could fit it to the screen.
        QCOMPARE(window.size(), QSize(1680, 1027));
        QCOMPARE(window.windowTitle(), "Quirn");
        QCOMPARE(names(ui.menuFile),
                 (QStringList{"New PDF", "Load PDF", "Open Recent", "Open in New Tab", "Save PDF",
                              "Save PDF as", "-", "Next Tab", "Previous Tab", "Close Tab", "-",
                              "Preferences", "-", "Exit"}));
        QCOMPARE(names(ui.menuEdit), (QStringList{"Undo", "Redo", "-", "Paste"}));
        QCOMPARE(names(ui.menuPage),
                 (QStringList{"Insert Page Here", "Delete Active Page", "Extend Active Page",
                              "Move Active", "-", "Goto", "Find", "Find Next", "Find Previous", "-",
                              "Zoom", "-", "Split View"}));
        QCOMPARE(names(ui.menuZoom), (QStringList{"To Fit", "-", "In", "Out"}));
        QCOMPARE(names(ui.menuHelp),
                 (QStringList{"Manual", "Check for Updates", "About", "-", "Support the DevOp"}));
    }

    void title_data() {
        QTest::addColumn<QString>("var");
        QTest::addColumn<QString>("appendix");
        QTest::addColumn<QString>("title");
        // Without a file the appendix is dropped too, so no lone " *" follows the program's name.
        QTest::newRow("no file") << ""
                                 << " *"
                                 << "Quirn";
        QTest::newRow("plain") << "/d/report.pdf"
                               << ""
                               << "Quirn - report";
        // Only the last suffix is cut off, and the appendix is added as given, with its leading
        // space.
        QTest::newRow("several dots") << "/home/u/notes.final.pdf"
                                      << " *"
                                      << "Quirn - notes.final *";
        QTest::newRow("no extension") << "/tmp/notes"
                                      << ""
                                      << "Quirn - notes";
    }
    void title() {
        QFETCH(QString, var);
        QFETCH(QString, appendix);
        QFETCH(QString, title);
        Quirn quirn(&ctx, QString());
        quirn.updateWindowTitle(var, appendix);
        QCOMPARE(quirn.mainWindow()->windowTitle(), title);
    }

    void startWithoutArgument() {
        const QString home = QDir::home().filePath("Quirn");
        // Checked first, so that the folder found below must have been made by the constructor.
        QVERIFY(!QDir(home).exists());
        Quirn quirn(&ctx, QString());
        QVERIFY(QDir(home).exists());
        QCOMPARE(quirn.mainWindow()->windowTitle(), "Quirn");
        QCOMPARE(quirn.homeDir, home);
        QCOMPARE(quirn.newPdf, QDir(home).filePath("new.pdf"));
        // The tab bar above the view is hidden while one document is open.
        QWidget* tabs = quirn.layout().gridLayout->itemAtPosition(0, 0)->widget();
        QCOMPARE(tabs->objectName(), "documentTabs");
        QVERIFY(tabs->isHidden());
        auto* view = quirn.layout().gridLayout->itemAtPosition(1, 0)->widget();
        // The cast gives both sides the same pointer type, as QCOMPARE needs.
        QCOMPARE(view, static_cast<QWidget*>(quirn.layout().graphicsView));
        // Nothing lies below the view: the grid ends after tabs and view.
        QVERIFY(!quirn.layout().gridLayout->itemAtPosition(2, 0));
        // At the right edge of the window, which fits the screen.
        const QSize size = quirn.mainWindow()->size();
        QCOMPARE(quirn.layout().floatingToolBox->geometry(),
                 QRect(size.width() - 200, 200, 200, 200));
        // Half the window less a fixed 500 by 250: a window of 1200 by 800 puts the panel at (100,
        // 150).
        QCOMPARE(quirn.preferenceWindow()->pos(),
                 QPoint(size.width() / 2 - 500, size.height() / 2 - 250));
    }

    // Work held until the window is on screen: after its first paint, at
    // the latest after a while when no paint comes, never once it is gone.
    void workWaitsForTheFirstPaint_data() {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<int>("runs");
        QTest::newRow("shown") << true << false << 1;
        QTest::newRow("never shown") << false << false << 1;
        QTest::newRow("gone first") << false << true << 0;
    }
    void workWaitsForTheFirstPaint() {
        QFETCH(bool, shown);
        QFETCH(bool, gone);
        QFETCH(int, runs);
        QStringList log;
        PaintLog paints(log);
        auto* widget = new QWidget;
        widget->resize(200, 100);
        widget->installEventFilter(&paints);
        AfterFirstPaint::run(widget, [&log] { log << "work"; }, 300);
        QCoreApplication::processEvents();
        QVERIFY(log.isEmpty());
        if (shown) {
            widget->show();
            QTRY_VERIFY(log.contains("work"));
            QVERIFY(log.indexOf("paint") < log.indexOf("work"));
            widget->update(); // a later paint brings no second run
        }
        if (gone)
            delete widget;
        QTest::qWait(500);
        QCOMPARE(log.count("work"), runs);
        if (!gone)
            delete widget;
    }

    void resizeMovesFloatingWidgets() {
        Quirn quirn(&ctx, QString());
        quirn.mainWindow()->show();
        quirn.mainWindow()->resize(1200, 800);
        // Waits, since the resize may be handled only later in the event loop; 1200 - 200 gives x
        // = 1000. The panel is then compared without waiting, so it has to be moved no later than
        // the tool box.
        QTRY_COMPARE(quirn.layout().floatingToolBox->pos(), QPoint(1000, 200));
        QCOMPARE(quirn.preferenceWindow()->pos(), QPoint(100, 150));
    }

    void quitDeletesDraftAndStoresGeometry() {
        Quirn quirn(&ctx, QString());
        // An empty file stands in for the draft, so that quitting has something to delete.
        QFile draft(quirn.newPdf);
        QVERIFY(draft.open(QFile::WriteOnly));
        draft.close();
        // run() blocks until the program quits, so the action is queued beforehand and fires once
        // the event loop turns.
        QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
        QCOMPARE(quirn.run(), 0);
        QVERIFY(!QFile::exists(quirn.newPdf));
        QSettings s(QStringLiteral("Pelk"), QStringLiteral("Quirn"));
        // The geometry is stored as Base64 text. Decoded, it must match what the window still
        // reports after quitting; of the state, only that it is not empty is checked.
        const QByteArray geometry = QByteArray::fromBase64(s.value("geometry").toByteArray());
        QCOMPARE(geometry, quirn.mainWindow()->saveGeometry());
        QVERIFY(!s.value("state").toString().isEmpty());
    }

    void quitRoutes_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("Ctrl+Q") << "shortcut";
        QTest::newRow("closing the window") << "close";
    }
    void quitRoutes() {
        QFETCH(QString, route);
        Quirn quirn(&ctx, QString());
        MainWindow* window = quirn.mainWindow();
        // The window is the context object of this timer and the next, so one still pending when
        // the window is destroyed never fires into a later test.
        QTimer::singleShot(0, window, [window, route] {
            if (route == "close") {
                window->close();
                return;
            }
            QApplication::setActiveWindow(window);
            // A shortcut reaches its action only in an active window. A failure here leaves just
            // the lambda; the timer below then ends the loop with code 3 and the comparison with 0
            // fails.
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        });
        // A route that does not quit ends the loop with another code instead of hanging.
        QTimer::singleShot(10000, window, [] { QCoreApplication::exit(3); });
        QCOMPARE(quirn.run(), 0);
        QVERIFY(!window->isVisible());
    }

    // Ctrl+P shows the panel over the window; closing it tells the view to re-read settings.
    void preferencesCommand() {
        Quirn quirn(&ctx, QString());
        MainWindow* window = quirn.mainWindow();
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* panel = quirn.preferenceWindow();
        QVERIFY(panel->isHidden());
        QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(panel->findChild<QPushButton*>("pushButtonOk")->isVisible());

        // Attached after the panel is open, so the single signal expected below comes from closing
        // it. Cancel is the button used: the view is told even when the changes are dropped.
        QSignalSpy viewHeard(quirn.layout().graphicsView, &GraphicsViewHandler::settingsChanged);
        StdoutCapture out;
        QTest::mouseClick(panel->findChild<QPushButton*>("pushButtonCancel"), Qt::LeftButton);
        QVERIFY(panel->isHidden());
        QCOMPARE(viewHeard.count(), 1);
        QVERIFY(out.text().contains("Settings discarded"));
    }

    // The inner block destroys the first Quirn before the second is created, as a real restart
    // would.
    void geometryRestoredAfterRestart() {
        {
            Quirn quirn(&ctx, QString());
            quirn.mainWindow()->show();
            quirn.mainWindow()->setGeometry(50, 60, 600, 450);
            QTimer::singleShot(0, quirn.layout().actionExit, &QAction::trigger);
            QCOMPARE(quirn.run(), 0);
        }
        // With the memory cleared, the size can come only from the settings store, which init does
        // not touch between the two.
        Preferences::data().clear();
        Quirn quirn(&ctx, QString());
        quirn.mainWindow()->show();
        // Capturing starts before the event loop gets its turn, so a complaint from the delayed
        // restore would be seen.
        StdoutCapture out;
        QTest::qWait(0); // the restore runs from a zero-delay timer
        QTRY_COMPARE(quirn.mainWindow()->size(), QSize(600, 450));
        QVERIFY(!out.text().contains("Unable to restore"));
    }

    void brokenGeometryIsReported() {
        {
            // '*' and '!' are not Base64 characters. The sync writes the value out before the
            // program reads it.
            QSettings s(QStringLiteral("Pelk"), QStringLiteral("Quirn"));
            s.setValue("geometry", "not*base64!");
            s.sync();
        }
        StdoutCapture out;
        Quirn quirn(&ctx, QString());
        // The size the window starts with, fitted to the screen.
        const QSize fresh = quirn.mainWindow()->size();
        // Runs the event loop until the restore has failed. `fresh` was taken before that, so the
        // equal size afterwards shows that a failed restore leaves the window alone.
        QTRY_VERIFY(out.text().contains("Unable to restore window size: "));
        QCOMPARE(quirn.mainWindow()->size(), fresh);
    }

    void missingKeysFileEndsStartUp() {
        // A copy of the program without its key list beside it.
        QTemporaryDir dir;
        const QString exe = dir.filePath("quirn");
        // QFile::copy keeps the permissions, so the copy can be started. Its folder holds nothing
        // else, and the message expected below names that folder: the key list is looked for
        // beside the program.
        QVERIFY(QFile::copy(QStringLiteral(QUIRN_BUILD_DIR "/quirn"), exe));
        QProcess p;
        p.start(exe, QStringList());
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.exitCode() != 0);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // This line has to come first: the start gets past that step and fails later, at the key
        // list.
        QVERIFY2(out.startsWith("Dependencies loaded\n"), qPrintable(out));
        QVERIFY2(out.contains("Unable to open file: " + dir.filePath("preferences.keys")),
                 qPrintable(out));
        // Together with the non-zero code this tells an orderly end from a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    }

    void uncreatableHomeFolderEndsStartUp() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("home"));
        // A folder cannot be created below a regular file, whatever rights the user has, so this
        // fails for root too.
        QVERIFY(blocker.open(QFile::WriteOnly)); // a file where the home folder should be
        blocker.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", blocker.fileName());
        // Gives the settings a usable place of their own, so that the Quirn folder is what fails.
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // Lets the child start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUIRN_BUILD_DIR "/quirn"), QStringList());
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY(p.exitCode() != 0);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // The same "Quirn" folder under home that startWithoutArgument expects to be made.
        QVERIFY2(out.contains("Unable to create folder: " + blocker.fileName() + "/Quirn"),
                 qPrintable(out));
    }
};

// The moc output is included after this because TestApp, with its Q_OBJECT, is declared in a
// source file and not in a header.
QUIRN_TEST_MAIN(TestApp)
#include "test_app.moc"
