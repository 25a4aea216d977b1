/*
 * Exercises InstanceLink from both ends over real local sockets: one launch hands file names to a
 * running instance, which passes them on through filesReceived. The server lives on the test's
 * thread and can answer only while that thread's event loop runs, so hand-overs meant to succeed
 * go through deliver, which sends from a worker thread. Hand-built frames from request play a
 * broken or foreign sender, and makeStaleSocket plays a crashed instance. Link tests use fresh
 * socket paths so they cannot meet each other's sockets; the session path test changes the
 * environment instead and puts it back.
 */
#include "instanceLink.h"
#include "testmain.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtEndian>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

        // Usable: Qt's temporary name for setting the permissions fits too.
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
