#include "snmp/AsnCodec.h"
#include "snmp/AsnTags.h"
#include "snmp/GetDataThread.h"
#include "snmp/SnmpPdu.h"
#include "tests/common/TestPeers.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char SYS_DESCR[] = "1.3.6.1.2.1.1.1.0";
constexpr char SYS_CONTACT[] = "1.3.6.1.2.1.1.4.0";
constexpr char SYS_NAME[] = "1.3.6.1.2.1.1.5.0";
// An address where something holds port 161 and never answers.
constexpr char SILENT_AGENT[] = "127.0.0.39"; // this test's own: tests run side by side

// A flat copy of what one result call delivered. The tests read it after the call has returned, so
// it keeps no pointer to the request.
struct CResult
{
    int m_bSuccess = 0;
    int m_nKind = 0;
    QString m_strObjID;
    QString m_strValue;
    int m_nType = 0;
    int m_nUserWord = 0;
    unsigned long m_dwAddress = 0;
};

// Results by window: a window that is gone can still be asked what it got.
QHash<QString, QList<CResult>> g_results;

// Files each result under the window's name in the global table rather than in itself, which lets
// a test delete the window and then prove that nothing more came in for it.
class CResultWindow : public QObject, public CSnmpResultWindow
{
public:
    explicit CResultWindow(const QString &name)
        : m_strName(name)
    {
        // Indexing creates an empty list, so a window that never gets a result still has an entry.
        g_results[name];
    }
    void OnSnmpResult(int bSuccess, SNMP_REQUEST *request) override
    {
        // A result must be delivered in the thread the window belongs to. On a mismatch QVERIFY
        // returns here, so the result is not recorded either.
        QVERIFY(thread() == QThread::currentThread());
        // The values are matched to the fields of CResult by position, so both must keep the same
        // order.
        g_results[m_strName] << CResult{bSuccess,
                                        request->m_nKind,
                                        QString::fromLatin1(request->m_szObjID),
                                        QString::fromLatin1(request->m_szValue),
                                        request->m_nType,
                                        request->m_nUserWord,
                                        request->m_dwAddress};
    }
    QString m_strName;
};

// Builds a request with the fields every test needs; callers add the value, type and user word
// where they matter. The window may be null, which asks for the work without a report.
SNMP_REQUEST Request(QObject *window, int nKind, const char *objId,
                     const char *community = "public", const char *host = "127.0.0.1",
                     unsigned long timeout = 1000)
{
    SNMP_REQUEST request;
    request.m_pWindow = window;
    request.m_nKind = nKind;
    request.m_strCommunity = community;
    request.m_strHost = host;
    request.m_dwTimeout = timeout;
    request.SetObjID(objId);
    return request;
}

// The worker with its owner waiting for it, not deleting itself.
struct CThreadOwner
{
    CGetDataThread *m_pThread = new CGetDataThread;
    CThreadOwner()
    {
        // Set before IniThread, while no worker is running yet that could read it. Without it the
        // object could delete itself and the destructor would touch freed memory.
        m_pThread->m_bAutoDelete = 0;
        m_pThread->IniThread();
    }
    ~CThreadOwner()
    {
        {
            // The lock is given up at the end of this block, before the wait: Finished takes the
            // same lock, and so must the worker to get on.
            std::lock_guard lock(m_pThread->m_lock);
            m_pThread->m_bStop = 1;
        }
        // The worker may be waiting for a result call: keep handling events while it ends.
        QTRY_VERIFY_WITH_TIMEOUT(Finished(), 10000);
        // Reached only when the worker has finished: on a timeout the macro above returns from the
        // destructor.
        delete m_pThread;
    }
    bool Finished()
    {
        std::lock_guard lock(m_pThread->m_lock);
        return m_pThread->m_bFinished == 1;
    }
    void Append(const SNMP_REQUEST &request)
    {
        std::lock_guard lock(m_pThread->m_lock);
        m_pThread->m_requests.push_back(request);
    }
    // Counts the requests not yet taken. Zero means that the last one has left the queue, not that
    // it has been carried out.
    size_t Queued()
    {
        std::lock_guard lock(m_pThread->m_lock);
        return m_pThread->m_requests.size();
    }
};

// Asks the agent through the separate snmpget program, so a value written by the worker is checked
// without using the code under test. The options print the bare value; the line end and the quotes
// around strings are stripped to allow a plain comparison.
QString SnmpGet(const char *objId)
{
    QProcess process;
    process.start(QStringLiteral("snmpget"),
                  {"-v1", "-c", "public", "-On", "-Oqv", "127.0.0.1", QString::fromLatin1(objId)});
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().remove('"');
}

// An agent of the test's own with one column whose instances are 1 and 200: a get of
// instance 200 fails with noSuchName, a get-next walks the column.
class CColumnAgent
{
public:
    static constexpr const char *ADDRESS = "127.0.0.10";
    static constexpr const char *COLUMN = "1.3.6.1.4.1.99999.1";

    // How the column's get-next answers go. Hostile agents: one that turns in a circle
    // between rows 1 and 2, one whose rows climb without end, slowly.
    enum class Walk { TwoRows, Circle, Endless };
    // Keeps the address as a pointer without copying the text, so it must outlive the agent; the
    // callers pass string literals.
    explicit CColumnAgent(Walk walk = Walk::TwoRows, const char *address = ADDRESS)
        : m_walk(walk)
        , m_strAddress(address)
    {}

    // Binds before starting the thread, so once this returns true a query sent at once waits in
    // the socket. On failure no thread exists, and the destructor closes the socket if one was
    // opened.
    bool Start()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(161);
        local.sin_addr.s_addr = inet_addr(m_strAddress);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            return false;
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    ~CColumnAgent()
    {
        // The order matters: the flag ends the loop, the join waits for it, and only then is the
        // socket closed, so the thread never polls a closed or reused descriptor.
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Atomic because the serving thread counts while the test's thread reads.
    std::atomic<int> m_nGets{0};
    std::atomic<int> m_nGetNexts{0};

private:
    void Serve()
    {
        CAsnCodec codec;
        while (!m_bStop) {
            pollfd entry{m_fd, POLLIN, 0};
            // The 50 ms limit makes the loop look at the stop flag again even when nobody asks,
            // which bounds the join in the destructor.
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            unsigned char request[SNMP_MAX_MESSAGE];
            sockaddr_in peer{};
            socklen_t peerLen = sizeof peer;
            const ssize_t n = ::recvfrom(m_fd, request, sizeof request, 0,
                                         reinterpret_cast<sockaddr *>(&peer), &peerLen);
            CSnmpPdu asked;
            unsigned char community[SNMP_MAX_COMMUNITY];
            // Goes in as the size of the buffer and is later passed on as the length of the
            // community, which the reply repeats.
            int communityLen = sizeof community;
            // Anything unreadable or without a variable is dropped without an answer. The checks
            // run left to right, so the binding is looked at only after a successful parse, and
            // the code below can use it without a null check.
            if (n <= 0 ||
                codec.ParseMessage(&asked, request, int(n), community, communityLen) != 0 ||
                !asked.LastBinding())
                continue;
            char objId[SNMP_OID_TEXT_SIZE];
            int objIdLen = sizeof objId;
            codec.PackedOidToText(asked.LastBinding()->Name(), asked.LastBinding()->m_nNameLen,
                                  objId, objIdLen);
            const std::string column = COLUMN;
            std::unique_ptr<CSnmpPdu> reply = codec.CreatePdu(SNMP_MSG_RESPONSE);
            // The asker matches a reply to its request by this number.
            reply->m_nRequestId = asked.m_nRequestId;
            std::string answer = objId;
            const char *value = "";
            if (asked.m_nCommand == SNMP_MSG_GET) {
                ++m_nGets;
                reply->m_nErrorStatus = 2; // noSuchName, whatever is asked
                reply->m_nErrorIndex = 1;
            } else if (m_walk == Walk::Circle) {
                ++m_nGetNexts;
                // Whatever is asked, except row 1, leads to row 1: the column gives row 1, row 1
                // gives row 2, and row 2 gives row 1 again.
                answer = answer == column + ".1" ? column + ".2" : column + ".1";
                value = "row";
            } else if (m_walk == Walk::Endless) {
                ++m_nGetNexts;
                const std::string prefix = column + ".";
                // The number after the column's prefix, or 0 when the column itself is asked. So
                // the column leads to row 1, and row 7 to row 8.
                const unsigned long row =
                    answer.starts_with(prefix)
                        ? std::strtoul(answer.c_str() + prefix.size(), nullptr, 10)
                        : 0;
                answer = prefix + std::to_string(row + 1);
                value = "row";
                // Paces the climb, so a walk is still far from any high row when the test stops
                // it.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                ++m_nGetNexts;
                if (answer == column) {
                    answer = column + ".1";
                    value = "first";
                } else if (answer == column + ".1") {
                    answer = column + ".200";
                    value = "far";
                } else {
                    // Past row 200 the answer lies outside the column, which is how a get-next
                    // shows a walker that the column has ended.
                    answer = "1.3.6.1.4.1.99999.2.1";
                    value = "next column";
                }
            }
            codec.AddVariable(reply.get(), ASN_OCTET_STR, answer.c_str(), int(answer.size()), 0,
                              reinterpret_cast<const unsigned char *>(value),
                              int(std::strlen(value)));
            unsigned char message[SNMP_MAX_MESSAGE];
            int length = sizeof message;
            if (codec.BuildMessage(reply.get(), message, length, SNMP_VERSION_1, community,
                                   communityLen) == 0)
                ::sendto(m_fd, message, size_t(length), 0, reinterpret_cast<sockaddr *>(&peer),
                         peerLen);
        }
    }

    Walk m_walk;
    const char *m_strAddress;
    int m_fd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

} // namespace

// Qt Test runs the private slots in the order declared, calling init before each one.
class TestGetDataThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void queueInOrder();
    void droppedAndUnreported();
    void cancelledStillSent();
    void instanceSearch();
    void instanceFoundInItsColumn();
    void instanceSearchEndsAgainstHostileAgents();
    void deletedWindowNeverCalled();
    void autoDelete();
};

void TestGetDataThread::init()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    // The tests reuse the window name "w", so results of an earlier test would spoil the counts.
    g_results.clear();
}

// The user words 1, 3, 2, 4 are deliberately out of step with the queue order, so they identify
// each request rather than just count up. The get-next follows the set because it must read back
// the value just written.
void TestGetDataThread::queueInOrder()
{
    CResultWindow window(QStringLiteral("w"));
    CThreadOwner owner;
    SNMP_REQUEST set = Request(&window, SNMP_MSG_SET, SYS_CONTACT, "private");
    set.SetValue("queue@test");
    set.m_nType = ASN_OCTET_STR;
    set.m_nUserWord = 3;
    SNMP_REQUEST get = Request(&window, SNMP_MSG_GET, SYS_NAME);
    get.m_nUserWord = 1;
    SNMP_REQUEST next = Request(&window, SNMP_MSG_GETNEXT, "1.3.6.1.2.1.1.4");
    next.m_nUserWord = 2;
    SNMP_REQUEST failing = Request(&window, SNMP_MSG_GET, "1.3.6.1.2.1.1.99.0");
    failing.m_nUserWord = 4;
    // All queued before the worker takes the first.
    {
        // Held over all four pushes, so the worker cannot take one in between.
        std::lock_guard lock(owner.m_pThread->m_lock);
        for (const SNMP_REQUEST *request : {&get, &set, &next, &failing})
            owner.m_pThread->m_requests.push_back(*request);
    }
    QTRY_COMPARE_WITH_TIMEOUT(g_results["w"].size(), 4, 10000);
    const QList<CResult> &results = g_results["w"];
    QCOMPARE(results[0].m_nUserWord, 1);
    QCOMPARE(results[0].m_bSuccess, 1);
    QCOMPARE(results[0].m_strValue, QStringLiteral("test-agent"));
    QCOMPARE(results[0].m_nType, int(ASN_OCTET_STR));
    // A success hands back the resolved address, so a copy of the request needs no lookup.
    QCOMPARE(results[0].m_dwAddress, ulong(htonl(0x7F000001)));
    QCOMPARE(results[1].m_nUserWord, 3);
    QCOMPARE(results[1].m_nKind, int(SNMP_MSG_SET));
    QCOMPARE(results[1].m_bSuccess, 1);
    QCOMPARE(results[1].m_strValue, QStringLiteral("queue@test"));
    QCOMPARE(results[2].m_nUserWord, 2);
    QCOMPARE(results[2].m_strObjID, QString::fromLatin1(SYS_CONTACT));
    QCOMPARE(results[2].m_strValue, QStringLiteral("queue@test"));
    QCOMPARE(results[3].m_nUserWord, 4);
    QCOMPARE(results[3].m_bSuccess, 0);
    QCOMPARE(results[3].m_dwAddress, ulong(SNMP_NO_ADDRESS));
    QCOMPARE(SnmpGet(SYS_CONTACT), QStringLiteral("queue@test"));
}

void TestGetDataThread::droppedAndUnreported()
{
    CResultWindow window(QStringLiteral("w"));
    CThreadOwner owner;
    // Kind 0: taken from the queue, never sent, never reported.
    owner.Append(Request(&window, 0, SYS_DESCR));
    // No window: performed, not reported.
    SNMP_REQUEST set = Request(nullptr, SNMP_MSG_SET, SYS_CONTACT, "private");
    set.SetValue("nobody-told@test");
    set.m_nType = ASN_OCTET_STR;
    owner.Append(set);
    // This request closes the test: the queue is worked in order, so when its result arrives both
    // earlier ones are done with. Its value also proves that the unreported set took place.
    SNMP_REQUEST last = Request(&window, SNMP_MSG_GET, SYS_CONTACT);
    last.m_nUserWord = 9;
    owner.Append(last);
    QTRY_COMPARE_WITH_TIMEOUT(g_results["w"].size(), 1, 10000);
    QCOMPARE(owner.Queued(), size_t(0));
    QCOMPARE(g_results["w"][0].m_nUserWord, 9);
    QCOMPARE(g_results["w"][0].m_strValue, QStringLiteral("nobody-told@test"));
}

void TestGetDataThread::cancelledStillSent()
{
    CResultWindow window(QStringLiteral("w"));
    CThreadOwner owner;
    {
        std::lock_guard lock(owner.m_pThread->m_lock);
        // Set before anything is queued, so the request is taken with the cancel flag already up.
        owner.m_pThread->m_bCancel = 1;
    }
    QCOMPARE(owner.m_pThread->IsCancel(), 1);
    SNMP_REQUEST set = Request(&window, SNMP_MSG_SET, SYS_CONTACT, "private");
    set.SetValue("cancelled@test");
    set.m_nType = ASN_OCTET_STR;
    owner.Append(set);
    QTRY_COMPARE_WITH_TIMEOUT(owner.Queued(), size_t(0), 5000);
    // An empty queue only shows that the set was taken, so the agent is asked repeatedly until the
    // new value appears.
    QTRY_COMPARE_WITH_TIMEOUT(SnmpGet(SYS_CONTACT), QStringLiteral("cancelled@test"), 5000);
    // A missing result can only be shown by waiting: this gives a wrongly sent one time to arrive.
    QTest::qWait(200);
    QVERIFY(g_results["w"].isEmpty());
}

void TestGetDataThread::instanceSearch()
{
    CResultWindow window(QStringLiteral("w"));
    CThreadOwner owner;
    // No interface 200: the get fails and the walk of ifDescr does not find it either.
    owner.Append(Request(&window, SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.2.200"));
    // An instance the agent answers directly.
    owner.Append(Request(&window, SNMP_MSG_GET, "1.3.6.1.2.1.2.2.1.1.1"));
    QTRY_COMPARE_WITH_TIMEOUT(g_results["w"].size(), 2, 10000);
    QCOMPARE(g_results["w"][0].m_bSuccess, 0);
    // A failed search reports the object asked for, not the last one the walk came to.
    QCOMPARE(g_results["w"][0].m_strObjID, QStringLiteral("1.3.6.1.2.1.2.2.1.2.200"));
    QCOMPARE(g_results["w"][1].m_bSuccess, 1);
    QCOMPARE(g_results["w"][1].m_strValue, QStringLiteral("1"));
}

void TestGetDataThread::instanceFoundInItsColumn()
{
    CColumnAgent agent;
    REQUIRE_PROVIDED(agent.Start(),
                     "port 161 on 127.0.0.10: run the tests through scripts/run-tests.sh");
    CResultWindow window(QStringLiteral("w"));
    CThreadOwner owner;
    const std::string far = std::string(CColumnAgent::COLUMN) + ".200";
    const std::string near = std::string(CColumnAgent::COLUMN) + ".150";
    owner.Append(Request(&window, SNMP_MSG_GET, far.c_str(), "public", CColumnAgent::ADDRESS));
    // Not in the column: the walk passes it and leaves the column.
    owner.Append(Request(&window, SNMP_MSG_GET, near.c_str(), "public", CColumnAgent::ADDRESS));
    QTRY_COMPARE_WITH_TIMEOUT(g_results["w"].size(), 2, 10000);
    QCOMPARE(g_results["w"][0].m_bSuccess, 1);
    QCOMPARE(g_results["w"][0].m_strObjID, QString::fromStdString(far));
    QCOMPARE(g_results["w"][0].m_strValue, QStringLiteral("far"));
    QCOMPARE(g_results["w"][1].m_bSuccess, 0);
    QCOMPARE(g_results["w"][1].m_strObjID, QString::fromStdString(near));
    QCOMPARE(agent.m_nGets.load(), 2);
    // Instance 200 takes two steps: column to row 1, row 1 to row 200. Instance 150 takes three,
    // since the walk goes on from row 200 to the next column before it gives up.
    QCOMPARE(agent.m_nGetNexts.load(), 2 + 3);
}

// A walk that turns back ends at the answer that turned; one that climbs without end ends
// when its owner stops the thread, with the request failed.
void TestGetDataThread::instanceSearchEndsAgainstHostileAgents()
{
    // At 20 ms or more a row, the endless agent would need over an hour to reach row 200000, so
    // that walk cannot end by finding it.
    const std::string far = std::string(CColumnAgent::COLUMN) + ".200000";
    {
        CColumnAgent circle(CColumnAgent::Walk::Circle, "127.0.0.11");
        REQUIRE_PROVIDED(circle.Start(),
                         "port 161 on 127.0.0.11: run the tests through scripts/run-tests.sh");
        CResultWindow window(QStringLiteral("w"));
        CThreadOwner owner;
        owner.Append(Request(&window, SNMP_MSG_GET, far.c_str(), "public", "127.0.0.11"));
        QTRY_COMPARE_WITH_TIMEOUT(g_results["w"].size(), 1, 5000);
        QCOMPARE(g_results["w"][0].m_bSuccess, 0);
        QCOMPARE(g_results["w"][0].m_strObjID, QString::fromStdString(far));
        // Column, row 1, row 2, and row 1 again.
        QCOMPARE(circle.m_nGetNexts.load(), 3);
    }
    // Both halves use the name "w", and the second expects exactly one result of its own.
    g_results["w"].clear();
    CColumnAgent endless(CColumnAgent::Walk::Endless, "127.0.0.12");
    REQUIRE_PROVIDED(endless.Start(),
                     "port 161 on 127.0.0.12: run the tests through scripts/run-tests.sh");
    CResultWindow window(QStringLiteral("w"));
    // Handled without CThreadOwner because the test itself times the end of the worker and goes on
    // checking after the delete.
    auto *thread = new CGetDataThread;
    thread->m_bAutoDelete = 0;
    thread->IniThread();
    {
        std::lock_guard lock(thread->m_lock);
        thread->m_requests.push_back(
            Request(&window, SNMP_MSG_GET, far.c_str(), "public", "127.0.0.12"));
    }
    // Ten answers show that the walk is well under way, so the stop below interrupts a running
    // search and not a waiting thread.
    QTRY_VERIFY_WITH_TIMEOUT(endless.m_nGetNexts.load() >= 10, 5000);
    {
        std::lock_guard lock(thread->m_lock);
        thread->m_bStop = 1;
    }
    const auto finished = [thread] {
        std::lock_guard lock(thread->m_lock);
        return thread->m_bFinished == 1;
    };
    // Waiting here also handles events, so the failed result can reach the window while the worker
    // ends. The delete below relies on the worker being finished.
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 3000);
    const int asked = endless.m_nGetNexts.load();
    delete thread;
    QCOMPARE(g_results["w"].size(), 1);
    QCOMPARE(g_results["w"][0].m_bSuccess, 0);
    QTest::qWait(200);
    // The agent would have answered several more steps in these 200 ms, so an unchanged count
    // shows that the walk really stopped.
    QCOMPARE(endless.m_nGetNexts.load(), asked);
}

void TestGetDataThread::deletedWindowNeverCalled()
{
    // Bound but never read: requests to it wait out their timeout, where a closed port could be
    // refused at once.
    QUdpSocket silent;
    REQUIRE_PROVIDED(silent.bind(QHostAddress(QString::fromLatin1(SILENT_AGENT)), 161),
                     "port 161 on 127.0.0.9: run the tests through scripts/run-tests.sh");
    auto *gone = new CResultWindow(QStringLiteral("gone"));
    CResultWindow stays(QStringLiteral("stays"));
    CThreadOwner owner;
    owner.Append(Request(gone, SNMP_MSG_GET, SYS_DESCR, "public", SILENT_AGENT, 1500));
    owner.Append(Request(gone, SNMP_MSG_GET, SYS_DESCR));
    owner.Append(Request(&stays, SNMP_MSG_GET, SYS_DESCR));
    // The first request is running when its window goes; the second names a window that is
    // already gone when it is taken.
    QTRY_COMPARE_WITH_TIMEOUT(owner.Queued(), size_t(2), 2000);
    // The queue length of 2 shows that the first request has been taken, and its 1500 timeout
    // keeps it waiting while the window is destroyed.
    delete gone;
    // The third request was queued last, so its result means that both requests for the deleted
    // window have been dealt with.
    QTRY_COMPARE_WITH_TIMEOUT(g_results["stays"].size(), 1, 10000);
    QCOMPARE(g_results["stays"][0].m_bSuccess, 1);
    QVERIFY(g_results["gone"].isEmpty());
}

void TestGetDataThread::autoDelete()
{
    CResultWindow window(QStringLiteral("w"));
    // The auto-delete flag is left at its default, so this pointer must not be used once the stop
    // flag is set and the lock released.
    auto *thread = new CGetDataThread;
    thread->IniThread();
    {
        std::lock_guard lock(thread->m_lock);
        thread->m_requests.push_back(Request(&window, SNMP_MSG_GET, SYS_NAME));
    }
    QTRY_COMPARE_WITH_TIMEOUT(g_results["w"].size(), 1, 5000);
    {
        // One lock covers both pushes and the stop flag, so the worker finds them together. Set
        // apart, it could take both requests before seeing the stop.
        std::lock_guard lock(thread->m_lock);
        thread->m_requests.push_back(Request(&window, SNMP_MSG_GET, SYS_NAME));
        thread->m_requests.push_back(Request(&window, SNMP_MSG_GET, SYS_NAME));
        thread->m_bStop = 1;
    }
    // Not touched again: the worker takes one more request and deletes itself with the rest.
    QTest::qWait(1000);
    // One result from before the stop and one after it; the third request is never reported.
    QCOMPARE(g_results["w"].size(), 2);
}

QTEST_GUILESS_MAIN(TestGetDataThread)
#include "tst_getdatathread.moc"
