#include "platform/DescriptorWait.h"

#include "platform/Clock.h"

#include <cerrno>
#include <climits>
#include <poll.h>

namespace Platform {

CDeadline::CDeadline(uint32_t spanMs)
    : m_start(CClock::TickCount())
    , m_span(spanMs)
    , m_never(false)
{}

CDeadline CDeadline::Never()
{
    CDeadline deadline;
    deadline.m_start = CClock::TickCount();
    return deadline;
}

uint32_t CDeadline::Elapsed() const
{
    // The tick wraps at 32 bits; the unsigned difference stays right across the wrap.
    return CClock::TickCount() - m_start;
}

bool CDeadline::HasPassed() const
{
    return !m_never && Elapsed() >= m_span;
}

int64_t CDeadline::Remaining() const
{
    if (m_never)
        return -1;
    const uint32_t spent = Elapsed();
    return spent >= m_span ? 0 : int64_t(m_span - spent);
}

int WaitForDescriptor(int fd, short events, const CDeadline &deadline, short *revents)
{
    for (;;) {
        const int64_t left = deadline.Remaining();
        // poll() takes an int of milliseconds: longer waits go in slices.
        const int wait = left < 0 ? -1 : left > INT_MAX ? INT_MAX : int(left);
        pollfd pfd{fd, events, 0};
        const int rc = ::poll(&pfd, 1, wait);
        if (rc > 0) {
            if (revents)
                *revents = pfd.revents;
            return rc;
        }
        if (rc < 0 && errno != EINTR)
            return -1;
        // A slice that ran out, or a tick that had not yet moved on, waits again.
        if (rc == 0 && deadline.HasPassed())
            return 0;
    }
}

} // namespace Platform
