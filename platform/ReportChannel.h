#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>

namespace Platform {

// Runs call on target's thread and waits until it ran or was dropped with the target. Only
// CReportChannel calls it: every worker's report takes the same guarded path.
void InvokeBlocking(QObject *target, const std::function<void()> &call);

// The one way a worker thread reports: a blocking queued call on a guarded target. The target
// is an interface on a QObject whose thread runs the reports and whose lifetime guards them.
// Deliver reads the target under the lock and calls without it, so the target's thread may
// set, close or queue work meanwhile; a report still waiting in the target's queue when the
// target is replaced or the channel closed is dropped unrun. The target's thread never waits
// for the worker, so a worker waiting here cannot deadlock with it. Thread-safe.
// Target may be QObject itself when the reports need no interface.
template<typename Target>
class CReportChannel
{
public:
    CReportChannel() = default;
    CReportChannel(QObject *object, Target *target) { SetTarget(object, target); }
    CReportChannel(const CReportChannel &) = delete;
    CReportChannel &operator=(const CReportChannel &) = delete;

    // Replaces the target (none when object or target is null); reports still queued for the
    // one before are dropped. Ignored once the channel is closed.
    void SetTarget(QObject *object, Target *target)
    {
        std::lock_guard lock(m_lock);
        if (m_bClosed)
            return;
        m_object = target ? object : nullptr;
        m_pTarget = object ? target : nullptr;
        ++m_nGeneration;
    }

    // Drops the target for good; returns at once. Called on the target's thread, no report runs
    // after it, not even one that was already waiting in the queue.
    void Close()
    {
        std::lock_guard lock(m_lock);
        m_bClosed = true;
        m_object = nullptr;
        m_pTarget = nullptr;
        ++m_nGeneration;
    }

    bool IsClosed()
    {
        std::lock_guard lock(m_lock);
        return m_bClosed;
    }

    // A target is set and alive (it may go the next moment).
    bool HasTarget()
    {
        std::lock_guard lock(m_lock);
        return m_object && m_pTarget;
    }

    // Runs call(target) (or call() when it takes no target) on the target's thread and waits
    // until it returned. False, without running it, when there is no target, when the channel
    // is closed, or when either happened while the call waited in the target's queue.
    template<typename Call>
    bool Deliver(Call &&call)
    {
        QPointer<QObject> object;
        Target *target = nullptr;
        uint64_t generation = 0;
        {
            std::lock_guard lock(m_lock);
            object = m_object;
            target = m_pTarget;
            generation = m_nGeneration;
        }
        if (!object || !target)
            return false;
        bool called = false;
        InvokeBlocking(object.data(), [&] {
            {
                std::lock_guard lock(m_lock);
                if (generation != m_nGeneration)
                    return;
            }
            called = true;
            if constexpr (std::is_invocable_v<Call, Target &>)
                call(*target);
            else
                call();
        });
        return called;
    }

private:
    std::mutex m_lock;
    QPointer<QObject> m_object;
    Target *m_pTarget = nullptr;
    // Counts target changes: a queued call runs only if none came after it was made.
    uint64_t m_nGeneration = 0;
    bool m_bClosed = false;
};

} // namespace Platform
