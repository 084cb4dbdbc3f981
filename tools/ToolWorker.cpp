#include "tools/ToolWorker.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_instances{0};
} // namespace

CToolWorker *CToolWorker::Create(QObject *target)
{
    auto *worker = new CToolWorker;
    {
        std::lock_guard lock(worker->m_lock);
        worker->m_target = target;
    }
    std::thread([worker] { worker->Run(); }).detach();
    return worker;
}

CToolWorker::CToolWorker()
{
    ++g_instances;
}

CToolWorker::~CToolWorker()
{
    --g_instances;
}

int CToolWorker::InstanceCount()
{
    return g_instances.load();
}

void CToolWorker::Queue(Job job)
{
    std::lock_guard lock(m_lock);
    if (m_bQuit)
        return;
    m_queue.push_back(std::move(job));
    m_wake.notify_one();
}

void CToolWorker::Stop()
{
    std::lock_guard lock(m_lock);
    m_bQuit = true;
    m_queue.clear();
    m_target = nullptr;
    // Notified under the lock: once it is released the thread may end and free itself.
    m_wake.notify_one();
}

void CToolWorker::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_bQuit || !m_queue.empty(); });
            if (m_bQuit)
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Report report = job();
        QPointer<QObject> target;
        {
            std::lock_guard lock(m_lock);
            target = m_target;
        }
        // The lock is released before the call: the dialog may queue or stop meanwhile.
        if (report && target) {
            QMetaObject::invokeMethod(
                target.data(),
                [&] {
                    // The dialog may have stopped this worker while the call was queued.
                    bool live;
                    {
                        std::lock_guard lock(m_lock);
                        live = m_target != nullptr;
                    }
                    if (live)
                        report();
                },
                Qt::BlockingQueuedConnection);
        }
    }
    delete this;
}
