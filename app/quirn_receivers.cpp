/*
 * Runs the file commands of the main view and keeps the window title, the recent list and the
 * draft state in step with them. Opening and creating first pass `maybeSaveChanges`, then
 * `rememberPosition`, and only then replace the document, since both steps read the one still on
 * screen. Saving goes through `savePdf` or `saveUnderNewName`; a file changed on disk leads on to
 * `resolveChangedFile`. Exceptions on these paths end as status messages, and a false result tells
 * the caller not to go on. `changesSettled` goes out when no unsaved work remains in the open
 * document, whether it was saved, discarded or set aside.
 */
#include "quirn_receivers.h"

#include "GraphicsViewHandler.h"
#include "guiHelper.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "pdfTypes.h"
#include "preferences.h"
#include "quirn_ui.h"
#include "recoveryCopy.h"
#include "util.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <iostream>
#include <utility>

// Only marked for translation here, under the context of this class; `tr` looks it up at each use,
// because a static is set before a translator can be installed.
static const char* const pdfFilter = QT_TRANSLATE_NOOP("Receivers", "PDF File (*.pdf)");

// The questions to the user are stored as replaceable functions, so the save and load paths below
// depend on the answers alone and not on message boxes. The view's signals are connected once here
// and stay valid for later documents, because the view stays and its document changes.
Receivers::Receivers(QuirnUi* ui, QObject* parent)
    : QObject(parent), ui(ui),
      guiHelper(new GuiHelper(ui->centralwidget ? ui->centralwidget->window() : nullptr)) {
    guiHelper->hide();
    ui->splitView = nullptr;
    dialogs.saveChanges = [this](const QString& name) {
        const auto button = QMessageBox::question(
            guiHelper, QStringLiteral("Quirn"), tr("Save changes to %1?").arg(name),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (button == QMessageBox::Save)
            return SaveAnswer::Save;
        if (button == QMessageBox::Discard)
            return SaveAnswer::Discard;
        // Escape and the window's close button count as Cancel, so dismissing the question never
        // drops work.
        return SaveAnswer::Cancel;
    };
    dialogs.fileChanged = [this](const QString& name) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Quirn"),
                        tr("%1 was changed by another program since Quirn read it. "
                           "Saving now would replace that version.")
                            .arg(name),
                        QMessageBox::NoButton, guiHelper);
        box.setInformativeText(
            tr("Save As keeps both versions. Overwrite replaces the other program's version. "
               "Reload reads the file again and applies your unsaved changes to it where they "
               "still fit, else keeps them in a recovery copy."));
        QPushButton* saveAs = box.addButton(tr("Save As..."), QMessageBox::AcceptRole);
        QPushButton* overwrite = box.addButton(tr("Overwrite"), QMessageBox::DestructiveRole);
        QPushButton* reload = box.addButton(tr("Reload"), QMessageBox::ResetRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(saveAs);
        box.exec();
        // The buttons are compared by pointer because the value `exec` returns for custom buttons
        // is opaque. Anything but the three added buttons, Escape included, means Cancel.
        if (box.clickedButton() == saveAs)
            return ChangedAnswer::SaveAs;
        if (box.clickedButton() == overwrite)
            return ChangedAnswer::Overwrite;
        if (box.clickedButton() == reload)
            return ChangedAnswer::Reload;
        return ChangedAnswer::Cancel;
    };
    dialogs.openFileName = [this](const QString& filter) {
        return guiHelper->openFileNameDialog(filter, fileDialogStart(false));
    };
    dialogs.saveFileName = [this](const QString& filter) {
        return guiHelper->saveFileDialog(filter, QStringLiteral("pdf"), fileDialogStart(true));
    };
    setDefaultViewDialogs();
    connect(ui->graphicsView, &GraphicsViewHandler::changesMade, this,
            &Receivers::changesMadeReceiver);
    connect(ui->graphicsView, &GraphicsViewHandler::statusMessage, this, &Receivers::statusMessage);
    connect(ui->graphicsView, &GraphicsViewHandler::mouseDrawingRefused, this,
            &Receivers::mouseDrawingRefused);
    // Once per finished layout of the main view, however many documents follow.
    connect(ui->graphicsView, &GraphicsViewHandler::layoutFinished, this,
            &Receivers::applyWorkspaceDefaults, Qt::UniqueConnection);
    ui->graphicsView->fitWidthOnLoad = true;
    // A click or Tab into a view gives it the focus; menus and dialogs
    // take it only for a while.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The focus may land on a child inside a view, so the parents are searched too. When no
        // view is found, or `now` is null because the program lost the focus, the last view is
        // kept.
        for (QWidget* w = now; w; w = w->parentWidget())
            if (auto* view = qobject_cast<GraphicsViewHandler*>(w)) {
                focusedView = view;
                return;
            }
    });
}

// `Quirn` declares `receiversInst` after `window`, so its members go in the order that runs this
// while the window still exists. Keep that order: the helper was built on the window.
Receivers::~Receivers() {
    delete guiHelper;
}

void Receivers::setClipboardInst(QClipboard* newClipboard) {
    clipboard = newClipboard;
}

void Receivers::mouseDrawingRefused() {
    // The exchange sets the flag and returns its old value: the first refusal shows the hint, the
    // second finds true and stays silent.
    if (std::exchange(penHintShown, true))
        return;
    emit statusMessage(tr("The mouse does not draw while \"Pen Draw Only\" is on: "
                          "File > Preferences, \"Pen Draw Only\""));
}

// Picks the folder of the open document, else that of the latest recent file, else home. With
// /docs/a.pdf open, an open dialog starts in /docs and a save dialog at /docs/a.pdf. A draft's own
// folder is passed over, though its file name is still suggested.
QString Receivers::fileDialogStart(bool withName) const {
    const QString current = currentFileName();
    const bool draft = draftIsOpen();
    QString folder;
    if (!current.isEmpty() && !draft)
        folder = QFileInfo(current).absolutePath();
    else if (!recent.files().isEmpty())
        folder = QFileInfo(recent.files().constFirst()).absolutePath();
    // A remembered folder may have been deleted or its drive unplugged since.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    if (!withName || current.isEmpty())
        return folder;
    return QDir(folder).filePath(QFileInfo(current).fileName());
}

QString Receivers::currentFileName() const {
    return ui->graphicsView->document().fileName();
}

// A path set here is kept by `newPdf`, which fills in the draft path only while it is empty. It
// also lets `loadPdf` recognise a draft written by an earlier run.
void Receivers::setDraftPath(const QString& path) {
    draftFile = path;
}

// The checks for empty names matter: with no document open and no draft path set, two empty names
// would compare equal and count as an open draft.
bool Receivers::draftIsOpen() const {
    const QString current = currentFileName();
    return !draftFile.isEmpty() && !current.isEmpty() &&
           sameFilePath(current) == sameFilePath(draftFile);
}

void Receivers::updateWindowTitle(const QString& var, bool isDraft) {
    emit titleUpdate(var, isDraft ? QStringLiteral(" *") : QString());
}

void Receivers::changesMadeReceiver(bool made) {
    // The scratch file is unsaved work until it is saved under a name.
    updateWindowTitle(currentFileName(), made || draftIsOpen());
}

// True means the caller may replace the document or quit; false means it must stay. A draft saved
// onto itself is not modified, yet `draftHoldsWork` still makes it count as unsaved, so the user
// is asked before it goes.
bool Receivers::maybeSaveChanges(bool quitting) {
    const bool draft = draftIsOpen();
    // Work saved into the draft is lost all the same when the draft goes.
    const bool unsaved = ui->graphicsView->document().isModified() || (draft && draftHoldsWork);
    if (currentFileName().isEmpty())
        return true;
    if (!unsaved) {
        // Every change undone: a recovery copy taken before the undo holds
        // work the user took back, and must not be offered on the next open.
        emit changesSettled();
        return true;
    }
    // Save on exit saves here, while the user can still be asked: a save that
    // fails falls through to the question instead of losing the work.
    if (quitting && !draft && Preferences::flag(QStringLiteral("radioButtonSaveOnExit")) &&
        savePdf()) {
        quitDecided = true;
        return true;
    }
    switch (dialogs.saveChanges(QFileInfo(currentFileName()).fileName())) {
    case SaveAnswer::Discard:
        // Discarded means not saved, also not by the save on exit later.
        quitDecided = quitting;
        emit changesSettled();
        return true;
    case SaveAnswer::Cancel:
        return false;
    case SaveAnswer::Save:
        break;
    }
    // A draft needs a real name, as saving it in place would leave the work in the scratch file. A
    // cancelled file dialog or a failed write gives false, which also keeps `quitDecided` false.
    const bool saved = draft ? saveUnderNewName() : savePdf();
    quitDecided = quitting && saved;
    return saved;
}

bool Receivers::newPdf(const QString& pdfFileName, bool isDraft) {
    if (!maybeSaveChanges())
        return false;
    // Must come before the new document is created, since page and zoom are read from the view.
    rememberPosition();
    const QString name = withSuffix(pdfFileName, QStringLiteral(".pdf"));
    // Kept to tell the two kinds of failure apart: if the name differs afterwards, the old
    // document is already gone and title and followers must move on; if it is the same, they stay
    // as they are.
    const QString before = currentFileName();
    try {
        ui->graphicsView->createNewPdf(name);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("New PDF failed: %1").arg(QString::fromStdString(e.what())));
        // Written but not opened again: the title names what the engine holds.
        if (currentFileName() != before) {
            updateWindowTitle(currentFileName(), draftIsOpen());
            followMainView();
        }
        return false;
    }
    // The first draft created fixes the draft path unless `setDraftPath` gave one before.
    if (isDraft && draftFile.isEmpty())
        draftFile = currentFileName();
    draftHoldsWork = false;
    if (!draftIsOpen())
        recent.add(currentFileName());
    updateWindowTitle(name, isDraft || draftIsOpen());
    followMainView();
    return true;
}

// An empty name asks for a file, but only after the unsaved changes are dealt with. A cancelled
// dialog leaves the document on screen.
bool Receivers::loadPdf(const QString& pdfFileName) {
    if (!maybeSaveChanges())
        return false;
    QString path = pdfFileName;
    if (path.isEmpty()) {
        path = dialogs.openFileName(tr(pdfFilter));
        if (path.isEmpty())
            return false;
    }
    rememberPosition();
    // Back where it was left, unless the file changed since.
    const auto position = recent.position(path);
    // Clears a zoom left from before, so a file without a stored position does not inherit it.
    ui->graphicsView->zoomOnNextLoad.reset();
    try {
        // The stored zoom is forced into 0.05 to 40: a stored 100 becomes 40, and 0.01 becomes
        // 0.05. It has to be set before the load that uses it.
        if (position)
            ui->graphicsView->zoomOnNextLoad = std::clamp(position->zoom, 0.05, 40.0);
        ui->graphicsView->loadPdfToCurrentView(path, position ? position->page : 0);
    } catch (const std::exception& e) {
        // The zoom belonged to the file that failed and must not reach the next one loaded.
        ui->graphicsView->zoomOnNextLoad.reset();
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("Could not open %1").arg(QFileInfo(path).fileName()));
        return false;
    }
    // A draft left from an earlier run holds work of its own.
    draftHoldsWork = draftIsOpen();
    updateWindowTitle(path, draftHoldsWork);
    followMainView();
    if (!draftIsOpen())
        recent.add(path);
    emit documentLoaded(path);
    return true;
}

// True only when the file was written. Callers such as `maybeSaveChanges` let the document go on
// that answer.
bool Receivers::savePdf() {
    const QString name = currentFileName();
    if (name.isEmpty()) {
        updateWindowTitle();
        return false;
    }
    std::optional<QString> written;
    try {
        written = ui->graphicsView->document().save();
    } catch (const FileChangedError& e) {
        std::cout << e.what() << std::endl;
        return resolveChangedFile(name);
    } catch (const std::exception& e) {
        // `written` stays empty here, so an exception and a save without a result share the
        // failure path below.
        std::cout << e.what() << std::endl;
    }
    // Nothing written: the changes are still unsaved, and the title says so.
    if (!written) {
        emit statusMessage(tr("Save failed: %1 was not written").arg(QFileInfo(name).fileName()));
        return false;
    }
    saved();
    return true;
}

// Shared by the normal save and the overwrite. For a draft the title keeps its star and
// `draftHoldsWork` is set, so closing it still asks although the document is marked saved.
void Receivers::saved() {
    if (draftIsOpen())
        draftHoldsWork = true;
    updateWindowTitle(currentFileName(), draftIsOpen());
    ui->graphicsView->document().markSaved();
    emit changesSettled();
}

bool Receivers::resolveChangedFile(const QString& name) {
    const QString shortName = QFileInfo(name).fileName();
    // Without a dialog function the answer is Cancel, which leaves the other program's version
    // untouched.
    const ChangedAnswer answer =
        dialogs.fileChanged ? dialogs.fileChanged(shortName) : ChangedAnswer::Cancel;
    switch (answer) {
    case ChangedAnswer::SaveAs:
        return saveUnderNewName();
    case ChangedAnswer::Overwrite:
        return overwriteChangedFile(name);
    case ChangedAnswer::Reload:
        reloadKeepingChanges(name);
        // False even after a successful reload: the file was not written, and reapplied changes
        // are still unsaved, so a caller about to close or replace the document must stop.
        return false;
    case ChangedAnswer::Cancel:
        break;
    }
    emit statusMessage((QFileInfo::exists(name)
                            ? tr("Not saved: %1 was changed by another program")
                            : tr("Not saved: %1 was removed by another program"))
                           .arg(shortName));
    return false;
}

bool Receivers::overwriteChangedFile(const QString& name) {
    try {
        ui->graphicsView->document().overwrite();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("Save failed: %1 was not written").arg(QFileInfo(name).fileName()));
        return false;
    }
    saved();
    return true;
}

// Works in an order that keeps the changes at each step: copy them out of the engine, test them
// against the file on disk, set the work aside if they do not fit, and only then load. Each
// failure before the load returns with the document still open and unsaved.
void Receivers::reloadKeepingChanges(const QString& name) {
    const QString shortName = QFileInfo(name).fileName();
    GraphicsViewHandler* view = ui->graphicsView;
    // Used again after the load to apply the changes, so the load has to fill this same engine
    // object and not put another in its place.
    pdfEngine& pdf = view->document().engine();
    // The unsaved changes as an update of the bytes the document was read
    // from, and the whole document in case they no longer fit the file.
    RecoveryCopy changes;
    QByteArray work;
    try {
        const RecoverySnapshot snapshot = snapshotDocument(pdf);
        changes = RecoveryCopy{snapshot.base(), snapshot.update()};
        work = pdf.documentBytes();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("Not reloaded: the unsaved changes to %1 cannot be kept; use Save As")
                               .arg(shortName));
        return;
    }
    // Changes that no longer fit the file (the other program did more than
    // touch it) are kept aside before the document is replaced.
    const bool fits = changes.fits(name);
    QString kept;
    if (!fits) {
        try {
            if (keepWork)
                kept = keepWork(work, name);
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
        // Empty covers a missing `keepWork`, one that threw and one that returned no name. Loading
        // now would destroy the only copy of the work.
        if (kept.isEmpty()) {
            emit statusMessage(
                tr("Not reloaded: the unsaved changes to %1 could not be kept; use Save As")
                    .arg(shortName));
            return;
        }
    }
    const int page = view->getCurrentPageNumber().value_or(0);
    try {
        view->loadPdfToCurrentView(name, page);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(
            tr("Could not reload %1; the unsaved changes are still open").arg(shortName));
        return;
    }
    updateWindowTitle(name, draftIsOpen());
    if (fits) {
        try {
            applyRecoveredChanges(pdf, changes);
            view->document().history().addUnrecordedChange();
            // Loads the view again from the document in memory, not from the file, so that the
            // pages show the changes just applied.
            view->loadPdfInstanceToCurrentView(view->sharedDocument(), page);
            changesMadeReceiver(true);
            emit statusMessage(
                tr("Reloaded %1; the unsaved changes were applied again").arg(shortName));
            // Leaves without `changesSettled`, because the changes are in the document again and
            // still unsaved.
            return;
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
            try {
                // The document has already been replaced, so the bytes taken before the load are
                // what is left of the user's work.
                if (keepWork)
                    kept = keepWork(work, name);
            } catch (const std::exception& e) {
                std::cout << e.what() << std::endl;
            }
        }
    }
    // Printed in English, shown in the user's language.
    const char* const message =
        kept.isEmpty() ? QT_TR_NOOP("Reloaded %1; the unsaved changes could not be kept")
                       : QT_TR_NOOP("Reloaded %1; the unsaved changes are kept in %2");
    std::cout << QString::fromUtf8(message).arg(name, kept).toStdString() << std::endl;
    emit statusMessage(tr(message).arg(shortName, kept));
    // The open document no longer carries the changes; they are in the kept copy, or the message
    // has said that they could not be kept.
    emit changesSettled();
}

void Receivers::savePdfAs(const QString& pdfFileName) {
    saveUnderNewName(pdfFileName);
}

// An empty name asks for one. True means written, and the document then goes by its new name; on
// false the draft state and the recent list are unchanged.
bool Receivers::saveUnderNewName(const QString& pdfFileName) {
    QString path = pdfFileName;
    if (path.isEmpty()) {
        path = dialogs.saveFileName(tr(pdfFilter));
        if (path.isEmpty())
            return false;
    }
    // The engine adds ".pdf" to a name without it. A file dialog that did
    // not add it itself asked about another file than the one written.
    const QString target = pdfEngine::pdfFileName(path);
    if (target != path && QFileInfo::exists(target) &&
        !dialogs.confirm(
            tr("Save PDF as"),
            tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(target).fileName())))
        return false;
    try {
        ui->graphicsView->document().saveAs(path);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit statusMessage(tr("Save failed: %1 was not written").arg(QFileInfo(path).fileName()));

        return false;
    }
    // Saved onto the draft's path: the work now lives in the draft.
    draftHoldsWork = draftIsOpen();
    updateWindowTitle(currentFileName(), draftHoldsWork);
    if (!draftHoldsWork)
        recent.add(currentFileName());
    ui->graphicsView->document().markSaved();
    emit changesSettled();
    return true;
}

// Stores page and zoom for `loadPdf` to restore when the file is opened again. Drafts are left
// out, as they are from the recent list, and a view without a current page leaves the stored
// position as it was.
void Receivers::rememberPosition() {
    const QString name = currentFileName();
    if (name.isEmpty() || draftIsOpen())
        return;
    const std::optional<int> page = ui->graphicsView->getCurrentPageNumber();
    if (!page)
        return;
    recent.setPosition(name, {*page, ui->graphicsView->zoom()});
}
