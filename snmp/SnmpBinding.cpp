/*
 * Converts object identifiers between dotted text and lists of arcs, and tests whether one lies
 * below another.
 */
#include "snmp/SnmpBinding.h"

#include "snmp/BerCodec.h"

#include <charconv>

namespace Snmp {

bool ParseOid(std::string_view text, CSnmpOid &oid)
{
    // Cleared first, yet a failure can leave arcs behind: "1.3.x" returns false with 1 and 3 in
    // oid.
    oid.clear();
    if (!text.empty() && text.front() == '.')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const char *p = text.data();
    const char *const pEnd = p + text.size();
    for (;;) {
        uint32_t nArc = 0;
        const auto [pNext, ec] = std::from_chars(p, pEnd, nArc);
        if (ec != std::errc() || pNext == p || *p == '+' || *p == '-')
            return false;
        if (oid.size() >= SNMP_MAX_OID_ARCS)
            return false;
        oid.push_back(nArc);
        p = pNext;
        if (p == pEnd)
            return true;
        // Stepping past the dot and finding the end refuses "1.3.".
        if (*p != '.' || ++p == pEnd)
            return false;
    }
}

std::string OidText(const CSnmpOid &oid, bool bLeadingDot)
{
    std::string text;
    text.reserve(oid.size() * 4);
    // The largest arc, 4294967295, takes ten digits.
    char digits[12];
    for (size_t i = 0; i < oid.size(); ++i) {
        if (bLeadingDot || i > 0)
            text.push_back('.');
        const auto result = std::to_chars(digits, digits + sizeof digits, oid[i]);
        text.append(digits, result.ptr);
    }
    return text;
}

bool IsBelow(const CSnmpOid &oid, const CSnmpOid &prefix)
{
    // An equal or shorter identifier cannot lie below, and this also keeps the loop within oid.
    if (oid.size() <= prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (oid[i] != prefix[i])
            return false;
    return true;
}

} // namespace Snmp
