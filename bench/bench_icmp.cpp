// The cost of one echo to 127.0.0.1 (wall time): SendEcho (the thread's handle), the platform
// entry point on one handle kept for the run (as the poll thread and the tools keep theirs),
// and the system's `ping -f -c n` in the same run (its start-up included, spread over the
// echoes). The three take turns in blocks of count / 5 echoes, so that a busy moment of the
// machine falls on all of them; each figure is the median of the blocks with their range, and
// ends with its ratio line. Run it as root or under `unshare -rn`, so that ping may flood and the
// echoes stay on a private loopback.
// Usage: bench_icmp [count] (default 20000).

#include "monitor/IcmpEcho.h"
#include "platform/Icmp.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

    constexpr int BLOCKS = 5;
    const int block = std::max(1, count / BLOCKS);
    const CIcmpEntryPoints *entry = GetIcmpEntryPoints();
    Platform::IcmpHandle handle = entry->IcmpCreateFile();
    alignas(Platform::IcmpEchoReply) uint8_t reply[ICMP_REPLY_BUFFER_SIZE];
    const Platform::IcmpSocketKind kind = Platform::IcmpHandleSocketKind(handle);
    const bool flood = geteuid() == 0;

    int failed = 0;
    std::vector<double> sendEchoBlocks, handleBlocks, pingBlocks;
    PingFigures ping;
    for (int b = 0; b < BLOCKS; ++b) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < block; ++i) {
            if (SendEcho(loopback, 1000, responseTime) != 0)
                ++failed;
        }
        sendEchoBlocks.push_back(MicrosecondsSince(start) / block);

        start = Clock::now();
        for (int i = 0; i < block; ++i) {
            if (!entry->IcmpSendEcho(handle, loopback.sin_addr.s_addr, ICMP_ECHO_DATA,
                                     ICMP_ECHO_DATA_SIZE, nullptr, reply, sizeof(reply), 1000))
                ++failed;
        }
        handleBlocks.push_back(MicrosecondsSince(start) / block);

        ping = RunPing(block, flood);
        if (!ping.ok)
            break;
        pingBlocks.push_back(flood ? ping.wallUs / block : ping.rttAvgUs);
    }
    entry->IcmpCloseHandle(handle);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto low = [](const std::vector<double> &v) {
        return *std::min_element(v.begin(), v.end());
    };
    const auto high = [](const std::vector<double> &v) {
        return *std::max_element(v.begin(), v.end());
    };
    const double sendEchoUs = median(sendEchoBlocks);
    const double handleUs = median(handleBlocks);

    std::printf("echoes to 127.0.0.1: %d blocks of %d each side (failed %d), socket: %s\n\n",
                BLOCKS, block, failed, kind == Platform::IcmpSocketKind::Raw ? "raw" : "datagram");
    if (pingBlocks.size() < size_t(BLOCKS)) {
        std::printf("SendEcho, thread's handle: %9.1f us/echo\n", sendEchoUs);
        std::printf("IcmpSendEcho, one handle:    %9.1f us/echo\n", handleUs);
        std::printf("ping: not available, no ratio\n");
        return 1;
    }
    const double pingUs = median(pingBlocks);
    const char *pingName = flood ? "ping -f, wall" : "ping rtt avg (no flood: not root)";
    std::vector<double> sendRatios, handleRatios;
    for (size_t i = 0; i < pingBlocks.size(); ++i) {
        sendRatios.push_back(sendEchoBlocks[i] / pingBlocks[i]);
        handleRatios.push_back(handleBlocks[i] / pingBlocks[i]);
    }
    std::printf("SendEcho, thread's handle:   %9.1f us/echo (%.1f-%.1f)\n", sendEchoUs,
                low(sendEchoBlocks), high(sendEchoBlocks));
    std::printf("%-28s %9.1f us/echo (%.1f-%.1f)\n", pingName, pingUs, low(pingBlocks),
                high(pingBlocks));
    std::printf("ratio SendEcho / ping:       %9.2f (per block %.2f-%.2f)\n\n", sendEchoUs / pingUs,
                low(sendRatios), high(sendRatios));
    std::printf("IcmpSendEcho, one handle:    %9.1f us/echo (%.1f-%.1f)\n", handleUs,
                low(handleBlocks), high(handleBlocks));
    std::printf("%-28s %9.1f us/echo\n", pingName, pingUs);
    std::printf("ratio one handle / ping:     %9.2f (per block %.2f-%.2f)\n", handleUs / pingUs,
                low(handleRatios), high(handleRatios));
    return failed ? 1 : 0;
}
