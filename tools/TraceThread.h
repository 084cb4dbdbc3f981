#pragma once

#include "platform/Icmp.h"
#include "platform/ReportChannel.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class QObject;
struct CIcmpEntryPoints;

// What the trace worker tells its dialog. Every call arrives on the dialog's thread and is
// synchronous: pointers stay valid only during the call, so the dialog copies the record.
class ITraceTarget
{
public:
    virtual ~ITraceTarget() = default;
    // Before a host is traced: the dialog writes its echo time-out (preset 200 ms).
    virtual void OnTraceTimeout(int &timeoutMs) = 0;
    // An echo failed: its status and the status words.
    virtual void OnTraceStatus(int status, const char *text) = 0;
    // Both echoes of a time-to-live were answered; the record carries their average time.
    virtual void OnTraceHop(const Platform::IcmpEchoReply &record, int ttl) = 0;
    // The trace is over.
    virtual void OnTraceFinished() = 0;
};

// The echo time-out when the dialog asks nothing.
constexpr int TRACE_DEFAULT_TIMEOUT = 200;
// The time-out of the hop echoes when the dialog's is 0.
constexpr int TRACE_HOP_TIMEOUT_FOR_ZERO = 3000;
constexpr int TRACE_DEFAULT_MAX_HOPS = 35;
// The highest time-to-live an IP header can carry.
constexpr int TRACE_TTL_LIMIT = 255;

// Traces the hosts the dialog queues, one after the other, with echoes of rising
// time-to-live. Lives on its own thread; the dialog queues and stops from the user-interface
// thread. The lock guards the queue, the flags and the hop count and is never held while
// reporting. The dialog lets go after Quit(); the last holder frees the object.
class CTraceThread
{
public:
    // Creates the object, sets its target and starts the thread. targetObject is the QObject
    // whose thread receives the reports and whose lifetime guards them. entryPoints: the echo
    // service the trace goes through (not owned; it outlives the thread); null: the loaded
    // one.
    static std::shared_ptr<CTraceThread> Create(QObject *targetObject, ITraceTarget *target,
                                                const CIcmpEntryPoints *entryPoints = nullptr);

    // Sets the hop count, clears the stop request and queues the host in place of any
    // still queued. A trace (or its name lookup) still running stops before its next step
    // and reports nothing more: the new one is the dialog's.
    void Trace(const std::string &host, int maxHops);
    // Stops the running trace before its next echo, quits the thread and drops the target;
    // returns at once.
    void Quit();
    // The thread's loop has ended.
    bool IsEnded();

    // Traces alive in this process.
    static int InstanceCount();
    ~CTraceThread();

private:
    CTraceThread();
    void Run();
    // The host's address, HOST_ADDRESS_NONE when it has none or when a newer trace or a stop
    // came first (*abandoned then set): the lookup runs on a helper thread of its own so
    // that the trace need not wait for it.
    uint32_t LookUp(const std::string &host, uint64_t generation, bool *abandoned);
    void TraceAddress(uint32_t address, int timeoutMs, uint64_t generation);
    // The stop request, or a newer trace queued since generation started.
    bool IsStopRequested(uint64_t generation);
    template<typename Call>
    void Report(uint64_t generation, Call &&call);
    void ReportStatus(uint64_t generation, int status);
    void ReportFinished(uint64_t generation);

    // Set before the thread starts, read only by it.
    const CIcmpEntryPoints *m_pEntryPoints = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::string> m_hostQueue;
    bool m_bQuitRequest = false;
    bool m_bEnded = false;
    bool m_bStopRequest = false;
    // Counts the traces queued; the host queue holds only the latest one's host.
    uint64_t m_nGeneration = 0;
    Platform::CReportChannel<ITraceTarget> m_channel;
    int m_nMaxHops = TRACE_DEFAULT_MAX_HOPS;
};
