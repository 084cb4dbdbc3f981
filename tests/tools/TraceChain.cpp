/*
 * Builds four network namespaces joined by three veth pairs, running ip, sysctl and nft as child
 * processes, and moves the calling thread into the first namespace and back. Create comes first:
 * Enter, RunIn and SetSilent find the namespaces by name. Run carries out the commands and turns a
 * failure into error text. m_bCreated tells Destroy whether there is anything to delete, and
 * m_nSavedNamespace holds the way back for Leave.
 */
#include "TraceChain.h"

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Applies to the start and to the finish separately, so one command may take up to twice this
// long.
constexpr int COMMAND_TIMEOUT_MS = 30000;
constexpr const char *FILTER_TABLE = "kttrace";

// Looks in PATH first, then in the system folders, which a PATH may lack. If both fail the bare
// name comes back, so the start fails and Run reports it.
QString FindTool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return path.isEmpty() ? name : path;
}

bool Run(const QString &program, const QStringList &arguments, QString *error,
         QByteArray *output = nullptr, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(FindTool(program), arguments);
    bool ok = process.waitForStarted(COMMAND_TIMEOUT_MS);
    if (ok) {
        if (!input.isEmpty())
            process.write(input);
        // Closing the channel gives the child its end of input, without which a program reading
        // standard input, such as nft with "-f -", would wait until the timeout.
        process.closeWriteChannel();
        ok = process.waitForFinished(COMMAND_TIMEOUT_MS);
        if (!ok)
            process.kill();
        // Reaps a child that was just killed; after a normal finish it returns at once.
        process.waitForFinished(1000);
    }
    const QByteArray out = process.readAllStandardOutput();
    if (output)
        *output = out;
    ok = ok && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // A null error pointer makes a failure silent, which the clean-up calls use because a missing
    // namespace is expected there.
    if (!ok && error)
        *error = QStringLiteral("trace chain: \"%1 %2\" failed: %3 %4")
                     .arg(program, arguments.join(' '), QString::fromLocal8Bit(out),
                          QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return ok;
}

} // namespace

// Process 4321 with suffix "a" gives the prefix "kt4321-a" and the namespace "kt4321-a-h" for
// Here. The process id keeps test programs running at the same time apart.
CTraceChain::CTraceChain(const QString &suffix, int secondOctet)
    : m_strPrefix(QStringLiteral("kt%1-%2").arg(getpid()).arg(suffix))
    , m_nSecondOctet(secondOctet)
{}

CTraceChain::~CTraceChain()
{
    Destroy();
}

QString CTraceChain::Name(Node node) const
{
    switch (node) {
    case Node::Here:
        return m_strPrefix + "-h";
    case Node::R1:
        return m_strPrefix + "-r1";
    case Node::R2:
        return m_strPrefix + "-r2";
    case Node::Far:
        break;
    }
    return m_strPrefix + "-f";
}

QString CTraceChain::Address(int third, int fourth) const
{
    return QStringLiteral("10.%1.%2.%3").arg(m_nSecondOctet).arg(third).arg(fourth);
}

bool CTraceChain::RunIn(Node node, const QString &program, const QStringList &arguments,
                        QString *error, QByteArray *output, const QByteArray &input)
{
    return Run("ip", QStringList{"netns", "exec", Name(node), FindTool(program)} + arguments, error,
               output, input);
}

bool CTraceChain::Create(QString *error)
{
    if (m_bCreated)
        return true;
    const QString h = Name(Node::Here), r1 = Name(Node::R1), r2 = Name(Node::R2),
                  f = Name(Node::Far);
    // Removes namespaces left under the same names, since process ids are reused; "netns add"
    // would fail on an existing name.
    for (const QString &name : {h, r1, r2, f})
        Run("ip", {"netns", "del", name}, nullptr);
    // Set before the first namespace exists, so that Destroy also removes a half-built chain when
    // a later command fails.
    m_bCreated = true;
    const auto net = [this](int third) {
        return QStringLiteral("10.%1.%2.0/24").arg(m_nSecondOctet).arg(third);
    };
    const QList<QStringList> commands = {
        {"netns", "add", h},
        {"netns", "add", r1},
        {"netns", "add", r2},
        {"netns", "add", f},
        {"-n", h, "link", "set", "lo", "up"},
        {"-n", r1, "link", "set", "lo", "up"},
        {"-n", r2, "link", "set", "lo", "up"},
        {"-n", f, "link", "set", "lo", "up"},
        {"link", "add", "h-r1", "netns", h, "type", "veth", "peer", "name", "r1-h", "netns", r1},
        {"link", "add", "r1-r2", "netns", r1, "type", "veth", "peer", "name", "r2-r1", "netns", r2},
        {"link", "add", "r2-f", "netns", r2, "type", "veth", "peer", "name", "f-r2", "netns", f},
        {"-n", h, "addr", "add", Address(1, 2) + "/24", "dev", "h-r1"},
        {"-n", r1, "addr", "add", Address(1, 1) + "/24", "dev", "r1-h"},
        {"-n", r1, "addr", "add", Address(2, 1) + "/24", "dev", "r1-r2"},
        {"-n", r2, "addr", "add", Address(2, 2) + "/24", "dev", "r2-r1"},
        {"-n", r2, "addr", "add", Address(3, 1) + "/24", "dev", "r2-f"},
        {"-n", f, "addr", "add", Address(3, 2) + "/24", "dev", "f-r2"},
        {"-n", h, "link", "set", "h-r1", "up"},
        {"-n", r1, "link", "set", "r1-h", "up"},
        {"-n", r1, "link", "set", "r1-r2", "up"},
        {"-n", r2, "link", "set", "r2-r1", "up"},
        {"-n", r2, "link", "set", "r2-f", "up"},
        {"-n", f, "link", "set", "f-r2", "up"},
        {"-n", h, "route", "add", QStringLiteral("10.%1.0.0/16").arg(m_nSecondOctet), "via",
         Address(1, 1)},
        {"-n", r1, "route", "add", net(3), "via", Address(2, 2)},
        {"-n", r2, "route", "add", net(1), "via", Address(2, 1)},
        {"-n", f, "route", "add", QStringLiteral("10.%1.0.0/16").arg(m_nSecondOctet), "via",
         Address(3, 1)},
    };
    for (const QStringList &command : commands) {
        if (!Run("ip", command, error)) {
            Destroy();
            return false;
        }
    }
    // Forwarding lets a router pass packets between its two links. The ICMP limits are separate,
    // one per destination and one overall; either could swallow reports during a fast trace and
    // make a hop look silent.
    for (Node router : {Node::R1, Node::R2}) {
        if (!RunIn(router, "sysctl", {"-qw", "net.ipv4.ip_forward=1"}, error) ||
            !RunIn(router, "sysctl", {"-qw", "net.ipv4.icmp_ratelimit=0"}, error) ||
            !RunIn(router, "sysctl", {"-qw", "net.ipv4.icmp_msgs_per_sec=100000"}, error)) {
            Destroy();
            return false;
        }
    }
    return true;
}

void CTraceChain::Destroy()
{
    // Leaves first, because a namespace stays alive while a thread is inside it, even after its
    // name is deleted.
    Leave();
    if (!m_bCreated)
        return;
    for (Node node : {Node::Here, Node::R1, Node::R2, Node::Far})
        Run("ip", {"netns", "del", Name(node)}, nullptr);
    m_bCreated = false;
}

bool CTraceChain::Enter(QString *error)
{
    // Saved once, so a second Enter does not replace the original namespace with the test's own.
    // thread-self is needed because a network namespace belongs to a thread, not to the process.
    if (m_nSavedNamespace < 0)
        m_nSavedNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = ("/run/netns/" + Name(Node::Here)).toLocal8Bit();
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    // setns runs only when the original namespace was saved, so the thread never moves without a
    // way back.
    const bool ok = m_nSavedNamespace >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok && error)
        *error = QStringLiteral("trace chain: cannot enter %1").arg(QString::fromLocal8Bit(path));
    return ok;
}

void CTraceChain::Leave()
{
    if (m_nSavedNamespace < 0)
        return;
    // Acts on the calling thread alone, so Leave and Destroy must run on the thread that called
    // Enter.
    setns(m_nSavedNamespace, CLONE_NEWNET);
    close(m_nSavedNamespace);
    m_nSavedNamespace = -1;
}

bool CTraceChain::SetSilent(Node router, bool silent, QString *error)
{
    const QByteArray table = QByteArray("inet ") + FILTER_TABLE;
    // Declaring the table before deleting it makes the delete succeed even when the table does not
    // exist. Each call therefore starts from nothing, and silencing a router twice does not stack
    // rules.
    QByteArray script = "table " + table + "\ndelete table " + table + "\n";
    // The output hook sees packets the router makes itself. Reports it merely forwards pass
    // another hook, so a silent R1 still lets those of R2 through.
    if (silent)
        script += "table " + table +
                  " {\n  chain output {\n"
                  "    type filter hook output priority 0; policy accept;\n"
                  "    icmp type time-exceeded drop\n  }\n}\n";
    return RunIn(router, "nft", {"-f", "-"}, error, nullptr, script);
}
