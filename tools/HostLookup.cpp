/*
 * Turns host texts into IPv4 addresses and back through the system resolver. LookUpHost tries
 * ParseDotted first and asks the resolver only for real names; ResolvePingHost builds on both and
 * adds the texts to display. No state is kept between calls, and addresses stay in network byte
 * order throughout.
 */
#include "tools/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// A text with a NUL in it would be looked up as its first part only.
bool HasNul(const std::string &text)
{
    return text.find('\0') != std::string::npos;
}

} // namespace

uint32_t CHostLookup::ParseDotted(const std::string &text)
{
    if (text.empty() || HasNul(text))
        return HOST_ADDRESS_NONE;
    in_addr address{};
    // The classic dotted reading: "10.1" and "0x7f.1" are addresses too.
    if (inet_aton(text.c_str(), &address) == 0)
        return HOST_ADDRESS_NONE;
    return address.s_addr;
}

uint32_t CHostLookup::LookUpHost(const std::string &host)
{
    const uint32_t dotted = ParseDotted(host);
    // For an empty text or one with a NUL, dotted is already HOST_ADDRESS_NONE, so one return
    // serves both outcomes.
    if (dotted != HOST_ADDRESS_NONE || host.empty() || HasNul(host))
        return dotted;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return HOST_ADDRESS_NONE;
    uint32_t address = HOST_ADDRESS_NONE;
    for (const addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    // The address was copied out by value, so the list can go before the result is checked.
    freeaddrinfo(result);
    // A zero first address is no address.
    return address == 0 ? HOST_ADDRESS_NONE : address;
}

std::string CHostLookup::ReverseName(uint32_t address)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes a missing name an error; otherwise the dotted digits would come back as if
    // they were a name.
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&socketAddress), sizeof socketAddress, name,
                    sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return std::string();
    return name;
}

std::string CHostLookup::DottedText(uint32_t address)
{
    in_addr in{};
    in.s_addr = address;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, dotted, sizeof dotted);
    return dotted;
}

CHostLookup::CPingHost CHostLookup::ResolvePingHost(const std::string &host)
{
    CPingHost result;
    result.m_strHostText = host;
    const uint32_t dotted = ParseDotted(host);
    if (dotted != HOST_ADDRESS_NONE) {
        result.m_dwAddress = dotted;
        // Keeps the text as typed: "10.1" stays "10.1" here, while a name gets the full dotted
        // form from DottedText.
        result.m_strAddressText = host;
        result.m_strHostText = ReverseName(dotted);
        result.m_bResolved = 1;
        return result;
    }
    const uint32_t address = LookUpHost(host);
    if (address != HOST_ADDRESS_NONE) {
        result.m_dwAddress = address;
        result.m_strAddressText = DottedText(address);
        result.m_bResolved = 1;
    }
    // An unknown name returns with its text kept, an empty address text and m_bResolved still 0.
    return result;
}
