#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// Lets a later launch hand the files it was given to the instance already
// running for the same user, home folder and display, which opens them.
//
// They meet at a local socket in a folder only the user can enter. A message
// is one frame: its byte count (quint32), then a QDataStream of a magic
// number, a version, a kind and the kind's content. The receiver bounds what
// it reads, ignores anything malformed with one line on standard output, and
// answers a request it took, so the sender can exit knowing the files are in
// good hands.
class InstanceLink : public QObject {
    Q_OBJECT
public:
    // What the running instance accepts from another launch.
    static constexpr int maxMessageBytes = 64 * 1024;
    static constexpr int maxPaths = 100;
    static constexpr int maxPathLength = 4096;
    // What a sender waits for: the connection, then the answer.
    static constexpr int connectTimeoutMs = 1000;
    static constexpr int answerTimeoutMs = 5000;

    // `socketPath` empty: sessionSocketPath().
    explicit InstanceLink(const QString& socketPath = QString(), QObject* parent = nullptr);
    ~InstanceLink() override;

    // The socket of this user's home folder and display, in a private folder
    // under the runtime location; empty when no private folder is available.
    static QString sessionSocketPath();
    QString socketPath() const { return m_path; }

    struct Delivery {
        bool taken = false;
        qint64 receiverPid = 0;
        QString problem; // why nobody took the files
    };
    // Sends the files, relative ones made absolute against `workingDir`, to
    // the running instance and waits for its answer.
    Delivery handOver(const QStringList& files, const QString& workingDir) const;

    // Serves later launches unless another live instance serves already. A
    // socket file left by a crashed instance is replaced. Prints one line and
    // returns false when not serving.
    bool listen();
    bool isListening() const;
    // How long a launch may take to send its whole message (3 s).
    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }

signals:
    // Absolute paths another launch handed over; emitted after it was answered.
    void filesReceived(const QStringList& paths);

private:
    struct Listener;
    class Connection;

    void acceptConnections();
    void readRequest(Connection* connection);
    void answer(Connection* connection);
    void ignore(Connection* connection, const QString& why);
    void drop(Connection* connection);

    QString m_path;
    std::unique_ptr<Listener> m_listener;
    int m_readTimeoutMs = 3000;
};
