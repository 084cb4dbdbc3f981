/*
 * Pings a list of addresses from one worker thread while the caller collects the outcomes in list
 * order. Run sends the requests, matches answers to them and expires the rest; Resolve stores each
 * outcome in m_states under m_lock and wakes Next, which walks the same array with m_nReported.
 * Start has to come before outcomes can arrive, and Stop or destruction ends both sides early.
 */
#include "discovery/IcmpSweep.h"

#include "monitor/IcmpEcho.h"

#include <chrono>
#include <deque>
#include <random>

using Clock = std::chrono::steady_clock;

CIcmpSweep::CIcmpSweep(std::vector<uint32_t> addresses, int timeoutMs,
                       IcmpEchoSocketFactory factory)
    : m_addresses(std::move(addresses))
    , m_nTimeoutMs(timeoutMs > 0 ? timeoutMs : 0)
    , m_factory(std::move(factory))
    , m_states(m_addresses.size(), STATE_WAITING)
{
    if (!m_factory)
        m_factory = [] { return Platform::OpenIcmpEchoSocket(); };
}

CIcmpSweep::~CIcmpSweep()
{
    // The thread uses this object's members, so it must be joined before they go; joinable is
    // false if Start was never called.
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CIcmpSweep::Start()
{
    // Call this once: assigning over a thread that is still joinable terminates the process.
    m_thread = std::thread([this] { Run(); });
}

void CIcmpSweep::Stop()
{
    m_bStop = true;
    m_changed.notify_all();
}

CIcmpSweep::Result CIcmpSweep::Next(int waitMs)
{
    if (m_bStop || m_nReported >= m_addresses.size())
        return Result::End;
    std::unique_lock lock(m_lock);
    // Only the next address in the list counts. If the second answers first, Next stays Pending
    // until the first is resolved too.
    const auto known = [&] {
        return m_bStop || m_bEnded || m_states[m_nReported] != STATE_WAITING;
    };
    m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), known);
    if (m_bStop)
        return Result::End;
    const uint8_t state = m_states[m_nReported];
    // The cursor does not move here, so the next call asks about the same address.
    if (state == STATE_WAITING)
        return m_bEnded ? Result::End : Result::Pending;
    ++m_nReported;
    return state == STATE_ANSWERED ? Result::Answered : Result::Silent;
}

void CIcmpSweep::Resolve(size_t index, uint8_t state)
{
    std::lock_guard lock(m_lock);
    m_states[index] = state;
    m_changed.notify_all();
}

void CIcmpSweep::Run()
{
    std::unique_ptr<Platform::IIcmpEchoSocket> socket = m_factory();
    const size_t count = m_addresses.size();
    // Without a socket nothing can answer: every address is silent.
    if (!socket) {
        for (size_t i = 0; i < count && !m_bStop; ++i)
            Resolve(i, STATE_SILENT);
    }

    struct CInFlight
    {
        size_t index;
        Clock::time_point deadline;
    };
    // Requests expire in the order they were sent, since they all wait the same time.
    std::deque<CInFlight> inFlight;
    // The address a sequence number was last used for while it waits, else -1.
    std::vector<int64_t> bySequence(65536, -1);
    uint16_t firstSequence = 0;
    try {
        // random_device may throw where no entropy source is available; the clock then supplies
        // the start.
        firstSequence = static_cast<uint16_t>(std::random_device()());
    } catch (...) {
        firstSequence = static_cast<uint16_t>(Clock::now().time_since_epoch().count());
    }
    int waiting = 0;
    size_t next = 0;
    const auto pace = std::chrono::microseconds(m_nPaceUs);
    const auto timeout = std::chrono::milliseconds(m_nTimeoutMs);
    Clock::time_point nextSend = Clock::now();
    std::vector<Platform::IcmpEchoAnswer> answers;

    while (socket && !m_bStop) {
        Clock::time_point now = Clock::now();
        // A request needs a free window slot and its send time. After a stall of 50 paces, the
        // first send sets nextSend to four paces ago, so at most six go out in this round.
        while (next < count && waiting < m_nWindow && now >= nextSend) {
            // The sum wraps at 16 bits: start 65000 and index 600 give sequence 64. Expiry below
            // repeats this formula to find the slot again.
            const uint16_t sequence = static_cast<uint16_t>(firstSequence + next);
            if (bySequence[sequence] >= 0)
                break; // that number still waits for its answer (an enormous time-out)
            if (socket->SendEcho(m_addresses[next], sequence, ICMP_ECHO_DATA,
                                 ICMP_ECHO_DATA_SIZE)) {
                bySequence[sequence] = static_cast<int64_t>(next);
                inFlight.push_back({next, now + timeout});
                ++waiting;
            } else {
                Resolve(next, STATE_SILENT);
            }
            ++next;
            // Catching up after a stall sends a few requests at once, never a flood.
            nextSend = std::max(nextSend + pace, now - 4 * pace);
        }
        while (!inFlight.empty() && inFlight.front().deadline <= now) {
            const size_t index = inFlight.front().index;
            const uint16_t sequence = static_cast<uint16_t>(firstSequence + index);
            // An answered request stays in the queue until its deadline, and its number may since
            // serve a later index. Comparing the index keeps it from being resolved or counted
            // twice.
            if (bySequence[sequence] == static_cast<int64_t>(index)) {
                bySequence[sequence] = -1;
                --waiting;
                Resolve(index, STATE_SILENT);
            }
            inFlight.pop_front();
        }
        if (next >= count && inFlight.empty())
            break;

        // The slice bounds the wait, so a stop is noticed even when no send or deadline is near.
        Clock::time_point wake = now + std::chrono::milliseconds(ICMP_SWEEP_SLICE_MS);
        if (next < count && waiting < m_nWindow)
            wake = std::min(wake, nextSend);
        if (!inFlight.empty())
            wake = std::min(wake, inFlight.front().deadline);
        // Rounding up turns 0.3 ms into 1 ms; rounding down would give 0 and spin until the moment
        // came.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        answers.clear();
        socket->ReadAnswers(static_cast<int>(std::max<int64_t>(wait.count(), 0)), answers);
        for (const Platform::IcmpEchoAnswer &answer : answers) {
            const int64_t index = bySequence[answer.sequence];
            // Late or repeated answers find -1 here, and one from another destination leaves the
            // request waiting.
            if (index < 0 || m_addresses[static_cast<size_t>(index)] != answer.destination)
                continue;
            bySequence[answer.sequence] = -1;
            --waiting;
            Resolve(static_cast<size_t>(index),
                    answer.status == Platform::IP_SUCCESS ? STATE_ANSWERED : STATE_SILENT);
        }
    }
    std::lock_guard lock(m_lock);
    // After a stop some states remain waiting; this flag lets Next return End instead of Pending
    // for them.
    m_bEnded = true;
    m_changed.notify_all();
}
