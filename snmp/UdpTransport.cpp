#include "snmp/UdpTransport.h"

#include "platform/DescriptorWait.h"
#include "platform/SocketError.h"
#include "snmp/AsnCodec.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The longest wait: a 32-bit count of milliseconds (49.7 days).
constexpr unsigned long MAX_TIMEOUT_MS = 0xFFFFFFFFul;

// An ICMP port-unreachable for an earlier datagram shows on a connected socket as a refused
// connection; an unconnected one never saw it, so the exchange treats it as silence.
bool IsTransient(int nErrno)
{
    return nErrno == EINTR || nErrno == EAGAIN || nErrno == EWOULDBLOCK || nErrno == ECONNREFUSED;
}

} // namespace

CUdpTransport::~CUdpTransport()
{
    Close();
}

void CUdpTransport::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

uint16_t CUdpTransport::LocalPort() const
{
    if (m_fd < 0)
        return 0;
    sockaddr_in local{};
    socklen_t nLength = sizeof local;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &nLength) != 0)
        return 0;
    return local.sin_port;
}

CUdpTransport::Result CUdpTransport::Fail(int nError)
{
    m_nError = nError;
    Platform::SetLastSocketError(nError);
    return Failed;
}

bool CUdpTransport::CarriesRequestId(const unsigned char *pData, int nLength, int nRequestId)
{
    // A codec of its own, so that reading a stray datagram leaves no failure text in the
    // session's codec.
    CAsnCodec codec;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunityLen = int(sizeof(community));
    int nVersion = 0;
    int nRoom = nLength;
    const unsigned char *p =
        codec.ParseAuthHeader(pData, nRoom, community, nCommunityLen, nVersion);
    if (!p)
        return false;
    unsigned char nTag = 0;
    p = codec.ParseHeader(p, nRoom, nTag);
    if (!p || nTag == SNMP_MSG_TRAP)
        return false;
    int32_t nId = 0;
    p = codec.ParseInt(p, nRoom, nTag, nId, 4);
    return p && nTag == ASN_INTEGER && nId == nRequestId;
}

CUdpTransport::Result CUdpTransport::Connect(uint32_t dwAddress, int nPort)
{
    if (m_fd >= 0 && dwAddress == m_dwAddress && nPort == m_nPort)
        return Received;
    // A new agent gets a new socket: the old one's source address was chosen for the old route.
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // The thread's last socket error is left as the failed call set it.
        m_nError = 0;
        return Failed;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        m_nError = Platform::SocketErrorFromErrno(errno);
        Platform::SetLastSocketError(m_nError);
        ::close(fd);
        return NotSent;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = dwAddress;
    peer.sin_port = htons(uint16_t(nPort));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        const int nError = Platform::SocketErrorFromErrno(errno);
        ::close(fd);
        return Fail(nError);
    }
    m_fd = fd;
    m_nReceiveTimeout = -1;
    m_bUnanswered = false;
    m_dwAddress = dwAddress;
    m_nPort = nPort;
    return Received;
}

bool CUdpTransport::SetReceiveTimeout(int64_t nMs)
{
    if (nMs < 1)
        nMs = 1; // 0 would mean no time-out at all
    timeval tv{};
    tv.tv_sec = time_t(nMs / 1000);
    tv.tv_usec = suseconds_t(nMs % 1000 * 1000);
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return false;
    m_nReceiveTimeout = nMs;
    return true;
}

void CUdpTransport::Drain()
{
    unsigned char octet = 0;
    for (int i = 0; i < 1024; ++i) {
        const ssize_t n = ::recv(m_fd, &octet, 1, MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0 && errno != ECONNREFUSED && errno != EINTR)
            return;
    }
}

CUdpTransport::Result CUdpTransport::SendAndReceive(uint32_t dwAddress, int nPort,
                                                    const unsigned char *pRequest, int nRequestLen,
                                                    unsigned char *pReply, int nReplyRoom,
                                                    int &nReplyLen, unsigned long dwTimeout,
                                                    int nRequestId)
{
    return SendAndReceive(dwAddress, nPort, pRequest, nRequestLen, pReply, nReplyRoom, nReplyLen,
                          dwTimeout, [nRequestId](const unsigned char *pData, int nLength) {
                              return CarriesRequestId(pData, nLength, nRequestId);
                          });
}

CUdpTransport::Result CUdpTransport::SendAndReceive(uint32_t dwAddress, int nPort,
                                                    const unsigned char *pRequest, int nRequestLen,
                                                    unsigned char *pReply, int nReplyRoom,
                                                    int &nReplyLen, unsigned long dwTimeout,
                                                    const CReplyTest &isReply)
{
    nReplyLen = 0;
    m_nError = 0;
    if (const Result result = Connect(dwAddress, nPort); result != Received)
        return result;
    const uint32_t dwWait = uint32_t(dwTimeout < MAX_TIMEOUT_MS ? dwTimeout : MAX_TIMEOUT_MS);
    // The socket's receive time-out is set once, to its first request's time-out: a
    // session's requests mostly wait the same time.
    if (m_nReceiveTimeout < 0 && !SetReceiveTimeout(int64_t(dwWait)))
        return Fail(Platform::SocketErrorFromErrno(errno));
    // Only an exchange that ended without its answer can have left one behind; anything else
    // queued is told apart by its request id.
    if (m_bUnanswered)
        Drain();
    m_bUnanswered = true;

    const int nRoom = nReplyRoom < SNMP_MAX_REPLY ? nReplyRoom : SNMP_MAX_REPLY;
    const Platform::CDeadline deadline(dwWait);
    ssize_t nSent = ::send(m_fd, pRequest, size_t(nRequestLen), 0);
    if (nSent < 0 && errno == ECONNREFUSED) // an error left by an earlier exchange
        nSent = ::send(m_fd, pRequest, size_t(nRequestLen), 0);
    if (nSent < 0)
        return Fail(Platform::SocketErrorFromErrno(errno));

    // The first wait is the socket's own receive time-out when it is this request's: one call
    // per datagram. After a stray datagram, or for a request of another time-out, the wait is
    // the deadline's, so no reply is waited for beyond it.
    bool bSocketWait = std::max<int64_t>(dwWait, 1) == m_nReceiveTimeout;
    for (;;) {
        if (deadline.HasPassed())
            return Fail(Platform::WSAEINTR);
        int nFlags = MSG_TRUNC;
        if (!bSocketWait) {
            const int rc = Platform::WaitForDescriptor(m_fd, POLLIN, deadline);
            if (rc == 0)
                return Fail(Platform::WSAEINTR);
            if (rc < 0)
                return Fail(Platform::SocketErrorFromErrno(errno));
            nFlags |= MSG_DONTWAIT;
        }
        bSocketWait = false;
        // MSG_TRUNC makes recv tell the datagram's full size, so an oversized one is
        // recognised instead of silently cut.
        const ssize_t n = ::recv(m_fd, pReply, size_t(nRoom), nFlags);
        if (n < 0) {
            if (IsTransient(errno)) // EAGAIN: the time-out, told by the deadline above
                continue;
            return Fail(Platform::SocketErrorFromErrno(errno));
        }
        if (n > nRoom)
            return Fail(Platform::WSAEMSGSIZE);
        // A late answer to an earlier request, or no SNMP message at all, is dropped.
        if (!isReply(pReply, int(n)))
            continue;
        nReplyLen = int(n);
        m_bUnanswered = false;
        return Received;
    }
}
