#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/console.h"
#include "desktop/termination_signals.h"

namespace {

// The handler's end and the event loop's end of a socket pair: a signal only writes a byte, and
// the event loop does the closing.
int signal_sockets[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_sockets[0], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void close_on_termination_signals(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_sockets) != 0) {
        diagnostic_line(QStringLiteral("termination signals: no socket pair: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // A burst of signals must never block the handler.
    ::fcntl(signal_sockets[0], F_SETFL, ::fcntl(signal_sockets[0], F_GETFL) | O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signal_sockets[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
        char bytes[16];
        [[maybe_unused]] const ssize_t read = ::read(signal_sockets[1], bytes, sizeof bytes);
        notifier->setEnabled(false);
        window->close();
        // Also ends the loops of any dialog still open.
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

#endif
