#pragma once

#include "platform/JobWorker.h"

#include <functional>
#include <memory>

class QObject;

// Runs a tool's network work (echoes, name lookups, socket reads) on a thread of its own, one
// job after the other in the order they were queued, and hands each job's result to the
// dialog on the dialog's thread, so the dialog keeps painting while a time-out runs.
// Lives on its own thread; the dialog queues and stops from the user-interface thread and
// lets go after Stop(); the last holder frees the worker.
class CToolWorker : public CJobWorker
{
public:
    // Runs on the worker thread; its returned report (if any) reaches the target.
    using Job = std::function<Report()>;

    // Creates the object and starts its thread; reports go to target's thread while target
    // lives.
    static std::shared_ptr<CToolWorker> Create(QObject *target);
    ~CToolWorker() override;

    void Queue(Job job);

    // Workers alive in this process.
    static int InstanceCount();

private:
    explicit CToolWorker(QObject *target);
};
