#pragma once

#include <cstdint>
#include <string>

// The ICMP echo service the programs are written against: open a handle, send one echo
// request and wait for its answer, close the handle. A failure leaves its status (11001..11018)
// or socket error in the socket layer's last error of the calling thread.
//
// Echoes go out through an unprivileged ICMP datagram socket where net.ipv4.ping_group_range
// admits the process's group, else through a raw ICMP socket (root); the kind that worked is
// tried first by the next handle. Any number of threads
// may send at the same time, each through its own handle; one handle serves one thread at a
// time.

namespace Platform {

constexpr uint32_t IP_SUCCESS = 0;
constexpr uint32_t IP_BUF_TOO_SMALL = 11001;
constexpr uint32_t IP_DEST_NET_UNREACHABLE = 11002;
constexpr uint32_t IP_DEST_HOST_UNREACHABLE = 11003;
constexpr uint32_t IP_DEST_PROT_UNREACHABLE = 11004;
constexpr uint32_t IP_DEST_PORT_UNREACHABLE = 11005;
constexpr uint32_t IP_NO_RESOURCES = 11006;
constexpr uint32_t IP_BAD_OPTION = 11007;
constexpr uint32_t IP_HW_ERROR = 11008;
constexpr uint32_t IP_PACKET_TOO_BIG = 11009;
constexpr uint32_t IP_REQ_TIMED_OUT = 11010;
constexpr uint32_t IP_BAD_REQ = 11011;
constexpr uint32_t IP_BAD_ROUTE = 11012;
constexpr uint32_t IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr uint32_t IP_TTL_EXPIRED_REASSEM = 11014;
constexpr uint32_t IP_PARAM_PROBLEM = 11015;
constexpr uint32_t IP_SOURCE_QUENCH = 11016;
constexpr uint32_t IP_OPTION_TOO_BIG = 11017;
constexpr uint32_t IP_BAD_DESTINATION = 11018;

// The "don't fragment" bit of IcmpRequestOptions::flags.
constexpr uint8_t IP_FLAG_DF = 0x02;

// What a request may set in its IP header. A time-to-live of 0 keeps the system's default.
struct IcmpRequestOptions
{
    uint8_t ttl = 0;
    uint8_t tos = 0;
    uint8_t flags = 0;
};

// The reply record at the start of the reply buffer; the echoed data follows it directly.
// It holds no pointers, so callers may keep copies of it.
struct IcmpEchoReply
{
    uint32_t address; // network byte order: the host that answered or the router that reported
    uint32_t status;  // IP_SUCCESS or the 11001..11018 status the answer carried
    uint32_t roundTripTime; // milliseconds
    uint16_t dataSize;      // echoed bytes after the record; 0 for an error report
    uint8_t ttl;            // time-to-live of the answer, 0 when unknown
    uint8_t reserved;
};

// Room beyond record and request data: an error report carries at least 8 bytes of its own.
constexpr uint32_t ICMP_REPLY_EXTRA = 8;
// The largest request data one echo may carry.
constexpr uint16_t ICMP_MAX_REQUEST_DATA = 65500;

// The smallest reply buffer a request of that many data bytes needs.
constexpr uint32_t IcmpReplyBufferSize(uint16_t requestSize)
{
    return sizeof(IcmpEchoReply) + requestSize + ICMP_REPLY_EXTRA;
}

struct CIcmpHandle;
using IcmpHandle = CIcmpHandle *;

enum class IcmpSocketKind { Any, Datagram, Raw };

// A handle with a socket of its own, nullptr with the socket error as last error. Any kind:
// a datagram or a raw socket, the kind that worked last first; else that kind only.
IcmpHandle IcmpCreateFile();
IcmpHandle IcmpCreateFile(IcmpSocketKind kind);
// Sends one echo request to destination (network byte order) and waits at most timeoutMs
// for its answer. Returns 1 with the reply record (and echoed data) in replyBuffer when an
// echo reply or an ICMP error about this very request arrived; returns 0 otherwise, with
// the reason in the last error (IP_REQ_TIMED_OUT when nothing came in time).
uint32_t IcmpSendEcho(IcmpHandle handle, uint32_t destination, const void *requestData,
                      uint16_t requestSize, const IcmpRequestOptions *options, void *replyBuffer,
                      uint32_t replySize, uint32_t timeoutMs);
bool IcmpCloseHandle(IcmpHandle handle);

// "Loading the library": true when an ICMP socket of either kind (or of the given kind) can
// be opened.
bool IcmpLibraryAvailable();
bool IcmpLibraryAvailable(IcmpSocketKind kind);
// True when neither kind of ICMP socket may be opened by this process for lack of
// permission: its group is outside net.ipv4.ping_group_range and it lacks CAP_NET_RAW.
bool IcmpPermissionDenied();
// What is missing and how to allow it, in a few sentences naming the group range, the
// process's group and the capability (for the program at programPath; empty: this one).
std::string IcmpPermissionText(const std::string &programPath = {});

// The kind of socket the handle sends through.
IcmpSocketKind IcmpHandleSocketKind(IcmpHandle handle);

// A socket stays in the network namespace it was made in. Whoever moves a thread to another
// namespace (the tests' hosts) calls this, and handles kept from echo to echo are made afresh.
void NoteNetworkNamespaceChange();
uint32_t NetworkNamespaceGeneration();

} // namespace Platform
