#include "UdpTransport.h"

#include "AsnCodec.h"
#include "platform/SocketError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Closes the exchange's socket on every way out.
class SocketCloser
{
public:
    explicit SocketCloser(int fd)
        : m_fd(fd)
    {}
    ~SocketCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketCloser(const SocketCloser &) = delete;
    SocketCloser &operator=(const SocketCloser &) = delete;

private:
    int m_fd;
};

// poll() takes an int of milliseconds; long time-outs are waited for in slices of this.
constexpr long long MAX_POLL_SLICE_MS = 1000 * 1000;
// The longest wait: a 32-bit count of milliseconds (49.7 days); keeps the deadline in range.
constexpr unsigned long MAX_TIMEOUT_MS = 0xFFFFFFFFul;

} // namespace

CUdpTransport::CUdpTransport(uint32_t dwAddress, int nPort)
    : m_dwAddress(dwAddress)
    , m_nPort(nPort)
{}

CUdpTransport::Result CUdpTransport::Fail(int nError)
{
    m_nError = nError;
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

CUdpTransport::Result CUdpTransport::SendAndReceive(const unsigned char *pRequest, int nRequestLen,
                                                    unsigned char *pReply, int nReplyRoom,
                                                    int &nReplyLen, unsigned long dwTimeout,
                                                    int nRequestId)
{
    using Clock = std::chrono::steady_clock;
    nReplyLen = 0;
    m_nError = 0;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(0);
    SocketCloser closer(fd);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof(local)) != 0) {
        m_nError = Platform::SetLastSocketErrorFromErrno();
        return NotSent;
    }

    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_addr.s_addr = m_dwAddress;
    agent.sin_port = htons(uint16_t(m_nPort));
    if (::sendto(fd, pRequest, size_t(nRequestLen), 0, reinterpret_cast<const sockaddr *>(&agent),
                 sizeof(agent)) < 0)
        return Fail(Platform::SetLastSocketErrorFromErrno());

    const int nRoom = nReplyRoom < SNMP_MAX_REPLY ? nReplyRoom : SNMP_MAX_REPLY;
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::milliseconds(dwTimeout < MAX_TIMEOUT_MS ? dwTimeout : MAX_TIMEOUT_MS);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            Platform::SetLastSocketError(Platform::WSAEINTR);
            return Fail(Platform::WSAEINTR);
        }
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left < MAX_POLL_SLICE_MS ? left : MAX_POLL_SLICE_MS));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Fail(Platform::SetLastSocketErrorFromErrno());
        }
        if (ready == 0)
            continue; // the loop's head decides whether the time is up

        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        // MSG_TRUNC makes recvfrom tell the datagram's full size, so an oversized one is
        // recognised instead of silently cut.
        const ssize_t n = ::recvfrom(fd, pReply, size_t(nRoom), MSG_TRUNC | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return Fail(Platform::SetLastSocketErrorFromErrno());
        }
        const bool fromAgent = fromLen >= socklen_t(sizeof(from)) && from.sin_family == AF_INET &&
                               from.sin_addr.s_addr == m_dwAddress &&
                               from.sin_port == agent.sin_port;
        // Anyone may send to our port: what does not come from the agent is dropped, so a
        // stranger can neither answer for the agent nor end the wait.
        if (!fromAgent)
            continue;
        if (n > nRoom) {
            Platform::SetLastSocketError(Platform::WSAEMSGSIZE);
            return Fail(Platform::WSAEMSGSIZE);
        }
        if (!CarriesRequestId(pReply, int(n), nRequestId))
            continue; // a late answer to an earlier request, or no SNMP message at all
        nReplyLen = int(n);
        return Received;
    }
}
