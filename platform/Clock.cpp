/*
 * Supplies wall-clock time, a monotonic tick and local time text; the fixed test time replaces
 * only the wall clock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace Platform {

namespace {
std::atomic<time_t> g_fixedNow{0};
}

time_t CClock::Now()
{
    time_t fixed = g_fixedNow.load(std::memory_order_relaxed);
    return fixed ? fixed : std::time(nullptr);
}

uint32_t CClock::TickCount()
{
    using namespace std::chrono;
    // Cutting to 32 bits wraps after about 49.7 days; unsigned subtraction still gives the
    // interval, as 5 - 0xFFFFFFFB is 10.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CClock::SetFixedNow(time_t now)
{
    g_fixedNow.store(now, std::memory_order_relaxed);
}

std::string FormatTimeText(time_t t)
{
    tm local{};
    localtime_r(&t, &local);
    char text[64];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%d, %H:%M:%S", &local);
    return std::string(text, n);
}

} // namespace Platform
