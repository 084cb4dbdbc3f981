#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

// The wall clock and the millisecond tick as the programs see them. What tests run at a time
// of their own choosing takes an IClock; the rest reads the system's through CClock.

namespace Platform {

class CClock
{
public:
    // Seconds since 1970, from the system.
    static time_t Now();
    // Milliseconds since some fixed point, wrapping at 32 bits like the system tick.
    static uint32_t TickCount();
};

// A wall clock handed to what needs one. Read from any thread.
class IClock
{
public:
    virtual ~IClock() = default;
    // Seconds since 1970.
    virtual time_t Now() const = 0;
};

// The system's wall clock: what runs with no clock handed in.
const IClock &SystemClock();
// clock, or the system's when null.
inline const IClock &ClockOrSystem(const IClock *clock)
{
    return clock ? *clock : SystemClock();
}

// A clock that stands at the time it is set to, for tests.
class CFixedClock : public IClock
{
public:
    explicit CFixedClock(time_t now = 0)
        : m_now(now)
    {}
    void Set(time_t now) { m_now.store(now); }
    time_t Now() const override { return m_now.load(); }

private:
    std::atomic<time_t> m_now;
};

// "%Y-%m-%d, %H:%M:%S" in local time: the time text of lists and history rows.
std::string FormatTimeText(time_t t);

} // namespace Platform
