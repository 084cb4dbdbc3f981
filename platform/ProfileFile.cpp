/*
 * Keeps a profile file in memory as a list of lines, each tagged as header, key or other, so that
 * an edit touches only the lines concerned and the text of the rest is written back as it was
 * read. Reload() fills the list through ParseLine(); a value lookup goes from FindSection() to
 * FindKey(), which stops where SectionEnd() finds the next header. The writing methods change the
 * list first and then call Save(), so a failed save leaves the change in memory until the next
 * Reload().
 */
#include "ProfileFile.h"

#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>

namespace Platform {

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string &text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool SameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts keep negative char values out of tolower(), which is defined only for
               // unsigned char values and EOF.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string OneLine(const std::string &text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

} // namespace

CProfileFile::CProfileFile(std::string path)
    : m_strPath(std::move(path))
{
    Reload();
}

CProfileFile::Line CProfileFile::ParseLine(std::string text)
{
    Line line;
    const std::string trimmed = Trim(text);
    if (!trimmed.empty() && trimmed.front() == '[') {
        // A '[' without a ']' leaves the line as Other, so it neither ends the section above it
        // nor counts as a key, even when it holds '='.
        const std::size_t close = trimmed.find(']');
        if (close != std::string::npos) {
            line.kind = Line::Section;
            line.name = Trim(trimmed.substr(1, close - 1));
        }
    } else if (!trimmed.empty() && trimmed.front() != ';') {
        const std::size_t equals = trimmed.find('=');
        if (equals != std::string::npos) {
            line.kind = Line::Key;
            line.name = Trim(trimmed.substr(0, equals));
        }
    }
    line.text = std::move(text);
    return line;
}

void CProfileFile::Reload()
{
    m_lines.clear();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(m_strPath.c_str(), "rb"));
    if (!file)
        return;
    std::string text;
    std::size_t read = 0;
    int c;
    while (read < PROFILE_MAX_FILE && (c = std::fgetc(file.get())) != EOF) {
        ++read;
        if (c == '\n') {
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            m_lines.push_back(ParseLine(std::move(text)));
            text.clear();
        } else {
            text.push_back(static_cast<char>(c));
        }
    }
    // A last line without a line feed, or one cut off at PROFILE_MAX_FILE, is still in text here.
    if (!text.empty())
        m_lines.push_back(ParseLine(std::move(text)));
}

long CProfileFile::FindSection(const std::string &section) const
{
    const std::string name = Trim(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Section && SameName(m_lines[i].name, name))
            return static_cast<long>(i);
    }
    return -1;
}

std::size_t CProfileFile::SectionEnd(long header) const
{
    std::size_t i = static_cast<std::size_t>(header) + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

long CProfileFile::FindKey(long header, const std::string &key) const
{
    const std::string name = Trim(key);
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = static_cast<std::size_t>(header) + 1; i < end; ++i) {
        if (m_lines[i].kind == Line::Key && SameName(m_lines[i].name, name))
            return static_cast<long>(i);
    }
    return -1;
}

bool CProfileFile::HasSection(const std::string &section) const
{
    return FindSection(section) >= 0;
}

std::string CProfileFile::GetString(const std::string &section, const std::string &key,
                                    const std::string &defaultValue, std::size_t maxChars) const
{
    const long header = FindSection(section);
    const long line = header < 0 ? -1 : FindKey(header, key);
    if (line < 0)
        return defaultValue.substr(0, maxChars);
    const std::string &text = m_lines[static_cast<std::size_t>(line)].text;
    // Splits at the first '=', as ParseLine() did, so later ones belong to the value: "a=b=c"
    // gives "b=c".
    std::string value = Trim(text.substr(text.find('=') + 1));
    // The size test keeps a lone quote character from being taken as both the opening and the
    // closing one. Blanks inside the quotes survive, since trimming came first.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value.substr(0, maxChars);
}

int CProfileFile::GetInt(const std::string &section, const std::string &key, int defaultValue) const
{
    const long header = FindSection(section);
    if (header < 0 || FindKey(header, key) < 0)
        return defaultValue;
    const std::string value = GetString(section, key, {}, 64);
    std::size_t i = 0;
    // Blanks can still lead here when the value was quoted, because GetString() trims only outside
    // the quotes.
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        negative = value[i++] == '-';
    long long number = 0;
    // Capping at 2^40 on each digit keeps number * 10 within long long however many digits follow,
    // and the cap is still beyond int, so the final clamp turns it into INT_MAX or INT_MIN.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        number = std::min<long long>(number * 10 + (value[i] - '0'), 1LL << 40);
    if (negative)
        number = -number;
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

int CProfileFile::WriteString(const std::string &section, const std::string &key,
                              const std::string &value)
{
    const std::string sectionName = Trim(OneLine(section));
    const std::string keyName = Trim(OneLine(key));
    // A ']' would end the header early and a '=' would end the key early when the line is read
    // again; a key starting with '[' could be read as a header.
    if (sectionName.empty() || keyName.empty() || sectionName.find(']') != std::string::npos ||
        keyName.find('=') != std::string::npos || keyName.front() == '[')
        return 0;
    const std::string text = keyName + "=" + OneLine(value);
    long header = FindSection(sectionName);
    if (header < 0) {
        // Parts the new section from the text above it, unless the file is empty or already ends
        // with a blank line.
        if (!m_lines.empty() && !Trim(m_lines.back().text).empty())
            m_lines.push_back(ParseLine(std::string()));
        m_lines.push_back(ParseLine("[" + sectionName + "]"));
        m_lines.push_back(ParseLine(text));
        return Save();
    }
    const long line = FindKey(header, keyName);
    if (line >= 0) {
        m_lines[static_cast<std::size_t>(line)] = ParseLine(text);
        return Save();
    }
    // After the section's last key, ahead of the blank lines that part it from the next one.
    std::size_t at = SectionEnd(header);
    // The walk passes comments as well as blank lines, and stops right below the header when the
    // section holds no key.
    while (at > static_cast<std::size_t>(header) + 1 && m_lines[at - 1].kind != Line::Key)
        --at;
    m_lines.insert(m_lines.begin() + static_cast<long>(at), ParseLine(text));
    return Save();
}

int CProfileFile::WriteInt(const std::string &section, const std::string &key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

int CProfileFile::DeleteSection(const std::string &section)
{
    bool removed = false;
    // Searches afresh after each erase, since erasing shifts the indexes behind it; the loop ends
    // because each round removes one matching header.
    for (long header; (header = FindSection(section)) >= 0;) {
        m_lines.erase(m_lines.begin() + header,
                      m_lines.begin() + static_cast<long>(SectionEnd(header)));
        removed = true;
    }
    return removed ? Save() : 1;
}

int CProfileFile::Save() const
{
    QSaveFile file(QString::fromLocal8Bit(m_strPath.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    for (const Line &line : m_lines) {
        file.write(line.text.data(), static_cast<qint64>(line.text.size()));
        file.write("\r\n", 2);
    }
    // The writes are not tested one by one: QSaveFile remembers an error, and commit() then fails
    // and leaves the old file as it was.
    return file.commit() ? 1 : 0;
}

} // namespace Platform
