#pragma once

#include "platform/DescriptorWait.h"

#include <cstddef>
#include <netinet/in.h>

// A stream connection's two waits that every TCP user shares: the connect bounded by a
// deadline and sending every byte. Both wait through WaitForDescriptor only.

namespace Platform {

enum class ConnectResult {
    Connected,
    TimedOut, // the handshake had not ended when the deadline passed
    Failed,   // refused, unreachable, or connect() failed at once
};

// Connects fd to peer and waits for the handshake's end until the deadline: fd non-blocking, or
// blocking with a deadline that never comes (the connect then waits in the kernel). error: 0 when
// connected, the connect's own error (Winsock number) when it failed, 10060 when the time ran out.
// The last socket error is left alone.
ConnectResult ConnectWithDeadline(int fd, const sockaddr_in &peer, const CDeadline &deadline,
                                  int &error);

// Sends every byte, waiting for room in between until the deadline (a blocking socket never
// has to). 0 when every byte is out, else the socket error (10060 when the time ran out),
// which also becomes the last socket error.
int SendAll(int fd, const char *bytes, size_t length, const CDeadline &deadline);

} // namespace Platform
