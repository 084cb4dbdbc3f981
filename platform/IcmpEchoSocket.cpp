/*
 * Shares one ICMP socket among many echo requests and collects their answers in arrival order.
 * OpenIcmpEchoSocket wraps a fresh descriptor; SendEcho then builds and sends single requests,
 * while ReadAnswers waits once and drains what has arrived through ReadOne. A raw socket delivers
 * replies and ICMP errors in one stream of whole IPv4 packets, a datagram socket splits them
 * between its normal queue and its error queue. The reads reuse one buffer, so answers leave as
 * plain numbers that stay valid after the next read.
 */
#include "platform/IcmpEchoSocket.h"

#include "platform/DescriptorWait.h"
#include "platform/Icmp.h"
#include "platform/IcmpPacket.h"
#include "platform/IcmpSocket.h"
#include "platform/SocketError.h"

#include <cerrno>
#include <cstring>

#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

// An IPv4 packet is at most 65535 bytes long, so a message is not cut off on receipt.
constexpr size_t ECHO_RECEIVE_BUFFER = 65536;
constexpr size_t ECHO_CONTROL_BUFFER = 512;
// A sweep's answers may arrive a thousand a second while the reader is busy elsewhere.
constexpr int ECHO_SOCKET_RECEIVE_SPACE = 1 << 20;
// Answers read in one call; the rest wait for the next call.
constexpr int ECHO_MAX_READS = 4096;

class CIcmpEchoSocket : public IIcmpEchoSocket
{
public:
    // Takes over fd, which the destructor closes. On a datagram socket the identifier is 0,
    // because the kernel puts its own into the outgoing requests.
    CIcmpEchoSocket(int fd, bool raw, uint16_t identifier)
        : m_fd(fd)
        , m_bRaw(raw)
        , m_nIdentifier(identifier)
        , m_buffer(ECHO_RECEIVE_BUFFER)
    {}
    ~CIcmpEchoSocket() override { ::close(m_fd); }

    bool SendEcho(uint32_t destination, uint16_t sequence, const void *data, uint16_t size) override
    {
        const std::vector<uint8_t> request = BuildEchoRequest(m_nIdentifier, sequence, data, size);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        ssize_t sent;
        // A signal can interrupt the call before anything is sent, so EINTR repeats it instead of
        // counting as a refusal.
        do {
            sent = ::sendto(m_fd, request.data(), request.size(), 0,
                            reinterpret_cast<const sockaddr *>(&to), sizeof(to));
        } while (sent < 0 && errno == EINTR);
        return sent >= 0;
    }

    void ReadAnswers(int waitMs, std::vector<IcmpEchoAnswer> &answers) override
    {
        // A negative wait is treated as 0.
        const CDeadline deadline(waitMs < 0 ? 0 : static_cast<uint32_t>(waitMs));
        if (WaitForDescriptor(m_fd, POLLIN, deadline) <= 0)
            return;
        // A packet that is not ours (0) uses up one read but does not end the loop; only -1 does.
        for (int i = 0; i < ECHO_MAX_READS; ++i) {
            IcmpEchoAnswer answer;
            const int rc = ReadOne(0, answer);
            if (rc > 0)
                answers.push_back(answer);
            if (rc < 0)
                break;
        }
        // A raw socket has already delivered ICMP errors as ordinary packets above; only a
        // datagram socket keeps them on a queue of their own.
        if (!m_bRaw) {
            for (int i = 0; i < ECHO_MAX_READS; ++i) {
                IcmpEchoAnswer answer;
                const int rc = ReadOne(MSG_ERRQUEUE, answer);
                if (rc > 0)
                    answers.push_back(answer);
                if (rc < 0)
                    break;
            }
        }
    }

private:
    // 1 with an answer, 0 for a packet that is not ours, -1 when nothing is left.
    int ReadOne(int flags, IcmpEchoAnswer &answer)
    {
        // The CMSG macros read headers in place, so the bytes need the alignment of cmsghdr.
        alignas(cmsghdr) uint8_t control[ECHO_CONTROL_BUFFER];
        sockaddr_in from{};
        iovec io{m_buffer.data(), m_buffer.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t received;
        do {
            // MSG_DONTWAIT makes an empty queue end the drain with an error; without it the last
            // read would block past the deadline.
            received = ::recvmsg(m_fd, &message, flags | MSG_DONTWAIT);
        } while (received < 0 && errno == EINTR);
        if (received < 0)
            return -1;
        const size_t length = static_cast<size_t>(received);
        if (m_bRaw)
            return ParseRawEchoAnswer(m_buffer.data(), length, m_nIdentifier, answer) ? 1 : 0;
        // recvmsg sets msg_namelen to the length it filled in. Without a full address there is no
        // destination to report.
        if (message.msg_namelen < sizeof(sockaddr_in))
            return 0;
        if (!(flags & MSG_ERRQUEUE)) {
            // The kernel has matched the identifier of a datagram socket already.
            IcmpAnswer reply;
            if (!ParseDatagramEchoReply(m_buffer.data(), length, reply))
                return 0;
            answer.destination = from.sin_addr.s_addr;
            answer.sequence = reply.sequence;
            answer.status = IP_SUCCESS;
            return 1;
        }
        // An error-queue entry names the request's own destination and quotes its header.
        uint16_t sequence = 0;
        if (!ReadQuotedRequest(m_buffer.data(), length, sequence))
            return 0;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            // The length test keeps the copy below within the control message.
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR ||
                c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
                continue;
            sock_extended_err error;
            std::memcpy(&error, CMSG_DATA(c), sizeof(error));
            // Errors raised by the local system carry no ICMP type and code to translate.
            if (error.ee_origin != SO_EE_ORIGIN_ICMP)
                continue;
            answer.status = IcmpStatusFromMessage(error.ee_type, error.ee_code);
            answer.destination = from.sin_addr.s_addr;
            answer.sequence = sequence;
            // Status 0 means the message settles nothing about the request: a redirect (type 5),
            // for instance, is dropped and the request stays open.
            return answer.status != 0 ? 1 : 0;
        }
        return 0;
    }

    int m_fd;
    bool m_bRaw;
    uint16_t m_nIdentifier;
    std::vector<uint8_t> m_buffer;
};

} // namespace

// Copies only the numbers out of the parsed answer and leaves its data pointer behind, since that
// points into packet. On false, answer is unchanged.
bool ParseRawEchoAnswer(const uint8_t *packet, size_t length, uint16_t identifier,
                        IcmpEchoAnswer &answer)
{
    IcmpAnswer parsed;
    if (!ParseRawIcmpAnswer(packet, length, identifier, parsed))
        return false;
    answer.destination = parsed.destination;
    answer.sequence = parsed.sequence;
    answer.status = parsed.status;
    return true;
}

std::unique_ptr<IIcmpEchoSocket> OpenIcmpEchoSocket()
{
    IcmpSocketKind kind = IcmpSocketKind::Any;
    const int fd = OpenIcmpSocket(kind);
    if (fd < 0)
        return nullptr;
    // The result is ignored: the socket also works with a smaller receive space, and the kernel
    // may cap the size asked for.
    const int space = ECHO_SOCKET_RECEIVE_SPACE;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &space, sizeof(space));
    // OpenIcmpSocket has replaced Any with the kind it opened, which decides both how answers are
    // parsed and whether an identifier is needed.
    const bool raw = kind == IcmpSocketKind::Raw;
    return std::make_unique<CIcmpEchoSocket>(fd, raw, raw ? NextRawIcmpIdentifier() : 0);
}

} // namespace Platform
