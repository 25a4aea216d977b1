/*
 * Carries end signals from a signal handler to the Qt event loop through a socket pair. The
 * handler writes the signal number as one byte, the notifier on the other end wakes the loop, and
 * readSignal() emits received(). The handler has no object to reach, so it shares writeEnd and
 * pending at file level; pending stays set until the destructor clears it.
 */
#include "endSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t writeEnd = -1;
volatile sig_atomic_t pending = 0;

void onSignal(int number) {
    if (pending) {
        // The first is not handled yet: the program may be stuck.
        std::signal(number, SIG_DFL);
        // The signal is blocked while its own handler runs, so the raised one takes effect on
        // return.
        std::raise(number);
        return;
    }
    pending = 1;
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0)
        (void)!::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        std::cout << "Unable to handle end signals: " << std::strerror(errno) << std::endl;
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    ::fcntl(m_fds[1], F_SETFL, O_NONBLOCK);
    // Set before the handlers are installed, as a signal may come right after sigaction().
    writeEnd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : handled)
        ::sigaction(number, &action, nullptr);
}

EndSignals::~EndSignals() {
    // The default handling returns before the sockets close, so that no later signal writes to a
    // closed descriptor.
    for (int number : handled)
        std::signal(number, SIG_DFL);
    writeEnd = -1;
    pending = 0;
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void EndSignals::readSignal() {
    unsigned char byte = 0;
    if (::read(m_fds[0], &byte, 1) != 1)
        return;
    emit received(int(byte));
}
