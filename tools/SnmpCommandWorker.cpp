#include "tools/SnmpCommandWorker.h"

#include "snmp/SnmpEng.h"

#include <atomic>

namespace {
std::atomic<int> g_nWorkers{0};
} // namespace

CSnmpCommandWorker::CSnmpCommandWorker(QObject *target)
    : CJobWorker(target)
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

std::shared_ptr<CSnmpCommandWorker> CSnmpCommandWorker::Create(QObject *target)
{
    std::shared_ptr<CSnmpCommandWorker> worker(new CSnmpCommandWorker(target));
    Start(worker);
    return worker;
}

void CSnmpCommandWorker::Queue(Job job)
{
    // The session goes in by reference, so one that a job creates or replaces is there for the
    // next job.
    Enqueue([this, job = std::move(job)] {
        job(m_pSession, [this](const Report &report) { return Deliver(report); });
    });
}
