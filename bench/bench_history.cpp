// Timed figures for the history database: durable single-row inserts as the poll cycle
// writes them, and loading one device's response series out of a large history as the
// graphs do. Each figure is printed next to the same work done with a reused, bound engine
// statement, the floor any text-statement interface sits above.
// Usage: bench_history [rows in the large history, default 100000] [durable inserts, 2000]

#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int DEVICES = 50;
constexpr std::time_t START = 1797599425;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Print(const char *what, long rows, double seconds)
{
    std::printf("%-52s %8ld rows %9.3f s %12.0f rows/s\n", what, rows, seconds, rows / seconds);
}

int Fresh(CHistoryDatabase &database, const std::string &path, const std::string &templatePath)
{
    std::string error;
    if (!RemoveDatabaseFiles(path, &error) || !CopyFileExclusive(templatePath, path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 0;
    }
    return database.Open(path);
}

} // namespace

int main(int argc, char **argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const long durable = argc > 2 ? std::atol(argv[2]) : 2000;
    const std::string templatePath = HISTORY_TEMPLATE_PATH;
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();

    // Durable inserts, one commit each, as the poll cycle writes rows.
    {
        CHistoryDatabase database;
        if (!Fresh(database, base + "/durable.mdb", templatePath))
            return 1;
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < durable; ++i)
            database.Execute(PerformanceStatement(int(i % DEVICES), 1.5, START + i));
        Print("statement text, one commit per row", durable, Seconds(start));
    }
    {
        CHistoryDatabase database;
        if (!Fresh(database, base + "/durable-bound.mdb", templatePath))
            return 1;
        database.Close();
        sqlite3 *db = nullptr;
        sqlite3_open_v2((base + "/durable-bound.mdb").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr,
                     nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "insert into performdata values (?, ?, ?)", -1, &insert, nullptr);
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < durable; ++i) {
            const std::string time = FormatHistoryTime(START + i);
            sqlite3_bind_int(insert, 1, int(i % DEVICES));
            sqlite3_bind_text(insert, 2, "1.5000", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, time.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        Print("reference: reused bound statement, one commit per row", durable, Seconds(start));
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    // A large history: rows spread over the devices, one poll a second.
    CHistoryDatabase database;
    if (!Fresh(database, base + "/large.mdb", templatePath))
        return 1;
    auto start = std::chrono::steady_clock::now();
    database.Execute("begin");
    for (long i = 0; i < rows; ++i)
        database.Execute(PerformanceStatement(int(i % DEVICES), double(i % 97) / 3, START + i));
    database.Execute("commit");
    Print("statement text, one transaction", rows, Seconds(start));

    // The graphs' response series of one device.
    const int device = 7;
    start = std::chrono::steady_clock::now();
    constexpr int repeats = 20;
    long loaded = 0;
    for (int r = 0; r < repeats; ++r) {
        CHistoryRecordset rs;
        rs.Open(&database, ResponseSeriesQuery(device));
        for (; !rs.IsEOF(); rs.MoveNext())
            loaded += rs.GetFieldValue(0).size() > 0;
    }
    Print("response series of one device (record set)", loaded, Seconds(start));

    // One device's rows of a time range (the middle tenth of the history).
    const std::string from = FormatHistoryTime(START + rows * 45 / 100);
    const std::string to = FormatHistoryTime(START + rows * 55 / 100);
    const std::string range =
        "Select rtt,poll_time from performdata where device_id = " + std::to_string(device) +
        " and poll_time between '" + from + "' and '" + to + "' order by poll_time";
    start = std::chrono::steady_clock::now();
    loaded = 0;
    for (int r = 0; r < repeats * 10; ++r) {
        CHistoryRecordset rs;
        rs.Open(&database, range);
        loaded += rs.GetRecordCount();
    }
    Print("one device, a tenth of the time range (record set)", loaded, Seconds(start));

    database.Close();
    sqlite3 *db = nullptr;
    sqlite3_open_v2((base + "/large.mdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, ResponseSeriesQuery(device).c_str(), -1, &query, nullptr);
    start = std::chrono::steady_clock::now();
    loaded = 0;
    for (int r = 0; r < repeats; ++r) {
        while (sqlite3_step(query) == SQLITE_ROW)
            loaded += sqlite3_column_bytes(query, 0) > 0;
        sqlite3_reset(query);
    }
    Print("reference: response series, engine stepping only", loaded, Seconds(start));
    sqlite3_finalize(query);
    sqlite3_close(db);
    return 0;
}
