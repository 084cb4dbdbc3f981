// The status page in Debian's chromium (headless, driven over DevTools), three figures:
//   1. first load of the page of a map of 1,000 devices (the real headless monitor serving
//      it), against the aim of 1 s;
//   2. a round of state changes of all 1,000 devices, from the moment the monitor's map takes
//      them over (the same publisher the monitor uses, on this process's board) to the moment
//      the page shows every one of them, against the aim of 100 ms;
//   3. the headless monitor's CPU over the same rounds with no page open and with 20 pages
//      open, the ratio against the aim of 1.10.
// Run it as root inside a private network namespace, so that the 1,000 echoes stay on its own
// loopback:   unshare --net sh -c 'ip link set lo up; build/bench/bench_statuspage'
//   bench_statuspage [devices] [pages] [window-seconds]

#include "app/MapPublisher.h"
#include "map/MapCanvas.h"
#include "map/MapFile.h"
#include "map/MapHost.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"
#include "platform/Settings.h"
#include "tests/app/DevToolsPage.h"
#include "web/StatusBoard.h"
#include "web/WebServer.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <cstdio>
#include <unistd.h>
#include <vector>

using Platform::CSettings;

namespace {

constexpr int COLUMNS = 40;
constexpr int STEP_X = 60;
constexpr int STEP_Y = 70;
constexpr int PERIOD_S = 4;
constexpr int MONITOR_PORT = 8150;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void FillMap(CMapModel &model, int count)
{
    for (int i = 0; i < count; ++i) {
        CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
        device->m_strHostName = "host-" + std::to_string(i);
        device->m_strAddress =
            "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        device->m_nDeviceId = i + 1;
        device->m_nType = i % DEVICE_TYPE_COUNT;
        auto *host = new CMapHost;
        const int x = 15 + (i % COLUMNS) * STEP_X;
        const int y = 15 + (i / COLUMNS) * STEP_Y;
        host->SetRect(CoordRect(x, y, x + MAP_HOST_SIZE, y + MAP_HOST_SIZE));
        host->SetDevice(device);
        model.AppendObject(host);
    }
    model.SetNextDeviceId(count + 1);
    model.SetHostCount(count);
}

// utime + stime of a process in seconds.
double ProcessCpu(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Opens another page in the browser through its HTTP endpoint.
bool OpenPage(int devToolsPort, const QString &url)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(devToolsPort));
    if (!socket.waitForConnected(3000))
        return false;
    socket.write("PUT /json/new?" + QUrl::toPercentEncoding(url) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                 QByteArray::number(devToolsPort) + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200");
}

int DevToolsPortOf(CDevToolsPage &)
{
    // The profile folder's DevToolsActivePort names it; the page object keeps it private, so
    // it is read from the newest profile folder of this process.
    const QDir temp = QDir::temp();
    const QStringList names = temp.entryList({QStringLiteral("bench_statuspage-*")},
                                             QDir::Dirs, QDir::Time);
    for (const QString &name : names) {
        QFile file(temp.filePath(name + QStringLiteral("/DevToolsActivePort")));
        if (file.open(QIODevice::ReadOnly))
            return file.readLine().trimmed().toInt();
    }
    return 0;
}

// Wall-clock milliseconds, comparable with the page's performance.timeOrigin + now().
double NowMs()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) /
           1000.0;
}

// A plain client of the event stream beside the browser: when each "devices" message is
// complete on the wire, i.e. what the server's part of the latency is.
class CStreamReader
{
public:
    bool Start(int port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || ::connect(m_socket, reinterpret_cast<sockaddr *>(&address),
                                      sizeof address) != 0)
            return false;
        const std::string request = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(m_socket, request.data(), request.size(), 0) != ssize_t(request.size()))
            return false;
        m_thread = std::thread([this] { Read(); });
        return true;
    }
    void Stop()
    {
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }
    // The arrival time of the first message complete after since (ms), or 0.
    double ArrivalAfter(double since) const
    {
        std::lock_guard lock(m_lock);
        for (const double arrival : m_arrivals) {
            if (arrival >= since)
                return arrival;
        }
        return 0;
    }

private:
    void Read()
    {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
            if (got <= 0)
                return;
            buffer.append(chunk, size_t(got));
            for (;;) {
                const size_t start = buffer.find("event: devices");
                const size_t end = start == std::string::npos ? start : buffer.find("\n\n", start);
                if (end == std::string::npos)
                    break;
                const double now = NowMs();
                buffer.erase(0, end + 2);
                std::lock_guard lock(m_lock);
                m_arrivals.push_back(now);
            }
        }
    }

    int m_socket = -1;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<double> m_arrivals;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int pages = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const int window = argc > 3 ? std::max(4, atoi(argv[3])) : 5 * PERIOD_S;

    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir().mkpath(dir.filePath(QStringLiteral("config/Korrimat")));
    QFile machine(dir.filePath(QStringLiteral("config/Korrimat/HKEY_LOCAL_MACHINE.reg")));
    machine.open(QIODevice::WriteOnly);
    machine.write("REGEDIT4\n\n");
    machine.close();
    CSettings::WriteDefaultSettings();
    CSettings::SetSetting(CSettings::PollOpt, uint32_t(PERIOD_S) << 16 | 1);
    CSettings::SetSetting(CSettings::TimeOut, 200);
    CSettings::SetPollAll(true);

    CMapModel model;
    FillMap(model, count);
    const std::string mapPath = dir.filePath(QStringLiteral("big.ksm")).toStdString();
    CFramePlacement placement{};
    placement.words[0] = MAP_PLACEMENT_LENGTH;
    std::string error;
    if (!SaveMapFile(mapPath, model, placement, &error)) {
        std::fprintf(stderr, "cannot write the map: %s\n", error.c_str());
        return 1;
    }

    // The real monitor of the same map.
    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QByteArray log;
    QObject::connect(&monitor, &QProcess::readyReadStandardError,
                     [&] { log += monitor.readAllStandardError(); });
    monitor.start(QStringLiteral(KORRIMAT_BIN_DIR "/Kastrel"),
                  {QStringLiteral("--headless"), QStringLiteral("--web-port"),
                   QString::number(MONITOR_PORT), QString::fromStdString(mapPath)});
    QElapsedTimer waited;
    waited.start();
    while (!log.contains("Status page at") && waited.elapsed() < 20000)
        QTest::qWait(50);
    if (!log.contains("Status page at")) {
        std::fprintf(stderr, "the monitor shows no page: %s\n", log.constData());
        return 1;
    }
    const QString monitorUrl = QStringLiteral("http://127.0.0.1:%1/").arg(MONITOR_PORT);

    CDevToolsPage page;
    QString pageError;
    if (!page.Start(&pageError)) {
        std::fprintf(stderr, "%s\n", qPrintable(pageError));
        return 1;
    }

    // 1. First load.
    const QString complete = QStringLiteral(
        "document.body.dataset.ready === '1' && document.querySelectorAll('.map .host').length "
        "=== %1 && document.querySelectorAll('#devices tbody tr').length === %1")
                                 .arg(count);
    std::vector<double> wall, inPage;
    for (int run = 0; run < 5; ++run) {
        page.Navigate(QStringLiteral("about:blank"), &pageError);
        QElapsedTimer loading;
        loading.start();
        if (!page.Navigate(monitorUrl, &pageError) || !page.WaitFor(complete, 20000, &pageError)) {
            std::fprintf(stderr, "the page does not load: %s\n", qPrintable(pageError));
            return 1;
        }
        wall.push_back(double(loading.elapsed()));
        inPage.push_back(
            page.Evaluate(QStringLiteral(
                              "performance.getEntriesByName('kastrel-ready')[0].startTime"))
                .toDouble());
    }
    std::printf("first load of %d devices: %.0f ms in the page (navigation start to complete), "
                "%.0f ms wall with the DevTools round trips; median of 5 (aim < 1000 ms)\n",
                count, Median(inPage), Median(wall));

    // 2. A round of state changes, through the publisher the monitor uses, on a board of ours.
    CStatusBoard board;
    CMapCanvas canvas(&model);
    CBoardMap names;
    names.strTitle = "big.ksm";
    CMapPublisher::PublishImages(board);
    CMapPublisher publisher(board, model, canvas, names);
    publisher.Publish();
    CWebServer server(board, CWebServerOptions{"127.0.0.1", 0, {}});
    if (!server.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const QString boardUrl = QStringLiteral("http://127.0.0.1:%1/").arg(server.GetPort());
    if (!page.Navigate(boardUrl, &pageError) || !page.WaitFor(complete, 20000, &pageError)) {
        std::fprintf(stderr, "the page does not load: %s\n", qPrintable(pageError));
        return 1;
    }
    std::vector<CDeviceItem *> devices;
    for (CMapObject *object : model.Objects())
        devices.push_back(object->GetDevice());
    CStreamReader reader;
    if (!reader.Start(server.GetPort())) {
        std::fprintf(stderr, "the stream reader cannot connect\n");
        return 1;
    }
    // The page notes when each message has been taken in (the handler sets the sequence on
    // the body last), in the clock of this process.
    page.Evaluate(QStringLiteral(
        "window.benchApplied = []; new MutationObserver(() => window.benchApplied.push("
        "performance.timeOrigin + performance.now())).observe(document.body, "
        "{attributes: true, attributeFilter: ['data-sequence']})"));
    std::vector<double> latency, listLatency, published, wire, applied;
    constexpr int ROUNDS = 9;
    for (int round = 0; round < ROUNDS; ++round) {
        const uint32_t colour = round % 2 == 0 ? STATUS_RED : STATUS_GREEN;
        const QString text = round % 2 == 0 ? QStringLiteral("#ff0000") : QStringLiteral("#00ff00");
        double start = 0, done = 0;
        QTimer::singleShot(200, [&] {
            start = NowMs();
            for (CDeviceItem *device : devices) {
                device->m_crStatus = colour;
                publisher.DeviceResult(*device, colour == STATUS_RED ? 0xFFFFFFFF : 1);
            }
            done = NowMs();
        });
        const QJsonValue shown = page.Evaluate(
            QStringLiteral("new Promise(done => { const hosts = "
                           "Array.from(document.querySelectorAll('.map .host')); const rows = "
                           "Array.from(document.querySelectorAll('#devices tbody tr')); let map = 0; "
                           "const now = () => performance.timeOrigin + performance.now(); "
                           "const check = () => { if (!map && hosts.every(h => h.dataset.colour === "
                           "'%1')) map = now(); if (map && rows.every(r => r.dataset.colour === "
                           "'%1')) done([map, now()]); else setTimeout(check, 1); }; check(); })")
                .arg(text),
            20000, &pageError);
        if (!shown.isArray()) {
            std::fprintf(stderr, "the page did not follow: %s\n", qPrintable(pageError));
            return 1;
        }
        latency.push_back(shown[0].toDouble() - start);
        listLatency.push_back(shown[1].toDouble() - start);
        published.push_back(done - start);
        const double arrived = reader.ArrivalAfter(start);
        wire.push_back(arrived > 0 ? arrived - start : -1);
        double taken = 0;
        for (const QJsonValue at : page.Evaluate(QStringLiteral("window.benchApplied")).toArray()) {
            if (at.toDouble() >= start) {
                taken = at.toDouble();
                break;
            }
        }
        applied.push_back(taken > 0 ? taken - start : -1);
    }
    reader.Stop();
    if (qEnvironmentVariableIsSet("BENCH_PROBE")) {
        const QJsonValue cost = page.Evaluate(QStringLiteral(
            "(() => { const t0 = performance.now(); const list = Array.from(devices.values()).map(e => "
            "Object.assign({}, e.data, {colour: '#123456'})); const t1 = performance.now(); for (const d of list) "
            "take(d); const t2 = performance.now(); document.body.offsetHeight; const t3 = performance.now(); "
            "document.getElementById('devices').style.display = 'none'; document.body.offsetHeight; "
            "const t4 = performance.now(); for (const d of list) { d.colour = '#654321'; take(d); } "
            "const t5 = performance.now(); document.body.offsetHeight; const t6 = performance.now(); "
            "document.getElementById('devices').style.display = ''; "
            "return [t1 - t0, t2 - t1, t3 - t2, t5 - t4, t6 - t5]; })()"));
        std::printf("probe: %s\n", QJsonDocument(cost.toArray()).toJson(QJsonDocument::Compact).constData());
    }
    std::printf("a round of %d state changes, medians of %d from the first result taken over: "
                "all taken over %.1f ms, the message on the wire %.1f ms, taken in by the page "
                "%.1f ms, the map shown %.1f ms (worst %.1f ms; aim < 100 ms), the device list "
                "shown %.1f ms (worst %.1f ms)\n",
                count, ROUNDS, Median(published), Median(wire), Median(applied), Median(latency),
                *std::max_element(latency.begin(), latency.end()), Median(listLatency),
                *std::max_element(listLatency.begin(), listLatency.end()));
    server.Stop();

    // 3. The monitor's CPU over whole rounds, no page and then pages open.
    page.Navigate(QStringLiteral("about:blank"), &pageError);
    QTest::qWait(2000);
    double before = ProcessCpu(monitor.processId());
    QTest::qWait(window * 1000);
    const double alone = ProcessCpu(monitor.processId()) - before;
    page.Navigate(monitorUrl, &pageError);
    const int devToolsPort = DevToolsPortOf(page);
    int opened = 1;
    for (int i = 1; i < pages; ++i)
        opened += OpenPage(devToolsPort, monitorUrl) ? 1 : 0;
    QTest::qWait(5000);
    before = ProcessCpu(monitor.processId());
    QTest::qWait(window * 1000);
    const double watched = ProcessCpu(monitor.processId()) - before;
    std::printf("monitor CPU over %d s (%d rounds of %d devices): %.2f s with no page, %.2f s "
                "with %d pages open: %.3fx (aim <= 1.10)\n",
                window, window / PERIOD_S, count, alone, watched, opened,
                alone > 0 ? watched / alone : 0.0);

    ::kill(pid_t(monitor.processId()), SIGTERM);
    monitor.waitForFinished(5000);
    return 0;
}
