#pragma once

#include "platform/Icmp.h"

#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>

// The echo engine every reachability test goes through: loads the ICMP service once per
// process, sends one echo and names ICMP statuses. Called from poll threads, the discovery
// thread and the tools at the same time: each thread echoes through one handle of its own,
// kept from its first echo to its end; only the loaded entry points are shared.

// The echo payload: 48 characters followed by seven zero bytes.
constexpr int ICMP_ECHO_DATA_SIZE = 55;
extern const uint8_t ICMP_ECHO_DATA[ICMP_ECHO_DATA_SIZE];
// One reply record and the echoed data fit, with room for an error report.
constexpr int ICMP_REPLY_BUFFER_SIZE = 110;
static_assert(ICMP_REPLY_BUFFER_SIZE >= Platform::IcmpReplyBufferSize(ICMP_ECHO_DATA_SIZE));
// A status text fits this many characters including the terminating zero.
constexpr int ICMP_STATUS_TEXT_SIZE = 32;
// "no resources" is passing: an echo is repeated after a pause, at most this many times.
constexpr int ICMP_NO_RESOURCES_RETRIES = 3;
constexpr int ICMP_NO_RESOURCES_DELAY_MS = 100;
// SendEcho's results besides 0 and the ICMP statuses.
constexpr int ICMP_NO_HANDLE = 10065;
constexpr int ICMP_LIBRARY_MISSING = -1;

// The three entry points of the loaded ICMP service.
struct CIcmpEntryPoints
{
    Platform::IcmpHandle (*IcmpCreateFile)();
    bool (*IcmpCloseHandle)(Platform::IcmpHandle handle);
    uint32_t (*IcmpSendEcho)(Platform::IcmpHandle handle, uint32_t destination,
                             const void *requestData, uint16_t requestSize,
                             const Platform::IcmpRequestOptions *options, void *replyBuffer,
                             uint32_t replySize, uint32_t timeoutMs);
};

// 1 when the ICMP service can be used. Loads it on the first call only, also when several
// threads ask at once; later calls return the remembered result.
int LoadIcmpLibrary();
// The entry points once LoadIcmpLibrary() returned 1, else nullptr.
const CIcmpEntryPoints *GetIcmpEntryPoints();

// Sends one echo with the standard payload to the address part of address. Returns 0 when
// the host answered (responseTime is then the round-trip time in ms), the ICMP status
// 11001..11018 of the failure (11010 when nothing came in time), 10065 when no handle could
// be opened and -1 when the ICMP service is missing. responseTime is 0 unless the host
// answered. Goes through the loaded service, on the thread's own handle.
int SendEcho(const sockaddr_in &address, int timeoutMs, int &responseTime);
// The same through the echo service handed in, on a handle per echo.
int SendEchoVia(const CIcmpEntryPoints &entryPoints, const sockaddr_in &address, int timeoutMs,
                int &responseTime);

// True for SendEcho's results that mean no echo went out (no service, no socket): the device
// gave no answer either way, so it must not be counted as down.
bool IsEchoUnsent(int result);
// What the user is told, once, when echoes cannot be sent: the permission that is missing
// and how to allow it, or why no ICMP socket could be opened.
std::string EchoUnsentNotice();
// True for the first caller in the process only (the notice is told once); the reset is a
// test seam.
bool TakeEchoUnsentNoticeTurn();
void ResetEchoUnsentNotice();

// SendEcho that gives up as soon as cancelled() says so (asked every
// ICMP_CANCEL_CHECK_MS): a tool's echo with a long time-out need not be waited out when its
// run is over. The result of a cancelled echo is IP_REQ_TIMED_OUT and means nothing.
constexpr int ICMP_CANCEL_CHECK_MS = 50;
int SendEchoUntilCancelled(const sockaddr_in &address, int timeoutMs, int &responseTime,
                           const std::function<bool()> &cancelled);

// Writes the words for an ICMP status into buffer (at least ICMP_STATUS_TEXT_SIZE
// characters); any other code as its decimal number. Returns code.
int GetIcmpStatusText(int code, char *buffer);

// Test seam: forgets the remembered load result; while missing is set, loading fails as if
// the ICMP service were absent.
void SetIcmpLibraryMissing(bool missing);
