/*
 * Lists the network neighbourhood through the Avahi daemon, one level per call: browse domains
 * when there is no container, host names offering services when the container is a domain.
 * Enumerate opens the first browser and drives the poll loop on the calling thread. The callbacks
 * run inside that loop, so the shared CAvahiWalk needs no lock. Within a domain, service types
 * lead to service browsers, services to resolvers, and resolvers to host names. The loop ends when
 * nothing is pending or time runs out, and the names gathered by then are the result.
 */
#include "platform/NetworkEnumeration.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// The longest one enumeration listens for announcements: mDNS answers come within a second
// on a LAN, and a walk must not hang on a quiet network.
constexpr auto AVAHI_ENUM_TIME = std::chrono::milliseconds(2500);
// The longest one poll step sleeps before the loop looks at the deadline again, so a quiet network
// overruns AVAHI_ENUM_TIME by about one slice at most.
constexpr int AVAHI_POLL_SLICE_MS = 50;
// Service types and services looked at per domain.
constexpr size_t AVAHI_MAX_TYPES = 256;
constexpr size_t AVAHI_MAX_SERVICES = 4096;

// One enumeration's browsers; lives on the calling thread for the length of the call.
struct CAvahiWalk
{
    AvahiSimplePoll *poll = nullptr;
    AvahiClient *client = nullptr;
    // For one type with two services: 1 for the type browser, 2 with the service browser, 1 when
    // the types are done, 3 with two resolvers, 2 when the services are done, and 0 after both
    // resolvers answer.
    int pending = 0; // browsers and resolvers that have not said "all for now" yet
    size_t types = 0;
    size_t services = 0;
    std::set<std::string> names;
    // Keeps the names in the order they were first seen; the set beside it serves only to
    // recognise repeats.
    std::vector<std::string> ordered;

    void Add(const char *name)
    {
        // A host is reported once for each of its resolved services, so repeats are normal and the
        // set drops them. The size test comes before the insert, so neither container grows beyond
        // the limit.
        if (name && *name && names.size() < NET_ENUM_MAX_ENTRIES && names.insert(name).second)
            ordered.emplace_back(name);
    }
};

void OnDomain(AvahiDomainBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
              const char *domain, AvahiLookupResultFlags, void *data)
{
    auto *walk = static_cast<CAvahiWalk *>(data);
    // Other events, such as a removal, change neither the names nor the count, so a domain that
    // vanishes during the walk stays listed.
    if (event == AVAHI_BROWSER_NEW)
        walk->Add(domain);
    else if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE)
        --walk->pending;
}

void OnResolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol,
                AvahiResolverEvent event, const char *, const char *, const char *,
                const char *hostName, const AvahiAddress *, uint16_t, AvahiStringList *,
                AvahiLookupResultFlags, void *data)
{
    auto *walk = static_cast<CAvahiWalk *>(data);
    if (event == AVAHI_RESOLVER_FOUND)
        walk->Add(hostName);
    // A failed lookup counts as finished too, or one silent host would hold the walk until the
    // deadline. Freeing the resolver here keeps later answers from lowering the count a second
    // time.
    --walk->pending;
    avahi_service_resolver_free(resolver);
}

void OnService(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
               AvahiLookupResultFlags, void *data)
{
    auto *walk = static_cast<CAvahiWalk *>(data);
    if (event == AVAHI_BROWSER_NEW) {
        // The service is counted before the resolver is opened, so the 4096th still passes and the
        // 4097th does not. pending rises only when a resolver really exists, because a null one
        // would never call back to lower it.
        if (walk->services++ < AVAHI_MAX_SERVICES &&
            avahi_service_resolver_new(walk->client, interface, protocol, name, type, domain,
                                       AVAHI_PROTO_INET, AvahiLookupFlags(0), OnResolved, walk))
            ++walk->pending;
    } else if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) {
        --walk->pending;
    }
}

void OnServiceType(AvahiServiceTypeBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
                   const char *type, const char *domain, AvahiLookupResultFlags, void *data)
{
    auto *walk = static_cast<CAvahiWalk *>(data);
    if (event == AVAHI_BROWSER_NEW) {
        // Same rule as in OnService: a type beyond the limit, or one whose browser cannot be
        // opened, adds nothing to wait for.
        if (walk->types++ < AVAHI_MAX_TYPES &&
            avahi_service_browser_new(walk->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type, domain,
                                      AvahiLookupFlags(0), OnService, walk))
            ++walk->pending;
    } else if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) {
        --walk->pending;
    }
}

class CAvahiEnumeration : public INetworkEnumeration
{
public:
    // Appends to entries without clearing them. False means the poll, the client or the first
    // browser could not be created; a walk that finds nobody or runs out of time still returns
    // true.
    bool Enumerate(const CNetResource *container, std::vector<CNetResource> &entries) override
    {
        CAvahiWalk walk;
        walk.poll = avahi_simple_poll_new();
        if (!walk.poll)
            return false;
        int error = 0;
        walk.client = avahi_client_new(avahi_simple_poll_get(walk.poll), AvahiClientFlags(0),
                                       nullptr, nullptr, &error);
        if (!walk.client) {
            // No daemon: the neighbourhood is empty.
            avahi_simple_poll_free(walk.poll);
            return false;
        }
        bool opened;
        if (!container) {
            // The top: the browse domains, "local" always among them.
            walk.Add("local");
            opened = avahi_domain_browser_new(walk.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                              nullptr, AVAHI_DOMAIN_BROWSER_BROWSE,
                                              AvahiLookupFlags(0), OnDomain, &walk) != nullptr;
        } else {
            // The container's remote name is used as the domain to browse, which is what the top
            // level puts into its entries.
            opened = avahi_service_type_browser_new(walk.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                    container->strRemoteName.c_str(),
                                                    AvahiLookupFlags(0), OnServiceType,
                                                    &walk) != nullptr;
        }
        if (opened) {
            walk.pending = 1;
            const Clock::time_point deadline = Clock::now() + AVAHI_ENUM_TIME;
            while (walk.pending > 0 && Clock::now() < deadline) {
                // Nonzero means the poll loop failed or was told to quit; the names found so far
                // are still returned.
                if (avahi_simple_poll_iterate(walk.poll, AVAHI_POLL_SLICE_MS) != 0)
                    break;
            }
        }
        // Frees every browser and resolver still open.
        avahi_client_free(walk.client);
        // Freed after the client, whose watches and timers are registered with this poll.
        avahi_simple_poll_free(walk.poll);
        if (!opened)
            return false;
        for (const std::string &name : walk.ordered) {
            CNetResource entry;
            entry.strRemoteName = name;
            // Domains are marked as containers, so a caller can pass one back to list its hosts;
            // hosts are the leaves.
            entry.nDisplayType = container ? NetDisplayType::Server : NetDisplayType::Domain;
            entry.bContainer = !container;
            entries.push_back(std::move(entry));
        }
        return true;
    }
};

} // namespace

std::unique_ptr<INetworkEnumeration> CreateNetworkEnumeration()
{
    return std::make_unique<CAvahiEnumeration>();
}

} // namespace Platform
