#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

// Tests one service of one device: port 53 by a DNS query, port 161 by an SNMP request (with
// the SNMP engine as a second chance), every other port by a TCP connection attempt.
// Runs on poll threads and the discovery thread at the same time: every call uses its own
// sockets and buffers, and the only shared state is the local address list.

class CDeviceItem;
class IProbeContext;

constexpr int DNS_PORT = 53;
constexpr int SNMP_PORT = 161;
constexpr const char *DNS_PROBE_NAME = "1.0.0.127.in-addr.arpa.";
constexpr int DNS_TYPE_PTR = 12;
constexpr int DNS_CLASS_IN = 1;
constexpr int DNS_HEADER_SIZE = 12;
constexpr int DNS_MAX_LABEL = 63;
// Both the DNS query buffer and the buffer a UDP reply is read into.
constexpr int UDP_REPLY_BUFFER_SIZE = 512;
// The UDP probes wait at least this long, whatever the configured time-out.
constexpr int UDP_MIN_REPLY_WAIT_MS = 4000;
constexpr const char *SNMP_FALLBACK_FIRST_OID = "1.3.6.1.2.1.1.3";
constexpr const char *SNMP_FALLBACK_NEXT_OID = "1.3.6.1.2.1.2.1";
constexpr int SNMP_FALLBACK_TRIES = 3;
// The probe must fit one UDP datagram (65,535 less the IPv4 and UDP headers).
constexpr std::size_t SNMP_PROBE_MAX_SIZE = 65507;

// 1 when the service answered, 0 otherwise (also at once when the context is cancelled).
// Port 161 is asked in the device's SNMP version, with its credentials (the community given
// here for v1 and v2c); in version 1 by the one-datagram probe and the engine's second chance.
// A TCP or SNMP failure is reported through the context as "Port %d is inactive, %s"; a
// failed DNS probe is not reported.
int CheckService(IProbeContext *context, CDeviceItem &device, const sockaddr_in &address, int port,
                 int timeoutMs, const char *community, int fastNetwork);

// 0 when a TCP connection was established, -1 otherwise with the reason in the socket
// layer's last error. With fast set the connect waits at most timeoutMs (10004 after that);
// without it the system's own connect time-out applies. A port outside 1..65535 fails with
// 10049.
int TcpConnectTest(const sockaddr_in &address, int port, int timeoutMs, int fast);

// Sends length octets of buffer to address:port over UDP and waits for one reply from there,
// at least UDP_MIN_REPLY_WAIT_MS. The reply overwrites the request and length becomes its
// length (0 on failure). Returns 0 on success, 1 for an empty reply from port 53, -1 on
// failure with errorCode set (10004 when no reply came in time, 10049 for a port outside
// 1..65535) and elapsedMs 0.
int UdpExchange(const sockaddr_in &address, int port, unsigned char *buffer, int &length,
                int bufferSize, int timeoutMs, int &elapsedMs, int &errorCode);

// A standard recursive DNS query for name and type into buffer (UDP_REPLY_BUFFER_SIZE
// octets); returns its length, or 0 when the name cannot be encoded (a label longer than 63
// characters, an empty label inside the name, or a name that does not fit).
int BuildDnsQuery(unsigned char *buffer, const char *name, int type);
// Whether the length octets of reply are a DNS response to the query with this id.
bool IsDnsReplyTo(uint16_t id, const unsigned char *reply, int length);

// An SNMPv1 GetNextRequest for sysObjectID (1.3.6.1.2.1.1.2) with the community into buffer;
// returns its length, or 0 when it does not fit bufferSize or one datagram. Communities of
// up to 96 characters give 33 + L octets with one-octet lengths; longer ones get long-form
// lengths so the message stays well formed.
int BuildSnmpProbe(unsigned char *buffer, std::size_t bufferSize, const char *community);
