/*
 * Reads, writes and combines alert settings from two places: the program's options and one history
 * table row per device. A device value below 0 means "take the program's", and is stored as null.
 * EffectiveAlertSettings merges both sets into the values to act on. The loops index the name,
 * column and maximum arrays by the Field enum, so all of them must keep the same order. Echo
 * figures go to a second table, either as statements for a writer or executed directly.
 */
#include "history/DeviceAlerts.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"
#include "platform/Settings.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr const char *ALERT_TABLE = "devicealerts";

// The columns come from ALERT_COLUMN_NAMES and are nullable, since null stands for "no override".
// An existing table is left as it is, so a name added to the array later would not appear in it.
int EnsureAlertTable(CHistoryDatabase *database)
{
    std::string sql = "create table if not exists devicealerts (device_id integer primary key";
    for (const char *column : ALERT_COLUMN_NAMES) {
        sql += ", ";
        sql += column;
        sql += " integer";
    }
    sql += ')';
    return database->Execute(sql);
}

} // namespace

CAlertSettings ReadProgramAlertSettings()
{
    CAlertSettings settings;
    for (int i = 0; i < CAlertSettings::FieldCount; ++i) {
        const uint32_t value = Platform::CSettings::GetOptionDword(ALERT_OPTION_NAMES[size_t(i)]);
        // The minimum is taken while the value is still unsigned: a stored 0xFFFFFFFF becomes the
        // field's maximum, whereas casting first would give -1, which reads as "no override".
        settings.Set(static_cast<CAlertSettings::Field>(i),
                     static_cast<int32_t>(std::min<uint32_t>(value, ALERT_OPTION_MAX[size_t(i)])));
    }
    return settings;
}

void WriteProgramAlertSettings(const CAlertSettings &settings)
{
    const CAlertSettings stored = ReadProgramAlertSettings();
    for (int i = 0; i < CAlertSettings::FieldCount; ++i) {
        const auto field = static_cast<CAlertSettings::Field>(i);
        // A negative value is written as 0, because -1 has a meaning only for devices.
        const int32_t value = std::max<int32_t>(settings.Get(field), 0);
        if (value != stored.Get(field))
            Platform::CSettings::SetOptionDword(ALERT_OPTION_NAMES[size_t(i)], uint32_t(value));
    }
}

CAlertSettings EffectiveAlertSettings(const CAlertSettings &program, const CAlertSettings &device)
{
    CAlertSettings effective;
    for (int i = 0; i < CAlertSettings::FieldCount; ++i) {
        const auto field = static_cast<CAlertSettings::Field>(i);
        // An override of 0 counts as set: a device LossLimit of 0 against a program value of 20
        // gives 0, not 20.
        int32_t value = device.Get(field) >= 0 ? device.Get(field) : program.Get(field);
        value = std::clamp<int32_t>(value, 0, ALERT_OPTION_MAX[size_t(i)]);
        // Only counts and the retry spacing get a replacement for 0; for the limits, flapping and
        // reminders 0 stays 0.
        if (value == 0) {
            switch (field) {
            case CAlertSettings::EchoCount:
            case CAlertSettings::ConfirmDown:
            case CAlertSettings::ConfirmUp:
                value = 1;
                break;
            case CAlertSettings::RetrySeconds:
                value = 2;
                break;
            default:
                break;
            }
        }
        effective.Set(field, value);
    }
    // One without the other is no flapping rule.
    if (effective.Get(CAlertSettings::FlapChanges) == 0 ||
        effective.Get(CAlertSettings::FlapMinutes) == 0) {
        // Both are cleared, so testing either one is enough to know that there is no rule.
        effective.Set(CAlertSettings::FlapChanges, 0);
        effective.Set(CAlertSettings::FlapMinutes, 0);
    }
    return effective;
}

// RetrySeconds and FlapMinutes are not consulted: a set that differs only in these still counts as
// original.
bool IsOriginalAlertBehaviour(const CAlertSettings &effective)
{
    // A count of 0 is taken as 1 wherever it is read.
    return effective.Get(CAlertSettings::EchoCount) <= 1 &&
           effective.Get(CAlertSettings::LossLimit) == 0 &&
           effective.Get(CAlertSettings::LatencyLimit) == 0 &&
           effective.Get(CAlertSettings::ConfirmDown) <= 1 &&
           effective.Get(CAlertSettings::ConfirmUp) <= 1 &&
           effective.Get(CAlertSettings::FlapChanges) == 0 &&
           effective.Get(CAlertSettings::RemindMinutes) == 0;
}

std::map<int, CAlertSettings> LoadDeviceAlerts(CHistoryDatabase *database)
{
    std::map<int, CAlertSettings> alerts;
    // The table exists only once some device has had an override, so its absence gives an empty
    // map, as does a closed database.
    if (!database || !database->IsOpen() || !HasHistoryTable(database, ALERT_TABLE))
        return alerts;
    std::string sql = "select device_id";
    for (const char *column : ALERT_COLUMN_NAMES) {
        sql += ", ";
        sql += column;
    }
    sql += " from devicealerts";
    CHistoryRecordset rows;
    if (!rows.Open(database, sql))
        return alerts;
    for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext()) {
        int id = 0;
        const std::string idText = rows.GetFieldValue(0);
        // A row whose id does not start with a number is skipped; the remaining rows still load.
        if (std::from_chars(idText.data(), idText.data() + idText.size(), id).ec != std::errc())
            continue;
        // Starting from no overrides lets a null, unreadable or negative column fall through to
        // the program's value.
        CAlertSettings settings = NoAlertOverrides();
        for (int i = 0; i < CAlertSettings::FieldCount; ++i) {
            // Column 0 is device_id, so field i is in column i + 1, in the order the select was
            // built.
            if (rows.IsFieldNull(i + 1))
                continue;
            const std::string text = rows.GetFieldValue(i + 1);
            int32_t value = ALERT_DEFAULT;
            if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc() &&
                value >= 0)
                settings.Set(static_cast<CAlertSettings::Field>(i),
                             std::min(value, ALERT_OPTION_MAX[size_t(i)]));
        }
        alerts[id] = settings;
    }
    return alerts;
}

int SaveDeviceAlerts(CHistoryDatabase *database, int deviceId, const CAlertSettings &device)
{
    if (!database || !database->IsOpen())
        return 0;
    // With nothing overridden the row is removed rather than filled with nulls. If the table was
    // never made there is nothing to delete, and success is reported without creating it.
    if (device == NoAlertOverrides()) {
        if (!HasHistoryTable(database, ALERT_TABLE))
            return 1;
        return database->Execute("delete from devicealerts where device_id = ?",
                                 {std::int64_t(deviceId)});
    }
    if (!EnsureAlertTable(database))
        return 0;
    std::string sql = "insert or replace into devicealerts (device_id";
    std::string marks = "?";
    // Values are bound by position, so the id comes first and the fields follow in the order of
    // their column names. EchoCount 3 with the rest at default binds the id, 3 and eight nulls.
    std::vector<HistoryValue> values{std::int64_t(deviceId)};
    for (int i = 0; i < CAlertSettings::FieldCount; ++i) {
        sql += ", ";
        sql += ALERT_COLUMN_NAMES[size_t(i)];
        marks += ", ?";
        const int32_t value = device.Get(static_cast<CAlertSettings::Field>(i));
        if (value < 0)
            values.emplace_back(nullptr);
        else
            values.emplace_back(std::int64_t(value));
    }
    sql += ") values (" + marks + ')';
    return database->Execute(sql, values);
}

// The create statement precedes the insert and must run first; repeating it for each check is
// harmless because of "if not exists".
std::vector<HistoryStatement> EchoStatsStatements(int deviceId, std::time_t pollTime,
                                                  const CEchoStats &stats)
{
    return {
        {"create table if not exists echostats (device_id integer, poll_time datetime, "
         "sent integer, received integer, min_ms double, avg_ms double, max_ms double)",
         {}},
        {"insert into echostats (device_id, poll_time, sent, received, min_ms, avg_ms, max_ms) "
         "values (?, ?, ?, ?, ?, ?, ?)",
         {std::int64_t(deviceId), FormatHistoryTime(pollTime), std::int64_t(stats.nSent),
          std::int64_t(stats.nReceived), stats.dMin, stats.dAvg, stats.dMax}}};
}

int WriteEchoStats(CHistoryDatabase *database, int deviceId, std::time_t pollTime,
                   const CEchoStats &stats)
{
    if (!database || !database->IsOpen())
        return 0;
    // Stops at the first failure, so the row is not attempted when the table could not be made.
    for (const HistoryStatement &statement : EchoStatsStatements(deviceId, pollTime, stats)) {
        if (!database->Execute(statement.strSql, statement.values))
            return 0;
    }
    return 1;
}
