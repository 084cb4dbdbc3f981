#include "history/HistoryRecordset.h"
#include "history/KastrelDoc.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "monitor/PollPool.h"
#include "tests/common/DeviceListView.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestMapDocument.h"
#include "tests/common/TestNetwork.h"
#include "tests/common/TestPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Every device each period: a map of loopback devices and a namespace host in test network
// A, one loopback range whose echoes A drops, and one name that goes to a name server that
// never answers. The program runs in a mount namespace of its own whose resolver
// configuration names only that server, with a one-second time-out and one attempt.

namespace {

constexpr const char *SWALLOWING_RESOLVER = "127.0.0.77";
constexpr const char *UNRESOLVABLE_NAME = "nowhere.pollall.test";
bool g_ownResolver = false;

// Before any thread exists: a private mount namespace with our own /etc/resolv.conf.
void UseSwallowingResolver()
{
    char path[] = "/tmp/tst_pollall-resolv.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return;
    const std::string text =
        std::string("nameserver ") + SWALLOWING_RESOLVER + "\noptions timeout:1 attempts:1\n";
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    if (written && unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0)
        g_ownResolver = true;
    // The mount keeps the file's contents; the name can go.
    unlink(path);
}

// A map as the monitor sees it: devices in list order.
class CListView : public CDeviceListView
{
public:
    CDeviceItem *GetSelectedDevice() override { return nullptr; }
    void RepaintHost(const CDeviceItem &) override {}
    void SetModifiedFlag() override {}
    void SwitchEditModeOff() override {}

    CDeviceItem &Add(const std::string &hostName, const std::string &address)
    {
        auto device = std::make_unique<CDeviceItem>();
        device->m_strHostName = hostName;
        device->m_strAddress = address;
        device->m_nDeviceId = int(devices.size()) + 1;
        device->m_nNotifyCondition = NOTIFY_BOTH;
        device->m_nNotifyMethods = NOTIFY_SPEECH;
        devices.push_back(std::move(device));
        return *devices.back();
    }
};

// What happened, in order: a device going out ("Checking" line) and its result coming in
// (the active view's device report, one per result).
struct CEvent
{
    bool bOut;
    std::string strHost;
};

class CEventNotifier : public IMapNotifier
{
public:
    std::vector<CEvent> events;
    std::vector<std::string> spoken;
    std::vector<std::pair<uint32_t, std::string>> lines;

    void AddLogLine(uint32_t colour, const std::string &text) override
    {
        lines.emplace_back(colour, text);
        const size_t at = text.find(" Checking ");
        if (at == std::string::npos)
            return;
        const size_t start = at + 10;
        events.push_back({true, text.substr(start, text.find(' ', start) - start)});
    }
    void DeviceChanged(CHistoryDatabase *, const CDeviceItem &device) override
    {
        events.push_back({false, device.m_strHostName});
    }
    void Speak(const std::string &text) override { spoken.push_back(text); }
    void MailText(const std::string &) override {}

    int Count(const std::string &host, bool out) const
    {
        int n = 0;
        for (const CEvent &e : events)
            n += e.strHost == host && e.bOut == out;
        return n;
    }
};

struct CRig
{
    QTemporaryDir dir;
    CListView view;
    CEventNotifier notifier;
    std::unique_ptr<CKastrelDoc> document;
    std::unique_ptr<CMapMonitor> monitor;

    CRig()
    {
        document = OpenTestMapDocument(dir);
        monitor = std::make_unique<CMapMonitor>(&view, &notifier, document.get());
        monitor->SetActive(true);
    }

    std::vector<std::string> Events(int deviceId)
    {
        std::vector<std::string> out;
        CHistoryRecordset rows;
        if (!rows.Open(document->GetDatabase(),
                       "select sevice, event_des from eventdata where device_id = " +
                           std::to_string(deviceId) + " order by rowid"))
            return out;
        for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext())
            out.push_back(rows.GetFieldValue(0) + ' ' + rows.GetFieldValue(1));
        return out;
    }
};

} // namespace

class tst_PollAll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void roundText_data();
    void roundText();
    void everyDeviceOncePerPeriod();
    void sameChangesAsOneByOne_data();
    void sameChangesAsOneByOne();
    void stageReportsReachTheLog_data();
    void stageReportsReachTheLog();
    void stopWhileManyOut_data();
    void stopWhileManyOut();

private:
    // The map of the first two tests: fast loopback devices, a dropped one, the host B and
    // the unresolvable name.
    void AddMixedMap(CListView &view);

    CTestNetwork m_network{QStringLiteral("pa")};
    int m_nResolverSocket = -1;
};

void tst_PollAll::initTestCase()
{
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    // Echoes to 127.0.1.0/24 go nowhere: a silent device on loopback. Dropped on the way
    // in, so the send itself succeeds.
    const QByteArray rules = "table ip kt_pollall {\n"
                             "  chain in {\n"
                             "    type filter hook input priority 0; policy accept;\n"
                             "    ip daddr 127.0.1.0/24 icmp type echo-request drop\n"
                             "  }\n"
                             "}\n";
    QVERIFY2(m_network.RunIn(CTestNetwork::Node::A, "nft", {"-f", "-"}, &error, rules),
             qPrintable(error));
    // A name server that takes every query and answers none (bound here in A, where the
    // pool's lookups go).
    if (g_ownResolver) {
        m_nResolverSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = CTestNetwork::SocketAddress(SWALLOWING_RESOLVER, 53);
        QVERIFY(m_nResolverSocket >= 0);
        QCOMPARE(bind(m_nResolverSocket, reinterpret_cast<sockaddr *>(&address), sizeof address),
                 0);
    }
}

void tst_PollAll::cleanupTestCase()
{
    if (m_nResolverSocket >= 0)
        close(m_nResolverSocket);
    m_network.Destroy();
}

void tst_PollAll::init()
{
    QString error;
    QVERIFY2(m_network.ClearFilters(&error), qPrintable(error));
}

void tst_PollAll::cleanup()
{
    // Every pool a test started has freed itself before the next test.
    QTRY_COMPARE_WITH_TIMEOUT(CPollPool::InstanceCount(), 0, 10000);
}

void tst_PollAll::AddMixedMap(CListView &view)
{
    for (int i = 1; i <= 4; ++i)
        view.Add("lo-" + std::to_string(i), "127.0.0." + std::to_string(i));
    view.Add("dropped", "127.0.1.1");
    view.Add("hostb", m_network.HostB().toStdString());
    if (g_ownResolver)
        view.Add(UNRESOLVABLE_NAME, "");
}

void tst_PollAll::roundText_data()
{
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("lastMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first round") << 3 << 1000 << qint64(-1)
                                 << "Checked 3 of 1000 devices this period";
    QTest::newRow("after a round") << 1000 << 1000 << qint64(2345)
                                   << "Checked 1000 of 1000 devices this period, last round 2.3 s";
}

void tst_PollAll::roundText()
{
    QFETCH(int, checked);
    QFETCH(int, total);
    QFETCH(qint64, lastMs);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(CMapMonitor::RoundText(checked, total, lastMs)), expected);
}

void tst_PollAll::everyDeviceOncePerPeriod()
{
    REQUIRE_PROVIDED(g_ownResolver, "a private resolver configuration needs root");
    CRig rig;
    AddMixedMap(rig.view);
    rig.monitor->SetTimeOut(500);
    // The period is ours: the test ticks the monitor itself, so rounds are counted exactly.
    constexpr int ROUNDS = 3;
    rig.monitor->ToggleMonitor(MAP_MAX_FREQUENCY_SECONDS, true);
    const int devices = int(rig.view.devices.size());
    QCOMPARE(rig.monitor->GetOutstandingCount(), devices);
    // A tick while every device is still out sends none of them out again.
    rig.monitor->OnTimer();
    QCOMPARE(rig.monitor->GetOutstandingCount(), devices);
    for (int round = 1; round < ROUNDS; ++round) {
        QTest::qWait(2000);
        rig.monitor->OnTimer();
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 10000);
    rig.monitor->StopMonitoring();

    const std::vector<std::string> fast = {"lo-1", "lo-2", "lo-3", "lo-4", "hostb"};
    const std::vector<std::string> slow = {"dropped", UNRESOLVABLE_NAME};
    // Exactly one check per device per period, and never out twice: out and in alternate.
    for (const auto &device : rig.view.devices) {
        const std::string &host = device->m_strHostName;
        QCOMPARE(rig.notifier.Count(host, true), ROUNDS);
        QCOMPARE(rig.notifier.Count(host, false), ROUNDS);
        bool out = false;
        for (const CEvent &e : rig.notifier.events) {
            if (e.strHost != host)
                continue;
            QVERIFY2(e.bOut != out, host.c_str());
            out = e.bOut;
        }
    }
    // In every round the silent and the unresolvable device come back after all the others:
    // they never held them up.
    std::map<std::string, int> results;
    std::map<std::pair<std::string, int>, size_t> position;
    for (size_t i = 0; i < rig.notifier.events.size(); ++i) {
        const CEvent &e = rig.notifier.events[i];
        if (!e.bOut)
            position[{e.strHost, results[e.strHost]++}] = i;
    }
    for (int round = 0; round < ROUNDS; ++round) {
        for (const std::string &f : fast) {
            for (const std::string &s : slow) {
                const bool before =
                    position[std::make_pair(f, round)] < position[std::make_pair(s, round)];
                QVERIFY2(before, qPrintable(QString::fromStdString(f + " after " + s)));
            }
        }
    }
    QCOMPARE(rig.view.FindDeviceByName(UNRESOLVABLE_NAME)->m_crStatus, STATUS_RED);
    QCOMPARE(rig.view.FindDeviceByName("dropped")->m_crStatus, STATUS_RED);
    QCOMPARE(rig.view.FindDeviceByName("lo-1")->m_crStatus, STATUS_GREEN);
    QCOMPARE(rig.monitor->GetRoundChecked(), rig.monitor->GetRoundTotal());
    QVERIFY(rig.monitor->GetLastRoundMs() >= 0);
}

void tst_PollAll::sameChangesAsOneByOne_data()
{
    QTest::addColumn<bool>("pollAll");
    QTest::newRow("one by one") << false;
    QTest::newRow("every device each period") << true;
}

void tst_PollAll::sameChangesAsOneByOne()
{
    QFETCH(bool, pollAll);
    CRig rig;
    AddMixedMap(rig.view);
    rig.monitor->SetTimeOut(300);
    const auto everyDeviceChecked = [&](int times) {
        for (const auto &device : rig.view.devices) {
            if (rig.notifier.Count(device->m_strHostName, false) < times)
                return false;
        }
        return true;
    };
    rig.monitor->ToggleMonitor(1, pollAll);
    QTRY_VERIFY_WITH_TIMEOUT(everyDeviceChecked(1), 30000);
    QString error;
    QVERIFY2(m_network.SetEchoSilent(true, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(rig.view.FindDeviceByName("hostb")->m_crStatus, STATUS_RED, 30000);
    rig.monitor->StopMonitoring();
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 10000);

    const std::string b = m_network.HostB().toStdString();
    std::map<std::string, std::vector<std::string>> expected = {
        {"lo-1", {"127.0.0.1 Up"}},      {"lo-2", {"127.0.0.2 Up"}},
        {"lo-3", {"127.0.0.3 Up"}},      {"lo-4", {"127.0.0.4 Up"}},
        {"dropped", {"127.0.1.1 Down"}}, {"hostb", {b + " Up", b + " Down"}},
    };
    if (g_ownResolver)
        expected[UNRESOLVABLE_NAME] = {std::string(UNRESOLVABLE_NAME) + " Down"};
    std::vector<std::string> expectedSpoken;
    for (const auto &device : rig.view.devices) {
        const std::string &host = device->m_strHostName;
        QCOMPARE(rig.Events(device->m_nDeviceId), expected[host]);
        for (const std::string &row : expected[host])
            expectedSpoken.push_back(host + (row.ends_with("Up") ? " is up" : " is down"));
    }
    std::vector<std::string> spoken;
    for (const std::string &text : rig.notifier.spoken)
        spoken.push_back(text.substr(0, text.find(" since ")));
    std::sort(spoken.begin(), spoken.end());
    std::sort(expectedSpoken.begin(), expectedSpoken.end());
    QCOMPARE(spoken, expectedSpoken);
}

void tst_PollAll::stageReportsReachTheLog_data()
{
    QTest::addColumn<bool>("pollAll");
    QTest::newRow("one by one") << false;
    QTest::newRow("every device each period") << true;
}

// A failed service's text comes before its device's result, in red, as one by one.
void tst_PollAll::stageReportsReachTheLog()
{
    QFETCH(bool, pollAll);
    CRig rig;
    // Nothing listens in the test network's own loopback.
    rig.view.Add("lo-1", "127.0.0.1").AddService("closed", 20001, 1);
    rig.monitor->SetTimeOut(300);
    rig.monitor->ToggleMonitor(MAP_MAX_FREQUENCY_SECONDS, pollAll);
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 10000);
    rig.monitor->StopMonitoring();

    QCOMPARE(rig.view.devices[0]->m_crStatus, STATUS_PURPLE);
    QCOMPARE(rig.notifier.lines.size(), size_t(2));
    QCOMPARE(rig.notifier.lines[1].first, LOG_COLOUR_ALARM);
    QVERIFY2(rig.notifier.lines[1].second.starts_with("Port 20001 is inactive, "),
             rig.notifier.lines[1].second.c_str());
    // The service's change and the device's result, both told to the main frame.
    QCOMPARE(rig.notifier.events.size(), size_t(3));
    QVERIFY(!rig.notifier.events[1].bOut && !rig.notifier.events[2].bOut);
}

void tst_PollAll::stopWhileManyOut_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("stop monitoring") << false;
    QTest::newRow("close the map") << true;
}

void tst_PollAll::stopWhileManyOut()
{
    QFETCH(bool, close);
    constexpr int TIMEOUT_MS = 1000;
    CRig rig;
    for (int i = 1; i <= 48; ++i)
        rig.view.Add("silent-" + std::to_string(i), "127.0.1." + std::to_string(i));
    rig.monitor->SetTimeOut(TIMEOUT_MS);
    // A one-second period: every worker the pool may have is busy.
    rig.monitor->ToggleMonitor(1, true);
    QCOMPARE(rig.monitor->GetOutstandingCount(), 48);
    QTest::qWait(100);

    if (!close) {
        QCOMPARE(rig.monitor->StopMonitoring(), 0);
        // The devices no worker had taken are home at once; the others within a time-out.
        QVERIFY(rig.monitor->GetOutstandingCount() <= POLL_POOL_MAX_WORKERS);
        QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 2 * TIMEOUT_MS);
        int results = 0;
        for (const auto &device : rig.view.devices)
            results += rig.notifier.Count(device->m_strHostName, false);
        QVERIFY(results > 0 && results <= POLL_POOL_MAX_WORKERS);
        for (const auto &device : rig.view.devices) {
            if (rig.notifier.Count(device->m_strHostName, false))
                QCOMPARE(device->m_crStatus, STATUS_RED);
        }
    }
    rig.monitor->StopPollThread();
    const size_t events = rig.notifier.events.size();
    QTRY_COMPARE_WITH_TIMEOUT(CPollPool::InstanceCount(), 0, 2 * TIMEOUT_MS);
    QTest::qWait(TIMEOUT_MS);
    // Nothing is reported once the map has let go.
    QCOMPARE(rig.notifier.events.size(), events);
}

int main(int argc, char **argv)
{
    UseSwallowingResolver();
    return TestMain::Run<tst_PollAll, QCoreApplication>(argc, argv);
}

#include "tst_pollall.moc"
