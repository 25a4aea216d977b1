#pragma once

// Copies of the open document for crash recovery. A copy is the document's
// unsaved changes as one incremental update of the bytes of its file, with
// the identity of those bytes: it stays small whatever the size of the file,
// and restoring it onto the same file gives back exactly those changes.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

class pdfEngine;

// The bytes an update builds on: their size and a SHA-256 of their first and
// last MiB (of all of them up to 2 MiB). A program that changes a PDF changes
// its size or its end (cross-reference, trailer, /ID), so this tells another
// version of the file from the one the update continues, reading 2 MiB
// whatever the size of the file.
struct RecoveryBase {
    qint64 size = -1; // -1: fits no file
    QByteArray digest;
    bool operator==(const RecoveryBase& o) const { return size == o.size && digest == o.digest; }
    bool operator!=(const RecoveryBase& o) const { return !(*this == o); }
};

// The identity of a file as it is on disk (size -1 when it cannot be read).
RecoveryBase baseOfFile(const QString& path);

// The document's changes at one moment. Taking it runs MuPDF (GUI thread);
// it holds its own bytes, which can then be read and written on any thread.
class RecoverySnapshot {
public:
    RecoverySnapshot() = default;

    bool isNull() const { return !d; }
    // The file's bytes the update builds on.
    const RecoveryBase& base() const;
    // The update appended to them.
    const QByteArray& update() const;
    // The copy as it is kept on disk: a line naming the base, then the update.
    QByteArray bytes() const;

    // Writes bytes() to `path` through a temporary file in its folder,
    // flushed and renamed into place. Only file I/O: safe on a worker thread.
    // Throws std::runtime_error; the old `path` then stays as it was.
    void writeFile(const QString& path) const;

    struct Data;

private:
    friend RecoverySnapshot snapshotDocument(pdfEngine& engine);
    std::shared_ptr<const Data> d;
};

// A copy read back from disk.
struct RecoveryCopy {
    RecoveryBase base;
    QByteArray update;
    // True when the copy builds on `file` as it is on disk now.
    bool fits(const QString& file) const;
};

// Reads a copy written from RecoverySnapshot::bytes(). A copy in the format
// of earlier versions (the whole document: the file's bytes followed by the
// update) is read too; it fits only the file that it continues. Nothing when
// the bytes are neither.
std::optional<RecoveryCopy> parseRecoveryCopy(const QByteArray& bytes, const QString& file);

// Writes `first` then `second` to `path` through a temporary file in its
// folder, flushed and renamed into place (the folder flushed too). Only file
// I/O: safe on a worker thread. Throws std::runtime_error; the old `path`
// then stays as it was and no temporary file is left.
void writeFileAtomically(const QString& path, const char* first, size_t firstSize,
                         const char* second = nullptr, size_t secondSize = 0);

// The open document's unsaved changes as an update of the bytes of its file.
// Leaves the document as it was (a later save is not affected). Throws
// std::runtime_error when the document was not read from a file, cannot be
// updated incrementally (a repaired file), or its file changed on disk.
RecoverySnapshot snapshotDocument(pdfEngine& engine);

// The engine has just opened the file that `copy` builds on. Puts every
// object that the copy's update added, replaced or freed into the open
// document as an unsaved edit, so a later save writes them into the file.
// Throws std::runtime_error when the copy does not build on the bytes the
// document was read from; the document is then unchanged.
void applyRecoveredChanges(pdfEngine& engine, const RecoveryCopy& copy);
