#include "platform/StreamSocket.h"

#include "platform/SocketError.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace Platform {

ConnectResult ConnectWithDeadline(int fd, const sockaddr_in &peer, const CDeadline &deadline,
                                  int &error)
{
    error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0)
        return ConnectResult::Connected;
    // An interrupted connect goes on in the background just like one in progress.
    if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR) {
        error = SocketErrorFromErrno(errno);
        return ConnectResult::Failed;
    }
    // Writable once the handshake has ended either way; SO_ERROR tells which way.
    const int rc = WaitForDescriptor(fd, POLLOUT, deadline);
    if (rc == 0) {
        error = SocketErrorFromErrno(ETIMEDOUT);
        return ConnectResult::TimedOut;
    }
    if (rc < 0) {
        error = SocketErrorFromErrno(errno);
        return ConnectResult::Failed;
    }
    int soError = 0;
    socklen_t length = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
        soError = errno;
    if (soError == 0)
        return ConnectResult::Connected;
    error = SocketErrorFromErrno(soError);
    return ConnectResult::Failed;
}

int SendAll(int fd, const char *bytes, size_t length, const CDeadline &deadline)
{
    while (length > 0) {
        const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return SetLastSocketErrorFromErrno();
        // Would block (10035): wait until the peer has taken some of what was sent.
        const int rc = WaitForDescriptor(fd, POLLOUT, deadline);
        if (rc == 0) {
            const int error = SocketErrorFromErrno(ETIMEDOUT);
            SetLastSocketError(error);
            return error;
        }
        if (rc < 0)
            return SetLastSocketErrorFromErrno();
    }
    return 0;
}

} // namespace Platform
