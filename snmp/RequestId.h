#pragma once

#include <cstdint>

// Request ids (and v3 message ids) of every SNMP request this process makes: one counter,
// seeded once from the system's random source, so that no two requests carry the same id
// within 2^31 requests. A reply is matched to its request by this id alone; a clock tick
// would give consecutive requests the same id, and a duplicated or late reply would then pass
// as the next answer. Safe on every thread.
namespace Snmp {

// The next id: positive, never 0, different from the last 2^31 - 1 ids handed out.
int32_t NextRequestId();

} // namespace Snmp
