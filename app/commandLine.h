#pragma once

#include <QString>
#include <QStringList>

// What the program's arguments ask for.
struct CommandLine {
    enum class Action { Run, Help, Version, Error, ExportNotes };
    Action action = Action::Run;
    QString file;      // the first file argument, empty when none
    QStringList files; // every file argument
    QString exportNotes; // ExportNotes: the PDF whose notes to print
    QString output;    // the text to print for Help (only once an application
                       // object exists), Version and Error
};

// Reads `arguments` (the program's name first). Asking for help or the version
// wins over everything else, then exporting notes (answered without a
// window); then an unknown option is an error, unless
// `unknownOptionsAllowed` (Qt's own options are still present before the
// application object has taken them out). The window opens the first file;
// all of them go to an instance already running.
CommandLine parseCommandLine(const QStringList& arguments, bool unknownOptionsAllowed = false);

// The file the window opens for the file argument `file` (relative to the
// current folder): the file itself, or the name with ".pdf" when only that
// exists, as "notes" opens notes.pdf. Empty when neither is a file: the
// window then creates one.
QString existingDocument(const QString& file);
