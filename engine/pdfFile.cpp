#include "pdfFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdffile {

FileId idOf(const struct stat& st) {
    FileId id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

std::string errnoText(const char* what, const QString& path) {
    return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

bool writeFully(int fd, const unsigned char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

void syncFolder(const QString& folder) {
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    ::fsync(dir); // best effort: some file systems refuse it on folders
    ::close(dir);
}

namespace {

// Errors of the disk itself, as opposed to a file that is not what was expected.
bool isDiskError(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT || error == EIO || error == EROFS ||
           error == EACCES || error == EPERM;
}

[[noreturn]] void throwErrno(const char* what, const QString& path) {
    const int error = errno;
    const std::string text = errnoText(what, path);
    if (isDiskError(error))
        throw WriteError(text);
    throw std::runtime_error(text);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Closes now and reports a failure of close itself (a late write error).
    bool close() {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
};

// Large files are read into fresh memory, where taking one page fault per
// 4 KB page costs more than the read itself; ask for large pages instead.
void adviseLargePages(void* data, size_t size) {
    const uintptr_t huge = 2 << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// State of the fz_output that writes a whole file. Plain C data: MuPDF calls
// these functions inside its own try blocks.
struct FileSink {
    int fd;
    int64_t pos;
    fz_buffer* copy;
};

void sinkWrite(fz_context* ctx, void* opaque, const void* data, size_t n) {
    FileSink* s = static_cast<FileSink*>(opaque);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!writeFully(s->fd, p, n, s->pos))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write file: %s", std::strerror(errno));
    s->pos += static_cast<int64_t>(n);
    if (s->copy)
        fz_append_data(ctx, s->copy, data, n);
}

int64_t sinkTell(fz_context*, void* opaque) {
    return static_cast<FileSink*>(opaque)->pos;
}

} // namespace

namespace {
// The environment can lower the size, so that whole test programs cover large files.
size_t largeSize = qEnvironmentVariableIsSet("QUIRN_LARGE_FILE_SIZE")
                       ? size_t(qEnvironmentVariableIntValue("QUIRN_LARGE_FILE_SIZE"))
                       : LARGEFILESIZE;
} // namespace

size_t largeFileSize() {
    return largeSize;
}

void setLargeFileSize(size_t bytes) {
    largeSize = bytes;
}

MuHandle<fz_buffer> readAll(const QString& path, size_t spare, FileId* id) {
    Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        throw std::runtime_error(errnoText("Cannot open", path));
    struct stat st;
    if (::fstat(file.fd, &st) != 0)
        throw std::runtime_error(errnoText("Cannot read", path));
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("Not a regular file: " + path.toStdString());
    const size_t size = static_cast<size_t>(st.st_size);
    const size_t capacity = size + spare + 1;
    // Read straight into the buffer's storage, which has the spare room
    // already: one copy, from the kernel, and no reallocation.
    MuHandle<fz_buffer> buf(mu([&] { return fz_new_buffer(muContext(), capacity); }));
    unsigned char* data = buf.get()->data;
    adviseLargePages(data, capacity);
    size_t got = 0;
    while (got < capacity) {
        const ssize_t n = ::read(file.fd, data + got, capacity - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(errnoText("Cannot read", path));
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got == capacity) // grew by more than the spare room while being read
        throw std::runtime_error("File changed while it was read: " + path.toStdString());
    buf.get()->len = got;
    if (id) {
        // The identity of what was read: taken after reading, so a change
        // during the read shows up as a different size or time.
        if (::fstat(file.fd, &st) != 0)
            throw std::runtime_error(errnoText("Cannot read", path));
        *id = idOf(st);
        if (got != static_cast<size_t>(st.st_size))
            id->size = -1; // changed while reading: never append to it
    }
    return buf;
}

FileId fileId(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return FileId();
    return idOf(st);
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

QString tempPrefix(const QString& target) {
    return QStringLiteral(".") + QFileInfo(target).fileName() + QLatin1Char('.');
}

// Unnamed files can be given a name through /proc without privileges.
bool canLinkUnnamed() {
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

} // namespace

TempFile::TempFile(const QString& target) : target_(target) {
    const QString folder = folderOf(target);
    const QByteArray folderName = QFile::encodeName(folder);
#ifdef O_TMPFILE
    if (canLinkUnnamed())
        fd_ = ::open(folderName.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#endif
    if (fd_ >= 0)
        return;
    // No unnamed files here (or no /proc): a hidden name, created private.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        named_ = folder + QLatin1Char('/') + tempPrefix(target) +
                 QString::number(QRandomGenerator::global()->generate(), 36) +
                 QStringLiteral(".tmp");
        fd_ = ::open(QFile::encodeName(named_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     0600);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        named_.clear();
        throwErrno("Cannot create a file in", folder);
    }
}

TempFile::~TempFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!named_.isEmpty())
        ::unlink(QFile::encodeName(named_).constData());
}

QString TempFile::readablePath() const {
    if (!named_.isEmpty())
        return named_;
    return QStringLiteral("/proc/self/fd/") + QString::number(fd_);
}

void TempFile::commit(mode_t mode, const QString& like) {
    struct stat old;
    if (!like.isEmpty() && ::stat(QFile::encodeName(like).constData(), &old) == 0) {
        // The group first: changing it may clear set-group-ID bits of the mode.
        if (::fchown(fd_, uid_t(-1), old.st_gid) != 0) {
            // Not a group of this user: the file gets the user's own.
        }
    }
    if (::fchmod(fd_, mode & 07777) != 0 || ::fsync(fd_) != 0)
        throwErrno("Cannot write", target_);
    if (named_.isEmpty()) {
        // A name in the target's folder first: an unnamed file cannot be
        // renamed over the target, only linked to a new name.
        const QString folder = folderOf(target_);
        const QByteArray fdPath = QFile::encodeName(readablePath());
        for (int attempt = 0; attempt < 100 && named_.isEmpty(); ++attempt) {
            const QString name = folder + QLatin1Char('/') + tempPrefix(target_) +
                                 QString::number(QRandomGenerator::global()->generate(), 36) +
                                 QStringLiteral(".tmp");
            if (::linkat(AT_FDCWD, fdPath.constData(), AT_FDCWD,
                         QFile::encodeName(name).constData(), AT_SYMLINK_FOLLOW) == 0)
                named_ = name;
            else if (errno != EEXIST)
                throwErrno("Cannot write", target_);
        }
        if (named_.isEmpty())
            throwErrno("Cannot write", target_);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throwErrno("Cannot write", target_);
    if (::rename(QFile::encodeName(named_).constData(), QFile::encodeName(target_).constData()) !=
        0)
        throwErrno("Cannot replace", target_);
    named_.clear();
    syncFolder(folderOf(target_));
}

void removeLeftovers(const QString& target) {
    const QString prefix = tempPrefix(target);
    QDir folder(folderOf(target));
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        // Only names this program makes: the prefix, base 36 digits, ".tmp".
        const QStringRef middle = name.midRef(prefix.size(), name.size() - prefix.size() - 4);
        const bool ours =
            !middle.isEmpty() && std::all_of(middle.begin(), middle.end(), [](QChar c) {
                return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
            });
        if (ours)
            ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    }
}

mode_t newFileMode() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

void writeAtomically(const QString& requested, void (*write)(fz_output*, void*), void* user,
                     MuHandle<fz_buffer>* copy,
                     const std::function<void(const QString&, fz_buffer*)>& check) {
    // Write through a symbolic link to the file it names, as a plain write would.
    const QString target = resolved(requested);
    // Renaming over a read-only file would get round its protection.
    if (isReadOnly(target)) {
        errno = EACCES;
        throwErrno("Cannot write", target);
    }
    TempFile file(target);
    MuHandle<fz_buffer> bytes;
    if (copy)
        bytes.reset(mu([&] { return fz_new_buffer(muContext(), 1 << 16); }));
    FileSink sink{file.fd(), 0, bytes.get()};
    MuHandle<fz_output> out(mu([&] {
        fz_output* o = fz_new_output(muContext(), 1 << 16, &sink, sinkWrite, nullptr, nullptr);
        o->tell = sinkTell;
        return o;
    }));
    mu([&] {
        write(out.get(), user);
        fz_close_output(muContext(), out.get());
    });
    out.reset();
    if (::fdatasync(file.fd()) != 0)
        throwErrno("Cannot write", target);
    if (check)
        check(file.readablePath(), bytes.get());
    // The file replaced keeps its permissions (and group).
    struct stat old;
    const bool exists = ::stat(QFile::encodeName(target).constData(), &old) == 0;
    file.commit(exists ? old.st_mode : newFileMode(), exists ? target : QString());
    if (copy)
        *copy = std::move(bytes);
}

namespace {

// No write is split below this size (the smallest page size of the kernels
// this runs on; larger pages are multiples of it).
constexpr off_t pageSize = 4096;

} // namespace

size_t checkedTailStart(size_t size, int64_t startxref) {
    size_t from = size > TAILCHECK ? size - TAILCHECK : 0;
    if (startxref > 0 && size_t(startxref) < from)
        from = size_t(startxref);
    return from;
}

FileId appendVerified(const QString& path, const FileId& expected, const unsigned char* data,
                      size_t headSize, const unsigned char* tail, size_t tailSize,
                      int64_t startxref, FileId* afterFailure, size_t compareFrom,
                      const QByteArray& tailDigest) {
    Fd file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
    if (file.fd < 0 && errno == ENOENT)
        throw FileChangedError("File removed since it was read: " + path.toStdString());
    if (file.fd < 0)
        throwErrno("Cannot open", path);
    struct stat st;
    if (::fstat(file.fd, &st) != 0)
        throw std::runtime_error(errnoText("Cannot read", path));
    const FileId now = idOf(st);
    if (now != expected || static_cast<size_t>(st.st_size) != headSize)
        throw FileChangedError("File changed on disk since it was read: " + path.toStdString());
    // The bytes a reader starts from must be the ones the update builds on.
    if (!data && tailDigest.isEmpty())
        compareFrom = headSize;
    compareFrom = std::min(compareFrom, headSize);
    const size_t chunkSize = std::min(headSize - compareFrom, size_t(1) << 20);
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[chunkSize]);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (size_t at = compareFrom; at < headSize;) {
        const size_t want = std::min(chunkSize, headSize - at);
        const ssize_t n = ::pread(file.fd, chunk.get(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(errnoText("Cannot read", path));
        if (data && std::memcmp(chunk.get(), data + at, static_cast<size_t>(n)) != 0)
            throw FileChangedError("File changed on disk since it was read: " + path.toStdString());
        if (!data)
            digest.addData(reinterpret_cast<const char*>(chunk.get()), int(n));
        at += static_cast<size_t>(n);
    }
    if (!data && compareFrom < headSize && digest.result() != tailDigest)
        throw FileChangedError("File changed on disk since it was read: " + path.toStdString());
    // Readers find a PDF's cross-reference through the last "startxref" in
    // the file's final kilobyte (what follows it may be junk the reader
    // skipped, so it is repeated from where the reader found it). A write killed halfway stops at a
    // page boundary and leaves part of the update at the end, where readers find no startxref,
    // rebuild the file from its objects and mix both versions. So the old startxref is first
    // repeated past the end of the update (the gap reads as zero bytes, white space to PDF), the
    // update is written in front of it, and only then is the file cut to the update's own end.
    const off_t end = static_cast<off_t>(headSize);
    const off_t updateEnd = end + static_cast<off_t>(tailSize);
    const QByteArray marker =
        startxref > 0 ? "\nstartxref\n" + QByteArray::number(qint64(startxref)) + "\n%%EOF\n"
                      : QByteArray();
    off_t markerAt = updateEnd;
    // Within one page, so that a kill cannot split the marker itself.
    if (markerAt / pageSize != (markerAt + marker.size() - 1) / pageSize)
        markerAt = (markerAt / pageSize + 1) * pageSize;
    const auto* markerData = reinterpret_cast<const unsigned char*>(marker.constData());
    const bool appended =
        (marker.isEmpty() || writeFully(file.fd, markerData, size_t(marker.size()), markerAt)) &&
        writeFully(file.fd, tail, tailSize, end) &&
        (marker.isEmpty() || (::fdatasync(file.fd) == 0 && ::ftruncate(file.fd, updateEnd) == 0)) &&
        ::fdatasync(file.fd) == 0;
    if (!appended) {
        const int error = errno;
        // Cut off whatever part of the update reached the file.
        if (::ftruncate(file.fd, end) == 0 && ::fsync(file.fd) == 0 && ::fstat(file.fd, &st) == 0 &&
            afterFailure)
            *afterFailure = idOf(st);
        errno = error;
        throwErrno("Cannot write", path);
    }
    if (::fstat(file.fd, &st) != 0)
        throw std::runtime_error(errnoText("Cannot read", path));
    const FileId written = idOf(st);
    if (!file.close())
        throwErrno("Cannot write", path);
    return written;
}

QString resolved(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        return info.canonicalFilePath();
    return path;
}

bool isReadOnly(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return ::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0;
}

} // namespace pdffile
