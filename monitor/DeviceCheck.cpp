#include "monitor/DeviceCheck.h"

#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "monitor/ProbeContext.h"
#include "monitor/ServiceCheck.h"
#include "platform/Clock.h"

using Platform::CClock;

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
    if (resolved) {
        const int echoResult = echo(address, timeout, responseTime);
        echoOk = echoResult == 0;
        echoUnsent = IsEchoUnsent(echoResult);
    }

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
            answered = CheckService(context, device, address, service->m_nPort, timeout,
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
        if (echoUnsent)
            return DEVICE_NOT_PROBED;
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
    device.m_crStatus = failures == 0 ? STATUS_GREEN : STATUS_YELLOW;
    if (!echoOk)
        responseTime = static_cast<int>(shortest);
    return 1;
}
