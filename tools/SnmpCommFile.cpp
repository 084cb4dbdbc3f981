/*
 * Stores named lists of SNMP objects in a profile file, with one section for the list of names and
 * one for each command. The object holds only the path; every load or save builds its own
 * CProfileFile, so no contents are kept here between calls. The names from ReadCommandNames are
 * the sections LoadCommand reads. SaveCommand does not check its name, so callers ask
 * RefusedNameText first.
 */
#include "SnmpCommFile.h"

#include "platform/ProfileFile.h"

#include <algorithm>
#include <cctype>

using Platform::CProfileFile;

CSnmpCommFile::CSnmpCommFile(std::string path)
    : m_strPath(std::move(path))
{}

// Only the first comma splits, so "a,1.3,x" gives the identifier "1.3,x". Without a comma the
// object is left untouched.
int CSnmpCommFile::SplitObjectLine(const std::string &line, CSnmpCommandObject &object)
{
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos)
        return 0;
    object.m_strName = line.substr(0, comma);
    object.m_strOid = line.substr(comma + 1);
    return 1;
}

std::vector<std::string> CSnmpCommFile::ReadCommandNames() const
{
    const CProfileFile file(m_strPath);
    std::vector<std::string> names;
    const int count =
        std::min(file.GetInt(SNMP_COMMAND_SECTION, "count", 0), SNMP_COMMAND_MAX_ENTRIES);
    for (int i = 1; i <= count; ++i) {
        std::string name =
            file.GetString(SNMP_COMMAND_SECTION, std::to_string(i), {}, SNMP_COMMAND_MAX_NAME);
        if (name.size() > 1)
            names.push_back(std::move(name));
    }
    return names;
}

int CSnmpCommFile::LoadCommand(const std::string &name, std::vector<CSnmpCommandObject> &objects,
                               int &getMode) const
{
    const CProfileFile file(m_strPath);
    const int count = std::min(file.GetInt(name, "count", 0), SNMP_COMMAND_MAX_ENTRIES);
    int good = 0;
    for (int i = 1; i <= count; ++i) {
        CSnmpCommandObject object;
        if (!SplitObjectLine(file.GetString(name, std::to_string(i), {}, SNMP_COMMAND_MAX_LINE),
                             object))
            continue;
        // A command without good lines leaves the caller's list as it was.
        if (good++ == 0)
            objects.clear();
        objects.push_back(std::move(object));
    }
    // 2 is a get-bulk; any other non-zero value a get, as the file's first readers took it.
    const int get = file.GetInt(name, "Get", 0);
    getMode = get == 2 ? 2 : get != 0 ? 1 : 0;
    return good;
}

const char *CSnmpCommFile::RefusedNameText(const std::string &name)
{
    // Section names match without regard to case and blanks around them.
    const std::size_t first = name.find_first_not_of(" \t");
    const std::size_t last = name.find_last_not_of(" \t");
    std::string core =
        first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    // The cast keeps tolower within its allowed range for bytes above 127, which a signed char
    // holds as negative numbers.
    for (char &c : core)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (core == "command")
        return SNMP_COMMAND_RESERVED_NAME_TEXT;
    if (name.find(']') != std::string::npos)
        return SNMP_COMMAND_BRACKET_NAME_TEXT;
    return nullptr;
}

int CSnmpCommFile::SaveCommand(const std::string &name,
                               const std::vector<CSnmpCommandObject> &objects, int getMode,
                               bool isNew) const
{
    CProfileFile file(m_strPath);
    // With &= the later writes still run after one fails, and a single 0 makes the whole result 0.
    int ok = 1;
    if (isNew) {
        // Keys count from 1, so with two commands stored the new name goes under key 3.
        const int count = file.GetInt(SNMP_COMMAND_SECTION, "count", 0) + 1;
        ok &= file.WriteInt(SNMP_COMMAND_SECTION, "count", count);
        ok &= file.WriteString(SNMP_COMMAND_SECTION, std::to_string(count), name);
    }
    ok &= file.DeleteSection(name);
    ok &= file.WriteInt(name, "Count", static_cast<int>(objects.size()));
    for (std::size_t i = 0; i < objects.size(); ++i)
        ok &= file.WriteString(name, std::to_string(i + 1),
                               objects[i].m_strName + "," + objects[i].m_strOid);
    ok &= file.WriteInt(name, "Get", getMode);
    return ok;
}
