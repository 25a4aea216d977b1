#include "localSocket.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace localSocket {

namespace {

bool address(const QByteArray& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= int(sizeof addr.sun_path) || path.contains('\0'))
        return false;
    std::copy(path.cbegin(), path.cend(), addr.sun_path);
    return true;
}

const sockaddr* asSockaddr(const sockaddr_un& addr) {
    return reinterpret_cast<const sockaddr*>(&addr);
}

Fd newSocket() {
    return Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

int remainingMs(const QDeadlineTimer& deadline) {
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 60 * 60 * 1000));
}

// True once `fd` is ready for `events`, or hung up (the next call says so).
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Removes a file when it goes out of scope, unless released.
struct RemoveFile {
    QByteArray path;
    ~RemoveFile() {
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

} // namespace

void Fd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd); // never retried: on Linux the descriptor is gone even after EINTR
    m_fd = fd;
}

QString failure(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), qt_error_string(error));
}

Server::~Server() {
    if (!m_fd.valid())
        return;
    // While this socket still listens, no other instance takes the name (it
    // would find this one alive), so checking first and removing is safe.
    struct stat st {};
    if (::lstat(m_path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == m_device &&
        st.st_ino == m_inode)
        ::unlink(m_path.constData());
}

QString Server::listen(const QByteArray& path) {
    sockaddr_un addr{};
    if (!address(path, addr))
        return QStringLiteral("the socket's name is too long");
    Fd fd = newSocket();
    if (!fd.valid())
        return failure("creating the socket", errno);
    const QByteArray folder = path.left(path.lastIndexOf('/') + 1);
    RemoveFile temporary;
    // Random, as a crashed launch may have left a temporary name behind.
    for (int attempt = 0; temporary.path.isEmpty(); ++attempt) {
        const quint32 random = QRandomGenerator::global()->bounded(0x10000000u);
        const QByteArray name =
            folder + '.' + QByteArray::number(random, 16).rightJustified(7, '0');
        if (!address(name, addr))
            return QStringLiteral("the socket's name is too long");
        if (::bind(fd.get(), asSockaddr(addr), sizeof addr) == 0)
            temporary.path = name;
        else if (errno != EADDRINUSE || attempt == 9)
            return failure("binding the socket", errno);
    }
    // The folder keeps others out meanwhile; the umask is the process's and
    // threads run, so it stays as it is. fchmod would change only the
    // socket's own inode, not its file.
    if (::chmod(temporary.path.constData(), 0600) != 0)
        return failure("setting the socket's permissions", errno);
    struct stat st {};
    if (::lstat(temporary.path.constData(), &st) != 0)
        return failure("checking the socket", errno);
    if (::listen(fd.get(), 50) != 0)
        return failure("listening", errno);
    // Listening before renaming: at the final name there is always a server.
    if (::rename(temporary.path.constData(), path.constData()) != 0)
        return failure("naming the socket", errno);
    temporary.path.clear();
    m_fd = std::move(fd);
    m_path = path;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return QString();
}

int connectTo(const QByteArray& path, const QDeadlineTimer& deadline, Fd& connected) {
    sockaddr_un addr{};
    if (!address(path, addr))
        return ENAMETOOLONG;
    Fd fd = newSocket();
    if (!fd.valid())
        return errno;
    for (;;) {
        if (::connect(fd.get(), asSockaddr(addr), sizeof addr) == 0)
            break;
        const int error = errno;
        if (error == EAGAIN) {
            // The listener's queue is full: it lives, but has not caught up.
            if (deadline.hasExpired())
                return ETIMEDOUT;
            ::poll(nullptr, 0, std::min(10, remainingMs(deadline)));
            continue;
        }
        if (error != EINPROGRESS && error != EINTR)
            return error;
        if (!waitFor(fd.get(), POLLOUT, deadline))
            return ETIMEDOUT;
        int result = 0;
        socklen_t length = sizeof result;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0)
            return errno;
        if (result != 0)
            return result;
        break;
    }
    connected = std::move(fd);
    return 0;
}

int accept(int listening, Fd& taken) {
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            taken = Fd(fd);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

qint64 receive(int fd, char* into, qint64 max) {
    for (;;) {
        const ssize_t n = ::recv(fd, into, size_t(max), 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

qint64 sendNow(int fd, const char* bytes, qint64 size) {
    for (;;) {
        const ssize_t n = ::send(fd, bytes, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline) {
    qint64 sent = 0;
    while (sent < bytes.size()) {
        if (deadline.hasExpired())
            return false;
        const qint64 n = sendNow(fd, bytes.constData() + sent, bytes.size() - sent);
        if (n > 0)
            sent += n;
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
                 !waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

bool receiveAll(int fd, char* into, qint64 size, const QDeadlineTimer& deadline) {
    qint64 got = 0;
    while (got < size) {
        if (deadline.hasExpired())
            return false;
        const qint64 n = receive(fd, into + got, size - got);
        if (n > 0)
            got += n;
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
                 !waitFor(fd, POLLIN, deadline))
            return false;
    }
    return true;
}

} // namespace localSocket
