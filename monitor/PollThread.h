#pragma once

#include "monitor/ProbeContext.h"
#include "platform/ReportChannel.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

class CDeviceItem;
class QObject;

constexpr uint32_t POLL_NO_RESPONSE = 0xFFFFFFFF;
constexpr uint32_t POLL_DEFAULT_TIMEOUT = 200;

// One probe of a device: the poll thread's copy as the probe left it (status, last response,
// services' up states, SNMP samples) and its response time.
struct CProbeResult
{
    uint32_t dwResponseTime = POLL_NO_RESPONSE; // POLL_NO_RESPONSE: the device did not answer
    std::unique_ptr<CDeviceItem> pDevice;
    // No echo could be sent and no service answered: the device's state is unknown.
    bool bNotProbed = false;
};

// What the poll thread tells its map view. Every call arrives on the view's thread and is
// synchronous: pointers and references stay valid only during the call.
class IPollTarget
{
public:
    virtual ~IPollTarget() = default;
    // Before a device is probed: the view writes its probe time-out (preset 200 ms).
    virtual void OnPollTimeout(uint32_t &timeoutMs) = 0;
    // After the echo, the service tests and the SNMP stage.
    virtual void OnPollResult(CProbeResult &result) = 0;
    // One reading of the SNMP stage, for the history.
    virtual void OnPollSnmpReading(const CSnmpReading &reading) = 0;
    virtual void OnPollNotification(const CPollNotification &notification) = 0;
    // The reason a service test failed.
    virtual void OnPollServiceFailure(const char *text) = 0;
};

// Probes the devices of one map, one at a time, on a thread of its own.
// Lives on its own thread; the view queues and stops from the user-interface thread; the
// lock guards the queue and the flags and is never held while reporting. The view lets go
// after Stop(); the last holder frees the object.
class CPollThread : public IProbeContext
{
public:
    // Creates the object, starts its thread and sets the target. targetObject is the
    // QObject whose thread receives the reports and whose lifetime guards them; target is
    // the interface on that object.
    static std::shared_ptr<CPollThread> Create(QObject *targetObject, IPollTarget *target);

    // Adds a deep copy of the device at the head of the queue and clears the cancel flag.
    void QueueDevice(const CDeviceItem &device);
    // Sets the cancel flag and the stop request and drops the target; returns at once.
    void Stop();

    // The probing stages' view of the thread; reports reach the target if there is one.
    bool IsCancelled() override;
    void ReportServiceFailure(const char *text) override;
    void ReportSnmpReading(const CSnmpReading &reading) override;
    void ReportNotification(const CPollNotification &notification) override;

    // Poll threads alive in this process.
    static int InstanceCount();

    // Probes the working copy: echo and services. Returns 1 when the device answered in
    // some way, 0 when it is down; sets the copy's status, last response and service fields.
    int CheckDevice(CDeviceItem &device, uint32_t timeoutMs, int &responseTime);

    ~CPollThread() override;

private:
    CPollThread();
    void ReportTimeout(uint32_t &timeoutMs);
    void ReportResult(CProbeResult &result);
    void Run();
    template<typename Call>
    void Report(Call &&call)
    {
        m_channel.Deliver(call);
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::list<std::unique_ptr<CDeviceItem>> m_queue;
    bool m_bStopRequest = false;
    bool m_bCancel = false;
    Platform::CReportChannel<IPollTarget> m_channel;
};
