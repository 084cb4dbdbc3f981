#include "ServiceCheck.h"

#include "monitor/ProbeContext.h"
#include "platform/SocketError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Platform;

namespace {

void SetBlocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return;
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

} // namespace

int TcpConnectTest(const sockaddr_in &address, int port, int timeoutMs, int fast)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    sockaddr_in to = address;
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));

    int result = -1;
    if (!fast) {
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0)
            result = 0;
        else
            SetLastSocketErrorFromErrno();
    } else {
        SetBlocking(fd, false);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
            result = 0;
        } else if (errno == EINPROGRESS || errno == EAGAIN) {
            // The socket becomes writable when the handshake ends either way; only a clean
            // SO_ERROR counts as an answer.
            pollfd pfd{fd, POLLOUT, 0};
            int rc;
            do {
                rc = ::poll(&pfd, 1, timeoutMs < 0 ? 0 : timeoutMs);
            } while (rc < 0 && errno == EINTR);
            if (rc > 0) {
                int soError = 0;
                socklen_t len = sizeof soError;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                if (soError == 0)
                    result = 0;
                else
                    SetLastSocketError(SocketErrorFromErrno(soError));
            } else {
                SetLastSocketError(WSAEINTR);
            }
        } else {
            SetLastSocketErrorFromErrno();
        }
        SetBlocking(fd, true);
    }
    ::close(fd);
    return result;
}

int CheckService(IProbeContext *context, CDeviceItem &device, const sockaddr_in &address, int port,
                 int timeoutMs, const char *community, int fastNetwork)
{
    if (context && context->IsCancelled())
        return 0;
    if (TcpConnectTest(address, port, timeoutMs, fastNetwork) == 0)
        return 1;
    char reason[500];
    GetSocketErrorText(GetLastSocketError(), reason);
    char text[600];
    std::snprintf(text, sizeof text, "Port %d is inactive, %s", port, reason);
    if (context)
        context->ReportServiceFailure(text);
    return 0;
}
