#pragma once

#include "recentDocuments.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <functional>
#include <optional>

class GraphicsViewHandler;
class DocumentTabs;
class GuiHelper;
class QClipboard;
class ManualWindow;
class QUrl;
struct QuirnUi;
class ToolBoxWidget;

// Carries out the commands of the main window's menus.
class Receivers : public QObject {
    Q_OBJECT
public:
    enum class SaveAnswer { Save, Discard, Cancel };
    // What to do when the document's file was changed by another program.
    enum class ChangedAnswer { SaveAs, Overwrite, Reload, Cancel };

    // How the receivers ask the user; tests put their own answers here.
    struct Dialogs {
        // "Save changes to <name>?" with Save, Discard and Cancel.
        std::function<SaveAnswer(const QString& name)> saveChanges;
        // "<name> was changed by another program" with Save As, Overwrite,
        // Reload and Cancel.
        std::function<ChangedAnswer(const QString& name)> fileChanged;
        std::function<QString(const QString& filter)> openFileName;
        std::function<QString(const QString& filter)> saveFileName;
        // Yes/No question; true for Yes.
        std::function<bool(const QString& title, const QString& text)> confirm;
        // A whole number from `low` to `high`; nothing when cancelled.
        std::function<std::optional<int>(const QString& title, const QString& label, int low,
                                         int high)>
            number;
        // A text; nothing when cancelled.
        std::function<std::optional<QString>(const QString& title, const QString& label)> text;
        // Hands an address to the desktop's browser; false when that failed.
        std::function<bool(const QUrl& url)> openUrl;
        // A message in rich text with an OK button (links open in the browser).
        std::function<void(const QString& title, const QString& richText)> inform;
    };

    explicit Receivers(QuirnUi* ui, QObject* parent = nullptr);
    ~Receivers() override;

    void setClipboardInst(QClipboard* clipboard);

    // Creates a new one-page document (".pdf" replaces the extension) and
    // shows it. The draft flag marks the program's scratch file, which is
    // deleted at quit. False when nothing was created.
    bool newPdf(const QString& pdfFileName, bool isDraft = false);
    // Opens a document, asking for it when no name is given. False when
    // nothing was opened.
    bool loadPdf(const QString& pdfFileName = QString());
    // Opens a document in a tab of its own (asking for it when no name is
    // given), or shows the tab that has it open already. False when nothing
    // was opened.
    bool openInNewTab(const QString& pdfFileName = QString());
    // Closes a tab (the active one by default) after asking about its
    // unsaved changes; the last tab stays. False when it stays.
    bool closeTab(int index = -1);
    // Before the program ends: asks about the unsaved changes of every
    // document, showing each in turn. False when the user keeps working.
    bool settleAllDocuments();
    // The documents of the window; none before the window sets them.
    DocumentTabs* tabs = nullptr;
    // False when nothing was written. When another program changed the
    // file, asks what to do (see Dialogs::fileChanged).
    bool savePdf();
    void savePdfAs(const QString& pdfFileName = QString());

    // Before the document is replaced or the program ends: asks whether to
    // save unsaved changes. The draft is saved under a name the user gives.
    // When quitting with save-on-exit, a named document is saved at exit
    // without asking. False when the user chose to keep working.
    bool maybeSaveChanges(bool quitting = false);
    // True while the open document is the scratch file of New PDF.
    bool draftIsOpen() const;

    void updateWindowTitle(const QString& var = QString(), bool isDraft = false);
    // The scratch file of New PDF: a document at this path (however it was
    // reached) is the draft, deleted at quit.
    void setDraftPath(const QString& path);
    // True once the user settled unsaved changes for the quit: nothing is
    // saved after that.
    bool quitSettled() const { return quitDecided; }

    // Page menu, on the main view (the split view follows).
    void pageInsertHere();
    void pageExtendActive();
    void pageDeleteActive();
    void pageGoto();
    // Find, Find Next and Find Previous act on the view that had the
    // keyboard focus last (the main view or the split view). The next and
    // previous hit are those of the last text searched; without one, Find
    // asks for it.
    void pageFind();
    void pageFindNext(bool backwards = false);
    void pageMoveUp();
    void pageMoveDown();
    void pageMoveToPage();
    // Zoom menu: the main view and, when there is one, the split view.
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    // Shows or hides the second view of the document after the Split View
    // action changed its check state.
    void splitView();
    void syncPages();
    // After a layout of the main view: the tool box beside the page.
    void applyWorkspaceDefaults();
    // Insert Content: the clipboard's image in the middle of the page on screen.
    void insertContent();
    // Tool changes, notices and text input between the tool box and a view.
    static void connectToolBox(ToolBoxWidget* toolBox, GraphicsViewHandler* view);
    // The About box; `sourceUrl` is where the source is, empty when the
    // build names no address.
    void aboutReceiver(const QString& sourceUrl);
    // Opens the build's page for updates; without one, says where updates come from.
    void checkForUpdatesReceiver(const QString& url);
    void donateReceiver(const QString& url);
    // The user manual (`path`) in its window; a manual that cannot be read
    // is reported in the status bar.
    void manualReceiver(const QString& path);
    // A mouse drag with a drawing tool did nothing: once per run, the status
    // bar says why and where to change it.
    void mouseDrawingRefused();
    // Where the file dialogs start: the folder of the document on screen,
    // else of the document used last, else the home folder; with the
    // document's own name when `withName`.
    QString fileDialogStart(bool withName) const;

    Dialogs dialogs;
    // Keeps unsaved work (a whole PDF) that a reload could not take over, for
    // the document at the given path; returns where it is. Throws.
    std::function<QString(const QByteArray& work, const QString& document)> keepWork;
    // Notes where the open document is shown, so that opening it again
    // returns there. Called before it is replaced and at quit.
    void rememberPosition();

public slots:
    void changesMadeReceiver(bool made);

signals:
    void titleUpdate(const QString& path, const QString& appendix);
    // A short note for the status bar of the main window.
    void statusMessage(const QString& message);
    // The unsaved changes were saved or discarded.
    void changesSettled();
    // A document was opened from its file.
    void documentLoaded(const QString& path);

private:
    QString currentFileName() const;
    // The answers to a file changed by another program; true when saved.
    bool resolveChangedFile(const QString& name);
    bool overwriteChangedFile(const QString& name);
    // Reads the file again and puts the unsaved changes back, or keeps them
    // aside when they no longer fit it. Never saves.
    void reloadKeepingChanges(const QString& name);
    // The title, history and listeners after the document was written.
    void saved();
    // Saves under a name asked from the user; false when cancelled or failed.
    bool saveUnderNewName(const QString& pdfFileName = QString());

    QuirnUi* ui;
    // Parents the dialogs: a hidden child of the main window, so that the
    // window manager centres them on it.
    QPointer<GuiHelper> guiHelper;
    QPointer<ManualWindow> manual;
    bool penHintShown = false;
    QSettings recentStore{QStringLiteral("Pelk"), QStringLiteral("Quirn")};

public:
    // The documents opened lately and where each was left.
    RecentDocuments recent{&recentStore};

private:
    QClipboard* clipboard = nullptr;
    void setDefaultViewDialogs();
    void openUrl(const QString& url);

public:
    // The split view shows the main view's document again (another one was
    // opened, created or brought to the front).
    void followMainView();

private:
    void movePage(int to);
    GraphicsViewHandler* findView() const;

    QString lastFindText;
    // The view that had the keyboard focus last.
    QPointer<GraphicsViewHandler> focusedView;

    QString draftFile;
    bool quitDecided = false;
    // Something was saved into the draft, which is deleted at quit.
    bool draftHoldsWork = false;
};
