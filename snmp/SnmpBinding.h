#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An object identifier as its arcs.
using CSnmpOid = std::vector<uint32_t>;

// One variable binding of an SNMPv1, v2c or v3 message as the newer engine holds it: the name
// as arcs, the value by its tag. Plain values, so lists of them are cheap to pass around.
struct CSnmpBinding
{
    CSnmpOid m_name;
    // ASN_INTEGER, ASN_OCTET_STR, ..., SNMP_NOSUCHOBJECT, SNMP_NOSUCHINSTANCE, SNMP_ENDOFMIBVIEW.
    unsigned char m_nType = 0x05;
    // INTEGER (sign-extended to 64 bits), Counter32, Gauge32, TimeTicks, UInteger32, Counter64.
    uint64_t m_nNumber = 0;
    // OCTET STRING, IpAddress, Opaque, NsapAddress, BIT STRING.
    std::string m_strOctets;
    // OBJECT IDENTIFIER.
    CSnmpOid m_oidValue;

    // A binding of a request: the name and no value.
    static CSnmpBinding Named(CSnmpOid name)
    {
        CSnmpBinding binding;
        binding.m_name = std::move(name);
        return binding;
    }

    // One of the three v2 exceptions (noSuchObject, noSuchInstance, endOfMibView).
    bool IsException() const { return m_nType >= 0x80 && m_nType <= 0x82; }
};

namespace Snmp {

// Dotted text, with or without a leading dot, to arcs; false for an empty arc, a character
// other than digits and dots, an arc beyond 32 bits or more than SNMP_MAX_OID_ARCS arcs.
bool ParseOid(std::string_view text, CSnmpOid &oid);
// ".1.3.6.1.2.1.1.5.0", or without the leading dot.
std::string OidText(const CSnmpOid &oid, bool bLeadingDot = true);
// True when oid lies below (not at) prefix.
bool IsBelow(const CSnmpOid &oid, const CSnmpOid &prefix);

} // namespace Snmp
