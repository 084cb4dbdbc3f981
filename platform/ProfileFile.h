#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A profile file of sections and keys, read and written the way the programs' saved commands
// and object catalogues expect:
//
//     file    := { line }            lines end with LF or CR LF; written lines end with CR LF
//     line    := "[" section "]"     a section header: the text up to the first "]"
//              | key "=" value       a key of the section above it; blanks around both go
//              | other               kept as it is (comments, blank lines, lines before any
//                                    section)
//
// Section and key names match without regard to letter case; the first section and the first
// key of a name count. A value in double quotes reads without them. The file is read when the
// object is made and after every change the whole file is written again (atomically), so a
// change is on disk when its call returns. A missing file reads as empty; the first change
// creates it. Core only; one thread at a time per object.
namespace Platform {

class CProfileFile
{
public:
    // Bytes of a file that are read; a larger file reads only as far as this.
    static constexpr std::size_t PROFILE_MAX_FILE = 16 * 1024 * 1024;

    explicit CProfileFile(std::string path);

    const std::string &GetPath() const { return m_strPath; }
    // Reads the file again (the constructor has read it once).
    void Reload();

    // The value of a key, at most maxChars characters of it, or defaultValue when the
    // section or the key is missing.
    std::string GetString(const std::string &section, const std::string &key,
                          const std::string &defaultValue, std::size_t maxChars) const;
    // The value's leading decimal number (blanks, an optional sign, digits; 0 without one),
    // or defaultValue when the key is missing. Numbers beyond int's range are clamped.
    int GetInt(const std::string &section, const std::string &key, int defaultValue) const;
    bool HasSection(const std::string &section) const;

    // Sets a key: an existing key's line is replaced, a new key goes after the section's last
    // key, a new section at the end of the file. A line break in the section, key or value
    // would make lines of its own, so each text counts only up to its first one; an empty
    // section or key, or a section name holding "]", is refused. 1 when the file was written.
    int WriteString(const std::string &section, const std::string &key, const std::string &value);
    int WriteInt(const std::string &section, const std::string &key, int value);
    // Removes the section with its keys (every section of that name). 1 when the file was
    // written, or when there was no such section.
    int DeleteSection(const std::string &section);

private:
    struct Line
    {
        std::string text;
        // The trimmed section name of a header, the trimmed key of a key line.
        std::string name;
        enum Kind { Other, Section, Key } kind = Other;
    };

    static Line ParseLine(std::string text);
    // Index of the first header of the section, or -1.
    long FindSection(const std::string &section) const;
    // Index of the key's line in the section that starts at header, or -1.
    long FindKey(long header, const std::string &key) const;
    // One past the last line of the section that starts at header.
    std::size_t SectionEnd(long header) const;
    int Save() const;

    std::string m_strPath;
    std::vector<Line> m_lines;
};

} // namespace Platform
