#include "platform/Icmp.h"

#include "platform/DescriptorWait.h"
#include "platform/IcmpPacket.h"
#include "platform/IcmpSocket.h"
#include "platform/NetRawCapability.h"
#include "platform/SocketError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

struct CIcmpHandle
{
    int fd = -1;
    IcmpSocketKind kind = IcmpSocketKind::Raw;
    // The kernel picks the identifier of a datagram socket; a raw socket sends its own.
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    // The options last set on the socket, so that a send changes only what differs
    // (-2: not set yet).
    int ttl = -2;
    int tos = -2;
    int pmtu = -2;
};

namespace {

using Clock = std::chrono::steady_clock;

// An IPv4 packet is at most 65535 bytes; the error queue adds its control block.
constexpr size_t ICMP_RECEIVE_BUFFER = 65536;
constexpr size_t ICMP_CONTROL_BUFFER = 512;
// Answers to earlier requests of a handle that are still queued when it sends again; the
// sequence number tells them apart anyway, so draining is bounded, not exhaustive.
constexpr int ICMP_MAX_DRAIN = 64;

// When any kind will do: the kind the last handle got, tried first by the next one, so a
// process that may not open datagram sockets does not have one refused on every handle.
std::atomic<IcmpSocketKind> g_workingKind{IcmpSocketKind::Datagram};
std::atomic<uint32_t> g_namespaceGeneration{0};

// The thread's buffer for requests and answers: one IPv4 packet. Made on the thread's first
// echo and kept, so an echo allocates nothing.
uint8_t *ThreadBuffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer)
        buffer.reset(new (std::nothrow) uint8_t[ICMP_RECEIVE_BUFFER]);
    return buffer.get();
}

int OpenSocket(IcmpSocketKind kind)
{
    if (kind == IcmpSocketKind::Datagram)
        return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    const CRaisedNetRaw capability;
    return socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// A start value that differs between processes and runs.
uint32_t Seed()
{
    uint32_t seed = static_cast<uint32_t>(getpid()) ^
                    static_cast<uint32_t>(Clock::now().time_since_epoch().count());
    try {
        seed ^= std::random_device()();
    } catch (...) {
        // No entropy source: the process id and the clock will do.
    }
    return seed;
}

// The first sequence number of a handle: a request never takes an answer meant for a
// handle that used the same identifier before.
uint16_t NextStartSequence()
{
    static std::atomic<uint32_t> next{Seed()};
    return static_cast<uint16_t>(next.fetch_add(0x0101, std::memory_order_relaxed));
}

// The echo status for a failed send or a local error report.
uint32_t StatusFromErrno(int err)
{
    switch (err) {
    case ENETUNREACH:
    case ENETDOWN:
        return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return IP_DEST_HOST_UNREACHABLE;
    case EPROTO:
    case ENOPROTOOPT:
        return IP_DEST_PROT_UNREACHABLE;
    case ECONNREFUSED:
        return IP_DEST_PORT_UNREACHABLE;
    case EMSGSIZE:
        return IP_PACKET_TOO_BIG;
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN:
        return IP_NO_RESOURCES;
    case EACCES:
    case EPERM:
    case EADDRNOTAVAIL:
    case EDESTADDRREQ:
        return IP_BAD_DESTINATION;
    case ENODEV:
    case ENXIO:
    case EIO:
        return IP_HW_ERROR;
    default:
        return IP_BAD_REQ;
    }
}

bool SetOption(int fd, int option, int value, int &current)
{
    if (value == current)
        return true;
    if (setsockopt(fd, IPPROTO_IP, option, &value, sizeof(value)) != 0)
        return false;
    current = value;
    return true;
}

bool SetOptions(CIcmpHandle &handle, const IcmpRequestOptions *options)
{
    // -1 restores the system's default time-to-live. Without the flag the request may be
    // fragmented, whatever the system's path MTU discovery default is.
    const int ttl = options && options->ttl ? options->ttl : -1;
    const int tos = options ? options->tos : 0;
    const int pmtu = options && (options->flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    return SetOption(handle.fd, IP_TTL, ttl, handle.ttl) &&
           SetOption(handle.fd, IP_TOS, tos, handle.tos) &&
           SetOption(handle.fd, IP_MTU_DISCOVER, pmtu, handle.pmtu);
}

void Drain(CIcmpHandle &handle, uint8_t *buffer)
{
    for (int i = 0; i < ICMP_MAX_DRAIN; ++i) {
        if (recv(handle.fd, buffer, ICMP_RECEIVE_BUFFER, MSG_DONTWAIT) < 0 && errno != EINTR)
            break;
    }
    if (handle.kind == IcmpSocketKind::Datagram) {
        for (int i = 0; i < ICMP_MAX_DRAIN; ++i) {
            if (recv(handle.fd, buffer, ICMP_RECEIVE_BUFFER, MSG_DONTWAIT | MSG_ERRQUEUE) < 0 &&
                errno != EINTR)
                break;
        }
    }
}

// One entry of a datagram socket's error queue: true when it reports on our request.
bool ReadErrorQueue(CIcmpHandle &handle, uint8_t *buffer, IcmpAnswer &answer)
{
    alignas(cmsghdr) uint8_t control[ICMP_CONTROL_BUFFER];
    sockaddr_in from{};
    iovec io{buffer, ICMP_RECEIVE_BUFFER};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(handle.fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (received < 0)
        return false;
    // The entry carries the start of our own request; MSG_TRUNC means the kernel had more.
    const size_t length = static_cast<size_t>(received);
    if (!QuotedRequestMatches(buffer, length, handle.sequence))
        return false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR ||
            c->cmsg_len < CMSG_LEN(sizeof(sock_extended_err)))
            continue;
        sock_extended_err error;
        std::memcpy(&error, CMSG_DATA(c), sizeof(error));
        if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
            answer.status = IcmpStatusFromMessage(error.ee_type, error.ee_code);
            answer.address = 0;
            if (c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in))) {
                sockaddr_in offender;
                std::memcpy(&offender, CMSG_DATA(c) + sizeof(sock_extended_err), sizeof(offender));
                if (offender.sin_family == AF_INET)
                    answer.address = offender.sin_addr.s_addr;
            }
        } else if (error.ee_origin == SO_EE_ORIGIN_LOCAL) {
            answer.status = StatusFromErrno(static_cast<int>(error.ee_errno));
        } else {
            continue;
        }
        answer.data = nullptr;
        answer.dataSize = 0;
        answer.ttl = 0;
        return answer.status != 0;
    }
    return false;
}

// One packet of the normal queue: true when it answers our request.
bool ReadAnswer(CIcmpHandle &handle, uint32_t destination, uint8_t *buffer, IcmpAnswer &answer)
{
    alignas(cmsghdr) uint8_t control[ICMP_CONTROL_BUFFER];
    sockaddr_in from{};
    iovec io{buffer, ICMP_RECEIVE_BUFFER};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof(from);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t received = recvmsg(handle.fd, &message, MSG_DONTWAIT);
    if (received < 0)
        return false;
    const size_t length = static_cast<size_t>(received);
    if (handle.kind == IcmpSocketKind::Raw)
        return ParseRawIcmpPacket(buffer, length, handle.identifier, handle.sequence, destination,
                                  answer);
    if (message.msg_namelen < sizeof(sockaddr_in) || from.sin_addr.s_addr != destination ||
        !ParseDatagramEchoReply(buffer, length, handle.sequence, answer))
        return false;
    answer.address = from.sin_addr.s_addr;
    answer.ttl = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL &&
            c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int ttl;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof(ttl));
            answer.ttl = static_cast<uint8_t>(ttl);
        }
    }
    return true;
}

uint32_t Fail(uint32_t status)
{
    SetLastSocketError(static_cast<int>(status));
    return 0;
}

} // namespace

int OpenIcmpSocket(IcmpSocketKind &kind)
{
    const IcmpSocketKind wanted = kind;
    int fd = -1;
    if (wanted != IcmpSocketKind::Any) {
        fd = OpenSocket(wanted);
        kind = wanted;
    } else {
        const IcmpSocketKind first = g_workingKind.load(std::memory_order_relaxed);
        const IcmpSocketKind second =
            first == IcmpSocketKind::Raw ? IcmpSocketKind::Datagram : IcmpSocketKind::Raw;
        for (IcmpSocketKind candidate : {first, second}) {
            fd = OpenSocket(candidate);
            kind = candidate;
            if (fd >= 0)
                break;
        }
        if (fd >= 0 && kind != first)
            g_workingKind.store(kind, std::memory_order_relaxed);
    }
    if (fd < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    const int on = 1;
    if (kind == IcmpSocketKind::Datagram) {
        // Errors about our requests arrive on the error queue; without IP_RECVERR a ping
        // socket would only see the hard ones, as a bare errno without the reporting router.
        setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
    } else {
        // Only the types that can answer an echo request reach us; the parser checks anyway.
        icmp_filter filter;
        filter.data = ~((1u << ICMP_TYPE_ECHO_REPLY) | (1u << ICMP_TYPE_DEST_UNREACH) |
                        (1u << ICMP_TYPE_SOURCE_QUENCH) | (1u << ICMP_TYPE_TIME_EXCEEDED) |
                        (1u << ICMP_TYPE_PARAM_PROBLEM));
        setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof(filter));
    }
    return fd;
}

// Every raw ICMP socket receives a copy of every echo reply on the machine: with many handles
// side by side each reply would wake them all. This filter keeps, on the socket, only the
// replies carrying its identifier, and every other type the type filter let through (errors
// quote the request, which the parser matches).
static void KeepOwnEchoReplies(int fd, uint16_t identifier)
{
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                          // X = IP header length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),                           // A = ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_TYPE_ECHO_REPLY, 0, 2), // not a reply: keep
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),                           // A = identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000), // keep the whole packet
        BPF_STMT(BPF_RET | BPF_K, 0),       // drop
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    // Without it the parser still sorts the replies out, only at more cost.
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program));
}

uint16_t NextRawIcmpIdentifier()
{
    static std::atomic<uint32_t> next{Seed()};
    return static_cast<uint16_t>(next.fetch_add(1, std::memory_order_relaxed));
}

IcmpHandle IcmpCreateFile()
{
    return IcmpCreateFile(IcmpSocketKind::Any);
}

IcmpHandle IcmpCreateFile(IcmpSocketKind kind)
{
    auto handle = new (std::nothrow) CIcmpHandle;
    if (!handle) {
        SetLastSocketError(SocketErrorFromErrno(ENOBUFS));
        return nullptr;
    }
    handle->kind = kind;
    handle->fd = OpenIcmpSocket(handle->kind);
    if (handle->fd < 0) {
        delete handle;
        return nullptr;
    }
    if (handle->kind == IcmpSocketKind::Datagram) {
        const int on = 1;
        setsockopt(handle->fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on));
    } else {
        handle->identifier = NextRawIcmpIdentifier();
        KeepOwnEchoReplies(handle->fd, handle->identifier);
    }
    handle->sequence = NextStartSequence();
    return handle;
}

bool IcmpCloseHandle(IcmpHandle handle)
{
    if (!handle)
        return false;
    close(handle->fd);
    delete handle;
    return true;
}

uint32_t IcmpSendEcho(IcmpHandle handle, uint32_t destination, const void *requestData,
                      uint16_t requestSize, const IcmpRequestOptions *options, void *replyBuffer,
                      uint32_t replySize, uint32_t timeoutMs)
{
    if (!handle || handle->fd < 0 || (requestSize && !requestData)) {
        SetLastSocketError(SocketErrorFromErrno(EINVAL));
        return 0;
    }
    if (!replyBuffer || replySize < IcmpReplyBufferSize(requestSize))
        return Fail(IP_BUF_TOO_SMALL);
    if (requestSize > ICMP_MAX_REQUEST_DATA)
        return Fail(IP_BAD_REQ);
    if (destination == INADDR_ANY)
        return Fail(IP_BAD_DESTINATION);
    if (!SetOptions(*handle, options))
        return Fail(IP_BAD_OPTION);

    uint8_t *const buffer = ThreadBuffer();
    if (!buffer)
        return Fail(IP_NO_RESOURCES);
    Drain(*handle, buffer);

    // The request is built in the buffer, sent, and then overwritten by what arrives.
    ++handle->sequence;
    const size_t requestLength =
        WriteEchoRequest(handle->identifier, handle->sequence, requestData, requestSize, buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;

    const CDeadline deadline(timeoutMs);
    ssize_t sent;
    do {
        sent = sendto(handle->fd, buffer, requestLength, 0, reinterpret_cast<const sockaddr *>(&to),
                      sizeof(to));
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return Fail(StatusFromErrno(errno));

    IcmpAnswer answer;
    bool answered = false;
    // Packets that are not ours (other threads' and processes' echoes) do not extend the
    // wait: it ends at the deadline whatever arrives.
    for (;;) {
        short revents = 0;
        const int ready = WaitForDescriptor(handle->fd, POLLIN, deadline, &revents);
        if (ready < 0)
            return Fail(IP_HW_ERROR);
        if (ready > 0) {
            if ((revents & POLLERR) && handle->kind == IcmpSocketKind::Datagram)
                answered = ReadErrorQueue(*handle, buffer, answer);
            if (!answered && (revents & POLLIN))
                answered = ReadAnswer(*handle, destination, buffer, answer);
            if (!answered && (revents & POLLERR)) {
                // A pending socket error would keep poll() from waiting: reading it clears it.
                int error = 0;
                socklen_t size = sizeof(error);
                getsockopt(handle->fd, SOL_SOCKET, SO_ERROR, &error, &size);
            }
            if (answered)
                break;
        }
        if (deadline.HasPassed())
            return Fail(IP_REQ_TIMED_OUT);
    }

    const uint32_t elapsed = deadline.Elapsed();
    IcmpEchoReply reply{};
    reply.address = answer.address;
    reply.status = answer.status;
    reply.roundTripTime = elapsed;
    const size_t room = replySize - sizeof(IcmpEchoReply);
    const size_t dataSize = std::min({answer.dataSize, room, size_t(UINT16_MAX)});
    reply.dataSize = static_cast<uint16_t>(dataSize);
    reply.ttl = answer.ttl;
    auto *out = static_cast<uint8_t *>(replyBuffer);
    std::memcpy(out, &reply, sizeof(reply));
    if (dataSize)
        std::memcpy(out + sizeof(reply), answer.data, dataSize);
    return 1;
}

bool IcmpLibraryAvailable()
{
    return IcmpLibraryAvailable(IcmpSocketKind::Any);
}

bool IcmpLibraryAvailable(IcmpSocketKind wanted)
{
    for (IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        if (wanted != IcmpSocketKind::Any && wanted != kind)
            continue;
        const int fd = OpenSocket(kind);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

bool IcmpPermissionDenied()
{
    for (IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        const int fd = OpenSocket(kind);
        if (fd >= 0) {
            close(fd);
            return false;
        }
        if (errno != EACCES && errno != EPERM)
            return false;
    }
    return true;
}

std::string IcmpPermissionText(const std::string &programPath)
{
    std::string range;
    if (FILE *file = std::fopen("/proc/sys/net/ipv4/ping_group_range", "re")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, file))
            range = line;
        std::fclose(file);
    }
    for (char &c : range) {
        if (c == '\t')
            c = ' ';
    }
    while (!range.empty() && (range.back() == '\n' || range.back() == ' '))
        range.pop_back();
    std::string program = programPath;
    if (program.empty()) {
        char path[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        program = length > 0 ? std::string(path, std::size_t(length)) : std::string("Kastrel");
    }
    return "ICMP echo requests cannot be sent: group " + std::to_string(getgid()) +
           " is outside the ICMP sockets' group range (net.ipv4.ping_group_range is \"" +
           (range.empty() ? std::string("unknown") : range) +
           "\") and the program lacks the capability cap_net_raw. Devices are not marked down "
           "while no echo can be sent. To allow echoes, widen the range as root (sysctl -w "
           "net.ipv4.ping_group_range=\"0 2147483647\", kept in /etc/sysctl.d/) or give the "
           "program the capability the system's ping uses (setcap cap_net_raw+p " +
           program + ").";
}

void NoteNetworkNamespaceChange()
{
    g_namespaceGeneration.fetch_add(1, std::memory_order_relaxed);
}

uint32_t NetworkNamespaceGeneration()
{
    return g_namespaceGeneration.load(std::memory_order_relaxed);
}

IcmpSocketKind IcmpHandleSocketKind(IcmpHandle handle)
{
    return handle ? handle->kind : IcmpSocketKind::Any;
}

} // namespace Platform
