#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One hive in the REGEDIT4 text format, parsed so that a rewrite reproduces every line it did
// not change: comments, values of types the programs do not use and lines it cannot read stay
// verbatim in their place. A plain value; whoever shares one guards it.

namespace Platform {

enum class RegType { Dword, String, StringList, Other };

struct RegValue
{
    RegType type = RegType::Other;
    uint32_t dword = 0;
    std::string text;
    std::vector<std::string> list;

    static RegValue Dword(uint32_t value);
    static RegValue String(std::string value);
    static RegValue StringList(std::vector<std::string> value);
    bool operator==(const RegValue &other) const = default;
};

class CRegFile
{
public:
    struct Problem
    {
        int line; // 1-based
        std::string what;
    };

    // A new, empty hive: the header and a blank line.
    CRegFile();

    // Never fails: whatever is not understood is kept as it is and listed in problems.
    static CRegFile Parse(std::string_view data, std::vector<Problem> *problems);
    std::string Serialize() const;

    // Key paths are full paths with the root ("HKEY_CURRENT_USER\Software\..."), already
    // checked by NormaliseKey; value names are matched without regard to case, "" is the
    // default value ("@").
    static bool NormaliseKey(std::string &key);
    static bool IsValidValueName(const std::string &name);

    bool KeyExists(const std::string &key) const;
    bool GetValue(const std::string &key, const std::string &name, RegValue &value) const;
    // Both return whether the file changed.
    bool SetValue(const std::string &key, const std::string &name, const RegValue &value);
    bool DeleteValue(const std::string &key, const std::string &name);
    bool CreateKey(const std::string &key);
    std::vector<std::string> EnumKeys(const std::string &key) const;
    std::vector<std::string> EnumValueNames(const std::string &key) const;

private:
    struct Entry
    {
        // The lines as read, without their line feed; empty once the value is changed (or for
        // a value added here), so Serialize formats it anew.
        std::vector<std::string> raw;
        bool isValue = false;
        std::string name;
        std::string foldedName;
        RegValue value;
    };
    struct Section
    {
        std::string header; // the line as read; empty for a section added here
        std::string path;   // as written, root included
        std::string folded; // lower-case path; empty when the section can never match
        std::vector<Entry> entries;
    };

    static void ParseSectionHeader(std::string_view line, Section &section, int lineNo,
                                   std::vector<Problem> *problems);
    void AppendLine(const std::string &line, std::string &out) const;
    void AppendValue(const Entry &entry, std::string &out) const;
    std::string SpellNewKey(const std::string &key) const;
    Section *LastSection(const std::string &foldedKey);
    Section &AddSection(const std::string &key);
    static void InsertValue(Section &section, Entry entry);

    std::string m_header = "REGEDIT4"; // the first line; empty when the file had none
    bool m_crlf = false;
    std::vector<Entry> m_preamble; // lines between the header and the first key
    std::vector<Section> m_sections;
};

// Limits on what is read from a hive file.
constexpr size_t REG_MAX_FILE_SIZE = 16 * 1024 * 1024;
constexpr size_t REG_MAX_LINE_WIDTH = 80;

std::string FoldCase(std::string_view text);

} // namespace Platform
