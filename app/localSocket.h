#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <sys/types.h>
#include <utility>

// Stream sockets of this machine (AF_UNIX) on plain file descriptors, for the
// link between launches. Every socket is close-on-exec and non-blocking; the
// calls that wait do so with poll(2) until a deadline, none raises SIGPIPE.
namespace localSocket {

// The temporary name a server binds first, beside its final name: a dot and
// seven characters.
constexpr int temporaryNameBytes = 8;

// Owns one file descriptor and closes it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// A socket listening at a path that only this user may connect to. It removes
// its file when it goes, unless another server has taken the name since.
class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    // Listens at `path`, atomically replacing what is there: bound to a
    // temporary name in the same folder, made 0600, then renamed. Empty, or
    // why not.
    QString listen(const QByteArray& path);
    int fd() const { return m_fd.get(); }

private:
    Fd m_fd;
    QByteArray m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// What went wrong doing `what`, with the system's text for `error`.
QString failure(const char* what, int error);

// Connects to the socket at `path`: 0, or the errno (ENOENT: no such file,
// ECONNREFUSED: nobody listens, ETIMEDOUT: the listener's queue stayed full
// until `deadline`).
int connectTo(const QByteArray& path, const QDeadlineTimer& deadline, Fd& connected);

// Takes one waiting connection: 0, or the errno (EAGAIN: none waits).
int accept(int listening, Fd& taken);

// Reads what has arrived, at most `max` bytes: the count, 0 at the end of the
// stream, -1 with errno set (EAGAIN: nothing yet).
qint64 receive(int fd, char* into, qint64 max);

// Sends what fits now without waiting: the count, or -1 with errno set.
qint64 sendNow(int fd, const char* bytes, qint64 size);

// Sends or reads all bytes, waiting until `deadline`. False when out of time,
// at the end of the stream or on an error.
bool sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline);
bool receiveAll(int fd, char* into, qint64 size, const QDeadlineTimer& deadline);

} // namespace localSocket
