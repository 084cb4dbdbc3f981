#include "tools/TraceThread.h"

#include "monitor/IcmpEcho.h"
#include "platform/SocketError.h"
#include "tools/HostLookup.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

using Platform::IcmpEchoReply;
using Platform::IcmpRequestOptions;

namespace {
// The longest a queued host waits before the thread takes it.
constexpr auto TRACE_IDLE_WAIT = std::chrono::milliseconds(50);
std::atomic<int> g_instances{0};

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

CTraceThread *CTraceThread::Create(QObject *targetObject, ITraceTarget *target)
{
    auto *thread = new CTraceThread;
    {
        std::lock_guard lock(thread->m_lock);
        thread->m_targetObject = targetObject;
        thread->m_pTarget = target;
    }
    std::thread([thread] { thread->Run(); }).detach();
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
    ++m_nGeneration;
    m_hostQueue.clear();
    m_hostQueue.push_back(host);
    m_wake.notify_one();
}

void CTraceThread::Quit()
{
    std::lock_guard lock(m_lock);
    m_bStopRequest = true;
    m_bQuitRequest = true;
    m_targetObject = nullptr;
    m_pTarget = nullptr;
    // Notified under the lock: once it is released the thread may end and free itself.
    m_wake.notify_one();
}

void CTraceThread::SetSelfDelete(bool selfDelete)
{
    std::lock_guard lock(m_lock);
    m_bSelfDelete = selfDelete;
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
    QPointer<QObject> targetObject;
    ITraceTarget *target = nullptr;
    {
        std::lock_guard lock(m_lock);
        targetObject = m_targetObject;
        target = m_pTarget;
    }
    // The lock is released before the call: the dialog may queue or quit while it handles it.
    if (!targetObject || !target)
        return;
    QMetaObject::invokeMethod(
        targetObject.data(),
        [&] {
            // The dialog may have quit this thread, or started another trace, while the
            // call was queued.
            bool live;
            {
                std::lock_guard lock(m_lock);
                live = m_pTarget == target && generation == m_nGeneration;
            }
            if (live && targetObject)
                call(*target);
        },
        Qt::BlockingQueuedConnection);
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
    const uint32_t dotted = CHostLookup::ParseDotted(host);
    if (dotted != CHostLookup::HOST_ADDRESS_NONE)
        return dotted;
    auto lookup = std::make_shared<CTraceLookup>();
    std::thread([lookup, host] {
        const uint32_t address = CHostLookup::LookUpHost(host);
        std::lock_guard lock(lookup->m_lock);
        lookup->m_dwAddress = address;
        lookup->m_bFinished = true;
        lookup->m_done.notify_all();
    }).detach();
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
            std::unique_lock lock(m_lock);
            if (m_hostQueue.empty() && !m_bQuitRequest)
                m_wake.wait_for(lock, TRACE_IDLE_WAIT);
            if (!m_hostQueue.empty()) {
                host = std::move(m_hostQueue.front());
                m_hostQueue.pop_front();
                haveHost = true;
            }
            quit = m_bQuitRequest;
            generation = m_nGeneration;
        }
        if (haveHost && !quit) {
            int timeoutMs = TRACE_DEFAULT_TIMEOUT;
            Report(generation, [&](ITraceTarget &t) { t.OnTraceTimeout(timeoutMs); });
            bool abandoned = false;
            const uint32_t address = LookUp(host, generation, &abandoned);
            if (address != CHostLookup::HOST_ADDRESS_NONE)
                TraceAddress(address, timeoutMs, generation);
            else if (!abandoned)
                ReportFinished(generation);
        }
        if (quit)
            break;
    }
    bool selfDelete;
    {
        std::lock_guard lock(m_lock);
        selfDelete = m_bSelfDelete;
        m_bEnded = true;
    }
    if (selfDelete)
        delete this;
}

void CTraceThread::TraceAddress(uint32_t address, int timeoutMs, uint64_t generation)
{
    const CIcmpEntryPoints *entry = LoadIcmpLibrary() ? GetIcmpEntryPoints() : nullptr;
    Platform::IcmpHandle handle = entry ? entry->IcmpCreateFile() : nullptr;
    if (!handle) {
        ReportFinished(generation);
        return;
    }
    // A negative time-out would become a wait of weeks in the unsigned interface.
    const uint32_t timeout = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
    alignas(IcmpEchoReply) uint8_t replyBuffer[ICMP_REPLY_BUFFER_SIZE];
    const auto echo = [&](const IcmpRequestOptions *options, uint32_t wait) {
        return entry->IcmpSendEcho(handle, address, ICMP_ECHO_DATA, ICMP_ECHO_DATA_SIZE, options,
                                   replyBuffer, sizeof replyBuffer, wait);
    };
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
        std::lock_guard lock(m_lock);
        maxHops = m_nMaxHops;
    }
    uint32_t lastStatus = Platform::IP_REQ_TIMED_OUT;
    for (int ttl = 1; ttl <= maxHops && ttl <= TRACE_TTL_LIMIT; ++ttl) {
        if (IsStopRequested(generation) || !KeepsTracing(lastStatus))
            break;
        IcmpRequestOptions options;
        options.ttl = static_cast<uint8_t>(ttl);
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
        record.roundTripTime = (firstRecord.roundTripTime + record.roundTripTime) / 2;
        Report(generation, [&](ITraceTarget &t) { t.OnTraceHop(record, ttl); });
    }
    finish();
}
