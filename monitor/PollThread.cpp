/*
 * Probes queued devices one after another on a single thread and reports each step as it happens.
 * QueueDevice and Run share m_queue and the flags under m_lock. Run takes a copy, asks the target
 * for the time-out, runs the echo, service and SNMP stages with itself as their context, then
 * reports the result. It ends only on the stop request, so Stop() has to come before the owner
 * lets go.
 */
#include "monitor/PollThread.h"

#include "monitor/DeviceCheck.h"
#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "monitor/ServiceCheck.h"
#include "monitor/SnmpObjectPoll.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>

using Platform::CClock;

namespace {
// The longest a queued device waits before the thread takes it.
constexpr auto POLL_IDLE_WAIT = std::chrono::milliseconds(50);
std::atomic<int> g_instances{0};
} // namespace

std::shared_ptr<CPollThread> CPollThread::Create(QObject *targetObject, IPollTarget *target)
{
    std::shared_ptr<CPollThread> thread(new CPollThread);
    // Set before the thread starts, so that the first report already finds its target.
    thread->m_channel.SetTarget(targetObject, target);
    Platform::StartWorkerThread(thread, &CPollThread::Run);
    return thread;
}

CPollThread::CPollThread()
{
    ++g_instances;
}

CPollThread::~CPollThread()
{
    --g_instances;
}

int CPollThread::InstanceCount()
{
    return g_instances.load();
}

void CPollThread::QueueDevice(const CDeviceItem &device)
{
    auto copy = std::make_unique<CDeviceItem>(device);
    {
        std::lock_guard lock(m_lock);
        m_bCancel = false;
        // Run takes from the back, so devices are probed in the order they were queued.
        m_queue.push_front(std::move(copy));
        m_wake.notify_one();
    }
}

void CPollThread::Stop()
{
    m_channel.Close();
    std::lock_guard lock(m_lock);
    m_bCancel = true;
    m_bStopRequest = true;
    m_wake.notify_one();
}

bool CPollThread::IsCancelled()
{
    std::lock_guard lock(m_lock);
    return m_bCancel;
}

void CPollThread::ReportTimeout(uint32_t &timeoutMs)
{
    // Delivery is synchronous, so what the target writes is in timeoutMs when this returns.
    Report([&](IPollTarget &t) { t.OnPollTimeout(timeoutMs); });
}

void CPollThread::ReportResult(CProbeResult &result)
{
    Report([&](IPollTarget &t) { t.OnPollResult(result); });
}

void CPollThread::ReportSnmpReading(const CSnmpReading &reading)
{
    Report([&](IPollTarget &t) { t.OnPollSnmpReading(reading); });
}

void CPollThread::ReportNotification(const CPollNotification &notification)
{
    Report([&](IPollTarget &t) { t.OnPollNotification(notification); });
}

void CPollThread::ReportServiceFailure(const char *text)
{
    Report([&](IPollTarget &t) { t.OnPollServiceFailure(text); });
}

void CPollThread::Run()
{
    for (;;) {
        std::unique_ptr<CDeviceItem> device;
        bool stop = false;
        {
            std::unique_lock lock(m_lock);
            // The wait needs no predicate: after a time-out or a spurious wake-up with an empty
            // queue, device stays null and the next round waits again.
            if (m_queue.empty() && !m_bStopRequest)
                m_wake.wait_for(lock, POLL_IDLE_WAIT);
            if (!m_queue.empty()) {
                device = std::move(m_queue.back());
                m_queue.pop_back();
            }
            stop = m_bStopRequest;
        }

        // After a stop request a device just taken is freed unprobed; those still queued are freed
        // with the object.
        if (device && !stop) {
            uint32_t timeoutMs = POLL_DEFAULT_TIMEOUT;
            ReportTimeout(timeoutMs);
            if (device->m_dwAddress == DEVICE_ADDRESS_UNRESOLVED)
                device->ResolveAddress();
            int responseTime = 0;
            int answered = CheckDevice(*device, timeoutMs, responseTime);
            PollSnmpObjects(this, *device, static_cast<int>(timeoutMs));
            CProbeResult result;
            result.dwResponseTime =
                answered == 1 ? static_cast<uint32_t>(responseTime) : POLL_NO_RESPONSE;
            result.bNotProbed = answered == DEVICE_NOT_PROBED;
            result.pDevice = std::move(device);
            // The result owns the copy here; unless the target moves pDevice out, it is freed at
            // the end of this round.
            ReportResult(result);
        }
        if (stop)
            break;
    }
}

int CPollThread::CheckDevice(CDeviceItem &device, uint32_t timeoutMs, int &responseTime)
{
    // Each echo goes through SendEcho, whereas the pool's workers pass an echo that reuses their
    // open handle.
    return CheckDeviceProbes(this, device, timeoutMs, responseTime, &SendEcho);
}
