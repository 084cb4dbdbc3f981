#include "monitor/ServiceCheck.h"

#include "monitor/DeviceItem.h"
#include "monitor/LocalAddresses.h"
#include "monitor/ProbeContext.h"
#include "platform/Clock.h"
#include "platform/DatagramExchange.h"
#include "platform/DescriptorWait.h"
#include "platform/SocketError.h"
#include "platform/StreamSocket.h"
#include "snmp/AsnCodec.h"
#include "snmp/SnmpEng.h"
#include "snmp/SnmpSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Platform;

namespace {

constexpr int DNS_MAX_NAME = 255;
constexpr int DNS_QUESTION_TAIL = 4; // type and class
constexpr int DNS_TYPE_SENT_AS_ANY = 10;
constexpr int DNS_TYPE_ANY = 255;
constexpr uint16_t DNS_FLAG_RECURSION_DESIRED = 0x0100;
constexpr unsigned char DNS_FLAG_RESPONSE = 0x80; // in the third octet
static_assert(DNS_HEADER_SIZE + DNS_MAX_NAME + DNS_QUESTION_TAIL <= UDP_REPLY_BUFFER_SIZE,
              "every encodable question fits the query buffer");

// "Cannot assign requested address", for a port number no socket can have.
constexpr int WSA_ADDRESS_NOT_AVAILABLE = 10049;

// A catalogue port may be any int32; cut to 16 bits it would test some other service.
bool IsPortNumber(int port)
{
    return port > 0 && port <= 65535;
}

void SetBlocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return;
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool IsCancelled(IProbeContext *context)
{
    return context && context->IsCancelled();
}

// The SNMP engine's second chance for port 161, for agents that ignore the one-datagram
// probe: three get-next requests, each waiting twice the probe time-out. Fills reason
// (SNMP_RESULT_TEXT_SIZE) with the engine's failure text; empty when no session could be
// set up.
int SnmpEngineFallback(IProbeContext *context, const CDeviceItem &device, const char *community,
                       int timeoutMs, char *reason)
{
    reason[0] = '\0';
    const unsigned long timeout =
        static_cast<unsigned long>(2 * static_cast<int64_t>(std::max(timeoutMs, 0)));
    CSnmpEng engine;
    if (!engine.Init(device.m_dwAddress, device.m_strAddress.c_str(), community, timeout))
        return 0;
    for (int attempt = 0; attempt < SNMP_FALLBACK_TRIES; ++attempt) {
        if (attempt > 0 && IsCancelled(context))
            return 0;
        char oid[SNMP_OID_TEXT_SIZE];
        std::snprintf(oid, sizeof oid, "%s",
                      attempt == 0 ? SNMP_FALLBACK_FIRST_OID : SNMP_FALLBACK_NEXT_OID);
        int type = 0;
        if (engine.GetNextObject(oid, reason, &type))
            return 1;
    }
    return 0;
}

// Version 2c and 3: an agent may answer only requests in the version and with the
// credentials it was given (v1 turned off, a v3 user alone), so the probe asks for what the
// one-datagram probe asks, in the device's version. Tried as often and as long as the
// version 1 probe and its second chance together. Any reply the session takes is an answer; a
// refusal (a wrong user or pass phrase) ends the tries at once with its reason.
int SnmpSessionProbe(IProbeContext *context, const CDeviceItem &device, const sockaddr_in &address,
                     const char *community, int timeoutMs, char *reason)
{
    reason[0] = '\0';
    CSnmpSecurity security = device.m_snmpSecurity;
    security.m_strCommunity = community;
    const CSnmpOid sysObjectId{1, 3, 6, 1, 2, 1, 1, 2};
    const int64_t timeout = std::max(timeoutMs, 0);
    for (int attempt = 0; attempt <= SNMP_FALLBACK_TRIES; ++attempt) {
        if (attempt > 0 && IsCancelled(context))
            return 0;
        const int64_t wait = attempt == 0 ? std::max<int64_t>(timeout, UDP_MIN_REPLY_WAIT_MS)
                                          : 2 * timeout;
        CSnmpSession session;
        if (!session.Open(address.sin_addr.s_addr, SNMP_PORT, security,
                          static_cast<unsigned long>(wait))) {
            std::snprintf(reason, SNMP_RESULT_TEXT_SIZE, "%s\r\n", session.ErrorText().c_str());
            return 0;
        }
        CSnmpMessagePdu reply;
        const SnmpResult result = session.GetNext({sysObjectId}, reply);
        if (result == SnmpResult::Ok)
            return 1;
        if (result != SnmpResult::Timeout) {
            std::snprintf(reason, SNMP_RESULT_TEXT_SIZE, "%s\r\n", session.ErrorText().c_str());
            return 0;
        }
        // Worded as the version 1 engine words its time-out.
        GetSocketErrorText(WSAEINTR, reason);
    }
    return 0;
}

void ReportInactive(IProbeContext *context, int port, const char *reason)
{
    if (!context)
        return;
    char text[64 + SNMP_RESULT_TEXT_SIZE];
    std::snprintf(text, sizeof text, "Port %d is inactive, %s", port, reason);
    context->ReportServiceFailure(text);
}

} // namespace

int TcpConnectTest(const sockaddr_in &address, int port, int timeoutMs, int fast)
{
    if (!IsPortNumber(port)) {
        SetLastSocketError(WSA_ADDRESS_NOT_AVAILABLE);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    sockaddr_in to = address;
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Without the fast flag the connect blocks in the kernel for as long as the handshake
    // takes; an interrupted one goes on in the background and is waited for to its end.
    // Only a clean end of the handshake counts as an answer, so a refusal reads as 10061; a
    // fast test's time-out reads as 10004.
    if (fast)
        SetBlocking(fd, false);
    const CDeadline deadline =
        fast ? CDeadline(static_cast<uint32_t>(std::max(timeoutMs, 0))) : CDeadline::Never();
    int result = -1;
    int error = 0;
    switch (ConnectWithDeadline(fd, to, deadline, error)) {
    case ConnectResult::Connected:
        result = 0;
        break;
    case ConnectResult::TimedOut:
        SetLastSocketError(WSAEINTR);
        break;
    case ConnectResult::Failed:
        SetLastSocketError(error);
        break;
    }
    if (fast)
        SetBlocking(fd, true);
    ::close(fd);
    return result;
}

int UdpExchange(const sockaddr_in &address, int port, unsigned char *buffer, int &length,
                int bufferSize, int timeoutMs, int &elapsedMs, int &errorCode)
{
    elapsedMs = 0;
    auto fail = [&](int code) {
        SetLastSocketError(code);
        errorCode = code;
        length = 0;
        elapsedMs = 0;
        return -1;
    };

    if (!IsPortNumber(port))
        return fail(WSA_ADDRESS_NOT_AVAILABLE);
    if (length < 0 || length > bufferSize)
        return fail(SocketErrorFromErrno(EINVAL));

    // Towards another host the probe leaves from the service's own port number when that is
    // free here; towards this computer that port may be the service itself, so any port.
    DatagramRequest request;
    request.peer = address;
    request.peer.sin_port = htons(static_cast<uint16_t>(port));
    request.localPort = IsLocalAddress(address.sin_addr.s_addr) ? 0 : request.peer.sin_port;
    request.anyPortWhenTaken = true;
    request.request = buffer;
    request.requestLength = length;
    request.reply = buffer;
    request.replyRoom = bufferSize;
    request.timeoutMs = static_cast<uint32_t>(
        timeoutMs <= UDP_MIN_REPLY_WAIT_MS ? UDP_MIN_REPLY_WAIT_MS : timeoutMs);
    const DatagramOutcome outcome = ExchangeDatagram(request);
    if (outcome.result != DatagramResult::Received)
        return fail(outcome.error);

    elapsedMs = static_cast<int>(outcome.elapsedMs);
    length = outcome.replyLength;
    if (port == DNS_PORT)
        return length > 0 ? 0 : 1;
    return 0;
}

int BuildDnsQuery(unsigned char *buffer, const char *name, int type)
{
    std::memset(buffer, 0, UDP_REPLY_BUFFER_SIZE);
    const uint16_t id = static_cast<uint16_t>(std::time(nullptr));
    buffer[0] = static_cast<unsigned char>(id >> 8);
    buffer[1] = static_cast<unsigned char>(id);
    buffer[2] = DNS_FLAG_RECURSION_DESIRED >> 8;
    buffer[3] = DNS_FLAG_RECURSION_DESIRED & 0xFF;
    buffer[5] = 1; // one question; no answers, authority or additional records

    // RFC 1035 3.1: labels of 1..63 octets, each after its length, ended by the root label;
    // "name." and "name" encode alike.
    int pos = DNS_HEADER_SIZE;
    const char *p = name ? name : "";
    if (p[0] == '.' && p[1] == '\0')
        ++p;
    while (*p) {
        const char *dot = std::strchr(p, '.');
        const std::size_t labelLength = dot ? static_cast<std::size_t>(dot - p) : std::strlen(p);
        if (labelLength == 0 || labelLength > DNS_MAX_LABEL)
            return 0;
        if (pos - DNS_HEADER_SIZE + 1 + int(labelLength) + 1 > DNS_MAX_NAME)
            return 0;
        buffer[pos++] = static_cast<unsigned char>(labelLength);
        std::memcpy(buffer + pos, p, labelLength);
        pos += int(labelLength);
        p += labelLength;
        if (*p == '.')
            ++p;
    }
    buffer[pos++] = 0;

    const uint16_t questionType =
        static_cast<uint16_t>(type == DNS_TYPE_SENT_AS_ANY ? DNS_TYPE_ANY : type);
    buffer[pos++] = static_cast<unsigned char>(questionType >> 8);
    buffer[pos++] = static_cast<unsigned char>(questionType);
    buffer[pos++] = 0;
    buffer[pos++] = DNS_CLASS_IN;
    return pos;
}

// RFC 1035 4.1.1: the header's id is the query's, and QR (the top bit of octet 2) is set.
bool IsDnsReplyTo(uint16_t id, const unsigned char *reply, int length)
{
    return reply && length >= DNS_HEADER_SIZE && (reply[0] << 8 | reply[1]) == id &&
           (reply[2] & DNS_FLAG_RESPONSE) != 0;
}

//  30 len                                    message
//     02 01 00                               version 0 (SNMPv1)
//     04 len community                       community
//     A1 18                                  GetNextRequest
//        02 01 r                             request id: low octet of the millisecond tick
//        02 01 00  02 01 00                  error status, error index
//        30 0D 30 0B 06 07 2B 06 01 02 01 01 02 05 00   1.3.6.1.2.1.1.2 = NULL
int BuildSnmpProbe(unsigned char *buffer, std::size_t bufferSize, const char *community)
{
    static constexpr unsigned char kVersion[] = {0x02, 0x01, 0x00};
    static constexpr unsigned char kPduAfterId[] = {
        0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0D, 0x30, 0x0B, 0x06,
        0x07, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x05, 0x00,
    };
    constexpr std::size_t kPduLength = 3 + sizeof kPduAfterId; // 24
    constexpr std::size_t kPduSize = 2 + kPduLength;

    const char *c = community ? community : "";
    const std::size_t communityLength = strnlen(c, SNMP_PROBE_MAX_SIZE + 1);
    if (communityLength > SNMP_PROBE_MAX_SIZE)
        return 0;
    const int communitySize =
        1 + CAsnCodec::LengthOctets(int(communityLength)) + int(communityLength);
    const int contentLength = int(sizeof kVersion) + communitySize + int(kPduSize);
    const std::size_t total = 1 + CAsnCodec::LengthOctets(contentLength) + contentLength;
    if (total > bufferSize || total > SNMP_PROBE_MAX_SIZE)
        return 0;

    // The codec writes the variable headers (X.690 8.1.3); the rest is fixed. The room was
    // counted above, so no build can fail.
    CAsnCodec codec;
    int room = int(total);
    unsigned char *out = codec.BuildHeader(buffer, room, 0x30, contentLength);
    out = std::copy(std::begin(kVersion), std::end(kVersion), out);
    room -= int(sizeof kVersion);
    out = codec.BuildHeader(out, room, 0x04, int(communityLength));
    out = std::copy(c, c + communityLength, out);
    *out++ = 0xA1;
    *out++ = static_cast<unsigned char>(kPduLength);
    *out++ = 0x02;
    *out++ = 0x01;
    *out++ = static_cast<unsigned char>(Platform::CClock::TickCount());
    out = std::copy(std::begin(kPduAfterId), std::end(kPduAfterId), out);
    return static_cast<int>(out - buffer);
}

int CheckService(IProbeContext *context, CDeviceItem &device, const sockaddr_in &address, int port,
                 int timeoutMs, const char *community, int fastNetwork)
{
    if (IsCancelled(context))
        return 0;

    if (port == DNS_PORT) {
        unsigned char buffer[UDP_REPLY_BUFFER_SIZE];
        int length = BuildDnsQuery(buffer, DNS_PROBE_NAME, DNS_TYPE_PTR);
        const uint16_t id = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
        int elapsed = 0, error = 0;
        // Any datagram back is not yet a name server: a port that echoes or returns
        // garbage must not read as one.
        return UdpExchange(address, port, buffer, length, sizeof buffer, timeoutMs, elapsed,
                           error) == 0 &&
                       IsDnsReplyTo(id, buffer, length)
                   ? 1
                   : 0;
    }

    if (port == SNMP_PORT && device.m_snmpSecurity.m_nVersion != 0) {
        char reason[SNMP_RESULT_TEXT_SIZE] = {};
        if (SnmpSessionProbe(context, device, address, community ? community : "", timeoutMs,
                             reason))
            return 1;
        if (IsCancelled(context))
            return 0;
        ReportInactive(context, port, reason);
        return 0;
    }

    if (port == SNMP_PORT) {
        // A long community makes a probe larger than the reply buffer.
        std::vector<unsigned char> buffer(UDP_REPLY_BUFFER_SIZE);
        int length = BuildSnmpProbe(buffer.data(), buffer.size(), community);
        if (length == 0) {
            buffer.resize(SNMP_PROBE_MAX_SIZE);
            length = BuildSnmpProbe(buffer.data(), buffer.size(), community);
            buffer.resize(std::max<std::size_t>(UDP_REPLY_BUFFER_SIZE, length));
        }
        int elapsed = 0, error = 0;
        if (length > 0 && UdpExchange(address, port, buffer.data(), length, int(buffer.size()),
                                      timeoutMs, elapsed, error) == 0)
            return 1;
        if (IsCancelled(context))
            return 0;
        char reason[SNMP_RESULT_TEXT_SIZE] = {};
        if (SnmpEngineFallback(context, device, community ? community : "", timeoutMs, reason))
            return 1;
        if (IsCancelled(context))
            return 0;
        ReportInactive(context, port, reason);
        return 0;
    }

    if (TcpConnectTest(address, port, timeoutMs, fastNetwork) == 0)
        return 1;
    char reason[500];
    GetSocketErrorText(GetLastSocketError(), reason);
    ReportInactive(context, port, reason);
    return 0;
}
