#pragma once

#include <QObject>
#include <QString>
#include <functional>

class GuiHelper;
class QClipboard;
struct QuirnUi;

// Carries out the commands of the main window's menus.
class Receivers : public QObject {
    Q_OBJECT
public:
    enum class SaveAnswer { Save, Discard, Cancel };

    // How the receivers ask the user; tests put their own answers here.
    struct Dialogs {
        // "Save changes to <name>?" with Save, Discard and Cancel.
        std::function<SaveAnswer(const QString& name)> saveChanges;
        std::function<QString(const QString& filter)> openFileName;
        std::function<QString(const QString& filter)> saveFileName;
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
    // False when nothing was written.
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

    Dialogs dialogs;

public slots:
    void changesMadeReceiver(bool made);

signals:
    void titleUpdate(const QString& path, const QString& appendix);
    // The unsaved changes were saved or discarded.
    void changesSettled();
    // A document was opened from its file.
    void documentLoaded(const QString& path);

private:
    QString currentFileName() const;
    // Saves under a name asked from the user; false when cancelled or failed.
    bool saveUnderNewName(const QString& pdfFileName = QString());

    QuirnUi* ui;
    GuiHelper* guiHelper;
    QClipboard* clipboard = nullptr;
    QString draftFile;
    // Something was saved into the draft, which is deleted at quit.
    bool draftHoldsWork = false;
};
