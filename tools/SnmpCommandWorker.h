#pragma once

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CSnmpEng;
class QObject;

// The SNMP Command tool's requests run here, one job after the other in the order queued,
// each with the session the worker owns; a job's reports run on the dialog's thread while the
// worker waits, so the dialog keeps painting and can be closed while an agent takes its time.
// The lock guards the queue, the flag and the target and is never held while reporting.
// After Stop() the object frees itself, with its session, when its thread ends.
class CSnmpCommandWorker
{
public:
    using Report = std::function<void()>;
    // Hands a report to the dialog and waits until it ran; false once the dialog is gone
    // (the job should stop then).
    using Reporter = std::function<bool(const Report &report)>;
    using Job = std::function<void(std::unique_ptr<CSnmpEng> &session, const Reporter &report)>;

    static CSnmpCommandWorker *Create(QObject *target);

    void Queue(Job job);
    // Drops the queued jobs and the target; the running job's next report is its last.
    // Returns at once.
    void Stop();

    static int InstanceCount();

private:
    CSnmpCommandWorker();
    ~CSnmpCommandWorker();
    void Run();
    bool Deliver(const Report &report);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_bQuit = false;
    QPointer<QObject> m_target;
    std::unique_ptr<CSnmpEng> m_pSession;
};
