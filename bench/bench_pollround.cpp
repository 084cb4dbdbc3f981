// One monitoring round over a map of 1,000 loopback devices, every tenth silent (its echoes
// dropped by nftables), at a 12 s period and a 200 ms time-out: every device each period
// (the poll pool) against one device per tick (the poll thread). For each mode: the time a
// full round takes, the CPU time the process spends on it, and the latency of the
// user-interface thread's event loop while it runs (how late a 5 ms timer fires, p99).
//
// One by one, a round is 1,000 ticks, 12,000 s at this period; the bench measures the same
// 1,000 devices probed back to back (each next device queued as soon as the last result is
// in), which is the fastest a one-by-one round can ever be, and reports both.
//
// Needs root: it moves itself into a network namespace of its own first (loopback only,
// the silent range dropped there), so nothing leaves the machine.
// Usage: bench_pollround [devices] (default 1000)

#include "history/KastrelDoc.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "tests/common/DeviceListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int PERIOD_SECONDS = 12;
constexpr int TIMEOUT_MS = 200;
constexpr int PROBE_TIMER_MS = 5;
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

// The log window: every line appended to a text widget.
class CBenchNotifier : public IMapNotifier
{
public:
    QPlainTextEdit *log = nullptr;
    void AddLogLine(uint32_t, const std::string &text) override
    {
        log->appendPlainText(QString::fromStdString(text).trimmed());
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
    double roundSeconds = 0;
    double cpuSeconds = 0;
    double latencyP99Ms = 0;
};

struct CRig
{
    QTemporaryDir dir;
    CBenchView view;
    CBenchNotifier notifier;
    QWidget canvas;
    QPlainTextEdit log;
    std::unique_ptr<CKastrelDoc> document;
    std::unique_ptr<CMapMonitor> monitor;

    explicit CRig(int count)
    {
        canvas.resize(1200, 800);
        canvas.show();
        log.setMaximumBlockCount(5000);
        log.show();
        view.canvas = &canvas;
        notifier.log = &log;
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), dir.filePath("data/Sklarin.mdb"));
        document = std::make_unique<CKastrelDoc>(dir.path().toStdString() + '/');
        document->OnOpenDocument(dir.filePath(QStringLiteral("map.ksm")).toStdString());
        for (int i = 0; i < count; ++i) {
            auto device = std::make_unique<CDeviceItem>();
            device->m_strHostName = "dev-" + std::to_string(i + 1);
            const int net = i % 10 == 9 ? 2 : 1;
            device->m_strAddress = "127." + std::to_string(net) + '.' + std::to_string(i / 250) +
                                   '.' + std::to_string(i % 250 + 1);
            device->m_nDeviceId = i + 1;
            view.devices.push_back(std::move(device));
        }
        monitor = std::make_unique<CMapMonitor>(&view, &notifier, document.get());
        monitor->SetTimeOut(TIMEOUT_MS);
    }
};

// Every device each period: two rounds (the first right at the start, the second at once
// after it); the figures are those of the second.
CFigures RunPool(int count)
{
    CRig rig(count);
    CLatencyProbe latency;
    CFigures figures;
    rig.monitor->ToggleMonitor(PERIOD_SECONDS, true);
    QElapsedTimer wait;
    wait.start();
    while (rig.monitor->GetLastRoundMs() < 0 && wait.elapsed() < PERIOD_SECONDS * 1000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The second round: the tick is given by hand, well before the timer's own.
    const double cpuStart = CpuSeconds();
    latency.Start();
    rig.monitor->OnTimer();
    while (rig.monitor->GetRoundChecked() < rig.monitor->GetRoundTotal() &&
           wait.elapsed() < 2 * PERIOD_SECONDS * 1000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.cpuSeconds = CpuSeconds() - cpuStart;
    figures.roundSeconds = double(rig.monitor->GetLastRoundMs()) / 1000.0;
    latency.Stop();
    figures.latencyP99Ms = latency.P99Ms();
    rig.monitor->StopMonitoring();
    rig.monitor->StopPollThread();
    return figures;
}

// One by one, back to back: the next device goes out as soon as the last one is in.
CFigures RunOneByOne(int count)
{
    CRig rig(count);
    CLatencyProbe latency;
    CFigures figures;
    int results = 0;
    QObject::connect(rig.monitor.get(), &CMapMonitor::ReadyChanged, [&](bool ready) {
        if (!ready)
            return;
        ++results;
        if (results < count)
            QTimer::singleShot(0, rig.monitor.get(), [&] { rig.monitor->OnTimer(); });
    });
    const double cpuStart = CpuSeconds();
    QElapsedTimer round;
    round.start();
    latency.Start();
    rig.monitor->ToggleMonitor(PERIOD_SECONDS, false);
    while (results < count)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.roundSeconds = double(round.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = CpuSeconds() - cpuStart;
    latency.Stop();
    figures.latencyP99Ms = latency.P99Ms();
    rig.monitor->StopMonitoring();
    rig.monitor->StopPollThread();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    if (!EnterPrivateNetwork())
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("map: %d loopback devices, every tenth silent; period %d s, time-out %d ms\n",
                count, PERIOD_SECONDS, TIMEOUT_MS);
    const CFigures pool = RunPool(count);
    const CFigures serial = RunOneByOne(count);
    const double periodRound = double(count) * PERIOD_SECONDS;

    std::printf("round time, every device each period: %.2f s\n", pool.roundSeconds);
    std::printf("round time, one by one back to back: %.2f s\n", serial.roundSeconds);
    std::printf("round time, one by one at the %d s period: %.0f s\n", PERIOD_SECONDS, periodRound);
    std::printf("round time ratio (one by one at the period / every device): %.0f\n",
                periodRound / std::max(pool.roundSeconds, 1e-3));
    std::printf("round time ratio (one by one back to back / every device): %.1f\n",
                serial.roundSeconds / std::max(pool.roundSeconds, 1e-3));
    std::printf("CPU per round, every device each period: %.3f s\n", pool.cpuSeconds);
    std::printf("CPU per round, one by one: %.3f s\n", serial.cpuSeconds);
    std::printf("CPU ratio (every device / one by one): %.2f\n",
                pool.cpuSeconds / std::max(serial.cpuSeconds, 1e-6));
    std::printf("event-loop latency p99, every device each period: %.2f ms\n", pool.latencyP99Ms);
    std::printf("event-loop latency p99, one by one: %.2f ms\n", serial.latencyP99Ms);
    std::printf("latency ratio (every device / one by one): %.2f\n",
                pool.latencyP99Ms / std::max(serial.latencyP99Ms, 1e-3));
    return 0;
}
