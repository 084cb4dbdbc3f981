#include "InterfaceWorker.h"

#include "snmp/SnmpEng.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_nWorkers{0};
} // namespace

CInterfaceWorker::CInterfaceWorker()
{
    ++g_nWorkers;
}

CInterfaceWorker::~CInterfaceWorker()
{
    --g_nWorkers;
}

int CInterfaceWorker::InstanceCount()
{
    return g_nWorkers;
}

CInterfaceWorker *CInterfaceWorker::Create(QObject *target)
{
    auto *worker = new CInterfaceWorker;
    worker->m_target = target;
    std::thread([worker] {
        worker->Run();
        delete worker;
    }).detach();
    return worker;
}

void CInterfaceWorker::Queue(Job job)
{
    {
        std::lock_guard lock(m_lock);
        if (m_bQuit)
            return;
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CInterfaceWorker::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_bQuit = true;
        m_queue.clear();
        m_target.clear();
    }
    m_wake.notify_one();
}

void CInterfaceWorker::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_bQuit || !m_queue.empty(); });
            if (m_bQuit)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Report report = job(m_pSession);
        if (!report)
            continue;
        QPointer<QObject> target;
        {
            std::lock_guard lock(m_lock);
            if (!m_bQuit)
                target = m_target;
        }
        // The target's thread may be waiting for nothing of ours: it never blocks on the
        // worker, so this call cannot deadlock. A target gone meanwhile makes it a no-op.
        if (target)
            QMetaObject::invokeMethod(target, report, Qt::BlockingQueuedConnection);
    }
}
