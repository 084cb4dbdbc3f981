// The REGEDIT4 text format, as far as this parser reads it:
//
//   file      := "REGEDIT4" EOL { line EOL }            EOL is LF or CR LF
//   line      := blank | comment | key | value
//   comment   := ";" any*
//   key       := "[" path "]"                          path := name { "\" name }
//   value     := ( "@" | quoted ) "=" data
//   data      := quoted                                REG_SZ
//              | "dword:" 1*8hex                       REG_DWORD
//              | "hex" [ "(" 1*8hex ")" ] ":" bytes    any type, REG_BINARY without "(n)"
//   bytes     := [ byte { "," byte } [","] ]           byte := 1*2hex; a "\" at the end of a
//                                                      line continues the bytes on the next one
//   quoted    := '"' { char | "\\" | '\"' } '"'
//
// Strings are single-byte text, so hex(1) and hex(7) hold one byte per character; hex(7) is a
// list of NUL-terminated strings ended by an empty one. Key and value names match without
// regard to (ASCII) case, as the system's registry does. Whatever does not fit the grammar is
// kept as a verbatim line in its place and reported, never dropped.

#include "platform/RegFile.h"

#include "platform/TextUtil.h"

#include <algorithm>
#include <cstdio>

namespace Platform {

namespace {

constexpr unsigned REG_SZ_TYPE = 1;
constexpr unsigned REG_DWORD_TYPE = 4;
constexpr unsigned REG_MULTI_SZ_TYPE = 7;
constexpr size_t REG_MAX_TYPE_DIGITS = 8;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimCR(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view TrimLeft(std::string_view text)
{
    size_t p = 0;
    while (p < text.size() && IsSpace(text[p]))
        ++p;
    return text.substr(p);
}

std::string_view TrimRight(std::string_view text)
{
    size_t n = text.size();
    while (n > 0 && IsSpace(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string_view Trim(std::string_view text)
{
    return TrimRight(TrimLeft(text));
}

// 1 to maxDigits hex digits and nothing else.
bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t &value)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        v = (v << 4) | uint32_t(d);
    }
    value = v;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // Only text is folded, so prefix has to be given in lower case.
    return text.size() >= prefix.size() && FoldCase(text.substr(0, prefix.size())) == prefix;
}

// s[p] is the opening quote; on success p is just past the closing one.
bool ParseQuoted(std::string_view s, size_t &p, std::string &out)
{
    ++p;
    while (p < s.size()) {
        const char c = s[p];
        // A backslash before any other character stands for itself, so a quoted C:\maps reads the
        // same as C:\\maps; Quote() writes the doubled form.
        if (c == '\\' && p + 1 < s.size() && (s[p + 1] == '\\' || s[p + 1] == '"')) {
            out += s[p + 1];
            p += 2;
            continue;
        }
        if (c == '"') {
            ++p;
            return true;
        }
        out += c;
        ++p;
    }
    return false;
}

std::string Quote(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads comma-separated bytes of one or two hex digits. Empty text is a valid empty list, but an
// empty item between two commas is not: "1,,2" fails, while "1,2," gives two bytes. On failure
// bytes may already hold the items before the bad one.
bool ParseBytes(std::string_view text, std::string &bytes)
{
    text = Trim(text);
    size_t p = 0;
    while (p < text.size()) {
        size_t comma = text.find(',', p);
        const bool last = comma == std::string_view::npos;
        if (last)
            comma = text.size();
        uint32_t byte = 0;
        if (!ParseHexNumber(Trim(text.substr(p, comma - p)), 2, byte))
            return false;
        bytes += char(byte);
        p = comma + 1;
        if (last)
            break;
        // A trailing comma ends the list.
        if (Trim(text.substr(p)).empty())
            break;
    }
    return true;
}

bool IsBlankEntryLine(const std::string &line)
{
    return Trim(TrimCR(line)).empty();
}

// Lines that a continuation must not swallow: they start something of their own.
bool StartsOwnLine(std::string_view trimmed)
{
    // None of these can begin a list of hex bytes. ParseValueLines() stops in front of such a
    // line, so a stray '\' at the end of a value costs that value alone and the next key or value
    // is still read.
    return trimmed.empty() || trimmed[0] == '[' || trimmed[0] == '"' || trimmed[0] == '@' ||
           trimmed[0] == ';';
}

} // namespace

// Folds only A to Z and leaves other bytes alone, whatever the locale. The length stays the same,
// which SpellNewKey() and EnumKeys() rely on when they use a position found in a folded path on
// the path as spelled.
std::string FoldCase(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

RegValue RegValue::Dword(uint32_t value)
{
    RegValue v;
    v.type = RegType::Dword;
    v.dword = value;
    return v;
}

RegValue RegValue::String(std::string value)
{
    RegValue v;
    v.type = RegType::String;
    v.text = std::move(value);
    return v;
}

RegValue RegValue::StringList(std::vector<std::string> value)
{
    RegValue v;
    v.type = RegType::StringList;
    v.list = std::move(value);
    return v;
}

// A new file starts with one blank line after its header; AddSection() then finds a blank line in
// place and does not add a second one.
CRegFile::CRegFile()
{
    Entry blank;
    blank.raw.emplace_back();
    m_preamble.push_back(std::move(blank));
}

namespace {

// Parse() judges success by an empty why, not by the returned bool, and moves on by consumed,
// which starts at 1 so that a failure on the first line cannot hold its loop in place.
struct ValueParse
{
    size_t consumed = 1;
    std::string why;
};

// The value's name ("@" for the default value) and the data after its '='.
bool ParseValueName(std::string_view line, std::string &name, std::string_view &data,
                    ValueParse &result)
{
    size_t p = line.size() - TrimLeft(line).size();
    if (p >= line.size()) {
        result.why = "blank";
        return false;
    }
    if (line[p] == '@') {
        ++p;
    } else if (line[p] == '"') {
        if (!ParseQuoted(line, p, name)) {
            result.why = "unterminated value name";
            return false;
        }
    } else {
        result.why = "neither a key, a value nor a comment";
        return false;
    }
    while (p < line.size() && IsSpace(line[p]))
        ++p;
    if (p >= line.size() || line[p] != '=') {
        result.why = "no '=' after the value name";
        return false;
    }
    data = TrimLeft(line.substr(p + 1));
    return true;
}

// The value that hex bytes of a type stand for.
RegValue ValueOfBytes(uint32_t type, const std::string &bytes)
{
    if (type == REG_SZ_TYPE)
        return RegValue::String(bytes.substr(0, bytes.find('\0')));
    if (type == REG_MULTI_SZ_TYPE) {
        std::vector<std::string> list;
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find('\0', start);
            if (end == std::string::npos)
                end = bytes.size();
            if (end == start)
                break; // the empty string that ends the list
            list.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return RegValue::StringList(std::move(list));
    }
    if (type == REG_DWORD_TYPE && bytes.size() == 4)
        return RegValue::Dword(uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                               uint32_t(uint8_t(bytes[2])) << 16 |
                               uint32_t(uint8_t(bytes[3])) << 24);
    return RegValue(); // kept as its lines only
}

// hex[(type)]:bytes, continued by lines after a trailing backslash.
bool ParseHexValue(const std::vector<std::string_view> &lines, size_t i, std::string_view data,
                   RegValue &value, ValueParse &result)
{
    size_t q = 3;
    uint32_t type = 3; // REG_BINARY
    if (q < data.size() && data[q] == '(') {
        const size_t close = data.find(')', q);
        if (close == std::string_view::npos ||
            !ParseHexNumber(data.substr(q + 1, close - q - 1), REG_MAX_TYPE_DIGITS, type)) {
            result.why = "malformed hex value type";
            return false;
        }
        q = close + 1;
    }
    if (q >= data.size() || data[q] != ':') {
        result.why = "no ':' after hex";
        return false;
    }
    std::string byteText(data.substr(q + 1));
    for (;;) {
        const std::string_view t = TrimRight(byteText);
        if (t.empty() || t.back() != '\\')
            break;
        byteText.resize(t.size() - 1);
        if (i + result.consumed >= lines.size()) {
            result.why = "hex value continued past the end of the file";
            return false;
        }
        const std::string_view next = TrimLeft(TrimCR(lines[i + result.consumed]));
        if (StartsOwnLine(next)) {
            result.why = "hex value continued by a line of another kind";
            return false;
        }
        byteText += next;
        ++result.consumed;
    }
    std::string bytes;
    if (!ParseBytes(byteText, bytes)) {
        result.why = "malformed hex bytes";
        return false;
    }
    value = ValueOfBytes(type, bytes);
    return true;
}

// Parses the value that starts at lines[i], with its continuation lines. On failure
// result.consumed still covers the lines that belong to the broken value.
bool ParseValueLines(const std::vector<std::string_view> &lines, size_t i, std::string &name,
                     RegValue &value, ValueParse &result)
{
    std::string_view data;
    if (!ParseValueName(TrimCR(lines[i]), name, data, result))
        return false;

    if (!data.empty() && data[0] == '"') {
        size_t q = 0;
        std::string text;
        if (!ParseQuoted(data, q, text) || !Trim(data.substr(q)).empty()) {
            result.why = "malformed string value";
            return false;
        }
        value = RegValue::String(std::move(text));
        return true;
    }
    if (StartsWithNoCase(data, "dword:")) {
        uint32_t v = 0;
        if (!ParseHexNumber(TrimRight(data.substr(6)), 8, v)) {
            result.why = "malformed dword value";
            return false;
        }
        value = RegValue::Dword(v);
        return true;
    }
    if (!StartsWithNoCase(data, "hex")) {
        result.why = "unknown kind of value data";
        return false;
    }
    return ParseHexValue(lines, i, data, value, result);
}

} // namespace

// Fills section.path and section.folded from a trimmed line that starts with '['. When the line is
// refused both stay empty, so a lookup of a non-empty key passes the section by, yet Parse() still
// adds it: the values below it then belong to no usable key instead of to the key before.
void CRegFile::ParseSectionHeader(std::string_view line, Section &section, int lineNo,
                                  std::vector<Problem> *problems)
{
    const auto problem = [&](const char *what) {
        if (problems)
            problems->push_back({lineNo, what});
    };
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos || !Trim(line.substr(close + 1)).empty()) {
        problem("malformed key line");
        return;
    }
    std::string path(line.substr(1, close - 1));
    if (!path.empty() && path[0] == '-') {
        problem("key deletion line; its values are kept but not used");
        return;
    }
    // A path that normalising would alter, such as one with a trailing backslash, is refused
    // rather than mended, so an accepted path equals what the header line says.
    std::string normal = path;
    if (!NormaliseKey(normal) || normal != path) {
        problem("malformed key path; its values are kept but not used");
        return;
    }
    section.path = path;
    section.folded = FoldCase(path);
}

// Splits the text into lines and files each under the section above it, or under m_preamble before
// the first key. Lines keep their '\r', so Serialize() can give untouched ones back as they were;
// a final line without a line feed gains one there. The views in lines point into data, which has
// to live only as long as the call, since what is stored is copied.
CRegFile CRegFile::Parse(std::string_view data, std::vector<Problem> *problems)
{
    CRegFile file;
    if (data.empty())
        return file;
    file.m_preamble.clear();

    std::vector<std::string_view> lines;
    for (size_t pos = 0; pos < data.size();) {
        const size_t nl = data.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(data.substr(pos));
            break;
        }
        lines.push_back(data.substr(pos, nl - pos));
        pos = nl + 1;
    }

    size_t i = 0;
    // The first line decides the ending of lines written later; lines that were read keep their
    // own.
    file.m_crlf = !lines[0].empty() && lines[0].back() == '\r';
    if (TrimRight(TrimCR(lines[0])) == "REGEDIT4") {
        file.m_header = std::string(lines[0]);
        i = 1;
    } else {
        if (problems)
            problems->push_back({1, "no REGEDIT4 header line"});
        file.m_header = file.m_crlf ? "REGEDIT4\r" : "REGEDIT4";
        Entry blank;
        blank.raw.emplace_back(file.m_crlf ? "\r" : "");
        file.m_preamble.push_back(std::move(blank));
    }

    int current = -1; // index of the section being read
    // Looks the section up on each call, since m_sections can move its elements when one is added;
    // a kept reference would then dangle.
    const auto entries = [&]() -> std::vector<Entry> & {
        return current < 0 ? file.m_preamble : file.m_sections[size_t(current)].entries;
    };
    const auto keepVerbatim = [&](size_t from, size_t count) {
        for (size_t k = from; k < from + count; ++k) {
            Entry e;
            e.raw.emplace_back(lines[k]);
            entries().push_back(std::move(e));
        }
    };

    while (i < lines.size()) {
        const std::string_view t = TrimLeft(TrimCR(lines[i]));
        const int lineNo = int(i) + 1;
        if (t.empty() || t[0] == ';') {
            keepVerbatim(i, 1);
            ++i;
            continue;
        }
        if (t[0] == '[') {
            Section section;
            section.header = std::string(lines[i]);
            ParseSectionHeader(TrimRight(t), section, lineNo, problems);
            file.m_sections.push_back(std::move(section));
            current = int(file.m_sections.size()) - 1;
            ++i;
            continue;
        }
        Entry entry;
        ValueParse result;
        // The value may be well formed and still belong to no key; setting why sends it, with all
        // its continuation lines, to be kept verbatim.
        if (ParseValueLines(lines, i, entry.name, entry.value, result) && current < 0)
            result.why = "value outside any key";
        if (!result.why.empty()) {
            if (problems)
                problems->push_back({lineNo, result.why});
            keepVerbatim(i, result.consumed);
        } else {
            entry.isValue = true;
            entry.foldedName = FoldCase(entry.name);
            for (size_t k = i; k < i + result.consumed; ++k)
                entry.raw.emplace_back(lines[k]);
            entries().push_back(std::move(entry));
        }
        i += result.consumed;
    }
    return file;
}

void CRegFile::AppendLine(const std::string &line, std::string &out) const
{
    out += line;
    out += m_crlf ? "\r\n" : "\n";
}

// Renders a value that has no raw lines, as SetValue() leaves it. Dwords and one-line strings
// return early with a single line; strings with line breaks and string lists build bytes and a
// prefix, and share the hex writer at the end.
void CRegFile::AppendValue(const Entry &entry, std::string &out) const
{
    const std::string head = entry.name.empty() ? std::string("@=") : Quote(entry.name) + "=";
    std::string bytes;
    std::string prefix;
    switch (entry.value.type) {
    case RegType::Dword: {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", unsigned(entry.value.dword));
        AppendLine(head + text, out);
        return;
    }
    case RegType::String:
        if (entry.value.text.find_first_of("\r\n") == std::string::npos) {
            AppendLine(head + Quote(entry.value.text), out);
            return;
        }
        // A quoted string cannot span lines; hex(1) can hold any byte.
        prefix = head + "hex(1):";
        // The NUL ends the string in its hex form: the letter a, a line feed and the letter b
        // become hex(1):61,0a,62,00.
        bytes = entry.value.text + '\0';
        break;
    case RegType::StringList:
        prefix = head + "hex(7):";
        for (const std::string &s : entry.value.list)
            bytes += s + '\0';
        bytes += '\0';
        if (entry.value.list.empty())
            bytes = std::string(1, '\0');
        break;
    case RegType::Other:
        return; // only ever kept as read
    }

    static const char digits[] = "0123456789abcdef";
    std::string line = prefix;
    for (size_t k = 0; k < bytes.size(); ++k) {
        std::string token{digits[uint8_t(bytes[k]) >> 4], digits[uint8_t(bytes[k]) & 15]};
        if (k + 1 < bytes.size())
            token += ',';
        // The 1 is room for the '\' of a continued line. Testing k > 0 keeps the first byte on the
        // line of the name, so a long name can exceed the width but cannot leave a first line
        // without bytes.
        if (k > 0 && line.size() + token.size() + 1 > REG_MAX_LINE_WIDTH) {
            line += '\\';
            AppendLine(line, out);
            line = "  ";
        }
        line += token;
    }
    AppendLine(line, out);
}

std::string CRegFile::Serialize() const
{
    std::string out;
    const auto appendEntries = [&](const std::vector<Entry> &entries) {
        for (const Entry &e : entries) {
            // No raw lines means the value was set in memory. Other entries go out as they are
            // held, any '\r' included, with only the line feed put back.
            if (e.raw.empty()) {
                AppendValue(e, out);
                continue;
            }
            for (const std::string &line : e.raw) {
                out += line;
                out += '\n';
            }
        }
    };
    out += m_header;
    out += '\n';
    appendEntries(m_preamble);
    for (const Section &s : m_sections) {
        if (s.header.empty()) {
            AppendLine("[" + s.path + "]", out);
        } else {
            out += s.header;
            out += '\n';
        }
        appendEntries(s.entries);
    }
    return out;
}

bool CRegFile::NormaliseKey(std::string &key)
{
    size_t b = 0;
    size_t e = key.size();
    while (b < e && key[b] == '\\')
        ++b;
    while (e > b && key[e - 1] == '\\')
        --e;
    key = key.substr(b, e - b);
    if (key.empty() || key.find("\\\\") != std::string::npos)
        return false;
    // The length is given because the set starts with a NUL; a plain literal would end there and
    // hold no characters.
    return key.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
}

bool CRegFile::IsValidValueName(const std::string &name)
{
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
}

bool CRegFile::KeyExists(const std::string &key) const
{
    const std::string folded = FoldCase(key);
    for (const Section &s : m_sections) {
        if (s.folded.empty() || !s.folded.starts_with(folded))
            continue;
        // The next character must be a backslash, or A\Bc would pass as a key under A\B. When the
        // sizes differ, starts_with() has shown that folded is the shorter one, so the index is in
        // range.
        if (s.folded.size() == folded.size() || s.folded[folded.size()] == '\\')
            return true;
    }
    return false;
}

bool CRegFile::GetValue(const std::string &key, const std::string &name, RegValue &value) const
{
    const std::string folded = FoldCase(key);
    const std::string foldedName = FoldCase(name);
    // A later line wins over an earlier one, as when the file is imported.
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
        if (s->folded != folded)
            continue;
        // Both walks run backwards, over sections and over entries, so a repeated key as well as a
        // repeated name within it gives its last value.
        for (auto e = s->entries.rbegin(); e != s->entries.rend(); ++e) {
            if (e->isValue && e->foldedName == foldedName) {
                value = e->value;
                return true;
            }
        }
    }
    return false;
}

CRegFile::Section *CRegFile::LastSection(const std::string &foldedKey)
{
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
        if (s->folded == foldedKey)
            return &*s;
    }
    return nullptr;
}

// A new key takes the spelling of the parts of its path that already exist.
std::string CRegFile::SpellNewKey(const std::string &key) const
{
    // Works part by part from the root. With Root\Soft in the file, root\soft\New takes "Root" and
    // "Soft" from there and keeps "New", as no section matches the longer prefix; the result is
    // Root\Soft\New. Each replacement has the length of what it replaces, so start and end stay
    // valid.
    std::string spelled = key;
    const std::string folded = FoldCase(key);
    size_t start = 0;
    while (start < key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string::npos)
            end = key.size();
        const std::string_view prefix = std::string_view(folded).substr(0, end);
        for (const Section &s : m_sections) {
            if (!s.folded.empty() && s.folded.starts_with(prefix) &&
                (s.folded.size() == end || s.folded[end] == '\\')) {
                spelled.replace(start, end - start, s.path, start, end - start);
                break;
            }
        }
        start = end + 1;
    }
    return spelled;
}

void CRegFile::InsertValue(Section &section, Entry entry)
{
    // After the last line that is not blank, so the blank line between keys stays.
    size_t pos = section.entries.size();
    while (pos > 0 && !section.entries[pos - 1].isValue &&
           section.entries[pos - 1].raw.size() == 1 &&
           IsBlankEntryLine(section.entries[pos - 1].raw[0]))
        --pos;
    section.entries.insert(section.entries.begin() + std::ptrdiff_t(pos), std::move(entry));
}

// Appends a section for a key that the callers have found to have none. InsertValue() puts values
// ahead of its trailing blank entry, which then parts it from the next key. The returned reference
// is good only until another section is added.
CRegFile::Section &CRegFile::AddSection(const std::string &key)
{
    Entry blank;
    blank.raw.emplace_back(m_crlf ? "\r" : "");
    // Keys are separated by a blank line, as exports have them.
    std::vector<Entry> &last = m_sections.empty() ? m_preamble : m_sections.back().entries;
    const bool endsBlank = !last.empty() && !last.back().isValue && last.back().raw.size() == 1 &&
                           IsBlankEntryLine(last.back().raw[0]);
    if (!endsBlank)
        last.push_back(blank);
    Section section;
    section.path = SpellNewKey(key);
    section.folded = FoldCase(key);
    section.entries.push_back(std::move(blank));
    // This can move the existing sections, so last must not be used after it.
    m_sections.push_back(std::move(section));
    return m_sections.back();
}

// A key that exists only as the parent of another counts as existing: the result is false and it
// gets no line of its own.
bool CRegFile::CreateKey(const std::string &key)
{
    if (KeyExists(key))
        return false;
    AddSection(key);
    return true;
}

// Searches in the same backward order as GetValue(), so with duplicates it changes the very value
// that is read; an earlier duplicate stays as it is. False means that the value was already the
// same and its lines were left alone.
bool CRegFile::SetValue(const std::string &key, const std::string &name, const RegValue &value)
{
    const std::string folded = FoldCase(key);
    const std::string foldedName = FoldCase(name);
    for (auto s = m_sections.rbegin(); s != m_sections.rend(); ++s) {
        if (s->folded != folded)
            continue;
        for (auto e = s->entries.rbegin(); e != s->entries.rend(); ++e) {
            if (e->isValue && e->foldedName == foldedName) {
                // An undecoded value can compare equal without its raw bytes having been looked
                // at, so it is replaced in every case.
                if (e->value == value && e->value.type != RegType::Other)
                    return false;
                e->value = value;
                // Without this Serialize() would write the old lines again.
                e->raw.clear();
                return true;
            }
        }
    }
    // A key that exists only as the parent of others still needs a line of its own.
    Section *section = LastSection(folded);
    if (!section)
        section = &AddSection(key);
    Entry entry;
    entry.isValue = true;
    entry.name = name;
    entry.foldedName = foldedName;
    entry.value = value;
    InsertValue(*section, std::move(entry));
    return true;
}

bool CRegFile::DeleteValue(const std::string &key, const std::string &name)
{
    const std::string folded = FoldCase(key);
    const std::string foldedName = FoldCase(name);
    bool changed = false;
    for (Section &s : m_sections) {
        if (s.folded != folded)
            continue;
        const size_t before = s.entries.size();
        // Takes out every duplicate in every section of the key; one left behind would become the
        // value that GetValue() finds.
        std::erase_if(s.entries,
                      [&](const Entry &e) { return e.isValue && e.foldedName == foldedName; });
        changed = changed || s.entries.size() != before;
    }
    return changed;
}

// Lists the direct subkeys, including those that appear only inside a longer path: for the key A,
// the section A\B\C gives "B". Names come in order of first appearance and are spelled as they are
// there.
std::vector<std::string> CRegFile::EnumKeys(const std::string &key) const
{
    const std::string prefix = FoldCase(key) + '\\';
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (const Section &s : m_sections) {
        if (s.folded.size() <= prefix.size() || !s.folded.starts_with(prefix))
            continue;
        const size_t end = s.folded.find('\\', prefix.size());
        const size_t len = (end == std::string::npos ? s.folded.size() : end) - prefix.size();
        std::string f = s.folded.substr(prefix.size(), len);
        if (std::find(folded.begin(), folded.end(), f) != folded.end())
            continue;
        folded.push_back(std::move(f));
        names.push_back(s.path.substr(prefix.size(), len));
    }
    return names;
}

std::vector<std::string> CRegFile::EnumValueNames(const std::string &key) const
{
    const std::string foldedKey = FoldCase(key);
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (const Section &s : m_sections) {
        if (s.folded != foldedKey)
            continue;
        for (const Entry &e : s.entries) {
            // A repeated name is listed once, in the spelling and place of its first appearance,
            // although GetValue() takes the data of the last one.
            if (!e.isValue || std::find(folded.begin(), folded.end(), e.foldedName) != folded.end())
                continue;
            folded.push_back(e.foldedName);
            names.push_back(e.name);
        }
    }
    return names;
}

} // namespace Platform
