#pragma once

#include "platform/ReportChannel.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// A thread of its own that runs queued tasks one after the other, in the order queued, and
// hands their reports to a target object, on the target's thread, while it waits. The lock
// guards the queue and the flag and is never held while reporting. The owner holds the worker
// by shared pointer and lets go after Stop(); the thread frees it when it ends if the owner
// let go first. Qt Core only; never touches widgets.
class CJobWorker
{
public:
    using Report = std::function<void()>;

    virtual ~CJobWorker();

    // Drops the queued tasks and the target; the running task's next report is not delivered.
    // Returns at once.
    void Stop();

protected:
    explicit CJobWorker(QObject *target);

    // Starts the thread of worker, a complete object its maker holds.
    static void Start(const std::shared_ptr<CJobWorker> &worker);
    // Ignored after Stop().
    void Enqueue(std::function<void()> task);
    // Runs the report on the target's thread and waits until it ran; false, without running
    // it, once the worker is stopped or the target gone.
    bool Deliver(const Report &report);

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_bQuit = false;
    Platform::CReportChannel<QObject> m_channel;
};
