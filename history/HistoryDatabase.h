#pragma once

#include "history/HistoryMessages.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One open history database file. Lives on the user-interface thread, which alone executes
// statements on it; the engine itself is built thread-safe, so a second connection on the
// same file elsewhere (another process, a benchmark) is safe.
//
// Every open sets the journal to WAL with synchronous=FULL: a row counts as written once
// Execute returns, and neither a crash of the program nor of the system loses it.

// A value bound to a '?' placeholder.
using HistoryValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Bounds the WAL file left behind after a checkpoint.
inline constexpr std::int64_t HISTORY_JOURNAL_SIZE_LIMIT = 4 * 1024 * 1024;
// How long a statement waits for another connection's write to finish.
inline constexpr int HISTORY_BUSY_TIMEOUT_MS = 2000;

class CHistoryDatabase
{
public:
    // Failures are reported to handler; without one they go to the log.
    explicit CHistoryDatabase(HistoryMessageHandler handler = {});
    ~CHistoryDatabase();
    CHistoryDatabase(const CHistoryDatabase &) = delete;
    CHistoryDatabase &operator=(const CHistoryDatabase &) = delete;

    // 1 when the existing file at path is open for reading and writing. Never creates a
    // file. On failure the reason is in GetLastErrorText and nothing is reported: the
    // caller decides which message the user sees.
    int Open(const std::string &path);
    // 1 when the existing file at path is open for reading only, also where its folder
    // cannot be written (then it is read as it stands). Statements that write fail.
    int OpenReadOnly(const std::string &path);
    // Checkpoints the WAL into the database file and closes. Safe when not open.
    void Close();
    int IsOpen() const { return m_pDb != nullptr; }
    const std::string &GetPath() const { return m_strPath; }

    // Executes exactly one statement, which applies completely or not at all. 1 on
    // success; on failure reports the engine's message and returns 0.
    int Execute(const std::string &sql);
    int Execute(const std::string &sql, const std::vector<HistoryValue> &values);

    // Moves committed pages from the WAL into the database file without waiting for
    // readers; the idle handler calls it.
    int Checkpoint();

    std::int64_t GetLastInsertId() const;

    // The engine's result code and description of the last failure.
    int GetLastErrorCode() const { return m_nLastError; }
    const std::string &GetLastErrorText() const { return m_strLastError; }
    // 1 when the last failure was the engine running out of memory.
    int IsOutOfMemory() const;

    // For the record set: compiles sql, which must be exactly one statement, and binds the
    // values. 1 with *statement set (the caller finalizes it); 0 after reporting why.
    int Prepare(const std::string &sql, const std::vector<HistoryValue> &values,
                sqlite3_stmt **statement);
    // Records a failure of the connection and reports it through the message handler.
    void ReportError(int code, const std::string &text);

private:
    void SetError(int code, const std::string &text);

    HistoryMessageHandler m_fnMessage;
    sqlite3 *m_pDb = nullptr;
    std::string m_strPath;
    int m_nLastError = 0;
    std::string m_strLastError;
};
