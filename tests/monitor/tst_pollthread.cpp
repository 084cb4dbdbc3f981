/*
 * Runs the poll thread against loopback and a two-host test network and checks what it reports. A
 * recording view takes the place of the user interface: the thread asks it for a time-out, then
 * hands it one result per device and one text per failed service. A test builds a device, queues
 * it on a thread made with Create, and lets QTRY run the event loop, in which the view's methods
 * are called, until the expected count is reached. Comparisons come after that wait. cleanup then
 * holds back the next test until no thread instance is left.
 */
#include "monitor/DeviceItem.h"
#include "monitor/PollThread.h"
#include "tests/common/TestNetwork.h"
#include "tests/common/TestPeers.h"

#include <QTcpServer>
#include <QTest>

#include <vector>

// Records what the poll thread reports; lives on the test's (user-interface) thread.
class CRecordingView : public QObject, public IPollTarget
{
public:
    // Values copied out of the device during the report, so that the later checks do not depend on
    // how long the thread keeps its own device.
    struct Result
    {
        uint32_t responseTime;
        std::string hostName;
        uint32_t status;
        std::vector<int> servicesUp;
        std::string lastResponse;
    };

    // Equal to the value the thread is expected to offer, so by default the view's answer changes
    // nothing. A test that wants another time-out sets it before it queues a device.
    uint32_t timeoutToGive = 200;
    std::vector<Result> results;
    std::vector<std::string> failures;
    int timeoutQueries = 0;
    // Called inside OnPollResult, while the poll thread waits for the call to return.
    std::function<void()> onResult;

    void OnPollTimeout(uint32_t &timeoutMs) override
    {
        ++timeoutQueries;
        // A mismatch marks the test failed but leaves this function only, so timeoutMs then keeps
        // the value the thread came with.
        QCOMPARE(timeoutMs, 200u);
        timeoutMs = timeoutToGive;
    }
    void OnPollResult(CProbeResult &result) override
    {
        const CDeviceItem &device = *result.pDevice;
        Result r{result.dwResponseTime,
                 device.m_strHostName,
                 device.m_crStatus,
                 {},
                 device.m_strLastResponse};
        // Keeps the order in which the services were added: front() is the first service given to
        // AddService and back() the last.
        for (int i = 0; i < device.GetServiceCount(); ++i)
            r.servicesUp.push_back(device.GetService(i)->m_bIsUp);
        results.push_back(r);
        // Runs after the result is stored, so a hook that stops the thread still finds this
        // device's result in the list.
        if (onResult)
            onResult();
    }
    void OnPollSnmpReading(const CSnmpReading &) override {}
    void OnPollNotification(const CPollNotification &) override {}
    void OnPollServiceFailure(const char *text) override { failures.emplace_back(text); }
};

class tst_PollThread : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void statusOnLoopback_data();
    void statusOnLoopback();
    void unresolvedNameIsRedWithoutTraffic();
    void devicesAreProbedInQueueOrder();
    void stopDuringPassSendsNothingMore();
    void silentHostIsRed();
    void serviceAnswersWhileEchoIsDropped();

private:
    int closedPort();
};

// Qt Test calls this slot after each test function and each data row. The wait is needed because a
// thread can still be leaving its loop when the test that stopped it returns.
void tst_PollThread::cleanup()
{
    // Every thread a test started is freed by the time the next one starts.
    QTRY_COMPARE_WITH_TIMEOUT(CPollThread::InstanceCount(), 0, 10000);
}

int tst_PollThread::closedPort()
{
    // A port nobody listens on: bind, note the number, close.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    int port = probe.serverPort();
    probe.close();
    return port;
}

void tst_PollThread::statusOnLoopback_data()
{
    // listening and closed are 0 or 1 and tell whether a service of that kind is added. Row 1, 1
    // gives two services of which one answers, hence yellow; row 0, 1 leaves the echo as the sole
    // answer, hence purple.
    QTest::addColumn<int>("listening");
    QTest::addColumn<int>("closed");
    QTest::addColumn<uint>("status");
    QTest::newRow("no services: green") << 0 << 0 << uint(STATUS_GREEN);
    QTest::newRow("one service answers: green") << 1 << 0 << uint(STATUS_GREEN);
    QTest::newRow("one of two answers: yellow") << 1 << 1 << uint(STATUS_YELLOW);
    QTest::newRow("echo only: purple") << 0 << 1 << uint(STATUS_PURPLE);
}

void tst_PollThread::statusOnLoopback()
{
    QFETCH(int, listening);
    QFETCH(int, closed);
    QFETCH(uint, status);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Taken while server is still listening, so the system cannot hand out the server's own port
    // here.
    const int refused = closedPort();

    CDeviceItem device;
    device.m_strHostName = "loopback";
    device.m_strAddress = "127.0.0.1";
    if (listening)
        device.AddService("listening", server.serverPort(), 0);
    if (closed)
        device.AddService("closed", refused, 0);

    CRecordingView view;
    const auto thread = CPollThread::Create(&view, &view);
    thread->QueueDevice(device);
    QTRY_COMPARE_WITH_TIMEOUT(view.results.size(), size_t(1), 10000);
    thread->Stop();

    const auto &r = view.results[0];
    QCOMPARE(view.timeoutQueries, 1);
    QCOMPARE(r.status, uint32_t(status));
    QVERIFY(r.responseTime != POLL_NO_RESPONSE);
    QVERIFY(!r.lastResponse.empty());
    // With a refused port of, say, 40000 the one expected text is "Port 40000 is inactive,
    // Error10061: Connection refused" and a line break; 10061 is the Winsock number for a refused
    // connection.
    if (closed) {
        QCOMPARE(view.failures.size(), size_t(1));
        QCOMPARE(QByteArray::fromStdString(view.failures[0]),
                 QByteArray("Port ") + QByteArray::number(refused) +
                     " is inactive, Error10061: Connection refused\r\n");
        // The closed service is added last, so its flag is at the back, and the listening one is
        // at the front when present.
        QCOMPARE(r.servicesUp.back(), 0);
    } else {
        QVERIFY(view.failures.empty());
    }
    if (listening)
        QCOMPARE(r.servicesUp.front(), 1);
    // The map's own device is never touched by the thread.
    QCOMPARE(device.m_crStatus, uint32_t(STATUS_GREY));
}

void tst_PollThread::unresolvedNameIsRedWithoutTraffic()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));

    CDeviceItem device;
    // The top-level name "invalid" is reserved and does not resolve. No address is set on the
    // device, so the name is all the thread has to go by.
    device.m_strHostName = "no-such-host.invalid";
    device.AddService("would answer", server.serverPort(), 1);

    CRecordingView view;
    const auto thread = CPollThread::Create(&view, &view);
    thread->QueueDevice(device);
    QTRY_COMPARE_WITH_TIMEOUT(view.results.size(), size_t(1), 10000);
    thread->Stop();

    QCOMPARE(view.results[0].status, uint32_t(STATUS_RED));
    QCOMPARE(view.results[0].responseTime, POLL_NO_RESPONSE);
    QCOMPARE(view.results[0].servicesUp, std::vector<int>{0});
    // Nothing was sent: the service would have answered, and no failure text was produced.
    QVERIFY(!server.hasPendingConnections());
    // hasPendingConnections sees just what has already been accepted; this gives a late connection
    // another 100 ms to show up.
    QVERIFY(!server.waitForNewConnection(100));
    QVERIFY(view.failures.empty());
}

void tst_PollThread::devicesAreProbedInQueueOrder()
{
    CRecordingView view;
    const auto thread = CPollThread::Create(&view, &view);
    for (const char *name : {"first", "second", "third"}) {
        CDeviceItem device;
        // The three devices share one address, so the host name is what tells their results apart.
        device.m_strHostName = name;
        device.m_strAddress = "127.0.0.1";
        thread->QueueDevice(device);
    }
    QTRY_COMPARE_WITH_TIMEOUT(view.results.size(), size_t(3), 10000);
    thread->Stop();
    QCOMPARE(view.results[0].hostName, std::string("first"));
    QCOMPARE(view.results[1].hostName, std::string("second"));
    QCOMPARE(view.results[2].hostName, std::string("third"));
}

void tst_PollThread::stopDuringPassSendsNothingMore()
{
    // The first device's result arrives while the thread waits on the view; the view stops
    // the thread right there, so the second device's reports must go nowhere.
    CRecordingView view;
    auto thread = CPollThread::Create(&view, &view);
    view.onResult = [&] {
        view.onResult = nullptr;
        QElapsedTimer timer;
        timer.start();
        thread->Stop();
        // Let go as the view does: the thread frees itself when its loop ends.
        thread = nullptr;
        // Stop is called while the poll thread waits for this very call to return. A Stop that
        // waited for the thread to end would hang here, which the one-second limit would show.
        QVERIFY(timer.elapsed() < 1000);
    };
    for (const char *name : {"first", "second"}) {
        CDeviceItem device;
        device.m_strHostName = name;
        device.m_strAddress = "127.0.0.1";
        thread->QueueDevice(device);
    }
    QTRY_COMPARE_WITH_TIMEOUT(CPollThread::InstanceCount(), 0, 10000);
    // Delivers calls still queued for the view after the thread has gone, so a late report on the
    // second device would be counted below.
    QCoreApplication::processEvents();
    QCOMPARE(view.results.size(), size_t(1));
    QCOMPARE(view.timeoutQueries, 1);
}

void tst_PollThread::silentHostIsRed()
{
    CTestNetwork net(QStringLiteral("poll1"));
    REQUIRE_TEST_NETWORK(net);
    QVERIFY(net.SetEchoSilent(true));
    // On Linux a new thread starts in the network namespace of the thread that creates it. The
    // poll thread is therefore made and given its device between Enter and Leave, while the test
    // itself goes back before it waits.
    QVERIFY(net.Enter(CTestNetwork::Node::A));

    CDeviceItem device;
    device.m_strHostName = "silent";
    device.m_strAddress = net.HostB().toStdString();
    CRecordingView view;
    const auto thread = CPollThread::Create(&view, &view);
    thread->QueueDevice(device);
    net.Leave();
    QTRY_COMPARE_WITH_TIMEOUT(view.results.size(), size_t(1), 10000);
    thread->Stop();
    QCOMPARE(view.results[0].status, uint32_t(STATUS_RED));
    QCOMPARE(view.results[0].responseTime, POLL_NO_RESPONSE);
}

void tst_PollThread::serviceAnswersWhileEchoIsDropped()
{
    CTestNetwork net(QStringLiteral("poll2"));
    REQUIRE_TEST_NETWORK(net);
    QVERIFY(net.SetEchoSilent(true));
    // A listener in host B's namespace: sockets keep the namespace they were made in.
    QVERIFY(net.Enter(CTestNetwork::Node::B));
    QTcpServer server;
    // The outcome is kept and checked after Leave, because a failing QVERIFY returns at once and
    // would leave the test thread in host B's namespace.
    const bool listening = server.listen(QHostAddress::AnyIPv4);
    net.Leave();
    QVERIFY(listening);
    QVERIFY(net.Enter(CTestNetwork::Node::A));

    CDeviceItem device;
    device.m_strHostName = "no echo";
    device.m_strAddress = net.HostB().toStdString();
    device.AddService("answers", server.serverPort(), 0);
    // Port 9 has no listener here; should the server have been given 9 itself, 10 is used so that
    // the two services differ.
    device.AddService("refused", server.serverPort() == 9 ? 10 : 9, 0);
    CRecordingView view;
    // Differs from the default of 200 and is the upper limit for the response time checked at the
    // end.
    view.timeoutToGive = 300;
    const auto thread = CPollThread::Create(&view, &view);
    thread->QueueDevice(device);
    net.Leave();
    QTRY_COMPARE_WITH_TIMEOUT(view.results.size(), size_t(1), 10000);
    thread->Stop();
    const auto &r = view.results[0];
    // One of the two services answers, which makes yellow as on loopback, although the echo gets
    // no reply.
    QCOMPARE(r.status, uint32_t(STATUS_YELLOW));
    QCOMPARE(r.servicesUp, (std::vector<int>{1, 0}));
    // The response time is the answering service's connect time, not the echo's.
    QVERIFY(r.responseTime != POLL_NO_RESPONSE);
    QVERIFY(r.responseTime < 300);
}

QTEST_GUILESS_MAIN(tst_PollThread)
#include "tst_pollthread.moc"
