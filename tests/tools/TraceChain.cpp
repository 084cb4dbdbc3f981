#include "TraceChain.h"

#include "tests/common/NamespaceCommands.h"

#include <unistd.h>

using namespace NamespaceCommands;

namespace {

constexpr int COMMAND_TIMEOUT_MS = 30000;
constexpr const char *FILTER_TABLE = "kttrace";

bool Run(const QString &program, const QStringList &arguments, QString *error,
         QByteArray *output = nullptr, const QByteArray &input = QByteArray())
{
    const CProgramRun run = RunProgram(program, arguments, COMMAND_TIMEOUT_MS, input, false);
    if (output)
        *output = run.output;
    if (!run.bOk && error)
        *error = QStringLiteral("trace chain: \"%1 %2\" failed: %3 %4")
                     .arg(program, arguments.join(' '), QString::fromLocal8Bit(run.output),
                          QString::fromLocal8Bit(run.errors).trimmed());
    return run.bOk;
}

} // namespace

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
    return Run("ip", InNamespace(Name(node), program, arguments), error, output, input);
}

bool CTraceChain::Create(QString *error)
{
    if (m_bCreated)
        return true;
    const QString h = Name(Node::Here), r1 = Name(Node::R1), r2 = Name(Node::R2),
                  f = Name(Node::Far);
    for (const QString &name : {h, r1, r2, f})
        Run("ip", {"netns", "del", name}, nullptr);
    m_bCreated = true;
    const auto net = [this](int third) {
        return QStringLiteral("10.%1.%2.0/24").arg(m_nSecondOctet).arg(third);
    };
    QList<QStringList> commands =
        SetUpCommands({h, r1, r2, f}, {{h, "h-r1", Address(1, 2), r1, "r1-h", Address(1, 1)},
                                       {r1, "r1-r2", Address(2, 1), r2, "r2-r1", Address(2, 2)},
                                       {r2, "r2-f", Address(3, 1), f, "f-r2", Address(3, 2)}});
    commands += QList<QStringList>{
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
    for (Node router : {Node::R1, Node::R2}) {
        for (const QStringList &setting : RouterSettings()) {
            if (!RunIn(router, "sysctl", setting, error)) {
                Destroy();
                return false;
            }
        }
    }
    return true;
}

void CTraceChain::Destroy()
{
    Leave();
    if (!m_bCreated)
        return;
    for (Node node : {Node::Here, Node::R1, Node::R2, Node::Far})
        Run("ip", {"netns", "del", Name(node)}, nullptr);
    m_bCreated = false;
}

bool CTraceChain::Enter(QString *error)
{
    const bool ok =
        NamespaceCommands::Enter(Name(Node::Here), &m_nSavedNamespace) == EnterResult::Entered;
    if (!ok && error)
        *error =
            QStringLiteral("trace chain: cannot enter %1").arg(NamespacePath(Name(Node::Here)));
    return ok;
}

void CTraceChain::Leave()
{
    NamespaceCommands::Leave(&m_nSavedNamespace);
}

bool CTraceChain::SetSilent(Node router, bool silent, QString *error)
{
    const QByteArray table = QByteArray("inet ") + FILTER_TABLE;
    QByteArray script = "table " + table + "\ndelete table " + table + "\n";
    if (silent)
        script += "table " + table +
                  " {\n  chain output {\n"
                  "    type filter hook output priority 0; policy accept;\n"
                  "    icmp type time-exceeded drop\n  }\n}\n";
    return RunIn(router, "nft", {"-f", "-"}, error, nullptr, script);
}
