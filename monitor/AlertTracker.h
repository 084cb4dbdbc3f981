#pragma once

#include "history/DeviceAlerts.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// The colour of a device that answers but loses too many echoes or answers too slowly,
// 0x00BBGGRR. It counts as up.
constexpr uint32_t STATUS_ORANGE = 0x0080FF;

// The sentences of the alert states: host name first.
constexpr const char *DEVICE_DEGRADED_TEXT =
    "%s is degraded: %d%% of %d echoes lost, average %d ms";
constexpr const char *DEVICE_NOT_DEGRADED_TEXT = "%s is no longer degraded";
constexpr const char *DEVICE_FLAPPING_TEXT = "%s is flapping (%d changes in %d minutes)";
constexpr const char *DEVICE_STILL_DOWN_TEXT = "%s is still down since %s";

// What one check found, before any confirmation.
enum class EAlertCheck { Up, Degraded, Down };

// A notice the tracker raises besides the Down and Up of a confirmed change.
struct CAlertNotice
{
    enum class Kind {
        Degraded,    // the device reached a limit for the confirming checks
        NotDegraded, // it is within its limits again
        Flapping,    // too many changes in the window: quiet from now on
        Settled,     // stable again after flapping: its state, once
        Reminder,    // still down
    };
    Kind eKind = Kind::Degraded;
    // Settled: the state it settled in.
    bool bDown = false;
    bool bDegraded = false;
    int nChanges = 0; // Flapping: changes counted in the window
};

// What the monitor does with a check's result.
struct CAlertDecision
{
    // A confirmed change between down and up: the event row and the Down or Up notice, as
    // one check used to make.
    bool bChange = false;
    // What the map shows after this check: red, and orange for a degraded device.
    bool bShowDown = false;
    bool bShowDegraded = false;
    // A change is being confirmed: check again after the retry spacing.
    bool bRetry = false;
    // Flapping: the Down and Up notices stay untold (the rows are written all the same).
    bool bQuiet = false;
    std::vector<CAlertNotice> notices;
};

// Turns each device's checks into what a person is told: Down only after ConfirmDown
// failed checks in a row, Up after ConfirmUp good ones, degraded after ConfirmDown checks
// at a limit, flapping when changes come too often, reminders while Down until
// acknowledged. With the original settings every check decides on its own, as before.
// Lives on the user-interface thread with the map monitor; keyed by host name; the ticks
// are milliseconds of one monotonic clock.
class CAlertTracker
{
public:
    // shownDown: the map's device is red now; firstResult: it has never been checked
    // (its first check always reports its state).
    CAlertDecision OnCheck(const std::string &host, const CAlertSettings &settings,
                           EAlertCheck check, bool shownDown, bool firstResult, uint32_t tick);
    // Stops the reminders of a down device until it is up again; false when it is not down.
    bool Acknowledge(const std::string &host);
    bool IsAcknowledged(const std::string &host) const;
    bool IsFlapping(const std::string &host) const;
    bool IsDegraded(const std::string &host) const;
    // A device left the map.
    void Forget(const std::string &host);

private:
    struct CState
    {
        bool bDown = false;
        bool bDegraded = false;
        int nBadRun = 0;
        int nGoodRun = 0;
        int nDegradedRun = 0;
        int nClearRun = 0;
        bool bFlapping = false;
        bool bAcknowledged = false;
        // Never checked: the first decided state is reported, confirmed or not.
        bool bFirstPending = false;
        std::deque<uint32_t> changes;
        uint32_t dwLastChange = 0;
        uint32_t dwLastTold = 0;
    };
    // Down and Up, each confirmed by its run of checks; true when the state changed.
    static bool ConfirmDown(CState &state, bool failed, const CAlertSettings &settings,
                            uint32_t tick, CAlertDecision &decision);
    // Degraded and back within the limits, while up; true when the state changed.
    static bool ConfirmDegraded(CState &state, EAlertCheck check, const CAlertSettings &settings,
                                CAlertDecision &decision);
    void CountChange(CState &state, const CAlertSettings &settings, uint32_t tick,
                     CAlertDecision &decision);
    // What time alone tells: flapping settled, the reminder of a device still down.
    static void TellByTime(CState &state, const CAlertSettings &settings, bool changed,
                           uint32_t tick, CAlertDecision &decision);

    std::map<std::string, CState> m_states;
};
