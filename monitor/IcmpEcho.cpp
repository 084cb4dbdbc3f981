/*
 * Sends ICMP echoes in two ways and turns each outcome into one result code. The plain way makes
 * sure the service is loaded, fetches its entry points and sends through a handle kept per thread,
 * repeating the echo while resources are short. The cancellable way opens a socket for the single
 * call and waits in short slices, so that it can ask between them whether to stop. The load
 * result, the entry points and the flag for the one-time notice are shared by all threads; handles
 * are not.
 */
#include "monitor/IcmpEcho.h"

#include "platform/DescriptorWait.h"
#include "platform/IcmpEchoSocket.h"
#include "platform/SocketError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

const uint8_t ICMP_ECHO_DATA[ICMP_ECHO_DATA_SIZE] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i',
    'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '!', '@',
    '#', '$', '%', '^', '&', '*', '(', ')', '_', '=', 0,   0,   0,   0,   0,   0,   0};

namespace {

// The address of this table matters as well as its contents: SendEchoVia compares against it to
// decide whether the thread's kept handle may be used.
constexpr CIcmpEntryPoints ENTRY_POINTS = {
    Platform::IcmpCreateFile,
    Platform::IcmpCloseHandle,
    Platform::IcmpSendEcho,
};

// -1 not tried yet, else the result of loading. Entry points are published before the
// result, so a thread that reads 1 also sees them.
std::atomic<int> g_loaded{-1};
std::atomic<const CIcmpEntryPoints *> g_entryPoints{nullptr};
std::mutex g_loadLock;
// Guarded by g_loadLock.
bool g_missing = false;

struct StatusText
{
    int code;
    const char *text;
};

// A code that is not listed here is written as a number by GetIcmpStatusText.
constexpr StatusText STATUS_TEXTS[] = {
    {11001, "buffer too small"},
    {11002, "network unreachable"},
    {11003, "host unreachable"},
    {11004, "protocol unreachable"},
    {11005, "port unreachable"},
    {11006, "no resources"},
    {11007, "bad option"},
    {11008, "hardware error"},
    {11009, "packet too big"},
    {11010, "timed out"},
    {11011, "bad request"},
    {11012, "bad route"},
    {11013, "TTL expired during transit"},
    {11014, "TTL expired during reassembly"},
    {11015, "parameter problem"},
    {11016, "source quench"},
    {11017, "option too big"},
    {11018, "bad destination"},
};

// The thread's own handle on the platform's service, opened by its first echo and closed when
// the thread ends: opening a socket per echo would cost more than the echo itself on a LAN.
// Entry points handed in get a handle per echo, so their bookkeeping sees every one closed.
class CThreadHandle
{
public:
    ~CThreadHandle() { Drop(); }
    Platform::IcmpHandle Get()
    {
        // A socket stays in the network namespace it was opened in, so a changed generation makes
        // the kept handle stale. The number is read before opening: a change in between leaves the
        // older number stored, and the next call opens again.
        const uint32_t generation = Platform::NetworkNamespaceGeneration();
        if (m_handle && generation != m_generation)
            Drop();
        if (!m_handle) {
            // A failed open leaves the handle null, so the thread's next echo tries again.
            m_handle = Platform::IcmpCreateFile();
            m_generation = generation;
        }
        return m_handle;
    }
    void Drop()
    {
        if (m_handle)
            Platform::IcmpCloseHandle(m_handle);
        // Cleared so that a later Drop, or the destructor at thread end, does not close the same
        // handle twice.
        m_handle = nullptr;
    }

private:
    Platform::IcmpHandle m_handle = nullptr;
    uint32_t m_generation = 0;
};

thread_local CThreadHandle t_handle;

} // namespace

int LoadIcmpLibrary()
{
    // Once a result is known, callers return here without taking the lock.
    const int loaded = g_loaded.load(std::memory_order_acquire);
    if (loaded >= 0)
        return loaded;
    std::lock_guard lock(g_loadLock);
    // Asked again under the lock: a thread that waited while another one loaded finds the result
    // already there.
    if (g_loaded.load(std::memory_order_relaxed) < 0) {
        const bool usable = !g_missing && Platform::IcmpLibraryAvailable();
        g_entryPoints.store(usable ? &ENTRY_POINTS : nullptr, std::memory_order_relaxed);
        g_loaded.store(usable ? 1 : 0, std::memory_order_release);
    }
    return g_loaded.load(std::memory_order_relaxed);
}

const CIcmpEntryPoints *GetIcmpEntryPoints()
{
    if (g_loaded.load(std::memory_order_acquire) != 1)
        return nullptr;
    return g_entryPoints.load(std::memory_order_relaxed);
}

void SetIcmpLibraryMissing(bool missing)
{
    // The lock keeps this from interleaving with a load in progress, which could otherwise store a
    // result based on the old flag.
    std::lock_guard lock(g_loadLock);
    g_missing = missing;
    g_loaded.store(-1, std::memory_order_release);
    g_entryPoints.store(nullptr, std::memory_order_relaxed);
}

int SendEcho(const sockaddr_in &address, int timeoutMs, int &responseTime)
{
    responseTime = 0;
    if (!LoadIcmpLibrary())
        return ICMP_LIBRARY_MISSING;
    const CIcmpEntryPoints *entry = GetIcmpEntryPoints();
    // SetIcmpLibraryMissing may have withdrawn the result since the check above, which leaves no
    // entry points to call.
    if (!entry)
        return ICMP_LIBRARY_MISSING;
    return SendEchoVia(*entry, address, timeoutMs, responseTime);
}

int SendEchoVia(const CIcmpEntryPoints &entryPoints, const sockaddr_in &address, int timeoutMs,
                int &responseTime)
{
    responseTime = 0;
    const CIcmpEntryPoints *entry = &entryPoints;
    // Decided by address, so another table holding the same functions still gets a handle per
    // echo.
    const bool threadHandle = entry == &ENTRY_POINTS;
    Platform::IcmpHandle handle = threadHandle ? t_handle.Get() : entry->IcmpCreateFile();
    if (!handle)
        return ICMP_NO_HANDLE;

    // A negative time-out would become a wait of weeks in the unsigned interface.
    const uint32_t timeout = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
    alignas(Platform::IcmpEchoReply) uint8_t replyBuffer[ICMP_REPLY_BUFFER_SIZE];
    int result = 0;
    // Attempts run from 0 to 3: at most four sends with three pauses of 100 ms, and each send has
    // the full time-out again.
    for (int attempt = 0;; ++attempt) {
        const uint32_t replies = entry->IcmpSendEcho(handle, address.sin_addr.s_addr,
                                                     ICMP_ECHO_DATA, ICMP_ECHO_DATA_SIZE, nullptr,
                                                     replyBuffer, sizeof(replyBuffer), timeout);
        if (replies > 0) {
            Platform::IcmpEchoReply reply;
            std::memcpy(&reply, replyBuffer, sizeof(reply));
            // A reply can itself report a failure, such as an unreachable host; its status is then
            // the result and the time stays 0.
            result = static_cast<int>(reply.status);
            if (reply.status == Platform::IP_SUCCESS)
                responseTime = static_cast<int>(reply.roundTripTime);
            break;
        }
        // Without a reply the reason is in the socket error, fetched before another call can
        // replace it.
        result = Platform::GetLastSocketError();
        if (result != static_cast<int>(Platform::IP_NO_RESOURCES) ||
            attempt == ICMP_NO_RESOURCES_RETRIES)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(ICMP_NO_RESOURCES_DELAY_MS));
    }
    // A handle opened for this echo is closed whatever the result. The thread's handle survives
    // network outcomes such as 11010, since a silent host says nothing against the socket, but not
    // local failures or codes outside 11001 to 11018.
    if (!threadHandle)
        entry->IcmpCloseHandle(handle);
    else if (result != 0 && (result == static_cast<int>(Platform::IP_HW_ERROR) ||
                             result == static_cast<int>(Platform::IP_NO_RESOURCES) ||
                             result == static_cast<int>(Platform::IP_BAD_OPTION) ||
                             result < 11001 || result > 11018))
        t_handle.Drop(); // a socket that failed locally is opened afresh by the next echo
    return result;
}

bool IsEchoUnsent(int result)
{
    return result == ICMP_LIBRARY_MISSING || result == ICMP_NO_HANDLE;
}

std::string EchoUnsentNotice()
{
    // Denied permission is asked about first because its text is more specific than the general
    // one below.
    if (Platform::IcmpPermissionDenied())
        return Platform::IcmpPermissionText();
    return "ICMP echo requests cannot be sent: no ICMP socket could be opened. Devices are not "
           "marked down while no echo can be sent.";
}

namespace {
std::atomic<bool> g_echoUnsentTold{false};
}

bool TakeEchoUnsentNoticeTurn()
{
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // arriving together just one gets true.
    return !g_echoUnsentTold.exchange(true);
}

void ResetEchoUnsentNotice()
{
    g_echoUnsentTold.store(false);
}

int SendEchoUntilCancelled(const sockaddr_in &address, int timeoutMs, int &responseTime,
                           const std::function<bool()> &cancelled)
{
    responseTime = 0;
    if (!LoadIcmpLibrary())
        return ICMP_LIBRARY_MISSING;
    std::unique_ptr<Platform::IIcmpEchoSocket> socket = Platform::OpenIcmpEchoSocket();
    if (!socket)
        return ICMP_NO_HANDLE;
    static std::atomic<uint16_t> s_sequence{0};
    // The counter is shared by all calls, which gives concurrent echoes different numbers; after
    // 65535 it wraps to 0.
    const uint16_t sequence = ++s_sequence;
    const uint32_t destination = address.sin_addr.s_addr;
    // Started before the send, because the response time is later taken from this deadline's
    // elapsed time.
    const Platform::CDeadline deadline(timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0);
    if (!socket->SendEcho(destination, sequence, ICMP_ECHO_DATA, ICMP_ECHO_DATA_SIZE)) {
        const int error = errno;
        return static_cast<int>(error == ENETUNREACH    ? Platform::IP_DEST_NET_UNREACHABLE
                                : error == EHOSTUNREACH ? Platform::IP_DEST_HOST_UNREACHABLE
                                                        : Platform::IP_HW_ERROR);
    }
    std::vector<Platform::IcmpEchoAnswer> answers;
    for (;;) {
        if (cancelled())
            return static_cast<int>(Platform::IP_REQ_TIMED_OUT);
        const int64_t left = deadline.Remaining();
        // The wait is the smaller of the time left and 50 ms: a time-out of 120 ms gives waits of
        // about 50, 50 and 20 ms, with cancelled() asked before each.
        socket->ReadAnswers(static_cast<int>(std::min<int64_t>(left, ICMP_CANCEL_CHECK_MS)),
                            answers);
        for (const Platform::IcmpEchoAnswer &answer : answers) {
            // Both sequence and destination must match; an answer belonging to another echo is
            // passed over and the waiting goes on.
            if (answer.sequence != sequence || answer.destination != destination)
                continue;
            if (answer.status == Platform::IP_SUCCESS)
                responseTime = static_cast<int>(deadline.Elapsed());
            return static_cast<int>(answer.status);
        }
        answers.clear();
        // Checked after the read, so even a time-out of 0 looks for an answer once.
        if (deadline.HasPassed())
            return static_cast<int>(Platform::IP_REQ_TIMED_OUT);
    }
}

// The longest listed text has 29 characters and fits with its terminating zero; snprintf would cut
// a longer one to the buffer size.
int GetIcmpStatusText(int code, char *buffer)
{
    for (const StatusText &entry : STATUS_TEXTS) {
        if (entry.code == code) {
            std::snprintf(buffer, ICMP_STATUS_TEXT_SIZE, "%s", entry.text);
            return code;
        }
    }
    std::snprintf(buffer, ICMP_STATUS_TEXT_SIZE, "%u", static_cast<unsigned>(code));
    return code;
}
