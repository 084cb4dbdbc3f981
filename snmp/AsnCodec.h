#pragma once

#include "snmp/AsnTags.h"

#include <cstdint>
#include <memory>

class CSnmpPdu;
class CSnmpVb;

// The BER codec of SNMPv1 messages (definite lengths only). One per SNMP session, used by the
// session's thread; its only state is the text of the last failure.
//
// Positions point into a caller's buffer. The room is the number of octets that may still be
// written or read from the position; a routine that succeeds reduces it by what it wrote or
// read and returns the position just behind that. A failing routine returns null and leaves
// the buffer's later octets unspecified. No routine reads or writes outside the room.
class CAsnCodec
{
public:
    CAsnCodec();

    // The reason of the most recent failure that left a text; empty at first.
    const char *GetLastErrorText() const { return m_szLastError; }

    // Octets of a BER length as BuildLength writes it; 0 for a length it cannot write.
    static int LengthOctets(int nLength);
    unsigned char *BuildLength(unsigned char *pData, int &nRoom, int nLength);
    unsigned char *BuildHeader(unsigned char *pData, int &nRoom, unsigned char nTag, int nLength);
    // Tag, 0x82 and two length octets: always four octets, so the length can be filled in
    // once the content is written.
    unsigned char *BuildSequence(unsigned char *pData, int &nRoom, unsigned char nTag, int nLength);
    unsigned char *BuildInt(unsigned char *pData, int &nRoom, unsigned char nTag, int32_t nValue,
                            int nWidth);
    unsigned char *BuildUnsignedInt(unsigned char *pData, int &nRoom, unsigned char nTag,
                                    uint32_t nValue, int nWidth);
    unsigned char *BuildUnsignedInt64(unsigned char *pData, int &nRoom, unsigned char nTag,
                                      uint32_t nHigh, uint32_t nLow, int nWidth);
    unsigned char *BuildString(unsigned char *pData, int &nRoom, unsigned char nTag,
                               const unsigned char *pString, int nCount);
    unsigned char *BuildNull(unsigned char *pData, int &nRoom, unsigned char nTag);
    unsigned char *BuildBitString(unsigned char *pData, int &nRoom, unsigned char nTag,
                                  const unsigned char *pString, int nCount);
    unsigned char *BuildObjId(unsigned char *pData, int &nRoom, unsigned char nTag,
                              const unsigned char *pOid, int nOidLen);

    // Reads a BER length; the room is reduced by the length octets. Null for the indefinite
    // form, more than ASN_MAX_LENGTH_OCTETS octets, a length over 2^31 - 1 or too little room.
    const unsigned char *ParseLength(const unsigned char *pData, int &nRoom, int &nLength);
    // Returns the position of the content and sets the room to the content length.
    const unsigned char *ParseHeader(const unsigned char *pData, int &nRoom, unsigned char &nTag);
    const unsigned char *ParseInt(const unsigned char *pData, int &nRoom, unsigned char &nTag,
                                  int32_t &nValue, int nWidth);
    const unsigned char *ParseUnsignedInt(const unsigned char *pData, int &nRoom,
                                          unsigned char &nTag, uint32_t &nValue, int nWidth);
    const unsigned char *ParseUnsignedInt64(const unsigned char *pData, int &nRoom,
                                            unsigned char &nTag, uint32_t &nHigh, uint32_t &nLow,
                                            int nWidth);
    const unsigned char *ParseSignedInt64(const unsigned char *pData, int &nRoom,
                                          unsigned char &nTag, uint32_t &nHigh, uint32_t &nLow,
                                          int nWidth);
    // nCount: in, the room of pBuffer; out, the octets copied.
    const unsigned char *ParseString(const unsigned char *pData, int &nRoom, unsigned char &nTag,
                                     unsigned char *pBuffer, int &nCount);
    // nOidLen: in, the room of pOid; out, the packed length (content octets plus one).
    const unsigned char *ParseObjId(const unsigned char *pData, int &nRoom, unsigned char &nTag,
                                    unsigned char *pOid, int &nOidLen);

    // One variable binding. The value is pValue/nValueLen for strings and object identifiers,
    // nValue for numbers (an IpAddress number goes out as its four octets in memory order).
    unsigned char *BuildVarOp(unsigned char *pData, int &nRoom, const unsigned char *pName,
                              int nNameLen, unsigned char nType, int nValueLen,
                              const unsigned char *pValue, uint64_t nValue);
    // nNameLen: in, the room of pName; out, the packed length. Gives the value's position (at
    // its tag), tag and content length; returns the position behind the whole binding.
    const unsigned char *ParseVarOp(const unsigned char *pData, int &nRoom, unsigned char *pName,
                                    int &nNameLen, unsigned char &nType, int &nValueLen,
                                    const unsigned char *&pValue);

    // Writes the message header for a PDU of nPduLen octets that the caller puts behind it.
    unsigned char *BuildAuthHeader(unsigned char *pData, int &nRoom,
                                   const unsigned char *pCommunity, int nCommunityLen, int nVersion,
                                   int nPduLen);
    // nCommunityLen: in, the room of pCommunity; out, its length. Leaves the room at the PDU.
    const unsigned char *ParseAuthHeader(const unsigned char *pData, int &nRoom,
                                         unsigned char *pCommunity, int &nCommunityLen,
                                         int &nVersion);

    // A new PDU with the given command and a request id no other request of the process has
    // carried (a counter seeded once; a millisecond tick repeats between quick requests).
    std::unique_ptr<CSnmpPdu> CreatePdu(int nCommand);
    // Appends a binding for the dotted text pszOid (nOidLen characters, no terminator needed).
    // Numbers (INTEGER, IpAddress, Counter, Gauge, TimeTicks, UInteger32) take nNumber;
    // OCTET STRING, Opaque and OBJECT IDENTIFIER (packed form) take pOctets/nCount.
    // Returns 1, or 0 for an unusable text or a full PDU.
    int AddVariable(CSnmpPdu *pPdu, int nType, const char *pszOid, int nOidLen,
                    uint32_t nNumber = 0, const unsigned char *pOctets = nullptr, int nCount = 0);
    // nLength: in, the room of pBuffer (SNMP_MAX_MESSAGE); out, the message's size.
    // Returns 0, or -1 when the message does not fit.
    int BuildMessage(CSnmpPdu *pPdu, unsigned char *pBuffer, int &nLength, int nVersion,
                     const unsigned char *pCommunity, int nCommunityLen);
    // Decodes a reply into pPdu, appending its bindings. nCommunityLen: in, the room of
    // pCommunity (at most SNMP_MAX_COMMUNITY are used); out, the community's length.
    // Returns 0, or -1 on failure.
    int ParseMessage(CSnmpPdu *pPdu, const unsigned char *pData, int nLength,
                     unsigned char *pCommunity, int &nCommunityLen);
    // Dotted decimal text of a packed identifier. nTextLen: in, the room of pszText including
    // the terminator; out, the text's length. The text is cut to fit and always terminated.
    int PackedOidToText(const unsigned char *pOid, int nOidLen, char *pszText, int &nTextLen);
    // Packed form of a dotted text of nTextLen characters. nOidLen: in, the room of pOid;
    // out, the packed length. Returns 1, or 0 for an empty arc, a character other than digits
    // and dots, an arc of more than SNMP_MAX_ARC_DIGITS digits, a first pair that does not
    // make one octet, or a packed form longer than the room or SNMP_MAX_OID_LEN.
    int OidTextToPacked(const char *pszText, int nTextLen, unsigned char *pOid, int &nOidLen);

private:
    // A reply's PDU fields: a response's request id and error, or a trap's own.
    struct CPduFields
    {
        int32_t nRequestId = 0, nErrorStatus = 0, nErrorIndex = 0;
        unsigned char enterprise[SNMP_MAX_OID_LEN] = {};
        int nEnterpriseLen = 0;
        unsigned char agent[4] = {};
        int32_t nGeneric = 0, nSpecific = 0;
        uint32_t nTimeStamp = 0;
    };
    const unsigned char *ParsePduFields(const unsigned char *pData, int &nRoom,
                                        unsigned char nCommand, CPduFields &fields);
    // One binding's value of type nType: nValueLen content octets at pValue, nValueRoom the
    // octets the binding holds from there. False when the value cannot be read.
    bool ParseBindingValue(CSnmpVb &vb, unsigned char nType, const unsigned char *pValue,
                           int nValueRoom, int nValueLen);
    void SetError(const char *pszText);
    // Tag and length of a primitive element that must lie within the room; gives its content
    // position and length and reduces the room by the whole element.
    const unsigned char *ParseElement(const unsigned char *pData, int &nRoom, unsigned char &nTag,
                                      int &nLength);

    char m_szLastError[ASN_MAX_ERROR_TEXT + 1] = {};
};
