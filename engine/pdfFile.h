#pragma once

// Crash-safe file writing for the engine: whole files are written to a
// temporary file in the target's folder, flushed to disk and renamed into
// place; incremental updates are appended in place only after the existing
// bytes were checked to be the ones the document was read from.

#include "muLayer.h"
#include "pdfTypes.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <sys/types.h>

struct stat;

namespace pdffile {

// The disk refused a write (full, over quota, read-only, no permission, an
// I/O error): another way of writing to the same place would fail too.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ::FileChangedError;

// The file a symbolic link names (the path itself for anything else): saves
// write through links.
QString resolved(const QString& path);

// True when `path` exists but this process may not write to it.
bool isReadOnly(const QString& path);

// Identity of a file on disk, to notice that someone else changed it.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
    bool operator!=(const FileId& o) const { return !(*this == o); }
};

// "<what> <path>: <the error of errno>".
std::string errnoText(const char* what, const QString& path);
// Writes all of `data` at offset `at`, going on after interrupted writes.
bool writeFully(int fd, const unsigned char* data, size_t size, off_t at);
// Flushes a folder's entries (a rename into it) to disk, where the file system allows.
void syncFolder(const QString& folder);

// Files from this size on are not read whole: the document reads their
// parts from the disk as it needs them (see sourceFile.h).
constexpr size_t LARGEFILESIZE = size_t(256) << 20;
// The size in force: tests lower it to cover large files with small ones.
size_t largeFileSize();
void setLargeFileSize(size_t bytes);

// Reads a whole file; `spare` bytes of room are left at the end so that a
// later append does not move the data. Throws std::runtime_error.
MuHandle<fz_buffer> readAll(const QString& path, size_t spare, FileId* id);

// Identity of an existing file (size -1 when it cannot be read).
FileId fileId(const QString& path);
// The identity in a file's status.
FileId idOf(const struct stat& st);

// True when both names exist and are the same file.
bool sameFile(const QString& a, const QString& b);

// A file being written for `target`, readable by this user alone until it
// is put in place. Unnamed where the file system allows it, so that a
// process killed while writing leaves nothing behind; else a hidden name
// beside the target (".<name>.<random>.tmp"). Removed unless committed.
class TempFile {
public:
    // Throws WriteError or std::runtime_error when the folder takes no file.
    explicit TempFile(const QString& target);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    // A name that reads the file (for checks before the commit).
    QString readablePath() const;
    // Gives the file `mode` (and the group of `like` where allowed, when it
    // exists), flushes it and renames it onto the target in one step. Throws;
    // the target is then as it was.
    void commit(mode_t mode, const QString& like = QString());

private:
    QString target_;
    QString named_; // empty while unnamed
    int fd_ = -1;
};

// Removes what killed writes of `target` left beside it (".<name>.*.tmp").
void removeLeftovers(const QString& target);

// The mode a new document gets: 0666 without the bits of the umask.
mode_t newFileMode();

// Writes a whole file through a temporary file and a rename. `write` gets an
// fz_output to fill (inside a MuPDF try). The written bytes are also kept in
// `copy` when it is not null. `check`, when given, is called with the
// temporary file (and the copy) before the rename and throws to stop it. On
// any failure the target is left as it was and the error is thrown. The new
// file gets the mode and group of the file it replaces.
void writeAtomically(const QString& target, void (*write)(fz_output*, void*), void* user,
                     MuHandle<fz_buffer>* copy,
                     const std::function<void(const QString&, fz_buffer*)>& check = {});

// Where the check of a file's bytes before an update starts: its last 64 KiB
// and its last cross-reference section (from `startxref`), whichever reaches
// further back. With the file's identity (device, inode, size, time to the
// nanosecond) these vouch for the bytes an update builds on: a reader of the
// file starts from them, and the check costs the same for any file size.
constexpr size_t TAILCHECK = size_t(64) << 10;
size_t checkedTailStart(size_t size, int64_t startxref);

// Appends `tail` to `path`, whose current content must be `head` (identity
// `expected`, and the bytes from `compareFrom` on compared). The append is
// flushed to disk before it returns; on a failed write the file is cut back
// to `head`. A process killed during the append leaves a file that readers
// open as `head` or as the whole update, never as a mixture: `startxref` is
// where the cross-reference of `head` starts, as the reader of `head` found
// it (0: unknown, no protection).
// Returns the new identity. Throws std::runtime_error.
// A document that reads the file itself passes a null `head` and instead
// `tailDigest`, the SHA-256 of the file's bytes from `compareFrom` on as
// they were read (see checkedTailStart); with an empty digest the identity
// alone is trusted. When the
// write fails after the check and the file could be cut back,
// `afterFailure` receives its identity (same bytes, new time).
FileId appendVerified(const QString& path, const FileId& expected, const unsigned char* head,
                      size_t headSize, const unsigned char* tail, size_t tailSize,
                      int64_t startxref, FileId* afterFailure, size_t compareFrom,
                      const QByteArray& tailDigest = QByteArray());

} // namespace pdffile
