#pragma once

#include "snmp/SnmpBinding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Arcs of an identifier the engine takes (RFC 2578: at most 128 sub-identifiers).
constexpr size_t SNMP_MAX_OID_ARCS = 128;

// Writes BER elements with definite, shortest lengths into a string. A constructed element is
// opened with Begin and closed with End, which writes its length once the content is known.
class CBerWriter
{
public:
    std::string &Buffer() { return m_out; }
    size_t Size() const { return m_out.size(); }

    void Integer(unsigned char nTag, int64_t nValue);
    void Unsigned(unsigned char nTag, uint64_t nValue);
    void Octets(unsigned char nTag, std::string_view octets);
    void Null(unsigned char nTag);
    void Oid(unsigned char nTag, const CSnmpOid &oid);
    // Appends octets that are already BER.
    void Raw(std::string_view octets) { m_out.append(octets); }
    void Value(const CSnmpBinding &binding);

    // Opens a constructed element; returns the mark End needs.
    size_t Begin(unsigned char nTag);
    void End(size_t nMark);

    static void AppendLength(std::string &out, size_t nLength);

private:
    std::string m_out;
};

// Reads BER elements from a bounded range; every call checks the room first and a failure
// stays (Ok() turns false and every later read fails too), so a caller checks once at the end
// of a structure. Never reads outside the range.
class CBerReader
{
public:
    CBerReader() = default;
    CBerReader(const unsigned char *pData, size_t nLength)
        : m_p(pData)
        , m_pEnd(pData + nLength)
    {}

    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_p >= m_pEnd; }
    const unsigned char *Position() const { return m_p; }
    // The tag of the next element, 0 at the end.
    unsigned char PeekTag() const { return m_bOk && m_p < m_pEnd ? *m_p : 0; }

    // The next element, whatever its tag: the tag and the content.
    bool Element(unsigned char &nTag, CBerReader &content);
    // The next element, which must carry nTag.
    bool Expect(unsigned char nTag, CBerReader &content);
    bool Integer(int64_t &nValue, unsigned char nTag = 0x02);
    bool Integer32(int32_t &nValue);
    bool Octets(std::string_view &octets, unsigned char nTag = 0x04);
    bool Value(CSnmpBinding &binding);

    // The content as octets and as arcs.
    std::string_view Rest() const
    {
        return {reinterpret_cast<const char *>(m_p), size_t(m_pEnd - m_p)};
    }
    bool OidContent(CSnmpOid &oid);
    bool UnsignedContent(uint64_t &nValue);
    bool SignedContent(int64_t &nValue);

    bool Fail()
    {
        m_bOk = false;
        return false;
    }

private:
    const unsigned char *m_p = nullptr;
    const unsigned char *m_pEnd = nullptr;
    bool m_bOk = true;
};
