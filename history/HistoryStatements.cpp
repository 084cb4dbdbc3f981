/*
 * Turns records, deletions and view queries into SQL for the history tables, and reads the stored
 * time texts back. Record inserts and sample deletions carry their values bound, while the graph
 * settings statements and the queries are finished texts with the values quoted in. Both routes
 * cut a text at its first NUL, so a value written one way is found by the other. Times are stored
 * and matched as texts, so a deletion needs the exact text that was written.
 */
#include "history/HistoryStatements.h"

#include "platform/Clock.h"

#include <charconv>
#include <cmath>

namespace {

// "%.4f" and "%f" without the locale: a decimal comma would split one value into two.
std::string FixedText(double value, int decimals)
{
    // With a sign, the point and the six decimals used at most here, that makes 317 characters.
    // 12.34567 with four decimals gives "12.3457".
    char buffer[400]; // the widest double in fixed notation has 309 digits before the point
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    return std::string(buffer, result.ptr);
}

// An unquoted number: infinity and NaN have no literal, NULL reads back as 0.
std::string SqlNumber(double value)
{
    // The test has to come before the formatting, which would write "inf" or "nan" as bare words
    // into the statement.
    return std::isfinite(value) ? FixedText(value, 6) : std::string("NULL");
}

// Adds the outer quotes that QuoteSqlText leaves to its caller: it's becomes 'it''s'.
std::string Quoted(std::string_view text)
{
    return "'" + QuoteSqlText(text) + "'";
}

// A bound text ends at a NUL character as a quoted one does.
HistoryValue Text(std::string_view text)
{
    // Without a NUL, find returns npos and the whole text is kept.
    return std::string(text.substr(0, text.find('\0')));
}

// Starts with a space so that it can follow a table name directly; further conditions are appended
// after it.
std::string WhereDevice(int deviceId)
{
    return " where device_id = " + std::to_string(deviceId);
}

} // namespace

std::string QuoteSqlText(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::string quoted;
    quoted.reserve(text.size() + 8);
    for (const char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted;
}

std::string FormatHistoryTime(std::time_t time)
{
    return Platform::FormatTimeText(time);
}

bool ParseHistoryTime(std::string_view text, std::time_t &time)
{
    // "2026-12-18, 13:10:25"
    constexpr std::string_view PATTERN = "dddd-dd-dd, dd:dd:dd";
    // The fixed length of 20 is what keeps every read by position below inside the text.
    if (text.size() != PATTERN.size())
        return false;
    for (std::size_t i = 0; i < PATTERN.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (PATTERN[i] == 'd' ? !digit : text[i] != PATTERN[i])
            return false;
    }
    // Needs no check of its own, as the loop above has proved these positions to be digits.
    const auto number = [text](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(12, 2), minute = number(15, 2), second = number(18, 2);
    // Second 60 is let through for a leap second and comes out as the first second of the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;

    // The start of the hour, from the time zone, once per hour of the series.
    // A time zone set anew (TZ and tzset()) starts the cache afresh.
    struct CHourStart
    {
        int key = -1;
        long zone = 0;
        int daylight = 0;
        const char *name = nullptr;
        std::time_t start = 0;
    };
    thread_local CHourStart cached;
    // Each factor exceeds the largest value added after it, so every hour has its own key:
    // 2026-12-18 13h gives 20237245. Year 9999 still fits an int, and no key is negative, so the
    // initial -1 matches none.
    const int key = ((year * 13 + month) * 32 + day) * 24 + hour;
    if (key != cached.key || cached.zone != ::timezone || cached.daylight != ::daylight ||
        cached.name != ::tzname[0]) {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        // Leaves it to the time zone whether daylight saving applies. In the hour the clock goes
        // back over, both passes have the same text and so get the same time.
        local.tm_isdst = -1;
        const std::time_t start = std::mktime(&local);
        if (start == std::time_t(-1))
            return false;
        // Stored only after mktime succeeded, which may itself set the zone variables; values
        // taken before the call could already be out of date at the next comparison.
        cached.key = key;
        cached.zone = ::timezone;
        cached.daylight = ::daylight;
        cached.name = ::tzname[0];
        cached.start = start;
    }
    // 13:10:25 is the start of hour 13 plus 625 seconds.
    time = cached.start + minute * 60 + second;
    return true;
}

HistoryStatement StatementFor(const CStatusChange &record)
{
    // No columns are named, so the values go to the table's columns in declared order. A change to
    // the table's columns has to be matched here.
    return {"insert into eventdata values( ?, ?, ?, ?)",
            {std::int64_t(record.nDeviceId), Text(record.strSubject), Text(record.strStatus),
             Text(record.strTime)}};
}

HistoryStatement StatementFor(const CDevicePlaced &record)
{
    return {"insert into datasrc values( ?, ?)",
            {std::int64_t(record.nDeviceId), Text(record.strHostName)}};
}

HistoryStatement StatementFor(const CResponseSample &record)
{
    // The response time and the poll time go in as texts, so the columns' affinity makes of
    // them what it always did.
    return {"insert into performdata values( ?, ?, ?)",
            {std::int64_t(record.nDeviceId), FixedText(record.dResponseTime, 4),
             FormatHistoryTime(record.timePoll)}};
}

HistoryStatement StatementFor(const CSnmpReading &record)
{
    // Naming the columns makes this insert independent of their order in the table.
    return {"insert into snmpdata (device_id, snmpvalue, poll_time, objname,result,datatype) "
            "values ( ?, ?, ?, ?, ?, ?)",
            {std::int64_t(record.nDeviceId), Text(record.strValue), Text(record.strPollTime),
             Text(record.strObjectName), std::int64_t(record.nResult),
             std::int64_t(record.nDataType)}};
}

std::string GraphSettingsDeleteStatement(int deviceId, std::string_view itemName)
{
    return std::string("delete from persettings") + WhereDevice(deviceId) +
           " and itemname = " + Quoted(itemName);
}

std::string GraphSettingsInsertStatement(std::time_t start, std::time_t end,
                                         std::string_view itemName, int deviceId, double minimum,
                                         double maximum, int automatic)
{
    // Adds a row and removes none, so replacing an item's settings takes
    // GraphSettingsDeleteStatement first. The time texts hold only digits and punctuation without
    // quotes and go between quotes as they are. Limits keep six decimals.
    return std::string("insert into persettings (s_date, e_date,itemname, device_id,fmin,fmax, "
                       "autom) values ( ") +
           "'" + FormatHistoryTime(start) + "', " + "'" + FormatHistoryTime(end) + "', " +
           Quoted(itemName) + ", " + std::to_string(deviceId) + ", " + SqlNumber(minimum) + ", " +
           SqlNumber(maximum) + ", " + std::to_string(automatic) + ")";
}

int DeleteEvent(CHistoryDatabase &database, int deviceId, std::string_view subject,
                std::string_view eventTime)
{
    // Matches by content, not by row: two events of one subject in the same second are both
    // removed. The column is spelled sevice in every statement here.
    return database.Execute(
        "delete from eventdata where device_id = ? and sevice = ? and event_time = ?",
        {std::int64_t(deviceId), Text(subject), Text(eventTime)});
}

int DeletePerformanceSample(CHistoryDatabase &database, int deviceId, std::string_view pollTime)
{
    return database.Execute("delete from performdata where device_id = ? and poll_time = ?",
                            {std::int64_t(deviceId), Text(pollTime)});
}

int DeleteSnmpSample(CHistoryDatabase &database, int deviceId, std::string_view objectName,
                     std::string_view pollTime)
{
    // Value and result take no part in the match, so all readings of the object with this time
    // text go.
    return database.Execute(
        "delete from snmpdata where device_id = ? and objname = ? and poll_time = ?",
        {std::int64_t(deviceId), Text(objectName), Text(pollTime)});
}

std::string EventListQuery(int deviceId)
{
    // Without an order clause the sequence of the rows is up to the engine. The record set reads
    // fields by index, so the order of the selected columns matters to the reader.
    return std::string("Select sevice,event_des, event_time from eventdata") +
           WhereDevice(deviceId);
}

std::string SubjectEventsQuery(int deviceId, std::string_view subject)
{
    return std::string("Select event_des, event_time from eventdata") + WhereDevice(deviceId) +
           " and sevice = " + Quoted(subject);
}

std::string SnmpSeriesQuery(int deviceId, std::string_view objectName)
{
    // In the order the rows were written: the time texts of the hour the clock goes back
    // over come twice, and ordered as texts they would interleave.
    return std::string("Select snmpvalue,poll_time, result, datatype, rowid from snmpdata") +
           WhereDevice(deviceId) + " and objname = " + Quoted(objectName) + " order by rowid";
}

std::string ResponseSeriesQuery(int deviceId)
{
    // The time texts run from year to second at fixed width, so sorting them as text sorts them by
    // local time.
    return std::string("Select rtt,poll_time from performdata") + WhereDevice(deviceId) +
           " order by poll_time";
}

std::string GraphSettingsQuery(int deviceId, std::string_view itemName)
{
    // A limit stored as NULL, because it was not finite, is read back as 0 by GetFieldDouble.
    return std::string("Select s_date,e_date, fmin, fmax, autom from persettings") +
           WhereDevice(deviceId) + " and itemname = " + Quoted(itemName);
}
