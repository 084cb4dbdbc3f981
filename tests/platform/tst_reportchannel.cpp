// The report channel every worker reports through (a blocking queued call on a guarded
// target) and the one way a worker thread is started and freed.

#include "platform/ReportChannel.h"
#include "platform/WorkerThread.h"
#include "tests/common/TestMain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using Platform::CReportChannel;
using Platform::StartWorkerThread;

namespace {

// What a report is handed: it counts the calls and remembers the thread they ran on.
class CTarget : public QObject
{
public:
    int m_nCalls = 0;
    QThread *m_pCallThread = nullptr;
    void OnReport()
    {
        ++m_nCalls;
        m_pCallThread = QThread::currentThread();
    }
};

// Runs one step on the target's thread just before a queued report is delivered to target, so
// the step happens while the worker waits in Deliver.
class CBeforeDelivery : public QObject
{
public:
    CBeforeDelivery(QObject *target, std::function<void()> step)
        : m_pTarget(target)
        , m_fnStep(std::move(step))
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_pTarget && event->type() == QEvent::MetaCall && m_fnStep)
            std::exchange(m_fnStep, nullptr)();
        return false;
    }

private:
    QObject *m_pTarget;
    std::function<void()> m_fnStep;
};

// A worker whose loop waits until the test lets it end; it records where it was freed.
class CWorker
{
public:
    explicit CWorker(std::atomic<std::thread::id> &freedOn)
        : m_freedOn(freedOn)
    {}
    ~CWorker() { m_freedOn = std::this_thread::get_id(); }
    void Run()
    {
        std::unique_lock lock(m_lock);
        m_bRunning = true;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_bEnd; });
        m_bRunning = false;
        m_bEnded = true;
        m_wake.notify_all();
    }
    void WaitRunning()
    {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_bRunning; });
    }
    void End(bool wait)
    {
        std::unique_lock lock(m_lock);
        m_bEnd = true;
        m_wake.notify_all();
        if (wait)
            m_wake.wait(lock, [this] { return m_bEnded; });
    }

private:
    std::atomic<std::thread::id> &m_freedOn;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bRunning = false;
    bool m_bEnd = false;
    bool m_bEnded = false;
};

} // namespace

class tst_ReportChannel : public QObject
{
    Q_OBJECT

private slots:
    void deliver_data();
    void deliver();
    void deliverOnTheTargetsThread();
    void reportWithoutTarget();
    void workerFreedByLastHolder_data();
    void workerFreedByLastHolder();
};

enum class Step {
    None,
    TargetGoneBefore,
    CloseBefore,
    SetAfterClose,
    CloseWhileQueued,
    ReplaceWhileQueued
};
Q_DECLARE_METATYPE(Step)

void tst_ReportChannel::deliver_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("reaches the target on its thread") << Step::None << true;
    QTest::newRow("target gone before deliver") << Step::TargetGoneBefore << false;
    QTest::newRow("deliver after close") << Step::CloseBefore << false;
    QTest::newRow("a target set after close is ignored") << Step::SetAfterClose << false;
    QTest::newRow("stop during deliver") << Step::CloseWhileQueued << false;
    QTest::newRow("target replaced during deliver") << Step::ReplaceWhileQueued << false;
}

void tst_ReportChannel::deliver()
{
    QFETCH(Step, step);
    QFETCH(bool, delivered);
    auto target = std::make_unique<CTarget>();
    CTarget other;
    CReportChannel<CTarget> channel(target.get(), target.get());
    std::unique_ptr<CBeforeDelivery> filter;
    switch (step) {
    case Step::None:
        break;
    case Step::TargetGoneBefore:
        target.reset();
        break;
    case Step::CloseBefore:
        channel.Close();
        break;
    case Step::SetAfterClose:
        channel.Close();
        channel.SetTarget(&other, &other);
        break;
    case Step::CloseWhileQueued:
        filter = std::make_unique<CBeforeDelivery>(target.get(), [&] { channel.Close(); });
        break;
    case Step::ReplaceWhileQueued:
        filter = std::make_unique<CBeforeDelivery>(target.get(),
                                                   [&] { channel.SetTarget(&other, &other); });
        break;
    }

    std::atomic<int> result{-1};
    std::thread worker([&] { result = channel.Deliver([](CTarget &t) { t.OnReport(); }) ? 1 : 0; });
    QTRY_VERIFY(result != -1);
    worker.join();
    QCOMPARE(result == 1, delivered);
    if (target) {
        QCOMPARE(target->m_nCalls, delivered ? 1 : 0);
        if (delivered)
            QCOMPARE(target->m_pCallThread, QThread::currentThread());
    }
    QCOMPARE(other.m_nCalls, 0);
    QCOMPARE(channel.IsClosed(), step == Step::CloseBefore || step == Step::SetAfterClose ||
                                     step == Step::CloseWhileQueued);
}

void tst_ReportChannel::deliverOnTheTargetsThread()
{
    // A worker that runs its report on the target's own thread would wait for itself; the
    // channel calls at once instead.
    CTarget target;
    CReportChannel<CTarget> channel(&target, &target);
    QVERIFY(channel.Deliver([](CTarget &t) { t.OnReport(); }));
    QCOMPARE(target.m_nCalls, 1);
}

void tst_ReportChannel::reportWithoutTarget()
{
    // A channel to the object alone takes reports that need no interface.
    CTarget target;
    CReportChannel<QObject> channel(&target, &target);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = channel.Deliver([&] { target.OnReport(); }) ? 1 : 0; });
    QTRY_COMPARE(result.load(), 1);
    worker.join();
    QCOMPARE(target.m_nCalls, 1);
    QVERIFY(!CReportChannel<QObject>().Deliver([] {}));
}

void tst_ReportChannel::workerFreedByLastHolder_data()
{
    QTest::addColumn<bool>("ownerLetsGoFirst");
    QTest::newRow("owner lets go first: the thread frees it") << true;
    QTest::newRow("loop ends first: the owner frees it") << false;
}

void tst_ReportChannel::workerFreedByLastHolder()
{
    QFETCH(bool, ownerLetsGoFirst);
    std::atomic<std::thread::id> freedOn{};
    auto worker = std::make_shared<CWorker>(freedOn);
    std::weak_ptr<CWorker> watch = worker;
    QVERIFY(StartWorkerThread(worker, &CWorker::Run));
    worker->WaitRunning();
    if (ownerLetsGoFirst) {
        CWorker *raw = worker.get();
        worker.reset();
        // The thread still holds it: the loop runs on.
        QVERIFY(!watch.expired());
        raw->End(false);
        QTRY_VERIFY(watch.expired());
        QVERIFY(freedOn.load() != std::this_thread::get_id());
    } else {
        worker->End(true);
        // The thread lets go right after the loop.
        QTRY_COMPARE(watch.use_count(), 1L);
        worker.reset();
        QVERIFY(watch.expired());
        QCOMPARE(freedOn.load(), std::this_thread::get_id());
    }
}

int main(int argc, char **argv)
{
    return TestMain::Run<tst_ReportChannel, QCoreApplication>(argc, argv);
}

#include "tst_reportchannel.moc"
