#include "platform/Clock.h"

#include <chrono>

namespace Platform {

namespace {

class CSystemClock : public IClock
{
public:
    time_t Now() const override { return std::time(nullptr); }
};

} // namespace

time_t CClock::Now()
{
    return std::time(nullptr);
}

const IClock &SystemClock()
{
    static const CSystemClock clock;
    return clock;
}

uint32_t CClock::TickCount()
{
    using namespace std::chrono;
    // Cutting to 32 bits wraps after about 49.7 days; unsigned subtraction still gives the
    // interval, as 5 - 0xFFFFFFFB is 10.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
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
