#pragma once

#include "snmp/SnmpSecurity.h"

#include <cstdint>
#include <string>
#include <vector>

// The viewer's settings under HKEY_CURRENT_USER "Software\Korrimat\Zentaro\Settings" (Kastrel
// writes "PREHOST" and "PRECOMMU" there before it starts the viewer) and its command line.
// Core only; safe on any thread (the registry serialises every access).
class CViewerSettings
{
public:
    static constexpr const char *SETTINGS_KEY = "Software\\Korrimat\\Zentaro\\Settings";
    static constexpr uint32_t DEFAULT_WINPOS = 0x00320032; // left 50, top 50
    // Width 480, height 200: a first window shows a panel of icons. Earlier starts wrote
    // 300 by 100 (two icons and a scroll bar) when nothing was chosen; that value reads as
    // this one.
    static constexpr uint32_t DEFAULT_WINSIZE = 0x00C801E0;
    static constexpr uint32_t OLD_DEFAULT_WINSIZE = 0x0064012C;
    static constexpr uint32_t DEFAULT_POLLOPT = 0x00050001; // on, every 5 s
    static constexpr uint32_t DEFAULT_TIMEOUT = 100;
    static constexpr const char *DEFAULT_COMMUNITY = "public";
    static constexpr std::size_t TEXT_MAX = 259;
    // The time-out the command line gives when it names none (or 0).
    static constexpr int COMMAND_LINE_DEFAULT_TIMEOUT = 1000;
    // The host dialog's range of time-outs, in milliseconds.
    static constexpr int MIN_TIMEOUT = 1;
    static constexpr int MAX_TIMEOUT = 10000000;
    // The options dialog's range of poll periods, in seconds.
    static constexpr int MIN_PERIOD = 1;
    static constexpr int MAX_PERIOD = 2147483647;

    // Writes every value that is missing with its default; values that exist stay.
    // 1 when the key exists afterwards and every missing value could be written.
    static int WriteDefaults();

    static uint32_t GetDword(const char *name, uint32_t defaultValue);
    static void SetDword(const char *name, uint32_t value);
    static std::string GetText(const char *name, const std::string &defaultValue);
    static void SetText(const char *name, const std::string &value);

    // The agent's SNMP version and v3 user ("SnmpVersion", "SnmpUser", "SnmpLevel",
    // "SnmpAuth"; version 1 when absent), the pass phrases in the user's secret store under
    // "snmpv3 <host> <user> auth|priv", never in the settings.
    static CSnmpSecurity GetSecurity(const std::string &host);
    static void SetSecurity(const std::string &host, const CSnmpSecurity &security);

    // The arguments after the program name as one command line. With a "-" in it, the text
    // after the first "-" without its trailing double quotes is the time-out: its leading
    // number, and 1000 when it is 0, has none or lies outside the host dialog's range.
    // Returns 1 and the time-out when the line holds a "-", else 0.
    static int ParseCommandLine(const std::vector<std::string> &arguments, int &timeout);
};
