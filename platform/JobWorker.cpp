/*
 * Runs queued tasks on a detached thread that owns the object and deletes it once Run returns.
 * Enqueue feeds the queue that Run empties, and a task calls Deliver to pass results to the
 * target's thread.
 */
#include "platform/JobWorker.h"

#include <QMetaObject>
#include <QObject>

#include <thread>

CJobWorker::CJobWorker(QObject *target)
    : m_target(target)
{}

CJobWorker::~CJobWorker() = default;

void CJobWorker::Start()
{
    std::thread([this] {
        Run();
        delete this;
    }).detach();
}

void CJobWorker::Enqueue(std::function<void()> task)
{
    {
        std::lock_guard lock(m_lock);
        if (m_bQuit)
            return;
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void CJobWorker::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_bQuit = true;
        m_queue.clear();
        m_target.clear();
    }
    m_wake.notify_one();
}

bool CJobWorker::Deliver(const Report &report)
{
    // Copied under the lock but used without it: a report that calls Stop() would otherwise
    // deadlock on m_lock.
    QPointer<QObject> target;
    {
        std::lock_guard lock(m_lock);
        if (!m_bQuit)
            target = m_target;
    }
    if (!target)
        return false;
    // The target's thread never blocks on the worker, so this call cannot deadlock. A target
    // gone meanwhile makes it a no-op.
    QMetaObject::invokeMethod(target, report, Qt::BlockingQueuedConnection);
    return true;
}

void CJobWorker::Run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_bQuit || !m_queue.empty(); });
            // Checked before the queue is touched, since Stop() wakes the thread with an empty
            // queue.
            if (m_bQuit)
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs unlocked, so the task itself may call Enqueue or Deliver.
        task();
    }
}
