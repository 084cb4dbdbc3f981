#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The registry the programs keep their settings in: one REGEDIT4 text file per hive in
// $XDG_CONFIG_HOME/Korrimat/. Every call reads the current file (cached while it is
// unchanged) and every change rewrites it atomically under a lock file, so Kastrel and
// Dovrik can share it. Key paths use backslashes and match without regard to letter case.
// Safe to call from any thread.

namespace Platform {

enum class RegHive { CurrentUser, LocalMachine };

class CRegistry
{
public:
    static bool GetDword(RegHive hive, const std::string &key, const std::string &name,
                         uint32_t &value);
    static bool GetString(RegHive hive, const std::string &key, const std::string &name,
                          std::string &value);
    static bool GetStringList(RegHive hive, const std::string &key, const std::string &name,
                              std::vector<std::string> &value);

    static bool SetDword(RegHive hive, const std::string &key, const std::string &name,
                         uint32_t value);
    static bool SetString(RegHive hive, const std::string &key, const std::string &name,
                          const std::string &value);
    static bool SetStringList(RegHive hive, const std::string &key, const std::string &name,
                              const std::vector<std::string> &value);
    static bool DeleteValue(RegHive hive, const std::string &key, const std::string &name);

    // Names of the direct sub-keys and of the values of a key, in file order.
    static std::vector<std::string> EnumKeys(RegHive hive, const std::string &key);
    static std::vector<std::string> EnumValueNames(RegHive hive, const std::string &key);

    // The folder of the hive files, without a trailing slash.
    static std::string HiveDirectory();
};

} // namespace Platform
