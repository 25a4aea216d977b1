#pragma once

// Copies of the open document for crash recovery. A copy is the bytes the
// document was read from followed by one update holding the changes made
// since, so it is written without rewriting the document, and restoring it
// onto the same file gives back exactly those changes.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

class pdfEngine;

// The document's bytes at one moment. Taking it runs MuPDF (GUI thread);
// its bytes can then be read and written on any thread. The last copy of a
// snapshot must be released on the GUI thread.
class RecoverySnapshot {
public:
    RecoverySnapshot() = default;

    bool isNull() const { return !d; }
    // The bytes the document was read from (shared with the engine, not copied).
    const char* headData() const;
    size_t headSize() const;
    // The update appended to them.
    const QByteArray& tail() const;
    size_t size() const { return headSize() + size_t(tail().size()); }

    // Writes head and tail to `path` through a temporary file in its folder,
    // flushed and renamed into place. Only file I/O: safe on a worker thread.
    // Throws std::runtime_error; the old `path` then stays as it was.
    void writeFile(const QString& path) const;

    struct Data;

private:
    friend RecoverySnapshot snapshotDocument(pdfEngine& engine);
    std::shared_ptr<const Data> d;
};

// Writes `first` then `second` to `path` through a temporary file in its
// folder, flushed and renamed into place (the folder flushed too). Only file
// I/O: safe on a worker thread. Throws std::runtime_error; the old `path`
// then stays as it was and no temporary file is left.
void writeFileAtomically(const QString& path, const char* first, size_t firstSize,
                         const char* second = nullptr, size_t secondSize = 0);

// The open document as the bytes it was read from plus an update with its
// unsaved changes. Leaves the document as it was (a later save is not
// affected). Throws std::runtime_error when the document was not read from
// bytes or cannot be updated incrementally (a repaired file).
RecoverySnapshot snapshotDocument(pdfEngine& engine);

// True when `copy` consists of the bytes of `file` followed by an update.
bool continuesFile(const QByteArray& copy, const QString& file);

// The engine has just opened the file that `copy` continues. Puts every
// object that the copy's update added, replaced or freed into the open
// document as an unsaved edit, so a later save writes them into the file.
// Throws std::runtime_error when the copy does not continue the bytes the
// document was read from; the document is then unchanged.
void applyRecoveredChanges(pdfEngine& engine, const QByteArray& copy);
