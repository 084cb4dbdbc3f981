/*
 * Carries SIGTERM and SIGINT from the handler through a process-wide socket pair to the event
 * loop, which emits Terminate outside signal context. The pair must exist before the handlers are
 * installed.
 */
#include "app/TerminationWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t ignored = write(g_pipe[0], &byte, 1);
    (void)ignored;
}

} // namespace

CTerminationWatcher::CTerminationWatcher(QObject *parent)
    : QObject(parent)
{
    // On failure the signals keep their previous handling and IsInstalled() stays false.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_pNotifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Non-blocking reads end the loop once drained; SIGINT then SIGTERM waiting together emit
        // 2, then 15.
        while (read(g_pipe[1], &byte, 1) == 1)
            emit Terminate(byte);
    });
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

CTerminationWatcher::~CTerminationWatcher()
{
    // Handlers go first, then the notifier, then the descriptors both use.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    delete m_pNotifier;
    m_pNotifier = nullptr;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}
