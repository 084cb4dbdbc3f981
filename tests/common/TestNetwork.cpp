#include "TestNetwork.h"

#include "tests/common/NamespaceCommands.h"

#include <arpa/inet.h>
#include <unistd.h>

using namespace NamespaceCommands;

namespace {

constexpr int COMMAND_TIMEOUT_MS = 20000;
// Interface names need only be unique inside their own namespace: each link is made
// directly between the two namespaces it joins, never in the caller's.
constexpr const char *LINK_A_R = "a-r";
constexpr const char *LINK_R_A = "r-a";
constexpr const char *LINK_R_B = "r-b";
constexpr const char *LINK_B_R = "b-r";
constexpr const char *FILTER_TABLE = "ktfilter";

bool Run(const QString &program, const QStringList &arguments, QString *error,
         const QByteArray &input)
{
    const CProgramRun run = RunProgram(program, arguments, COMMAND_TIMEOUT_MS, input, true);
    if (!run.bOk && error)
        *error =
            QStringLiteral("test network: \"%1 %2\" failed: %3")
                .arg(program, arguments.join(' '), QString::fromLocal8Bit(run.output).trimmed());
    return run.bOk;
}

} // namespace

CTestNetwork::CTestNetwork(const QString &suffix, int secondOctet)
    : m_nSecondOctet(secondOctet)
{
    m_strPrefix = QStringLiteral("kt%1").arg(getpid());
    if (!suffix.isEmpty())
        m_strPrefix += '-' + suffix;
}

CTestNetwork::~CTestNetwork()
{
    Destroy();
}

QString CTestNetwork::NamespaceName(Node node) const
{
    switch (node) {
    case Node::A:
        return m_strPrefix + "-a";
    case Node::R:
        return m_strPrefix + "-r";
    case Node::B:
        break;
    }
    return m_strPrefix + "-b";
}

QString CTestNetwork::Address(int third, int fourth) const
{
    return QStringLiteral("10.%1.%2.%3").arg(m_nSecondOctet).arg(third).arg(fourth);
}

sockaddr_in CTestNetwork::SocketAddress(const QString &dotted, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, dotted.toLatin1().constData(), &address.sin_addr);
    return address;
}

bool CTestNetwork::Ip(const QStringList &arguments, QString *error, const QByteArray &input)
{
    return Run("ip", arguments, error, input);
}

bool CTestNetwork::RunIn(Node node, const QString &program, const QStringList &arguments,
                         QString *error, const QByteArray &input)
{
    return Ip(InNamespace(NamespaceName(node), program, arguments), error, input);
}

bool CTestNetwork::Create(QString *error)
{
    if (m_bCreated)
        return true;
    const QString a = NamespaceName(Node::A);
    const QString r = NamespaceName(Node::R);
    const QString b = NamespaceName(Node::B);
    const QString net = QStringLiteral("10.%1.0.0/16").arg(m_nSecondOctet);
    const auto prefix24 = [this](int third) {
        return QStringLiteral("10.%1.%2.0/24").arg(m_nSecondOctet).arg(third);
    };

    // A left-over of an earlier run with the same process id would make "netns add" fail.
    for (const QString &name : {a, r, b})
        Ip({"netns", "del", name}, nullptr);
    m_bCreated = true; // from here on Destroy() cleans up whatever was made

    QList<QStringList> commands =
        SetUpCommands({a, r, b}, {{a, LINK_A_R, HostA(), r, LINK_R_A, Router()},
                                  {r, LINK_R_B, RouterBSide(), b, LINK_B_R, HostB()}});
    commands += QList<QStringList>{
        {"-n", a, "route", "add", net, "via", Router()},
        {"-n", b, "route", "add", net, "via", RouterBSide()},
        {"-n", r, "route", "add", "unreachable", prefix24(9)},
        {"-n", r, "route", "add", "prohibit", prefix24(7)},
    };
    for (const QStringList &command : commands) {
        if (!Ip(command, error)) {
            Destroy();
            return false;
        }
    }
    // The kernel limits ICMP errors per destination (a burst of six, then one a second);
    // tests that probe quickly would see time-outs instead of the router's answers.
    for (const QStringList &setting : RouterSettings()) {
        if (!RunIn(Node::R, "sysctl", setting, error)) {
            Destroy();
            return false;
        }
    }
    // The unreachable and prohibit routes answer through a limiter of their own (about one
    // error a second per source) whose setting is host-wide, not per namespace. R therefore
    // rejects these destinations before routing, with the same ICMP codes, limited only by
    // the settings above; the routes stay as the fallback and for tools that read them.
    const QByteArray rejects = "table ip " + QByteArray(FILTER_TABLE) +
                               " {\n  chain prerouting {\n"
                               "    type filter hook prerouting priority 0; policy accept;\n"
                               "    ip daddr " +
                               prefix24(9).toLatin1() +
                               " reject with icmp type host-unreachable\n"
                               "    ip daddr " +
                               prefix24(7).toLatin1() +
                               " reject with icmp type admin-prohibited\n  }\n}\n";
    if (!RunIn(Node::R, "nft", {"-f", "-"}, error, rejects)) {
        Destroy();
        return false;
    }
    return true;
}

void CTestNetwork::Destroy()
{
    Leave();
    if (!m_bCreated)
        return;
    for (Node node : {Node::A, Node::R, Node::B})
        Ip({"netns", "del", NamespaceName(node)}, nullptr);
    m_bCreated = false;
    m_bEchoSilent = false;
    m_droppedPorts.clear();
}

bool CTestNetwork::Enter(Node node, QString *error)
{
    const EnterResult result = NamespaceCommands::Enter(NamespaceName(node), &m_nSavedNamespace);
    if (result == EnterResult::NoOwnNamespace && error)
        *error = QStringLiteral("test network: cannot open the own network namespace");
    if (result == EnterResult::CannotEnter && error)
        *error =
            QStringLiteral("test network: cannot enter %1").arg(NamespacePath(NamespaceName(node)));
    return result == EnterResult::Entered;
}

void CTestNetwork::Leave()
{
    NamespaceCommands::Leave(&m_nSavedNamespace);
}

bool CTestNetwork::WriteFilters(QString *error)
{
    // Declaring the table before deleting it makes the replacement one atomic transaction
    // that works whether or not the table exists yet.
    QByteArray rules;
    if (m_bEchoSilent)
        rules += "    icmp type echo-request drop\n";
    for (int port : m_droppedPorts)
        rules +=
            "    tcp dport " + QByteArray::number(port) + " tcp flags & (syn | ack) == syn drop\n";
    const QByteArray table = QByteArray("inet ") + FILTER_TABLE;
    const QByteArray script = "table " + table + "\ndelete table " + table + "\ntable " + table +
                              " {\n  chain input {\n"
                              "    type filter hook input priority 0; policy accept;\n" +
                              rules + "  }\n}\n";
    return RunIn(Node::B, "nft", {"-f", "-"}, error, script);
}

bool CTestNetwork::SetEchoSilent(bool silent, QString *error)
{
    m_bEchoSilent = silent;
    return WriteFilters(error);
}

bool CTestNetwork::DropTcpSyn(int port, QString *error)
{
    if (!m_droppedPorts.contains(port))
        m_droppedPorts.append(port);
    return WriteFilters(error);
}

bool CTestNetwork::ClearFilters(QString *error)
{
    m_bEchoSilent = false;
    m_droppedPorts.clear();
    return WriteFilters(error);
}

bool CTestNetwork::AllowUnprivilegedPing(Node node, QString *error)
{
    return RunIn(node, "sysctl", {"-qw", "net.ipv4.ping_group_range=0 2147483647"}, error);
}
