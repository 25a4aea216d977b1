#pragma once

#include "editMode.h"
#include "headStart.h"
#include "quirn_ui.h"

#include <QMainWindow>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class ApplicationContext;
class Autosave;
class PositionIndicator;
class DocumentTabs;
class GraphicsViewHandler;
class NotesPanel;
class PreferencesGUI;
class Receivers;
class Recovery;

// The one top-level window; announces resizes before handling them.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

    // Asked before the window closes; false keeps it open.
    std::function<bool()> closeGuard;

signals:
    void resizeSignal();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// Constants of the program, fixed at start.
class App : public QObject {
    Q_OBJECT
public:
    explicit App(ApplicationContext* appctxt, QObject* parent = nullptr);

    ApplicationContext* const appctxt;
    const QString homeDir;
    const QString newPdf;
    const QString ICONPATH;
    // Set by the build; empty when not given.
    static inline const QString SOURCEURL = QStringLiteral(QUIRN_SOURCE_URL);
    static inline const QString UPDATEURL = QStringLiteral(QUIRN_UPDATE_URL);
    static inline const QString DONATEURL = QStringLiteral(QUIRN_DONATE_URL);
    static constexpr int TOOLBOXWIDTH = 200;
    static constexpr int TOOLBOXHEIGHT = 200;
    // How long a status-bar message stays.
    static constexpr int STATUSMESSAGEMS = 8000;
    // Quiet time after the last resize step before the pages are refitted.
    static constexpr int REFITDELAYMS = 100;
};

// The main object: builds the window and its parts, wires them, runs the
// event loop and the quit sequence.
class Quirn : public App {
    Q_OBJECT
public:
    // Throws std::runtime_error when start-up cannot go on (key list
    // unreadable, home folder or command-line document not creatable).
    Quirn(ApplicationContext* appctxt, const QString& args);
    ~Quirn() override;

    int run();

    MainWindow* mainWindow() const { return window.get(); }
    QuirnUi& layout() { return ui; }
    PreferencesGUI* preferences() const { return preferencesGui.get(); }
    Receivers* receivers() const { return receiversInst.get(); }
    QWidget* preferenceWindow() const { return PreferenceWindow; }
    // The safety net of the document on screen.
    Recovery* recovery() const;
    DocumentTabs* tabs() const { return tabsInst.get(); }
    Autosave* autosave() const { return autosaveInst.get(); }
    // The window's edit mode, which its views share.
    EditModeState& editMode() const { return *editModeState; }
    // The page and zoom in the status bar.
    PositionIndicator* positionIndicator() const { return indicator; }
    // The dock listing the notes of the document on screen.
    NotesPanel* notesPanel() const { return notesPanelInst; }
    // File > Export Notes: writes the notes of the document on screen as
    // Markdown to the file `askNotesFile` names (a save dialog).
    void exportNotes();
    std::function<QString(const QString& suggested)> askNotesFile;
    // The window moved and, where needed, shrunk onto the screen it is on.
    void fitWindowToScreen();

public slots:
    void updateWindowTitle(const QString& var, const QString& appendix);
    void onQApplicationStarted();
    void onAppResize();
    void onQApplicationQuit();
    // Exit: closes the window (which may ask about unsaved changes) and quits.
    void exitReceiver();
    // The program is told to end (the session ends): the unsaved work of
    // every tab goes to its recovery copy and the program quits without
    // questions (Save On Exit still saves).
    void endBySignal(int signalNumber);
    // Files another launch handed over: the window comes to the front and
    // opens the first one as File > Open does, asking about unsaved changes
    // first.
    void openFromOtherLaunch(const QStringList& paths);

private:
    void connectReceivers();
    void connectViewCommands();
    // Opens the document named on the command line, or creates it.
    void openCommandLineDocument(const QString& args);
    void placeFloatingWidgets();
    // Starts taking the pages of the window's back buffer on another
    // thread; nothing runs when there is nothing to take.
    HeadStart mapBackingStore();
    // Recovery copies and autosave.
    void connectSafetyNets();
    // File > Open Recent, filled each time it opens.
    void fillRecentMenu();
    // Edit > Undo and Redo; the text field has its own while text is typed.
    void connectEditMenu();
    // The status bar's page and zoom, and the split view's share in them.
    void connectPositionIndicator();
    // The indicator and the pen's first sighting of a view of the window.
    void followView(GraphicsViewHandler* view);
    void connectNotesPanel();

    // Shared with the views, which may outlive this object's members while
    // the window deletes its children.
    SharedEditMode editModeState = std::make_shared<EditModeState>();
    std::unique_ptr<MainWindow> window;
    QuirnUi ui;
    QWidget* PreferenceWindow = nullptr;
    std::unique_ptr<PreferencesGUI> preferencesGui;
    std::unique_ptr<Receivers> receiversInst;
    QTimer refitTimer;
    std::unique_ptr<DocumentTabs> tabsInst;
    std::unique_ptr<Autosave> autosaveInst;
    PositionIndicator* indicator = nullptr;
    NotesPanel* notesPanelInst = nullptr;
};
