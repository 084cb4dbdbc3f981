#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

class CHistoryDatabase;

// When a device's checks turn into something a person is told: echoes per check, the loss
// and latency limits of the degraded state, the checks that confirm Down and Up, flapping
// and reminders. The program's options hold one set; a device may override any value.
struct CAlertSettings
{
    // The options in the order of kAlertOptionNames; a per-device value of ALERT_DEFAULT
    // takes the program's value.
    enum Field : int {
        EchoCount,
        LossLimit,
        LatencyLimit,
        ConfirmDown,
        RetrySeconds,
        ConfirmUp,
        FlapChanges,
        FlapMinutes,
        RemindMinutes,
        FieldCount
    };
    std::array<int32_t, FieldCount> values{};

    int32_t Get(Field field) const { return values[static_cast<size_t>(field)]; }
    void Set(Field field, int32_t value) { values[static_cast<size_t>(field)] = value; }
    bool operator==(const CAlertSettings &) const = default;
};

// The registry names of the program's options, and the history columns of a device's.
inline constexpr std::array<const char *, CAlertSettings::FieldCount> ALERT_OPTION_NAMES = {
    "EchoCount", "LossLimit",   "LatencyLimit", "ConfirmDown",  "RetrySeconds",
    "ConfirmUp", "FlapChanges", "FlapMinutes",  "RemindMinutes"};
inline constexpr std::array<const char *, CAlertSettings::FieldCount> ALERT_COLUMN_NAMES = {
    "echo_count", "loss_limit",   "latency_limit", "confirm_down",  "retry_seconds",
    "confirm_up", "flap_changes", "flap_minutes",  "remind_minutes"};
// The upper bound of each value: a damaged setting never makes a check last minutes or a
// count that never fills.
inline constexpr std::array<int32_t, CAlertSettings::FieldCount> ALERT_OPTION_MAX = {
    20, 100, 60000, 100, 3600, 100, 1000, 1440, 10080};
// A device value that takes the program's.
inline constexpr int32_t ALERT_DEFAULT = -1;

// The program's values, DWORDs beside "PollAll" (missing reads as 0).
CAlertSettings ReadProgramAlertSettings();
// Writes the program's values; one that is 0 and was never written stays unwritten.
void WriteProgramAlertSettings(const CAlertSettings &settings);
// A device's overrides: every value ALERT_DEFAULT.
inline CAlertSettings NoAlertOverrides()
{
    CAlertSettings settings;
    settings.values.fill(ALERT_DEFAULT);
    return settings;
}
// The program's values with the device's overrides on top, each clamped to its range; 0 in
// a count or the retry spacing means its original value (one echo, one check, 2 s).
CAlertSettings EffectiveAlertSettings(const CAlertSettings &program, const CAlertSettings &device);
// True when the values give the original behaviour in every respect (also for the all-0
// record a device starts with).
bool IsOriginalAlertBehaviour(const CAlertSettings &effective);

// The per-device overrides in the map's history database, in a table of their own keyed by
// device id ("devicealerts"), made when the first device gets one. A map whose devices have
// none keeps its database as it was.
std::map<int, CAlertSettings> LoadDeviceAlerts(CHistoryDatabase *database);
// Writes the device's row, or deletes it when every value is ALERT_DEFAULT. 1 on success.
int SaveDeviceAlerts(CHistoryDatabase *database, int deviceId, const CAlertSettings &device);

// What one check's echoes found: how many went out and came back, and the times of those
// that came back in ms (0 when none came back).
struct CEchoStats
{
    int nSent = 0;
    int nReceived = 0;
    double dMin = 0;
    double dAvg = 0;
    double dMax = 0;
};

// One check's echo figures in the history ("echostats"), made with the first row: the
// graph panel draws the loss and the latency band from them.
int WriteEchoStats(CHistoryDatabase *database, int deviceId, std::time_t pollTime,
                   const CEchoStats &stats);
// The same as statements for the history's writer: the table (if it is not there), the row.
struct HistoryStatement;
std::vector<HistoryStatement> EchoStatsStatements(int deviceId, std::time_t pollTime,
                                                  const CEchoStats &stats);
