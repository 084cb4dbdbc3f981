#include "monitor/PollThread.h"

#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "monitor/ServiceCheck.h"
#include "monitor/SnmpObjectPoll.h"
#include "platform/Clock.h"

#include <QMetaObject>
#include <QObject>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <thread>

using Platform::CClock;

namespace {
// The longest a queued device waits before the thread takes it.
constexpr auto POLL_IDLE_WAIT = std::chrono::milliseconds(50);
std::atomic<int> g_instances{0};
} // namespace

CPollThread *CPollThread::Create(QObject *targetObject, IPollTarget *target)
{
    auto *thread = new CPollThread;
    {
        std::lock_guard lock(thread->m_lock);
        thread->m_targetObject = targetObject;
        thread->m_pTarget = target;
    }
    std::thread([thread] { thread->Run(); }).detach();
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
        m_queue.push_front(std::move(copy));
        m_wake.notify_one();
    }
}

void CPollThread::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_bCancel = true;
        m_bStopRequest = true;
        m_targetObject = nullptr;
        m_pTarget = nullptr;
        // Notified under the lock: once it is released the thread may end and free itself.
        m_wake.notify_one();
    }
}

bool CPollThread::IsCancelled()
{
    std::lock_guard lock(m_lock);
    return m_bCancel;
}

template<typename Call>
void CPollThread::Report(Call &&call)
{
    QPointer<QObject> targetObject;
    IPollTarget *target = nullptr;
    {
        std::lock_guard lock(m_lock);
        targetObject = m_targetObject;
        target = m_pTarget;
    }
    // The lock is released before the call: the view may queue or stop while it handles it.
    if (!targetObject || !target)
        return;
    QMetaObject::invokeMethod(
        targetObject.data(),
        [&] {
            // The view may have stopped this thread while the call was queued.
            if (targetObject)
                call(*target);
        },
        Qt::BlockingQueuedConnection);
}

void CPollThread::ReportTimeout(uint32_t &timeoutMs)
{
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
            if (m_queue.empty() && !m_bStopRequest)
                m_wake.wait_for(lock, POLL_IDLE_WAIT);
            if (!m_queue.empty()) {
                device = std::move(m_queue.back());
                m_queue.pop_back();
            }
            stop = m_bStopRequest;
        }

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
                answered ? static_cast<uint32_t>(responseTime) : POLL_NO_RESPONSE;
            result.pDevice = std::move(device);
            ReportResult(result);
        }
        if (stop)
            break;
    }
    delete this;
}

int CPollThread::CheckDevice(CDeviceItem &device, uint32_t timeoutMs, int &responseTime)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = device.m_dwAddress;
    const bool resolved = device.m_dwAddress != DEVICE_ADDRESS_UNRESOLVED;
    const int timeout = static_cast<int>(timeoutMs);

    bool echoOk = false;
    if (resolved)
        echoOk = SendEcho(address, timeout, responseTime) == 0;

    const time_t now = CClock::Now();
    const std::string nowText = Platform::FormatTimeText(now);
    bool haveShortest = false;
    uint32_t shortest = 0;
    int failures = 0;
    const int count = device.GetServiceCount();
    for (int i = 0; i < count; ++i) {
        CServiceEntry *service = device.GetService(i);
        const uint32_t start = CClock::TickCount();
        int answered = 0;
        if (resolved) {
            answered = CheckService(this, device, address, service->m_nPort, timeout,
                                    device.m_strCommunity.c_str(), device.m_bFastNetwork);
        }
        if (answered == 1) {
            service->m_bIsUp = true;
            service->m_strLastUp = nowText;
            const uint32_t elapsed = CClock::TickCount() - start;
            if (!haveShortest || elapsed < shortest) {
                shortest = elapsed;
                haveShortest = true;
            }
        } else {
            service->m_bIsUp = false;
            ++failures;
        }
        if (service->m_bIsUp != service->m_bWasUp)
            service->m_timeChanged = static_cast<decltype(service->m_timeChanged)>(now);
    }

    if (count == 0) {
        if (echoOk) {
            device.m_crStatus = STATUS_GREEN;
            device.m_strLastResponse = nowText;
            return 1;
        }
        device.m_crStatus = STATUS_RED;
        return 0;
    }
    if (failures == count) {
        if (!echoOk) {
            device.m_crStatus = STATUS_RED;
            return 0;
        }
        device.m_crStatus = STATUS_PURPLE;
        device.m_strLastResponse = nowText;
        return 1;
    }
    device.m_strLastResponse = nowText;
    device.m_crStatus = failures == 0 ? STATUS_GREEN : STATUS_YELLOW;
    if (!echoOk)
        responseTime = static_cast<int>(shortest);
    return 1;
}
