#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The wall clock and the millisecond tick as the programs see them, with a seam so tests can
// move time forward without waiting.

namespace Platform {

class CClock
{
public:
    // Seconds since 1970.
    static time_t Now();
    // Milliseconds since some fixed point, wrapping at 32 bits like the system tick.
    static uint32_t TickCount();

    // Tests: a fixed time that Now() returns until cleared (0 clears).
    static void SetFixedNow(time_t now);
};

// "%Y-%m-%d, %H:%M:%S" in local time: the time text of lists and history rows.
std::string FormatTimeText(time_t t);

} // namespace Platform
