#pragma once

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QObject;

// Runs a tool's network work (echoes, name lookups, socket reads) on a thread of its own, one
// job after the other in the order they were queued, and hands each job's result to the
// dialog on the dialog's thread, so the dialog keeps painting while a time-out runs.
// Lives on its own thread; the dialog queues and stops from the user-interface thread. The
// lock guards the queue, the flags and the target and is never held while reporting. The
// object frees itself when its thread ends: after Stop() the dialog forgets the pointer.
class CToolWorker
{
public:
    // What a job hands back: called on the target's thread, while the worker waits.
    using Report = std::function<void()>;
    // Runs on the worker thread; its returned report (if any) reaches the target.
    using Job = std::function<Report()>;

    // Creates the object and starts its thread; reports go to target's thread while target
    // lives.
    static CToolWorker *Create(QObject *target);

    void Queue(Job job);
    // Drops the queued jobs and the target and asks the thread to end after its current job;
    // returns at once.
    void Stop();

    // Workers alive in this process (they free themselves after Stop()).
    static int InstanceCount();

private:
    CToolWorker();
    ~CToolWorker();
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_bQuit = false;
    QPointer<QObject> m_target;
};
