/*
 * Turns the texts users type for the settings into a wire version number or an enum value, and
 * such values back into fixed names. The parsers match whole words without regard to case and
 * write their output argument only when they return true, so a caller's default survives an
 * unknown text. Each text a name function returns is one the matching parser accepts, so it can be
 * stored and read again.
 */
#include "snmp/SnmpSecurity.h"

#include <strings.h>

namespace SnmpSecurityText {

namespace {

bool Is(std::string_view text, const char *name)
{
    // Comparing sizes first keeps strncasecmp inside the view, which need not end in a zero, and
    // stops a longer text from passing on its beginning: "SHA-2567" is not "SHA-256".
    const size_t n = std::char_traits<char>::length(name);
    return text.size() == n && strncasecmp(text.data(), name, n) == 0;
}

} // namespace

bool ParseVersion(std::string_view text, int &nVersion)
{
    if (text == "1")
        nVersion = 0;
    else if (Is(text, "2c"))
        nVersion = 1;
    else if (text == "3")
        nVersion = 3;
    else
        return false;
    return true;
}

bool ParseLevel(std::string_view text, SnmpSecurityLevel &level)
{
    // The digits count from 1 while the enum counts from 0: "3" gives AuthPriv, whose value is 2.
    if (Is(text, "noAuthNoPriv") || Is(text, "nanp") || Is(text, "1"))
        level = SnmpSecurityLevel::NoAuthNoPriv;
    else if (Is(text, "authNoPriv") || Is(text, "anp") || Is(text, "2"))
        level = SnmpSecurityLevel::AuthNoPriv;
    else if (Is(text, "authPriv") || Is(text, "ap") || Is(text, "3"))
        level = SnmpSecurityLevel::AuthPriv;
    else
        return false;
    return true;
}

bool ParseAuth(std::string_view text, SnmpAuthProtocol &protocol)
{
    if (Is(text, "SHA") || Is(text, "SHA1") || Is(text, "SHA-1"))
        protocol = SnmpAuthProtocol::Sha1;
    else if (Is(text, "SHA-224") || Is(text, "SHA224"))
        protocol = SnmpAuthProtocol::Sha224;
    else if (Is(text, "SHA-256") || Is(text, "SHA256"))
        protocol = SnmpAuthProtocol::Sha256;
    else if (Is(text, "SHA-384") || Is(text, "SHA384"))
        protocol = SnmpAuthProtocol::Sha384;
    else if (Is(text, "SHA-512") || Is(text, "SHA512"))
        protocol = SnmpAuthProtocol::Sha512;
    else
        return false;
    return true;
}

bool ParsePriv(std::string_view text, SnmpPrivProtocol &protocol)
{
    if (Is(text, "AES") || Is(text, "AES128") || Is(text, "AES-128"))
        protocol = SnmpPrivProtocol::Aes128;
    else
        return false;
    return true;
}

const char *VersionName(int nVersion)
{
    // The wire numbers skip 2; a number other than 1 or 3 is named as version 1.
    return nVersion == 3 ? "3" : nVersion == 1 ? "2c" : "1";
}

const char *LevelName(SnmpSecurityLevel level)
{
    switch (level) {
    case SnmpSecurityLevel::AuthNoPriv:
        return "authNoPriv";
    case SnmpSecurityLevel::AuthPriv:
        return "authPriv";
    case SnmpSecurityLevel::NoAuthNoPriv:
        break;
    }
    return "noAuthNoPriv";
}

const char *AuthName(SnmpAuthProtocol protocol)
{
    switch (protocol) {
    case SnmpAuthProtocol::Sha224:
        return "SHA-224";
    case SnmpAuthProtocol::Sha256:
        return "SHA-256";
    case SnmpAuthProtocol::Sha384:
        return "SHA-384";
    case SnmpAuthProtocol::Sha512:
        return "SHA-512";
    // None shares the name of Sha1, so the result is never null or empty.
    case SnmpAuthProtocol::Sha1:
    case SnmpAuthProtocol::None:
        break;
    }
    return "SHA";
}

const char *PrivName(SnmpPrivProtocol protocol)
{
    return "AES";
}

std::string SecretAccount(const std::string &agent, const std::string &user, const char *kind)
{
    return "snmpv3 " + agent + " " + user + " " + kind;
}

} // namespace SnmpSecurityText
