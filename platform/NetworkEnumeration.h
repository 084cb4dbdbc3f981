#pragma once

#include <memory>
#include <string>
#include <vector>

// The Network Neighborhood as discovery walks it: containers (here: the DNS-SD browse
// domains) that hold servers (the hosts announcing services in a domain). Answered by
// Avahi's client library while avahi-daemon runs; without the daemon every enumeration
// fails, which reads as an empty neighbourhood. Any thread; one walk per object at a time.

namespace Platform {

enum class NetDisplayType { Generic, Domain, Server };

struct CNetResource
{
    std::string strRemoteName;
    NetDisplayType nDisplayType = NetDisplayType::Generic;
    bool bContainer = false;
};

// Entries of one enumeration are capped; the walk caps its depth.
constexpr size_t NET_ENUM_MAX_ENTRIES = 4096;

class INetworkEnumeration
{
public:
    virtual ~INetworkEnumeration() = default;
    // The entries of a container, or of the top of the network when container is null.
    // False when the enumeration could not be opened.
    virtual bool Enumerate(const CNetResource *container, std::vector<CNetResource> &entries) = 0;
};

// The system's neighbourhood (Avahi).
std::unique_ptr<INetworkEnumeration> CreateNetworkEnumeration();

} // namespace Platform
