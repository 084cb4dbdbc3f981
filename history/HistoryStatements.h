#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistoryRecords.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The statements of the history database. The rows the monitoring writes come as records
// (HistoryRecords.h) and become statements with bound values only here, as do the deletions
// the history views offer; the views build their queries from the texts below, on the
// user-interface thread.
//
// Every text value placed between single quotes goes through QuoteSqlText, so a device,
// service or object name, or a value an agent sent, cannot end the literal early. Numbers
// are written with '.' whatever the program's locale.

inline constexpr const char HISTORY_TIME_FORMAT[] = "%Y-%m-%d, %H:%M:%S";

// The text with every single quote doubled, for use between single quotes. The text ends
// at a NUL character, as the single-byte texts it comes from do.
std::string QuoteSqlText(std::string_view text);

// A time in local time as the history tables store it: "2026-12-18, 13:10:25".
std::string FormatHistoryTime(std::time_t time);
// The time of a text in that form, read by position without the locale; false for any other
// text. The hour's start is asked of the time zone once and kept, so a series of a million
// samples costs one look-up per hour of it.
bool ParseHistoryTime(std::string_view text, std::time_t &time);

// A statement with '?' placeholders and the values bound to them.
struct HistoryStatement
{
    std::string strSql;
    std::vector<HistoryValue> values;
};

// The statements of the records, their values bound and not quoted into the text.
HistoryStatement StatementFor(const CStatusChange &record);
HistoryStatement StatementFor(const CDevicePlaced &record);
HistoryStatement StatementFor(const CResponseSample &record);
HistoryStatement StatementFor(const CSnmpReading &record);

// Writes the record's row; 1 on success, 0 after the database reported the failure.
template<typename Record>
int WriteRecord(CHistoryDatabase &database, const Record &record)
{
    const HistoryStatement statement = StatementFor(record);
    return database.Execute(statement.strSql, statement.values);
}

// The graph settings of one item.
std::string GraphSettingsDeleteStatement(int deviceId, std::string_view itemName);
std::string GraphSettingsInsertStatement(std::time_t start, std::time_t end,
                                         std::string_view itemName, int deviceId, double minimum,
                                         double maximum, int automatic);

// Deletions offered by the history views, their values bound; each removes the rows of one
// shown sample. 1 on success, 0 after the database reported the failure.
int DeleteEvent(CHistoryDatabase &database, int deviceId, std::string_view subject,
                std::string_view eventTime);
int DeletePerformanceSample(CHistoryDatabase &database, int deviceId, std::string_view pollTime);
int DeleteSnmpSample(CHistoryDatabase &database, int deviceId, std::string_view objectName,
                     std::string_view pollTime);

// Queries of the history views.
std::string EventListQuery(int deviceId);
std::string SubjectEventsQuery(int deviceId, std::string_view subject);
std::string SnmpSeriesQuery(int deviceId, std::string_view objectName);
std::string ResponseSeriesQuery(int deviceId);
std::string GraphSettingsQuery(int deviceId, std::string_view itemName);
