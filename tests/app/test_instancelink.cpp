#include "instanceLink.h"
#include "localSocket.h"
#include "testmain.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <QtEndian>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Hands the files over from another thread, as a second launch would, while
// this thread's event loop lets the server answer.
InstanceLink::Delivery deliver(const QString& socketPath, const QStringList& files,
                               const QString& workingDir) {
    // The lambda copies its strings, so the worker does not depend on the caller's references.
    // Calling handOver directly on this thread would block the event loop that the server needs to
    // answer it.
    QFuture<InstanceLink::Delivery> future =
        QtConcurrent::run([=] { return InstanceLink(socketPath).handOver(files, workingDir); });
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop above stops after 20 seconds at the latest, but result() still waits until the
    // worker has returned.
    return future.result();
}

// A message as another launch frames it: byte count, then the stream.
QByteArray request(const QStringList& paths, quint16 version = 1, quint32 magic = 0x51524e4c,
                   qint64 count = -1) {
    // The payload starts with 11 bytes: magic 4, version 2, a single byte, count 4. Each name
    // follows as a 4-byte length and its UTF-16 text. For the one name "/a.pdf" that makes 11 + 4
    // + 12 = 27 bytes, or 31 with the frame's head.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // Pins the stream format, so the bytes do not change with the Qt version the test is built
    // against.
    out.setVersion(QDataStream::Qt_5_15);
    // A negative count stands for the real number of paths. Other values are written as given, so
    // a test can announce more names than follow.
    out << magic << version << quint8(1) << quint32(count < 0 ? paths.size() : count);
    for (const QString& p : paths)
        out << p;
    QByteArray head(4, '\0');
    // The length covers the payload alone, without its own four bytes.
    qToBigEndian(quint32(payload.size()), head.data());
    return head + payload;
}

// Leaves a socket file behind as a crashed instance does: bound, never removed.
bool makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // An overlong path is cut here and still ends in a null. The socket would then lie under
    // another name, and the exists check at the end returns false.
    qstrncpy(addr.sun_path, native.constData(), sizeof addr.sun_path);
    // Binding alone creates the file, and closing the descriptor does not remove it. As nothing
    // listens on it, connection attempts are refused.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// An answer as the running instance frames it.
QByteArray answer(quint8 kind = 2, quint32 magic = 0x51524e4c, bool withPid = true) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << magic << quint16(1) << kind;
    if (withPid)
        out << qint64(4242);
    QByteArray head(4, '\0');
    qToBigEndian(quint32(payload.size()), head.data());
    return head + payload;
}

// SIGPIPE as the program has it: not ignored (Qt's own sockets here ignore it).
struct DefaultSigpipe {
    DefaultSigpipe() : old(std::signal(SIGPIPE, SIG_DFL)) {}
    ~DefaultSigpipe() { std::signal(SIGPIPE, old); }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;
    void (*old)(int);
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

int openDescriptors() {
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .size();
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class TestInstanceLink : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_count = 0;
    // Counts up with each call, giving s1, s2 and so on, so a socket left by one test or data row
    // is not met by the next.
    QString freshPath() { return m_dir.filePath(QStringLiteral("s%1").arg(++m_count)); }

private slots:
    void handOver_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("workingDir");
        QTest::addColumn<QStringList>("received");
        QTest::newRow("absolute path")
            << QStringList{"/data/notes.pdf"} << "/elsewhere" << QStringList{"/data/notes.pdf"};
        QTest::newRow("relative path against the sender's folder")
            << QStringList{"notes.pdf"} << "/home/user/papers"
            << QStringList{"/home/user/papers/notes.pdf"};
        // From /w/v, "../a b.pdf" becomes /w/a b.pdf, while the absolute "/x/./c.pdf" only loses
        // its dot. The space and the accented letter have to survive the trip.
        QTest::newRow("several files, in order, cleaned")
            << QStringList{"b.pdf", "../a b.pdf", "/x/./c.pdf", "sub/dé.pdf"} << "/w/v"
            << QStringList{"/w/v/b.pdf", "/w/a b.pdf", "/x/c.pdf", "/w/v/sub/dé.pdf"};
    }
    void handOver() {
        QFETCH(QStringList, given);
        QFETCH(QString, workingDir);
        QFETCH(QStringList, received);
        InstanceLink server(freshPath());
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        const InstanceLink::Delivery delivery = deliver(server.socketPath(), given, workingDir);
        QVERIFY2(delivery.taken, qPrintable(delivery.problem));
        // Sender and server are threads of one process, so the receiver's process id is the test's
        // own.
        QCOMPARE(delivery.receiverPid, QCoreApplication::applicationPid());
        // The sender may have its answer before the signal has been emitted here, so this check
        // keeps the event loop running until it comes.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), received);
    }

    void nobodyTakesTheFiles_data() {
        QTest::addColumn<bool>("staleSocket");
        QTest::newRow("no socket") << false;
        QTest::newRow("socket of a crashed instance") << true;
    }
    void nobodyTakesTheFiles() {
        QFETCH(bool, staleSocket);
        const QString path = freshPath();
        if (staleSocket)
            QVERIFY(makeStaleSocket(path));
        QElapsedTimer clock;
        clock.start();
        // With no server to answer, no event loop is needed and the call can run on this thread.
        const InstanceLink::Delivery delivery =
            InstanceLink(path).handOver({"a.pdf"}, QDir::tempPath());
        QVERIFY(!delivery.taken);
        QVERIFY(!delivery.problem.isEmpty());
        // Starting a window of its own is not held up.
        QVERIFY(clock.elapsed() < InstanceLink::connectTimeoutMs);
    }

    void staleSocketIsReplaced() {
        const QString path = freshPath();
        QVERIFY(makeStaleSocket(path));
        InstanceLink server(path);
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        QVERIFY(deliver(path, {"/a.pdf"}, "/").taken);
        QTRY_COMPARE(spy.count(), 1);
    }

    // A second instance neither takes the socket from a live one nor keeps
    // it from serving.
    void liveInstanceKeepsServing() {
        InstanceLink first(freshPath());
        QVERIFY(first.listen());
        QSignalSpy firstSpy(&first, &InstanceLink::filesReceived);
        InstanceLink second(first.socketPath());
        quirn::test::StdoutCapture out;
        QVERIFY(!second.listen());
        // The refused listen says so in exactly one line.
        QCOMPARE(out.lines().size(), 1);
        QVERIFY(!second.isListening());
        QVERIFY(deliver(first.socketPath(), {"/a.pdf"}, "/").taken);
        QTRY_COMPARE(firstSpy.count(), 1);
        // The check that the first lives was no message to it.
        QVERIFY(!out.text().contains("Ignored"));
    }

    void malformedInputIsIgnored_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray longString(4, '\0');
        // A string length of about 2 GB, used below with no characters behind it.
        qToBigEndian(quint32(0x7ffffff0), longString.data());
        QByteArray oversized(4, '\0');
        qToBigEndian(quint32(InstanceLink::maxMessageBytes + 1), oversized.data());
        QStringList tooMany;
        // The <= is intended: it makes maxPaths + 1 names, one more than allowed.
        for (int i = 0; i <= InstanceLink::maxPaths; ++i)
            tooMany << QStringLiteral("/f%1.pdf").arg(i);
        QByteArray countLie = request({"/a.pdf"}, 1, 0x51524e4c, 0x7fffffff);
        // Eleven bytes of header announcing one name, then only that name's length. The head is
        // rewritten to 15, so the frame itself is complete and just the string inside it runs past
        // the end.
        QByteArray cutString = request({}, 1, 0x51524e4c, 1) + longString;
        qToBigEndian(quint32(cutString.size() - 4), cutString.data());
        // The frame grows from 31 to 35 bytes and its head from 27 to 31, so the junk counts as
        // part of the message instead of as bytes after it.
        QByteArray trailing = request({"/a.pdf"}) + "junk";
        qToBigEndian(quint32(trailing.size() - 4), trailing.data());

        // Taken as a length, the first four characters announce about 1.2 billion bytes.
        QTest::newRow("not ours") << QByteArray("GET / HTTP/1.0\r\n\r\n");
        QTest::newRow("frame over the limit") << oversized + QByteArray(100, 'x');
        QTest::newRow("empty frame") << QByteArray(4, '\0');
        QTest::newRow("wrong magic") << request({"/a.pdf"}, 1, 0x12345678);
        QTest::newRow("unknown version") << request({"/a.pdf"}, 2);
        QTest::newRow("no files") << request({});
        QTest::newRow("too many files") << request(tooMany);
        QTest::newRow("count larger than the files") << countLie;
        QTest::newRow("string longer than the frame") << cutString;
        QTest::newRow("relative path") << request({"a.pdf"});
        QTest::newRow("empty path") << request({""});
        QTest::newRow("bytes after the file names") << trailing;
        // The head announces 27 bytes but only 6 follow, so it is the read timeout that has to end
        // this connection.
        QTest::newRow("never completes") << request({"/a.pdf"}).left(10);
    }
    void malformedInputIsIgnored() {
        QFETCH(QByteArray, bytes);
        InstanceLink server(freshPath());
        // Keeps the row that never completes short, and well within the 5 seconds the sender waits
        // below.
        server.setReadTimeout(300);
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        quirn::test::StdoutCapture out;
        {
            // The sender can share the server's thread here, because the waiting check below runs
            // the event loop for both ends.
            QLocalSocket sender;
            sender.connectToServer(server.socketPath());
            QVERIFY(sender.waitForConnected(1000));
            sender.write(bytes);
            sender.flush();
            // Refused: the connection is closed without an answer.
            QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 5000);
            QCOMPARE(sender.bytesAvailable(), 0);
        }
        QCOMPARE(spy.count(), 0);
        // A refused message leaves exactly one line, whichever rule it broke.
        QCOMPARE(out.lines().size(), 1);
        QVERIFY2(out.lines().first().startsWith("Ignored a message from another launch: "),
                 qPrintable(out.text()));
        // Still serving.
        QVERIFY(deliver(server.socketPath(), {"/a.pdf"}, "/").taken);
        // The one signal belongs to the good delivery; one for the refused bytes as well would
        // have made it two.
        QTRY_COMPARE(spy.count(), 1);
    }

    // The largest message a launch may send arrives whole.
    void largestMessageArrives() {
        InstanceLink server(freshPath());
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        QStringList files;
        // Each name has 1 + 300 + 4 = 305 characters. The letter starts over after 26 names, so
        // names 0 and 26 are equal, and the comparison below needs repeated names kept and in
        // order.
        for (int i = 0; i < InstanceLink::maxPaths; ++i)
            files << "/" + QString(300, QChar('a' + i % 26)) + ".pdf";
        QVERIFY(deliver(server.socketPath(), files, "/").taken);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), files);
        files << "/one-too-many.pdf";
        const InstanceLink::Delivery refused =
            InstanceLink(server.socketPath()).handOver(files, "/");
        QVERIFY(!refused.taken);
    }

    // A socket someone listens at is never taken over, even when its queue
    // of connections is full for now.
    void liveSocketIsKept_data() {
        QTest::addColumn<bool>("queueFull");
        QTest::newRow("listening") << false;
        QTest::newRow("listening, its queue full") << true;
    }
    void liveSocketIsKept() {
        QFETCH(bool, queueFull);
        const QString path = freshPath();
        const localSocket::Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
        QCOMPARE(::bind(listening.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(listening.get(), 0), 0);
        std::vector<localSocket::Fd> waiting;
        while (queueFull && waiting.size() < 100) {
            waiting.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(waiting.back().get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
                0) {
                QCOMPARE(errno, EAGAIN);
                break;
            }
        }
        const ino_t inode = inodeOf(path);
        {
            InstanceLink second(path);
            quirn::test::StdoutCapture out;
            QVERIFY(!second.listen());
            QCOMPARE(out.lines(),
                     QStringList{"Another Quirn window takes the files of later launches"});
        }
        QCOMPARE(inodeOf(path), inode);
    }

    // Every path through the link closes what it opened.
    void descriptorsAreClosed() {
        const QString stale = freshPath();
        QVERIFY(makeStaleSocket(stale));
        {
            // Threads and dispatchers Qt opens once.
            InstanceLink server(freshPath());
            QVERIFY(server.listen());
            QVERIFY(deliver(server.socketPath(), {"/a.pdf"}, "/").taken);
        }
        const int before = openDescriptors();
        QVERIFY(!InstanceLink(freshPath()).handOver({"/a.pdf"}, "/").taken);
        QVERIFY(!InstanceLink(stale).handOver({"/a.pdf"}, "/").taken);
        {
            InstanceLink server(freshPath());
            server.setReadTimeout(300);
            QVERIFY(server.listen());
            QVERIFY(!InstanceLink(server.socketPath()).listen());
            quirn::test::StdoutCapture out;
            for (const QByteArray& bytes :
                 {QByteArray("junk"), request({"/a.pdf"}).left(10), request({"/a.pdf"})}) {
                QLocalSocket sender;
                sender.connectToServer(server.socketPath());
                QVERIFY(sender.waitForConnected(1000));
                sender.write(bytes);
                sender.flush();
                QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 5000);
            }
            QVERIFY(deliver(server.socketPath(), {"/a.pdf"}, "/").taken);
            QLocalSocket pending;
            pending.connectToServer(server.socketPath());
            QVERIFY(pending.waitForConnected(1000));
            pending.write("pa");
            pending.flush();
            // Taken in, waiting for the rest when the instance goes.
            const int withPending = openDescriptors();
            QTRY_VERIFY(openDescriptors() > withPending);
        }
        QCOMPARE(openDescriptors(), before);
    }

    // Launches that connect and stall, more than the instance serves at once
    // (16): the rest wait in the socket's queue, and a launch behind them is
    // served once their time is up.
    void floodOfLaunchesIsBounded() {
        InstanceLink server(freshPath());
        server.setReadTimeout(300);
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        // Threads and dispatchers Qt opens once.
        QVERIFY(deliver(server.socketPath(), {"/first.pdf"}, "/").taken);
        QTRY_COMPARE(spy.count(), 1);
        quirn::test::StdoutCapture out;
        const int before = openDescriptors();
        constexpr int stalled = 40;
        std::vector<localSocket::Fd> flood(stalled);
        for (localSocket::Fd& fd : flood)
            QCOMPARE(localSocket::connectTo(QFile::encodeName(server.socketPath()),
                                            QDeadlineTimer(1000), fd),
                     0);
        QTRY_VERIFY(openDescriptors() > before + stalled);
        QCOMPARE(openDescriptors(), before + stalled + 16);

        QVERIFY(deliver(server.socketPath(), {"/a.pdf"}, "/").taken);
        QTRY_COMPARE(spy.count(), 2);
        QTRY_COMPARE(out.lines().size(), stalled);
        QCOMPARE(out.lines().first(),
                 "Ignored a message from another launch: it did not arrive in time");
        QTRY_COMPARE(openDescriptors(), before + stalled);
    }

    // Nobody else may reach the socket, whatever the umask; the umask itself
    // is left alone, and no temporary name stays behind.
    void socketIsPrivate_data() {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 077") << 077;
    }
    void socketIsPrivate() {
        QFETCH(int, mask);
        const mode_t old = ::umask(mode_t(mask));
        InstanceLink server;
        const bool listening = server.listen();
        const mode_t after = ::umask(old);
        QVERIFY(listening);
        QCOMPARE(int(after), mask);
        const QString path = server.socketPath();
        QVERIFY(S_ISSOCK(modeOf(path)));
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(path).path()) & 07777, mode_t(0700));
        const QStringList hidden =
            QDir(QFileInfo(path).path())
                .entryList(QStringList{".*"},
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(' ')));
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        QVERIFY(deliver(path, {"/a.pdf"}, "/").taken);
        QTRY_COMPARE(spy.count(), 1);
    }

    // A launch that stops halfway holds up no other, and is let go once its
    // time is up.
    void stalledPeerIsDropped_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = request({"/stalled.pdf"});
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("part of the byte count") << whole.left(2);
        QTest::newRow("the byte count alone") << whole.left(4);
        QTest::newRow("all but the last byte") << whole.left(whole.size() - 1);
    }
    void stalledPeerIsDropped() {
        QFETCH(QByteArray, bytes);
        InstanceLink server(freshPath());
        server.setReadTimeout(2000);
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        quirn::test::StdoutCapture out;
        QLocalSocket stalled;
        stalled.connectToServer(server.socketPath());
        QVERIFY(stalled.waitForConnected(1000));
        stalled.write(bytes);
        stalled.flush();

        QVERIFY(deliver(server.socketPath(), {"/a.pdf"}, "/").taken);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{"/a.pdf"});
        QCOMPARE(stalled.state(), QLocalSocket::ConnectedState);

        QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(stalled.bytesAvailable(), 0);
        QCOMPARE(out.lines(),
                 QStringList{"Ignored a message from another launch: it did not arrive in time"});
        QCOMPARE(spy.count(), 1);
    }

    // A launch that goes before its message is whole leaves nothing behind;
    // one that goes before the answer could reach it opens the files itself.
    void peerClosesEarly_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("printed");
        const QByteArray whole = request({"/early.pdf"});
        const QStringList cutOff{"Ignored a message from another launch: it was cut off"};
        QTest::newRow("without a word") << QByteArray() << QStringList();
        QTest::newRow("within the byte count") << whole.left(3) << cutOff;
        QTest::newRow("after the byte count") << whole.left(4) << cutOff;
        QTest::newRow("within the message") << whole.left(whole.size() - 3) << cutOff;
        QTest::newRow("before the answer") << whole << QStringList();
    }
    void peerClosesEarly() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, printed);
        const DefaultSigpipe sigpipe;
        InstanceLink server(freshPath());
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        quirn::test::StdoutCapture out;
        {
            QLocalSocket early;
            early.connectToServer(server.socketPath());
            QVERIFY(early.waitForConnected(1000));
            early.write(bytes);
            QVERIFY(bytes.isEmpty() || early.waitForBytesWritten(1000));
            early.close();
        }
        // Taken after the early one, which was waiting first.
        QVERIFY(deliver(server.socketPath(), {"/later.pdf"}, "/").taken);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{"/later.pdf"});
        QCOMPARE(out.lines(), printed);
    }

    // The answer on the wire: one frame of magic, version, kind and the
    // receiver's process id, then the connection closes. Bytes after the
    // message are not read.
    void answerReachesSender_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = request({"/a.pdf"});
        QTest::newRow("one message") << whole;
        QTest::newRow("more bytes after the message") << whole + request({"/b.pdf"});
    }
    void answerReachesSender() {
        QFETCH(QByteArray, bytes);
        InstanceLink server(freshPath());
        QVERIFY(server.listen());
        QSignalSpy spy(&server, &InstanceLink::filesReceived);
        QLocalSocket sender;
        sender.connectToServer(server.socketPath());
        QVERIFY(sender.waitForConnected(1000));
        sender.write(bytes);
        sender.flush();
        QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 5000);
        const QByteArray received = sender.readAll();
        QCOMPARE(received.size(), 4 + 15);
        QCOMPARE(qFromBigEndian<quint32>(received.constData()), 15u);
        QDataStream in(received.mid(4));
        in.setVersion(QDataStream::Qt_5_15);
        quint32 magic = 0;
        quint16 version = 0;
        quint8 kind = 0;
        qint64 pid = 0;
        in >> magic >> version >> kind >> pid;
        QCOMPARE(magic, 0x51524e4cu);
        QCOMPARE(version, quint16(1));
        QCOMPARE(kind, quint8(2));
        QCOMPARE(pid, qint64(QCoreApplication::applicationPid()));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{"/a.pdf"});
    }

    // What a sender makes of the answers a running instance may give.
    void senderChecksTheAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("inPieces");
        QTest::addColumn<QString>("problem");
        QByteArray oversized(4, '\0');
        qToBigEndian(quint32(1000), oversized.data());
        QTest::newRow("taken") << answer() << false << QString();
        QTest::newRow("taken, arriving byte by byte") << answer() << true << QString();
        QTest::newRow("closed without an answer")
            << QByteArray() << false << "the running instance did not answer";
        QTest::newRow("answer cut off")
            << answer().left(9) << true << "the running instance did not answer";
        QTest::newRow("answer over the limit")
            << oversized + QByteArray(1000, 'x') << false
            << "the running instance answered with a message of 1000 bytes";
        QTest::newRow("wrong kind")
            << answer(1) << false << "the running instance answered with message kind 1";
        QTest::newRow("wrong magic") << answer(2, 0x12345678) << false
                                     << "the running instance answered with not a message of Quirn";
        QTest::newRow("no process id") << answer(2, 0x51524e4c, false) << false
                                       << "the running instance answered with a cut-off answer";
    }
    void senderChecksTheAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, inPieces);
        QFETCH(QString, problem);
        QByteArray request;
        QLocalServer receiver;
        QVERIFY(receiver.listen(freshPath()));
        connect(&receiver, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* socket = receiver.nextPendingConnection();
            connect(socket, &QLocalSocket::readyRead, socket, [&, socket] {
                request += socket->readAll();
                if (request.size() < 4 ||
                    request.size() < 4 + int(qFromBigEndian<quint32>(request.constData())))
                    return;
                if (!inPieces) {
                    socket->write(answer);
                    socket->disconnectFromServer();
                    return;
                }
                auto* dribble = new QTimer(socket);
                connect(dribble, &QTimer::timeout, socket,
                        [&, socket, dribble, sent = 0]() mutable {
                            if (sent == answer.size()) {
                                dribble->stop();
                                socket->disconnectFromServer();
                                return;
                            }
                            socket->write(answer.mid(sent++, 1));
                            socket->flush();
                        });
                dribble->start(5);
            });
        });
        const InstanceLink::Delivery delivery = deliver(receiver.fullServerName(), {"/a.pdf"}, "/");
        QCOMPARE(request, ::request({"/a.pdf"}));
        QCOMPARE(delivery.problem, problem);
        QCOMPARE(delivery.taken, problem.isEmpty());
        QCOMPARE(delivery.receiverPid, problem.isEmpty() ? 4242 : 0);
    }

    // The socket file goes with the instance that serves it, unless another
    // has put its own in its place meanwhile.
    void socketFileGoesWhenStillOurs_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("still ours") << QString();
        QTest::newRow("replaced by another instance's") << "replaced";
        QTest::newRow("removed already") << "removed";
    }
    void socketFileGoesWhenStillOurs() {
        QFETCH(QString, meanwhile);
        const QString path = freshPath();
        ino_t other = 0;
        {
            InstanceLink server(path);
            QVERIFY(server.listen());
            QVERIFY(S_ISSOCK(modeOf(path)));
            if (meanwhile == "replaced") {
                const QString elsewhere = freshPath();
                QVERIFY(makeStaleSocket(elsewhere));
                other = inodeOf(elsewhere);
                QCOMPARE(::rename(QFile::encodeName(elsewhere).constData(),
                                  QFile::encodeName(path).constData()),
                         0);
            } else if (meanwhile == "removed") {
                QVERIFY(QFile::remove(path));
            }
        }
        QCOMPARE(inodeOf(path), other);
    }

    // The session's socket lies in a folder of the user alone, under the
    // runtime folder of the test's own home, and fits a socket's name.
    void sessionSocketPath_data() {
        QTest::addColumn<int>("runtimeDepth");
        QTest::newRow("usual runtime folder") << 0;
        // On Linux a socket's name has room for 108 bytes, so a folder name of 120 is too long
        // before anything is added to it.
        QTest::newRow("runtime folder too deep for a socket") << 120;
    }
    void sessionSocketPath() {
        QFETCH(int, runtimeDepth);
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        const QByteArray oldTemp = qgetenv("TMPDIR");
        // The fallback folder goes there.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        if (runtimeDepth > 0) {
            const QString deep = m_dir.filePath(QString(runtimeDepth, 'r'));
            QVERIFY(QDir().mkpath(deep));
            // Open to the owner alone, so that its length is the only unusual thing about this
            // folder.
            QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
        }
        qputenv("DISPLAY", ":7");
        const QString path = InstanceLink::sessionSocketPath();
        // Only the display differs between the two calls, so different paths show that each
        // display has its own socket.
        qputenv("DISPLAY", ":8");
        const QString otherDisplay = InstanceLink::sessionSocketPath();
        // Put back before the checks below, because a failing check returns at once and would
        // leave the changed values to later tests.
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("DISPLAY", oldDisplay);
        qputenv("TMPDIR", oldTemp);

        QVERIFY(!path.isEmpty());
        QVERIFY(path != otherDisplay);
        // Strictly smaller leaves a byte for the closing null: 107 bytes at most where the field
        // holds 108.
        QVERIFY(QFile::encodeName(path).size() < int(sizeof(sockaddr_un::sun_path)));
        if (runtimeDepth == 0) {
            QVERIFY2(path.startsWith(QString::fromLocal8Bit(oldRuntime) + '/'), qPrintable(path));
            QVERIFY(path.contains(":7"));
        } else {
            QVERIFY2(path.startsWith(m_dir.path() + "/quirn-"), qPrintable(path));
        }
        struct stat st {};
        // Unlike stat, lstat looks at the entry itself, so a symbolic link to a folder would fail
        // the directory check.
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        // The mask keeps the bits of group and others: 0700 gives 0, while 0750 would give 050 and
        // fail.
        QCOMPARE(st.st_mode & 077, 0u);

        // Usable: the temporary name bound while the permissions are set fits too.
        InstanceLink server(path);
        QVERIFY(server.listen());
        // The socket file is held to the same rule as its folder: neither group nor others may
        // read or write it.
        QCOMPARE(QFileInfo(path).permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());
    }
};

QUIRN_TEST_MAIN(TestInstanceLink)
#include "test_instancelink.moc"
