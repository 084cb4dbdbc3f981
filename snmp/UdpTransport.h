#pragma once

#include <cstdint>
#include <functional>

// Octets of a reply datagram that are read: the largest UDP payload over IPv4, so that every
// reply an agent may legitimately send is taken in whole.
constexpr int SNMP_MAX_REPLY = 65507;

// The SNMP exchanges of one session over UDP: one request datagram out, one reply datagram in.
// The socket is made on the first exchange, bound once and connected to the agent, so only
// the agent's own datagrams reach it; it lives until the agent changes or the object goes,
// and the session's requests all leave from the same port. Used by one thread at a time.
class CUdpTransport
{
public:
    CUdpTransport() = default;
    ~CUdpTransport();
    CUdpTransport(const CUdpTransport &) = delete;
    CUdpTransport &operator=(const CUdpTransport &) = delete;

    enum Result {
        Received, // pReply holds the reply
        Failed,   // GetError() tells why (0 when no code was recorded)
        NotSent,  // the local socket could not be bound: nothing sent, nothing received
    };

    // Sends the request to dwAddress (IPv4, network byte order) and nPort, and waits up to
    // dwTimeout milliseconds in all for the datagram that carries nRequestId; every other one
    // (a late answer to an earlier request among them) is dropped and the wait goes on for
    // what is left of the time-out. At most nReplyRoom (and never more than SNMP_MAX_REPLY)
    // octets are written to pReply; a longer datagram fails with 10040. nReplyLen gets the
    // count.
    Result SendAndReceive(uint32_t dwAddress, int nPort, const unsigned char *pRequest,
                          int nRequestLen, unsigned char *pReply, int nReplyRoom, int &nReplyLen,
                          unsigned long dwTimeout, int nRequestId);
    // The same exchange for a message whose reply is told by isReply (a v3 message id and
    // digest): every datagram for which it says false is dropped and the wait goes on.
    using CReplyTest = std::function<bool(const unsigned char *pData, int nLength)>;
    Result SendAndReceive(uint32_t dwAddress, int nPort, const unsigned char *pRequest,
                          int nRequestLen, unsigned char *pReply, int nReplyRoom, int &nReplyLen,
                          unsigned long dwTimeout, const CReplyTest &isReply);

    // Winsock number of the last failure (10004 when no reply came in time).
    int GetError() const { return m_nError; }

    // The local port of the socket in network byte order; 0 while there is none.
    uint16_t LocalPort() const;

    // True when the datagram is an SNMP message whose PDU is not a trap and carries the
    // request id.
    static bool CarriesRequestId(const unsigned char *pData, int nLength, int nRequestId);

private:
    Result Fail(int nError);
    // A socket connected to the agent, made when there is none or the agent changed.
    Result Connect(uint32_t dwAddress, int nPort);
    void Close();
    // Drops what earlier exchanges left queued (late replies, a pending ICMP error).
    void Drain();
    // Sets the socket's receive time-out in milliseconds (at least 1).
    bool SetReceiveTimeout(int64_t nMs);

    int m_fd = -1;
    int64_t m_nReceiveTimeout = -1; // as set on the socket, once per socket; -1 not yet
    bool m_bUnanswered = false;     // the last exchange ended without its answer
    uint32_t m_dwAddress = 0;
    int m_nPort = 0;
    int m_nError = 0;
};
