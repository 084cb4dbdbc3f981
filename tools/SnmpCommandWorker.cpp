#include "tools/SnmpCommandWorker.h"

#include "snmp/SnmpEng.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <thread>

namespace {
std::atomic<int> g_nWorkers{0};
} // namespace

CSnmpCommandWorker::CSnmpCommandWorker()
{
    ++g_nWorkers;
}

CSnmpCommandWorker::~CSnmpCommandWorker()
{
    --g_nWorkers;
}

int CSnmpCommandWorker::InstanceCount()
{
    return g_nWorkers;
}

CSnmpCommandWorker *CSnmpCommandWorker::Create(QObject *target)
{
    auto *worker = new CSnmpCommandWorker;
    worker->m_target = target;
    std::thread([worker] {
        worker->Run();
        delete worker;
    }).detach();
    return worker;
}

void CSnmpCommandWorker::Queue(Job job)
{
    {
        std::lock_guard lock(m_lock);
        if (m_bQuit)
            return;
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CSnmpCommandWorker::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_bQuit = true;
        m_queue.clear();
        m_target.clear();
    }
    m_wake.notify_one();
}

bool CSnmpCommandWorker::Deliver(const Report &report)
{
    QPointer<QObject> target;
    {
        std::lock_guard lock(m_lock);
        if (!m_bQuit)
            target = m_target;
    }
    if (!target)
        return false;
    QMetaObject::invokeMethod(target, report, Qt::BlockingQueuedConnection);
    return true;
}

void CSnmpCommandWorker::Run()
{
    const Reporter reporter = [this](const Report &report) { return Deliver(report); };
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
        job(m_pSession, reporter);
    }
}
