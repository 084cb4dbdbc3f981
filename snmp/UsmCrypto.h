#pragma once

#include <string>
#include <string_view>

// The user-based security model's cryptography (RFC 3414, 3826, 7860), on OpenSSL's libcrypto:
// keys from pass phrases, keys localised to an engine, message digests, AES-128 in CFB mode.
// Stateless and safe on every thread.
enum class SnmpAuthProtocol { None, Sha1, Sha224, Sha256, Sha384, Sha512 };
enum class SnmpPrivProtocol { None, Aes128 };

namespace UsmCrypto {

// Shortest pass phrase the standard allows (RFC 3414, 11.2).
constexpr size_t MIN_PASS_PHRASE = 8;
// Octets of the AES-128 key, its IV and the salt a message carries.
constexpr size_t AES_KEY_LENGTH = 16;
constexpr size_t PRIV_SALT_LENGTH = 8;

// Octets of the truncated digest a message carries (12 for SHA-1, 16, 24, 32 and 48 for the
// SHA-2 family); 0 without authentication.
size_t DigestLength(SnmpAuthProtocol protocol);

// Ku: the digest of a megabyte of the pass phrase repeated (A.2), then Kul: the digest of
// Ku, the engine id and Ku again. Empty for an empty pass phrase or no protocol.
std::string LocalizedKey(SnmpAuthProtocol protocol, std::string_view passPhrase,
                         std::string_view engineId);

// The message's HMAC with the localised key, cut to DigestLength.
std::string Digest(SnmpAuthProtocol protocol, std::string_view key, std::string_view message);
// Compares in constant time.
bool DigestEquals(std::string_view a, std::string_view b);

// AES-128 CFB-128 (RFC 3826): the IV is the engine's boots and time (four octets each, most
// significant first) and the eight octets of salt. False when OpenSSL fails.
bool AesCfb(bool bEncrypt, std::string_view key, int32_t nBoots, int32_t nTime,
            std::string_view salt, std::string_view input, std::string &output);

} // namespace UsmCrypto
