/*
 * Runs jobs in turn on the base class's queue, passing one session by reference, so what one job
 * installs is what the next one finds.
 */
#include "ifviewer/InterfaceWorker.h"

#include "snmp/SnmpEng.h"

#include <atomic>

namespace {
// Atomic because the last holder runs the destructor, on whichever thread that is.
std::atomic<int> g_nWorkers{0};
} // namespace

CInterfaceWorker::CInterfaceWorker(QObject *target)
    : CJobWorker(target)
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

std::shared_ptr<CInterfaceWorker> CInterfaceWorker::Create(QObject *target)
{
    std::shared_ptr<CInterfaceWorker> worker(new CInterfaceWorker(target));
    Start(worker);
    return worker;
}

void CInterfaceWorker::Queue(Job job)
{
    Enqueue([this, job = std::move(job)] {
        // A job that has nothing to tell returns no report.
        if (const Report report = job(m_pSession))
            Deliver(report);
    });
}
