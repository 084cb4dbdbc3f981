#pragma once

#include <cstdint>
#include <vector>

// The IPv4 addresses of this computer, for the UDP probes' choice of a local port. Filled on
// first use and then kept for the life of the process; safe to read from every thread.

constexpr int LOCAL_ADDRESS_MAX = 256;

// 127.0.0.1 first, then every address the resolver gives for this computer's host name, in
// network byte order; only 127.0.0.1 when the name or its addresses cannot be found.
const std::vector<uint32_t> &GetLocalAddresses();

// True when address (network byte order) is in the list above.
bool IsLocalAddress(uint32_t address);
