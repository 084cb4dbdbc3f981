#pragma once

#include "snmp/SnmpOctets.h"

#include <cstdint>

// One variable binding: a packed object identifier and its value. Created by the codec, held
// by value in the PDU. Names and values of the usual sizes lie inside the binding, so filling
// one allocates nothing.
class CSnmpVb
{
public:
    // Octets of a name or value held without an allocation (a binding of a mib-2 walk
    // nearly always fits).
    static constexpr size_t kInlineName = 48;
    static constexpr size_t kInlineValue = 64;

    // The value's tag (ASN_INTEGER, ASN_OCTET_STR, ...).
    int m_nType = 0;

    // Packed object identifier of the variable: octets 0 and 1 are the first two arcs, the
    // rest the BER sub-identifiers of the later arcs as they go on the wire.
    CSnmpOctets<kInlineName> m_name;
    int m_nNameLen = 0;

    // Octets of an OCTET STRING, IpAddress, Opaque or NsapAddress (one zero octet stored
    // behind the last, not counted) or the packed form of an OBJECT IDENTIFIER value.
    CSnmpOctets<kInlineValue> m_value;
    // The number of an INTEGER, Counter, Gauge, TimeTicks, UInteger32, Counter64 or (for a
    // request) IpAddress value. A decoded INTEGER is sign-extended to all 64 bits.
    uint64_t m_nValue = 0;
    // Octets in m_value, or the width of m_nValue: 4 for numbers given to AddVariable and a
    // decoded TimeTicks, 8 for the other decoded numbers; 0 when there is no value.
    int m_nValueLen = 0;

    const unsigned char *Name() const { return m_name.data(); }
    // The octets of a string or object identifier value; null when there are none.
    const unsigned char *Octets() const { return m_value.empty() ? nullptr : m_value.data(); }
    int32_t GetInt32() const { return int32_t(uint32_t(m_nValue)); }
    uint32_t GetUInt32() const { return uint32_t(m_nValue); }

    // Back to an empty binding of the given tag; heap room already taken is kept for reuse.
    void Reset(int nType = 0)
    {
        m_nType = nType;
        m_name.clear();
        m_nNameLen = 0;
        m_value.clear();
        m_nValue = 0;
        m_nValueLen = 0;
    }
};
