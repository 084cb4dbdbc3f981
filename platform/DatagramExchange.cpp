/*
 * Sends one UDP datagram from a fresh IPv4 socket and waits for an acceptable reply from the same
 * peer. A single deadline, started before the send, covers the whole exchange, however many
 * unrelated datagrams arrive in between. Failures leave through Outcome, which also records the
 * socket error, while a received reply returns its length and the elapsed time.
 */
#include "platform/DatagramExchange.h"

#include "platform/DescriptorWait.h"
#include "platform/SocketError.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

// Closes the exchange's socket on every way out.
class CSocketCloser
{
public:
    explicit CSocketCloser(int fd)
        : m_fd(fd)
    {}
    ~CSocketCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CSocketCloser(const CSocketCloser &) = delete;
    CSocketCloser &operator=(const CSocketCloser &) = delete;

private:
    int m_fd;
};

DatagramOutcome Outcome(DatagramResult result, int error)
{
    DatagramOutcome outcome;
    outcome.result = result;
    outcome.error = error;
    if (result != DatagramResult::NoSocket)
        SetLastSocketError(error);
    return outcome;
}

bool Bind(int fd, uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Stored unconverted, so the port must already be in network byte order.
    local.sin_port = port;
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0;
}

} // namespace

DatagramOutcome ExchangeDatagram(const DatagramRequest &request)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome(DatagramResult::NoSocket, SocketErrorFromErrno(errno));
    CSocketCloser closer(fd);

    // The second attempt lets the system choose a port. It is skipped when port 0 was asked for,
    // since it would only repeat the first.
    if (!Bind(fd, request.localPort) &&
        !(request.anyPortWhenTaken && request.localPort != 0 && Bind(fd, 0)))
        return Outcome(DatagramResult::NotBound, SocketErrorFromErrno(errno));

    sockaddr_in to = request.peer;
    to.sin_family = AF_INET;
    const CDeadline deadline(request.timeoutMs);
    if (::sendto(fd, request.request, static_cast<size_t>(request.requestLength), 0,
                 reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
        return Outcome(DatagramResult::Failed, SocketErrorFromErrno(errno));

    for (;;) {
        // Checked on each round because ignored datagrams loop back here; steady traffic from
        // others could otherwise keep the call going past its timeout. Running out of time is
        // reported as WSAEINTR.
        if (deadline.HasPassed())
            return Outcome(DatagramResult::Failed, WSAEINTR);
        const int ready = WaitForDescriptor(fd, POLLIN, deadline);
        if (ready < 0)
            return Outcome(DatagramResult::Failed, SocketErrorFromErrno(errno));
        if (ready == 0)
            return Outcome(DatagramResult::Failed, WSAEINTR);

        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes recvfrom tell the datagram's full size, so an oversized one is
        // recognised instead of silently cut.
        const ssize_t n =
            ::recvfrom(fd, request.reply, static_cast<size_t>(request.replyRoom),
                       MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0) {
            // Readiness is no promise: the datagram may be gone by now, and MSG_DONTWAIT then
            // gives EAGAIN instead of blocking past the deadline.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return Outcome(DatagramResult::Failed, SocketErrorFromErrno(errno));
        }
        // The socket is not connected, so anyone can send to it; both address and port must match
        // the peer.
        const bool fromPeer = fromLength >= socklen_t(sizeof from) && from.sin_family == AF_INET &&
                              from.sin_addr.s_addr == to.sin_addr.s_addr &&
                              from.sin_port == to.sin_port;
        if (!fromPeer)
            continue;
        if (n > request.replyRoom && request.refuseOversized)
            return Outcome(DatagramResult::Failed, WSAEMSGSIZE);
        // With room for 512 bytes and a datagram of 600, n is 600 but only 512 bytes were copied,
        // so the length is held to 512.
        const int length = n > request.replyRoom ? request.replyRoom : static_cast<int>(n);
        // A refused reply stays in the caller's buffer until the next datagram overwrites it, so
        // the buffer means something only when the result is Received.
        if (request.accept && !request.accept(request.reply, length))
            continue;

        DatagramOutcome outcome;
        outcome.result = DatagramResult::Received;
        outcome.replyLength = length;
        outcome.elapsedMs = deadline.Elapsed();
        return outcome;
    }
}

} // namespace Platform
