// The cost of one echo to 127.0.0.1 (wall time): SendEcho (the thread's handle), the platform
// entry point on one handle kept for the run (as the poll thread and the tools keep theirs),
// and the system's `ping -f -c count` in the same run (its start-up included, spread over the
// echoes). Each figure ends with its ratio line. Run it as root or under `unshare -rn`, so
// that ping may flood and the echoes stay on a private loopback.
// Usage: bench_icmp [count] (default 20000).

#include "monitor/IcmpEcho.h"
#include "platform/Icmp.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct PingFigures
{
    bool ok = false;
    double wallUs = 0;   // whole run
    double rttAvgUs = 0; // its own "rtt min/avg/max/mdev" summary
};

PingFigures RunPing(int count, bool flood)
{
    PingFigures figures;
    QString ping = QStandardPaths::findExecutable("ping");
    if (ping.isEmpty())
        ping = QStandardPaths::findExecutable("ping", {"/usr/bin", "/bin"});
    if (ping.isEmpty())
        return figures;
    // Flooding sends the next request as soon as the answer is in, like a loop of echoes;
    // only root may flood, others are held to one request every 2 ms.
    QStringList arguments{"-c", QString::number(count), "-q", "-n"};
    arguments += flood ? QStringList{"-f"} : QStringList{"-i", "0.002"};
    arguments += "127.0.0.1";
    QProcess process;
    const Clock::time_point start = Clock::now();
    process.start(ping, arguments);
    if (!process.waitForFinished(600000))
        return figures;
    figures.wallUs = MicrosecondsSince(start);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpression summary(R"(= ([\d.]+)/([\d.]+)/([\d.]+)/([\d.]+) ms)");
    const QRegularExpressionMatch match = summary.match(output);
    if (process.exitCode() != 0 || !match.hasMatch()) {
        std::fprintf(stderr, "ping failed: %s\n", qPrintable(output));
        return figures;
    }
    figures.rttAvgUs = match.captured(2).toDouble() * 1000.0;
    figures.ok = true;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    if (!LoadIcmpLibrary()) {
        std::fprintf(stderr, "no ICMP socket can be opened (needs root or ping_group_range)\n");
        return 1;
    }
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Warm up caches and the neighbour table before measuring.
    int responseTime = 0;
    for (int i = 0; i < 50; ++i)
        SendEcho(loopback, 1000, responseTime);

    int failed = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (SendEcho(loopback, 1000, responseTime) != 0)
            ++failed;
    }
    const double sendEchoUs = MicrosecondsSince(start) / count;

    const CIcmpEntryPoints *entry = GetIcmpEntryPoints();
    Platform::IcmpHandle handle = entry->IcmpCreateFile();
    alignas(Platform::IcmpEchoReply) uint8_t reply[ICMP_REPLY_BUFFER_SIZE];
    start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!entry->IcmpSendEcho(handle, loopback.sin_addr.s_addr, ICMP_ECHO_DATA,
                                 ICMP_ECHO_DATA_SIZE, nullptr, reply, sizeof(reply), 1000))
            ++failed;
    }
    const double handleUs = MicrosecondsSince(start) / count;
    const Platform::IcmpSocketKind kind = Platform::IcmpHandleSocketKind(handle);
    entry->IcmpCloseHandle(handle);

    const bool flood = geteuid() == 0;
    const PingFigures ping = RunPing(count, flood);

    std::printf("echoes to 127.0.0.1: %d (failed %d), socket: %s\n\n", count, failed,
                kind == Platform::IcmpSocketKind::Raw ? "raw" : "datagram");
    if (!ping.ok) {
        std::printf("SendEcho, thread's handle: %9.1f us/echo\n", sendEchoUs);
        std::printf("IcmpSendEcho, one handle:    %9.1f us/echo\n", handleUs);
        std::printf("ping: not available, no ratio\n");
        return 1;
    }
    const double pingUs = flood ? ping.wallUs / count : ping.rttAvgUs;
    const char *pingName = flood ? "ping -f, wall" : "ping rtt avg (no flood: not root)";
    std::printf("SendEcho, thread's handle: %9.1f us/echo\n", sendEchoUs);
    std::printf("%-28s %9.1f us/echo\n", pingName, pingUs);
    std::printf("ratio SendEcho / ping:       %9.2f\n\n", sendEchoUs / pingUs);
    std::printf("IcmpSendEcho, one handle:    %9.1f us/echo\n", handleUs);
    std::printf("%-28s %9.1f us/echo\n", pingName, pingUs);
    std::printf("ratio one handle / ping:     %9.2f\n", handleUs / pingUs);
    return failed ? 1 : 0;
}
