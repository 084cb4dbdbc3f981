#include "snmp/UsmCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <memory>

namespace UsmCrypto {

namespace {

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
struct CCipherContextFree
{
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
};

} // namespace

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
    if (!pMd || passPhrase.empty())
        return {};
    std::unique_ptr<EVP_MD_CTX, CMdContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), pMd, nullptr))
        return {};
    // A.2.1: 1,048,576 octets of the pass phrase repeated, hashed in blocks of 64.
    constexpr size_t EXPANDED = 1048576;
    unsigned char block[64];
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
    std::string key(reinterpret_cast<const char *>(kul), nKul);
    OPENSSL_cleanse(kul, sizeof kul);
    return key;
}

std::string Digest(SnmpAuthProtocol protocol, std::string_view key, std::string_view message)
{
    const EVP_MD *pMd = DigestOf(protocol);
    if (!pMd || key.empty())
        return {};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int nMac = 0;
    if (!HMAC(pMd, key.data(), int(key.size()),
              reinterpret_cast<const unsigned char *>(message.data()), message.size(), mac, &nMac))
        return {};
    const size_t nLength = DigestLength(protocol);
    return std::string(reinterpret_cast<const char *>(mac), nLength < nMac ? nLength : nMac);
}

bool DigestEquals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool AesCfb(bool bEncrypt, std::string_view key, int32_t nBoots, int32_t nTime,
            std::string_view salt, std::string_view input, std::string &output)
{
    if (key.size() < AES_KEY_LENGTH || salt.size() != PRIV_SALT_LENGTH)
        return false;
    unsigned char iv[16];
    for (int i = 0; i < 4; ++i) {
        iv[i] = (unsigned char)(uint32_t(nBoots) >> (8 * (3 - i)));
        iv[4 + i] = (unsigned char)(uint32_t(nTime) >> (8 * (3 - i)));
    }
    for (size_t i = 0; i < PRIV_SALT_LENGTH; ++i)
        iv[8 + i] = (unsigned char)salt[i];
    std::unique_ptr<EVP_CIPHER_CTX, CCipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cfb128(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key.data()), iv,
                                   bEncrypt ? 1 : 0))
        return false;
    output.resize(input.size() + 16);
    int nOut = 0;
    int nFinal = 0;
    auto *pOut = reinterpret_cast<unsigned char *>(output.data());
    if (!EVP_CipherUpdate(ctx.get(), pOut, &nOut,
                          reinterpret_cast<const unsigned char *>(input.data()),
                          int(input.size())) ||
        !EVP_CipherFinal_ex(ctx.get(), pOut + nOut, &nFinal))
        return false;
    output.resize(size_t(nOut + nFinal));
    return true;
}

} // namespace UsmCrypto
