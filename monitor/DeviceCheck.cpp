/*
 * Turns one round of probing into a status colour and a return code. The echoes go first, then the
 * services in list order, and CheckDeviceProbes weighs the echo result against the number of
 * services that failed. Without services the echo alone decides; with them, one answer from either
 * side is enough for the device to count as up. An unresolved address sends nothing and ends as
 * red, not as DEVICE_NOT_PROBED, because the unsent flag is set only by SendEchoes.
 */
#include "monitor/DeviceCheck.h"

#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "monitor/ProbeContext.h"
#include "monitor/ServiceCheck.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

using Platform::CClock;

namespace {

// The echoes of one check: spaced, so that one burst of loss on the way does not take them
// all; the time is the average of those answered. One echo is the check as it always was.
// unsent: not one echo could go out, so the check says nothing of the device.
bool SendEchoes(IProbeContext *context, CDeviceItem &device, const sockaddr_in &address,
                int timeout, int &responseTime, const EchoFunction &echo, bool &unsent)
{
    // A setting of 0 still gives one echo, and 50 gives 20.
    const int count =
        std::clamp<int>(device.m_alertEffective.Get(CAlertSettings::EchoCount), 1, ECHO_COUNT_MAX);
    CEchoStats stats;
    double sum = 0;
    int lastTime = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t start = CClock::TickCount();
        // Cancelling is looked at only from the second echo on, so the first one is tried in any
        // case and the figures cover what was sent until then.
        if (i > 0 && context && context->IsCancelled())
            break;
        int time = 0;
        const int status = echo(address, timeout, time);
        // An echo that could not go out at all is neither sent nor lost.
        if (IsEchoUnsent(status))
            continue;
        // Only echoes that went out get here, so nSent minus nReceived is the loss. The continue
        // above also skips the pause below.
        ++stats.nSent;
        if (status == 0) {
            ++stats.nReceived;
            sum += time;
            // The first answer sets the minimum outright, so the starting value of dMin plays no
            // part.
            stats.dMin = stats.nReceived == 1 ? time : std::min<double>(stats.dMin, time);
            stats.dMax = std::max<double>(stats.dMax, time);
            lastTime = time;
        }
        // The pause runs from start to start: an echo that took 40 ms is followed by a sleep of
        // 110 ms, one of 150 ms or more by none. The unsigned difference stays right when the tick
        // counter wraps.
        const uint32_t spent = CClock::TickCount() - start;
        if (i + 1 < count && spent < ECHO_SPACING_MS)
            std::this_thread::sleep_for(std::chrono::milliseconds(ECHO_SPACING_MS - spent));
    }
    if (stats.nReceived > 0)
        stats.dAvg = sum / stats.nReceived;
    // Stored before the failure return, so a check without an answer also replaces the earlier
    // figures.
    device.m_echoStats = stats;
    unsent = stats.nSent == 0;
    if (stats.nReceived == 0)
        return false;
    // Adding 0.5 rounds to the nearest millisecond: answers of 10 and 11 average 10.5 and give 11.
    responseTime = count == 1 ? lastTime : static_cast<int>(stats.dAvg + 0.5);
    return true;
}

} // namespace

int CheckDeviceProbes(IProbeContext *context, CDeviceItem &device, uint32_t timeoutMs,
                      int &responseTime, const EchoFunction &echo)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = device.m_dwAddress;
    const bool resolved = device.m_dwAddress != DEVICE_ADDRESS_UNRESOLVED;
    const int timeout = static_cast<int>(timeoutMs);

    bool echoOk = false;
    bool echoUnsent = false;
    if (resolved)
        echoOk = SendEchoes(context, device, address, timeout, responseTime, echo, echoUnsent);

    // Taken once, so the device and its services carry the same time for this check.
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
        // Without an address answered stays 0, and the service counts as failed without being
        // contacted.
        if (resolved) {
            answered = CheckService(context, device, address, service->m_nPort, timeout,
                                    device.m_strCommunity.c_str(), device.m_bFastNetwork);
        }
        if (answered == 1) {
            service->m_bIsUp = true;
            service->m_strLastUp = nowText;
            const uint32_t elapsed = CClock::TickCount() - start;
            // The flag, not a zero in shortest, marks the first answer, so a service answering
            // within 0 ms keeps its time.
            if (!haveShortest || elapsed < shortest) {
                shortest = elapsed;
                haveShortest = true;
            }
        } else {
            service->m_bIsUp = false;
            ++failures;
        }
        // m_bWasUp is compared here but not written.
        if (service->m_bIsUp != service->m_bWasUp)
            service->m_timeChanged = static_cast<decltype(service->m_timeChanged)>(now);
    }

    if (count == 0) {
        if (echoOk) {
            device.m_crStatus = STATUS_GREEN;
            device.m_strLastResponse = nowText;
            return 1;
        }
        if (echoUnsent)
            return DEVICE_NOT_PROBED;
        // The last response text is left alone, so a device that is down still shows when it last
        // answered.
        device.m_crStatus = STATUS_RED;
        return 0;
    }
    if (failures == count) {
        if (!echoOk) {
            if (echoUnsent)
                return DEVICE_NOT_PROBED;
            device.m_crStatus = STATUS_RED;
            return 0;
        }
        device.m_crStatus = STATUS_PURPLE;
        device.m_strLastResponse = nowText;
        return 1;
    }
    device.m_strLastResponse = nowText;
    // At least one service answered here, so shortest holds a real time: with 3 services and 1
    // failure the device is yellow, and if the echo failed, the quickest service supplies the
    // response time.
    device.m_crStatus = failures == 0 ? STATUS_GREEN : STATUS_YELLOW;
    if (!echoOk)
        responseTime = static_cast<int>(shortest);
    return 1;
}
