/*
 * Feeds the graph of one history item from the database and keeps the item's range settings. Load
 * picks a query by the kind of item, LoadNewer asks for what has come since, and both hand the
 * prepared statement to StepRows, which steps the rows into the builder and finalizes it. The
 * place to go on from is kept in the builder, so LoadNewer needs the same builder that took the
 * earlier rows.
 */
#include "history/GraphLoader.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"

#include <sqlite3.h>

#include <string_view>

namespace {

// The view points into SQLite's memory and holds until the next step or finalize. The length is
// asked for after the text, because fetching a number as text converts it first. NULL gives an
// empty view.
std::string_view ColumnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

// Steps every row of a prepared query into the builder; skip rows are read but not added.
int StepRows(CHistoryDatabase *database, sqlite3_stmt *statement, int item,
             CGraphSeriesBuilder *builder, int skip, int *added)
{
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (skip > 0) {
            --skip;
            continue;
        }
        const std::string_view value = ColumnText(statement, 0);
        const std::string_view time = ColumnText(statement, 1);
        // Both SNMP queries must keep the result in column 2 and the rowid in column 4. The loss
        // query selects a constant 1 there; the other items read no result and pass 1.
        const int result = item == GRAPH_ITEM_SNMP || item == GRAPH_ITEM_ECHO_LOSS
                               ? sqlite3_column_int(statement, 2)
                               : 1;
        builder->AddRow(value, time, result);
        if (item == GRAPH_ITEM_SNMP)
            builder->SetLastRowId(sqlite3_column_int64(statement, 4));
        ++rows;
    }
    if (added)
        *added = rows;
    // Rows stepped before a failure stay in the builder and in *added. The error is read before
    // the finalize, while the connection still holds the one of this step.
    if (rc != SQLITE_DONE) {
        sqlite3 *db = sqlite3_db_handle(statement);
        database->ReportError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        return 0;
    }
    sqlite3_finalize(statement);
    return 1;
}

// The echo figures' queries: loss in percent, the average time (-1 when none came back).
constexpr const char *ECHO_LOSS_QUERY =
    "Select (sent - received) * 100.0 / sent, poll_time, 1 from echostats where device_id = ? "
    "and sent > 0";
// Both echo queries end inside their where clause, so that the callers can add a time condition
// and the order. The -1 reaches AddIcmp as a text with a minus sign, which it counts as missed.
constexpr const char *ECHO_BAND_QUERY =
    "Select case when received > 0 then avg_ms else -1 end, poll_time from echostats where "
    "device_id = ?";

bool IsEchoStatsItem(int item)
{
    return item == GRAPH_ITEM_ECHO_LOSS || item == GRAPH_ITEM_ECHO_BAND;
}

// The echo figures' table is made with its first row: before that there is nothing to read.
bool HasEchoStats(CHistoryDatabase *database)
{
    return HasHistoryTable(database, "echostats");
}

} // namespace

int CGraphLoader::ReadSettings(CHistoryDatabase *database, int deviceId,
                               const std::string &itemName, CGraphRange *range)
{
    if (!database)
        return 0;
    CHistoryRecordset rs;
    if (!rs.Open(database, GraphSettingsQuery(deviceId, itemName)) || rs.IsEOF())
        return 0;
    // The dates go into locals first, so *range is untouched unless both can be read.
    CHistoryTimeReader reader;
    std::time_t start = 0, end = 0;
    // A row whose dates cannot be read gives no range: the item stays automatic.
    if (!reader.Read(rs.GetFieldValue(0), &start) || !reader.Read(rs.GetFieldValue(1), &end))
        return 0;
    range->m_timeStart = start;
    range->m_timeEnd = end;
    range->m_fMinimum = float(rs.GetFieldDouble(2));
    range->m_fMaximum = float(rs.GetFieldDouble(3));
    range->m_bAutomatic = rs.GetFieldInt(4) != 0 ? 1 : 0;
    return 1;
}

int CGraphLoader::SaveSettings(CHistoryDatabase *database, int deviceId,
                               const std::string &itemName, const CGraphRange &range)
{
    if (!database)
        return 0;
    if (!database->Execute(GraphSettingsDeleteStatement(deviceId, itemName)))
        return 0;
    return database->Execute(GraphSettingsInsertStatement(range.m_timeStart, range.m_timeEnd,
                                                          itemName, deviceId, range.m_fMinimum,
                                                          range.m_fMaximum, range.m_bAutomatic));
}

int CGraphLoader::Load(CHistoryDatabase *database, int deviceId, const CGraphItem &item,
                       CGraphSeriesBuilder *builder)
{
    if (!database)
        return 0;
    std::string sql;
    // Stays empty for the queries whose helper gets the device id as an argument; only the echo
    // queries bind it.
    std::vector<HistoryValue> values;
    // A missing table counts as an empty item, not as a failure; preparing a query on it would
    // fail.
    if (IsEchoStatsItem(item.m_nItem) && !HasEchoStats(database))
        return 1;
    switch (item.m_nItem) {
    case GRAPH_ITEM_ICMP:
        sql = ResponseSeriesQuery(deviceId);
        break;
    // With 3 sent and 2 received the loss is 1 * 100.0 / 3 = 33.33; with a whole 100 SQLite would
    // divide integer columns as integers and give 33.
    case GRAPH_ITEM_ECHO_LOSS:
    case GRAPH_ITEM_ECHO_BAND:
        sql =
            std::string(item.m_nItem == GRAPH_ITEM_ECHO_LOSS ? ECHO_LOSS_QUERY : ECHO_BAND_QUERY) +
            " order by poll_time";
        values.emplace_back(std::int64_t(deviceId));
        break;
    case GRAPH_ITEM_SERVICE:
        sql = SubjectEventsQuery(deviceId, item.m_strSubject);
        break;
    default:
        sql = SnmpSeriesQuery(deviceId, item.m_strSubject);
        break;
    }
    sqlite3_stmt *statement = nullptr;
    if (!database->Prepare(sql, values, &statement) || !statement)
        return 0;
    return StepRows(database, statement, item.m_nItem, builder, 0, nullptr);
}

int CGraphLoader::LoadNewer(CHistoryDatabase *database, int deviceId, const CGraphItem &item,
                            CGraphSeriesBuilder *builder, int *added)
{
    if (added)
        *added = 0;
    if (!database)
        return 0;
    // Without a row there is no last time or rowid to go on from, so the whole item is read.
    if (builder->GetRowsRead() == 0) {
        const int loaded = Load(database, deviceId, item, builder);
        if (added)
            *added = int(builder->GetRowsRead());
        return loaded;
    }
    // The same indexes as the full queries, from the last time read on.
    std::string sql;
    std::vector<HistoryValue> values{std::int64_t(deviceId)};
    if (IsEchoStatsItem(item.m_nItem) && !HasEchoStats(database))
        return 1;
    switch (item.m_nItem) {
    case GRAPH_ITEM_ICMP:
        sql = "Select rtt,poll_time from performdata where device_id = ? and poll_time >= ? "
              "order by poll_time";
        break;
    case GRAPH_ITEM_ECHO_LOSS:
    case GRAPH_ITEM_ECHO_BAND:
        sql =
            std::string(item.m_nItem == GRAPH_ITEM_ECHO_LOSS ? ECHO_LOSS_QUERY : ECHO_BAND_QUERY) +
            " and poll_time >= ? order by poll_time";
        break;
    case GRAPH_ITEM_SERVICE:
        sql = "Select event_des, event_time from eventdata where device_id = ? and sevice = ? "
              "and event_time >= ? order by event_time";
        values.emplace_back(item.m_strSubject);
        break;
    default:
        // Written order, as the full query: the rows after the last one read.
        sql = "Select snmpvalue,poll_time, result, datatype, rowid from snmpdata where "
              "device_id = ? and objname = ? and rowid > ? order by rowid";
        values.emplace_back(item.m_strSubject);
        values.emplace_back(builder->GetLastRowId());
        break;
    }
    int skip = 0;
    // The time condition is >= because more rows may have been written with the last time text. If
    // the last two rows read had the same time, the query returns them first and skip = 2 drops
    // them. SNMP rows go by a strict rowid > ?, so they need no skipping.
    if (item.m_nItem != GRAPH_ITEM_SNMP) {
        values.emplace_back(builder->GetLastTimeText());
        skip = builder->GetRowsAtLastTime();
    }
    sqlite3_stmt *statement = nullptr;
    if (!database->Prepare(sql, values, &statement) || !statement)
        return 0;
    return StepRows(database, statement, item.m_nItem, builder, skip, added);
}

int CGraphLoader::LoadEchoBand(CHistoryDatabase *database, int deviceId,
                               std::vector<CEchoBandPoint> *band)
{
    band->clear();
    if (!database)
        return 0;
    if (!HasEchoStats(database))
        return 1;
    sqlite3_stmt *statement = nullptr;
    if (!database->Prepare("Select poll_time, min_ms, max_ms from echostats where device_id = ? "
                           "and received > 0 order by poll_time",
                           {std::int64_t(deviceId)}, &statement) ||
        !statement)
        return 0;
    // One reader serves all rows: it keeps the day it has worked out, and needs the time order to
    // tell the two comings of a repeated hour apart.
    CHistoryTimeReader reader;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        CEchoBandPoint point;
        if (!reader.Read(ColumnText(statement, 0), &point.time))
            continue;
        point.dMin = sqlite3_column_double(statement, 1);
        point.dMax = sqlite3_column_double(statement, 2);
        band->push_back(point);
    }
    sqlite3_finalize(statement);
    // rc is still the last step's. After a failure the points read so far stay in *band, so the
    // return value has to be checked.
    return rc == SQLITE_DONE ? 1 : 0;
}
