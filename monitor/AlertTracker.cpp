/*
 * Turns each check result into a decision for one host: the state to show, whether a change is
 * reported, whether to check again soon and which notices go out. OnCheck is the entry point and
 * keeps a state per host name between calls. It first aligns that state with the map, then
 * confirms down or up, then degraded, then counts the change towards flapping, and last handles
 * what depends on elapsed time. Each step relies on the flags and ticks left by the earlier ones.
 */
#include "monitor/AlertTracker.h"

namespace {
constexpr uint32_t MS_PER_MINUTE = 60000;
} // namespace

bool CAlertTracker::ConfirmDown(CState &state, bool failed, const CAlertSettings &settings,
                                uint32_t tick, CAlertDecision &decision)
{
    if (failed) {
        state.nGoodRun = 0;
        ++state.nBadRun;
    } else {
        state.nBadRun = 0;
        ++state.nGoodRun;
    }

    bool changed = false;
    if (!state.bDown && failed) {
        // The run already includes this check, so a setting of 1 changes at once. With 3, the
        // first two failures only ask for a retry and the third turns the host down; one good
        // check between them starts the run again.
        if (state.nBadRun >= settings.Get(CAlertSettings::ConfirmDown)) {
            state.bDown = true;
            changed = true;
        } else {
            decision.bRetry = true;
        }
    } else if (state.bDown && !failed) {
        if (state.nGoodRun >= settings.Get(CAlertSettings::ConfirmUp)) {
            state.bDown = false;
            changed = true;
        } else {
            decision.bRetry = true;
        }
    }
    if (changed) {
        state.nBadRun = state.nGoodRun = 0;
        state.bAcknowledged = false;
        // Reminders are timed from the change itself.
        state.dwLastTold = tick;
        // Down supersedes degraded; an Up starts from within the limits.
        state.bDegraded = false;
        state.nDegradedRun = state.nClearRun = 0;
    }
    return changed;
}

bool CAlertTracker::ConfirmDegraded(CState &state, EAlertCheck check,
                                    const CAlertSettings &settings, CAlertDecision &decision)
{
    const bool atLimit = check == EAlertCheck::Degraded;
    if (atLimit) {
        state.nClearRun = 0;
        ++state.nDegradedRun;
    } else {
        state.nDegradedRun = 0;
        ++state.nClearRun;
    }
    if (!state.bDegraded && atLimit) {
        if (state.nDegradedRun >= settings.Get(CAlertSettings::ConfirmDown)) {
            state.bDegraded = true;
            state.nDegradedRun = 0;
            decision.notices.push_back({CAlertNotice::Kind::Degraded});
            return true;
        }
        decision.bRetry = true;
    } else if (state.bDegraded && !atLimit) {
        if (state.nClearRun >= settings.Get(CAlertSettings::ConfirmUp)) {
            state.bDegraded = false;
            state.nClearRun = 0;
            decision.notices.push_back({CAlertNotice::Kind::NotDegraded});
            return true;
        }
        decision.bRetry = true;
    }
    return false;
}

void CAlertTracker::TellByTime(CState &state, const CAlertSettings &settings, bool changed,
                               uint32_t tick, CAlertDecision &decision)
{
    const int flapMinutes = settings.Get(CAlertSettings::FlapMinutes);
    // Unsigned subtraction keeps the elapsed time right when the tick wraps: from 0xFFFFFF00 to
    // 0x00000100 gives 512 ms.
    if (state.bFlapping && !changed &&
        tick - state.dwLastChange >= uint32_t(flapMinutes) * MS_PER_MINUTE) {
        state.bFlapping = false;
        state.changes.clear();
        CAlertNotice settled{CAlertNotice::Kind::Settled};
        settled.bDown = state.bDown;
        settled.bDegraded = state.bDegraded;
        decision.notices.push_back(settled);
        // The settled notice already tells the state, so the reminder test below starts a new
        // interval.
        state.dwLastTold = tick;
    }

    const int remind = settings.Get(CAlertSettings::RemindMinutes);
    if (state.bDown && !changed && remind > 0 && !state.bAcknowledged && !state.bFlapping &&
        tick - state.dwLastTold >= uint32_t(remind) * MS_PER_MINUTE) {
        decision.notices.push_back({CAlertNotice::Kind::Reminder});
        state.dwLastTold = tick;
    }
}

CAlertDecision CAlertTracker::OnCheck(const std::string &host, const CAlertSettings &settings,
                                      EAlertCheck check, bool shownDown, bool firstResult,
                                      uint32_t tick)
{
    CState &state = m_states[host];
    // The map is the truth of what was told: a map loaded with a red device starts down.
    if (state.bDown != shownDown) {
        state.bDown = shownDown;
        state.nBadRun = state.nGoodRun = 0;
    }
    if (firstResult)
        state.bFirstPending = true;
    CAlertDecision decision;

    const bool failed = check == EAlertCheck::Down;
    bool changed = ConfirmDown(state, failed, settings, tick, decision);
    // A first result is held until check and state agree. With three failures needed, a first
    // failed check reports nothing yet, but a good second one reports up although nothing changed.
    decision.bChange = changed || (state.bFirstPending && state.bDown == failed);
    if (decision.bChange)
        state.bFirstPending = false;

    // Runs after bChange is set, so a degraded change counts towards flapping without being
    // reported as down or up.
    if (!state.bDown && !failed && ConfirmDegraded(state, check, settings, decision))
        changed = true;

    if (changed)
        CountChange(state, settings, tick, decision);
    TellByTime(state, settings, changed, tick, decision);

    decision.bQuiet = state.bFlapping;
    if (state.bFlapping) {
        // Only the flapping notice itself is told.
        std::vector<CAlertNotice> kept;
        // A settled notice passes this filter, because TellByTime clears bFlapping before adding
        // it.
        for (const CAlertNotice &notice : decision.notices)
            if (notice.eKind == CAlertNotice::Kind::Flapping)
                kept.push_back(notice);
        decision.notices.swap(kept);
    }
    decision.bShowDown = state.bDown;
    decision.bShowDegraded = state.bDegraded;
    return decision;
}

void CAlertTracker::CountChange(CState &state, const CAlertSettings &settings, uint32_t tick,
                                CAlertDecision &decision)
{
    // Set even when flap detection is off, and before TellByTime reads it.
    state.dwLastChange = tick;
    const int flapChanges = settings.Get(CAlertSettings::FlapChanges);
    const uint32_t window = uint32_t(settings.Get(CAlertSettings::FlapMinutes)) * MS_PER_MINUTE;
    if (flapChanges <= 0 || window == 0)
        return;
    state.changes.push_back(tick);
    // A change exactly one window old still counts. With 4 changes in 10 minutes, changes at
    // minutes 0, 3, 6 and 10 start flapping; had the last come at minute 11, the first would drop
    // out and leave three.
    while (!state.changes.empty() && tick - state.changes.front() > window)
        state.changes.pop_front();
    if (!state.bFlapping && int(state.changes.size()) >= flapChanges) {
        state.bFlapping = true;
        CAlertNotice notice{CAlertNotice::Kind::Flapping};
        notice.nChanges = int(state.changes.size());
        decision.notices.push_back(notice);
    }
}

bool CAlertTracker::Acknowledge(const std::string &host)
{
    auto it = m_states.find(host);
    if (it == m_states.end() || !it->second.bDown)
        return false;
    // Holds until the next confirmed change, where ConfirmDown clears it.
    it->second.bAcknowledged = true;
    return true;
}

bool CAlertTracker::IsAcknowledged(const std::string &host) const
{
    // Uses find, since operator[] would create a state for an unknown host.
    auto it = m_states.find(host);
    return it != m_states.end() && it->second.bAcknowledged;
}

bool CAlertTracker::IsFlapping(const std::string &host) const
{
    auto it = m_states.find(host);
    return it != m_states.end() && it->second.bFlapping;
}

bool CAlertTracker::IsDegraded(const std::string &host) const
{
    auto it = m_states.find(host);
    return it != m_states.end() && it->second.bDegraded;
}

void CAlertTracker::Forget(const std::string &host)
{
    // Runs, flap history and acknowledgement go too, so a host checked again under this name
    // starts afresh.
    m_states.erase(host);
}
