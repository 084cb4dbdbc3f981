#pragma once

#include <string>

// The user's secrets (SNMPv3 pass phrases): the desktop's keyring through the Secret Service
// (libsecret) when the session bus offers one, otherwise a file readable by the user alone,
// "secrets" in the configuration folder (CRegistry::HiveDirectory). A secret is named by an
// account text; it never goes into a map, the registry file or a log. The calls block on the
// session bus for a moment; they are local, never the network. Safe on every thread.
namespace Platform {

enum class SecretBackend { Keyring, File };

class CSecretStore
{
public:
    // True when stored; error says why not.
    static bool Store(const std::string &account, const std::string &secret,
                      std::string *error = nullptr);
    // True when the account has a secret.
    static bool Lookup(const std::string &account, std::string &secret);
    static bool Clear(const std::string &account);

    // Where secrets go now: the keyring while one answers, else the file.
    static SecretBackend Backend();
    static std::string FilePath();
};

} // namespace Platform
