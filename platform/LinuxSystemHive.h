#pragma once

#include "platform/RegFile.h"

#include <string>
#include <vector>

// Answers the TCP/IP keys of HKEY_LOCAL_MACHINE from the running system, for when no
// HKEY_LOCAL_MACHINE.reg exists. Reads its sources afresh on every call; any thread.
//
//   SYSTEM\CurrentControlSet\Services\Tcpip\Parameters
//       "Hostname"    string   the host name up to its first dot
//       "Domain"      string   the rest of the host name, else the resolver's domain or first
//                              search domain
//       "NameServer"  string   the resolver's IPv4 name servers, comma-separated
//   SYSTEM\CurrentControlSet\Services\Tcpip\Linkage
//       "Bind"        list     "\Device\<interface>" for every interface but the loopback
//   SYSTEM\CurrentControlSet\Services\<interface>\Parameters\Tcpip
//       "DefaultGateway" list  the interface's default routes' gateways, best metric first
//
// The sources can be pointed elsewhere, so tests never read this machine's configuration:
//   KORRIMAT_HOSTNAME     the host name (default: gethostname())
//   KORRIMAT_RESOLV_CONF  the resolver configuration (default /etc/resolv.conf)
//   KORRIMAT_PROC_ROUTE   the kernel's IPv4 routing table (default /proc/net/route)
//   KORRIMAT_SYS_NET      the folder of network interfaces (default /sys/class/net)

namespace Platform {

class CLinuxSystemHive
{
public:
    struct Resolver
    {
        std::vector<std::string> nameServers;
        std::string domain;
    };
    struct Route
    {
        std::string interface;
        std::string gateway;
        unsigned metric = 0;
    };

    // The hive as a file would hold it, under the root "HKEY_LOCAL_MACHINE".
    static CRegFile Build();

    // The parsers, each bounded by the text it is given.
    static Resolver ParseResolvConf(std::string_view text);
    static std::vector<Route> ParseDefaultRoutes(std::string_view text);
};

// Limits on what is read from the system's files.
constexpr size_t SYSTEM_MAX_FILE_SIZE = 1024 * 1024;
constexpr size_t SYSTEM_MAX_INTERFACES = 1024;

} // namespace Platform
