/*
 * Probes devices in parallel and hands the finished ones on in batches. QueueDevice puts a copy in
 * m_queue and starts threads when too few are idle; RunWorker takes a copy, probes it without the
 * lock and puts the outcome in m_outbox; RunReporter empties m_outbox through m_channel. They
 * share the counters and flags under m_lock, with m_workWake for the workers and m_reportWake for
 * the reporter. Both loops end only on m_bStopRequest, so the owner has to call Stop() before it
 * lets go of the pool.
 */
#include "monitor/PollPool.h"

#include "monitor/DeviceCheck.h"
#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "monitor/SnmpObjectPoll.h"
#include "platform/SocketError.h"
#include "platform/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
// Atomic because the last holder destroys a pool, and that can be a worker or the reporter as well
// as the view's thread.
std::atomic<int> g_instances{0};
} // namespace

// One worker: its own ICMP handle for its whole life, and the reports of the device it is
// probing. Lives on its worker thread.
class CPollPool::CWorker : public IProbeContext
{
public:
    explicit CWorker(CPollPool &pool)
        : m_pool(pool)
    {
        if (LoadIcmpLibrary()) {
            m_pEntry = GetIcmpEntryPoints();
            if (m_pEntry)
                m_handle = m_pEntry->IcmpCreateFile();
        }
    }
    ~CWorker() override
    {
        if (m_handle)
            m_pEntry->IcmpCloseHandle(m_handle);
    }

    // The echo of SendEcho, through the handle kept open (a fresh one when it could not be
    // opened, so the result codes stay those of SendEcho).
    int Echo(const sockaddr_in &address, int timeoutMs, int &responseTime)
    {
        if (!m_handle)
            return SendEcho(address, timeoutMs, responseTime);
        responseTime = 0;
        const uint32_t timeout = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
        alignas(Platform::IcmpEchoReply) uint8_t replyBuffer[ICMP_REPLY_BUFFER_SIZE];
        // Only IP_NO_RESOURCES is retried, after a pause, so IcmpSendEcho runs at most
        // ICMP_NO_RESOURCES_RETRIES + 1 times; any other error returns at once.
        for (int attempt = 0;; ++attempt) {
            const uint32_t replies = m_pEntry->IcmpSendEcho(
                m_handle, address.sin_addr.s_addr, ICMP_ECHO_DATA, ICMP_ECHO_DATA_SIZE, nullptr,
                replyBuffer, sizeof(replyBuffer), timeout);
            if (replies > 0) {
                Platform::IcmpEchoReply reply;
                std::memcpy(&reply, replyBuffer, sizeof(reply));
                // A reply can also carry a failure status: that status is returned and
                // responseTime stays 0.
                if (reply.status == Platform::IP_SUCCESS)
                    responseTime = static_cast<int>(reply.roundTripTime);
                return static_cast<int>(reply.status);
            }
            const int error = Platform::GetLastSocketError();
            if (error != static_cast<int>(Platform::IP_NO_RESOURCES) ||
                attempt == ICMP_NO_RESOURCES_RETRIES)
                return error;
            std::this_thread::sleep_for(std::chrono::milliseconds(ICMP_NO_RESOURCES_DELAY_MS));
        }
    }

    bool IsCancelled() override { return m_pool.IsCancelled(); }
    void ReportServiceFailure(const char *text) override
    {
        if (text)
            m_reports.emplace_back(std::string(text));
    }
    void ReportSnmpReading(const CSnmpReading &reading) override
    {
        m_reports.emplace_back(reading);
    }
    void ReportNotification(const CPollNotification &notification) override
    {
        m_reports.emplace_back(notification);
    }

    // Moving the vector out leaves m_reports empty, so the next device starts without the reports
    // of this one.
    std::vector<CPollReport> TakeReports() { return std::move(m_reports); }

private:
    CPollPool &m_pool;
    const CIcmpEntryPoints *m_pEntry = nullptr;
    // Null when the library, its entry points or the handle could not be had. A non-null handle
    // implies that m_pEntry is set, which Echo and the destructor rely on.
    Platform::IcmpHandle m_handle = nullptr;
    std::vector<CPollReport> m_reports;
};

std::shared_ptr<CPollPool> CPollPool::Create(QObject *targetObject, IPollBatchTarget *target)
{
    // The private constructor rules out make_shared. A shared_ptr must own the pool before the
    // first QueueDevice, because StartWorkersLocked calls shared_from_this.
    std::shared_ptr<CPollPool> pool(new CPollPool);
    pool->m_channel.SetTarget(targetObject, target);
    return pool;
}

CPollPool::CPollPool()
{
    ++g_instances;
}

CPollPool::~CPollPool()
{
    --g_instances;
}

int CPollPool::InstanceCount()
{
    return g_instances.load();
}

void CPollPool::SetWorkerLimit(int workers)
{
    std::lock_guard lock(m_lock);
    // A lower limit ends no running worker, it only keeps new ones from starting; a higher one
    // takes effect at the next QueueDevice. 0 becomes 1 and 100 becomes 32.
    m_nWorkerLimit = std::clamp(workers, 1, POLL_POOL_MAX_WORKERS);
}

void CPollPool::QueueDevice(const CDeviceItem &device, uint32_t timeoutMs)
{
    // Copied before the lock is taken, so a deep copy does not hold up the workers and the
    // reporter.
    auto copy = std::make_unique<CDeviceItem>(device);
    std::lock_guard lock(m_lock);
    if (m_bStopRequest)
        return;
    m_bCancel = false;
    m_queue.emplace_back(std::move(copy), timeoutMs);
    StartWorkersLocked();
    m_workWake.notify_one();
}

void CPollPool::StartWorkersLocked()
{
    // Threads hold the pool alive; each starts only when the queue has more devices than
    // idle workers to take them.
    auto self = shared_from_this();
    // A failed start leaves the flag false, so the next QueueDevice tries again.
    if (!m_bReporterStarted)
        m_bReporterStarted = Platform::StartWorkerThread(self, &CPollPool::RunReporter);
    // A new worker counts as idle before its thread runs, so the loop knows that one queued device
    // is already provided for: with 3 devices queued, 1 idle worker and room under the limit, it
    // starts 2.
    while (m_nWorkers<m_nWorkerLimit &&static_cast<int>(m_queue.size())> m_nIdleWorkers) {
        ++m_nWorkers;
        ++m_nIdleWorkers;
        if (!Platform::StartWorkerThread(self, [this] {
                CWorker worker(*this);
                RunWorker(worker);
            })) {
            // The counts go back, but the devices stay queued for the running workers or for a
            // start at the next QueueDevice.
            --m_nWorkers;
            --m_nIdleWorkers;
            break;
        }
    }
}

std::vector<std::string> CPollPool::CancelQueued()
{
    std::vector<std::string> dropped;
    std::lock_guard lock(m_lock);
    // Running probes see this through CWorker::IsCancelled. Their workers still post an outcome,
    // since RunWorker discards one only for m_bStopRequest.
    m_bCancel = true;
    for (const auto &entry : m_queue)
        dropped.push_back(entry.first->m_strHostName);
    m_queue.clear();
    return dropped;
}

void CPollPool::Stop()
{
    std::list<std::pair<std::unique_ptr<CDeviceItem>, uint32_t>> queue;
    std::vector<CPollOutcome> outbox;
    {
        m_channel.Close();
        std::lock_guard lock(m_lock);
        m_bCancel = true;
        // Unlike m_bCancel this is never lowered: from here on QueueDevice drops its device and
        // both loops break at their next check.
        m_bStopRequest = true;
        queue.swap(m_queue);
        outbox.swap(m_outbox);
        m_workWake.notify_all();
        m_reportWake.notify_all();
    }
    // The copies are freed outside the lock: a thousand devices take a moment.
}

int CPollPool::GetInFlightCount()
{
    std::lock_guard lock(m_lock);
    return m_nInFlight;
}

bool CPollPool::IsCancelled()
{
    // The mutex is not recursive, so a caller must not hold m_lock; RunWorker runs the probing
    // stages without it.
    std::lock_guard lock(m_lock);
    return m_bCancel;
}

void CPollPool::RunWorker(CWorker &worker)
{
    for (;;) {
        std::unique_ptr<CDeviceItem> device;
        uint32_t timeoutMs = POLL_DEFAULT_TIMEOUT;
        {
            std::unique_lock lock(m_lock);
            m_workWake.wait(lock, [this] { return m_bStopRequest || !m_queue.empty(); });
            if (m_bStopRequest)
                break;
            device = std::move(m_queue.front().first);
            timeoutMs = m_queue.front().second;
            m_queue.pop_front();
            // Changed under the same lock as the pop, so no other thread can see a device that is
            // neither queued nor in flight.
            --m_nIdleWorkers;
            ++m_nInFlight;
        }

        // The stages of one device run in order, exactly as on the poll thread.
        if (device->m_dwAddress == DEVICE_ADDRESS_UNRESOLVED)
            device->ResolveAddress();
        int responseTime = 0;
        const int answered =
            CheckDeviceProbes(&worker, *device, timeoutMs, responseTime,
                              [&worker](const sockaddr_in &address, int timeout, int &rtt) {
                                  return worker.Echo(address, timeout, rtt);
                              });
        PollSnmpObjects(&worker, *device, static_cast<int>(timeoutMs));

        CPollOutcome outcome;
        outcome.reports = worker.TakeReports();
        // Only the answer 1 carries a response time. A device that is down and one that could not
        // be probed both get POLL_NO_RESPONSE, and bNotProbed tells them apart.
        outcome.result.dwResponseTime =
            answered == 1 ? static_cast<uint32_t>(responseTime) : POLL_NO_RESPONSE;
        outcome.result.bNotProbed = answered == DEVICE_NOT_PROBED;
        outcome.result.pDevice = std::move(device);
        {
            std::lock_guard lock(m_lock);
            // Raised before the stop check, because both ways out of the loop lead to the
            // decrement at the end, which expects this worker to be counted as idle.
            ++m_nIdleWorkers;
            if (m_bStopRequest) {
                --m_nInFlight;
                break;
            }
            m_outbox.push_back(std::move(outcome));
            m_reportWake.notify_one();
        }
    }
    std::lock_guard lock(m_lock);
    --m_nWorkers;
    --m_nIdleWorkers;
}

void CPollPool::RunReporter()
{
    for (;;) {
        std::vector<CPollOutcome> batch;
        {
            std::unique_lock lock(m_lock);
            m_reportWake.wait(lock, [this] { return m_bStopRequest || !m_outbox.empty(); });
            if (m_bStopRequest)
                break;
            // Others finishing just after share the call, so the view repaints and writes
            // its history once for many devices.
            if (static_cast<int>(m_outbox.size()) < POLL_POOL_BATCH_MAX &&
                m_nInFlight > static_cast<int>(m_outbox.size())) {
                // Waiting pays only while other devices are being probed: with 5 in flight and 2
                // in the outbox, 3 are still out. It ends early on a stop, a full batch or when
                // all 5 are in.
                m_reportWake.wait_for(
                    lock, std::chrono::milliseconds(POLL_POOL_BATCH_WAIT_MS), [this] {
                        return m_bStopRequest ||
                               static_cast<int>(m_outbox.size()) >= POLL_POOL_BATCH_MAX ||
                               m_nInFlight == static_cast<int>(m_outbox.size());
                    });
                if (m_bStopRequest)
                    break;
            }
            // With 70 outcomes waiting, the first 64 go now and 6 stay for the next round.
            const size_t count = std::min(m_outbox.size(), size_t(POLL_POOL_BATCH_MAX));
            batch.reserve(count);
            for (size_t i = 0; i < count; ++i)
                batch.push_back(std::move(m_outbox[i]));
            m_outbox.erase(m_outbox.begin(), m_outbox.begin() + static_cast<long>(count));
        }
        // The view may queue or stop while it handles the batch.
        m_channel.Deliver([&](IPollBatchTarget &target) { target.OnPollBatch(batch); });
        // Not held across Deliver, or a QueueDevice or Stop called from OnPollBatch would
        // deadlock.
        std::lock_guard lock(m_lock);
        // Devices count as in flight until the view has handled them. The size is read after the
        // call, so OnPollBatch may move contents out but has to keep the number of elements.
        m_nInFlight -= static_cast<int>(batch.size());
    }
}
