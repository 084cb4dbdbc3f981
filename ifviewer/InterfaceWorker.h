#pragma once

#include "platform/JobWorker.h"

#include <functional>
#include <memory>

class CSnmpEng;
class QObject;

// The viewer's SNMP requests (setting up the session, loading the table, the status polls)
// run here, one job after the other in the order queued, each with the session the worker
// owns; a job's report runs on the target's thread while the worker waits, so the window
// keeps painting while the agent takes its time. The lock guards the queue, the flag and the
// target and is never held while reporting. The window lets go after Stop(); the last holder
// frees the worker, together with its session.
class CInterfaceWorker : public CJobWorker
{
public:
    // session: the worker's session, which a job may replace; null until a job makes one.
    using Job = std::function<Report(std::unique_ptr<CSnmpEng> &session)>;

    static std::shared_ptr<CInterfaceWorker> Create(QObject *target);

    void Queue(Job job);

    // Workers alive in this process.
    static int InstanceCount();

    ~CInterfaceWorker() override;

private:
    explicit CInterfaceWorker(QObject *target);

    std::unique_ptr<CSnmpEng> m_pSession;
};
