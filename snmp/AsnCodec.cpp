#include "snmp/AsnCodec.h"

#include "snmp/RequestId.h"
#include "snmp/SnmpPdu.h"

#include <algorithm>
#include <climits>
#include <cstring>

// SNMPv1 message (RFC 1157), every element tag, length, content with definite lengths:
//
//   Message     ::= 30 len  INTEGER version  OCTET STRING community  PDU
//   PDU         ::= A0..A3 len  INTEGER request-id  INTEGER error-status  INTEGER error-index
//                   VarBindList
//   Trap-PDU    ::= A4 len  OBJECT IDENTIFIER enterprise  40 04 agent-addr
//                   INTEGER generic-trap  INTEGER specific-trap  TimeTicks time-stamp
//                   VarBindList
//   VarBindList ::= 30 len  VarBind*
//   VarBind     ::= 30 len  OBJECT IDENTIFIER name  value
//
// The structure is fixed, so decoding never recurses: the only nesting is the four levels
// above, each bounded by the length of the one around it.

namespace {

bool IsHighTagNumberForm(unsigned char nTag)
{
    // The low five bits all set mean that the tag number follows in further octets: 0x1F and 0xBF
    // are such tags, 0x30 is not. ParseHeader refuses them because it takes a tag to be one octet.
    return (nTag & 0x1F) == 0x1F;
}

// A binding's buffers hold at least the lengths it claims (bindings are plain records that
// callers may fill by hand).
bool BindingIsConsistent(const CSnmpVb &vb)
{
    // Negative lengths are refused for every type, and the name must be as long as it claims,
    // because BuildVarOp reads that many octets through a bare pointer.
    if (vb.m_nNameLen < 0 || size_t(vb.m_nNameLen) > vb.m_name.size() || vb.m_nValueLen < 0)
        return false;
    switch (vb.m_nType) {
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_NSAP:
    case ASN_BIT_STR:
    case ASN_OBJECT_ID:
        // These types are encoded from the value buffer. The others take their value from m_nValue
        // or have none, so m_nValueLen says nothing about the buffer for them.
        return size_t(vb.m_nValueLen) <= vb.m_value.size();
    default:
        return true;
    }
}

} // namespace

CAsnCodec::CAsnCodec() = default;

void CAsnCodec::SetError(const char *pszText)
{
    // strncpy adds no terminator when the text fills the limit, so the last octet is set
    // separately. The buffer must hold ASN_MAX_ERROR_TEXT + 1 characters; longer texts are cut.
    std::strncpy(m_szLastError, pszText, ASN_MAX_ERROR_TEXT);
    m_szLastError[ASN_MAX_ERROR_TEXT] = '\0';
}

// ---- Building ----------------------------------------------------------------------------

int CAsnCodec::LengthOctets(int nLength)
{
    // Zero stands for a length that cannot be written, and BuildLength turns it into a failure. Up
    // to 127 the length is its own octet, 200 takes two (81 C8) and 300 takes three (82 01 2C).
    // BuildAuthHeader and BuildMessage add up these counts in advance, so they must match what
    // BuildLength writes.
    if (nLength < 0 || nLength > 0xFFFF)
        return 0;
    return nLength < 0x80 ? 1 : nLength < 0x100 ? 2 : 3;
}

unsigned char *CAsnCodec::BuildLength(unsigned char *pData, int &nRoom, int nLength)
{
    const int nOctets = CAsnCodec::LengthOctets(nLength);
    // Tests the room for the length octets only; whether the content fits behind them is left to
    // the caller.
    if (!pData || nOctets == 0 || nRoom < nOctets) {
        SetError("build_length");
        return nullptr;
    }
    if (nOctets == 1) {
        *pData++ = (unsigned char)nLength;
    } else if (nOctets == 2) {
        *pData++ = 0x81;
        *pData++ = (unsigned char)nLength;
    } else {
        *pData++ = 0x82;
        *pData++ = (unsigned char)(nLength >> 8);
        *pData++ = (unsigned char)nLength;
    }
    nRoom -= nOctets;
    return pData;
}

unsigned char *CAsnCodec::BuildHeader(unsigned char *pData, int &nRoom, unsigned char nTag,
                                      int nLength)
{
    if (!pData || nRoom < 1)
        return nullptr;
    // The tag's octet is taken off a copy, so nRoom is unchanged if the length does not fit,
    // although the tag has been written by then.
    int nLeft = nRoom - 1;
    *pData = nTag;
    unsigned char *pEnd = BuildLength(pData + 1, nLeft, nLength);
    if (!pEnd)
        return nullptr;
    nRoom = nLeft;
    return pEnd;
}

unsigned char *CAsnCodec::BuildSequence(unsigned char *pData, int &nRoom, unsigned char nTag,
                                        int nLength)
{
    // Uses a four-octet header even for short contents, so 7 becomes 82 00 07. BuildVarOp reserves
    // exactly four octets before it knows the length; a header of another size would leave a gap
    // or run into the content.
    if (!pData || nRoom < 4 || nLength < 0 || nLength > 0xFFFF)
        return nullptr;
    pData[0] = nTag;
    pData[1] = 0x82;
    pData[2] = (unsigned char)(nLength >> 8);
    pData[3] = (unsigned char)nLength;
    nRoom -= 4;
    return pData + 4;
}

// Writes the header and the last nCount octets of pContent.
static unsigned char *WriteContent(CAsnCodec &codec, unsigned char *pData, int &nRoom,
                                   unsigned char nTag, const unsigned char *pContent, int nCount)
{
    // BuildHeader leaves in nLeft the room behind the header, which is compared with nCount before
    // any content is copied. The caller's nRoom changes only at the end.
    int nLeft = nRoom;
    unsigned char *p = codec.BuildHeader(pData, nLeft, nTag, nCount);
    if (!p || nLeft < nCount)
        return nullptr;
    // An empty string may come with a null pointer, which memcpy must not get even for zero
    // octets.
    if (nCount > 0)
        std::memcpy(p, pContent, size_t(nCount));
    nRoom = nLeft - nCount;
    return p + nCount;
}

unsigned char *CAsnCodec::BuildInt(unsigned char *pData, int &nRoom, unsigned char nTag,
                                   int32_t nValue, int nWidth)
{
    // nWidth is the size of the caller's number, not of its encoding, which takes one to four
    // content octets.
    if (nWidth != 4)
        return nullptr;
    const uint32_t v = uint32_t(nValue);
    int n = 4;
    // Fewest octets of two's complement: an octet is redundant while the nine bits from the
    // top of what is left are all equal.
    while (n > 1) {
        // The window covers the leading octet and the top bit of the next. For 128 it is 1 at n =
        // 2, so 00 80 stays: without the zero it would read as negative. -129 stops at FF 7F, and
        // -1 shrinks to a single FF.
        const uint32_t nTop9 = (v >> (8 * n - 9)) & 0x1FF;
        if (nTop9 != 0 && nTop9 != 0x1FF)
            break;
        --n;
    }
    unsigned char content[4];
    for (int i = 0; i < n; ++i)
        content[i] = (unsigned char)(v >> (8 * (n - 1 - i)));
    return WriteContent(*this, pData, nRoom, nTag, content, n);
}

unsigned char *CAsnCodec::BuildUnsignedInt(unsigned char *pData, int &nRoom, unsigned char nTag,
                                           uint32_t nValue, int nWidth)
{
    if (nWidth != 4)
        return nullptr;
    int n = 4;
    // Strips leading zero octets but keeps the last one, so 0 is encoded as 00.
    while (n > 1 && ((nValue >> (8 * (n - 1))) & 0xFF) == 0)
        --n;
    unsigned char content[5];
    int nCount = 0;
    // BER integers are signed, so a leading octet with its top bit set gets a zero in front: 128
    // becomes 00 80, and 0xFFFFFFFF takes five octets.
    if ((nValue >> (8 * (n - 1))) & 0x80)
        content[nCount++] = 0;
    for (int i = n - 1; i >= 0; --i)
        content[nCount++] = (unsigned char)(nValue >> (8 * i));
    return WriteContent(*this, pData, nRoom, nTag, content, nCount);
}

unsigned char *CAsnCodec::BuildUnsignedInt64(unsigned char *pData, int &nRoom, unsigned char nTag,
                                             uint32_t nHigh, uint32_t nLow, int nWidth)
{
    if (nWidth != 8)
        return nullptr;
    unsigned char content[9];
    int nCount = 0;
    // The ninth octet is needed only when bit 63 is set, to keep the number positive.
    if (nHigh & 0x80000000u)
        content[nCount++] = 0;
    for (int i = 3; i >= 0; --i)
        content[nCount++] = (unsigned char)(nHigh >> (8 * i));
    for (int i = 3; i >= 0; --i)
        content[nCount++] = (unsigned char)(nLow >> (8 * i));
    int nSkip = 0;
    // Applies the nine-bit test of BuildInt to octets instead of a number, and leaves at least
    // one. 128 starts as seven zeros and 80, and stops at 00 80, where the window is 1.
    while (nCount - nSkip >= 2) {
        const unsigned nTop9 = (unsigned(content[nSkip]) << 1) | (content[nSkip + 1] >> 7);
        if (nTop9 != 0 && nTop9 != 0x1FF)
            break;
        ++nSkip;
    }
    return WriteContent(*this, pData, nRoom, nTag, content + nSkip, nCount - nSkip);
}

unsigned char *CAsnCodec::BuildString(unsigned char *pData, int &nRoom, unsigned char nTag,
                                      const unsigned char *pString, int nCount)
{
    if (nCount < 0 || (nCount > 0 && !pString))
        return nullptr;
    return WriteContent(*this, pData, nRoom, nTag, pString, nCount);
}

unsigned char *CAsnCodec::BuildNull(unsigned char *pData, int &nRoom, unsigned char nTag)
{
    return BuildHeader(pData, nRoom, nTag, 0);
}

unsigned char *CAsnCodec::BuildBitString(unsigned char *pData, int &nRoom, unsigned char nTag,
                                         const unsigned char *pString, int nCount)
{
    // The first octet counts the unused bits of the last one.
    if (nCount < 1 || !pString || pString[0] >= 8) {
        SetError("Building invalid bitstring");
        return nullptr;
    }
    // The leading count octet is part of nCount and goes out with the bits, so an empty bit string
    // still has a count of 1.
    return BuildString(pData, nRoom, nTag, pString, nCount);
}

unsigned char *CAsnCodec::BuildObjId(unsigned char *pData, int &nRoom, unsigned char nTag,
                                     const unsigned char *pOid, int nOidLen)
{
    if (nOidLen < 0 || nOidLen > SNMP_MAX_OID_LEN || (nOidLen > 0 && !pOid))
        return nullptr;
    // The first two arcs share the first sub-identifier, which must stay one octet; the rest
    // is written straight behind the header.
    unsigned char nFirst = 0;
    // With fewer than two packed octets there is no pair to merge, and the content is the single
    // octet 00.
    int nCount = 1;
    if (nOidLen >= 2) {
        const int nFirstArcs = 40 * pOid[0] + pOid[1];
        // From 128 on the sum would need a second octet: 2.47 gives 127 and passes, 2.48 is
        // refused.
        if (nFirstArcs >= 0x80)
            return nullptr;
        nFirst = (unsigned char)nFirstArcs;
        nCount = nOidLen - 1;
    }
    int nLeft = nRoom;
    unsigned char *p = BuildHeader(pData, nLeft, nTag, nCount);
    if (!p || nLeft < nCount)
        return nullptr;
    p[0] = nFirst;
    // The octets behind the first pair are already in wire form and are copied unchanged.
    if (nOidLen > 2)
        std::memcpy(p + 1, pOid + 2, size_t(nOidLen - 2));
    nRoom = nLeft - nCount;
    return p + nCount;
}

// ---- Parsing -----------------------------------------------------------------------------

const unsigned char *CAsnCodec::ParseLength(const unsigned char *pData, int &nRoom, int &nLength)
{
    // Reads the length octets alone and does not compare the result with the room; ParseHeader and
    // ParseElement do that next. A long form need not be the shortest one: 82 00 07 gives 7, the
    // form BuildSequence writes.
    if (!pData || nRoom < 1)
        return nullptr;
    const unsigned char nFirst = pData[0];
    if (nFirst < 0x80) {
        nLength = nFirst;
        nRoom -= 1;
        return pData + 1;
    }
    // 0x80 alone is the indefinite form, which SNMP never uses.
    const int nOctets = nFirst & 0x7F;
    // The counted octets must lie within the room before the loop reads them. 82 01 2C needs three
    // octets of room and gives 300.
    if (nOctets == 0 || nOctets > ASN_MAX_LENGTH_OCTETS || nRoom < 1 + nOctets)
        return nullptr;
    uint32_t nValue = 0;
    for (int i = 1; i <= nOctets; ++i)
        nValue = (nValue << 8) | pData[i];
    // Callers keep lengths as int; a value with bit 31 set would turn negative and pass their
    // comparisons with the room.
    if (nValue > uint32_t(INT_MAX))
        return nullptr;
    nLength = int(nValue);
    nRoom -= 1 + nOctets;
    return pData + 1 + nOctets;
}

const unsigned char *CAsnCodec::ParseHeader(const unsigned char *pData, int &nRoom,
                                            unsigned char &nTag)
{
    if (!pData || nRoom < 1) {
        SetError("asn length too long");
        return nullptr;
    }
    if (IsHighTagNumberForm(pData[0])) {
        SetError("can't process ID >= 30");
        return nullptr;
    }
    int nLeft = nRoom - 1;
    int nLength = 0;
    const unsigned char *pContent = ParseLength(pData + 1, nLeft, nLength);
    if (!pContent) {
        SetError("bad length");
        return nullptr;
    }
    if (nLength > nLeft) {
        SetError("asn length too long");
        return nullptr;
    }
    nTag = pData[0];
    // The room becomes the content length, so what the caller reads next is confined to this
    // element and the octets behind it no longer count. ParseElement differs here: it leaves the
    // room that remains behind the element.
    nRoom = nLength;
    return pContent;
}

const unsigned char *CAsnCodec::ParseElement(const unsigned char *pData, int &nRoom,
                                             unsigned char &nTag, int &nLength)
{
    // Serves the parsers of single values. It returns the start of the content, and they add
    // nLength themselves to step past it. The tag is reported, not compared; a caller that needs a
    // certain type tests it, as ParseVarOp does.
    if (!pData || nRoom < 1) {
        SetError("overflow of message");
        return nullptr;
    }
    int nLeft = nRoom - 1;
    int nContent = 0;
    const unsigned char *pContent = ParseLength(pData + 1, nLeft, nContent);
    if (!pContent) {
        SetError("bad length");
        return nullptr;
    }
    // Tested before the subtraction below, so the remaining room cannot become negative.
    if (nContent > nLeft) {
        SetError("overflow of message");
        return nullptr;
    }
    nTag = pData[0];
    nLength = nContent;
    nRoom = nLeft - nContent;
    return pContent;
}

const unsigned char *CAsnCodec::ParseInt(const unsigned char *pData, int &nRoom,
                                         unsigned char &nTag, int32_t &nValue, int nWidth)
{
    if (nWidth != 4) {
        SetError("value not 32bit");
        return nullptr;
    }
    // Works on a copy of the room, so a refused value leaves nRoom and nValue unchanged, while
    // nTag may already be set. The other value parsers do the same.
    int nLeft = nRoom;
    int nLength = 0;
    const unsigned char *p = ParseElement(pData, nLeft, nTag, nLength);
    if (!p)
        return nullptr;
    if (nLength > 4) {
        SetError("integer too big");
        return nullptr;
    }
    // Starting from all ones extends the sign of a short number: FF 7F gives 0xFFFFFF7F, which is
    // -129. Empty content gives 0.
    uint32_t v = (nLength > 0 && (p[0] & 0x80)) ? 0xFFFFFFFFu : 0;
    for (int i = 0; i < nLength; ++i)
        v = (v << 8) | p[i];
    nValue = int32_t(v);
    nRoom = nLeft;
    return p + nLength;
}

const unsigned char *CAsnCodec::ParseUnsignedInt(const unsigned char *pData, int &nRoom,
                                                 unsigned char &nTag, uint32_t &nValue, int nWidth)
{
    if (nWidth != 4) {
        SetError("value not a long");
        return nullptr;
    }
    int nLeft = nRoom;
    int nLength = 0;
    const unsigned char *p = ParseElement(pData, nLeft, nTag, nLength);
    if (!p)
        return nullptr;
    // A fifth octet is accepted only as the leading zero that keeps a number with bit 31 set
    // positive: 00 FF FF FF FF gives 4294967295.
    if (nLength > 5 || (nLength == 5 && p[0] != 0)) {
        SetError("I don't support such large integers");
        return nullptr;
    }
    // Taken before p skips the zero, since the returned position must cover the full content.
    const unsigned char *pEnd = p + nLength;
    if (nLength > 0 && p[0] == 0)
        ++p;
    // No sign is applied, so a lone 80 gives 128.
    uint32_t v = 0;
    for (; p < pEnd; ++p)
        v = (v << 8) | *p;
    nValue = v;
    nRoom = nLeft;
    return pEnd;
}

const unsigned char *CAsnCodec::ParseUnsignedInt64(const unsigned char *pData, int &nRoom,
                                                   unsigned char &nTag, uint32_t &nHigh,
                                                   uint32_t &nLow, int nWidth)
{
    if (nWidth != 8) {
        SetError("not right size");
        return nullptr;
    }
    int nLeft = nRoom;
    int nLength = 0;
    const unsigned char *p = ParseElement(pData, nLeft, nTag, nLength);
    if (!p)
        return nullptr;
    // Sixteen octets pass, and a seventeenth only as a leading zero, although the result keeps
    // just the low 64 bits.
    if (nLength > 17 || (nLength == 17 && p[0] != 0)) {
        SetError("I don't support such large integers");
        return nullptr;
    }
    // Octets beyond 64 bits push the oldest out.
    uint64_t v = 0;
    for (int i = 0; i < nLength; ++i)
        v = (v << 8) | p[i];
    nHigh = uint32_t(v >> 32);
    nLow = uint32_t(v);
    nRoom = nLeft;
    return p + nLength;
}

const unsigned char *CAsnCodec::ParseSignedInt64(const unsigned char *pData, int &nRoom,
                                                 unsigned char &nTag, uint32_t &nHigh,
                                                 uint32_t &nLow, int nWidth)
{
    if (nWidth != 8) {
        SetError("not right size");
        return nullptr;
    }
    int nLeft = nRoom;
    int nLength = 0;
    const unsigned char *p = ParseElement(pData, nLeft, nTag, nLength);
    if (!p)
        return nullptr;
    // The ninth octet must be the zero in front of a number with bit 63 set, so the largest 64-bit
    // counter, 00 and eight times FF, still passes.
    if (nLength > 9 || (nLength == 9 && p[0] != 0)) {
        SetError("I don't support such large integers");
        return nullptr;
    }
    // A set top bit in the first octet fills the upper bits, so a lone FF gives 64 ones. With nine
    // octets the first is zero and nothing is extended.
    uint64_t v = (nLength > 0 && (p[0] & 0x80)) ? ~uint64_t(0) : 0;
    for (int i = 0; i < nLength; ++i)
        v = (v << 8) | p[i];
    nHigh = uint32_t(v >> 32);
    nLow = uint32_t(v);
    nRoom = nLeft;
    return p + nLength;
}

const unsigned char *CAsnCodec::ParseString(const unsigned char *pData, int &nRoom,
                                            unsigned char &nTag, unsigned char *pBuffer,
                                            int &nCount)
{
    int nLeft = nRoom;
    int nLength = 0;
    const unsigned char *p = ParseElement(pData, nLeft, nTag, nLength);
    if (!p)
        return nullptr;
    // nCount comes in as the capacity of pBuffer and goes out as the length. Nothing is cut: a
    // longer string fails and leaves nCount as it was. No terminator is added, so a caller that
    // wants one keeps an octet for it.
    if (nLength > nCount || (nLength > 0 && !pBuffer)) {
        SetError("I don't support such long strings");
        return nullptr;
    }
    if (nLength > 0)
        std::memcpy(pBuffer, p, size_t(nLength));
    nCount = nLength;
    nRoom = nLeft;
    return p + nLength;
}

const unsigned char *CAsnCodec::ParseObjId(const unsigned char *pData, int &nRoom,
                                           unsigned char &nTag, unsigned char *pOid, int &nOidLen)
{
    int nLeft = nRoom;
    int nLength = 0;
    const unsigned char *p = ParseElement(pData, nLeft, nTag, nLength);
    if (!p)
        return nullptr;
    // The packed form needs one octet more than the content: the first sub-identifier
    // becomes the two first arcs.
    if (!pOid || nLength > nOidLen - 1) {
        SetError("object identifier too long");
        return nullptr;
    }
    // With empty content this zero is the whole packed identifier, of length 1.
    pOid[0] = 0;
    if (nLength > 0) {
        // Copying one octet further on leaves a gap in front, so the first sub-identifier can be
        // split in place. 2B 06 01 becomes 01 03 06 01, as 43 / 40 is 1 and 43 % 40 is 3.
        std::memcpy(pOid + 1, p, size_t(nLength));
        const unsigned char v = pOid[1];
        pOid[0] = (unsigned char)(v / 40);
        pOid[1] = (unsigned char)(v % 40);
    }
    nOidLen = nLength + 1;
    nRoom = nLeft;
    return p + nLength;
}

// ---- Bindings and message header ---------------------------------------------------------

unsigned char *CAsnCodec::BuildVarOp(unsigned char *pData, int &nRoom, const unsigned char *pName,
                                     int nNameLen, unsigned char nType, int nValueLen,
                                     const unsigned char *pValue, uint64_t nValue)
{
    constexpr int kHeader = 4; // 30 82 hh ll, filled in last
    if (!pData || nRoom < kHeader)
        return nullptr;
    int nLeft = nRoom - kHeader;
    unsigned char *p = BuildObjId(pData + kHeader, nLeft, ASN_OBJECT_ID, pName, nNameLen);
    if (!p) {
        SetError("");
        return nullptr;
    }
    switch (nType) {
    case ASN_INTEGER:
        // Cutting to 32 bits keeps the two's complement pattern, so a -1 held in 64 bits is still
        // written as -1.
        p = BuildInt(p, nLeft, nType, int32_t(uint32_t(nValue)), nValueLen);
        break;
    case ASN_BIT_STR:
        p = BuildBitString(p, nLeft, nType, pValue, nValueLen);
        break;
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_NSAP:
        p = BuildString(p, nLeft, nType, pValue, nValueLen);
        break;
    case ASN_IPADDRESS: {
        // The four octets of the number as they lie in memory (network order when the
        // number came from the resolver).
        const uint32_t nAddress = uint32_t(nValue);
        unsigned char octets[4];
        std::memcpy(octets, &nAddress, 4);
        // nValueLen is not consulted, because an address has a fixed size of four octets.
        p = BuildString(p, nLeft, nType, octets, 4);
        break;
    }
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        // The exceptions say everything with their tag, so like a null they consist of the tag and
        // a zero length.
        p = BuildNull(p, nLeft, nType);
        break;
    case ASN_OBJECT_ID:
        p = BuildObjId(p, nLeft, nType, pValue, nValueLen);
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        p = BuildUnsignedInt(p, nLeft, nType, uint32_t(nValue), nValueLen);
        break;
    case ASN_COUNTER64:
        p = BuildUnsignedInt64(p, nLeft, nType, uint32_t(nValue >> 32), uint32_t(nValue),
                               nValueLen);
        break;
    default:
        SetError("wrong type");
        return nullptr;
    }
    if (!p) {
        SetError("");
        return nullptr;
    }
    int nHeaderRoom = kHeader;
    // Only now is the content length known: all that lies between the reserved header and p. The
    // room passed in is just the four reserved octets, which were already taken off nLeft.
    if (!BuildSequence(pData, nHeaderRoom, ASN_SEQUENCE, int(p - (pData + kHeader))))
        return nullptr;
    nRoom = nLeft;
    return p;
}

const unsigned char *CAsnCodec::ParseVarOp(const unsigned char *pData, int &nRoom,
                                           unsigned char *pName, int &nNameLen,
                                           unsigned char &nType, int &nValueLen,
                                           const unsigned char *&pValue)
{
    int nLeft = nRoom;
    unsigned char nTag = 0;
    const unsigned char *p = ParseHeader(pData, nLeft, nTag);
    if (!p) {
        SetError("");
        return nullptr;
    }
    if (nTag != ASN_SEQUENCE)
        return nullptr;
    // Fixed here because ParseObjId goes on to reduce nLeft.
    const unsigned char *pEnd = p + nLeft; // nLeft is now the binding's content length
    int nPacked = nNameLen;
    p = ParseObjId(p, nLeft, nTag, pName, nPacked);
    if (!p) {
        SetError("");
        return nullptr;
    }
    if (nTag != ASN_OBJECT_ID)
        return nullptr;
    // A look ahead at the value's header, to learn its tag and length without moving p. nLeft ends
    // with the binding, so a value that claims to reach beyond it fails.
    int nValueRoom = nLeft;
    unsigned char nValueTag = 0;
    if (!ParseHeader(p, nValueRoom, nValueTag)) {
        SetError("");
        return nullptr;
    }
    nNameLen = nPacked;
    nType = nValueTag;
    nValueLen = nValueRoom;
    // Points at the value's tag, not at its content, so that the caller can hand it to the parser
    // for that type, which reads the header again.
    pValue = p;
    // The step is the binding's own length, so octets that follow the value inside the binding are
    // skipped.
    nRoom -= int(pEnd - pData);
    return pEnd;
}

unsigned char *CAsnCodec::BuildAuthHeader(unsigned char *pData, int &nRoom,
                                          const unsigned char *pCommunity, int nCommunityLen,
                                          int nVersion, int nPduLen)
{
    // The outer length precedes everything it covers, so the parts are measured before anything is
    // written: the version is built aside, the community's header is calculated and the PDU's size
    // comes from the caller. The version takes at most six octets: tag, length and four of
    // content.
    unsigned char version[8];
    int nVersionRoom = sizeof version;
    const unsigned char *pVersionEnd =
        BuildInt(version, nVersionRoom, ASN_INTEGER, int32_t(nVersion), 4);
    if (!pVersionEnd) {
        SetError("buildint");
        return nullptr;
    }
    const int nVersionLen = int(pVersionEnd - version);
    const int nCommunityOctets = CAsnCodec::LengthOctets(nCommunityLen);
    if (nCommunityOctets == 0 || (nCommunityLen > 0 && !pCommunity)) {
        SetError("buildstring");
        return nullptr;
    }
    // The wide type keeps the sum from overflowing before it is compared with INT_MAX. The 1 is
    // the community's tag: for version 0, a community of six octets and a PDU of 30, the total is
    // 3 + 1 + 1 + 6 + 30 = 41.
    const long long nTotal =
        (long long)nVersionLen + 1 + nCommunityOctets + nCommunityLen + nPduLen;
    if (nPduLen < 0 || nTotal > INT_MAX) {
        SetError("build_length");
        return nullptr;
    }
    int nLeft = nRoom;
    // This length includes the PDU, which the caller must still write at the returned position
    // after testing the room for it.
    unsigned char *p = BuildHeader(pData, nLeft, ASN_SEQUENCE, int(nTotal));
    if (!p)
        return nullptr;
    if (nLeft < nVersionLen) {
        SetError("buildint");
        return nullptr;
    }
    std::memcpy(p, version, size_t(nVersionLen));
    p += nVersionLen;
    nLeft -= nVersionLen;
    p = BuildString(p, nLeft, ASN_OCTET_STR, pCommunity, nCommunityLen);
    if (!p) {
        SetError("buildstring");
        return nullptr;
    }
    nRoom = nLeft;
    return p;
}

const unsigned char *CAsnCodec::ParseAuthHeader(const unsigned char *pData, int &nRoom,
                                                unsigned char *pCommunity, int &nCommunityLen,
                                                int &nVersion)
{
    int nLeft = nRoom;
    unsigned char nTag = 0;
    // From here on nLeft is bounded by the length the message states, not by the amount of data
    // passed in.
    const unsigned char *p = ParseHeader(pData, nLeft, nTag);
    if (!p) {
        SetError("bad header");
        return nullptr;
    }
    if (nTag != ASN_SEQUENCE) {
        SetError("wrong auth header type");
        return nullptr;
    }
    int32_t nParsedVersion = 0;
    p = ParseInt(p, nLeft, nTag, nParsedVersion, 4);
    if (!p) {
        SetError("bad parse of version");
        return nullptr;
    }
    // The capacity is copied, so nCommunityLen changes only when the whole header has been read.
    int nCount = nCommunityLen;
    p = ParseString(p, nLeft, nTag, pCommunity, nCount);
    if (!p) {
        SetError("bad parse of community");
        return nullptr;
    }
    nVersion = nParsedVersion;
    nCommunityLen = nCount;
    nRoom = nLeft;
    return p;
}

// ---- PDUs and messages -------------------------------------------------------------------

std::unique_ptr<CSnmpPdu> CAsnCodec::CreatePdu(int nCommand)
{
    auto pPdu = std::make_unique<CSnmpPdu>();
    pPdu->m_nCommand = nCommand;
    pPdu->m_nRequestId = Snmp::NextRequestId();
    return pPdu;
}

int CAsnCodec::OidTextToPacked(const char *pszText, int nTextLen, unsigned char *pOid, int &nOidLen)
{
    // Returns 1 on success and 0 on failure. nOidLen goes in as the room of pOid and comes out as
    // the packed length; on failure it keeps its value, but pOid may be partly written. nTextLen
    // bounds the text, so it needs no terminator.
    if (!pszText || !pOid || nTextLen <= 0)
        return 0;
    const int nRoom = std::min(nOidLen, SNMP_MAX_OID_LEN);
    const char *p = pszText;
    const char *const pEnd = pszText + nTextLen;
    // No arc packs into more octets than it has digits, so a text no longer than the room
    // always fits and the room is checked per arc only for longer texts.
    const bool bFits = nTextLen <= nRoom;
    unsigned char *pOut = pOid;
    unsigned char *const pOutEnd = pOid + nRoom;
    int nArc = 0;
    uint32_t nFirstArc = 0;
    // One pass over the characters, each arc written as soon as its digits end.
    for (;;) {
        const char *const pArc = p;
        uint32_t v = 0;
        unsigned nDigit = 0;
        // A character below '0' wraps to a large unsigned number, so one comparison ends the arc
        // at anything that is not a digit.
        while (p != pEnd && (nDigit = unsigned(*p - '0')) <= 9) {
            v = v * 10 + nDigit;
            ++p;
        }
        const long nDigits = p - pArc;
        // No digits means an empty arc, as after a leading dot or in 1..3.
        if (nDigits == 0 || nDigits > SNMP_MAX_ARC_DIGITS)
            return 0;
        // The first two arcs go into one octet on the wire: 40 * first + second.
        if (nArc < 2) [[unlikely]] {
            if (nArc == 0) {
                // The limits match BuildObjId, which would otherwise refuse the identifier only
                // when the message is built. The two arcs are still stored apart here; BuildObjId
                // does the merging.
                if (v >= 0x80)
                    return 0;
                nFirstArc = v;
            } else if (40 * nFirstArc + v >= 0x80) {
                return 0;
            }
            ++nArc;
        }
        if (v < 0x80) [[likely]] {
            if (!bFits && pOut >= pOutEnd)
                return 0;
            *pOut++ = (unsigned char)v;
        } else {
            // Larger arcs are split into groups of seven bits, the highest first, and each group
            // but the last is marked with bit 8. 311 has the groups 2 and 55 and becomes 82 37.
            int nGroups = 1;
            for (uint32_t rest = v >> 7; rest; rest >>= 7)
                ++nGroups;
            if (!bFits && pOutEnd - pOut < nGroups)
                return 0;
            for (int k = nGroups - 1; k >= 0; --k)
                *pOut++ = (unsigned char)(((v >> (7 * k)) & 0x7F) | (k ? 0x80 : 0));
        }
        if (p == pEnd)
            break;
        if (*p != '.')
            return 0; // a character other than digits and dots
        ++p;
        if (p == pEnd)
            return 0; // a trailing dot is an empty arc
    }
    nOidLen = int(pOut - pOid);
    return 1;
}

int CAsnCodec::AddVariable(CSnmpPdu *pPdu, int nType, const char *pszOid, int nOidLen,
                           uint32_t nNumber, const unsigned char *pOctets, int nCount)
{
    // Returns 1 when the binding was added and 0 otherwise. A failure can leave the slot half
    // filled, but it is not counted, and the next call resets it.
    if (!pPdu || pPdu->m_nBindingCount < 0 || pPdu->m_nBindingCount >= SNMP_MAX_BINDINGS)
        return 0;
    // The slot past the last binding is free; it counts only once the binding is complete.
    CSnmpVb *pVb = &pPdu->m_bindings[pPdu->m_nBindingCount];
    pVb->Reset(nType);
    // A packed identifier is never longer than its text, so a short text is packed straight
    // into the binding.
    int nPacked = 0;
    if (nOidLen > 0 && size_t(nOidLen) <= CSnmpVb::kInlineName) {
        nPacked = nOidLen;
        if (!OidTextToPacked(pszOid, nOidLen, pVb->m_name.SetSize(size_t(nOidLen)), nPacked))
            return 0;
        pVb->m_name.SetSize(size_t(nPacked));
    } else {
        // A longer text is packed into a local buffer first, so the binding receives only the
        // octets used. An empty text also comes this way and fails in OidTextToPacked.
        unsigned char packed[SNMP_MAX_OID_LEN];
        nPacked = SNMP_MAX_OID_LEN;
        if (!OidTextToPacked(pszOid, nOidLen, packed, nPacked))
            return 0;
        pVb->m_name.assign(packed, packed + nPacked);
    }
    pVb->m_nNameLen = nPacked;
    switch (nType) {
    case ASN_INTEGER:
    case ASN_IPADDRESS:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        // A negative integer arrives as its 32-bit pattern, which BuildVarOp turns back into a
        // signed number. The width of 4 is what BuildInt and BuildUnsignedInt insist on.
        pVb->m_nValue = nNumber;
        pVb->m_nValueLen = 4;
        break;
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_OBJECT_ID:
        if (nCount < 0 || nCount > SNMP_MAX_MESSAGE || (nCount > 0 && !pOctets))
            return 0;
        pVb->m_value.assign(pOctets, pOctets + nCount);
        // The added zero lets the octets be read as text; m_nValueLen leaves it out, so it is not
        // sent. An object identifier gets none and must already be in the packed form that
        // BuildObjId reads.
        if (nType != ASN_OBJECT_ID)
            pVb->m_value.push_back(0);
        pVb->m_nValueLen = nCount;
        break;
    default: // NULL, the exceptions, and tags a request never carries a value for
        break;
    }
    ++pPdu->m_nBindingCount;
    return 1;
}

int CAsnCodec::BuildMessage(CSnmpPdu *pPdu, unsigned char *pBuffer, int &nLength, int nVersion,
                            const unsigned char *pCommunity, int nCommunityLen)
{
    // Returns 0 on success and -1 on failure, unlike AddVariable. Each length precedes its content
    // on the wire, so the message is put together from the inside out. nLength is the buffer's
    // size going in and the message's size coming out.
    if (!pPdu || !pBuffer || nLength <= 0 || pPdu->m_nBindingCount < 0 ||
        pPdu->m_nBindingCount > SNMP_MAX_BINDINGS)
        return -1;
    // No part can be longer than the whole, so one limit serves the caller's buffer and both local
    // ones, and the minimum keeps writes within their arrays.
    const int nLimit = std::min(nLength, SNMP_MAX_MESSAGE);

    // The variable-binding list.
    unsigned char bindings[SNMP_MAX_MESSAGE];
    int nRoom = nLimit;
    unsigned char *p = bindings;
    for (int i = 0; i < pPdu->m_nBindingCount; ++i) {
        const CSnmpVb *pVb = &pPdu->m_bindings[size_t(i)];
        // Tested before the call, since BuildVarOp sees only pointers and lengths and cannot tell
        // how large the buffers are.
        if (!BindingIsConsistent(*pVb))
            return -1;
        p = BuildVarOp(p, nRoom, pVb->Name(), pVb->m_nNameLen, (unsigned char)pVb->m_nType,
                       pVb->m_nValueLen, pVb->Octets(), pVb->m_nValue);
        if (!p)
            return -1;
    }
    const int nBindingsLen = int(p - bindings);

    // The PDU's fields and the list behind them.
    unsigned char body[SNMP_MAX_MESSAGE];
    nRoom = nLimit;
    p = body;
    if (pPdu->m_nCommand != SNMP_MSG_TRAP) {
        // Once a field fails, p stays null and the later ones are skipped; the test behind the
        // list header catches it.
        p = BuildInt(p, nRoom, ASN_INTEGER, pPdu->m_nRequestId, 4);
        p = p ? BuildInt(p, nRoom, ASN_INTEGER, pPdu->m_nErrorStatus, 4) : nullptr;
        p = p ? BuildInt(p, nRoom, ASN_INTEGER, pPdu->m_nErrorIndex, 4) : nullptr;
    } else {
        // The claimed length is held to what the enterprise buffer contains, so BuildObjId cannot
        // read past its end.
        const int nEnterpriseLen = std::min(pPdu->m_nEnterpriseLen, int(pPdu->m_enterprise.size()));
        p = BuildObjId(p, nRoom, ASN_OBJECT_ID, pPdu->m_enterprise.data(), nEnterpriseLen);
        p = p ? BuildString(p, nRoom, ASN_IPADDRESS, pPdu->m_abAgentAddr, 4) : nullptr;
        p = p ? BuildInt(p, nRoom, ASN_INTEGER, pPdu->m_nGenericTrap, 4) : nullptr;
        p = p ? BuildInt(p, nRoom, ASN_INTEGER, pPdu->m_nSpecificTrap, 4) : nullptr;
        // The time stamp is TimeTicks on the wire; receivers refuse it as INTEGER.
        p = p ? BuildInt(p, nRoom, ASN_TIMETICKS, pPdu->m_nTimeStamp, 4) : nullptr;
    }
    // The list is complete, so unlike a binding it can have the shortest header. BuildHeader does
    // not test the room for the content, hence the comparison that follows.
    p = p ? BuildHeader(p, nRoom, ASN_SEQUENCE, nBindingsLen) : nullptr;
    if (!p || nRoom < nBindingsLen)
        return -1;
    std::memcpy(p, bindings, size_t(nBindingsLen));
    p += nBindingsLen;
    const int nBodyLen = int(p - body);

    // Message header, PDU header, PDU.
    const int nPduLen = 1 + CAsnCodec::LengthOctets(nBodyLen) + nBodyLen;
    nRoom = nLimit;
    p = BuildAuthHeader(pBuffer, nRoom, pCommunity, nCommunityLen, nVersion, nPduLen);
    p = p ? BuildHeader(p, nRoom, (unsigned char)pPdu->m_nCommand, nBodyLen) : nullptr;
    if (!p || nRoom < nBodyLen)
        return -1;
    std::memcpy(p, body, size_t(nBodyLen));
    p += nBodyLen;
    nLength = int(p - pBuffer);
    return 0;
}

const unsigned char *CAsnCodec::ParsePduFields(const unsigned char *pData, int &nRoom,
                                               unsigned char nCommand, CPduFields &fields)
{
    unsigned char nTag = 0;
    const unsigned char *p = pData;
    if (nCommand != SNMP_MSG_TRAP) {
        p = ParseInt(p, nRoom, nTag, fields.nRequestId, 4);
        p = p ? ParseInt(p, nRoom, nTag, fields.nErrorStatus, 4) : nullptr;
        return p ? ParseInt(p, nRoom, nTag, fields.nErrorIndex, 4) : nullptr;
    }
    fields.nEnterpriseLen = SNMP_MAX_OID_LEN;
    int nAgentLen = sizeof fields.agent;
    p = ParseObjId(p, nRoom, nTag, fields.enterprise, fields.nEnterpriseLen);
    p = p ? ParseString(p, nRoom, nTag, fields.agent, nAgentLen) : nullptr;
    p = p ? ParseInt(p, nRoom, nTag, fields.nGeneric, 4) : nullptr;
    p = p ? ParseInt(p, nRoom, nTag, fields.nSpecific, 4) : nullptr;
    // TimeTicks is unsigned: up to five octets with a leading zero.
    return p ? ParseUnsignedInt(p, nRoom, nTag, fields.nTimeStamp, 4) : nullptr;
}

bool CAsnCodec::ParseBindingValue(CSnmpVb &vb, unsigned char nType, const unsigned char *pValue,
                                  int nValueRoom, int nValueLen)
{
    unsigned char nTag = 0;
    uint32_t nHigh = 0, nLow = 0;
    switch (nType) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_UINTEGER: {
        const unsigned char *pEnd = ParseUnsignedInt64(pValue, nValueRoom, nTag, nHigh, nLow, 8);
        if (!pEnd)
            return false;
        uint64_t v = (uint64_t(nHigh) << 32) | nLow;
        if (nType == ASN_INTEGER && nValueLen > 0 && nValueLen <= 4 &&
            (pEnd[-nValueLen] & 0x80)) {
            // Two's complement: the first content octet's top bit is the sign.
            if (nValueLen < 4)
                v |= 0xFFFFFFFFu << (8 * nValueLen);
            v = uint64_t(int64_t(int32_t(uint32_t(v))));
        }
        vb.m_nValue = v;
        vb.m_nValueLen = 8;
        return true;
    }
    case ASN_TIMETICKS: {
        uint32_t nTicks = 0;
        if (!ParseUnsignedInt(pValue, nValueRoom, nTag, nTicks, 4))
            return false;
        vb.m_nValue = nTicks;
        vb.m_nValueLen = 4;
        return true;
    }
    case ASN_COUNTER64:
        if (!ParseSignedInt64(pValue, nValueRoom, nTag, nHigh, nLow, 8))
            return false;
        vb.m_nValue = (uint64_t(nHigh) << 32) | nLow;
        vb.m_nValueLen = 8;
        return true;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP: {
        unsigned char *pOctets = vb.m_value.SetSize(size_t(nValueLen) + 1);
        int nCount = nValueLen;
        if (!ParseString(pValue, nValueRoom, nTag, pOctets, nCount))
            return false;
        std::memset(pOctets + nCount, 0, size_t(nValueLen - nCount) + 1);
        vb.m_nValueLen = nCount;
        return true;
    }
    case ASN_OBJECT_ID: {
        // The packed form is one octet longer than the content.
        int nOidLen = std::min(nValueLen + 1, SNMP_MAX_OID_LEN);
        if (!ParseObjId(pValue, nValueRoom, nTag, vb.m_value.SetSize(size_t(nOidLen)), nOidLen))
            return false;
        vb.m_value.SetSize(size_t(nOidLen));
        vb.m_nValueLen = nOidLen;
        return true;
    }
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return true;
    default:
        // Not fatal: the binding stays, without a value, and the next one is read.
        SetError("bad type returned ");
        return true;
    }
}

int CAsnCodec::ParseMessage(CSnmpPdu *pPdu, const unsigned char *pData, int nLength,
                            unsigned char *pCommunity, int &nCommunityLen)
{
    if (!pPdu || !pData || nLength <= 0 || pPdu->m_nBindingCount < 0 ||
        pPdu->m_nBindingCount > SNMP_MAX_BINDINGS)
        return -1;

    // Everything is decoded into locals first, so a reply that fails leaves the PDU as it was.
    int nRoom = nLength;
    int nCommunity = std::clamp(nCommunityLen, 0, SNMP_MAX_COMMUNITY);
    int nVersion = 0;
    const unsigned char *p = ParseAuthHeader(pData, nRoom, pCommunity, nCommunity, nVersion);
    if (!p)
        return -1;

    unsigned char nCommand = 0;
    p = ParseHeader(p, nRoom, nCommand);
    if (!p)
        return -1;

    CPduFields fields;
    p = ParsePduFields(p, nRoom, nCommand, fields);
    if (!p)
        return -1;

    unsigned char nTag = 0;
    p = ParseHeader(p, nRoom, nTag);
    if (!p || nTag != ASN_SEQUENCE)
        return -1;

    // Bindings are decoded into the free slots; they count only once the whole reply is read.
    const int nFree = SNMP_MAX_BINDINGS - pPdu->m_nBindingCount;
    int nDecoded = 0;
    while (nRoom > 0) {
        if (nDecoded >= nFree) {
            SetError("too many variable bindings");
            return -1;
        }
        unsigned char name[SNMP_MAX_OID_LEN];
        int nNameLen = SNMP_MAX_OID_LEN;
        unsigned char nType = 0;
        int nValueLen = 0;
        const unsigned char *pValue = nullptr;
        p = ParseVarOp(p, nRoom, name, nNameLen, nType, nValueLen, pValue);
        if (!p)
            return -1;
        const int nValueRoom = int(p - pValue); // the value and whatever the binding holds behind it

        CSnmpVb *pVb = &pPdu->m_bindings[size_t(pPdu->m_nBindingCount + nDecoded)];
        pVb->Reset(nType);
        pVb->m_name.assign(name, name + nNameLen);
        pVb->m_nNameLen = nNameLen;
        if (!ParseBindingValue(*pVb, nType, pValue, nValueRoom, nValueLen))
            return -1;
        ++nDecoded;
    }

    pPdu->m_nCommand = nCommand;
    if (nCommand != SNMP_MSG_TRAP) {
        pPdu->m_nRequestId = fields.nRequestId;
        pPdu->m_nErrorStatus = fields.nErrorStatus;
        pPdu->m_nErrorIndex = fields.nErrorIndex;
    } else {
        pPdu->m_enterprise.assign(fields.enterprise, fields.enterprise + fields.nEnterpriseLen);
        pPdu->m_nEnterpriseLen = fields.nEnterpriseLen;
        std::memcpy(pPdu->m_abAgentAddr, fields.agent, sizeof fields.agent);
        pPdu->m_nGenericTrap = fields.nGeneric;
        pPdu->m_nSpecificTrap = fields.nSpecific;
        pPdu->m_nTimeStamp = int(fields.nTimeStamp);
    }
    pPdu->m_nBindingCount += nDecoded;
    nCommunityLen = nCommunity;
    return 0;
}

int CAsnCodec::PackedOidToText(const unsigned char *pOid, int nOidLen, char *pszText, int &nTextLen)
{
    // nTextLen goes in as the buffer's size and comes out as the text's length without the
    // terminator. The input is the packed form, not wire content, whose 2B would print as 43
    // instead of 1.3. A null or empty identifier gives an empty text, and the result is 1 in every
    // case.
    const int nRoom = nTextLen;
    if (!pszText || nRoom <= 0) {
        nTextLen = 0;
        return 1;
    }
    int nOut = 0;
    int i = 0;
    while (pOid && i < nOidLen) {
        // A sub-identifier ends at the first octet with bit 8 clear, or with the data.
        uint64_t v = 0;
        unsigned char b = 0;
        do {
            b = pOid[i++];
            // 82 37 gives 2 and then 2 * 128 + 55 = 311; bit 8 of the first octet keeps the loop
            // going.
            v = (v << 7) | (b & 0x7F);
        } while ((b & 0x80) && i < nOidLen);
        // Decimal digits backwards, then the dot in front.
        char number[24];
        // The 24 characters hold the 20 digits of the largest 64-bit number and a dot.
        char *pStart = number + sizeof number;
        do {
            *--pStart = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (nOut)
            *--pStart = '.';
        const int n = int(number + sizeof number - pStart);
        // Only whole arcs go in: a cut text still names an identifier, an ancestor.
        if (n > nRoom - 1 - nOut)
            break;
        std::memcpy(pszText + nOut, pStart, size_t(n));
        nOut += n;
    }
    pszText[nOut] = '\0';
    nTextLen = nOut;
    return 1;
}
