/*
 * Builds the list of this computer's own IPv4 addresses once, from loopback and a lookup of the
 * host name, and answers membership questions from that list without another lookup.
 */
#include "monitor/LocalAddresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <netdb.h>
#include <unistd.h>

namespace {

std::vector<uint32_t> CollectLocalAddresses()
{
    std::vector<uint32_t> list;
    list.push_back(htonl(INADDR_LOOPBACK));

    // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
    // it.
    char hostName[HOST_NAME_MAX + 1] = {};
    if (gethostname(hostName, sizeof hostName - 1) != 0 || hostName[0] == '\0')
        return list;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, or every address comes back once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0)
        return list;
    // Loopback counts towards the limit, leaving room for 255 resolved addresses.
    for (const addrinfo *ai = found; ai && list.size() < LOCAL_ADDRESS_MAX; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr)
            continue;
        const uint32_t address =
            reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
        if (std::find(list.begin(), list.end(), address) == list.end())
            list.push_back(address);
    }
    freeaddrinfo(found);
    return list;
}

} // namespace

const std::vector<uint32_t> &GetLocalAddresses()
{
    // Initialised once; concurrent first users wait until the list is complete.
    static const std::vector<uint32_t> s_addresses = CollectLocalAddresses();
    return s_addresses;
}

bool IsLocalAddress(uint32_t address)
{
    const std::vector<uint32_t> &list = GetLocalAddresses();
    return std::find(list.begin(), list.end(), address) != list.end();
}
