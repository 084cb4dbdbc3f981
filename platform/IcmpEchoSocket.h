#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One ICMP socket that many echo requests share, for sweeps that keep many requests in
// flight: requests are told apart by their sequence number (and, on a raw socket, by an
// identifier of the socket's own), answers are read in whatever order they arrive. Echoes go
// out as Icmp.h sends them: a datagram ICMP socket where ping_group_range allows it, else a
// raw one. One thread uses a socket at a time.

namespace Platform {

// What came back for one request: the address it was sent to (network byte order), its
// sequence number, and IP_SUCCESS or the 11001..11018 status of an ICMP error about it.
struct IcmpEchoAnswer
{
    uint32_t destination = 0;
    uint16_t sequence = 0;
    uint32_t status = 0;
};

class IIcmpEchoSocket
{
public:
    virtual ~IIcmpEchoSocket() = default;
    // Sends one echo request; false when the system refused it at once (the request then
    // gets no answer).
    virtual bool SendEcho(uint32_t destination, uint16_t sequence, const void *data,
                          uint16_t size) = 0;
    // Waits at most waitMs for the first answer, then appends every answer that is there.
    virtual void ReadAnswers(int waitMs, std::vector<IcmpEchoAnswer> &answers) = 0;
};

// The system's socket; nullptr (with the socket error as last error) when neither kind of
// ICMP socket can be opened.
std::unique_ptr<IIcmpEchoSocket> OpenIcmpEchoSocket();

// A whole IPv4 packet as a raw socket reads it: true when it is an echo reply with our
// identifier, or an ICMP error quoting an echo request of ours. Reads nothing beyond length.
bool ParseRawEchoAnswer(const uint8_t *packet, size_t length, uint16_t identifier,
                        IcmpEchoAnswer &answer);

} // namespace Platform
