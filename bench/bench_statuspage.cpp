// The status page in Debian's chromium (headless, driven over DevTools), three figures:
//   1. first load of the page of a map of 1,000 devices (the real headless monitor serving
//      it), against the aim of 1 s;
//   2. a round of state changes of all 1,000 devices, from the moment the monitor's map takes
//      them over (the same publisher the monitor uses, on this process's board) to the moment
//      the page shows every one of them, against the aim of 100 ms;
//   3. the headless monitor's CPU over the same number of whole rounds with no page open and
//      with 20 pages open, in alternating pairs of windows, the median ratio against the aim
//      of 1.10.
// Run it as root inside a private network namespace, so that the 1,000 echoes stay on its own
// loopback:   unshare --net sh -c 'ip link set lo up; build/bench/bench_statuspage'
//   bench_statuspage [devices] [pages] [window-seconds] [pairs of windows]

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
#include <QJsonObject>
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

// The CPU time of every thread of a process in seconds, to the nanosecond (the scheduler's
// own count, not the clock ticks of /proc/PID/stat).
double ProcessCpu(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double total = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// One request to the browser's DevTools HTTP endpoint; the answer's body, empty on failure.
QByteArray DevToolsRequest(int devToolsPort, const QByteArray &method, const QByteArray &target)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(devToolsPort));
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                 QByteArray::number(devToolsPort) + "\r\nConnection: close\r\n\r\n");
    // Read until the body is complete: the browser may keep the connection open.
    QByteArray answer;
    int body = -1;
    qsizetype length = -1;
    while (socket.waitForReadyRead(3000)) {
        answer += socket.readAll();
        if (body < 0 && (body = int(answer.indexOf("\r\n\r\n"))) >= 0) {
            const QByteArray head = answer.left(body).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at >= 0)
                length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        if (body >= 0 && length >= 0 && answer.size() - body - 4 >= length)
            break;
    }
    if (!answer.startsWith("HTTP/1.1 200") || body < 0)
        return {};
    return answer.mid(body + 4);
}

// Opens another page in the browser; its target id, empty on failure.
QString OpenPage(int devToolsPort, const QString &url)
{
    const QByteArray answer =
        DevToolsRequest(devToolsPort, "PUT", "/json/new?" + QUrl::toPercentEncoding(url));
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("id")).toString();
}

void ClosePage(int devToolsPort, const QString &id)
{
    DevToolsRequest(devToolsPort, "GET", "/json/close/" + id.toLatin1());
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
    // How many messages came in the last burst (none for gap ms before it) and its span (ms).
    std::pair<int, double> LastBurst(double gap) const
    {
        std::lock_guard lock(m_lock);
        if (m_arrivals.empty())
            return {0, 0};
        size_t first = m_arrivals.size() - 1;
        while (first > 0 && m_arrivals[first] - m_arrivals[first - 1] < gap)
            --first;
        return {int(m_arrivals.size() - first), m_arrivals.back() - m_arrivals[first]};
    }
    // The arrival time of the last message (ms), or 0.
    double LastArrival() const
    {
        std::lock_guard lock(m_lock);
        return m_arrivals.empty() ? 0 : m_arrivals.back();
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
    // Each figure as soon as it is known, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int pages = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const int window = argc > 3 ? std::max(PERIOD_S, atoi(argv[3])) : 3 * PERIOD_S;
    const int repeats = argc > 4 ? std::max(1, atoi(argv[4])) : 5;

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
    // The page notes, for each message, when it has been taken in (the handler sets the
    // sequence on the body last) and when the frame drawing it has been painted (a task
    // posted from that frame's animation callback runs after its paint), in the clock of this
    // process, and whether every host then shows one colour.
    page.Evaluate(QStringLiteral(
        "(() => { window.benchShown = []; const hosts = Array.from(document.querySelectorAll("
        "'.map .host')); const now = () => performance.timeOrigin + performance.now(); "
        "new MutationObserver(() => { const applied = now(); requestAnimationFrame(() => { "
        "const frame = now(); const channel = new MessageChannel(); channel.port1.onmessage = () => { const c = "
        "hosts[0].dataset.colour; window.benchShown.push([applied, now(), hosts.every(h => "
        "h.dataset.colour === c) ? c : '', frame]); }; channel.port2.postMessage(0); }); })"
        ".observe(document.body, {attributes: true, attributeFilter: ['data-sequence']}); "
        "return true; })()"));
    std::vector<double> latency, listLatency, published, wire, applied, frameStart;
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
        // Until the list too shows the round (it follows the map by a frame or more).
        const QJsonValue listed = page.Evaluate(
            QStringLiteral("new Promise(done => { const rows = Array.from(document.querySelectorAll("
                           "'#devices tbody tr')); const check = () => { if (rows.every(r => "
                           "r.dataset.colour === '%1')) done(performance.timeOrigin + "
                           "performance.now()); else setTimeout(check, 2); }; check(); })")
                .arg(text),
            20000, &pageError);
        QTest::qWait(100);
        double taken = 0, painted = 0;
        for (const QJsonValue entry : page.Evaluate(QStringLiteral("window.benchShown")).toArray()) {
            if (entry[0].toDouble() >= start && entry[2].toString() == text) {
                taken = entry[0].toDouble();
                painted = entry[1].toDouble();
                frameStart.push_back(entry[3].toDouble() - taken);
                break;
            }
        }
        if (!listed.isDouble() || painted == 0) {
            std::fprintf(stderr, "the page did not follow: %s\n", qPrintable(pageError));
            return 1;
        }
        latency.push_back(painted - start);
        listLatency.push_back(listed.toDouble() - start);
        published.push_back(done - start);
        const double arrived = reader.ArrivalAfter(start);
        wire.push_back(arrived > 0 ? arrived - start : -1);
        applied.push_back(taken - start);
    }
    reader.Stop();
    if (qEnvironmentVariableIsSet("BENCH_PROBE")) {
        // A frame with nothing to do, for comparison (five, median).
        const QJsonValue cost = page.Evaluate(QStringLiteral(
            "(async () => { const frame = () => new Promise(r => requestAnimationFrame(() => { "
            "const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); })); "
            "const t = []; for (let i = 0; i < 5; ++i) { await frame(); const t0 = performance.now(); "
            "await frame(); t.push(performance.now() - t0); } t.sort((x, y) => x - y); "
            "return t[2]; })()"), 60000);
        std::printf("probe: taken in to the frame's start %.1f ms\n", Median(frameStart));
        std::printf("probe: an idle frame %.1f ms\n", cost.toDouble());
    }
    std::printf("a round of %d state changes, medians of %d from the first result taken over: "
                "all taken over %.1f ms, the message on the wire %.1f ms, taken in by the page "
                "%.1f ms, the map painted %.1f ms (worst %.1f ms; aim < 100 ms), the device list "
                "shown %.1f ms (worst %.1f ms)\n",
                count, ROUNDS, Median(published), Median(wire), Median(applied), Median(latency),
                *std::max_element(latency.begin(), latency.end()), Median(listLatency),
                *std::max_element(listLatency.begin(), listLatency.end()));
    server.Stop();

    // 3. The monitor's CPU over whole rounds with no page and with the pages open, like with
    // like: each window runs from just after the end of one round to just after the end of a
    // round `window` seconds later (a plain stream client of the monitor's own, there in both,
    // tells when a round's message came), the two alternate, first one and then the other,
    // and the ratio is the median of the pairs.
    CStreamReader rounds;
    if (!rounds.Start(MONITOR_PORT)) {
        std::fprintf(stderr, "the stream reader cannot connect to the monitor\n");
        return 1;
    }
    // Waits for the end of the next round: a message, then none for a second.
    const auto roundEnd = [&rounds] {
        const double from = NowMs();
        for (;;) {
            QTest::qWait(50);
            const double last = rounds.LastArrival();
            if (last > from && NowMs() - last > 1000)
                return;
            if (NowMs() - from > 4000.0 * PERIOD_S)
                return;
        }
    };
    page.Navigate(QStringLiteral("about:blank"), &pageError);
    const int devToolsPort = DevToolsPortOf(page);
    std::vector<QString> others;
    int opened = 0;
    const auto setPages = [&](bool open) {
        if (open) {
            page.Navigate(monitorUrl, &pageError);
            opened = 1;
            for (int i = 1; i < pages; ++i) {
                const QString id = OpenPage(devToolsPort, monitorUrl);
                if (!id.isEmpty())
                    others.push_back(id), ++opened;
            }
        } else {
            for (const QString &id : others)
                ClosePage(devToolsPort, id);
            others.clear();
            page.Navigate(QStringLiteral("about:blank"), &pageError);
        }
    };
    const int roundsPerWindow = std::max(1, window / PERIOD_S);
    const auto measure = [&] {
        roundEnd();
        if (qEnvironmentVariableIsSet("BENCH_PROBE"))
            std::printf("probe: a window starts %.0f ms after the last message; the round "
                        "before came in %d messages over %.0f ms\n",
                        NowMs() - rounds.LastArrival(), rounds.LastBurst(900).first,
                        rounds.LastBurst(900).second);
        const double before = ProcessCpu(monitor.processId());
        for (int i = 0; i < roundsPerWindow; ++i)
            roundEnd();
        return ProcessCpu(monitor.processId()) - before;
    };
    std::vector<double> alone, watched, ratios;
    for (int pair = 0; pair < repeats; ++pair) {
        double none = 0, with = 0;
        for (const bool open : {pair % 2 == 1, pair % 2 == 0}) {
            setPages(open);
            // The pages' first loads are not what is measured.
            QTest::qWait(6000);
            (open ? with : none) = measure();
        }
        setPages(false);
        alone.push_back(none);
        watched.push_back(with);
        ratios.push_back(none > 0 ? with / none : 0.0);
    }
    rounds.Stop();
    std::printf("monitor CPU over %d rounds of %d devices, medians of %d pairs: %.3f s with no "
                "page, %.3f s with %d pages open; the ratio median %.3fx (pairs %.3f to %.3f; "
                "aim <= 1.10)\n",
                roundsPerWindow, count, repeats, Median(alone), Median(watched), opened,
                Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));

    ::kill(pid_t(monitor.processId()), SIGTERM);
    monitor.waitForFinished(5000);
    return 0;
}
