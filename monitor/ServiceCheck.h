#pragma once

#include <netinet/in.h>

// Tests one service of one device. Runs on poll threads and the discovery thread at the
// same time: every call uses its own sockets and buffers.

class CDeviceItem;
class IProbeContext;

// 1 when the service answered. A failure reason is reported through the context.
int CheckService(IProbeContext *context, CDeviceItem &device, const sockaddr_in &address, int port,
                 int timeoutMs, const char *community, int fastNetwork);

// 0 when a TCP connection was established, -1 otherwise with the reason in the socket
// layer's last error. With fast set the connect waits at most timeoutMs (10004 after that).
int TcpConnectTest(const sockaddr_in &address, int port, int timeoutMs, int fast);
