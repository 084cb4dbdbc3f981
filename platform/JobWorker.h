#pragma once

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QObject;

// A thread of its own that runs queued tasks one after the other, in the order queued, and
// hands their reports to a target object, on the target's thread, while it waits. The lock
// guards the queue, the flag and the target and is never held while reporting. After Stop()
// the object frees itself when its thread ends. Qt Core only; never touches widgets.
class CJobWorker
{
public:
    using Report = std::function<void()>;

    // Drops the queued tasks and the target; the running task's next report is not delivered.
    // Returns at once.
    void Stop();

protected:
    explicit CJobWorker(QObject *target);
    virtual ~CJobWorker();

    // Starts the thread; called once, by the maker, when the object is complete.
    void Start();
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
    QPointer<QObject> m_target;
};
