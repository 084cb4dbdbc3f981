#pragma once

#include <cstdint>
#include <string>

// Kastrel's program-wide settings: ten DWORDs reached by index and a few strings reached by
// name, all under HKEY_CURRENT_USER "Software\Korrimat\Kastrel\Settings" of the file-backed
// registry. Core code (monitoring, mail, speech, map views) reads them here; no widgets.
// Safe to call from any thread (the registry serialises every access).
//
// A missing value (or a key that cannot be read) reads as 0 or an empty text and reports
// not-found; a write that the registry refuses is skipped.

namespace Platform {

class CSettings
{
public:
    // The DWORD settings, by index.
    enum SettingIndex : int {
        WinPos = 0,       // main window position: x low 16 bits, y high 16 bits
        WinSize = 1,      // main window size: width low 16 bits, height high 16 bits
        PollOpt = 2,      // poll frequency (s) high 16 bits; low 16 bits 1 = no map at start-up
        TimeOut = 3,      // probe time-out in ms
        SCANS1 = 4,       // first two octets of the discovery range start
        SCANS2 = 5,       // last two octets of the range start
        SCANE2 = 6,       // last two octets of the range end
        LOGCOLOR = 7,     // log window background (0x00BBGGRR); also a new map's background
        LOGTEXTCOLOR = 8, // log window text colour; also the label colour of new devices
        LOGPOS = 9,       // log bar: docked height low 16 bits, graph splitter high 16 bits
    };
    static constexpr int SETTING_COUNT = 10;

    // Strings longer than this are cut when written and when read.
    static constexpr std::size_t SETTING_TEXT_MAX = 259;

    static constexpr const char *SETTINGS_KEY = "Software\\Korrimat\\Kastrel\\Settings";

    // The registry name and the default of a DWORD setting; nullptr / 0 outside 0..9.
    static const char *SettingName(int index);
    static uint32_t SettingDefault(int index);

    // An index outside 0..9 reads as missing and is never written.
    static uint32_t GetSetting(int index, int *found = nullptr);
    static int SetSetting(int index, uint32_t value);

    // Any string setting by its registry name ("PRECOMMU", "MAILSERVER", "VOICE", ...).
    static std::string GetTextSetting(const std::string &name, int *found = nullptr);
    static int SetTextSetting(const std::string &name, const std::string &value);

    // "PollAll": 1 checks every device of a map once each poll period, side by side; 0 or
    // missing checks one device per period tick. Not among the ten indexed settings, so
    // the defaults written at start-up stay as they are.
    static constexpr const char *POLL_ALL_NAME = "PollAll";
    static bool GetPollAll();
    static int SetPollAll(bool pollAll);

    // "ParentMute": 1 mutes the notices of devices behind a down parent (drawn by arrows on
    // the map); 0 or missing lets every device tell its own changes.
    static constexpr const char *PARENT_MUTE_NAME = "ParentMute";
    static bool GetParentMute();
    static int SetParentMute(bool parentMute);

    // A named DWORD beside "PollAll" (the alert options "EchoCount", "ConfirmDown", ...):
    // missing reads as 0, which every such option takes as the original behaviour.
    static uint32_t GetOptionDword(const char *name);
    static int SetOptionDword(const char *name, uint32_t value);
    // "ResumeMonitor": a map that was being monitored when it was closed starts monitoring
    // again when it is opened; on when missing, 0 turns it off.
    static constexpr const char *RESUME_MONITOR_NAME = "ResumeMonitor";
    static bool GetResumeMonitor();
    static int SetResumeMonitor(bool resume);

    static std::string GetVoiceSetting(); // "VOICE"
    static int SetVoiceSetting(const std::string &voice);
    static std::string GetDefaultCommunity(); // "PRECOMMU"
    static int SetDefaultCommunity(const std::string &community);
    static void GetMailSettings(std::string &server, std::string &recipients,
                                std::string &sender); // "MAILSERVER", "MAILTO", "MAILFROM"
    static int SetMailSettings(const std::string &server, const std::string &recipients,
                               const std::string &sender);

    // The mail server value that means the mail settings were never entered.
    static constexpr const char *MAIL_NOT_SET = "10.10.0.0";

    // Creates the key and writes every DWORD setting and the strings "PREHOST", "PRECOMMU",
    // "MAILSERVER", "MAILTO", "MAILFROM" that do not exist yet, with their defaults. Values
    // that exist are left alone (also when they hold another type); "VOICE" is not written.
    // Returns 1 when the key exists afterwards and every missing value could be written.
    static int WriteDefaultSettings();
};

} // namespace Platform
