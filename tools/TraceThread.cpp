/*
 * Traces the way to a host with echoes whose time-to-live starts at 1 and rises, so that one
 * router after the other has to answer. Trace() leaves a host and a new generation number under
 * m_lock; Run() takes both on the worker thread, asks the dialog for its time-out, resolves the
 * name through LookUp() and hands the address to TraceAddress(). The generation travels through
 * these steps: work stops and reports are dropped once it is no longer the current one. Stop
 * requests are looked at between steps, so an echo under way runs to its end.
 */
#include "tools/TraceThread.h"

#include "monitor/IcmpEcho.h"
#include "platform/SocketError.h"
#include "platform/WorkerThread.h"
#include "tools/HostLookup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>

using Platform::IcmpEchoReply;
using Platform::IcmpRequestOptions;

namespace {
// The longest a queued host waits before the thread takes it.
constexpr auto TRACE_IDLE_WAIT = std::chrono::milliseconds(50);
std::atomic<int> g_instances{0};

// Tells whether the next time-to-live is worth trying: a router answered or nobody did. IP_SUCCESS
// is not among them, because the host itself was reached and the trace is complete.
bool KeepsTracing(uint32_t status)
{
    return status == Platform::IP_TTL_EXPIRED_TRANSIT || status == Platform::IP_REQ_TIMED_OUT;
}

// One name lookup, shared by the trace that waits for it and the helper thread making it,
// so whichever ends last frees it.
struct CTraceLookup
{
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_bFinished = false;
    uint32_t m_dwAddress = CHostLookup::HOST_ADDRESS_NONE;
};

} // namespace

std::shared_ptr<CTraceThread> CTraceThread::Create(QObject *targetObject, ITraceTarget *target,
                                                   const CIcmpEntryPoints *entryPoints)
{
    std::shared_ptr<CTraceThread> thread(new CTraceThread);
    thread->m_pEntryPoints = entryPoints;
    thread->m_channel.SetTarget(targetObject, target);
    // Comes last: Run() reads the entry points without the lock, so they and the target must be in
    // place before the thread exists.
    Platform::StartWorkerThread(thread, &CTraceThread::Run);
    return thread;
}

CTraceThread::CTraceThread()
{
    ++g_instances;
}

CTraceThread::~CTraceThread()
{
    --g_instances;
}

int CTraceThread::InstanceCount()
{
    return g_instances.load();
}

void CTraceThread::Trace(const std::string &host, int maxHops)
{
    std::lock_guard lock(m_lock);
    m_nMaxHops = maxHops;
    m_bStopRequest = false;
    // Makes the running trace stale in the same locked step that queues its successor. If hosts A
    // and B are queued before the thread looks, only B is left and it runs under B's number.
    ++m_nGeneration;
    m_hostQueue.clear();
    m_hostQueue.push_back(host);
    m_wake.notify_one();
}

void CTraceThread::Quit()
{
    // Closed before m_lock is taken, because a report being delivered takes m_lock itself.
    m_channel.Close();
    std::lock_guard lock(m_lock);
    m_bStopRequest = true;
    m_bQuitRequest = true;
    m_wake.notify_one();
}

bool CTraceThread::IsEnded()
{
    std::lock_guard lock(m_lock);
    return m_bEnded;
}

bool CTraceThread::IsStopRequested(uint64_t generation)
{
    std::lock_guard lock(m_lock);
    return m_bStopRequest || generation != m_nGeneration;
}

template<typename Call>
void CTraceThread::Report(uint64_t generation, Call &&call)
{
    // The calls capture the worker's local variables by reference, which works only because
    // Deliver is synchronous.
    m_channel.Deliver([&](ITraceTarget &target) {
        // The dialog may have started another trace while the call was queued.
        {
            // Held just for the comparison: the target may call Trace(), which takes the same
            // non-recursive mutex.
            std::lock_guard lock(m_lock);
            if (generation != m_nGeneration)
                return;
        }
        call(target);
    });
}

void CTraceThread::ReportStatus(uint64_t generation, int status)
{
    char text[ICMP_STATUS_TEXT_SIZE];
    GetIcmpStatusText(status, text);
    Report(generation, [&](ITraceTarget &t) { t.OnTraceStatus(status, text); });
}

void CTraceThread::ReportFinished(uint64_t generation)
{
    Report(generation, [](ITraceTarget &t) { t.OnTraceFinished(); });
}

uint32_t CTraceThread::LookUp(const std::string &host, uint64_t generation, bool *abandoned)
{
    *abandoned = false;
    // A dotted address needs no resolver and so no helper thread.
    const uint32_t dotted = CHostLookup::ParseDotted(host);
    if (dotted != CHostLookup::HOST_ADDRESS_NONE)
        return dotted;
    auto lookup = std::make_shared<CTraceLookup>();
    CTraceLookup *shared = lookup.get();
    // The helper gets its own copy of host, since LookUp() may return while the resolver is still
    // busy.
    const bool started = Platform::StartWorkerThread(lookup, [shared, host] {
        // Resolved before the lock is taken, so the waiting trace can wake every 50 ms to look for
        // a stop.
        const uint32_t address = CHostLookup::LookUpHost(host);
        std::lock_guard lock(shared->m_lock);
        shared->m_dwAddress = address;
        shared->m_bFinished = true;
        shared->m_done.notify_all();
    });
    if (!started)
        return CHostLookup::HOST_ADDRESS_NONE;
    std::unique_lock lock(lookup->m_lock);
    while (!lookup->m_done.wait_for(lock, TRACE_IDLE_WAIT, [&] { return lookup->m_bFinished; })) {
        // A resolver that does not answer must not hold up the next trace or the dialog's
        // close: the helper ends on its own when the resolver gives up.
        if (IsStopRequested(generation)) {
            *abandoned = true;
            return CHostLookup::HOST_ADDRESS_NONE;
        }
    }
    return lookup->m_dwAddress;
}

void CTraceThread::Run()
{
    for (;;) {
        std::string host;
        bool haveHost = false;
        bool quit = false;
        uint64_t generation = 0;
        {
            // The wait has no condition of its own: waking early or after 50 ms with nothing
            // queued just leads to another round.
            std::unique_lock lock(m_lock);
            if (m_hostQueue.empty() && !m_bQuitRequest)
                m_wake.wait_for(lock, TRACE_IDLE_WAIT);
            if (!m_hostQueue.empty()) {
                host = std::move(m_hostQueue.front());
                m_hostQueue.pop_front();
                haveHost = true;
            }
            quit = m_bQuitRequest;
            // Read under the same lock as the host, so the number belongs to the host just taken.
            generation = m_nGeneration;
        }
        if (haveHost && !quit) {
            // Keeps the preset if the report does not reach the dialog.
            int timeoutMs = TRACE_DEFAULT_TIMEOUT;
            Report(generation, [&](ITraceTarget &t) { t.OnTraceTimeout(timeoutMs); });
            bool abandoned = false;
            const uint32_t address = LookUp(host, generation, &abandoned);
            // TraceAddress() reports the end itself. A host without an address is reported as
            // finished here, while an abandoned lookup stays silent because a newer trace or a
            // stop has taken over.
            if (address != CHostLookup::HOST_ADDRESS_NONE)
                TraceAddress(address, timeoutMs, generation);
            else if (!abandoned)
                ReportFinished(generation);
        }
        if (quit)
            break;
    }
    std::lock_guard lock(m_lock);
    m_bEnded = true;
}

void CTraceThread::TraceAddress(uint32_t address, int timeoutMs, uint64_t generation)
{
    const CIcmpEntryPoints *entry = m_pEntryPoints;
    if (!entry)
        entry = LoadIcmpLibrary() ? GetIcmpEntryPoints() : nullptr;
    Platform::IcmpHandle handle = entry ? entry->IcmpCreateFile() : nullptr;
    if (!handle) {
        ReportFinished(generation);
        return;
    }
    // A negative time-out would become a wait of weeks in the unsigned interface.
    const uint32_t timeout = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
    // Every echo writes into this one buffer, so a reply must be copied out before the next echo
    // is sent.
    alignas(IcmpEchoReply) uint8_t replyBuffer[ICMP_REPLY_BUFFER_SIZE];
    const auto echo = [&](const IcmpRequestOptions *options, uint32_t wait) {
        return entry->IcmpSendEcho(handle, address, ICMP_ECHO_DATA, ICMP_ECHO_DATA_SIZE, options,
                                   replyBuffer, sizeof replyBuffer, wait);
    };
    // Used on each way out once the handle is open, so that it is closed exactly once.
    const auto finish = [&] {
        ReportFinished(generation);
        entry->IcmpCloseHandle(handle);
    };

    // A host that does not answer a plain echo is not traced at all.
    if (echo(nullptr, timeout) == 0) {
        ReportStatus(generation, Platform::GetLastSocketError());
        finish();
        return;
    }

    const uint32_t hopTimeout = timeout == 0 ? TRACE_HOP_TIMEOUT_FOR_ZERO : timeout;
    int maxHops;
    {
        // Trace() may have stored a newer count by now; the generation check then ends the loop
        // before its first echo.
        std::lock_guard lock(m_lock);
        maxHops = m_nMaxHops;
    }
    // A start value that KeepsTracing() accepts, so the first hop is tried.
    uint32_t lastStatus = Platform::IP_REQ_TIMED_OUT;
    for (int ttl = 1; ttl <= maxHops && ttl <= TRACE_TTL_LIMIT; ++ttl) {
        if (IsStopRequested(generation) || !KeepsTracing(lastStatus))
            break;
        IcmpRequestOptions options;
        options.ttl = static_cast<uint8_t>(ttl);
        // No answer means no row for this hop. After a time-out the next time-to-live is tried;
        // another error ends the loop at the check above.
        if (echo(&options, hopTimeout) == 0) {
            lastStatus = static_cast<uint32_t>(Platform::GetLastSocketError());
            ReportStatus(generation, static_cast<int>(lastStatus));
            continue;
        }
        IcmpEchoReply firstRecord;
        std::memcpy(&firstRecord, replyBuffer, sizeof firstRecord);
        lastStatus = firstRecord.status;
        // An error report (unreachable, ...) is the answer for every echo of this hop: it
        // ends the trace here. A second echo would only meet the router's rate limit and
        // time out.
        if (lastStatus != Platform::IP_SUCCESS && !KeepsTracing(lastStatus)) {
            Report(generation, [&](ITraceTarget &t) { t.OnTraceHop(firstRecord, ttl); });
            break;
        }
        if (IsStopRequested(generation))
            break;
        // A hop gets its row only when both echoes are answered. If a router answered the first
        // and the second timed out, the trace goes on with the next hop.
        if (echo(&options, hopTimeout) == 0) {
            const uint32_t failure = static_cast<uint32_t>(Platform::GetLastSocketError());
            ReportStatus(generation, static_cast<int>(failure));
            // The host itself answered the first echo: there is nothing beyond it to trace.
            if (lastStatus != Platform::IP_SUCCESS)
                lastStatus = failure;
            continue;
        }
        IcmpEchoReply record;
        std::memcpy(&record, replyBuffer, sizeof record);
        // Times of 10 and 13 ms give 11, as the division drops the remainder. The rest of the
        // record is that of the second reply.
        record.roundTripTime = (firstRecord.roundTripTime + record.roundTripTime) / 2;
        Report(generation, [&](ITraceTarget &t) { t.OnTraceHop(record, ttl); });
    }
    finish();
}
