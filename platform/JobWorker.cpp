#include "platform/JobWorker.h"

#include "platform/WorkerThread.h"

CJobWorker::CJobWorker(QObject *target)
    : m_channel(target, target)
{}

CJobWorker::~CJobWorker() = default;

void CJobWorker::Start(const std::shared_ptr<CJobWorker> &worker)
{
    Platform::StartWorkerThread(worker, &CJobWorker::Run);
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
    m_channel.Close();
    {
        std::lock_guard lock(m_lock);
        m_bQuit = true;
        m_queue.clear();
    }
    m_wake.notify_one();
}

bool CJobWorker::Deliver(const Report &report)
{
    return m_channel.Deliver(report);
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
