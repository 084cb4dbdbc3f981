// One monitoring round over a map of 1,000 echo-only loopback devices, every tenth silent (its
// echoes dropped by nftables), 200 ms time-out, every device each period (the poll pool), with
// the real log window taking every line, against `fping -i 0` sending the same 1,000 echoes
// with the same time-out. The two take turns, round after round, in one run: for each, the
// wall time and the CPU time of a round (ours: the whole process from the tick until every
// result is in and shown; fping: its own process, start-up included), the ratio per pair, and
// the latency of our event loop while a round runs (how late a 5 ms timer fires, p99).
// Aims: our CPU at most 3x fping's, the p99 under 16 ms; a miss prints how far.
//
// Needs root: it moves itself into a network namespace of its own first (loopback only,
// the silent range dropped there), so nothing leaves the machine.
// Usage: bench_pollround [devices] [rounds]  (default 1000 devices, 7 rounds each side)

#include "app/LogBar.h"
#include "history/KastrelDoc.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "tests/common/DeviceListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int PERIOD_SECONDS = 12;
constexpr int TIMEOUT_MS = 200;
constexpr int PROBE_TIMER_MS = 5;
constexpr double CPU_AIM = 3.0;
constexpr double LATENCY_AIM_MS = 16.0;
constexpr const char *SILENT_RANGE = "127.2.0.0/16";
bool EnterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare(CLONE_NEWNET) (run as root)");
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        close(fd);
    if (!up) {
        std::perror("bringing up lo");
        return false;
    }
    QProcess nft;
    nft.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(QByteArray("table ip bench_pollround {\n"
                         "  chain in {\n"
                         "    type filter hook input priority 0; policy accept;\n"
                         "    ip daddr ") +
              SILENT_RANGE + " icmp type echo-request drop\n  }\n}\n");
    nft.closeWriteChannel();
    if (!nft.waitForFinished(10000) || nft.exitCode() != 0) {
        std::fprintf(stderr, "nft failed: %s\n", nft.readAllStandardError().constData());
        return false;
    }
    return true;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The map: devices in list order; repaints go to a widget as the canvas's would.
class CBenchView : public CDeviceListView
{
public:
    QWidget *canvas = nullptr;

    void GetAllDevices(std::vector<CDeviceItem *> &all) override
    {
        all.clear();
        for (auto &device : devices)
            all.push_back(device.get());
    }
    CDeviceItem *GetSelectedDevice() override { return nullptr; }
    void RepaintHost(const CDeviceItem &device) override
    {
        const int index = device.m_nDeviceId - 1;
        canvas->update((index % 40) * 30, (index / 40) * 30, 30, 30);
    }
    void SetModifiedFlag() override {}
    void SwitchEditModeOff() override {}
};

// The log window: every line goes to the program's own log bar, in its colour.
class CBenchNotifier : public IMapNotifier
{
public:
    CLogBar *log = nullptr;
    void AddLogLine(uint32_t colour, const std::string &text) override
    {
        log->AppendLine(QString::fromStdString(text), colour);
    }
    void DeviceChanged(CHistoryDatabase *, const CDeviceItem &) override {}
    void Speak(const std::string &) override {}
    void MailText(const std::string &) override {}
};

// How late a 5 ms timer fires on the user-interface thread.
class CLatencyProbe
{
public:
    CLatencyProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_nLast)
                m_samples.push_back(std::max<qint64>(0, now - m_nLast - PROBE_TIMER_MS * 1000000));
            m_nLast = now;
        });
    }
    void Start()
    {
        m_samples.clear();
        m_nLast = 0;
        m_clock.start();
        m_timer.start(PROBE_TIMER_MS);
    }
    void Stop() { m_timer.stop(); }
    double P99Ms()
    {
        if (m_samples.empty())
            return 0;
        std::sort(m_samples.begin(), m_samples.end());
        return double(m_samples[size_t(double(m_samples.size() - 1) * 0.99)]) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nLast = 0;
    std::vector<qint64> m_samples;
};

struct CFigures
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double latencyP99Ms = 0;
};

double TimevalSeconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

struct CRig
{
    QTemporaryDir dir;
    CBenchView view;
    CBenchNotifier notifier;
    QWidget canvas;
    QMainWindow frame;
    CLogBar *log = nullptr;
    std::unique_ptr<CKastrelDoc> document;
    std::unique_ptr<CMapMonitor> monitor;
    QString addressFile;

    explicit CRig(int count)
    {
        canvas.resize(1200, 800);
        canvas.show();
        log = new CLogBar(&frame);
        frame.addDockWidget(Qt::BottomDockWidgetArea, log);
        frame.resize(1200, 300);
        frame.show();
        view.canvas = &canvas;
        notifier.log = log;
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), dir.filePath("data/Sklarin.mdb"));
        document = std::make_unique<CKastrelDoc>(dir.path().toStdString() + '/');
        document->OnOpenDocument(dir.filePath(QStringLiteral("map.ksm")).toStdString());
        addressFile = dir.filePath(QStringLiteral("addresses.txt"));
        QFile addresses(addressFile);
        addresses.open(QIODevice::WriteOnly);
        for (int i = 0; i < count; ++i) {
            auto device = std::make_unique<CDeviceItem>();
            device->m_strHostName = "dev-" + std::to_string(i + 1);
            const int net = i % 10 == 9 ? 2 : 1;
            device->m_strAddress = "127." + std::to_string(net) + '.' + std::to_string(i / 250) +
                                   '.' + std::to_string(i % 250 + 1);
            device->m_nDeviceId = i + 1;
            addresses.write((device->m_strAddress + '\n').c_str());
            view.devices.push_back(std::move(device));
        }
        addresses.close();
        monitor = std::make_unique<CMapMonitor>(&view, &notifier, document.get());
        monitor->SetTimeOut(TIMEOUT_MS);
    }
};

// One round of every device, from switching monitoring on (which starts a round at once) until
// every result is in and the event loop has shown it; monitoring goes off again after it, so the
// period's own timer never starts a round between two measured ones.
CFigures RunPoolRound(CRig &rig, CLatencyProbe &latency)
{
    CFigures figures;
    QElapsedTimer wall;
    const double cpuStart = CpuSeconds();
    wall.start();
    latency.Start();
    rig.monitor->ToggleMonitor(PERIOD_SECONDS, true);
    while (rig.monitor->GetRoundChecked() < rig.monitor->GetRoundTotal() &&
           wall.elapsed() < PERIOD_SECONDS * 1000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    figures.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = CpuSeconds() - cpuStart;
    latency.Stop();
    figures.latencyP99Ms = latency.P99Ms();
    rig.monitor->ToggleMonitor(PERIOD_SECONDS, true);
    return figures;
}

// fping on the same addresses, one echo each, no wait between sends, the same time-out: its
// own process's wall and CPU time.
CFigures RunFping(const QString &fping, const QString &addressFile, bool &ok)
{
    CFigures figures;
    const QByteArray program = fping.toLocal8Bit();
    const QByteArray file = addressFile.toLocal8Bit();
    const std::string timeout = std::to_string(TIMEOUT_MS);
    char *argv[] = {const_cast<char *>(program.constData()),
                    const_cast<char *>("-i"),
                    const_cast<char *>("0"),
                    const_cast<char *>("-t"),
                    const_cast<char *>(timeout.c_str()),
                    const_cast<char *>("-r"),
                    const_cast<char *>("0"),
                    const_cast<char *>("-f"),
                    const_cast<char *>(file.constData()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ok = spawned == 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) <= 1; // 1: some addresses did not answer, as intended
    figures.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime);
    return figures;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void PrintSeries(const char *what, const std::vector<double> &values, const char *unit)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%-44s median %8.3f %s (%.3f-%.3f)\n", what, Median(values), unit, *low, *high);
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const QString fping = QStandardPaths::findExecutable(QStringLiteral("fping"));
    if (fping.isEmpty()) {
        std::fprintf(stderr, "bench_pollround: fping is not installed (apt-get install fping)\n");
        return 2;
    }
    if (!EnterPrivateNetwork())
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("map: %d echo-only loopback devices, every tenth silent; time-out %d ms; "
                "%d rounds each side, alternated\n",
                count, TIMEOUT_MS, rounds);
    CRig rig(count);
    CLatencyProbe latency;
    // The first round opens the workers' handles and marks the silent devices down; it is
    // not counted, nor is fping's first run.
    RunPoolRound(rig, latency);
    bool ok = true;
    RunFping(fping, rig.addressFile, ok);
    if (!ok) {
        std::fprintf(stderr, "bench_pollround: %s failed\n", qPrintable(fping));
        return 2;
    }

    std::vector<double> oursWall, oursCpu, oursP99, theirWall, theirCpu, cpuRatio;
    for (int i = 0; i < rounds; ++i) {
        const CFigures ours = RunPoolRound(rig, latency);
        const CFigures theirs = RunFping(fping, rig.addressFile, ok);
        if (!ok || rig.monitor->GetRoundChecked() < rig.monitor->GetRoundTotal()) {
            std::fprintf(stderr, "bench_pollround: round %d did not complete\n", i + 1);
            return 2;
        }
        oursWall.push_back(ours.wallSeconds);
        oursCpu.push_back(ours.cpuSeconds);
        oursP99.push_back(ours.latencyP99Ms);
        theirWall.push_back(theirs.wallSeconds);
        theirCpu.push_back(theirs.cpuSeconds);
        cpuRatio.push_back(ours.cpuSeconds / std::max(theirs.cpuSeconds, 1e-6));
    }
    rig.monitor->StopPollThread();

    PrintSeries("round wall, every device each period:", oursWall, "s");
    PrintSeries("wall, fping -i 0 on the same echoes:", theirWall, "s");
    PrintSeries("round CPU, every device each period:", oursCpu, "s");
    PrintSeries("CPU, fping -i 0 on the same echoes:", theirCpu, "s");
    PrintSeries("CPU ratio (ours / fping), per pair:", cpuRatio, "x");
    PrintSeries("event-loop latency p99 during a round:", oursP99, "ms");
    const double ratio = Median(cpuRatio);
    const double p99 = Median(oursP99);
    if (ratio <= CPU_AIM)
        std::printf("CPU aim (<= %.0fx fping): met\n", CPU_AIM);
    else
        std::printf("CPU aim (<= %.0fx fping): missed by %.2fx (%.0f%% over)\n", CPU_AIM,
                    ratio / CPU_AIM, (ratio / CPU_AIM - 1) * 100);
    if (p99 < LATENCY_AIM_MS)
        std::printf("latency aim (p99 < %.0f ms): met\n", LATENCY_AIM_MS);
    else
        std::printf("latency aim (p99 < %.0f ms): missed by %.1f ms\n", LATENCY_AIM_MS,
                    p99 - LATENCY_AIM_MS);
    return 0;
}
