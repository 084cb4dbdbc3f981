#include "discovery/DiscoveryText.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>

namespace {

bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

char Lower(char c)
{
    // The cast matters: tolower is undefined for a negative char other than EOF, which bytes above
    // 127 can be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

void ParseHostsLine(const std::string &line, int type, const HostSink &sink)
{
    size_t pos = 0;
    while (pos < line.size() && !IsBlankOrTab(line[pos]))
        ++pos;
    const std::string address = line.substr(0, pos);
    while (pos < line.size() && IsBlankOrTab(line[pos]))
        ++pos;
    size_t end = pos;
    while (end < line.size() && !IsBlankOrTab(line[end]))
        ++end;
    const std::string name = line.substr(pos, end - pos);
    if (!name.empty())
        sink(address, name, type);
}

bool IsHostsFileEntry(const std::string &line)
{
    // The length test comes first, so line[0] exists.
    return line.size() > HOSTS_LINE_MIN && line[0] != ';' && line[0] != '#' && line[0] != ' ';
}

void ParseAddressList(const std::string &text, bool isList, const std::vector<std::string> &list,
                      const std::string &prefix, int type, const HostSink &sink)
{
    unsigned n = 1;
    if (isList) {
        for (const std::string &s : list) {
            if (s.empty())
                break;
            ParseHostsLine(s + " " + prefix + std::to_string(n), type, sink);
            ++n;
        }
        return;
    }
    std::string rest = text;
    while (!rest.empty()) {
        std::string segment = rest.substr(0, rest.find(' '));
        const size_t comma = segment.find(',');
        if (comma != std::string::npos) {
            rest = rest.substr(comma + 1);
            segment.resize(comma);
        } else {
            rest.clear();
        }
        if (segment.empty())
            break;
        ParseHostsLine(segment + " " + prefix + std::to_string(n), type, sink);
        ++n;
    }
}

std::string StartPageHost(const std::string &page)
{
    static const std::string scheme = "http://";
    if (!StartsWithNoCase(page, scheme))
        return {};
    std::string host = page.substr(scheme.size());
    size_t cut = host.find('/');
    if (cut == std::string::npos)
        cut = host.find('\\');
    if (cut != std::string::npos)
        host.resize(cut);
    return host;
}

std::vector<CMailHost> ApplyMailRule(const std::string &pop3, const std::string &smtp)
{
    if (pop3.empty() && !smtp.empty())
        return {{smtp, "mail", 1}};
    if (!pop3.empty() && smtp.empty())
        return {{pop3, "mail", 2}};
    if (!pop3.empty() && !smtp.empty()) {
        // Servers differing only in letter case count as one host, so a single entry comes back.
        if (!EqualNoCase(pop3, smtp))
            return {{pop3, "pop3", 2}, {smtp, "smtp", 2}};
        return {{pop3, "mail", 1}};
    }
    return {};
}

std::string FormatAddress(unsigned a, unsigned b, unsigned c, unsigned d)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a, b, c, d);
    return text;
}

unsigned ParseDottedAddress(const std::string &text)
{
    // inet_addr also takes short forms: "10.1" reads as 10.0.0.1.
    const in_addr_t address = inet_addr(text.c_str());
    if (address == INADDR_NONE)
        return 0;
    return address;
}

bool IsUnusableNumericAddress(const std::string &text)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    return ParseDottedAddress(text) == 0;
}

bool EqualNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

bool StartsWithNoCase(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}
