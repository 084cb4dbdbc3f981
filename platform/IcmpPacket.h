#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ICMP echo messages on the wire (RFC 792) and the matching of answers to one request.
// Every parser takes the received length and reads nothing beyond it: answers come from
// the network and may be truncated or hostile.
//
//   IPv4 header (raw sockets only)  20..60 bytes, length in the low nibble of byte 0
//   ICMP header                     type 1, code 1, checksum 2, identifier 2, sequence 2
//   echo data                       what the request carried
//
// An error report (destination unreachable, time exceeded, ...) quotes, after its own
// 8-byte header, the IPv4 header of the request that caused it and at least the first
// 8 bytes of the request's ICMP header, which name identifier and sequence.

namespace Platform {

constexpr size_t ICMP_HEADER_SIZE = 8;
constexpr size_t IPV4_MIN_HEADER_SIZE = 20;
constexpr uint8_t IPPROTO_ICMP_NUMBER = 1;

constexpr uint8_t ICMP_TYPE_ECHO_REPLY = 0;
constexpr uint8_t ICMP_TYPE_DEST_UNREACH = 3;
constexpr uint8_t ICMP_TYPE_SOURCE_QUENCH = 4;
constexpr uint8_t ICMP_TYPE_REDIRECT = 5;
constexpr uint8_t ICMP_TYPE_ECHO_REQUEST = 8;
constexpr uint8_t ICMP_TYPE_TIME_EXCEEDED = 11;
constexpr uint8_t ICMP_TYPE_PARAM_PROBLEM = 12;

// The Internet checksum (RFC 1071) over length bytes.
uint16_t IcmpChecksum(const uint8_t *data, size_t length);

// An echo request with its checksum filled in.
std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence, const void *data,
                                      size_t size);
// The same request written to packet, which has room for ICMP_HEADER_SIZE + size bytes;
// data may not overlap it. Returns the request's length.
size_t WriteEchoRequest(uint16_t identifier, uint16_t sequence, const void *data, size_t size,
                        uint8_t *packet);

// The echo status an ICMP error of that type and code stands for; 0 for a message that
// says nothing about the fate of a request (a redirect, an unknown type).
uint32_t IcmpStatusFromMessage(uint8_t type, uint8_t code);

// An answer that belongs to the request. data points into the parsed buffer.
struct IcmpAnswer
{
    uint32_t status = 0;
    uint32_t address = 0; // network byte order
    // The request it answers: where it was sent (raw sockets only) and its sequence number.
    uint32_t destination = 0;
    uint16_t sequence = 0;
    const uint8_t *data = nullptr;
    size_t dataSize = 0;
    uint8_t ttl = 0;
};

// A whole IPv4 packet as a raw socket reads it. True when it is an echo reply with that
// identifier, or an ICMP error whose quoted request is an echo request with that identifier;
// answer then names the request's destination and sequence, whatever they are.
bool ParseRawIcmpAnswer(const uint8_t *packet, size_t length, uint16_t identifier,
                        IcmpAnswer &answer);

// A whole IPv4 packet as a raw socket reads it. True when it is the echo reply from
// destination (network byte order) with that identifier and sequence, or an ICMP error
// whose quoted request is ours (sent to destination, same identifier and sequence).
bool ParseRawIcmpPacket(const uint8_t *packet, size_t length, uint16_t identifier,
                        uint16_t sequence, uint32_t destination, IcmpAnswer &answer);

// An ICMP message without IP header as a datagram socket reads it; the kernel has already
// matched the identifier. True when it is the echo reply with that sequence.
bool ParseDatagramEchoReply(const uint8_t *message, size_t length, uint16_t sequence,
                            IcmpAnswer &answer);
// The same for any sequence, which answer.sequence then names.
bool ParseDatagramEchoReply(const uint8_t *message, size_t length, IcmpAnswer &answer);

// The start of our own request as an error-queue entry quotes it: true when it is an
// echo request with that sequence.
bool QuotedRequestMatches(const uint8_t *quoted, size_t length, uint16_t sequence);
// The same for any sequence: true when it is an echo request, with its sequence number.
bool ReadQuotedRequest(const uint8_t *quoted, size_t length, uint16_t &sequence);

} // namespace Platform
