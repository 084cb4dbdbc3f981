#pragma once

#include <functional>
#include <string>
#include <vector>

// The texts discovery reads hosts from: hosts-file lines, registry address lists, browser
// start pages and mail settings. Pure functions; any thread.

// Receives one host: address text, name, device type.
using HostSink = std::function<void(const std::string &address, const std::string &name, int type)>;

// Hosts-file lines longer than this are read in pieces of this many characters.
constexpr size_t HOSTS_LINE_MAX = 259;
// A hosts file is read up to this many bytes; the rest is not looked at.
constexpr size_t HOSTS_FILE_MAX = 16 * 1024 * 1024;
// A hosts-file line is looked at only when it is longer than this.
constexpr size_t HOSTS_LINE_MIN = 7;

// "address name ...": the address up to the first blank or tab, then the name after the
// blanks and tabs that follow, up to its own end. Nothing without a name.
void ParseHostsLine(const std::string &line, int type, const HostSink &sink);

// Whether a hosts-file line (cut at its line end) is parsed at all.
bool IsHostsFileEntry(const std::string &line);

// A registry value of addresses: every string of a list, or the text cut at its first blank,
// each comma-separated part in turn, "name" = prefix and a counter from 1. A part that
// starts empty ends the list.
void ParseAddressList(const std::string &text, bool isList, const std::vector<std::string> &list,
                      const std::string &prefix, int type, const HostSink &sink);

// The host of a browser start page: what follows "http://" up to the first "/" (or, without
// one, the first "\"); empty when the page does not begin with "http://".
std::string StartPageHost(const std::string &page);

// One host of the mail settings: text, prefix, type.
struct CMailHost
{
    std::string strHost;
    std::string strPrefix;
    int nType = 0;
};
// The hosts a POP3 server P and an SMTP server S stand for.
std::vector<CMailHost> ApplyMailRule(const std::string &pop3, const std::string &smtp);

// "%u.%u.%u.%u" of four octets.
std::string FormatAddress(unsigned a, unsigned b, unsigned c, unsigned d);
// The dotted reading of a text as the socket layer's inet_addr gives it (network byte order);
// 0 for texts that are not an address (and for 0.0.0.0 and 255.255.255.255, which are none
// to probe either).
unsigned ParseDottedAddress(const std::string &text);
// Digits and dots only, yet no address a host can have (10.0.0.300, 0.0.0.0,
// 255.255.255.255): such a text names nothing, not even by name.
bool IsUnusableNumericAddress(const std::string &text);

// Equal without regard to ASCII letter case.
bool EqualNoCase(const std::string &a, const std::string &b);
bool StartsWithNoCase(const std::string &text, const std::string &prefix);
