#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The folder that keeps recovery copies, reached through a descriptor taken
// once: it is opened without following a symbolic link, must belong to the
// user and be closed to other users' writes, and every file in it is opened
// without following links either. Copies hold the user's documents; a folder
// that someone else could swap or fill is refused.
class RecoveryFolder {
public:
    // Opens `path`, creating it (and its parent) when missing. Throws
    // std::runtime_error saying why the folder cannot be used.
    explicit RecoveryFolder(const QString& path);
    ~RecoveryFolder();
    RecoveryFolder(const RecoveryFolder&) = delete;
    RecoveryFolder& operator=(const RecoveryFolder&) = delete;

    const QString& path() const { return m_path; }
    // Names of the regular files in it.
    QStringList files() const;
    // A file's bytes; nothing when it is missing, no regular file or unreadable.
    std::optional<QByteArray> read(const QString& name) const;
    // Last modification of a file (ns since the epoch), -1 when missing.
    qint64 modified(const QString& name) const;
    // Writes a file through a temporary file and a rename, flushed to disk.
    // Only file I/O: safe on a worker thread. Throws std::runtime_error; the
    // old file then stays as it was and no temporary file is left.
    void write(const QString& name, const QByteArray& bytes) const;
    // Removes a file; true when it is gone.
    bool remove(const QString& name) const;

    // Takes a lock that lasts while the returned descriptor is open (-1
    // when it cannot be had); the file is created when missing.
    int lock(const QString& name) const;
    // True while some process holds the lock of lock().
    bool isLocked(const QString& name) const;

private:
    int m_fd = -1;
    QString m_path;
};
