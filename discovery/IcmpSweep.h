#pragma once

#include "platform/IcmpEchoSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Echo requests kept in flight at once, and the pause between two requests: together they
// bound what a sweep puts on the wire (a thousand small packets a second at most), and a
// sweep of N silent addresses costs about one time-out plus N pauses.
constexpr int ICMP_SWEEP_WINDOW = 256;
constexpr int ICMP_SWEEP_PACE_US = 1000;
// The longest the sweep thread waits before it looks at its stop flag again.
constexpr int ICMP_SWEEP_SLICE_MS = 20;

using IcmpEchoSocketFactory = std::function<std::unique_ptr<Platform::IIcmpEchoSocket>()>;

// Sends one echo to each of a list of addresses through one ICMP socket, many in flight at
// once, and hands out the results in list order, whatever order the answers come in. An
// answer counts only for an address that was asked and is still waiting: a reply from
// elsewhere, or a second reply, adds nothing.
// The echoes run on a thread of the sweep's own; Next() and Stop() are called from one
// other thread (the scanner's). The lock guards the results.
class CIcmpSweep
{
public:
    enum class Result { Answered, Silent, Pending, End };

    // addresses in network byte order. factory: nullptr for the system's socket.
    CIcmpSweep(std::vector<uint32_t> addresses, int timeoutMs, IcmpEchoSocketFactory factory = {});
    // Stops the echoes and waits for the thread.
    ~CIcmpSweep();
    CIcmpSweep(const CIcmpSweep &) = delete;
    CIcmpSweep &operator=(const CIcmpSweep &) = delete;

    void Start();
    // The result of the next address in list order, waiting at most waitMs for it; Pending
    // when it is not known yet, End after the last address (or once stopped).
    Result Next(int waitMs);
    // Index of the address the last Answered or Silent was about.
    size_t GetIndex() const { return m_nReported - 1; }
    // Ends the echoes soon; Next() answers End from then on.
    void Stop();

    // Test seams for the pacing.
    void SetWindow(int window) { m_nWindow = window; }
    void SetPaceMicroseconds(int pace) { m_nPaceUs = pace; }

private:
    enum : uint8_t { STATE_WAITING, STATE_ANSWERED, STATE_SILENT };
    void Run();
    void Resolve(size_t index, uint8_t state);

    std::vector<uint32_t> m_addresses;
    int m_nTimeoutMs;
    int m_nWindow = ICMP_SWEEP_WINDOW;
    int m_nPaceUs = ICMP_SWEEP_PACE_US;
    IcmpEchoSocketFactory m_factory;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_states; // guarded
    bool m_bEnded = false;         // guarded: the thread left its loop
    size_t m_nReported = 0;        // only the consumer's thread
};
