#pragma once

// The real program's window for the app tests: a clean start, changes with
// their undo entries, and the receivers' questions answered by the test.

#include "../view/pdfFixtures.h"
#include "GraphicsViewHandler.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "testmain.h"

#include <QDir>

namespace quirn::test {

// As on a first start: no preferences, settings or program folder.
inline void resetProgramState() {
    Preferences::data().clear();
    clearSettingsStore();
    QDir(QDir::home().filePath("Quirn")).removeRecursively();
}

inline pdfEngine& engineOf(Quirn& quirn) {
    return quirn.layout().graphicsView->document().engine();
}

inline History& historyOf(Quirn& quirn) {
    return quirn.layout().graphicsView->document().history();
}

// A change to the open document with its undo entry, as an edit makes one:
// a new page at the end.
inline void changeDocument(Quirn& quirn) {
    engineOf(quirn).insertPage(engineOf(quirn).pageCount());
    historyOf(quirn).addToHistory([](const QVariant&) {}, {},
                                  [](const QVariant&) { return QVariant(); }, {});
}

// Answers the receivers' questions: `save` to "save changes?" (the names
// asked about are added to `asked` when given), `saveName` and `openName` to
// the file choosers.
inline void answerDialogs(Quirn& quirn, Receivers::SaveAnswer save,
                          const QString& saveName = QString(), const QString& openName = QString(),
                          QStringList* asked = nullptr) {
    Receivers::Dialogs& dialogs = quirn.receivers()->dialogs;
    dialogs.saveChanges = [asked, save](const QString& name) {
        if (asked)
            *asked << name;
        return save;
    };
    dialogs.saveFileName = [saveName](const QString&) { return saveName; };
    dialogs.openFileName = [openName](const QString&) { return openName; };
    // A file changed by another program is left as it is.
    dialogs.fileChanged = [](const QString&) { return Receivers::ChangedAnswer::Cancel; };
}

} // namespace quirn::test
