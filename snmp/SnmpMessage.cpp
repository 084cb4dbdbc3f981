/*
 * Turns PDU structures into the BER octets of SNMP messages and back, keeping no state between
 * calls. EncodePdu and DecodePdu are the shared core: the community and scoped forms put their own
 * leading fields around them. Version 3 takes two steps: EncodeScopedPdu builds the inner element
 * and EncodeV3 frames it as ready octets, so encryption can take place in between; decoding runs
 * DecodeV3 first and DecodeScopedPdu on the plain octets after it. The two Peek functions read
 * only the leading fields, enough to sort a datagram before it is decoded in full.
 */
#include "snmp/SnmpMessage.h"

#include "snmp/AsnTags.h"
#include "snmp/BerCodec.h"

namespace SnmpMessage {

namespace {

CBerReader ReaderOf(std::string_view data)
{
    return CBerReader(reinterpret_cast<const unsigned char *>(data.data()), data.size());
}

// The version 1 trap lies inside the tag range but is left out, because its body starts with an
// enterprise and an agent address instead of the three integers that DecodePdu reads.
bool IsPduTag(unsigned char nTag)
{
    return nTag >= SNMP_MSG_GET && nTag <= SNMP_MSG_REPORT && nTag != SNMP_MSG_TRAP;
}

} // namespace

// Appends to out rather than replacing it. The callers pass the buffer of a writer whose outer
// element is still open, and close that element after this returns.
void EncodePdu(std::string &out, const CSnmpMessagePdu &pdu)
{
    CBerWriter writer;
    // The writer takes over the octets already in out, so the PDU lands behind them without a
    // copy; the swap at the end hands the whole buffer back.
    writer.Buffer().swap(out);
    const size_t nPdu = writer.Begin(pdu.m_nCommand);
    writer.Integer(ASN_INTEGER, pdu.m_nRequestId);
    writer.Integer(ASN_INTEGER, pdu.m_nErrorStatus);
    writer.Integer(ASN_INTEGER, pdu.m_nErrorIndex);
    const size_t nList = writer.Begin(ASN_SEQUENCE);
    for (const CSnmpBinding &binding : pdu.m_bindings) {
        const size_t nBinding = writer.Begin(ASN_SEQUENCE);
        writer.Oid(ASN_OBJECT_ID, binding.m_name);
        writer.Value(binding);
        // Elements close from the inside out, since each length has to cover the finished content
        // of the elements within it.
        writer.End(nBinding);
    }
    writer.End(nList);
    writer.End(nPdu);
    writer.Buffer().swap(out);
}

bool DecodePdu(std::string_view data, CSnmpMessagePdu &pdu)
{
    CBerReader reader = ReaderOf(data);
    unsigned char nTag = 0;
    CBerReader body;
    if (!reader.Element(nTag, body) || !IsPduTag(nTag))
        return false;
    CSnmpMessagePdu decoded;
    decoded.m_nCommand = nTag;
    // The results of these three reads are not tested one by one; the Ok check after the loop
    // catches a failure in any of them.
    body.Integer32(decoded.m_nRequestId);
    body.Integer32(decoded.m_nErrorStatus);
    body.Integer32(decoded.m_nErrorIndex);
    CBerReader list;
    if (!body.Expect(ASN_SEQUENCE, list))
        return false;
    while (!list.AtEnd()) {
        // Tested before the binding is added, so exactly SNMP_MAX_PDU_BINDINGS are accepted and
        // one more fails the whole PDU.
        if (decoded.m_bindings.size() >= SNMP_MAX_PDU_BINDINGS)
            return false;
        CBerReader one;
        CBerReader name;
        if (!list.Expect(ASN_SEQUENCE, one) || !one.Expect(ASN_OBJECT_ID, name))
            return false;
        CSnmpBinding &binding = decoded.m_bindings.emplace_back();
        // A binding must hold a name and one value and nothing else; a third element inside it
        // fails the PDU.
        if (!name.OidContent(binding.m_name) || !one.Value(binding) || !one.AtEnd())
            return false;
    }
    if (!body.Ok() || !list.Ok())
        return false;
    // The caller's pdu is replaced only here, so a failed decode leaves it as it was.
    pdu = std::move(decoded);
    return true;
}

std::string EncodeCommunity(int nVersion, std::string_view community, const CSnmpMessagePdu &pdu)
{
    CBerWriter writer;
    // A size estimate to spare reallocations, not a limit: 10 bindings reserve 64 + 320 = 384
    // octets, and longer content still grows the buffer.
    writer.Buffer().reserve(64 + 32 * pdu.m_bindings.size());
    const size_t nMessage = writer.Begin(ASN_SEQUENCE);
    writer.Integer(ASN_INTEGER, nVersion);
    writer.Octets(ASN_OCTET_STR, community);
    EncodePdu(writer.Buffer(), pdu);
    writer.End(nMessage);
    return std::move(writer.Buffer());
}

bool DecodeCommunity(std::string_view data, int &nVersion, std::string &community,
                     CSnmpMessagePdu &pdu)
{
    CBerReader reader = ReaderOf(data);
    CBerReader message;
    if (!reader.Expect(ASN_SEQUENCE, message))
        return false;
    int32_t nParsedVersion = 0;
    std::string_view parsedCommunity;
    if (!message.Integer32(nParsedVersion) || !message.Octets(parsedCommunity))
        return false;
    // The last step that can fail, so the caller's version and community change only together with
    // pdu.
    if (!DecodePdu(message.Rest(), pdu))
        return false;
    nVersion = nParsedVersion;
    community.assign(parsedCommunity);
    return true;
}

std::string EncodeScopedPdu(std::string_view contextEngineId, std::string_view contextName,
                            const CSnmpMessagePdu &pdu)
{
    CBerWriter writer;
    const size_t nScoped = writer.Begin(ASN_SEQUENCE);
    writer.Octets(ASN_OCTET_STR, contextEngineId);
    writer.Octets(ASN_OCTET_STR, contextName);
    EncodePdu(writer.Buffer(), pdu);
    writer.End(nScoped);
    return std::move(writer.Buffer());
}

bool DecodeScopedPdu(std::string_view data, std::string &contextEngineId, std::string &contextName,
                     CSnmpMessagePdu &pdu)
{
    CBerReader reader = ReaderOf(data);
    CBerReader scoped;
    if (!reader.Expect(ASN_SEQUENCE, scoped))
        return false;
    std::string_view engine;
    std::string_view name;
    if (!scoped.Octets(engine) || !scoped.Octets(name))
        return false;
    // Decryption leaves the cipher's padding behind the element; only the element counts.
    if (!DecodePdu(scoped.Rest(), pdu))
        return false;
    contextEngineId.assign(engine);
    contextName.assign(name);
    return true;
}

// The authentication parameters in header must already have the length of the final digest,
// because the digest is later written over them in place and no length can change any more.
std::string EncodeV3(const CSnmpV3Header &header, std::string_view msgData, size_t &nAuthOffset)
{
    CBerWriter security;
    const size_t nParams = security.Begin(ASN_SEQUENCE);
    security.Octets(ASN_OCTET_STR, header.m_strEngineId);
    security.Integer(ASN_INTEGER, header.m_nBoots);
    security.Integer(ASN_INTEGER, header.m_nTime);
    security.Octets(ASN_OCTET_STR, header.m_strUser);
    security.Octets(ASN_OCTET_STR, header.m_strAuthParams);
    const size_t nAuthEnd = security.Size();
    security.Octets(ASN_OCTET_STR, header.m_strPrivParams);
    // Octets of the privacy parameters with their tag and length. With 12 octets of authentication
    // and 8 of privacy parameters this is 2 + 8 = 10, so the authentication parameters start 22
    // octets before the end.
    const size_t nTailLen = security.Size() - nAuthEnd;
    security.End(nParams);
    // Positions from the end do not move when End widens the length in front.
    const size_t nAuthFromEnd = nTailLen + header.m_strAuthParams.size();

    CBerWriter writer;
    const size_t nMessage = writer.Begin(ASN_SEQUENCE);
    writer.Integer(ASN_INTEGER, SNMP_VERSION_3);
    const size_t nGlobal = writer.Begin(ASN_SEQUENCE);
    writer.Integer(ASN_INTEGER, header.m_nMessageId);
    writer.Integer(ASN_INTEGER, header.m_nMaxSize);
    writer.Octets(ASN_OCTET_STR,
                  std::string_view(reinterpret_cast<const char *>(&header.m_nFlags), 1));
    writer.Integer(ASN_INTEGER, header.m_nSecurityModel);
    writer.End(nGlobal);
    writer.Octets(ASN_OCTET_STR, security.Buffer());
    // msgData follows the security parameters, so it adds to the distance: 22 becomes 122 when
    // msgData has 100 octets.
    const size_t nAuthFromMessageEnd = nAuthFromEnd + msgData.size();
    writer.Raw(msgData);
    writer.End(nMessage);
    // Taken after End, when the total size is final; a message of 200 octets with a distance of
    // 122 gives offset 78.
    nAuthOffset = writer.Size() - nAuthFromMessageEnd;
    return std::move(writer.Buffer());
}

// msgData is a view into data and stays valid only as long as the octets behind data do. The
// header is copied into strings of its own.
bool DecodeV3(std::string_view data, CSnmpV3Header &header, size_t &nAuthOffset,
              std::string_view &msgData, bool &bEncrypted)
{
    CBerReader reader = ReaderOf(data);
    CBerReader message;
    if (!reader.Expect(ASN_SEQUENCE, message))
        return false;
    int32_t nVersion = 0;
    if (!message.Integer32(nVersion) || nVersion != SNMP_VERSION_3)
        return false;
    CBerReader global;
    if (!message.Expect(ASN_SEQUENCE, global))
        return false;
    CSnmpV3Header parsed;
    std::string_view flags;
    global.Integer32(parsed.m_nMessageId);
    global.Integer32(parsed.m_nMaxSize);
    global.Octets(flags);
    global.Integer32(parsed.m_nSecurityModel);
    // The size test also protects the read of flags[0] below, which needs exactly one octet.
    if (!global.Ok() || flags.size() != 1)
        return false;
    parsed.m_nFlags = (unsigned char)flags[0];

    std::string_view security;
    if (!message.Octets(security))
        return false;
    CBerReader securityReader = ReaderOf(security);
    CBerReader params;
    if (!securityReader.Expect(ASN_SEQUENCE, params))
        return false;
    std::string_view engine, user, auth, priv;
    params.Octets(engine);
    params.Integer32(parsed.m_nBoots);
    params.Integer32(parsed.m_nTime);
    params.Octets(user);
    params.Octets(auth);
    params.Octets(priv);
    if (!params.Ok() || engine.size() > SNMP_MAX_ENGINE_ID || user.size() > SNMP_MAX_USER_NAME)
        return false;
    parsed.m_strEngineId.assign(engine);
    parsed.m_strUser.assign(user);
    parsed.m_strAuthParams.assign(auth);
    parsed.m_strPrivParams.assign(priv);

    // The tag of the next element alone decides between encrypted and plain. The plain case hands
    // on the element with its tag and length, as DecodeScopedPdu expects a whole sequence.
    const unsigned char nTag = message.PeekTag();
    if (nTag == ASN_OCTET_STR) {
        if (!message.Octets(msgData))
            return false;
        bEncrypted = true;
    } else if (nTag == ASN_SEQUENCE) {
        msgData = message.Rest();
        bEncrypted = false;
    } else {
        return false;
    }
    // auth points into data itself, so the difference of the two pointers is the position of the
    // received digest within the message.
    nAuthOffset = size_t(auth.data() - data.data());
    header = std::move(parsed);
    return true;
}

// Nothing behind the version field is looked at, so a version returned here does not mean that the
// rest will decode.
int PeekVersion(std::string_view data)
{
    CBerReader reader = ReaderOf(data);
    CBerReader message;
    int32_t nVersion = -1;
    if (!reader.Expect(ASN_SEQUENCE, message) || !message.Integer32(nVersion))
        return -1;
    return nVersion;
}

bool PeekMessageId(std::string_view data, int32_t &nId)
{
    CBerReader reader = ReaderOf(data);
    CBerReader message;
    int32_t nVersion = -1;
    if (!reader.Expect(ASN_SEQUENCE, message) || !message.Integer32(nVersion))
        return false;
    if (nVersion == SNMP_VERSION_3) {
        CBerReader global;
        // The message id is the first field of the header data, which is never encrypted, so it
        // can be read before any key is applied.
        return message.Expect(ASN_SEQUENCE, global) && global.Integer32(nId);
    }
    std::string_view community;
    CBerReader body;
    unsigned char nTag = 0;
    // Every other version is read as a community message: the community is stepped over and the
    // request id is the first integer of the PDU. A version 1 trap has none and gives false.
    if (!message.Octets(community) || !message.Element(nTag, body) || !IsPduTag(nTag))
        return false;
    return body.Integer32(nId);
}

} // namespace SnmpMessage
