#pragma once

#include "snmp/SnmpBinding.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Version numbers on the wire.
constexpr int SNMP_VERSION_2C = 1;
constexpr int SNMP_VERSION_3 = 3;

constexpr unsigned char SNMP_MSG_GETBULK = 0xA5;
constexpr unsigned char SNMP_MSG_INFORM = 0xA6;
constexpr unsigned char SNMP_MSG_TRAP2 = 0xA7;
constexpr unsigned char SNMP_MSG_REPORT = 0xA8;

// Bindings one decoded PDU may hold: a datagram of 65,507 octets holds no more of even the
// shortest bindings.
constexpr size_t SNMP_MAX_PDU_BINDINGS = 10000;
// The user-based security model's number, and its flags (RFC 3412, 6.4).
constexpr int SNMP_SEC_MODEL_USM = 3;
constexpr unsigned char SNMP_FLAG_AUTH = 0x01;
constexpr unsigned char SNMP_FLAG_PRIV = 0x02;
constexpr unsigned char SNMP_FLAG_REPORTABLE = 0x04;
// Octets of an engine id, a user name, a context name (RFC 3411 and 3414 bound them).
constexpr size_t SNMP_MAX_ENGINE_ID = 32;
constexpr size_t SNMP_MAX_USER_NAME = 32;

// A PDU of any version: for GetBulk the two middle fields are non-repeaters and
// max-repetitions.
struct CSnmpMessagePdu
{
    unsigned char m_nCommand = 0xA0;
    int32_t m_nRequestId = 0;
    int32_t m_nErrorStatus = 0;
    int32_t m_nErrorIndex = 0;
    std::vector<CSnmpBinding> m_bindings;
};

// The v3 header and the user-based security parameters of one message.
struct CSnmpV3Header
{
    int32_t m_nMessageId = 0;
    int32_t m_nMaxSize = 65507;
    unsigned char m_nFlags = 0;
    int32_t m_nSecurityModel = SNMP_SEC_MODEL_USM;
    // usmSecurityParameters
    std::string m_strEngineId;
    int32_t m_nBoots = 0;
    int32_t m_nTime = 0;
    std::string m_strUser;
    std::string m_strAuthParams;
    std::string m_strPrivParams;
};

// Layouts of SNMP messages (RFC 1157, 1901, 3412, 3414, 3416):
//
//   Message     ::= 30 len  INTEGER version  OCTET STRING community  PDU        (v1, v2c)
//   Message     ::= 30 len  INTEGER 3  HeaderData  OCTET STRING securityParameters
//                   (ScopedPDU | OCTET STRING encryptedPDU)                     (v3)
//   HeaderData  ::= 30 len  INTEGER msgID  INTEGER msgMaxSize  OCTET STRING msgFlags
//                   INTEGER msgSecurityModel
//   usmSecurityParameters ::= 30 len  OCTET STRING engineID  INTEGER boots  INTEGER time
//                   OCTET STRING userName  OCTET STRING authParams  OCTET STRING privParams
//   ScopedPDU   ::= 30 len  OCTET STRING contextEngineID  OCTET STRING contextName  PDU
//   PDU         ::= A0..A8 len  INTEGER request-id  INTEGER error-status  INTEGER error-index
//                   30 len  (30 len  OBJECT IDENTIFIER name  value)*
//
// Decoding checks every length against the room around it and fails on anything else.
namespace SnmpMessage {

void EncodePdu(std::string &out, const CSnmpMessagePdu &pdu);
bool DecodePdu(std::string_view data, CSnmpMessagePdu &pdu);

std::string EncodeCommunity(int nVersion, std::string_view community, const CSnmpMessagePdu &pdu);
bool DecodeCommunity(std::string_view data, int &nVersion, std::string &community,
                     CSnmpMessagePdu &pdu);

std::string EncodeScopedPdu(std::string_view contextEngineId, std::string_view contextName,
                            const CSnmpMessagePdu &pdu);
bool DecodeScopedPdu(std::string_view data, std::string &contextEngineId, std::string &contextName,
                     CSnmpMessagePdu &pdu);

// The whole v3 message; msgData is the ScopedPDU or the encrypted PDU's OCTET STRING, as
// encoded elements. nAuthOffset: where the authentication parameters lie in the result, so
// the digest can be written over them.
std::string EncodeV3(const CSnmpV3Header &header, std::string_view msgData, size_t &nAuthOffset);
// msgData: the encoded ScopedPDU element, or the encrypted PDU's content when bEncrypted.
bool DecodeV3(std::string_view data, CSnmpV3Header &header, size_t &nAuthOffset,
              std::string_view &msgData, bool &bEncrypted);

// The version field of a message, -1 when it is no SNMP message.
int PeekVersion(std::string_view data);
// The v3 msgID, or the request id of a v1/v2c PDU, of a message; false when it has none.
bool PeekMessageId(std::string_view data, int32_t &nId);

} // namespace SnmpMessage
