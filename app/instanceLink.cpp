#include "instanceLink.h"

#include "localSocket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr quint32 magic = 0x51524e4c; // "QRNL"
constexpr quint16 version = 1;
constexpr QDataStream::Version streamVersion = QDataStream::Qt_5_15;
enum Kind : quint8 { OpenFiles = 1, Taken = 2 };
// Launches served at once; more wait in the socket's queue, so that a flood
// of them cannot take the descriptors the window needs for its documents.
constexpr int maxConnections = 16;

// Why a message was refused.
struct Malformed {
    explicit Malformed(QString text) : why(std::move(text)) {}
    QString why;
};

// A socket path that fits sockaddr_un, also for the temporary name bound
// first beside it while the socket's permissions are set.
bool fits(const QString& folder, const QString& name) {
    constexpr int room = int(sizeof(sockaddr_un::sun_path)) - 1;
    const int folderBytes = QFile::encodeName(folder).size();
    return folderBytes + 1 + QFile::encodeName(name).size() <= room &&
           folderBytes + 1 + localSocket::temporaryNameBytes <= room;
}

// Creates `path` as a folder that only this user can enter, or checks that
// the one there is such a folder (another user may have made it first).
bool privateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

QByteArray frame(const QByteArray& payload) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

QByteArray message(Kind kind, const std::function<void(QDataStream&)>& content) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    out << magic << version << quint8(kind);
    content(out);
    return frame(payload);
}

// The payload's size a frame's head gives. Throws Malformed for a frame over
// `limit` bytes.
quint32 frameSize(const char* head, int limit) {
    const quint32 size = qFromBigEndian<quint32>(head);
    if (size == 0 || size > quint32(limit))
        throw Malformed(QStringLiteral("a message of %1 bytes").arg(size));
    return size;
}

// Checks the stream's head; throws Malformed when it is not ours.
void readHead(QDataStream& in, Kind wanted) {
    quint32 m = 0;
    quint16 v = 0;
    quint8 k = 0;
    in >> m >> v >> k;
    if (in.status() != QDataStream::Ok || m != magic)
        throw Malformed(QStringLiteral("not a message of Quirn"));
    if (v != version)
        throw Malformed(QStringLiteral("message version %1").arg(v));
    if (k != wanted)
        throw Malformed(QStringLiteral("message kind %1").arg(k));
}

QStringList readPaths(const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(streamVersion);
    readHead(in, OpenFiles);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count == 0 || count > quint32(InstanceLink::maxPaths))
        throw Malformed(QStringLiteral("%1 files").arg(count));
    // One by one: QStringList's own reader reserves the count it reads.
    QStringList paths;
    for (quint32 i = 0; i < count; ++i) {
        QString path;
        in >> path;
        if (in.status() != QDataStream::Ok)
            throw Malformed(QStringLiteral("a cut-off message"));
        if (path.isEmpty() || path.size() > InstanceLink::maxPathLength ||
            path.contains(QChar(0)) || !QDir::isAbsolutePath(path))
            throw Malformed(QStringLiteral("a file name that is not an absolute path"));
        paths << path;
    }
    if (!in.atEnd())
        throw Malformed(QStringLiteral("bytes after the file names"));
    return paths;
}

QString display() {
    const QString x = qEnvironmentVariable("DISPLAY");
    return x.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : x;
}

} // namespace

struct InstanceLink::Listener {
    localSocket::Server server;
    // Goes before the server closes its socket.
    std::unique_ptr<QSocketNotifier> notifier;
    int connections = 0;
    bool resting = false; // after the process ran out of descriptors

    void acceptWhenRoom() { notifier->setEnabled(!resting && connections < maxConnections); }
};

// One launch's connection: it may send one frame, no more, in time.
class InstanceLink::Connection : public QObject {
public:
    Connection(localSocket::Fd socket, QObject* parent)
        : QObject(parent), fd(std::move(socket)), notifier(fd.get(), QSocketNotifier::Read) {
        timer.setSingleShot(true);
    }

    localSocket::Fd fd;
    QSocketNotifier notifier;
    QTimer timer;
    QByteArray frame = QByteArray(4, '\0'); // its head, then the whole frame once known
    int received = 0;
    bool done = false;
};

InstanceLink::InstanceLink(const QString& socketPath, QObject* parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? sessionSocketPath() : socketPath) {}

// The connections are children; the listener removes the socket file.
InstanceLink::~InstanceLink() = default;

QString InstanceLink::sessionSocketPath() {
    // Another home folder is another set of settings and documents: tests
    // with their own home never meet the user's window, nor each other.
    const QString home = QDir::homePath();
    const QByteArray session =
        QFile::encodeName(home) + '\0' + qgetenv("DISPLAY") + '\0' + qgetenv("WAYLAND_DISPLAY");
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(session, QCryptographicHash::Sha1).toHex().left(16));
    QString shown = display();
    for (QChar& c : shown)
        if (!c.isLetterOrNumber() && c != ':' && c != '.' && c != '-')
            c = '_';
    const QString name = QStringLiteral("instance%1-%2").arg(shown.left(32), hash);

    // The runtime folder is private to the user (Qt checks it, or makes one).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        const QString folder = runtime + QStringLiteral("/quirn");
        if (fits(folder, name) && privateFolder(folder))
            return folder + '/' + name;
        if (fits(folder, hash) && privateFolder(folder))
            return folder + '/' + hash;
    }
    // A runtime folder too deep for a socket's name: a private folder of the
    // user in the temporary folder.
    const QString folder = QDir::tempPath() + QStringLiteral("/quirn-%1").arg(::getuid());
    if (fits(folder, hash) && privateFolder(folder))
        return folder + '/' + hash;
    return QString();
}

InstanceLink::Delivery InstanceLink::handOver(const QStringList& files,
                                              const QString& workingDir) const {
    Delivery delivery;
    if (m_path.isEmpty()) {
        delivery.problem = QStringLiteral("no private folder for the link between launches");
        return delivery;
    }
    const QDir base(workingDir);
    QStringList paths;
    for (const QString& file : files)
        paths << QDir::cleanPath(base.absoluteFilePath(file));
    const QByteArray request = message(OpenFiles, [&](QDataStream& out) {
        out << quint32(paths.size());
        for (const QString& path : paths)
            out << path;
    });
    if (request.size() - 4 > maxMessageBytes || paths.size() > maxPaths) {
        delivery.problem = QStringLiteral("too many files to hand over");
        return delivery;
    }

    localSocket::Fd socket;
    if (localSocket::connectTo(QFile::encodeName(m_path), QDeadlineTimer(connectTimeoutMs),
                               socket) != 0) {
        delivery.problem = QStringLiteral("no running instance answered");
        return delivery;
    }
    if (!localSocket::sendAll(socket.get(), request, QDeadlineTimer(connectTimeoutMs))) {
        delivery.problem = QStringLiteral("the running instance did not take the message");
        return delivery;
    }
    const QDeadlineTimer deadline(answerTimeoutMs);
    try {
        char head[4];
        QByteArray answer;
        if (localSocket::receiveAll(socket.get(), head, 4, deadline)) {
            answer.resize(int(frameSize(head, 64)));
            if (!localSocket::receiveAll(socket.get(), answer.data(), answer.size(), deadline))
                answer.clear();
        }
        if (answer.isEmpty()) {
            delivery.problem = QStringLiteral("the running instance did not answer");
            return delivery;
        }
        QDataStream in(answer);
        in.setVersion(streamVersion);
        readHead(in, Taken);
        qint64 pid = 0;
        in >> pid;
        if (in.status() != QDataStream::Ok)
            throw Malformed(QStringLiteral("a cut-off answer"));
        delivery.taken = true;
        delivery.receiverPid = pid;
    } catch (const Malformed& m) {
        delivery.problem = QStringLiteral("the running instance answered with ") + m.why;
    }
    return delivery;
}

bool InstanceLink::isListening() const {
    return m_listener != nullptr;
}

bool InstanceLink::listen() {
    if (m_listener)
        return true;
    if (m_path.isEmpty()) {
        std::cout << "Later launches open their own windows: no private folder for the link"
                  << std::endl;
        return false;
    }
    // Launches at the same moment take turns here, so that exactly one
    // replaces a stale socket and serves.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(2 * connectTimeoutMs)) {
        std::cout << "Later launches open their own windows: the link between launches is busy"
                  << std::endl;
        return false;
    }
    const QByteArray native = QFile::encodeName(m_path);
    {
        // Listening replaces the socket file: only one that nobody serves.
        // A queue full until the deadline is a live instance that is busy.
        localSocket::Fd probe;
        const int error = localSocket::connectTo(native, QDeadlineTimer(connectTimeoutMs), probe);
        if (error == 0 || error == ETIMEDOUT) {
            std::cout << "Another Quirn window takes the files of later launches" << std::endl;
            return false;
        }
        if (error != ECONNREFUSED && error != ENOENT) {
            std::cout << "Later launches open their own windows: "
                      << localSocket::failure("reaching the socket", error).toStdString()
                      << std::endl;
            return false;
        }
    }
    auto listener = std::make_unique<Listener>();
    const QString why = listener->server.listen(native);
    if (!why.isEmpty()) {
        std::cout << "Later launches open their own windows: " << why.toStdString() << std::endl;
        return false;
    }
    listener->notifier =
        std::make_unique<QSocketNotifier>(listener->server.fd(), QSocketNotifier::Read);
    connect(listener->notifier.get(), &QSocketNotifier::activated, this,
            &InstanceLink::acceptConnections);
    m_listener = std::move(listener);
    return true;
}

void InstanceLink::acceptConnections() {
    Listener& listener = *m_listener;
    while (listener.connections < maxConnections) {
        localSocket::Fd fd;
        const int error = localSocket::accept(listener.server.fd(), fd);
        if (error == ECONNABORTED || error == EPROTO)
            continue;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // The connection waits in the queue: a moment's pause, instead
            // of being woken for it at once again and again.
            listener.resting = true;
            QTimer::singleShot(100, this, [this] {
                if (m_listener) {
                    m_listener->resting = false;
                    m_listener->acceptWhenRoom();
                }
            });
            break;
        }
        if (error != 0)
            break;
        ++listener.connections;
        auto* connection = new Connection(std::move(fd), this);
        connect(&connection->notifier, &QSocketNotifier::activated, connection,
                [this, connection] { readRequest(connection); });
        connect(&connection->timer, &QTimer::timeout, connection, [this, connection] {
            ignore(connection, QStringLiteral("it did not arrive in time"));
        });
        connection->timer.start(m_readTimeoutMs);
        readRequest(connection);
    }
    listener.acceptWhenRoom();
}

void InstanceLink::readRequest(Connection* connection) {
    Connection& c = *connection;
    // Exactly the bytes of one frame: its head, then the size it gives.
    while (!c.done) {
        const qint64 n = localSocket::receive(c.fd.get(), c.frame.data() + c.received,
                                              c.frame.size() - c.received);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // Closing without a word is a launch checking that this instance lives.
            if (c.received > 0)
                ignore(connection, QStringLiteral("it was cut off"));
            else
                drop(connection);
            return;
        }
        c.received += int(n);
        if (c.received < c.frame.size())
            continue;
        if (c.frame.size() > 4) {
            answer(connection);
            return;
        }
        try {
            c.frame.resize(4 + int(frameSize(c.frame.constData(), maxMessageBytes)));
        } catch (const Malformed& m) {
            ignore(connection, m.why);
        }
    }
}

void InstanceLink::answer(Connection* connection) {
    QStringList paths;
    try {
        paths = readPaths(connection->frame.mid(4));
    } catch (const Malformed& m) {
        ignore(connection, m.why);
        return;
    }
    const QByteArray taken =
        message(Taken, [](QDataStream& out) { out << qint64(QCoreApplication::applicationPid()); });
    // A fresh connection has room for these few bytes; when they do not go
    // at once the launch has given up waiting and opens the files itself.
    const bool answered =
        localSocket::sendNow(connection->fd.get(), taken.constData(), taken.size()) == taken.size();
    drop(connection);
    if (!answered)
        return;
    // After the answer is on its way, and outside the notifier's signal:
    // opening may ask the user first.
    QTimer::singleShot(0, this, [this, paths] { emit filesReceived(paths); });
}

void InstanceLink::ignore(Connection* connection, const QString& why) {
    if (!connection->done)
        std::cout << "Ignored a message from another launch: " << why.toStdString() << std::endl;
    drop(connection);
}

void InstanceLink::drop(Connection* connection) {
    if (connection->done)
        return;
    connection->done = true;
    connection->timer.stop();
    connection->notifier.setEnabled(false);
    connection->fd.reset();
    // Not at once: this may run inside the notifier's own signal.
    connection->deleteLater();
    if (m_listener) {
        --m_listener->connections;
        m_listener->acceptWhenRoom();
    }
}
