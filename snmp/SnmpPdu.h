#pragma once

#include "snmp/AsnTags.h"
#include "snmp/SnmpVb.h"

#include <array>
#include <cstddef>

// One SNMPv1 PDU, a request being built or a decoded reply. Holds its bindings by value in
// fixed slots, so building or decoding one allocates nothing for the usual sizes.
class CSnmpPdu
{
public:
    // Written out (not defaulted) so that a new PDU does not clear the room of all its slots.
    CSnmpPdu() {}
    CSnmpPdu(const CSnmpPdu &) = delete;
    CSnmpPdu &operator=(const CSnmpPdu &) = delete;

    // A session makes a PDU per request and drops it after the reply: each thread keeps the
    // room of the last one it dropped for the next, so a request costs no allocation.
    static void *operator new(size_t nSize);
    static void operator delete(void *p, size_t nSize) noexcept;

    // The PDU tag: SNMP_MSG_GET, SNMP_MSG_GETNEXT or SNMP_MSG_SET when built; the reply's
    // tag after decoding.
    int m_nCommand = 0;
    int m_nErrorStatus = 0;
    int m_nErrorIndex = 0;
    int m_nRequestId = 0;

    // Trap-PDU only.
    CSnmpOctets<CSnmpVb::kInlineName> m_enterprise; // packed object identifier
    int m_nEnterpriseLen = 0;
    int m_nGenericTrap = 0;
    int m_nSpecificTrap = 0;
    int m_nTimeStamp = 1000;
    unsigned char m_abAgentAddr[4] = {};

    // Bindings in order of addition, then of decoding; a reply's bindings go behind the
    // request's, so after an exchange the last one is the agent's answer. The slots from
    // m_nBindingCount on are unused; whatever they hold is overwritten when one is taken.
    std::array<CSnmpVb, SNMP_MAX_BINDINGS> m_bindings;
    int m_nBindingCount = 0;

    // The bindings belong to the PDU but are not part of its constness (as when they were
    // held by pointer).
    CSnmpVb *GetBinding(int nIndex) const
    {
        return nIndex >= 0 && nIndex < m_nBindingCount ? const_cast<CSnmpVb *>(&m_bindings[nIndex])
                                                       : nullptr;
    }
    CSnmpVb *LastBinding() const { return GetBinding(m_nBindingCount - 1); }
};
