/*
 * Reads a SQLite database file through connections of its own, opened for one call and closed
 * before it returns. One function turns a query's rows into strings, the other learns whether the
 * write lock is taken by trying to take it.
 */
#include "TestDatabase.h"

#include "history/HistoryWriter.h"

#include <sqlite3.h>

#include <chrono>

namespace {

// Long enough for any row queued before the query on a loaded machine.
constexpr std::chrono::seconds QUERY_WRITE_WAIT{20};

} // namespace

QStringList QueryRows(const std::string &databasePath, const char *sql)
{
    // The rows the program's writers still hold are part of what is asked.
    CHistoryWriter::WaitUntilAllWritten(QUERY_WRITE_WAIT);
    QStringList rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        // A failed open comes back as a single row, so a comparing test shows the path.
        return {QStringLiteral("cannot open %1").arg(QString::fromStdString(databasePath))};
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            // A NULL column becomes an empty string: 1, NULL, x gives "1||x".
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
            rows << columns.join(QLatin1Char('|'));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

bool IsWriteLocked(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    // IMMEDIATE asks for the write lock at once, where a plain BEGIN would wait for the first
    // write.
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return (rc & 0xff) == SQLITE_BUSY;
}
