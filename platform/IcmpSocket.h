#pragma once

#include "platform/Icmp.h"

#include <cstdint>

// Opening the ICMP sockets that echo handles and sweep sockets send through, so that both
// honour the chosen socket kind and the kind that worked last.

namespace Platform {

// A datagram or raw ICMP socket of kind (in: the kind wanted, Any for either; out: the kind
// opened); with any kind, the one that worked last is tried first. A datagram socket reports errors
// on its error queue (IP_RECVERR); a raw one lets through only the types that can answer an echo
// request. Returns the descriptor and its kind, or -1 with the socket error as last error.
int OpenIcmpSocket(IcmpSocketKind &kind);

// An identifier for a raw socket's requests: distinct within the process, and random between
// processes, since every raw socket on the machine sees every echo reply.
uint16_t NextRawIcmpIdentifier();

} // namespace Platform
