/*
 * Keeps the status page's port and listening address in the settings, checking them on the way in
 * and again on the way out. A stored value that fails its check therefore reads as the default,
 * not as an error.
 */
#include "web/WebSettings.h"

#include "platform/Registry.h"
#include "platform/Settings.h"

#include <arpa/inet.h>

using Platform::CRegistry;
using Platform::CSettings;
using Platform::RegHive;

int CWebSettings::GetPort()
{
    uint32_t value = 0;
    if (!CRegistry::GetDword(RegHive::CurrentUser, CSettings::SETTINGS_KEY, PORT_NAME, value))
        return 0;
    // Compared unsigned, before the cast: a stored 0xFFFFFFFF gives 0 here instead of becoming
    // port -1.
    return value <= uint32_t(WEB_MAX_PORT) ? int(value) : 0;
}

int CWebSettings::SetPort(int port)
{
    if (port < 0 || port > WEB_MAX_PORT)
        return 0;
    return CRegistry::SetDword(RegHive::CurrentUser, CSettings::SETTINGS_KEY, PORT_NAME,
                               uint32_t(port))
               ? 1
               : 0;
}

std::string CWebSettings::GetAddress()
{
    int found = 0;
    const std::string address = CSettings::GetTextSetting(ADDRESS_NAME, &found);
    return found && IsAddress(address) ? address : std::string(DEFAULT_ADDRESS);
}

int CWebSettings::SetAddress(const std::string &address)
{
    if (!IsAddress(address))
        return 0;
    return CSettings::SetTextSetting(ADDRESS_NAME, address);
}

bool CWebSettings::IsAddress(const std::string &text)
{
    in_addr v4{};
    in6_addr v6{};
    // inet_pton takes numeric addresses only, so "localhost" and an empty text are refused.
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}
