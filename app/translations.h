#pragma once

#include <QLocale>

// The user's language: Qt's own catalogue (its dialogs and standard buttons)
// and Quirn's, built into the program. Called by the program at start-up only,
// so the libraries and their tests speak the English of the sources.
namespace translations {

struct Loaded {
    bool qt = false;    // Qt's own catalogue was found
    bool quirn = false; // Quirn's catalogue was found
};

// Installs the catalogues for `locale` (by default the system's, as Qt reads
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG) on the running application. A
// language without a catalogue stays English.
Loaded install(const QLocale& locale = QLocale::system());

} // namespace translations
