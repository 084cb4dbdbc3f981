/*
 * Launches detached help processes and keeps a process descriptor for each one it could open.
 * StartHelp first drops the descriptors of ended copies, then adds the new one; CloseHelp signals
 * and closes those that remain.
 */
#include "app/HelpLauncher.h"

#include "app/AppLog.h"
#include "platform/ProgramDirectory.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int OpenProcessFd(qint64 pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

// A process descriptor turns readable once its process has ended.
bool ProcessEnded(int fd)
{
    // A timeout of 0 makes this a query that does not wait: 0 means still running.
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) != 0;
}

int SignalProcessFd(int fd, int signal)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

} // namespace

CHelpLauncher::CHelpLauncher(const QString &directory)
    : m_strDirectory(directory.isEmpty() ? QString::fromStdString(Platform::ProgramDirectory())
                                         : directory)
{}

CHelpLauncher::~CHelpLauncher()
{
    // Closing a descriptor does not end its process, so help windows stay open unless CloseHelp
    // ran before.
    for (int fd : m_arrProcessFds)
        close(fd);
}

int CHelpLauncher::StartHelp(int topic)
{
    const QString program = m_strDirectory + QLatin1String(HELP_PROGRAM);
    if (!QFileInfo(program).isExecutable()) {
        qCInfo(lcApp) << "help program not found:" << program;
        return 0;
    }
    // Copies the user has closed need no descriptor any more.
    std::erase_if(m_arrProcessFds, [](int fd) {
        // Returning true removes the entry, so the descriptor has to be closed here or it would
        // leak.
        if (!ProcessEnded(fd))
            return false;
        close(fd);
        return true;
    });

    qint64 pid = 0;
    if (!QProcess::startDetached(program, {QStringLiteral("-%1").arg(topic)}, m_strDirectory,
                                 &pid) ||
        pid <= 0) {
        qCWarning(lcApp) << "help program could not be started:" << program;
        return 0;
    }
    // Without a descriptor the start still counts as a success; CloseHelp just cannot reach that
    // copy.
    const int fd = OpenProcessFd(pid);
    if (fd >= 0)
        m_arrProcessFds.push_back(fd);
    else
        qCInfo(lcApp) << "help program started but cannot be ended later, pid" << pid;
    return 1;
}

void CHelpLauncher::CloseHelp()
{
    for (int fd : m_arrProcessFds) {
        // A copy that has ended already answers ESRCH; nothing else can receive the signal.
        SignalProcessFd(fd, SIGTERM);
        close(fd);
    }
    m_arrProcessFds.clear();
}
