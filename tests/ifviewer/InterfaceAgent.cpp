/*
 * Runs a real net-snmp agent in a network namespace of its own, joined to the test's side by a
 * veth pair, so that tests have links they can switch and an agent they can pause. Start builds
 * the links, writes the agent's configuration, launches it and waits until the interfaces read up;
 * Destroy takes all of it down and also runs from the destructor. The query methods call the
 * net-snmp command line tools and return their text.
 */
#include "InterfaceAgent.h"

#include "tests/common/TestPeers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <signal.h>
#include <unistd.h>

namespace {

// Limits each tool run separately; the wait for the agent's first good answers has its own limit
// below.
constexpr int COMMAND_TIMEOUT_MS = 20000;
constexpr int AGENT_START_MS = 10000;

// Error output is merged into the result, so a failed command's message reaches the caller with
// the rest. A tool that crashed reports -1, which callers treat like any other nonzero code.
QByteArray RunTool(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(COMMAND_TIMEOUT_MS);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll();
}

} // namespace

// The number becomes the third octet of 10.196.n.0/24, so it must fit in 0 to 255, and agents
// alive at the same time need different numbers.
CInterfaceAgent::CInterfaceAgent(int n)
    : m_n(n)
{}

CInterfaceAgent::~CInterfaceAgent()
{
    Destroy();
}

bool CInterfaceAgent::Available()
{
    return TestPeers::CanUseNamespaces();
}

// Extra configuration in the form Start takes. The community is tied to a source network, a v2c
// group and a read-only view of everything below .1. The user is accepted only with encryption,
// and its name fills %3 in both of its lines.
QString CInterfaceAgent::VersionLimitedConfig() const
{
    // rocommunity would grant v1 too; a group of the v2c security model grants v2c alone.
    return QStringLiteral("com2sec ktv2only 10.196.%1.0/24 %2\n"
                          "group ktv2group v2c ktv2only\n"
                          "view ktall included .1\n"
                          "access ktv2group \"\" v2c noauth exact ktall none none\n"
                          "createUser %3 SHA-256 \"%4\" AES \"%5\"\n"
                          "rouser %3 priv\n")
        .arg(m_n)
        .arg(V2C_ONLY_COMMUNITY, V3_USER, V3_AUTH_PASS, V3_PRIV_PASS);
}

// Version 1 is the number SNMP messages carry for v2c; v1 itself is 0.
CSnmpSecurity CInterfaceAgent::V2cOnlySecurity()
{
    CSnmpSecurity security;
    security.m_nVersion = 1;
    security.m_strCommunity = V2C_ONLY_COMMUNITY;
    return security;
}

// Has to agree with the createUser line in VersionLimitedConfig in name, protocols and both
// passphrases, or the agent rejects the request.
CSnmpSecurity CInterfaceAgent::V3UserSecurity()
{
    CSnmpSecurity security;
    security.m_nVersion = 3;
    security.m_strUser = V3_USER;
    security.m_level = SnmpSecurityLevel::AuthPriv;
    security.m_auth = SnmpAuthProtocol::Sha256;
    security.m_strAuthPass = V3_AUTH_PASS;
    security.m_priv = SnmpPrivProtocol::Aes128;
    security.m_strPrivPass = V3_PRIV_PASS;
    return security;
}

// Turns the security settings into options for the net-snmp tools, so that they can ask with the
// same credentials. Versions other than 3 need only a community; for version 3 the passphrases are
// added as far as the level uses them.
QStringList CInterfaceAgent::NetSnmpOptions(const CSnmpSecurity &security)
{
    if (security.m_nVersion != 3)
        return {"-v", SnmpSecurityText::VersionName(security.m_nVersion), "-c",
                QString::fromStdString(security.m_strCommunity)};
    QStringList options{"-v", "3", "-u", QString::fromStdString(security.m_strUser), "-l",
                        SnmpSecurityText::LevelName(security.m_level)};
    if (security.UsesAuth())
        options << "-a" << SnmpSecurityText::AuthName(security.m_auth) << "-A"
                << QString::fromStdString(security.m_strAuthPass);
    if (security.UsesPriv())
        options << "-x" << SnmpSecurityText::PrivName(security.m_priv) << "-X"
                << QString::fromStdString(security.m_strPrivPass);
    return options;
}

// The agent's end of the veth pair; the test's end is .1. Number 5 gives 10.196.5.2.
QString CInterfaceAgent::Address() const
{
    return QStringLiteral("10.196.%1.2").arg(m_n);
}

QString CInterfaceAgent::Namespace() const
{
    return QStringLiteral("kt%1-if%2").arg(getpid()).arg(m_n);
}

// On failure the error text holds the whole command and its output. It is left untouched on
// success, and callers that do not care pass null.
bool CInterfaceAgent::Run(const QStringList &arguments, QString *error) const
{
    int code = 0;
    const QByteArray output = RunTool(QStringLiteral("/usr/sbin/ip"), arguments, &code);
    if (code != 0 && error)
        *error = QStringLiteral("\"ip %1\" failed: %2")
                     .arg(arguments.join(' '), QString::fromLocal8Bit(output).trimmed());
    return code == 0;
}

// A failed start leaves behind what was already built, and Destroy or the destructor clears it
// away.
bool CInterfaceAgent::Start(const QString &extraConfig, QString *error)
{
    const QString ns = Namespace();
    // Linux allows 15 characters for a link name. A seven-digit process id and a three-digit
    // number make 3 + 7 + 1 + 3 = 14.
    const QString outer = QStringLiteral("ktv%1n%2").arg(getpid()).arg(m_n);
    // Set before the first command, so Destroy also cleans up when a later command fails.
    m_bCreated = true;
    // The order matters: the namespace comes before everything inside it, and IPv6 is switched off
    // before the ifb links come up. With lo and the inner end the namespace has four links, the
    // number AllLinksUp expects.
    const QList<QStringList> commands{
        {"netns", "add", ns},
        {"-n", ns, "link", "set", "lo", "up"},
        {"-n", ns, "link", "add", "ifb0", "type", "ifb"},
        {"-n", ns, "link", "add", "ifb1", "type", "ifb"},
        // The ifb driver counts what the links send as received, and IPv6 sends router
        // solicitations and listener reports after a link comes up: without IPv6 on them the
        // quiet links' counters stay still between two reads.
        {"netns", "exec", ns, "sh", "-c",
         "[ ! -d /proc/sys/net/ipv6 ] || for l in ifb0 ifb1; do "
         "echo 1 > /proc/sys/net/ipv6/conf/$l/disable_ipv6 || exit 1; done"},
        // The inner end is made in its namespace at once: test programs running at the same
        // time all name it alike.
        {"link", "add", outer, "type", "veth", "peer", "name", INNER_LINK, "netns", ns},
        // A fixed hardware address: a random one whose bytes are all printable is shown by
        // net-snmp as a string instead of hex, and the comparisons would differ by chance.
        {"-n", ns, "link", "set", INNER_LINK, "address",
         QStringLiteral("02:4b:54:00:00:%1").arg(m_n & 0xff, 2, 16, QLatin1Char('0'))},
        {"addr", "add", QStringLiteral("10.196.%1.1/24").arg(m_n), "dev", outer},
        {"link", "set", outer, "up"},
        {"-n", ns, "addr", "add", Address() + "/24", "dev", INNER_LINK},
        {"-n", ns, "link", "set", "ifb0", "up"},
        {"-n", ns, "link", "set", "ifb1", "up"},
        {"-n", ns, "link", "set", INNER_LINK, "up"},
    };
    for (const QStringList &command : commands) {
        if (!Run(command, error))
            return false;
    }

    // The process id can be reused, so leftovers of an earlier run under the same name are removed
    // first.
    m_strDir = QDir::tempPath() + QStringLiteral("/kt-ifagent-%1-%2").arg(getpid()).arg(m_n);
    QDir(m_strDir).removeRecursively();
    QDir().mkpath(m_strDir + "/persist");
    QFile config(m_strDir + "/snmpd.conf");
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // Requests are accepted from the agent's own subnet only, which includes the test's end of the
    // pair. The caller's lines follow, so they can add access but do not replace this community.
    config.write(QStringLiteral("rocommunity %1 10.196.%2.0/24\nsysName if-agent\n")
                     .arg(COMMUNITY)
                     .arg(m_n)
                     .toLatin1());
    config.write(extraConfig.toLatin1());
    config.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the state that net-snmp stores between runs, such as created users, inside the
    // temporary directory.
    environment.insert("SNMP_PERSISTENT_DIR", m_strDir + "/persist");
    environment.insert("MIBS", QString());
    m_agent.setProcessEnvironment(environment);
    m_agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // ip netns exec replaces itself with the agent, so the process is the agent.
    m_agent.start(QStringLiteral("/usr/sbin/ip"),
                  {"netns", "exec", ns, "/usr/sbin/snmpd", "-f", "-C", "-c",
                   m_strDir + "/snmpd.conf", "-I", "-smux", "-Lf", m_strDir + "/snmpd.log",
                   QStringLiteral("udp:%1:161").arg(Address())});
    if (!m_agent.waitForStarted(COMMAND_TIMEOUT_MS)) {
        if (error)
            *error = QStringLiteral("snmpd did not start");
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // A link comes up a moment after it is set up, and the agent reads the links only every
    // few seconds: ready once every interface reads up.
    while (clock.elapsed() < AGENT_START_MS) {
        if (AllLinksUp())
            return true;
        QThread::msleep(200);
    }
    if (error)
        *error = QStringLiteral("snmpd in %1 did not answer").arg(ns);
    return false;
}

// May be called repeatedly or after a failed start, since each part is removed only if it exists.
// The agent is stopped before its namespace goes, because a running process would keep the
// namespace alive.
void CInterfaceAgent::Destroy()
{
    // A paused agent would not act on the request to terminate until it is continued, so it is
    // woken first.
    if (m_agent.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_agent.processId()), SIGCONT);
        m_agent.terminate();
        if (!m_agent.waitForFinished(5000)) {
            m_agent.kill();
            m_agent.waitForFinished(2000);
        }
    }
    if (m_bCreated) {
        // The outer end goes with its peer when the namespace is removed.
        Run({"netns", "del", Namespace()}, nullptr);
        // Normally the link is already gone and this fails, so the result is ignored. It matters
        // when the namespace could not be deleted.
        Run({"link", "del", QStringLiteral("ktv%1n%2").arg(getpid()).arg(m_n)}, nullptr);
        m_bCreated = false;
    }
    // The path is empty when Start failed before creating the directory. QDir takes an empty path
    // as the current directory, which must not be deleted.
    if (!m_strDir.isEmpty())
        QDir(m_strDir).removeRecursively();
}

bool CInterfaceAgent::SetLink(const QString &link, bool up, QString *error)
{
    return Run({"-n", Namespace(), "link", "set", link, up ? "up" : "down"}, error);
}

// A stopped agent keeps its port open but does not answer, so requests time out instead of being
// refused.
void CInterfaceAgent::Pause(bool pause)
{
    if (m_agent.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_agent.processId()), pause ? SIGSTOP : SIGCONT);
}

// One attempt with a one-second limit, so asking a paused agent fails quickly. Any failure gives
// an empty string.
QString CInterfaceAgent::SnmpGet(const QString &oid) const
{
    int code = 0;
    const QByteArray output =
        RunTool(QStringLiteral("snmpget"),
                {"-v1", "-c", COMMUNITY, "-On", "-t", "1", "-r", "0", Address(), oid}, &code);
    if (code != 0)
        return QString();
    // From ".1.3.6.1.2.1.2.2.1.8.1 = INTEGER: 1" this keeps "INTEGER: 1".
    const qsizetype equals = output.indexOf(" = ");
    return equals < 0 ? QString() : QString::fromLatin1(output.mid(equals + 3)).trimmed();
}

// Walks the interfaces' operational status column, asking for the next object after the last one
// until an answer lies outside it. An interface that is not up ends the walk with false.
bool CInterfaceAgent::AllLinksUp() const
{
    const QString column = QStringLiteral(".1.3.6.1.2.1.2.2.1.8.");
    // Drops the first and last dot, giving the column itself, whose next object is the first
    // interface.
    QString oid = column.mid(1, column.size() - 2);
    int rows = 0;
    for (;;) {
        const QStringList answer = SnmpGetNext({oid});
        if (answer.size() != 1 || !answer.front().startsWith(column))
            break;
        if (!answer.front().endsWith(QLatin1String("= INTEGER: 1")))
            return false;
        ++rows;
        // The next request continues from the object just returned, again without its leading dot.
        oid = answer.front().section(' ', 0, 0).mid(1);
    }
    // An agent that does not answer yet yields no rows, so a minimum is needed: lo, ifb0, ifb1 and
    // the inner end make four.
    return rows >= 4;
}

// Sends all the objects in one request and returns the non-empty lines of output. The exit code is
// not examined, so after a failure the lines are the tool's error text, and the caller has to
// check what it got, as AllLinksUp does with the prefix.
QStringList CInterfaceAgent::SnmpGetNext(const QStringList &oids) const
{
    QStringList arguments{"-v1", "-c", COMMUNITY, "-On", "-t", "1", "-r", "0", Address()};
    arguments += oids;
    int code = 0;
    const QByteArray output = RunTool(QStringLiteral("snmpgetnext"), arguments, &code);
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << QString::fromLatin1(line).trimmed();
    }
    return lines;
}
