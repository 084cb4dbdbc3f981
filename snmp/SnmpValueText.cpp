/*
 * Chooses a text form by the value's tag and fills it from the binding's number, its octets or its
 * object identifier. NetSnmp makes that choice and hands octets and times to the helpers in the
 * unnamed namespace, while NetSnmpLine puts the variable's name in front. An unlisted tag still
 * yields text, so callers have no failure to handle. Nothing is kept between calls.
 */
#include "snmp/SnmpValueText.h"

#include "snmp/AsnTags.h"

#include <cctype>
#include <cstdio>

namespace SnmpValueText {

namespace {

// Appends behind whatever prefix the caller has put in out; empty octets add nothing. The blank
// follows the last octet too, so callers get a trailing one.
void AppendHexString(std::string &out, const std::string &octets)
{
    // Sixteen octets a line, each as two upper-case digits and a blank.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < octets.size(); ++i) {
        // The break goes in before the 17th octet, not after the 16th, so a value of exactly 16
        // octets ends without a newline.
        if (i > 0 && i % 16 == 0)
            out.push_back('\n');
        // Where char is signed, an octet from 0x80 up would otherwise shift to a negative index
        // into kDigits.
        const unsigned char c = (unsigned char)octets[i];
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0x0F]);
        out.push_back(' ');
    }
}

std::string OctetString(const std::string &octets)
{
    if (octets.empty())
        return "\"\"";
    // A single octet that is neither printable nor white space, a zero octet for example, turns
    // the whole value to hex.
    bool bHex = false;
    for (const char ch : octets) {
        const unsigned char c = (unsigned char)ch;
        if (!std::isprint(c) && !std::isspace(c))
            bHex = true;
    }
    std::string out;
    if (bHex) {
        out = "Hex-STRING: ";
        AppendHexString(out, octets);
        return out;
    }
    out = "STRING: \"";
    for (const char ch : octets) {
        if (ch == '"' || ch == '\\')
            out.push_back('\\');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// Ticks are hundredths of a second, 8640000 to a day: 8640123 gives "1 day, 0:00:01.23". The
// largest count, 4294967295, is 497 days, 2:27:52.95, well within the buffer.
std::string TimeTicks(uint32_t nTicks)
{
    const uint32_t nDays = nTicks / 8640000;
    const uint32_t nHours = nTicks / 360000 % 24;
    const uint32_t nMinutes = nTicks / 6000 % 60;
    const uint32_t nSeconds = nTicks / 100 % 60;
    const uint32_t nCenti = nTicks % 100;
    char text[96];
    if (nDays == 0)
        std::snprintf(text, sizeof text, "Timeticks: (%u) %u:%02u:%02u.%02u", nTicks, nHours,
                      nMinutes, nSeconds, nCenti);
    else
        std::snprintf(text, sizeof text, "Timeticks: (%u) %u day%s, %u:%02u:%02u.%02u", nTicks,
                      nDays, nDays == 1 ? "" : "s", nHours, nMinutes, nSeconds, nCenti);
    return text;
}

} // namespace

const char *ExceptionText(int nType)
{
    switch (nType) {
    case SNMP_NOSUCHOBJECT:
        return "No Such Object available on this agent at this OID";
    case SNMP_NOSUCHINSTANCE:
        return "No Such Instance currently exists at this OID";
    case SNMP_ENDOFMIBVIEW:
        return "No more variables left in this MIB View (It is past the end of the MIB tree)";
    default:
        return nullptr;
    }
}

std::string NetSnmp(const CSnmpBinding &binding)
{
    switch (binding.m_nType) {
    case ASN_INTEGER:
        // Only the low 32 bits count, so 0xFFFFFFFF gives -1 whether or not it was sign-extended
        // to 64 bits.
        return "INTEGER: " + std::to_string(int32_t(uint32_t(binding.m_nNumber)));
    case ASN_COUNTER:
        return "Counter32: " + std::to_string(uint32_t(binding.m_nNumber));
    case ASN_GAUGE:
        return "Gauge32: " + std::to_string(uint32_t(binding.m_nNumber));
    case ASN_UINTEGER:
        return "UInteger32: " + std::to_string(uint32_t(binding.m_nNumber));
    case ASN_COUNTER64:
        return "Counter64: " + std::to_string(binding.m_nNumber);
    case ASN_TIMETICKS:
        return TimeTicks(uint32_t(binding.m_nNumber));
    case ASN_OCTET_STR:
        return OctetString(binding.m_strOctets);
    case ASN_IPADDRESS: {
        std::string out = "IpAddress: ";
        for (size_t i = 0; i < binding.m_strOctets.size(); ++i) {
            if (i)
                out.push_back('.');
            // Without the cast, 192 would print as -64 where char is signed.
            out += std::to_string((unsigned char)binding.m_strOctets[i]);
        }
        return out;
    }
    case ASN_OBJECT_ID:
        return "OID: " + Snmp::OidText(binding.m_oidValue);
    case ASN_OPAQUE: {
        std::string out = "OPAQUE: ";
        AppendHexString(out, binding.m_strOctets);
        return out;
    }
    case ASN_NSAP: {
        std::string out = "NsapAddress: ";
        AppendHexString(out, binding.m_strOctets);
        return out;
    }
    case ASN_BIT_STR: {
        std::string out = "BITS: ";
        AppendHexString(out, binding.m_strOctets);
        return out;
    }
    case ASN_NULL:
        return "NULL";
    default:
        // Exceptions carry no value, so they must be caught before the wrong-type text.
        if (const char *pszException = ExceptionText(binding.m_nType))
            return pszException;
        char text[48];
        std::snprintf(text, sizeof text, "Wrong Type (0x%02X): ", binding.m_nType);
        std::string out = text;
        AppendHexString(out, binding.m_strOctets);
        return out;
    }
}

std::string NetSnmpLine(const CSnmpBinding &binding)
{
    return Snmp::OidText(binding.m_name) + " = " + NetSnmp(binding);
}

} // namespace SnmpValueText
