#include "instanceLink.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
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

// Why a message was refused.
struct Malformed {
    explicit Malformed(QString text) : why(std::move(text)) {}
    QString why;
};

// A socket path that fits sockaddr_un, also for the temporary name Qt binds
// first when it sets the socket's permissions (the folder, "/", six
// characters, "/s").
bool fits(const QString& folder, const QString& name) {
    constexpr int room = int(sizeof(sockaddr_un::sun_path)) - 1;
    const int folderBytes = QFile::encodeName(folder).size();
    return folderBytes + 1 + QFile::encodeName(name).size() <= room && folderBytes + 9 <= room;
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

// The payload of a frame that has fully arrived; empty while incomplete.
// Throws Malformed for a frame over `limit` bytes.
QByteArray takeFrame(QLocalSocket* socket, int limit) {
    char head[4];
    if (socket->peek(head, 4) != 4)
        return QByteArray();
    const quint32 size = qFromBigEndian<quint32>(head);
    if (size == 0 || size > quint32(limit))
        throw Malformed(QStringLiteral("a message of %1 bytes").arg(size));
    if (socket->bytesAvailable() < qint64(size) + 4)
        return QByteArray();
    socket->skip(4);
    return socket->read(size);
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

InstanceLink::InstanceLink(const QString& socketPath, QObject* parent)
    : QObject(parent), m_path(socketPath.isEmpty() ? sessionSocketPath() : socketPath) {}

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

    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        delivery.problem = QStringLiteral("no running instance answered");
        return delivery;
    }
    socket.write(request);
    if (!socket.waitForBytesWritten(connectTimeoutMs)) {
        delivery.problem = QStringLiteral("the running instance did not take the message");
        return delivery;
    }
    const QDeadlineTimer deadline(answerTimeoutMs);
    try {
        QByteArray answer = takeFrame(&socket, 64);
        while (answer.isEmpty() && !deadline.hasExpired() &&
               socket.waitForReadyRead(int(deadline.remainingTime())))
            answer = takeFrame(&socket, 64);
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
    return m_server && m_server->isListening();
}

bool InstanceLink::listen() {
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
    {
        // Listening replaces the socket file even when an instance still
        // serves it (Qt renames the new socket onto it): ask first.
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(connectTimeoutMs)) {
            probe.abort();
            std::cout << "Another Quirn window takes the files of later launches" << std::endl;
            return false;
        }
    }
    QLocalServer::removeServer(m_path);
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &InstanceLink::acceptConnections);
    }
    if (!m_server->listen(m_path)) {
        std::cout << "Later launches open their own windows: "
                  << m_server->errorString().toStdString() << std::endl;
        return false;
    }
    return true;
}

void InstanceLink::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Qt reads no further than one whole message.
        socket->setReadBufferSize(maxMessageBytes + 4);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket,
                [this, socket] { ignore(socket, QStringLiteral("it did not arrive in time")); });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, [socket] {
            // Closing without a word is a launch checking that this instance lives.
            if (!socket->property("answered").toBool() && socket->bytesAvailable() > 0)
                std::cout << "Ignored a message from another launch: it was cut off" << std::endl;
            socket->deleteLater();
        });
        timer->start(m_readTimeoutMs);
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void InstanceLink::readRequest(QLocalSocket* socket) {
    if (socket->property("answered").toBool())
        return;
    QStringList paths;
    try {
        const QByteArray payload = takeFrame(socket, maxMessageBytes);
        if (payload.isEmpty())
            return;
        paths = readPaths(payload);
    } catch (const Malformed& m) {
        ignore(socket, m.why);
        return;
    }
    socket->setProperty("answered", true);
    if (auto* timer = socket->findChild<QTimer*>())
        timer->stop();
    socket->write(message(
        Taken, [](QDataStream& out) { out << qint64(QCoreApplication::applicationPid()); }));
    socket->flush();
    socket->disconnectFromServer();
    // After the answer is on its way, and outside the socket's own signal:
    // opening may ask the user first.
    QTimer::singleShot(0, this, [this, paths] { emit filesReceived(paths); });
}

void InstanceLink::ignore(QLocalSocket* socket, const QString& why) {
    if (!socket->property("answered").toBool())
        std::cout << "Ignored a message from another launch: " << why.toStdString() << std::endl;
    socket->setProperty("answered", true);
    socket->abort();
    socket->deleteLater();
}
