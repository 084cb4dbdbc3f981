/*
 * Runs CTraceThread against FakeSend, which answers from tables the test fills in and logs every
 * call as time-to-live and time-out. CTarget takes the dialog's place: it supplies the time-out
 * and turns what it is told into lines of text. A test sets its script, calls Trace, waits for the
 * finish and compares the log and the events with the expected lists. The tables are global and
 * also used while echoes are being sent, so g_lock guards them, and init resets them before each
 * row.
 */
#include "monitor/IcmpEcho.h"
#include "platform/SocketError.h"
#include "tools/TraceThread.h"

#include <QObject>
#include <QTest>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// The trace worker's steps against a scripted ICMP service: which echoes go out with which
// time-to-live and time-out, and what the dialog is told. Runs without a display.
namespace {

// One scripted outcome. A Reply hands back a record, whose status may itself be an error such as
// an expired time-to-live; a Fail returns no record and leaves its status as the last socket
// error. The default is a time-out.
struct CAnswer
{
    enum Kind { Reply, Fail } kind = Fail;
    uint32_t status = Platform::IP_REQ_TIMED_OUT; // the reply's status, or the failure's
    // Only the pointer is kept, so it has to be a string that outlives the test, such as a
    // literal.
    const char *from = "0.0.0.0";
    // rtt1 is the time of the first echo with a time-to-live and rtt2 that of the second, so a row
    // can check the average of two different values.
    uint32_t rtt1 = 0;
    uint32_t rtt2 = 0;
    bool secondFails = false; // the second echo of the time-to-live times out
};

CAnswer Reply(uint32_t status, const char *from, uint32_t rtt1 = 1, uint32_t rtt2 = 1)
{
    return {CAnswer::Reply, status, from, rtt1, rtt2};
}
CAnswer Failure(uint32_t status)
{
    return {CAnswer::Fail, status, "0.0.0.0", 0, 0};
}

// The scripted network: the plain echo's answer and one per time-to-live.
std::mutex g_lock;
// The answer to an echo sent without options. With a failure here no hop is tried.
CAnswer g_plain;
// Keyed by time-to-live. A value with no entry counts as a silent router and times out.
std::map<int, CAnswer> g_hops;
// Tells the first echo of a time-to-live from the second. It has to be cleared when a new trace
// begins, or that trace's first echo would be taken for a later one.
std::map<int, int> g_sentPerTtl;
QStringList g_calls;
int g_delayMs = 0;

Platform::IcmpHandle FakeCreate()
{
    // Any non-null pointer will do as a handle, as the other fakes never look at it.
    return reinterpret_cast<Platform::IcmpHandle>(&g_lock);
}
bool FakeClose(Platform::IcmpHandle)
{
    return true;
}
// Picks and copies the answer under the lock, waits without it, then delivers a failure or a
// record.
uint32_t FakeSend(Platform::IcmpHandle, uint32_t, const void *, uint16_t size,
                  const Platform::IcmpRequestOptions *options, void *reply, uint32_t replySize,
                  uint32_t timeoutMs)
{
    CAnswer answer;
    int delay;
    {
        std::lock_guard lock(g_lock);
        // An echo without options is logged with 0 in place of a time-to-live, so "0/500" is the
        // plain echo and "2/500" an echo for hop 2.
        const int ttl = options ? options->ttl : 0;
        g_calls << QStringLiteral("%1/%2").arg(ttl).arg(timeoutMs);
        // The count is checked first because indexing a missing key would insert a default entry
        // into the script.
        answer = options ? (g_hops.count(ttl) ? g_hops[ttl] : Failure(Platform::IP_REQ_TIMED_OUT))
                         : g_plain;
        // The old count is used, so the first echo gets 0 and the second 1. With times of 3 and 6,
        // the first reports 3 and the second 6.
        const int nth = options ? g_sentPerTtl[ttl]++ : 0;
        if (answer.kind == CAnswer::Reply && nth == 1)
            answer.rtt1 = answer.rtt2;
        if (answer.secondFails && nth == 1)
            answer = Failure(Platform::IP_REQ_TIMED_OUT);
        delay = g_delayMs;
        Q_UNUSED(size);
    }
    // Slept outside the lock, so a test can change the script while an echo is waiting. That echo
    // keeps the answer it copied earlier; only later ones see the change.
    if (delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (answer.kind == CAnswer::Fail) {
        // The caller learns the reason for a failure from the last socket error, so it is set
        // directly before the return of 0.
        Platform::SetLastSocketError(static_cast<int>(answer.status));
        return 0;
    }
    Platform::IcmpEchoReply record{};
    record.address = inet_addr(answer.from);
    record.status = answer.status;
    record.roundTripTime = answer.rtt1;
    Q_ASSERT(replySize >= sizeof record);
    std::memcpy(reply, &record, sizeof record);
    return 1;
}

const CIcmpEntryPoints FAKE = {FakeCreate, FakeClose, FakeSend};

// Records the callbacks in the order they come, so the position of a status between two hops is
// checked along with its text.
class CTarget : public QObject, public ITraceTarget
{
public:
    int m_nTimeOut = 0;
    QStringList m_events;
    bool m_bFinished = false;

    void OnTraceTimeout(int &timeoutMs) override
    {
        // The worker has to offer its default before the target replaces it. The value put in may
        // be 0, which one row of trace uses.
        QCOMPARE(timeoutMs, TRACE_DEFAULT_TIMEOUT);
        timeoutMs = m_nTimeOut;
    }
    void OnTraceStatus(int status, const char *text) override
    {
        m_events << QStringLiteral("status %1 %2").arg(status).arg(QString::fromLatin1(text));
    }
    void OnTraceHop(const Platform::IcmpEchoReply &record, int ttl) override
    {
        in_addr address{record.address};
        // The round trip time printed as the average is taken from the record as it comes, so the
        // averaging has to be done before this call.
        m_events << QStringLiteral("hop ttl %1 from %2 status %3 avg %4")
                        .arg(ttl)
                        .arg(QString::fromLatin1(inet_ntoa(address)))
                        .arg(record.status)
                        .arg(record.roundTripTime);
    }
    void OnTraceFinished() override
    {
        m_events << QStringLiteral("finished");
        m_bFinished = true;
    }
};

using HopScript = std::map<int, CAnswer>;

} // namespace

// Both types travel through test data columns as variants, which requires them to be known to the
// meta-type system. The map goes in under its alias because the comma in its template arguments
// would split the macro's argument.
Q_DECLARE_METATYPE(CAnswer)
Q_DECLARE_METATYPE(HopScript)

class tst_TraceThread : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void trace_data();
    void trace();
    void unresolvableHost();
    void quitDuringEcho();
    void newTraceReplacesTheRunningOne();
    void missingIcmpService();
};

void tst_TraceThread::init()
{
    std::lock_guard lock(g_lock);
    // By default the host answers the plain echo, so a test that says nothing about it gets as far
    // as the hops.
    g_plain = Reply(0, "10.0.0.9");
    g_hops.clear();
    g_sentPerTtl.clear();
    g_calls.clear();
    g_delayMs = 0;
}

void tst_TraceThread::cleanup()
{
    // Waits for the workers to be gone before the switch is put back, so none from this row runs
    // on into the next.
    QTRY_COMPARE(CTraceThread::InstanceCount(), 0);
    SetIcmpLibraryMissing(false);
}

// The calls column lists the echoes expected and the events column what the target is told. A hop
// normally costs two echoes, but a first echo that fails or reports the host unreachable is not
// followed by a second.
void tst_TraceThread::trace_data()
{
    using namespace Platform;
    QTest::addColumn<int>("timeOut");
    QTest::addColumn<int>("maxHops");
    QTest::addColumn<CAnswer>("plain");
    QTest::addColumn<HopScript>("hops");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("host one hop away")
        << 500 << 35 << Reply(0, "10.0.0.9") << HopScript{{1, Reply(0, "10.0.0.9", 2, 4)}}
        << QStringList{"0/500", "1/500", "1/500"}
        << QStringList{"hop ttl 1 from 10.0.0.9 status 0 avg 3", "finished"};
    // (3 + 6) / 2 in whole milliseconds.
    QTest::newRow("two routers and the host")
        << 500 << 35 << Reply(0, "10.0.0.9")
        << HopScript{{1, Reply(IP_TTL_EXPIRED_TRANSIT, "10.0.1.1", 3, 6)},
                     {2, Reply(IP_TTL_EXPIRED_TRANSIT, "10.0.2.1")},
                     {3, Reply(0, "10.0.0.9")}}
        << QStringList{"0/500", "1/500", "1/500", "2/500", "2/500", "3/500", "3/500"}
        << QStringList{"hop ttl 1 from 10.0.1.1 status 11013 avg 4",
                       "hop ttl 2 from 10.0.2.1 status 11013 avg 1",
                       "hop ttl 3 from 10.0.0.9 status 0 avg 1", "finished"};
    QTest::newRow("time-out 0: plain echo 0, hop echoes 3000")
        << 0 << 35 << Reply(0, "10.0.0.9") << HopScript{{1, Reply(0, "10.0.0.9")}}
        << QStringList{"0/0", "1/3000", "1/3000"}
        << QStringList{"hop ttl 1 from 10.0.0.9 status 0 avg 1", "finished"};
    // The host is scripted at hop 2 although it must not be asked, so going past the limit would
    // show as an additional "2/500" call and another hop.
    QTest::newRow("maximum hop count 1 tries time-to-live 1 only")
        << 500 << 1 << Reply(0, "10.0.0.9")
        << HopScript{{1, Reply(IP_TTL_EXPIRED_TRANSIT, "10.0.1.1")}, {2, Reply(0, "10.0.0.9")}}
        << QStringList{"0/500", "1/500", "1/500"}
        << QStringList{"hop ttl 1 from 10.0.1.1 status 11013 avg 1", "finished"};
    // The silent hop adds no row; its words go to the row before.
    QTest::newRow("silent hop") << 500 << 35 << Reply(0, "10.0.0.9")
                                << HopScript{{1, Reply(IP_TTL_EXPIRED_TRANSIT, "10.0.1.1")},
                                             {3, Reply(0, "10.0.0.9")}}
                                << QStringList{"0/500", "1/500", "1/500", "2/500", "3/500", "3/500"}
                                << QStringList{"hop ttl 1 from 10.0.1.1 status 11013 avg 1",
                                               "status 11010 timed out",
                                               "hop ttl 3 from 10.0.0.9 status 0 avg 1",
                                               "finished"};
    // Hop 1 answers once and then times out, which gives a status and no hop. Hop 2 has no script
    // and fails on its first echo. Hence four calls but two statuses.
    QTest::newRow("second echo of a hop unanswered")
        << 500 << 2 << Reply(0, "10.0.0.9")
        << HopScript{{1, {CAnswer::Reply, IP_TTL_EXPIRED_TRANSIT, "10.0.1.1", 1, 1, true}}}
        << QStringList{"0/500", "1/500", "1/500", "2/500"}
        << QStringList{"status 11010 timed out", "status 11010 timed out", "finished"};
    // Ends after one echo at hop 2 in spite of the limit of 35, while a time-out in the same place
    // would let the trace go on to hop 3.
    QTest::newRow("host unreachable ends the trace")
        << 500 << 35 << Reply(0, "10.0.0.9")
        << HopScript{{1, Reply(IP_TTL_EXPIRED_TRANSIT, "10.0.1.1")},
                     {2, Failure(IP_DEST_HOST_UNREACHABLE)}}
        << QStringList{"0/500", "1/500", "1/500", "2/500"}
        << QStringList{"hop ttl 1 from 10.0.1.1 status 11013 avg 1",
                       "status 11003 host unreachable", "finished"};
    // The report answers the hop: no second echo.
    QTest::newRow("an unreachable report as the reply ends the trace too")
        << 500 << 35 << Reply(0, "10.0.0.9")
        << HopScript{{1, Reply(IP_DEST_HOST_UNREACHABLE, "10.0.1.1")}}
        << QStringList{"0/500", "1/500"}
        << QStringList{"hop ttl 1 from 10.0.1.1 status 11003 avg 1", "finished"};
    // A router's rate limit drops the second report: the first still ends the trace.
    QTest::newRow("unreachable report, then a rate-limited silence")
        << 500 << 35 << Reply(0, "10.0.0.9")
        << HopScript{{1, Reply(IP_TTL_EXPIRED_TRANSIT, "10.0.1.1")},
                     {2, {CAnswer::Reply, IP_DEST_HOST_UNREACHABLE, "10.0.1.1", 1, 1, true}}}
        << QStringList{"0/500", "1/500", "1/500", "2/500"}
        << QStringList{"hop ttl 1 from 10.0.1.1 status 11013 avg 1",
                       "hop ttl 2 from 10.0.1.1 status 11003 avg 1", "finished"};
    // The unanswered second echo turns the hop into a status, yet the first answer has shown that
    // the host is reached, so no "2/500" follows.
    QTest::newRow("host answers once, then silence: nothing beyond it is traced")
        << 500 << 35 << Reply(0, "10.0.0.9")
        << HopScript{{1, {CAnswer::Reply, 0, "10.0.0.9", 1, 1, true}}}
        << QStringList{"0/500", "1/500", "1/500"}
        << QStringList{"status 11010 timed out", "finished"};
    QTest::newRow("plain echo unanswered: no hops")
        << 500 << 35 << Failure(IP_REQ_TIMED_OUT) << HopScript{{1, Reply(0, "10.0.0.9")}}
        << QStringList{"0/500"} << QStringList{"status 11010 timed out", "finished"};
}

void tst_TraceThread::trace()
{
    QFETCH(int, timeOut);
    QFETCH(int, maxHops);
    QFETCH(CAnswer, plain);
    QFETCH(HopScript, hops);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, events);
    {
        // The block releases the lock before the trace starts; FakeSend needs it for every echo
        // and would otherwise be held up.
        std::lock_guard lock(g_lock);
        g_plain = plain;
        g_hops = hops;
    }
    // Declared before the thread, so the target is still there when the thread pointer goes out of
    // scope.
    CTarget target;
    target.m_nTimeOut = timeOut;
    const auto thread = CTraceThread::Create(&target, &target, &FAKE);
    thread->Trace("10.0.0.9", maxHops);
    QTRY_VERIFY(target.m_bFinished);
    thread->Quit();
    QCOMPARE(target.m_events, events);
    std::lock_guard lock(g_lock);
    QCOMPARE(g_calls, calls);
}

void tst_TraceThread::unresolvableHost()
{
    // The length of 8 passed with the name below is needed: built from the literal alone, the
    // string would end at the NUL and be just "bad". The trace then finishes without an echo or a
    // status.
    CTarget target;
    const auto thread = CTraceThread::Create(&target, &target, &FAKE);
    // A name with a NUL in it is never looked up.
    thread->Trace(std::string("bad\0name", 8), 35);
    QTRY_VERIFY(target.m_bFinished);
    thread->Quit();
    QCOMPARE(target.m_events, QStringList{"finished"});
    std::lock_guard lock(g_lock);
    QVERIFY(g_calls.isEmpty());
}

void tst_TraceThread::missingIcmpService()
{
    SetIcmpLibraryMissing(true);
    CTarget target;
    // No entry points are passed, so the worker uses the real service, which the switch above
    // makes appear missing. The fake would hide that.
    const auto thread = CTraceThread::Create(&target, &target);
    thread->Trace("10.0.0.9", 35);
    QTRY_VERIFY(target.m_bFinished);
    thread->Quit();
    QCOMPARE(target.m_events, QStringList{"finished"});
}

void tst_TraceThread::newTraceReplacesTheRunningOne()
{
    {
        std::lock_guard lock(g_lock);
        // At 100 ms an echo, the first trace would need about 3.5 seconds for its 35 hops, so it
        // is still under way when the second one starts.
        g_delayMs = 100;
        g_hops.clear(); // the first trace would time out for 35 hops
    }
    CTarget target;
    target.m_nTimeOut = 200;
    const auto thread = CTraceThread::Create(&target, &target, &FAKE);
    thread->Trace("10.0.0.9", 35);
    // One event means that the first trace is past hop 1. The script set next covers hop 1 only,
    // so the old trace can get nothing but time-outs from it.
    QTRY_VERIFY(target.m_events.size() >= 1);
    {
        std::lock_guard lock(g_lock);
        g_hops = {{1, Reply(0, "10.0.0.7")}};
        g_sentPerTtl.clear();
    }
    thread->Trace("10.0.0.7", 35);
    QTRY_VERIFY(target.m_bFinished);
    thread->Quit();
    // The first trace stopped and said nothing more; the second ran to its end.
    QCOMPARE(target.m_events.count("finished"), 1);
    QCOMPARE(target.m_events.mid(target.m_events.size() - 2),
             (QStringList{"hop ttl 1 from 10.0.0.7 status 0 avg 1", "finished"}));
    // Whatever came before the last two events was told by the first trace, which had only
    // time-outs to report.
    for (const QString &event : target.m_events.mid(0, target.m_events.size() - 2))
        QCOMPARE(event, QStringLiteral("status 11010 timed out"));
}

void tst_TraceThread::quitDuringEcho()
{
    {
        std::lock_guard lock(g_lock);
        g_delayMs = 200;
        // Every hop times out: without the stop the trace would go on for 35 hops.
        g_hops.clear();
    }
    CTarget target;
    target.m_nTimeOut = 200;
    const auto thread = CTraceThread::Create(&target, &target, &FAKE);
    thread->Trace("10.0.0.9", 35);
    QTRY_VERIFY(target.m_events.size() >= 1);
    // Called while later hops are still to come; the echo then in progress takes up to 200 ms and
    // must not be reported any more.
    thread->Quit();
    const QStringList seen = target.m_events;
    QTRY_VERIFY(thread->IsEnded());
    // Nothing more was reported after the quit, not even the end.
    QCoreApplication::processEvents();
    QCOMPARE(target.m_events, seen);
    int hopEchoes = 0;
    {
        std::lock_guard lock(g_lock);
        // The plain echo is logged as well and is taken off the count.
        hopEchoes = g_calls.size() - 1;
    }
    // A few echoes may have gone out before the quit took hold, so up to 4 are allowed, far fewer
    // than the 35 of a full trace.
    QVERIFY2(hopEchoes <= 4, qPrintable(QString::number(hopEchoes)));
}

// This main creates a core application without a display, which still provides the event loop that
// the waiting macros run.
QTEST_GUILESS_MAIN(tst_TraceThread)
#include "tst_tracethread.moc"
