#include "snmp/RequestId.h"

#include <atomic>
#include <random>

namespace Snmp {

namespace {

uint32_t Seed()
{
    std::random_device source;
    return source();
}

} // namespace

int32_t NextRequestId()
{
    // The seed keeps a restarted program from meeting the replies its last run left queued.
    static std::atomic<uint32_t> s_nNext{Seed()};
    for (;;) {
        // 31 bits: ids stay positive, as agents and tools expect; 0 is skipped.
        const int32_t nId = int32_t(s_nNext.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu);
        if (nId != 0)
            return nId;
    }
}

} // namespace Snmp
