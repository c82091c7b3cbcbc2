#include "app/EndSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end for the handler; -1 while no CEndSignals is installed.
std::atomic<int> g_signalPipe{-1};

extern "C" void OnEndSignal(int)
{
    const int savedErrno = errno;
    const int fd = g_signalPipe.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a request to end: the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

CEndSignals::CEndSignals(std::function<void()> onEnd) : m_onEnd(std::move(onEnd))
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    g_signalPipe = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CEndSignals::OnSignalled);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Restarted: a signal must not fail a read or write in progress anywhere in the program.
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (const int signal : kEndSignals) {
        m_installed = ::sigaction(signal, &action, nullptr) == 0 && m_installed;
    }
}

CEndSignals::~CEndSignals()
{
    for (const int signal : kEndSignals) {
        ::signal(signal, SIG_DFL);
    }
    g_signalPipe = -1;
    delete m_notifier;
    for (const int fd : m_pipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CEndSignals::OnSignalled()
{
    char bytes[64];
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (m_onEnd) {
        m_onEnd();
    }
}
