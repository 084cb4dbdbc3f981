/*
 * Maps program settings to named values under one registry key, turning each call into a typed
 * registry read or write. Indexed settings find their name and default in a fixed table, while
 * text settings and the flags go straight to the registry by name. The voice, community and mail
 * calls pass through the general text calls and so share their length limit. No setting is cached
 * here: each read asks the registry again. Reads do not fall back on the default tables;
 * WriteDefaultSettings has to store those values before a read can return them.
 */
#include "platform/Settings.h"

#include "platform/PlatformLog.h"
#include "platform/Registry.h"

#include <array>
#include <climits>
#include <unistd.h>

namespace Platform {

namespace {

struct DwordSetting
{
    const char *name;
    uint32_t defaultValue;
};

// The row's position is the setting's index, so the order must match SettingIndex. Packed defaults
// hold two 16-bit halves: WinSize 0x01E00280 is width 0x0280 = 640 and height 0x01E0 = 480, and
// PollOpt 0x000C0001 is a period of 12 s with the low half 1.
constexpr std::array<DwordSetting, CSettings::SETTING_COUNT> DWORD_SETTINGS{{
    {"WinPos", 0x00320032},
    {"WinSize", 0x01E00280},
    {"PollOpt", 0x000C0001},
    {"TimeOut", 200},
    {"SCANS1", 0x000A000A},
    {"SCANS2", 0},
    {"SCANE2", 0},
    {"LOGCOLOR", 0xFFFFFF},
    {"LOGTEXTCOLOR", 0},
    {"LOGPOS", 0x00B40064},
}};

struct TextSetting
{
    const char *name;
    const char *defaultValue;
};

// "VOICE" has no default: it is written only when the program ends with a voice selected.
constexpr std::array<TextSetting, 5> TEXT_DEFAULTS{{
    {"PREHOST", "local1"},
    {"PRECOMMU", "public"},
    {"MAILSERVER", CSettings::MAIL_NOT_SET},
    {"MAILTO", CSettings::MAIL_NOT_SET},
    {"MAILFROM", CSettings::MAIL_NOT_SET},
}};

constexpr RegHive HIVE = RegHive::CurrentUser;

// The limit counts bytes, not characters: a text of 259 bytes passes whole, one of 260 loses its
// last byte.
std::string Clipped(const std::string &text)
{
    return text.size() > CSettings::SETTING_TEXT_MAX ? text.substr(0, CSettings::SETTING_TEXT_MAX)
                                                     : text;
}

// Any stored value of the name, whatever its type, counts as existing.
bool ValueExists(const std::string &name)
{
    uint32_t dword = 0;
    std::string text;
    std::vector<std::string> list;
    return CRegistry::GetDword(HIVE, CSettings::SETTINGS_KEY, name, dword) ||
           CRegistry::GetString(HIVE, CSettings::SETTINGS_KEY, name, text) ||
           CRegistry::GetStringList(HIVE, CSettings::SETTINGS_KEY, name, list);
}

} // namespace

const char *CSettings::SettingName(int index)
{
    // The check comes before the cast to an unsigned index, where -1 would become a huge
    // subscript.
    if (index < 0 || index >= SETTING_COUNT)
        return nullptr;
    return DWORD_SETTINGS[static_cast<std::size_t>(index)].name;
}

uint32_t CSettings::SettingDefault(int index)
{
    if (index < 0 || index >= SETTING_COUNT)
        return 0;
    return DWORD_SETTINGS[static_cast<std::size_t>(index)].defaultValue;
}

// A stored 0 and a missing value both return 0; only found tells them apart.
uint32_t CSettings::GetSetting(int index, int *found)
{
    uint32_t value = 0;
    const char *name = SettingName(index);
    // An index out of range gives a null name, which ends the test before the registry is asked.
    const bool ok = name && CRegistry::GetDword(HIVE, SETTINGS_KEY, name, value);
    if (found)
        *found = ok ? 1 : 0;
    return ok ? value : 0;
}

int CSettings::SetSetting(int index, uint32_t value)
{
    const char *name = SettingName(index);
    if (!name) {
        qCWarning(lcPlatform) << "no setting with index" << index;
        return 0;
    }
    return CRegistry::SetDword(HIVE, SETTINGS_KEY, name, value) ? 1 : 0;
}

std::string CSettings::GetTextSetting(const std::string &name, int *found)
{
    std::string value;
    const bool ok = CRegistry::GetString(HIVE, SETTINGS_KEY, name, value);
    if (found)
        *found = ok ? 1 : 0;
    // Clipped again on reading, because a value stored by another route than SetTextSetting may be
    // longer.
    return ok ? Clipped(value) : std::string();
}

int CSettings::SetTextSetting(const std::string &name, const std::string &value)
{
    return CRegistry::SetString(HIVE, SETTINGS_KEY, name, Clipped(value)) ? 1 : 0;
}

bool CSettings::GetPollAll()
{
    uint32_t value = 0;
    return CRegistry::GetDword(HIVE, SETTINGS_KEY, POLL_ALL_NAME, value) && value != 0;
}

int CSettings::SetPollAll(bool pollAll)
{
    return CRegistry::SetDword(HIVE, SETTINGS_KEY, POLL_ALL_NAME, pollAll ? 1 : 0) ? 1 : 0;
}

bool CSettings::GetParentMute()
{
    uint32_t value = 0;
    return CRegistry::GetDword(HIVE, SETTINGS_KEY, PARENT_MUTE_NAME, value) && value != 0;
}

int CSettings::SetParentMute(bool parentMute)
{
    return CRegistry::SetDword(HIVE, SETTINGS_KEY, PARENT_MUTE_NAME, parentMute ? 1 : 0) ? 1 : 0;
}

// There is no found flag here, so a caller cannot tell a stored 0 from a missing value.
uint32_t CSettings::GetOptionDword(const char *name)
{
    uint32_t value = 0;
    return CRegistry::GetDword(HIVE, SETTINGS_KEY, name, value) ? value : 0;
}

int CSettings::SetOptionDword(const char *name, uint32_t value)
{
    return CRegistry::SetDword(HIVE, SETTINGS_KEY, name, value) ? 1 : 0;
}

bool CSettings::GetResumeMonitor()
{
    uint32_t value = 1;
    // A failed read answers true by itself, so only a stored 0 gives false. This is the reverse of
    // GetPollAll and GetParentMute, where a failed read gives false.
    return !CRegistry::GetDword(HIVE, SETTINGS_KEY, RESUME_MONITOR_NAME, value) || value != 0;
}

int CSettings::SetResumeMonitor(bool resume)
{
    return CRegistry::SetDword(HIVE, SETTINGS_KEY, RESUME_MONITOR_NAME, resume ? 1 : 0) ? 1 : 0;
}

std::string CSettings::GetVoiceSetting()
{
    return GetTextSetting("VOICE");
}

int CSettings::SetVoiceSetting(const std::string &voice)
{
    return SetTextSetting("VOICE", voice);
}

std::string CSettings::GetDefaultCommunity()
{
    return GetTextSetting("PRECOMMU");
}

int CSettings::SetDefaultCommunity(const std::string &community)
{
    return SetTextSetting("PRECOMMU", community);
}

void CSettings::GetMailSettings(std::string &server, std::string &recipients, std::string &sender)
{
    server = GetTextSetting("MAILSERVER");
    recipients = GetTextSetting("MAILTO");
    sender = GetTextSetting("MAILFROM");
}

int CSettings::SetMailSettings(const std::string &server, const std::string &recipients,
                               const std::string &sender)
{
    // Each write has its own statement so that all three are tried; chained with && a failed first
    // one would skip the rest. A result of 0 can therefore leave some of the values changed.
    const int a = SetTextSetting("MAILSERVER", server);
    const int b = SetTextSetting("MAILTO", recipients);
    const int c = SetTextSetting("MAILFROM", sender);
    return a && b && c ? 1 : 0;
}

int CSettings::WriteDefaultSettings()
{
    if (!CRegistry::KeyExists(HIVE, SETTINGS_KEY) && !CRegistry::CreateKey(HIVE, SETTINGS_KEY)) {
        qCWarning(lcPlatform) << "cannot create the settings key; defaults not written";
        return 0;
    }
    // One failed write clears the result but does not end the loops, so the remaining defaults are
    // still written.
    int ok = 1;
    for (const DwordSetting &setting : DWORD_SETTINGS) {
        // The existence test comes first so that a repeated run keeps what the user has changed.
        if (!ValueExists(setting.name) &&
            !CRegistry::SetDword(HIVE, SETTINGS_KEY, setting.name, setting.defaultValue))
            ok = 0;
    }
    for (const TextSetting &setting : TEXT_DEFAULTS) {
        if (!ValueExists(setting.name) &&
            !CRegistry::SetString(HIVE, SETTINGS_KEY, setting.name, setting.defaultValue))
            ok = 0;
    }
    return ok;
}

} // namespace Platform
