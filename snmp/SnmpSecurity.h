#pragma once

#include "snmp/UsmCrypto.h"
#include "snmp/VarnothExport.h"

#include <string>
#include <string_view>

enum class SnmpSecurityLevel { NoAuthNoPriv, AuthNoPriv, AuthPriv };

// How requests to one agent are made: the version and its credentials. Version 1 with the
// community alone is what every device has unless it is told otherwise. Pass phrases are held
// here only while a session uses them; they are never written beside the other fields.
struct CSnmpSecurity
{
    // On the wire: 0 for v1, 1 for v2c, 3 for v3.
    int m_nVersion = 0;
    std::string m_strCommunity;
    std::string m_strUser;
    SnmpSecurityLevel m_level = SnmpSecurityLevel::NoAuthNoPriv;
    SnmpAuthProtocol m_auth = SnmpAuthProtocol::Sha1;
    std::string m_strAuthPass;
    SnmpPrivProtocol m_priv = SnmpPrivProtocol::Aes128;
    std::string m_strPrivPass;
    std::string m_strContext;

    bool UsesAuth() const { return m_nVersion == 3 && m_level != SnmpSecurityLevel::NoAuthNoPriv; }
    bool UsesPriv() const { return m_nVersion == 3 && m_level == SnmpSecurityLevel::AuthPriv; }
};

// The names users give these settings, as net-snmp's tools take them ("2c", "authPriv",
// "SHA-256", "AES"); each returns false for a text it does not know.
namespace SnmpSecurityText {

VARNOTH_EXPORT bool ParseVersion(std::string_view text, int &nVersion);
VARNOTH_EXPORT bool ParseLevel(std::string_view text, SnmpSecurityLevel &level);
VARNOTH_EXPORT bool ParseAuth(std::string_view text, SnmpAuthProtocol &protocol);
VARNOTH_EXPORT bool ParsePriv(std::string_view text, SnmpPrivProtocol &protocol);

VARNOTH_EXPORT const char *VersionName(int nVersion);
VARNOTH_EXPORT const char *LevelName(SnmpSecurityLevel level);
VARNOTH_EXPORT const char *AuthName(SnmpAuthProtocol protocol);
VARNOTH_EXPORT const char *PrivName(SnmpPrivProtocol protocol);

// "snmpv3 <agent> <user> auth|priv": the secret store's account of one pass phrase, the same
// wherever the agent's user is kept (a map, Dovrik).
VARNOTH_EXPORT std::string SecretAccount(const std::string &agent, const std::string &user,
                                         const char *kind);

} // namespace SnmpSecurityText
