#pragma once

#include <cstdint>
#include <functional>
#include <netinet/in.h>

class CDeviceItem;
class IProbeContext;

// Sends one echo: 0 when the host answered (responseTime set), else the failure's status.
using EchoFunction =
    std::function<int(const sockaddr_in &address, int timeoutMs, int &responseTime)>;

// At most this many echoes in one check, and the spacing of their starts.
constexpr int ECHO_COUNT_MAX = 20;
constexpr uint32_t ECHO_SPACING_MS = 150;

// CheckDeviceProbes' result when no echo could be sent and no service answered: nothing is
// known of the device, whose status stays as it was.
constexpr int DEVICE_NOT_PROBED = -1;

// Probes a working copy of a device on a worker thread: the echoes (its EchoCount of them,
// their figures left in m_echoStats), then each service in order. Returns 1 when the device
// answered in some way, 0 when it is down, DEVICE_NOT_PROBED when it could not be told; sets
// the copy's status, last response and service fields. Shared by the poll thread and the poll
// pool.
int CheckDeviceProbes(IProbeContext *context, CDeviceItem &device, uint32_t timeoutMs,
                      int &responseTime, const EchoFunction &echo);
