#pragma once

#include "monitor/PollThread.h"
#include "platform/ReportChannel.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

// At most this many devices are probed side by side by one map.
constexpr int POLL_POOL_MAX_WORKERS = 32;
// At most this many finished devices reach the view in one call.
constexpr int POLL_POOL_BATCH_MAX = 64;
// A finished device waits at most this long for others to share its call to the view.
constexpr int POLL_POOL_BATCH_WAIT_MS = 20;

// What a device's probing stages reported on the way, in the order they reported it: the
// text of a failed service, an SNMP reading, a limit notification.
using CPollReport = std::variant<std::string, CSnmpReading, CPollNotification>;

// One finished device: its stages' reports, then its result.
struct CPollOutcome
{
    std::vector<CPollReport> reports;
    CProbeResult result;
};

// What the pool tells its map view. Called on the view's thread, synchronously: the batch
// is the view's to take apart during the call.
class IPollBatchTarget
{
public:
    virtual ~IPollBatchTarget() = default;
    virtual void OnPollBatch(std::vector<CPollOutcome> &batch) = 0;
};

// Probes the devices of one map side by side: a bounded number of workers, each taking the
// next queued device and running its probes in order (name lookup, echo, services, SNMP
// objects), and one reporter that hands finished devices to the view in small batches.
// Workers and reporter live on threads of their own and never touch the map; the lock
// guards the queue and the flags and is never held while reporting. The view owns the pool
// through a shared pointer that every thread holds too: after Stop() the view lets go, and
// the last holder frees the pool.
class CPollPool : public std::enable_shared_from_this<CPollPool>
{
public:
    // targetObject is the QObject whose thread receives the batches and whose lifetime
    // guards them; target is the interface on that object.
    static std::shared_ptr<CPollPool> Create(QObject *targetObject, IPollBatchTarget *target);
    ~CPollPool();

    // How many devices may be out at once (1..POLL_POOL_MAX_WORKERS); more workers start as
    // queued devices need them, and stay until Stop().
    void SetWorkerLimit(int workers);
    // Adds a deep copy of the device to the queue, to be probed with this time-out.
    void QueueDevice(const CDeviceItem &device, uint32_t timeoutMs);
    // Drops the devices no worker has taken yet and asks the running probes to give up at
    // their next cancel check; returns the host names of the dropped devices. Their results
    // never come; those of running probes still do.
    std::vector<std::string> CancelQueued();
    // Like CancelQueued, also drops the target: nothing reaches the view from the moment
    // this returns. The threads end by themselves.
    void Stop();

    // Devices taken by a worker whose outcome has not reached the view or been dropped.
    int GetInFlightCount();

    // Pools alive in this process.
    static int InstanceCount();

private:
    class CWorker;
    CPollPool();
    void StartWorkersLocked();
    void RunWorker(CWorker &worker);
    void RunReporter();
    bool IsCancelled();

    std::mutex m_lock;
    std::condition_variable m_workWake;
    std::condition_variable m_reportWake;
    std::list<std::pair<std::unique_ptr<CDeviceItem>, uint32_t>> m_queue;
    std::vector<CPollOutcome> m_outbox;
    int m_nWorkerLimit = POLL_POOL_MAX_WORKERS;
    int m_nWorkers = 0;
    int m_nIdleWorkers = 0;
    int m_nInFlight = 0;
    bool m_bReporterStarted = false;
    bool m_bStopRequest = false;
    // Raised by CancelQueued and Stop; a device queued afterwards lowers it again.
    bool m_bCancel = false;
    Platform::CReportChannel<IPollBatchTarget> m_channel;
};
