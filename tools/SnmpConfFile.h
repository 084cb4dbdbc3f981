#pragma once

#include <string>
#include <vector>

// The catalogue of SNMP objects the device property sheet offers, snmpconf.ini (a profile
// file): one section per object, named after it, with its dotted identifier and description.
//
//     [sysUpTime]
//     obj=1.3.6.1.2.1.1.3.0
//     des=The time since the agent was started
//
// The list of objects is every line holding a "[" and after it a "]" (the text between is a
// name), in file order, so a name holding "=" or blanks around it reads as it was written.
// Core only; one thread at a time per object.

constexpr const char *SNMP_CONF_FILE = "snmpconf.ini";
// Characters read of a line while scanning for names, of an identifier and of a description.
constexpr std::size_t SNMP_CONF_MAX_LINE = 259;
constexpr std::size_t SNMP_CONF_MAX_OID = 499;
constexpr std::size_t SNMP_CONF_MAX_DESCRIPTION = 2059;
constexpr const char *SNMP_CONF_DEFAULT_OID = "1.0.0";
constexpr const char *SNMP_CONF_DEFAULT_DESCRIPTION = "no comments";
// Names listed at most, whatever the file holds.
constexpr int SNMP_CONF_MAX_OBJECTS = 100000;

struct CSnmpConfEntry
{
    std::string m_strName;
    std::string m_strOid;
    std::string m_strDescription;

    bool operator==(const CSnmpConfEntry &) const = default;
};

class CSnmpConfFile
{
public:
    explicit CSnmpConfFile(std::string path);

    const std::string &GetPath() const { return m_strPath; }

    // The section names in file order.
    std::vector<std::string> ReadObjectNames() const;
    // Every object with its "obj" and "des" values, defaults where they are missing.
    std::vector<CSnmpConfEntry> ReadAll() const;
    std::string ReadObjectId(const std::string &name) const;
    std::string ReadDescription(const std::string &name) const;

    // "obj" or "des" of the object's section; a description's line breaks become blanks, as
    // one value holds one line. 1 when the file was written.
    int WriteObjectId(const std::string &name, const std::string &oid) const;
    int WriteDescription(const std::string &name, const std::string &description) const;

private:
    std::string m_strPath;
};
