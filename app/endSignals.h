#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT (the session ends, the terminal closes,
// Ctrl+C) into a Qt signal on the event loop, where the program can still
// keep the unsaved work: a signal handler itself can do nearly nothing.
// A second such signal while the first is handled ends the program at once.
// One object per program; its destruction gives the signals their default
// handling back.
class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

signals:
    void received(int signalNumber);

private:
    void readSignal();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};
