#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The registry the programs keep their settings in: one REGEDIT4 text file per hive in
// $XDG_CONFIG_HOME/Korrimat/. Every call reads the current file (cached while it is
// unchanged) and every change rewrites it atomically under a lock file, so Kastrel and
// Dovrik can share it. Key paths use backslashes and match without regard to letter case.
// Safe to call from any thread.
//
// Value names match without regard to case too; "" is a key's default value. Strings are
// single-byte text without NUL bytes; the strings of a list are not empty. Reads of a missing
// key or value, or of a value of another type, return false and leave the output alone. A hive
// file that exists but cannot be read (permissions, not a regular file, UTF-16, too large)
// reads as empty and refuses every change, so it is never replaced; lines of a hive that
// cannot be understood are reported on "korrimat.platform" and kept in their place.
//
// HKEY_LOCAL_MACHINE: while HKEY_LOCAL_MACHINE.reg does not exist, its TCP/IP keys are
// answered from the running system (see LinuxSystemHive.h for the keys and the environment
// variables that point its sources elsewhere). The first change creates the file from those
// answers plus the change, so nothing read before disappears; from then on the file alone is
// the hive. Delete the file to go back to the live answers.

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
    // False also when the value did not exist.
    static bool DeleteValue(RegHive hive, const std::string &key, const std::string &name);

    // A key exists when it has values, is empty but was created, or has sub-keys.
    static bool KeyExists(RegHive hive, const std::string &key);
    static bool CreateKey(RegHive hive, const std::string &key);

    // Names of the direct sub-keys and of the values of a key, in file order.
    static std::vector<std::string> EnumKeys(RegHive hive, const std::string &key);
    static std::vector<std::string> EnumValueNames(RegHive hive, const std::string &key);

    // The folder of the hive files, without a trailing slash.
    static std::string HiveDirectory();
};

} // namespace Platform
