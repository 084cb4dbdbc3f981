/*
 * Reads and writes an object catalogue kept as a profile file. Names come from a scan of the raw
 * lines, and the values under each name are then looked up through CProfileFile. Apart from the
 * path nothing is kept between calls, so each read goes back to the file.
 */
#include "SnmpConfFile.h"

#include "platform/ProfileFile.h"

#include <cstdio>
#include <memory>

using Platform::CProfileFile;

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

CSnmpConfFile::CSnmpConfFile(std::string path)
    : m_strPath(std::move(path))
{}

std::vector<std::string> CSnmpConfFile::ReadObjectNames() const
{
    std::vector<std::string> names;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(m_strPath.c_str(), "rb"));
    if (!file)
        return names;
    std::string line;
    std::size_t read = 0;
    // Takes the text between the first "[" and the next "]": "x [a=b] y" gives "a=b". Without a
    // "[", close becomes npos too, so one test covers both missing brackets.
    auto finishLine = [&] {
        const std::size_t open = line.find('[');
        const std::size_t close = open == std::string::npos ? open : line.find(']', open + 1);
        if (close != std::string::npos && names.size() < SNMP_CONF_MAX_OBJECTS)
            names.push_back(line.substr(open + 1, close - open - 1));
        line.clear();
    };
    int c;
    // The size is checked first, so no character is fetched past the limit. c is an int to keep
    // the byte 0xFF distinct from EOF.
    while (read < CProfileFile::PROFILE_MAX_FILE && (c = std::fgetc(file.get())) != EOF) {
        ++read;
        if (c == '\n')
            finishLine();
        // Only the first characters of a long line are looked at.
        else if (line.size() < SNMP_CONF_MAX_LINE)
            line.push_back(static_cast<char>(c));
    }
    // Handles a last line without a line feed; after a final line feed the line is empty and adds
    // nothing.
    finishLine();
    return names;
}

std::vector<CSnmpConfEntry> CSnmpConfFile::ReadAll() const
{
    const CProfileFile file(m_strPath);
    std::vector<CSnmpConfEntry> entries;
    for (std::string &name : ReadObjectNames()) {
        CSnmpConfEntry entry;
        entry.m_strOid = file.GetString(name, "obj", SNMP_CONF_DEFAULT_OID, SNMP_CONF_MAX_OID);
        entry.m_strDescription =
            file.GetString(name, "des", SNMP_CONF_DEFAULT_DESCRIPTION, SNMP_CONF_MAX_DESCRIPTION);
        // The name is moved only now because both lookups above still need it.
        entry.m_strName = std::move(name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string CSnmpConfFile::ReadObjectId(const std::string &name) const
{
    return CProfileFile(m_strPath).GetString(name, "obj", SNMP_CONF_DEFAULT_OID, SNMP_CONF_MAX_OID);
}

std::string CSnmpConfFile::ReadDescription(const std::string &name) const
{
    return CProfileFile(m_strPath).GetString(name, "des", SNMP_CONF_DEFAULT_DESCRIPTION,
                                             SNMP_CONF_MAX_DESCRIPTION);
}

int CSnmpConfFile::WriteObjectId(const std::string &name, const std::string &oid) const
{
    return CProfileFile(m_strPath).WriteString(name, "obj", oid);
}

int CSnmpConfFile::WriteDescription(const std::string &name, const std::string &description) const
{
    // A line break would end the value early in the file. Each character is replaced singly, so
    // "a\r\nb" becomes "a", two blanks and "b".
    std::string oneLine = description;
    for (char &c : oneLine) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return CProfileFile(m_strPath).WriteString(name, "des", oneLine);
}
