#include "platform/IcmpPacket.h"

#include "platform/Icmp.h"

#include <cstring>

namespace Platform {

namespace {

uint16_t ReadUint16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Network byte order kept as it is, as in sockaddr_in.
uint32_t ReadAddress(const uint8_t *p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// The length of a well-formed IPv4 header at p within length bytes, 0 otherwise.
size_t Ipv4HeaderLength(const uint8_t *p, size_t length)
{
    if (length < IPV4_MIN_HEADER_SIZE || (p[0] >> 4) != 4)
        return 0;
    const size_t headerLength = static_cast<size_t>(p[0] & 0x0F) * 4;
    if (headerLength < IPV4_MIN_HEADER_SIZE || headerLength > length)
        return 0;
    return headerLength;
}

bool IsErrorType(uint8_t type)
{
    return type == ICMP_TYPE_DEST_UNREACH || type == ICMP_TYPE_SOURCE_QUENCH ||
           type == ICMP_TYPE_TIME_EXCEEDED || type == ICMP_TYPE_PARAM_PROBLEM;
}

} // namespace

uint16_t IcmpChecksum(const uint8_t *data, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += ReadUint16(data + i);
    if (i < length)
        sum += static_cast<uint32_t>(data[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint16_t sequence, const void *data,
                                      size_t size)
{
    std::vector<uint8_t> packet(ICMP_HEADER_SIZE + size, 0);
    WriteEchoRequest(identifier, sequence, data, size, packet.data());
    return packet;
}

size_t WriteEchoRequest(uint16_t identifier, uint16_t sequence, const void *data, size_t size,
                        uint8_t *packet)
{
    std::memset(packet, 0, ICMP_HEADER_SIZE);
    packet[0] = ICMP_TYPE_ECHO_REQUEST;
    packet[4] = static_cast<uint8_t>(identifier >> 8);
    packet[5] = static_cast<uint8_t>(identifier);
    packet[6] = static_cast<uint8_t>(sequence >> 8);
    packet[7] = static_cast<uint8_t>(sequence);
    if (size)
        std::memcpy(packet + ICMP_HEADER_SIZE, data, size);
    const size_t length = ICMP_HEADER_SIZE + size;
    const uint16_t checksum = IcmpChecksum(packet, length);
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
    return length;
}

uint32_t IcmpStatusFromMessage(uint8_t type, uint8_t code)
{
    switch (type) {
    case ICMP_TYPE_DEST_UNREACH:
        switch (code) {
        case 0:  // net unreachable
        case 6:  // destination network unknown
        case 9:  // network administratively prohibited
        case 11: // network unreachable for the type of service
            return IP_DEST_NET_UNREACHABLE;
        case 2:
            return IP_DEST_PROT_UNREACHABLE;
        case 3:
            return IP_DEST_PORT_UNREACHABLE;
        case 4: // fragmentation needed and "don't fragment" set
            return IP_PACKET_TOO_BIG;
        case 5: // source route failed
            return IP_BAD_ROUTE;
        default:
            // Host unreachable, unknown, isolated, and the "administratively prohibited"
            // family (10, 13, 14, 15): the status texts have no word for a filter, and
            // "host unreachable" is what the user can act on ("protocol unreachable",
            // the other candidate, would point at the wrong cause).
            return IP_DEST_HOST_UNREACHABLE;
        }
    case ICMP_TYPE_SOURCE_QUENCH:
        return IP_SOURCE_QUENCH;
    case ICMP_TYPE_TIME_EXCEEDED:
        return code == 1 ? IP_TTL_EXPIRED_REASSEM : IP_TTL_EXPIRED_TRANSIT;
    case ICMP_TYPE_PARAM_PROBLEM:
        return IP_PARAM_PROBLEM;
    default:
        return 0;
    }
}

bool ParseRawIcmpAnswer(const uint8_t *packet, size_t length, uint16_t identifier,
                        IcmpAnswer &answer)
{
    const size_t ipLength = Ipv4HeaderLength(packet, length);
    if (!ipLength || packet[9] != IPPROTO_ICMP_NUMBER)
        return false;
    const uint8_t *icmp = packet + ipLength;
    const size_t icmpLength = length - ipLength;
    if (icmpLength < ICMP_HEADER_SIZE || IcmpChecksum(icmp, icmpLength) != 0)
        return false;
    const uint8_t type = icmp[0];
    const uint32_t source = ReadAddress(packet + 12);

    if (type == ICMP_TYPE_ECHO_REPLY) {
        // A raw socket sees every echo reply to this machine: the identifier keeps other
        // sockets' answers out.
        if (ReadUint16(icmp + 4) != identifier)
            return false;
        answer.status = IP_SUCCESS;
        answer.address = source;
        answer.destination = source;
        answer.sequence = ReadUint16(icmp + 6);
        answer.data = icmp + ICMP_HEADER_SIZE;
        answer.dataSize = icmpLength - ICMP_HEADER_SIZE;
        answer.ttl = packet[8];
        return true;
    }
    if (!IsErrorType(type))
        return false;

    const uint8_t *quoted = icmp + ICMP_HEADER_SIZE;
    const size_t quotedLength = icmpLength - ICMP_HEADER_SIZE;
    const size_t quotedIpLength = Ipv4HeaderLength(quoted, quotedLength);
    if (!quotedIpLength || quoted[9] != IPPROTO_ICMP_NUMBER ||
        quotedLength - quotedIpLength < ICMP_HEADER_SIZE)
        return false;
    const uint8_t *request = quoted + quotedIpLength;
    if (request[0] != ICMP_TYPE_ECHO_REQUEST || ReadUint16(request + 4) != identifier)
        return false;
    const uint32_t status = IcmpStatusFromMessage(type, icmp[1]);
    if (status == 0)
        return false;
    answer.status = status;
    answer.address = source;
    answer.destination = ReadAddress(quoted + 16);
    answer.sequence = ReadUint16(request + 6);
    answer.data = nullptr;
    answer.dataSize = 0;
    answer.ttl = packet[8];
    return true;
}

bool ParseRawIcmpPacket(const uint8_t *packet, size_t length, uint16_t identifier,
                        uint16_t sequence, uint32_t destination, IcmpAnswer &answer)
{
    // Only the answer from the host we asked, to our request, is ours.
    IcmpAnswer parsed;
    if (!ParseRawIcmpAnswer(packet, length, identifier, parsed) || parsed.sequence != sequence ||
        parsed.destination != destination)
        return false;
    answer = parsed;
    return true;
}

bool ParseDatagramEchoReply(const uint8_t *message, size_t length, IcmpAnswer &answer)
{
    if (length < ICMP_HEADER_SIZE || message[0] != ICMP_TYPE_ECHO_REPLY)
        return false;
    answer.status = IP_SUCCESS;
    answer.sequence = ReadUint16(message + 6);
    answer.data = message + ICMP_HEADER_SIZE;
    answer.dataSize = length - ICMP_HEADER_SIZE;
    return true;
}

bool ParseDatagramEchoReply(const uint8_t *message, size_t length, uint16_t sequence,
                            IcmpAnswer &answer)
{
    // Address and time-to-live come from the socket, not the message: they stay as they are.
    IcmpAnswer parsed = answer;
    if (!ParseDatagramEchoReply(message, length, parsed) || parsed.sequence != sequence)
        return false;
    answer = parsed;
    return true;
}

bool ReadQuotedRequest(const uint8_t *quoted, size_t length, uint16_t &sequence)
{
    if (length < ICMP_HEADER_SIZE || quoted[0] != ICMP_TYPE_ECHO_REQUEST)
        return false;
    sequence = ReadUint16(quoted + 6);
    return true;
}

bool QuotedRequestMatches(const uint8_t *quoted, size_t length, uint16_t sequence)
{
    uint16_t quotedSequence = 0;
    return ReadQuotedRequest(quoted, length, quotedSequence) && quotedSequence == sequence;
}

} // namespace Platform
