#include "snmp/BerCodec.h"

#include "snmp/AsnTags.h"

#include <cstring>

// X.690 basic encoding, the subset SNMP uses: low tag numbers, definite lengths of at most
// ASN_MAX_LENGTH_OCTETS octets, primitive values.

// ---- Writing -----------------------------------------------------------------------------

void CBerWriter::AppendLength(std::string &out, size_t nLength)
{
    if (nLength < 0x80) {
        out.push_back(char(nLength));
        return;
    }
    int nOctets = 1;
    while (nOctets < 4 && (nLength >> (8 * nOctets)))
        ++nOctets;
    out.push_back(char(0x80 | nOctets));
    for (int i = nOctets - 1; i >= 0; --i)
        out.push_back(char(nLength >> (8 * i)));
}

void CBerWriter::Integer(unsigned char nTag, int64_t nValue)
{
    // Fewest octets of two's complement (8.3.2): drop a leading octet while the nine top bits
    // agree.
    unsigned char content[8];
    for (int i = 0; i < 8; ++i)
        content[i] = (unsigned char)(uint64_t(nValue) >> (8 * (7 - i)));
    int nSkip = 0;
    while (nSkip < 7) {
        const unsigned nTop9 = (unsigned(content[nSkip]) << 1) | (content[nSkip + 1] >> 7);
        if (nTop9 != 0 && nTop9 != 0x1FF)
            break;
        ++nSkip;
    }
    m_out.push_back(char(nTag));
    AppendLength(m_out, size_t(8 - nSkip));
    m_out.append(reinterpret_cast<const char *>(content + nSkip), size_t(8 - nSkip));
}

void CBerWriter::Unsigned(unsigned char nTag, uint64_t nValue)
{
    unsigned char content[9];
    content[0] = 0;
    for (int i = 0; i < 8; ++i)
        content[1 + i] = (unsigned char)(nValue >> (8 * (7 - i)));
    int nSkip = 0;
    while (nSkip < 8 && content[nSkip] == 0 && !(content[nSkip + 1] & 0x80))
        ++nSkip;
    m_out.push_back(char(nTag));
    AppendLength(m_out, size_t(9 - nSkip));
    m_out.append(reinterpret_cast<const char *>(content + nSkip), size_t(9 - nSkip));
}

void CBerWriter::Octets(unsigned char nTag, std::string_view octets)
{
    m_out.push_back(char(nTag));
    AppendLength(m_out, octets.size());
    m_out.append(octets);
}

void CBerWriter::Null(unsigned char nTag)
{
    m_out.push_back(char(nTag));
    m_out.push_back(0);
}

void CBerWriter::Oid(unsigned char nTag, const CSnmpOid &oid)
{
    // 8.19: the first two arcs share one sub-identifier, 40 * first + second; an identifier of
    // fewer than two arcs is written as 0.0 and so on.
    unsigned char content[SNMP_MAX_OID_ARCS * 5 + 5];
    size_t n = 0;
    auto put = [&](uint64_t v) {
        int nGroups = 1;
        for (uint64_t rest = v >> 7; rest; rest >>= 7)
            ++nGroups;
        for (int k = nGroups - 1; k >= 0; --k)
            content[n++] = (unsigned char)(((v >> (7 * k)) & 0x7F) | (k ? 0x80 : 0));
    };
    const size_t nArcs = oid.size() < SNMP_MAX_OID_ARCS ? oid.size() : SNMP_MAX_OID_ARCS;
    const uint64_t nFirst = nArcs > 0 ? (oid[0] < 2 ? oid[0] : 2) : 0;
    put(40 * nFirst + (nArcs > 1 ? oid[1] : 0));
    for (size_t i = 2; i < nArcs; ++i)
        put(oid[i]);
    m_out.push_back(char(nTag));
    AppendLength(m_out, n);
    m_out.append(reinterpret_cast<const char *>(content), n);
}

void CBerWriter::Value(const CSnmpBinding &binding)
{
    switch (binding.m_nType) {
    case ASN_INTEGER:
        Integer(ASN_INTEGER, int64_t(int32_t(uint32_t(binding.m_nNumber))));
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        Unsigned(binding.m_nType, uint32_t(binding.m_nNumber));
        break;
    case ASN_COUNTER64:
        Unsigned(ASN_COUNTER64, binding.m_nNumber);
        break;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
    case ASN_BIT_STR:
        Octets(binding.m_nType, binding.m_strOctets);
        break;
    case ASN_OBJECT_ID:
        Oid(ASN_OBJECT_ID, binding.m_oidValue);
        break;
    default: // NULL and the exceptions carry no content
        Null(binding.m_nType);
        break;
    }
}

size_t CBerWriter::Begin(unsigned char nTag)
{
    m_out.push_back(char(nTag));
    // One length octet for now; End makes room when the content is longer.
    m_out.push_back(0);
    return m_out.size();
}

void CBerWriter::End(size_t nMark)
{
    const size_t nLength = m_out.size() - nMark;
    if (nLength < 0x80) {
        m_out[nMark - 1] = char(nLength);
        return;
    }
    std::string length;
    AppendLength(length, nLength);
    m_out.replace(nMark - 1, 1, length);
}

// ---- Reading -----------------------------------------------------------------------------

bool CBerReader::Element(unsigned char &nTag, CBerReader &content)
{
    if (!m_bOk || m_pEnd - m_p < 2)
        return Fail();
    const unsigned char nFirst = m_p[0];
    if ((nFirst & 0x1F) == 0x1F) // high tag numbers never occur in SNMP
        return Fail();
    const unsigned char *p = m_p + 1;
    size_t nLength = *p++;
    if (nLength & 0x80) {
        const int nOctets = int(nLength & 0x7F);
        // 0x80 alone is the indefinite form (8.1.3.6), which SNMP never uses.
        if (nOctets == 0 || nOctets > ASN_MAX_LENGTH_OCTETS || m_pEnd - p < nOctets)
            return Fail();
        nLength = 0;
        for (int i = 0; i < nOctets; ++i)
            nLength = (nLength << 8) | *p++;
    }
    if (nLength > size_t(m_pEnd - p))
        return Fail();
    nTag = nFirst;
    content = CBerReader(p, nLength);
    m_p = p + nLength;
    return true;
}

bool CBerReader::Expect(unsigned char nTag, CBerReader &content)
{
    unsigned char nGot = 0;
    if (!Element(nGot, content))
        return false;
    return nGot == nTag ? true : Fail();
}

bool CBerReader::SignedContent(int64_t &nValue)
{
    const size_t n = size_t(m_pEnd - m_p);
    if (n == 0 || n > 8)
        return Fail();
    uint64_t v = (m_p[0] & 0x80) ? ~uint64_t(0) : 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | m_p[i];
    nValue = int64_t(v);
    return true;
}

bool CBerReader::UnsignedContent(uint64_t &nValue)
{
    size_t n = size_t(m_pEnd - m_p);
    const unsigned char *p = m_p;
    // A leading zero octet keeps the top bit of a large value clear; it is no digit.
    if (n > 1 && p[0] == 0) {
        ++p;
        --n;
    }
    if (n == 0 || n > 8)
        return Fail();
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    nValue = v;
    return true;
}

bool CBerReader::OidContent(CSnmpOid &oid)
{
    oid.clear();
    const unsigned char *p = m_p;
    if (p == m_pEnd)
        return Fail();
    bool bFirst = true;
    while (p < m_pEnd) {
        uint64_t v = 0;
        int nGroups = 0;
        unsigned char b = 0;
        do {
            if (p == m_pEnd || ++nGroups > 5)
                return Fail();
            b = *p++;
            v = (v << 7) | (b & 0x7F);
        } while (b & 0x80);
        if (oid.size() + (bFirst ? 2 : 1) > SNMP_MAX_OID_ARCS)
            return Fail();
        if (bFirst) {
            const uint64_t nFirst = v < 40 ? 0 : v < 80 ? 1 : 2;
            if (v - 40 * nFirst > 0xFFFFFFFFu)
                return Fail();
            oid.push_back(uint32_t(nFirst));
            oid.push_back(uint32_t(v - 40 * nFirst));
            bFirst = false;
        } else {
            if (v > 0xFFFFFFFFu)
                return Fail();
            oid.push_back(uint32_t(v));
        }
    }
    return true;
}

bool CBerReader::Integer(int64_t &nValue, unsigned char nTag)
{
    CBerReader content;
    return Expect(nTag, content) && (content.SignedContent(nValue) || Fail());
}

bool CBerReader::Integer32(int32_t &nValue)
{
    int64_t v = 0;
    if (!Integer(v) || v < INT32_MIN || v > INT32_MAX)
        return Fail();
    nValue = int32_t(v);
    return true;
}

bool CBerReader::Octets(std::string_view &octets, unsigned char nTag)
{
    CBerReader content;
    if (!Expect(nTag, content))
        return false;
    octets = content.Rest();
    return true;
}

bool CBerReader::Value(CSnmpBinding &binding)
{
    unsigned char nTag = 0;
    CBerReader content;
    if (!Element(nTag, content))
        return false;
    binding.m_nType = nTag;
    binding.m_nNumber = 0;
    binding.m_strOctets.clear();
    binding.m_oidValue.clear();
    bool bOk = true;
    switch (nTag) {
    case ASN_INTEGER: {
        int64_t v = 0;
        bOk = content.SignedContent(v) && v >= INT32_MIN && v <= INT32_MAX;
        binding.m_nNumber = uint64_t(v);
        break;
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        bOk = content.UnsignedContent(binding.m_nNumber) && binding.m_nNumber <= 0xFFFFFFFFu;
        break;
    case ASN_COUNTER64:
        bOk = content.UnsignedContent(binding.m_nNumber);
        break;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
    case ASN_BIT_STR:
        binding.m_strOctets.assign(content.Rest());
        break;
    case ASN_OBJECT_ID:
        bOk = content.OidContent(binding.m_oidValue);
        break;
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        bOk = content.AtEnd();
        break;
    default:
        // A tag this engine does not know: the octets are kept, the binding stays.
        binding.m_strOctets.assign(content.Rest());
        break;
    }
    return bOk ? true : Fail();
}
