#pragma once

#include <cstdint>
#include <string>

// Name and address lookups the network tools make, IPv4 only. They wait for the resolver, so
// they run on a tool's worker thread, never on the user-interface thread. Thread-safe.
class CHostLookup
{
public:
    // All ones: no address. (Not NO_ADDRESS: <netdb.h> defines that as a macro.)
    static constexpr uint32_t HOST_ADDRESS_NONE = 0xFFFFFFFF;

    // The address (network byte order) of a dotted IPv4 text, HOST_ADDRESS_NONE when it is none.
    static uint32_t ParseDotted(const std::string &text);
    // A dotted text stands for itself, else the first IPv4 address of the name; HOST_ADDRESS_NONE
    // when the name is unknown.
    static uint32_t LookUpHost(const std::string &host);
    // The name of an address by reverse resolution, empty when none comes back.
    static std::string ReverseName(uint32_t address);
    static std::string DottedText(uint32_t address);

    // What the Ping tool shows for the host it was given.
    struct CPingHost
    {
        std::string m_strHostText;    // the Host column
        std::string m_strAddressText; // the IP Address column
        uint32_t m_dwAddress = HOST_ADDRESS_NONE;
        // 1 when an address is known.
        int m_bResolved = 0;
    };
    // A dotted address is taken as it is and its name looked up (empty when there is none);
    // a name keeps its text and gets its first address.
    static CPingHost ResolvePingHost(const std::string &host);
};
