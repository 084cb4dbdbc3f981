/*
 * Derives SNMPv3 keys from pass phrases and offers one-shot digest and encryption calls.
 * LocalizedKey drives an OpenSSL digest context itself, while Digest and AesCfb build a temporary
 * CUsmKeyContexts for a single message and drop it on return. Nothing is kept between calls.
 * Failure comes back as an empty string or false.
 */
#include "snmp/UsmCrypto.h"

#include "snmp/UsmKeyContexts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>

namespace UsmCrypto {

namespace {

// Null stands for no protocol and makes LocalizedKey return an empty key.
const EVP_MD *DigestOf(SnmpAuthProtocol protocol)
{
    switch (protocol) {
    case SnmpAuthProtocol::Sha1:
        return EVP_sha1();
    case SnmpAuthProtocol::Sha224:
        return EVP_sha224();
    case SnmpAuthProtocol::Sha256:
        return EVP_sha256();
    case SnmpAuthProtocol::Sha384:
        return EVP_sha384();
    case SnmpAuthProtocol::Sha512:
        return EVP_sha512();
    case SnmpAuthProtocol::None:
        break;
    }
    return nullptr;
}

struct CMdContextFree
{
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};

} // namespace

// CUsmKeyContexts::Digest cuts the full HMAC to this length, so SHA-1's 20 octets become 12 and
// SHA-512's 64 become 48.
size_t DigestLength(SnmpAuthProtocol protocol)
{
    switch (protocol) {
    case SnmpAuthProtocol::Sha1:
        return 12;
    case SnmpAuthProtocol::Sha224:
        return 16;
    case SnmpAuthProtocol::Sha256:
        return 24;
    case SnmpAuthProtocol::Sha384:
        return 32;
    case SnmpAuthProtocol::Sha512:
        return 48;
    case SnmpAuthProtocol::None:
        break;
    }
    return 0;
}

std::string LocalizedKey(SnmpAuthProtocol protocol, std::string_view passPhrase,
                         std::string_view engineId)
{
    const EVP_MD *pMd = DigestOf(protocol);
    // An empty pass phrase must stop here, since the expansion below takes an index modulo its
    // size.
    if (!pMd || passPhrase.empty())
        return {};
    std::unique_ptr<EVP_MD_CTX, CMdContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), pMd, nullptr))
        return {};
    // A.2.1: 1,048,576 octets of the pass phrase repeated, hashed in blocks of 64.
    constexpr size_t EXPANDED = 1048576;
    unsigned char block[64];
    // Runs on across blocks instead of restarting: with a pass phrase of 10 octets the first block
    // ends on octet 3 and the second starts on octet 4.
    size_t nIndex = 0;
    for (size_t nDone = 0; nDone < EXPANDED; nDone += sizeof block) {
        for (unsigned char &c : block)
            c = (unsigned char)passPhrase[nIndex++ % passPhrase.size()];
        if (!EVP_DigestUpdate(ctx.get(), block, sizeof block))
            return {};
    }
    unsigned char ku[EVP_MAX_MD_SIZE];
    unsigned int nKu = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), ku, &nKu))
        return {};
    // A.2.2: Kul = H(Ku | engineID | Ku).
    unsigned char kul[EVP_MAX_MD_SIZE];
    unsigned int nKul = 0;
    if (!EVP_DigestInit_ex(ctx.get(), pMd, nullptr) || !EVP_DigestUpdate(ctx.get(), ku, nKu) ||
        !EVP_DigestUpdate(ctx.get(), engineId.data(), engineId.size()) ||
        !EVP_DigestUpdate(ctx.get(), ku, nKu) || !EVP_DigestFinal_ex(ctx.get(), kul, &nKul))
        return {};
    OPENSSL_cleanse(ku, sizeof ku);
    OPENSSL_cleanse(block, sizeof block);
    // Copied out before kul is wiped. The key keeps the full digest length, 20 octets for SHA-1.
    std::string key(reinterpret_cast<const char *>(kul), nKul);
    OPENSSL_cleanse(kul, sizeof kul);
    return key;
}

std::string Digest(SnmpAuthProtocol protocol, std::string_view key, std::string_view message)
{
    CUsmKeyContexts contexts;
    if (key.empty() || !contexts.SetKeys(protocol, key, {}))
        return {};
    return contexts.Digest(message);
}

bool DigestEquals(std::string_view a, std::string_view b)
{
    // The sizes are compared first because CRYPTO_memcmp reads a.size() octets from both views.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool AesCfb(bool bEncrypt, std::string_view key, int32_t nBoots, int32_t nTime,
            std::string_view salt, std::string_view input, std::string &output)
{
    CUsmKeyContexts contexts;
    // Of a longer localised key only the first 16 octets are used, as with SHA-1's 20. A shorter
    // key fails here and leaves output untouched.
    return key.size() >= AES_KEY_LENGTH &&
           contexts.SetKeys(SnmpAuthProtocol::None, {}, key.substr(0, AES_KEY_LENGTH)) &&
           contexts.AesCfb(bEncrypt, nBoots, nTime, salt, input, output);
}

} // namespace UsmCrypto
