/*
 * Reaches the recovery files by name relative to one folder descriptor, which the constructor
 * opens and checks, so a folder later swapped in at the same path is not used. Listing, reading
 * and locking report failure through their return values, while the constructor and write throw
 * with a reason. Locks are flock locks on files in the same folder.
 */
#include "recoveryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string errnoText(const QString& what) {
    return what.toStdString() + ": " + std::strerror(errno);
}

QByteArray encoded(const QString& name) {
    return QFile::encodeName(name);
}

} // namespace

RecoveryFolder::RecoveryFolder(const QString& path) : m_path(QDir::cleanPath(path)) {
    const QByteArray name = encoded(m_path);
    QDir().mkpath(QFileInfo(m_path).path());
    // An existing entry is accepted here whatever its kind; the open and the checks after it
    // decide whether it can serve.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(errnoText("cannot create folder " + m_path));
    m_fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            throw std::runtime_error(m_path.toStdString() + " is not a folder of its own");
        throw std::runtime_error(errnoText("cannot open folder " + m_path));
    }
    struct stat st;
    std::string refusal;
    // The opened descriptor is examined, not the path, so the folder checked is the one used.
    if (::fstat(m_fd, &st) != 0)
        refusal = errnoText("cannot read folder " + m_path);
    else if (st.st_uid != ::geteuid())
        refusal = m_path.toStdString() + " belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        refusal = m_path.toStdString() + " can be written by other users";
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand.
    if (!refusal.empty()) {
        ::close(m_fd);
        throw std::runtime_error(refusal);
    }
    // Readable by others (made so by hand): the copies are the user's alone.
    if (st.st_mode & 077)
        ::fchmod(m_fd, 0700);
}

RecoveryFolder::~RecoveryFolder() {
    ::close(m_fd);
}

QStringList RecoveryFolder::files() const {
    QStringList names;
    // closedir closes the descriptor given to fdopendir, so the listing opens one of its own and
    // m_fd stays usable.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st;
        if (::fstatat(m_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

std::optional<QByteArray> RecoveryFolder::read(const QString& name) const {
    const int fd = ::openat(m_fd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat st;
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        // An empty file yields an empty array, not nothing; a read error drops the partial bytes.
        const QByteArray all = file.readAll();
        if (file.error() == QFileDevice::NoError)
            bytes = all;
    }
    ::close(fd);
    return bytes;
}

qint64 RecoveryFolder::modified(const QString& name) const {
    struct stat st;
    if (::fstatat(m_fd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void RecoveryFolder::write(const QString& name, const QByteArray& bytes) const {
    const QByteArray target = encoded(name);
    QByteArray temp;
    int fd = -1;
    // A name already taken is retried with a new random number; another error ends the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + target + "." + QByteArray::number(QRandomGenerator::global()->generate(), 36) +
               ".tmp";
        fd = ::openat(m_fd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw std::runtime_error(errnoText("Cannot create a file in " + m_path));
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    bool ok = true;
    // One call may take fewer bytes than asked: of 10 bytes, 4 taken moves data on by 4 and leaves
    // 6. Empty input skips the loop and makes an empty file.
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= size_t(n);
        }
    }
    // Flushed before the rename, so the target name is not given to content still only in memory.
    ok = ok && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(m_fd, temp.constData(), m_fd, target.constData()) == 0) {
        ::fsync(m_fd); // best effort: some file systems refuse it on folders
        return;
    }
    const int error = ok ? errno : writeErrno;
    ::unlinkat(m_fd, temp.constData(), 0);
    // unlinkat may have changed errno, which errnoText reads for the message.
    errno = error;
    throw std::runtime_error(errnoText("Cannot write " + m_path + "/" + name));
}

bool RecoveryFolder::remove(const QString& name) const {
    return ::unlinkat(m_fd, encoded(name).constData(), 0) == 0 || errno == ENOENT;
}

// The caller owns the descriptor and gives up the lock by closing it. A second lock attempt fails
// even within one process.
int RecoveryFolder::lock(const QString& name) const {
    const int fd =
        ::openat(m_fd, encoded(name).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RecoveryFolder::isLocked(const QString& name) const {
    const int fd = ::openat(m_fd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared request is refused while lock() holds its exclusive one, yet several askers do not
    // block each other.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
