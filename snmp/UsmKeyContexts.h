#pragma once

#include "snmp/UsmCrypto.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The digest and privacy work of one v3 session's localised keys, set up once: the HMAC with
// its key and the AES key schedule are made when the keys are, and each message then only
// restarts them, instead of building both anew for every message and its reply. The same
// results as UsmCrypto::Digest and UsmCrypto::AesCfb. Owned by one session on one thread;
// OpenSSL clears its copies of the keys when they are dropped.
class CUsmKeyContexts
{
public:
    CUsmKeyContexts();
    ~CUsmKeyContexts();
    CUsmKeyContexts(const CUsmKeyContexts &) = delete;
    CUsmKeyContexts &operator=(const CUsmKeyContexts &) = delete;

    // An empty key leaves its part unset. False when libcrypto cannot set a key up.
    bool SetKeys(SnmpAuthProtocol protocol, std::string_view authKey, std::string_view privKey);
    void Clear();

    // The message's HMAC cut to DigestLength; empty without an authentication key.
    std::string Digest(std::string_view message);
    // AES-128 CFB-128 with the IV made of boots, time and salt; false without a privacy key.
    bool AesCfb(bool bEncrypt, int32_t nBoots, int32_t nTime, std::string_view salt,
                std::string_view input, std::string &output);

private:
    struct CContexts;
    std::unique_ptr<CContexts> m_p;
};
