/*
 * Builds the worker in two steps, object first and thread second, and wraps each queued job so
 * that only a non-empty report goes on to Deliver.
 */
#include "tools/ToolWorker.h"

#include <atomic>

namespace {
std::atomic<int> g_instances{0};
} // namespace

std::shared_ptr<CToolWorker> CToolWorker::Create(QObject *target)
{
    std::shared_ptr<CToolWorker> worker(new CToolWorker(target));
    // The thread starts only after the constructor has finished, so no job meets a half-built
    // object.
    Start(worker);
    return worker;
}

CToolWorker::CToolWorker(QObject *target)
    : CJobWorker(target)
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
    Enqueue([this, job = std::move(job)] {
        if (Report report = job())
            Deliver(report);
    });
}
