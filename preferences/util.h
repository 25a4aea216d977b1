#pragma once

#include <QStringList>
#include <QVariant>

struct FileContent {
    int length = 0;
    QStringList lines; // each with its line break, as read
};

// True for "yes", "true", "t", "1", "y" in any case; a bool passes unchanged.
bool toBool(const QVariant& value);

// Reads a text file line by line. Throws std::runtime_error
// "Unable to open file: <path>" when it cannot be opened.
FileContent readFile(const QString& path);

// File name rules shared by the title and the document engine: the suffix is
// the last ".part" of the last path component unless that component starts
// with its only dot or ends with a dot ("notes.final.pdf" -> ".pdf",
// ".config" -> "", "notes" -> "").
QString pathSuffix(const QString& path);
// The last path component without its suffix ("a/notes.final.pdf" -> "notes.final").
QString pathStem(const QString& path);
// The same file however its path is spelled: the canonical path, or for a
// file that does not exist (yet) the cleaned absolute path.
QString sameFilePath(const QString& path);
// `path` with its suffix replaced by (or, without one, extended by) `suffix`.
QString withSuffix(const QString& path, const QString& suffix);
