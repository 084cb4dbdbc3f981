// Feeds arbitrary datagrams to the version 2c and 3 decoders the way a session reads a reply:
// the community message, the v3 header and security parameters, the digest check and the
// decryption with a key of the session's, the scoped PDU behind them. Whatever decodes is
// rendered as text and encoded again, and must decode to the same bindings.

#include "snmp/SnmpMessage.h"
#include "snmp/SnmpValueText.h"
#include "snmp/UsmCrypto.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kMaxInput = 65535;

void Check(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

void CheckPdu(const CSnmpMessagePdu &pdu)
{
    Check(pdu.m_bindings.size() <= SNMP_MAX_PDU_BINDINGS);
    for (const CSnmpBinding &binding : pdu.m_bindings)
        Check(!SnmpValueText::NetSnmpLine(binding).empty());
    std::string again;
    SnmpMessage::EncodePdu(again, pdu);
    CSnmpMessagePdu decoded;
    Check(SnmpMessage::DecodePdu(again, decoded));
    Check(decoded.m_bindings.size() == pdu.m_bindings.size());
    for (size_t i = 0; i < pdu.m_bindings.size(); ++i) {
        Check(decoded.m_bindings[i].m_name == pdu.m_bindings[i].m_name);
        Check(decoded.m_bindings[i].m_nType == pdu.m_bindings[i].m_nType);
    }
}

// One key for the whole run: localising costs a megabyte of hashing.
const std::string &Key()
{
    static const std::string key =
        UsmCrypto::LocalizedKey(SnmpAuthProtocol::Sha256, "fuzz pass phrase", "\x80\x00\x1f\x88");
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize)
{
    if (nSize > kMaxInput)
        return 0;
    const std::string_view data(reinterpret_cast<const char *>(pData), nSize);
    int32_t nId = 0;
    SnmpMessage::PeekMessageId(data, nId);
    SnmpMessage::PeekVersion(data);

    int nVersion = 0;
    std::string community;
    CSnmpMessagePdu pdu;
    if (SnmpMessage::DecodeCommunity(data, nVersion, community, pdu))
        CheckPdu(pdu);

    CSnmpV3Header header;
    size_t nAuthOffset = 0;
    std::string_view msgData;
    bool bEncrypted = false;
    if (!SnmpMessage::DecodeV3(data, header, nAuthOffset, msgData, bEncrypted))
        return 0;
    Check(nAuthOffset + header.m_strAuthParams.size() <= nSize);
    Check(header.m_strEngineId.size() <= SNMP_MAX_ENGINE_ID);
    std::string copy(data);
    copy.replace(nAuthOffset, header.m_strAuthParams.size(), header.m_strAuthParams.size(), '\0');
    const std::string digest = UsmCrypto::Digest(SnmpAuthProtocol::Sha256, Key(), copy);
    UsmCrypto::DigestEquals(digest, header.m_strAuthParams);
    std::string plain;
    if (bEncrypted) {
        if (!UsmCrypto::AesCfb(false, Key().substr(0, 16), header.m_nBoots, header.m_nTime,
                               header.m_strPrivParams, msgData, plain))
            return 0;
        msgData = plain;
    }
    std::string engine, context;
    if (SnmpMessage::DecodeScopedPdu(msgData, engine, context, pdu))
        CheckPdu(pdu);
    return 0;
}
