#pragma once

#include <cstdint>

// Octets of a reply datagram that are read; a longer datagram from the agent fails the exchange.
constexpr int SNMP_MAX_REPLY = 512;

// One SNMP exchange over UDP: one request datagram out on a socket of its own, one reply
// datagram in. Created for one exchange on the caller's thread and destroyed after it; the
// socket never outlives SendAndReceive.
class CUdpTransport
{
public:
    // dwAddress: IPv4 in network byte order.
    CUdpTransport(uint32_t dwAddress, int nPort);
    CUdpTransport(const CUdpTransport &) = delete;
    CUdpTransport &operator=(const CUdpTransport &) = delete;

    enum Result {
        Received, // pReply holds the reply
        Failed,   // GetError() tells why (0 when no code was recorded)
        NotSent,  // the local socket could not be bound: nothing sent, nothing received
    };

    // Sends the request and waits up to dwTimeout milliseconds in all for the datagram that
    // comes from the agent's address and port and carries nRequestId; every other datagram is
    // dropped and the wait goes on for what is left of the time-out. At most nReplyRoom (and
    // never more than SNMP_MAX_REPLY) octets are written to pReply; nReplyLen gets the count.
    Result SendAndReceive(const unsigned char *pRequest, int nRequestLen, unsigned char *pReply,
                          int nReplyRoom, int &nReplyLen, unsigned long dwTimeout, int nRequestId);

    // Winsock number of the last failure (10004 when no reply came in time).
    int GetError() const { return m_nError; }

    // True when the datagram is an SNMP message whose PDU is not a trap and carries the
    // request id.
    static bool CarriesRequestId(const unsigned char *pData, int nLength, int nRequestId);

private:
    Result Fail(int nError);

    uint32_t m_dwAddress;
    int m_nPort;
    int m_nError = 0;
};
