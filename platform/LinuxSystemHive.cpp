/*
 * Describes the machine's TCP/IP setup as a registry tree, gathered from the resolver
 * configuration, the kernel's routing table, the network interface folder and the host name. Build
 * reads each source, has it parsed into plain lists and writes these as values below the Services
 * key. Interface names tie the parts together: they name the keys and select the routes whose
 * gateways go there. A source that cannot be read leaves its part empty instead of failing the
 * build, and environment variables can redirect each source.
 */
#include "platform/LinuxSystemHive.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr unsigned ARPHRD_LOOPBACK_TYPE = 772;
constexpr size_t HOST_NAME_BUFFER = 256;

// A variable that is set but empty counts as unset.
std::string EnvOr(const char *name, const char *fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? std::string(fallback) : value.toStdString();
}

// Appends to text, so a caller that reuses a string clears it first. O_NONBLOCK keeps the open
// from hanging on a named pipe, which the regular-file test then turns away. After a read error
// the result is false, but text keeps what was read before it.
bool ReadSmallFile(const std::string &path, std::string &text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Files under /proc report a size of 0, so read until the end or the limit.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    // A file longer than the limit is cut there and still counts as read; each read asks for no
    // more than the room left.
    while (ok && text.size() < SYSTEM_MAX_FILE_SIZE) {
        const ssize_t n =
            ::read(fd, buffer, std::min(sizeof buffer, SYSTEM_MAX_FILE_SIZE - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return ok;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The words are views into line and last only as long as the text behind it. No word is empty, and
// a blank line gives an empty list.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && IsBlank(line[p]))
            ++p;
        const size_t start = p;
        while (p < line.size() && !IsBlank(line[p]))
            ++p;
        if (p > start)
            words.push_back(line.substr(start, p - start));
    }
    return words;
}

// Empty lines are passed on too. A last line without a newline is still seen, and a final newline
// adds no extra line: "a\nb" and "a\nb\n" both give "a" and "b".
template<typename F>
void ForEachLine(std::string_view text, F f)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        f(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

// Eight digits fill 32 bits exactly, so the shift cannot lose any. On failure value is unchanged.
bool ParseHex32(std::string_view text, uint32_t &value)
{
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = (v << 4) | uint32_t(d);
    }
    value = v;
    return true;
}

// Nine digits reach at most 999999999, which fits an unsigned int without an overflow check. Signs
// and blanks are refused, and value is unchanged on failure.
bool ParseDecimal(std::string_view text, unsigned &value)
{
    if (text.empty() || text.size() > 9)
        return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    value = v;
    return true;
}

// Interface names become key names, so they must not hold the path separator.
bool IsUsableInterfaceName(std::string_view name)
{
    // IFNAMSIZ counts the terminating null, so a name has at most 15 characters. The two dot names
    // are the folder's own entries, which readdir also returns.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '\\' || c == '/' || uint8_t(c) < 0x20 || c == 0x7f;
    });
}

struct Interface
{
    std::string name;
    unsigned index;
};

// Lists the interfaces other than loopback, in index order because readdir promises none. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> ListInterfaces(const std::string &folder)
{
    std::vector<Interface> found;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsUsableInterfaceName(name) || found.size() >= SYSTEM_MAX_INTERFACES)
            continue;
        std::string text;
        unsigned type = 0;
        // Loopback is recognised by name or by hardware type. An interface whose type cannot be
        // read stays in the list.
        if (name == "lo" || (ReadSmallFile(folder + '/' + name + "/type", text) &&
                             ParseDecimal(Words(text).empty() ? "" : Words(text)[0], type) &&
                             type == ARPHRD_LOOPBACK_TYPE))
            continue;
        // Stays at the largest value when the index cannot be read or parsed, which sorts the
        // interface last; the name then decides between several of these.
        unsigned index = ~0u;
        text.clear();
        if (ReadSmallFile(folder + '/' + name + "/ifindex", text) && !Words(text).empty())
            ParseDecimal(Words(text)[0], index);
        found.push_back({name, index});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const Interface &a, const Interface &b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    std::vector<std::string> names;
    for (const Interface &i : found)
        names.push_back(i.name);
    return names;
}

std::string HostName()
{
    const QByteArray forced = qgetenv("KORRIMAT_HOSTNAME");
    if (!forced.isEmpty())
        return forced.toStdString();
    // gethostname need not terminate a name it cuts short; the last byte, withheld from it, stays
    // zero.
    char buffer[HOST_NAME_BUFFER] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

} // namespace

CLinuxSystemHive::Resolver CLinuxSystemHive::ParseResolvConf(std::string_view text)
{
    Resolver resolver;
    ForEachLine(text, [&](std::string_view line) {
        const std::vector<std::string_view> words = Words(line);
        // Looking at the first character is valid because Words returns no empty word.
        if (words.size() < 2 || words[0][0] == '#' || words[0][0] == ';')
            return;
        if (words[0] == "nameserver") {
            // Only IPv4 servers: the value has always held dotted addresses.
            in_addr address;
            const std::string server(words[1]);
            // A repeated server keeps its first place, so the order of preference in the file
            // survives.
            if (::inet_pton(AF_INET, server.c_str(), &address) == 1 &&
                std::find(resolver.nameServers.begin(), resolver.nameServers.end(), server) ==
                    resolver.nameServers.end())
                resolver.nameServers.push_back(server);
        } else if (words[0] == "domain" || words[0] == "search") {
            // The resolver uses whichever of the two comes last.
            resolver.domain = std::string(words[1]);
        }
    });
    // Drops the dot of a fully qualified name: "lan." becomes "lan", and a lone "." becomes empty.
    while (!resolver.domain.empty() && resolver.domain.back() == '.')
        resolver.domain.pop_back();
    return resolver;
}

std::vector<CLinuxSystemHive::Route> CLinuxSystemHive::ParseDefaultRoutes(std::string_view text)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; addresses are the
    // network-order words printed as host-order hex.
    std::vector<Route> routes;
    ForEachLine(text, [&](std::string_view line) {
        const std::vector<std::string_view> f = Words(line);
        uint32_t destination, gateway, flags, mask;
        unsigned metric;
        if (f.size() < 8 || !IsUsableInterfaceName(f[0]) || !ParseHex32(f[1], destination) ||
            !ParseHex32(f[2], gateway) || !ParseHex32(f[3], flags) || !ParseDecimal(f[6], metric) ||
            !ParseHex32(f[7], mask))
            return; // also the heading line
        // Keeps default routes only: destination and mask both 0, up, and through a gateway. A
        // default route straight onto a link has no gateway address to list.
        if (destination != 0 || mask != 0 || gateway == 0 || !(flags & RTF_UP) ||
            !(flags & RTF_GATEWAY))
            return;
        in_addr address;
        // The parsed number already has the memory layout wanted here. On a little-endian machine
        // the text 0100000A becomes 0x0100000A, stored as the bytes 0A 00 00 01, which is the
        // network order inet_ntop reads.
        address.s_addr = gateway;
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, dotted, sizeof dotted);
        routes.push_back({std::string(f[0]), dotted, metric});
    });
    // The lowest metric, the preferred route, comes first; a stable sort leaves routes of equal
    // metric in the table's order.
    std::stable_sort(routes.begin(), routes.end(),
                     [](const Route &a, const Route &b) { return a.metric < b.metric; });
    return routes;
}

CRegFile CLinuxSystemHive::Build()
{
    std::string text;
    // The result may be ignored: a missing file leaves text empty, and the parser makes an empty
    // resolver of that.
    ReadSmallFile(EnvOr("KORRIMAT_RESOLV_CONF", "/etc/resolv.conf"), text);
    const Resolver resolver = ParseResolvConf(text);
    // ReadSmallFile appends, so without this the routes would be parsed behind the resolver's
    // text.
    text.clear();
    ReadSmallFile(EnvOr("KORRIMAT_PROC_ROUTE", "/proc/net/route"), text);
    const std::vector<Route> routes = ParseDefaultRoutes(text);
    std::vector<std::string> interfaces =
        ListInterfaces(EnvOr("KORRIMAT_SYS_NET", "/sys/class/net"));
    // An interface known only from the routing table is added at the end; otherwise its gateway
    // would have no key to go to.
    for (const Route &r : routes) {
        if (std::find(interfaces.begin(), interfaces.end(), r.interface) == interfaces.end())
            interfaces.push_back(r.interface);
    }

    const std::string host = HostName();
    // A host name "box.lan" has its dot at 3 and splits into "box" and "lan". Without a dot,
    // substr(0, npos) below keeps the whole name and the domain comes from the resolver.
    const size_t dot = host.find('.');
    std::string domain = dot == std::string::npos ? std::string() : host.substr(dot + 1);
    if (domain.empty())
        domain = resolver.domain;
    std::string servers;
    for (const std::string &s : resolver.nameServers)
        servers += (servers.empty() ? "" : ",") + s;

    const std::string services = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services";
    const std::string parameters = services + "\\Tcpip\\Parameters";
    CRegFile file;
    file.SetValue(parameters, "Hostname", RegValue::String(host.substr(0, dot)));
    file.SetValue(parameters, "Domain", RegValue::String(domain));
    file.SetValue(parameters, "NameServer", RegValue::String(servers));
    // Bind follows the order of interfaces: by index, then those added from routes.
    std::vector<std::string> bind;
    for (const std::string &i : interfaces)
        bind.push_back("\\Device\\" + i);
    file.SetValue(services + "\\Tcpip\\Linkage", "Bind", RegValue::StringList(bind));
    for (const std::string &i : interfaces) {
        const std::string key = services + '\\' + i + "\\Parameters\\Tcpip";
        std::vector<std::string> gateways;
        // The routes are sorted by metric, so the preferred gateway comes first. One gateway
        // reached by routes of different metrics is listed once.
        for (const Route &r : routes) {
            if (r.interface == i &&
                std::find(gateways.begin(), gateways.end(), r.gateway) == gateways.end())
                gateways.push_back(r.gateway);
        }
        // An interface without a gateway still gets its key, but no DefaultGateway value, not even
        // an empty list.
        if (gateways.empty())
            file.CreateKey(key);
        else
            file.SetValue(key, "DefaultGateway", RegValue::StringList(gateways));
    }
    return file;
}

} // namespace Platform
