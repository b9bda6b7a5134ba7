#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <iterator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_UNIX
namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1}; // written by the handler, read in the event loop

// Only async-signal-safe work here: one byte into the pipe.
extern "C" void writeSignalNumber(int signal) {
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &number, 1);
    errno = savedErrno;
}

} // namespace
#endif

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent,
                                       std::vector<int> alsoHandled)
    : QObject(parent), m_onSignal(std::move(onSignal)), m_signals(std::move(alsoHandled)) {
#ifdef Q_OS_UNIX
    m_signals.insert(m_signals.begin(), std::begin(HandledSignals), std::end(HandledSignals));
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::takeSignal);
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : m_signals)
        ::sigaction(signal, &action, nullptr);
#endif
}

TerminationSignals::~TerminationSignals() {
#ifdef Q_OS_UNIX
    if (signalPipe[0] < 0)
        return;
    for (int signal : m_signals)
        ::signal(signal, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
#endif
}

void TerminationSignals::takeSignal() {
#ifdef Q_OS_UNIX
    char number = 0;
    if (::read(signalPipe[1], &number, 1) == 1)
        m_onSignal(number);
#endif
}

} // namespace platform

#include "moc_TerminationSignals.cpp"
