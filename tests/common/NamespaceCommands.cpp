/*
 * Builds test networks out of Linux network namespaces by running command-line tools directly and
 * by moving threads with setns. The list builders run nothing themselves: they return argument
 * lists, without the program's name, for a caller to pass to RunProgram one by one and in order.
 * Enter and Leave work as a pair on one thread and share the descriptor in *saved, where a
 * negative value means that nothing is kept.
 */
#include "tests/common/NamespaceCommands.h"

#include "platform/Icmp.h"

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace NamespaceCommands {

QString FindTool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return path.isEmpty() ? name : path;
}

CProgramRun RunProgram(const QString &program, const QStringList &arguments, int timeoutMs,
                       const QByteArray &input, bool mergeErrors)
{
    QProcess process;
    if (mergeErrors)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(FindTool(program), arguments);
    // Starting and finishing each get the full time-out, and a killed program one more second:
    // with 5000 ms a call can take about 11 seconds.
    bool ok = process.waitForStarted(timeoutMs);
    if (ok) {
        if (!input.isEmpty())
            process.write(input);
        // A program that reads its input to the end, such as one fed a rule set, would otherwise
        // wait until the time-out.
        process.closeWriteChannel();
        ok = process.waitForFinished(timeoutMs);
        if (!ok)
            process.kill();
        process.waitForFinished(1000);
    }
    CProgramRun run;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    run.bOk = ok && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

QStringList InNamespace(const QString &name, const QString &program, const QStringList &arguments)
{
    // The path is resolved here, so the program is found even when its folder is not in PATH.
    return QStringList{"netns", "exec", name, FindTool(program)} + arguments;
}

QList<QStringList> SetUpCommands(const QStringList &namespaces, const QList<CVethLink> &links)
{
    QList<QStringList> commands;
    for (const QString &name : namespaces)
        commands.append({"netns", "add", name});
    for (const QString &name : namespaces)
        commands.append({"-n", name, "link", "set", "lo", "up"});
    // Both namespaces must exist by now, since each end of the pair is created directly inside its
    // own.
    for (const CVethLink &link : links)
        commands.append({"link", "add", link.strInterfaceA, "netns", link.strNamespaceA, "type",
                         "veth", "peer", "name", link.strInterfaceB, "netns", link.strNamespaceB});
    for (const CVethLink &link : links) {
        commands.append({"-n", link.strNamespaceA, "addr", "add", link.strAddressA + "/24", "dev",
                         link.strInterfaceA});
        commands.append({"-n", link.strNamespaceB, "addr", "add", link.strAddressB + "/24", "dev",
                         link.strInterfaceB});
    }
    for (const CVethLink &link : links) {
        commands.append({"-n", link.strNamespaceA, "link", "set", link.strInterfaceA, "up"});
        commands.append({"-n", link.strNamespaceB, "link", "set", link.strInterfaceB, "up"});
    }
    return commands;
}

QList<QStringList> RouterSettings()
{
    return {{"-qw", "net.ipv4.ip_forward=1"},
            {"-qw", "net.ipv4.icmp_ratelimit=0"},
            {"-qw", "net.ipv4.icmp_msgs_per_sec=100000"}};
}

QString NamespacePath(const QString &name)
{
    return "/run/netns/" + name;
}

EnterResult Enter(const QString &name, int *saved)
{
    // Moving on to a second namespace keeps the first descriptor, so Leave still returns to where
    // the thread began.
    if (*saved < 0) {
        *saved = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (*saved < 0)
            return EnterResult::NoOwnNamespace;
    }
    const QByteArray path = NamespacePath(name).toLocal8Bit();
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    // Only the calling thread moves, and it stays there after the descriptor is closed. On failure
    // *saved remains open, so Leave is still due.
    const bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    // Sockets stay where they were made: echo handles kept across echoes are made afresh.
    Platform::NoteNetworkNamespaceChange();
    return ok ? EnterResult::Entered : EnterResult::CannotEnter;
}

void Leave(int *saved)
{
    if (*saved < 0)
        return;
    setns(*saved, CLONE_NEWNET);
    Platform::NoteNetworkNamespaceChange();
    // Resetting to -1 makes a second Leave do nothing and lets the next Enter save afresh.
    close(*saved);
    *saved = -1;
}

} // namespace NamespaceCommands
