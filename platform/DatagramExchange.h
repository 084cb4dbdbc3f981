#pragma once

#include <cstdint>
#include <functional>
#include <netinet/in.h>

// One request datagram out and one reply datagram in, on a socket of its own that never
// outlives the call: the exchange under the service probes and the SNMP transport.

namespace Platform {

struct DatagramRequest
{
    sockaddr_in peer{};            // address and port, network byte order
    uint16_t localPort = 0;        // network byte order; 0 for any
    bool anyPortWhenTaken = false; // when localPort cannot be bound, leave from any port
    const unsigned char *request = nullptr;
    int requestLength = 0;
    unsigned char *reply = nullptr;
    int replyRoom = 0;
    uint32_t timeoutMs = 0; // counted from the request, whatever else arrives
    // A reply longer than replyRoom fails with 10040 instead of being cut to the room.
    bool refuseOversized = false;
    // Further test of a datagram from the peer; one it refuses is dropped and the wait goes on.
    std::function<bool(const unsigned char *data, int length)> accept;
};

enum class DatagramResult {
    Received,
    NoSocket, // no socket could be made; the last socket error is left alone
    NotBound, // the local socket could not be bound: nothing sent
    Failed,   // sending, waiting or reading failed, or the time ran out (10004)
};

struct DatagramOutcome
{
    DatagramResult result = DatagramResult::Failed;
    int error = 0;          // Winsock number; also the thread's last socket error but for NoSocket
    int replyLength = 0;    // octets written to reply
    uint32_t elapsedMs = 0; // from the request to the reply
};

// Only a datagram from the peer's own address and port counts: anyone may send to the local
// port, and a stranger must neither answer for the peer nor end the wait.
DatagramOutcome ExchangeDatagram(const DatagramRequest &request);

} // namespace Platform
