#pragma once

#include <QString>

class pdfEngine;

// Notes out of a PDF as Markdown (see notesMarkdown.h).
namespace notesExport {

// `quirn --export-notes FILE`: prints the file's notes to standard output and
// returns the exit code; a file that cannot be read gives one line and 1.
int printNotes(const QString& path);
// Writes the notes of the open document to `target`; the reason, when that
// failed, in `error` (the caller names the file).

bool writeNotes(pdfEngine& engine, const QString& title, const QString& target, QString* error);

} // namespace notesExport
