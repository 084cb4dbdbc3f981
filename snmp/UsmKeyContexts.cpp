/*
 * Keeps keyed OpenSSL contexts alive between messages. SetKeys builds an HMAC context and two AES
 * contexts from whichever keys are given, and Digest and AesCfb then restart the matching context
 * for each message. Both of them change that shared state, so calls on one object must not
 * overlap. Before SetKeys, or after Clear, Digest returns an empty string and AesCfb returns
 * false.
 */
#include "snmp/UsmKeyContexts.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace {

// The HMAC takes its digest by name, not as an EVP_MD, so this list has to be kept in step with
// DigestOf in UsmCrypto.cpp.
const char *DigestName(SnmpAuthProtocol protocol)
{
    switch (protocol) {
    case SnmpAuthProtocol::Sha1:
        return "SHA1";
    case SnmpAuthProtocol::Sha224:
        return "SHA2-224";
    case SnmpAuthProtocol::Sha256:
        return "SHA2-256";
    case SnmpAuthProtocol::Sha384:
        return "SHA2-384";
    case SnmpAuthProtocol::Sha512:
        return "SHA2-512";
    case SnmpAuthProtocol::None:
        break;
    }
    return nullptr;
}

} // namespace

struct CUsmKeyContexts::CContexts
{
    SnmpAuthProtocol protocol = SnmpAuthProtocol::None;
    EVP_MAC *pMac = nullptr;
    EVP_MAC_CTX *pMacContext = nullptr;
    // One per direction: each keeps its own key schedule and state.
    EVP_CIPHER_CTX *pCipher[2] = {nullptr, nullptr};

    // OpenSSL's free functions accept null, so a set that was only partly built is released the
    // same way as a full one.
    ~CContexts()
    {
        EVP_MAC_CTX_free(pMacContext);
        EVP_MAC_free(pMac);
        for (EVP_CIPHER_CTX *p : pCipher)
            EVP_CIPHER_CTX_free(p);
    }
};

CUsmKeyContexts::CUsmKeyContexts() = default;
// Defined here because the unique_ptr can delete CContexts only where that type is complete.
CUsmKeyContexts::~CUsmKeyContexts() = default;

void CUsmKeyContexts::Clear()
{
    m_p.reset();
}

bool CUsmKeyContexts::SetKeys(SnmpAuthProtocol protocol, std::string_view authKey,
                              std::string_view privKey)
{
    // The previous contexts go first, so a failed call never leaves the old keys in use.
    m_p = std::make_unique<CContexts>();
    m_p->protocol = protocol;
    if (!authKey.empty()) {
        const char *pszDigest = DigestName(protocol);
        if (!pszDigest)
            return false;
        m_p->pMac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_p->pMacContext = m_p->pMac ? EVP_MAC_CTX_new(m_p->pMac) : nullptr;
        // The size of 0 makes OpenSSL measure the name with strlen. The cast only satisfies the
        // signature.
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(pszDigest),
                                             0),
            OSSL_PARAM_construct_end()};
        if (!m_p->pMacContext ||
            !EVP_MAC_init(m_p->pMacContext, reinterpret_cast<const unsigned char *>(authKey.data()),
                          authKey.size(), params)) {
            m_p.reset();
            return false;
        }
    }
    if (!privKey.empty()) {
        if (privKey.size() < UsmCrypto::AES_KEY_LENGTH) {
            m_p.reset();
            return false;
        }
        // The index doubles as OpenSSL's direction flag: 0 decrypts and 1 encrypts. AesCfb picks
        // its context by the same rule. No IV is given yet, as it differs for each message.
        for (int nEncrypt = 0; nEncrypt < 2; ++nEncrypt) {
            EVP_CIPHER_CTX *&p = m_p->pCipher[nEncrypt];
            p = EVP_CIPHER_CTX_new();
            if (!p || !EVP_CipherInit_ex(p, EVP_aes_128_cfb128(), nullptr,
                                         reinterpret_cast<const unsigned char *>(privKey.data()),
                                         nullptr, nEncrypt)) {
                m_p.reset();
                return false;
            }
        }
    }
    return true;
}

std::string CUsmKeyContexts::Digest(std::string_view message)
{
    if (!m_p || !m_p->pMacContext)
        return {};
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t nMac = 0;
    // Started again with the key it was given.
    if (!EVP_MAC_init(m_p->pMacContext, nullptr, 0, nullptr) ||
        !EVP_MAC_update(m_p->pMacContext, reinterpret_cast<const unsigned char *>(message.data()),
                        message.size()) ||
        !EVP_MAC_final(m_p->pMacContext, mac, &nMac, sizeof mac))
        return {};
    // The protocol stored by SetKeys decides the cut: SHA-256 gives 32 octets and 24 are kept.
    // Taking the smaller length avoids reading past what the MAC wrote.
    const size_t nLength = UsmCrypto::DigestLength(m_p->protocol);
    return std::string(reinterpret_cast<const char *>(mac), nLength < nMac ? nLength : nMac);
}

bool CUsmKeyContexts::AesCfb(bool bEncrypt, int32_t nBoots, int32_t nTime, std::string_view salt,
                             std::string_view input, std::string &output)
{
    EVP_CIPHER_CTX *p = m_p ? m_p->pCipher[bEncrypt ? 1 : 0] : nullptr;
    if (!p || salt.size() != UsmCrypto::PRIV_SALT_LENGTH)
        return false;
    // RFC 3826, 3.1.2.1: the engine's boots and time, most significant octet first, then the
    // salt.
    unsigned char iv[16];
    // Boots of 1 and a time of 258 give 00 00 00 01 00 00 01 02. The conversion to unsigned keeps
    // the shifts free of sign extension.
    for (int i = 0; i < 4; ++i) {
        iv[i] = (unsigned char)(uint32_t(nBoots) >> (8 * (3 - i)));
        iv[4 + i] = (unsigned char)(uint32_t(nTime) >> (8 * (3 - i)));
    }
    for (size_t i = 0; i < UsmCrypto::PRIV_SALT_LENGTH; ++i)
        iv[8 + i] = (unsigned char)salt[i];
    // The key schedule stays; only the IV is new.
    if (!EVP_CipherInit_ex(p, nullptr, nullptr, nullptr, iv, -1))
        return false;
    // One spare block beyond the input. The input must not be a view of output, because this
    // resize may move the buffer.
    output.resize(input.size() + 16);
    int nOut = 0;
    int nFinal = 0;
    auto *pOut = reinterpret_cast<unsigned char *>(output.data());
    if (!EVP_CipherUpdate(p, pOut, &nOut, reinterpret_cast<const unsigned char *>(input.data()),
                          int(input.size())) ||
        !EVP_CipherFinal_ex(p, pOut + nOut, &nFinal))
        return false;
    // CFB adds no padding, so the result is as long as the input: 50 octets get a buffer of 66 and
    // are cut back to 50.
    output.resize(size_t(nOut + nFinal));
    return true;
}
