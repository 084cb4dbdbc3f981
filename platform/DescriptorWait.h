#pragma once

#include <cstdint>

// Waiting on one descriptor until a deadline on the millisecond tick: the socket layer's one
// way to wait, so that every time-out is counted on the same clock and a signal never cuts a
// wait short.

namespace Platform {

// The end of a wait: a span of milliseconds from the moment it is made, or never.
class CDeadline
{
public:
    explicit CDeadline(uint32_t spanMs);
    static CDeadline Never();

    // Milliseconds since the deadline was made.
    uint32_t Elapsed() const;
    bool HasPassed() const;
    // Milliseconds left, 0 once passed; -1 for a deadline that never comes.
    int64_t Remaining() const;

private:
    CDeadline() = default;

    uint32_t m_start = 0;
    uint32_t m_span = 0;
    bool m_never = true;
};

// Waits until fd reports one of events or the deadline passes; looks once even when it has
// passed already. A wait that a signal interrupts goes on for what is left of the time.
// >0: ready, the reported events in *revents; 0: the deadline passed; -1: poll() failed, errno
// tells why.
int WaitForDescriptor(int fd, short events, const CDeadline &deadline, short *revents = nullptr);

} // namespace Platform
