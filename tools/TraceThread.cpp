#include "tools/TraceThread.h"

#include "monitor/IcmpEcho.h"
#include "platform/SocketError.h"
#include "platform/WorkerThread.h"
#include "tools/HostLookup.h"

#include <atomic>
#include <chrono>
#include <cstring>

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

} // namespace

std::shared_ptr<CTraceThread> CTraceThread::Create(QObject *targetObject, ITraceTarget *target)
{
    std::shared_ptr<CTraceThread> thread(new CTraceThread);
    thread->m_channel.SetTarget(targetObject, target);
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
    m_hostQueue.push_back(host);
    m_wake.notify_one();
}

void CTraceThread::Quit()
{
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

bool CTraceThread::IsStopRequested()
{
    std::lock_guard lock(m_lock);
    return m_bStopRequest;
}

void CTraceThread::ReportStatus(int status)
{
    char text[ICMP_STATUS_TEXT_SIZE];
    GetIcmpStatusText(status, text);
    Report([&](ITraceTarget &t) { t.OnTraceStatus(status, text); });
}

void CTraceThread::ReportFinished()
{
    Report([](ITraceTarget &t) { t.OnTraceFinished(); });
}

void CTraceThread::Run()
{
    for (;;) {
        std::string host;
        bool haveHost = false;
        bool quit = false;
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
        }
        if (haveHost && !quit) {
            int timeoutMs = TRACE_DEFAULT_TIMEOUT;
            Report([&](ITraceTarget &t) { t.OnTraceTimeout(timeoutMs); });
            const uint32_t address = CHostLookup::LookUpHost(host);
            if (address != CHostLookup::HOST_ADDRESS_NONE)
                TraceAddress(address, timeoutMs);
            else
                ReportFinished();
        }
        if (quit)
            break;
    }
    std::lock_guard lock(m_lock);
    m_bEnded = true;
}

void CTraceThread::TraceAddress(uint32_t address, int timeoutMs)
{
    const CIcmpEntryPoints *entry = LoadIcmpLibrary() ? GetIcmpEntryPoints() : nullptr;
    Platform::IcmpHandle handle = entry ? entry->IcmpCreateFile() : nullptr;
    if (!handle) {
        ReportFinished();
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
        ReportFinished();
        entry->IcmpCloseHandle(handle);
    };

    // A host that does not answer a plain echo is not traced at all.
    if (echo(nullptr, timeout) == 0) {
        ReportStatus(Platform::GetLastSocketError());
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
        if (IsStopRequested() || !KeepsTracing(lastStatus))
            break;
        IcmpRequestOptions options;
        options.ttl = static_cast<uint8_t>(ttl);
        if (echo(&options, hopTimeout) == 0) {
            lastStatus = static_cast<uint32_t>(Platform::GetLastSocketError());
            ReportStatus(static_cast<int>(lastStatus));
            continue;
        }
        const auto *first = reinterpret_cast<const IcmpEchoReply *>(replyBuffer);
        const uint32_t firstTime = first->roundTripTime;
        lastStatus = first->status;
        if (IsStopRequested())
            break;
        if (echo(&options, hopTimeout) == 0) {
            lastStatus = static_cast<uint32_t>(Platform::GetLastSocketError());
            ReportStatus(static_cast<int>(lastStatus));
            continue;
        }
        IcmpEchoReply record;
        std::memcpy(&record, replyBuffer, sizeof record);
        record.roundTripTime = (firstTime + record.roundTripTime) / 2;
        Report([&](ITraceTarget &t) { t.OnTraceHop(record, ttl); });
    }
    finish();
}
