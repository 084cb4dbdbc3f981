// Feeds arbitrary datagrams to the reply decoder the way the SNMP session does: into a request
// PDU that already holds one binding, then the answered identifier and any identifier value
// to text. A decoded reply is encoded again, which exercises every builder on hostile values.
// The same octets are also read as an identifier text, as a user or a walk hands it over.

#include "snmp/AsnCodec.h"
#include "snmp/SnmpPdu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Largest input worth trying: a reply is one UDP datagram.
constexpr size_t kMaxInput = 65535;

void Check(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

void ShowOid(CAsnCodec &codec, const unsigned char *pOid, int nOidLen)
{
    // The session's identifier buffer, and a tiny one to test the cut.
    char text[SNMP_MAX_OID_LEN];
    int nText = sizeof text;
    codec.PackedOidToText(pOid, nOidLen, text, nText);
    Check(nText >= 0 && nText < int(sizeof text) && std::strlen(text) == size_t(nText));
    char tiny[4];
    nText = sizeof tiny;
    codec.PackedOidToText(pOid, nOidLen, tiny, nText);
    Check(nText < int(sizeof tiny) && std::strlen(tiny) == size_t(nText));
}

// Text to packed form and back: whatever is accepted comes back as a text that packs to the
// same octets (leading zeros of an arc are the only thing the text may lose).
void CheckOidText(CAsnCodec &codec, const uint8_t *pData, size_t nSize)
{
    unsigned char packed[SNMP_MAX_OID_LEN];
    int nPacked = sizeof packed;
    if (!codec.OidTextToPacked(reinterpret_cast<const char *>(pData), int(nSize), packed, nPacked))
        return;
    Check(nPacked > 0 && nPacked <= SNMP_MAX_OID_LEN);
    char text[4 * SNMP_MAX_OID_LEN];
    int nText = sizeof text;
    codec.PackedOidToText(packed, nPacked, text, nText);
    unsigned char again[SNMP_MAX_OID_LEN];
    int nAgain = sizeof again;
    Check(codec.OidTextToPacked(text, nText, again, nAgain) == 1);
    Check(nAgain == nPacked && std::memcmp(again, packed, size_t(nPacked)) == 0);
    unsigned char encoded[SNMP_MAX_OID_LEN + 8];
    int nRoom = sizeof encoded;
    Check(codec.BuildObjId(encoded, nRoom, ASN_OBJECT_ID, packed, nPacked) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize)
{
    if (nSize > kMaxInput)
        return 0;
    CAsnCodec codec;
    CheckOidText(codec, pData, nSize);
    auto pPdu = codec.CreatePdu(SNMP_MSG_GETNEXT);
    Check(codec.AddVariable(pPdu.get(), ASN_NULL, "1.3.6.1.2.1.1", 13) == 1);

    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunity = sizeof community;
    if (codec.ParseMessage(pPdu.get(), pData, int(nSize), community, nCommunity) != 0) {
        Check(pPdu->m_nBindingCount == 1);
        Check(std::strlen(codec.GetLastErrorText()) <= size_t(ASN_MAX_ERROR_TEXT));
        return 0;
    }
    Check(nCommunity >= 0 && nCommunity <= SNMP_MAX_COMMUNITY);
    Check(pPdu->m_nBindingCount >= 1 && pPdu->m_nBindingCount <= SNMP_MAX_BINDINGS);
    Check(pPdu->m_nEnterpriseLen <= SNMP_MAX_OID_LEN);
    for (int i = 0; i < pPdu->m_nBindingCount; ++i) {
        const CSnmpVb *pVb = pPdu->GetBinding(i);
        Check(pVb && pVb->m_nNameLen <= SNMP_MAX_OID_LEN &&
              size_t(pVb->m_nNameLen) == pVb->m_name.size());
        ShowOid(codec, pVb->Name(), pVb->m_nNameLen);
        if (pVb->m_nType == ASN_OBJECT_ID)
            ShowOid(codec, pVb->Octets(), pVb->m_nValueLen);
    }
    if (pPdu->m_nCommand == SNMP_MSG_TRAP)
        ShowOid(codec, pPdu->m_enterprise.data(), pPdu->m_nEnterpriseLen);

    // Encode what was decoded; it may not fit or carry a type a request never has, but it
    // must never write outside the buffer.
    unsigned char buffer[SNMP_MAX_MESSAGE];
    int nLength = sizeof buffer;
    if (codec.BuildMessage(pPdu.get(), buffer, nLength, 0, community, nCommunity) == 0)
        Check(nLength > 0 && nLength <= int(sizeof buffer));

    // A second reply into the same PDU may only fill the slots left.
    const int nBefore = pPdu->m_nBindingCount;
    nCommunity = 3;
    if (codec.ParseMessage(pPdu.get(), pData, int(nSize), community, nCommunity) == 0)
        Check(nCommunity <= 3 && pPdu->m_nBindingCount == 2 * nBefore - 1);
    return 0;
}
