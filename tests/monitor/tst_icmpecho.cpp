/*
 * Checks the ICMP echo code in three ways: its texts and payload directly, its retry algorithm
 * against scripted entry points, and whole echoes over loopback and a test network. SendEchoVia
 * takes a table of entry points, so the Fake functions can set the outcome of every send and
 * record what they were given. SendEcho takes no table and depends on the library being available,
 * which SetIcmpLibraryMissing can switch off. That switch, the network and its filters outlast a
 * single test, so cleanup() puts them back after each one.
 */
#include "monitor/IcmpEcho.h"
#include "platform/SocketError.h"
#include "tests/common/TestNetwork.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

sockaddr_in Address(const char *dotted)
{
    return CTestNetwork::SocketAddress(QString::fromLatin1(dotted));
}

// Entry points that answer as a test tells them, to drive the echo algorithm through cases
// a real network gives only by chance ("no resources").
namespace Fake {
// Only its address matters: it serves as a handle that is not null.
int token;
bool noHandle = false;
int failures = 0; // this many sends fail with error, then one answers
uint32_t error = 0;
uint32_t replyStatus = 0; // status of the answer
// Counts calls since Reset() and is also what Send compares with failures to choose its outcome.
int sends = 0;
int opened = 0;
int closed = 0;
QByteArray lastRequest;
bool lastHadOptions = false;
uint32_t lastReplySize = 0;
uint32_t lastTimeout = 0;
uint32_t lastDestination = 0;

// Must run before each use of ENTRY_POINTS, as the counters are global. The last options, reply
// size, time-out and destination keep their old values until the next Send, so they mean nothing
// in a case that sends nothing.
void Reset()
{
    noHandle = false;
    failures = 0;
    error = 0;
    replyStatus = 0;
    sends = opened = closed = 0;
    lastRequest.clear();
}

Platform::IcmpHandle Create()
{
    if (noHandle) {
        // This code must not reach the caller: the "no handle" row expects 10065 instead.
        Platform::SetLastSocketError(10024);
        return nullptr;
    }
    ++opened;
    return reinterpret_cast<Platform::IcmpHandle>(&token);
}

bool Close(Platform::IcmpHandle)
{
    ++closed;
    return true;
}

uint32_t Send(Platform::IcmpHandle, uint32_t destination, const void *data, uint16_t size,
              const Platform::IcmpRequestOptions *options, void *replyBuffer, uint32_t replySize,
              uint32_t timeoutMs)
{
    ++sends;
    // Copies the bytes, because the caller's buffer need not outlive the call.
    lastRequest = QByteArray(static_cast<const char *>(data), size);
    lastHadOptions = options != nullptr;
    lastReplySize = replySize;
    lastTimeout = timeoutMs;
    lastDestination = destination;
    // The counter was already raised, so with failures = 2 sends 1 and 2 fail and send 3 answers.
    // A count of 99 is more than the algorithm ever tries, so every send fails.
    if (sends <= failures) {
        Platform::SetLastSocketError(int(error));
        // Zero replies means failure, with the reason left in the last socket error.
        return 0;
    }
    // The 7 is the round-trip time that the successful rows expect back as responseTime.
    const Platform::IcmpEchoReply reply{destination, replyStatus, 7, 0, 64, 0};
    std::memcpy(replyBuffer, &reply, sizeof(reply));
    // One reply is reported even when replyStatus is not 0, so the caller has to look at the
    // status inside the reply as well.
    return 1;
}

// The order has to follow the members of CIcmpEntryPoints, since they are initialised by position.
constexpr CIcmpEntryPoints ENTRY_POINTS = {Create, Close, Send};
} // namespace Fake

} // namespace

class tst_IcmpEcho : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void statusText_data();
    void statusText();
    void payload();
    void loadOnceFromManyThreads();
    void missingLibrary();
    void algorithm_data();
    void algorithm();
    void negativeTimeoutWaitsNotAtAll();
    void loopback_data();
    void loopback();
    void concurrentEchoes();
    void failures_data();
    void failures();
    void silentHost();

private:
    CTestNetwork m_network{"echo"};
};

// Runs after every test function and data row, also after a failed check has returned early. A
// test may therefore enter the network or set a filter without undoing it itself.
void tst_IcmpEcho::cleanup()
{
    SetIcmpLibraryMissing(false);
    m_network.Leave();
    // Filters exist only once a test has created the network, which many of the tests here never
    // do.
    if (m_network.IsCreated())
        m_network.ClearFilters();
}

void tst_IcmpEcho::statusText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("11001") << 11001 << QByteArray("buffer too small");
    QTest::newRow("11002") << 11002 << QByteArray("network unreachable");
    QTest::newRow("11003") << 11003 << QByteArray("host unreachable");
    QTest::newRow("11004") << 11004 << QByteArray("protocol unreachable");
    QTest::newRow("11005") << 11005 << QByteArray("port unreachable");
    QTest::newRow("11006") << 11006 << QByteArray("no resources");
    QTest::newRow("11007") << 11007 << QByteArray("bad option");
    QTest::newRow("11008") << 11008 << QByteArray("hardware error");
    QTest::newRow("11009") << 11009 << QByteArray("packet too big");
    QTest::newRow("11010") << 11010 << QByteArray("timed out");
    QTest::newRow("11011") << 11011 << QByteArray("bad request");
    QTest::newRow("11012") << 11012 << QByteArray("bad route");
    QTest::newRow("11013") << 11013 << QByteArray("TTL expired during transit");
    QTest::newRow("11014") << 11014 << QByteArray("TTL expired during reassembly");
    QTest::newRow("11015") << 11015 << QByteArray("parameter problem");
    QTest::newRow("11016") << 11016 << QByteArray("source quench");
    QTest::newRow("11017") << 11017 << QByteArray("option too big");
    QTest::newRow("11018") << 11018 << QByteArray("bad destination");
    QTest::newRow("success is no status") << 0 << QByteArray("0");
    // The codes just outside 11001 to 11018 catch a lookup that is off by one at either end: they
    // must come out as plain numbers.
    QTest::newRow("just below the table") << 11000 << QByteArray("11000");
    QTest::newRow("just above the table") << 11019 << QByteArray("11019");
    QTest::newRow("no handle") << 10065 << QByteArray("10065");
    // Unsigned decimal, as the format has it.
    QTest::newRow("missing library") << -1 << QByteArray("4294967295");
}

void tst_IcmpEcho::statusText()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    // Eight bytes more than the function may use, so that an overrun hits the guard bytes and not
    // the stack.
    char buffer[ICMP_STATUS_TEXT_SIZE + 8];
    std::memset(buffer, 'x', sizeof(buffer));
    // The code is handed back unchanged, whether or not it has a text.
    QCOMPARE(GetIcmpStatusText(code, buffer), code);
    QCOMPARE(QByteArray(buffer), text);
    // Nothing is written beyond the documented size.
    for (size_t i = ICMP_STATUS_TEXT_SIZE; i < sizeof(buffer); ++i)
        QCOMPARE(buffer[i], 'x');
}

void tst_IcmpEcho::payload()
{
    // The length is given explicitly because the data ends in null bytes: 48 printable characters
    // and 7 nulls make 55, and without it the expected value would stop at 48.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ICMP_ECHO_DATA), ICMP_ECHO_DATA_SIZE),
             QByteArray("0123456789abcdefghijklmnopqrstuvwxyz!@#$%^&*()_=\0\0\0\0\0\0\0", 55));
}

// Eight threads ask for the library at the same moment, and each must find it usable with a
// complete table, never one that another thread is still filling.
void tst_IcmpEcho::loadOnceFromManyThreads()
{
    SetIcmpLibraryMissing(false);
    REQUIRE_PROVIDED(Platform::IcmpLibraryAvailable(),
                     "no ICMP socket can be opened here (neither ping_group_range nor root)");
    // The threads only count, and the checks follow after the join: a failing QCOMPARE returns
    // from the function it stands in, which here would be just the lambda.
    std::atomic<int> usable{0};
    std::atomic<int> withEntryPoints{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (LoadIcmpLibrary() == 1) {
                ++usable;
                const CIcmpEntryPoints *entry = GetIcmpEntryPoints();
                if (entry && entry->IcmpCreateFile && entry->IcmpSendEcho && entry->IcmpCloseHandle)
                    ++withEntryPoints;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(usable.load(), 8);
    QCOMPARE(withEntryPoints.load(), 8);
}

void tst_IcmpEcho::missingLibrary()
{
    SetIcmpLibraryMissing(true);
    QCOMPARE(LoadIcmpLibrary(), 0);
    QVERIFY(!GetIcmpEntryPoints());
    QElapsedTimer timer;
    timer.start();
    // An unlikely start value, so the 0 shows that the call wrote it. Only the first round proves
    // this, as later rounds start from 0.
    int responseTime = 12345;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(SendEcho(Address("127.0.0.1"), 5000, responseTime), ICMP_LIBRARY_MISSING);
        QCOMPARE(responseTime, 0);
    }
    // Three calls with a time-out of 5000 ms must end within a second altogether, so a missing
    // library is reported without waiting.
    QVERIFY(timer.elapsed() < 1000);
}

void tst_IcmpEcho::algorithm_data()
{
    QTest::addColumn<bool>("noHandle");
    QTest::addColumn<int>("failures");
    // The values below carry the suffix u because Qt Test requires each one to have exactly the
    // type of its column.
    QTest::addColumn<uint>("error");
    QTest::addColumn<uint>("replyStatus");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("responseTime");

    QTest::newRow("answer at once") << false << 0 << 0u << 0u << 0 << 1 << 7;
    // Two failed sends and an answer make 3 sends with 2 pauses, so this row takes about 200 ms.
    QTest::newRow("no resources twice, then an answer")
        << false << 2 << 11006u << 0u << 0 << 3 << 7;
    // The first request and three repetitions, after which the last error is returned and the
    // response time is 0.
    QTest::newRow("no resources four times: four requests in all")
        << false << 99 << 11006u << 0u << 11006 << 4 << 0;
    QTest::newRow("time-out is final") << false << 99 << 11010u << 0u << 11010 << 1 << 0;
    // The fake still fills in a time of 7, but a failed echo must report 0.
    QTest::newRow("reply with a status is a failure")
        << false << 0 << 0u << 11013u << 11013 << 1 << 0;
    QTest::newRow("no handle") << true << 0 << 0u << 0u << 10065 << 0 << 0;
}

// Runs one scripted case and checks the result, the number of sends, the pauses between them and
// the arguments of the last send.
void tst_IcmpEcho::algorithm()
{
    QFETCH(bool, noHandle);
    QFETCH(int, failures);
    QFETCH(uint, error);
    QFETCH(uint, replyStatus);
    QFETCH(int, result);
    QFETCH(int, sends);
    QFETCH(int, responseTime);
    Fake::Reset();
    Fake::noHandle = noHandle;
    Fake::failures = failures;
    Fake::error = error;
    Fake::replyStatus = replyStatus;

    int response = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(SendEchoVia(Fake::ENTRY_POINTS, Address("127.0.0.9"), 321, response), result);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(response, responseTime);
    QCOMPARE(Fake::sends, sends);
    // Every handle opened is closed again on each path; without a handle both counts are 0 and
    // Close must not be called.
    QCOMPARE(Fake::closed, Fake::opened);
    // A pause of 100 ms before each repetition.
    const qint64 pauses = 100 * (sends > 1 ? sends - 1 : 0);
    // For 3 sends the pauses are 200 ms, so 180 to 2199 ms passes. The 20 ms below allow for timer
    // rounding, the 2000 above for a busy machine.
    QVERIFY2(elapsed >= pauses - 20 && elapsed < pauses + 2000,
             qPrintable(QString::number(elapsed)));
    // Without a send the recorded arguments would be those of an earlier row.
    if (sends) {
        QCOMPARE(Fake::lastRequest,
                 QByteArray(reinterpret_cast<const char *>(ICMP_ECHO_DATA), ICMP_ECHO_DATA_SIZE));
        QVERIFY(!Fake::lastHadOptions);
        QCOMPARE(Fake::lastReplySize, uint32_t(ICMP_REPLY_BUFFER_SIZE));
        QCOMPARE(Fake::lastTimeout, 321u);
        // Both sides are in network byte order, so the address must be passed on without swapping.
        QCOMPARE(Fake::lastDestination, Address("127.0.0.9").sin_addr.s_addr);
    }
}

void tst_IcmpEcho::negativeTimeoutWaitsNotAtAll()
{
    // The entry point takes an unsigned time-out: -1 must not become 49 days.
    Fake::Reset();
    int response = -1;
    // The fake answers whatever the time-out is, so the result is 0 and only the recorded time-out
    // tells how -1 was converted.
    QCOMPARE(SendEchoVia(Fake::ENTRY_POINTS, Address("127.0.0.9"), -1, response), 0);
    QCOMPARE(Fake::lastTimeout, 0u);
}

void tst_IcmpEcho::loopback_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("127.0.0.1") << "127.0.0.1";
    QTest::newRow("127.0.0.5") << "127.0.0.5";
}

void tst_IcmpEcho::loopback()
{
    QFETCH(QString, address);
    REQUIRE_PROVIDED(LoadIcmpLibrary(),
                     "no ICMP socket can be opened here (neither ping_group_range nor root)");
    int responseTime = -1;
    QCOMPARE(SendEcho(CTestNetwork::SocketAddress(address), 2000, responseTime), 0);
    // 0 is a valid time, as a loopback answer usually takes less than a millisecond.
    QVERIFY(responseTime >= 0 && responseTime < 2000);
}

// Eight threads send 25 echoes each, every thread to its own address, and all 200 must be
// answered.
void tst_IcmpEcho::concurrentEchoes()
{
    REQUIRE_PROVIDED(LoadIcmpLibrary(),
                     "no ICMP socket can be opened here (neither ping_group_range nor root)");
    constexpr int THREADS = 8;
    constexpr int ECHOES = 25;
    std::atomic<int> answered{0};
    // Sized before the threads start and written by each thread only at its own index, so it needs
    // no lock.
    std::vector<int> firstFailure(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            // The sum is made in host byte order and then converted: t = 7 gives 0x7F000047, which
            // is 127.0.0.71.
            address.sin_addr.s_addr = htonl(0x7F000040 + t); // 127.0.0.64 + t
            for (int i = 0; i < ECHOES; ++i) {
                int responseTime = -1;
                const int result = SendEcho(address, 2000, responseTime);
                // An echo with result 0 but a negative time is not counted, and it leaves
                // firstFailure at 0, so only the total at the end would show it.
                if (result == 0 && responseTime >= 0)
                    ++answered;
                else if (!firstFailure[t])
                    firstFailure[t] = result;
            }
        });
    }
    // All threads have to be joined before firstFailure is read, as its elements are not atomic.
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        QCOMPARE(firstFailure[t], 0);
    QCOMPARE(answered.load(), THREADS * ECHOES);
}

void tst_IcmpEcho::failures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("result");
    // Unreachable and prohibited come from the router as different answers, yet both are reported
    // as 11003.
    QTest::newRow("host unreachable from the router") << CTestNetwork::UNREACHABLE << 11003;
    QTest::newRow("prohibited by the router") << CTestNetwork::PROHIBITED << 11003;
    // A has no route outside the test network: the send itself fails.
    QTest::newRow("no route at all") << "10.200.0.1" << 11002;
}

void tst_IcmpEcho::failures()
{
    QFETCH(QString, address);
    QFETCH(int, result);
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    // The echo has to be sent from node A, since the expected results depend on the routes there;
    // cleanup() leaves the node again.
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    int responseTime = -1;
    QCOMPARE(SendEcho(CTestNetwork::SocketAddress(address), 2000, responseTime), result);
    QCOMPARE(responseTime, 0);
}

// A host that never answers must use up the time-out once and then give 11010, without being asked
// again.
void tst_IcmpEcho::silentHost()
{
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    QVERIFY2(m_network.SetEchoSilent(true, &error), qPrintable(error));
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    int responseTime = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(SendEcho(Address(CTestNetwork::HOST_B), 400, responseTime), 11010);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(responseTime, 0);
    // The lower bound, 50 ms under the time-out of 400, shows that the call really waited; the
    // upper one leaves room for a slow machine.
    QVERIFY2(elapsed >= 350 && elapsed < 3000, qPrintable(QString::number(elapsed)));

    // Answering again, it is reachable through one hop.
    QVERIFY2(m_network.SetEchoSilent(false, &error), qPrintable(error));
    QCOMPARE(SendEcho(Address(CTestNetwork::HOST_B), 2000, responseTime), 0);
}

QTEST_GUILESS_MAIN(tst_IcmpEcho)
#include "tst_icmpecho.moc"
