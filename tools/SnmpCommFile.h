#pragma once

#include <string>
#include <vector>

// The saved commands of the SNMP Command tool in snmpcomm.ini (a profile file):
//
//     [Command]
//     count=2                   the number of commands
//     1=Routes                  a command's name under each number; names of 0 or 1
//     2=Interfaces              characters are skipped when read
//
//     [Routes]
//     Count=2                   the number of object lines
//     1=ipRouteDest,1.3.6.1.2.1.4.21.1.1
//     2=ipRouteNextHop,1.3.6.1.2.1.4.21.1.7
//     Get=0                     1 get, 0 get-next, 2 get-bulk (version 2c and 3)
//
// An object line is a name, a comma and a dotted identifier; a line without a comma is
// skipped. Core only; one thread at a time per object.

constexpr const char *SNMP_COMMAND_FILE = "snmpcomm.ini";
constexpr const char *SNMP_COMMAND_SECTION = "Command";
constexpr const char *SNMP_COMMAND_RESERVED_NAME_TEXT =
    "\"Command\" is the name of the list of saved commands. Please choose another name.";
constexpr const char *SNMP_COMMAND_BRACKET_NAME_TEXT =
    "A command name cannot contain \"]\". Please choose another name.";
// Characters read of a command name and of an object line.
constexpr std::size_t SNMP_COMMAND_MAX_NAME = 255;
constexpr std::size_t SNMP_COMMAND_MAX_LINE = 1255;
// Entries read of a list, whatever its count says: a damaged count never makes a read run
// for minutes.
constexpr int SNMP_COMMAND_MAX_ENTRIES = 10000;

struct CSnmpCommandObject
{
    std::string m_strName;
    std::string m_strOid;

    bool operator==(const CSnmpCommandObject &) const = default;
};

class CSnmpCommFile
{
public:
    explicit CSnmpCommFile(std::string path);

    const std::string &GetPath() const { return m_strPath; }

    // The names of the "Command" section in their order, skipping those shorter than two.
    std::vector<std::string> ReadCommandNames() const;
    // The object lines of a command that have a comma, and its "Get" value: 0 (the default),
    // 1, or 2 for a get-bulk; other values read as 1.
    // Returns the number of good lines.
    int LoadCommand(const std::string &name, std::vector<CSnmpCommandObject> &objects,
                    int &getMode) const;
    // Writes a command. A new command (isNew) is counted and named in the "Command" section
    // first; then its section is removed and written anew with "Count", the lines and "Get".
    // 1 when every write reached the file.
    int SaveCommand(const std::string &name, const std::vector<CSnmpCommandObject> &objects,
                    int getMode, bool isNew) const;

    // Why a command cannot be saved under this name, or null when it can: "Command" is the
    // section of the list itself, and a "]" ends a section header early, so either would
    // cost the list or leave a name without a command.
    static const char *RefusedNameText(const std::string &name);

    // The object line's name and identifier split at its first comma; 0 without one.
    static int SplitObjectLine(const std::string &line, CSnmpCommandObject &object);

private:
    std::string m_strPath;
};
