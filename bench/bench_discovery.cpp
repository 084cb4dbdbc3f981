// The discovery sweep against fping on the same addresses in the same run: 1,024 loopback
// addresses that answer and 1,024 whose echo requests a firewall rule drops, both at a
// 200 ms time-out. Prints seconds for each side and their ratio.
//
// Then the scanner's range method with service tests: 254 addresses of which every tenth
// answers, with domain (53) and snmp (161) ticked and no server behind them, so each answering
// host waits out every probe; the whole scan against the slowest scan of a single answering
// host (aim: within 1.5x).
//
// Needs root: it re-runs itself inside private network and mount namespaces, where the
// loopback is the only interface and the rule lives, so nothing leaves the machine.
// Usage: sudo build/bench/bench_discovery [runs]   (default 3; the median run counts)

#include "discovery/DiscoveryScanner.h"
#include "discovery/IcmpSweep.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int TIMEOUT_MS = 200;
constexpr const char *INSIDE_ENV = "KORRIMAT_BENCH_DISCOVERY_INSIDE";
// 127.0.0.0 .. 127.0.3.255 answer; 127.1.0.0 .. 127.1.3.255 are dropped.
constexpr const char *ANSWERING_FIRST = "127.0.0.0";
constexpr const char *ANSWERING_LAST = "127.0.3.255";
constexpr const char *SILENT_FIRST = "127.1.0.0";
constexpr const char *SILENT_LAST = "127.1.3.255";
constexpr const char *RULES = "table ip benchdiscovery {\n"
                              "  chain input { type filter hook input priority 0;\n"
                              "    ip daddr 127.1.0.0/22 icmp type echo-request drop\n"
                              "    ip daddr 127.3.0.0/24 ip daddr & 0.0.0.255 != { 10, 20, 30, 40,"
                              " 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180,"
                              " 190, 200, 210, 220, 230, 240, 250 } icmp type echo-request drop\n"
                              "  }\n"
                              "}\n";
// The service scan: 127.3.0.1 .. 127.3.0.254, every tenth answering.
constexpr int SCAN_OCTET2 = 3;
constexpr int SCAN_TIMEOUT_MS = 500;
constexpr double SCAN_AIM = 1.5;

bool Run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    process.write(input);
    // nft -f - reads its rules until end of file, so stdin has to be closed before waiting for it
    // to exit.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Both ends are included, and the results are in network byte order.
std::vector<uint32_t> Addresses(const char *first, const char *last)
{
    std::vector<uint32_t> list;
    for (uint32_t a = ntohl(inet_addr(first)); a <= ntohl(inet_addr(last)); ++a)
        list.push_back(htonl(a));
    return list;
}

// Seconds for one sweep and how many answered.
double Sweep(const std::vector<uint32_t> &addresses, int &answered)
{
    // Started before the constructor, so setting up the sweep counts, just as fping's process
    // start does.
    const Clock::time_point start = Clock::now();
    CIcmpSweep sweep(addresses, TIMEOUT_MS);
    sweep.Start();
    answered = 0;
    for (;;) {
        // Only End leaves the loop; results other than Answered are passed over uncounted.
        const CIcmpSweep::Result result = sweep.Next(1000);
        if (result == CIcmpSweep::Result::End)
            break;
        if (result == CIcmpSweep::Result::Answered)
            ++answered;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for fping over the same range and how many it found alive; negative on failure.
double Fping(const QString &fping, const char *first, const char *last, int &alive)
{
    QProcess process;
    const Clock::time_point start = Clock::now();
    // No retries (-r 0), so a silent address costs one time-out as in the sweep; -i 1 sends a
    // packet each millisecond, and -a lists the live addresses on stdout.
    process.start(fping, {"-q", "-a", "-g", first, last, "-t", QString::number(TIMEOUT_MS), "-r",
                          "0", "-i", "1"});
    // The exit code is not checked, because fping exits non-zero when some addresses are
    // unreachable, which the silent range expects.
    if (!process.waitForFinished(600000))
        return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // One live address per line, so the newlines give the count.
    alive = int(process.readAllStandardOutput().count('\n'));
    return seconds;
}

// Sorts its own copy and needs at least one value. An even count takes the upper middle: of four
// values, the third smallest.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The wizard's part: answers the parameters, counts the hosts, sees the end.
class CScanRecorder : public QObject, public IScanTarget
{
public:
    ScanParameters parameters;
    int nFound = 0;
    bool bFinished = false;
    std::vector<std::string> addresses;

    void OnDeviceFound(CRefPtr<CDeviceItem> device) override
    {
        ++nFound;
        addresses.push_back(device->m_strAddress);
    }
    void OnScanStatus(const std::string &) override {}
    void OnMethodStarted(const std::string &) override {}
    void OnScanFinished() override { bFinished = true; }
    void GetHostsPath(std::string &path) override { path.clear(); }
    int GetScanParameters(ScanParameters &out) override
    {
        out = parameters;
        return out.bFastNetwork;
    }
    void OnRangeProgress(int, int) override {}
};

// Seconds for a range scan of 127.3.0.first .. 127.3.0.last with domain and snmp ticked.
double ServiceScan(int first, int last, int &found, bool &inOrder)
{
    CScanRecorder recorder;
    recorder.parameters.nOctet1 = 127;
    recorder.parameters.nOctet2 = SCAN_OCTET2;
    recorder.parameters.nStartOctet4 = first;
    recorder.parameters.nEndOctet4 = last;
    recorder.parameters.nTimeOut = SCAN_TIMEOUT_MS;
    recorder.parameters.strCommunity = "public";
    auto scanner = std::make_shared<CDiscoveryScanner>();
    scanner->Start();
    scanner->SetRequestTarget(&recorder, &recorder);
    scanner->SetReportTarget(&recorder, &recorder);
    const Clock::time_point start = Clock::now();
    scanner->SetUpScan({SCAN_METHOD_RANGE}, {{53, "domain"}, {161, "snmp"}});
    while (!recorder.bFinished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    scanner->End();
    while (!scanner->HasEnded())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    found = recorder.nFound;
    inOrder = std::is_sorted(recorder.addresses.begin(), recorder.addresses.end(),
                             [](const std::string &a, const std::string &b) {
                                 return ntohl(inet_addr(a.c_str())) < ntohl(inet_addr(b.c_str()));
                             });
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_discovery: run as root (it makes its own namespaces)\n");
        return 1;
    }
    if (!std::getenv(INSIDE_ENV)) {
        setenv(INSIDE_ENV, "1", 1);
        std::vector<char *> arguments = {
            const_cast<char *>("unshare"), const_cast<char *>("--net"),
            const_cast<char *>("--mount"), const_cast<char *>("--propagation"),
            const_cast<char *>("private"), argv[0]};
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        execvp("unshare", arguments.data());
        std::perror("bench_discovery: unshare");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QString fping = QStandardPaths::findExecutable("fping");
    if (fping.isEmpty())
        fping = QStandardPaths::findExecutable("fping", {"/usr/bin", "/usr/sbin", "/bin"});
    if (fping.isEmpty()) {
        std::fprintf(stderr, "bench_discovery: fping is not installed\n");
        return 1;
    }
    if (!Run("ip", {"link", "set", "lo", "up"}) || !Run("nft", {"-f", "-"}, RULES))
        return 1;
    // The scanner's reverse lookups go to a resolver on loopback (none listens), never to the
    // machine's own name server.
    QTemporaryDir resolver;
    const QString resolvConf = resolver.filePath(QStringLiteral("resolv.conf"));
    QFile conf(resolvConf);
    if (!conf.open(QIODevice::WriteOnly) || conf.write("nameserver 127.0.0.1\n") < 0)
        return 1;
    conf.close();
    if (!Run("mount", {"--bind", resolvConf, "/etc/resolv.conf"}))
        return 1;

    struct CFigure
    {
        const char *name;
        const char *first;
        const char *last;
    };
    const CFigure figures[] = {{"answering", ANSWERING_FIRST, ANSWERING_LAST},
                               {"silent", SILENT_FIRST, SILENT_LAST}};
    for (const CFigure &figure : figures) {
        const std::vector<uint32_t> addresses = Addresses(figure.first, figure.last);
        std::vector<double> ours, theirs;
        int answered = 0, alive = 0;
        for (int run = 0; run < runs; ++run) {
            ours.push_back(Sweep(addresses, answered));
            const double seconds = Fping(fping, figure.first, figure.last, alive);
            if (seconds < 0) {
                std::fprintf(stderr, "bench_discovery: fping did not finish\n");
                return 1;
            }
            theirs.push_back(seconds);
        }
        const double sweep = Median(ours), reference = Median(theirs);
        std::printf("%s: %zu addresses %s..%s at %d ms, %d answered (fping: %d alive)\n",
                    figure.name, addresses.size(), figure.first, figure.last, TIMEOUT_MS, answered,
                    alive);
        std::printf("%s: sweep %.3f s, fping %.3f s", figure.name, sweep, reference);
        if (answered == 0)
            std::printf(" (one echo at a time would wait %.0f s)",
                        addresses.size() * TIMEOUT_MS / 1000.0);
        std::printf("\n");
        std::printf("%s ratio (sweep / fping): %.2f\n", figure.name, sweep / reference);
    }

    // Single answering hosts first (the first, a middle and the last), then the whole range.
    double slowest = 0;
    for (const int host : {10, 130, 250}) {
        int found = 0;
        bool inOrder = true;
        const double seconds = ServiceScan(host, host, found, inOrder);
        std::printf("service scan of 127.%d.0.%d alone: %.2f s, %d found\n", SCAN_OCTET2, host,
                    seconds, found);
        slowest = std::max(slowest, seconds);
    }
    std::vector<double> whole;
    int found = 0;
    bool inOrder = true;
    for (int run = 0; run < runs; ++run) {
        bool ordered = true;
        whole.push_back(ServiceScan(1, 254, found, ordered));
        inOrder = inOrder && ordered;
    }
    const double scan = Median(whole);
    const auto [low, high] = std::minmax_element(whole.begin(), whole.end());
    std::printf("service scan of 254 addresses at %d ms, domain and snmp: %.2f s (%.2f-%.2f), "
                "%d found, %s\n",
                SCAN_TIMEOUT_MS, scan, *low, *high, found,
                inOrder ? "in address order" : "NOT IN ADDRESS ORDER");
    const double ratio = scan / slowest;
    std::printf("ratio (254 addresses / slowest single host): %.2f; aim %.1f: %s\n", ratio,
                SCAN_AIM, ratio <= SCAN_AIM ? "met" : "missed");
    return inOrder && found == 25 ? 0 : 1;
}
