#pragma once

#include "platform/JobWorker.h"

#include <functional>
#include <memory>

class CSnmpEng;
class QObject;

// The SNMP Command tool's requests run here, one job after the other in the order queued,
// each with the session the worker owns; a job's reports run on the dialog's thread while the
// worker waits, so the dialog keeps painting and can be closed while an agent takes its time.
// The lock guards the queue, the flag and the target and is never held while reporting.
// The dialog lets go after Stop(); the last holder frees it, with its session.
class CSnmpCommandWorker : public CJobWorker
{
public:
    // Hands a report to the dialog and waits until it ran; false once the dialog is gone
    // (the job should stop then).
    using Reporter = std::function<bool(const Report &report)>;
    using Job = std::function<void(std::unique_ptr<CSnmpEng> &session, const Reporter &report)>;

    static std::shared_ptr<CSnmpCommandWorker> Create(QObject *target);

    void Queue(Job job);

    static int InstanceCount();

    ~CSnmpCommandWorker() override;

private:
    explicit CSnmpCommandWorker(QObject *target);

    std::unique_ptr<CSnmpEng> m_pSession;
};
