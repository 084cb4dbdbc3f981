#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the test networks share to build hosts and routers in network namespaces: running
// ip, sysctl and nft without a shell, the commands that make namespaces and join them by
// virtual Ethernet links, the settings of a router, and moving the calling thread into a
// namespace and back.
namespace NamespaceCommands {

// The program's path from PATH or the system folders; the bare name when neither has it.
QString FindTool(const QString &name);

struct CProgramRun
{
    // It started, ended within the time-out and exited with 0.
    bool bOk = false;
    // Its standard output, with its error output when merged.
    QByteArray output;
    QByteArray errors;
};
// Runs the program with the arguments, input written to its standard input; a program that
// does not end within the time-out is killed.
CProgramRun RunProgram(const QString &program, const QStringList &arguments, int timeoutMs,
                       const QByteArray &input, bool mergeErrors);
// The arguments of ip that run the program inside the namespace.
QStringList InNamespace(const QString &name, const QString &program, const QStringList &arguments);

// A link made directly between two namespaces (so interface names need only be unique in
// their own namespace), with an address and a /24 on each end.
struct CVethLink
{
    QString strNamespaceA, strInterfaceA, strAddressA;
    QString strNamespaceB, strInterfaceB, strAddressB;
};
// The ip commands that add the namespaces with their loopback up, then the links, their
// addresses and the links up, in that order.
QList<QStringList> SetUpCommands(const QStringList &namespaces, const QList<CVethLink> &links);
// The sysctl arguments of a router: it forwards, and sends its ICMP errors without the
// kernel's limit (a burst of six per destination, then one a second), so tests may probe
// as fast as they like.
QList<QStringList> RouterSettings();

// Moves the calling thread into the namespace that `ip netns` named; the first call keeps
// the thread's own namespace in *saved (the calling thread's: another thread of the process
// may be elsewhere).
enum class EnterResult { Entered, NoOwnNamespace, CannotEnter };
EnterResult Enter(const QString &name, int *saved);
// Returns the thread to the namespace kept in *saved, if any.
void Leave(int *saved);
// The path Enter() opens for the namespace.
QString NamespacePath(const QString &name);

} // namespace NamespaceCommands
