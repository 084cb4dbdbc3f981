/*
 * Reads and writes the viewer's settings through the registry wrapper and takes a time-out from
 * the command line. WriteDefaults fills the gaps in the key, and the Get and Set helpers work on
 * that same key. GetSecurity and SetSecurity build on these helpers for the SNMP version and v3
 * user, and pass phrases go to the secret store under an account made from host, user and purpose.
 */
#include "ViewerSettings.h"

#include "InterfaceItem.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"

using Platform::CRegistry;
using Platform::RegHive;

int CViewerSettings::WriteDefaults()
{
    struct Dword
    {
        const char *name;
        uint32_t value;
    };
    static constexpr Dword DWORDS[] = {{"WinPos", DEFAULT_WINPOS},
                                       {"WinSize", DEFAULT_WINSIZE},
                                       {"PollOpt", DEFAULT_POLLOPT},
                                       {"TimeOut", DEFAULT_TIMEOUT}};
    // Drops to 0 at the first failed write and stays there, while the later values are still
    // tried.
    int ok = 1;
    const std::vector<std::string> names =
        CRegistry::EnumValueNames(RegHive::CurrentUser, SETTINGS_KEY);
    // Compares whole names without regard to case, as registry names are, so an existing "prehost"
    // keeps "PREHOST" from being written over it.
    auto exists = [&](const char *name) {
        for (const std::string &existing : names) {
            if (existing.size() == std::string_view(name).size() &&
                std::equal(existing.begin(), existing.end(), name, [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                return true;
        }
        return false;
    };
    if (!CRegistry::KeyExists(RegHive::CurrentUser, SETTINGS_KEY))
        ok &= CRegistry::CreateKey(RegHive::CurrentUser, SETTINGS_KEY) ? 1 : 0;
    for (const Dword &value : DWORDS) {
        if (!exists(value.name))
            ok &= CRegistry::SetDword(RegHive::CurrentUser, SETTINGS_KEY, value.name, value.value)
                      ? 1
                      : 0;
    }
    if (!exists("PREHOST"))
        ok &= CRegistry::SetString(RegHive::CurrentUser, SETTINGS_KEY, "PREHOST", "") ? 1 : 0;
    if (!exists("PRECOMMU"))
        ok &=
            CRegistry::SetString(RegHive::CurrentUser, SETTINGS_KEY, "PRECOMMU", DEFAULT_COMMUNITY)
                ? 1
                : 0;
    return ok;
}

uint32_t CViewerSettings::GetDword(const char *name, uint32_t defaultValue)
{
    // The default goes in first and the call's result is not looked at, so the default stands
    // unless the registry fills in a value.
    uint32_t value = defaultValue;
    CRegistry::GetDword(RegHive::CurrentUser, SETTINGS_KEY, name, value);
    return value;
}

void CViewerSettings::SetDword(const char *name, uint32_t value)
{
    CRegistry::SetDword(RegHive::CurrentUser, SETTINGS_KEY, name, value);
}

std::string CViewerSettings::GetText(const char *name, const std::string &defaultValue)
{
    std::string value = defaultValue;
    CRegistry::GetString(RegHive::CurrentUser, SETTINGS_KEY, name, value);
    // The cut applies to the default as well: a text of 300 bytes comes back as its first 259.
    return value.substr(0, TEXT_MAX);
}

void CViewerSettings::SetText(const char *name, const std::string &value)
{
    CRegistry::SetString(RegHive::CurrentUser, SETTINGS_KEY, name, value.substr(0, TEXT_MAX));
}

// Joins the arguments with blanks, so "host" and "-500" become "host -500" and give 500. Without a
// dash the caller's timeout is left untouched.
int CViewerSettings::ParseCommandLine(const std::vector<std::string> &arguments, int &timeout)
{
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += argument;
    }
    const std::size_t dash = line.find('-');
    if (dash == std::string::npos)
        return 0;
    std::string rest = line.substr(dash + 1);
    while (!rest.empty() && rest.back() == '"')
        rest.pop_back();
    const int value = CInterfaceItem::LeadingInt(rest.c_str());
    // A negative or absurd time-out would make every request wait for ever (or not at all).
    timeout = value >= MIN_TIMEOUT && value <= MAX_TIMEOUT ? value : COMMAND_LINE_DEFAULT_TIMEOUT;
    return 1;
}

CSnmpSecurity CViewerSettings::GetSecurity(const std::string &host)
{
    CSnmpSecurity security;
    const uint32_t version = GetDword("SnmpVersion", 0);
    // Only 1 and 3 pass; a stored 2 becomes 0. User, level and pass phrases are filled in for
    // version 3 alone.
    security.m_nVersion = version == 1 || version == 3 ? int(version) : 0;
    if (security.m_nVersion != 3)
        return security;
    security.m_strUser = GetText("SnmpUser", std::string());
    const uint32_t level = GetDword("SnmpLevel", 0);
    security.m_level = SnmpSecurityLevel(level <= 2 ? level : 0);
    const uint32_t auth = GetDword("SnmpAuth", 1);
    // The range is checked before the cast, so a stored 7 turns into Sha1 and not into an
    // enumerator that does not exist.
    security.m_auth = auth >= 1 && auth <= 5 ? SnmpAuthProtocol(auth) : SnmpAuthProtocol::Sha1;
    // Asked only after user, level and protocol are set, because the secret's account name
    // contains the user.
    if (security.UsesAuth())
        Platform::CSecretStore::Lookup(
            SnmpSecurityText::SecretAccount(host, security.m_strUser, "auth"),
            security.m_strAuthPass);
    if (security.UsesPriv())
        Platform::CSecretStore::Lookup(
            SnmpSecurityText::SecretAccount(host, security.m_strUser, "priv"),
            security.m_strPrivPass);
    return security;
}

// The version is written first. For any version but 3 the stored user, level, protocol and pass
// phrases stay as they were, ready for a return to version 3.
void CViewerSettings::SetSecurity(const std::string &host, const CSnmpSecurity &security)
{
    SetDword("SnmpVersion", uint32_t(security.m_nVersion));
    if (security.m_nVersion != 3)
        return;
    SetText("SnmpUser", security.m_strUser);
    SetDword("SnmpLevel", uint32_t(security.m_level));
    SetDword("SnmpAuth", uint32_t(security.m_auth));
    if (security.UsesAuth())
        Platform::CSecretStore::Store(
            SnmpSecurityText::SecretAccount(host, security.m_strUser, "auth"),
            security.m_strAuthPass);
    if (security.UsesPriv())
        Platform::CSecretStore::Store(
            SnmpSecurityText::SecretAccount(host, security.m_strUser, "priv"),
            security.m_strPrivPass);
}
