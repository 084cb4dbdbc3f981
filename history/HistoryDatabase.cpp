#include "history/HistoryDatabase.h"

#include "history/HistoryMessages.h"

#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <new>

namespace {

// Far above any statement the history writers build (the longest value is 1023 characters).
constexpr std::size_t HISTORY_MAX_STATEMENT_LENGTH = 1024 * 1024;

// Runs a pragma and returns its first column, or fails with the engine's code.
int QueryPragma(sqlite3 *db, const char *sql, std::string *value)
{
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(statement, 0);
        if (value)
            *value = text ? reinterpret_cast<const char *>(text) : "";
        rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
        rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return rc;
}

int BindValues(sqlite3_stmt *statement, const std::vector<HistoryValue> &values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = int(i) + 1;
        const HistoryValue &value = values[i];
        int rc = SQLITE_OK;
        if (const auto *n = std::get_if<std::int64_t>(&value))
            rc = sqlite3_bind_int64(statement, index, *n);
        else if (const auto *d = std::get_if<double>(&value))
            rc = sqlite3_bind_double(statement, index, *d);
        else if (const auto *s = std::get_if<std::string>(&value))
            rc = sqlite3_bind_text64(statement, index, s->data(), s->size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        else
            rc = sqlite3_bind_null(statement, index);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace

CHistoryDatabase::CHistoryDatabase(HistoryMessageHandler handler)
    : m_fnMessage(std::move(handler))
{}

CHistoryDatabase::~CHistoryDatabase()
{
    Close();
}

int CHistoryDatabase::Open(const std::string &path)
{
    Close();
    m_nLastError = 0;
    m_strLastError.clear();
    try {
        // A relative name could be read as a URI ("file:..."); a "./" prefix never is.
        const std::string name = path.starts_with('/') ? path : "./" + path;
        sqlite3 *db = nullptr;
        // No SQLITE_OPEN_CREATE: a missing file is an error here, the document creates it.
        int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, HISTORY_BUSY_TIMEOUT_MS);
            // The engine falls back to reading only when the file is write-protected; every
            // history row would then fail, so the open fails instead.
            if (sqlite3_db_readonly(db, "main") == 1)
                rc = SQLITE_READONLY;
            // The first read of the file: a file that is not a database fails here.
            if (rc == SQLITE_OK)
                rc = QueryPragma(db, "select count(*) from sqlite_master", nullptr);
        }
        std::string mode;
        if (rc == SQLITE_OK)
            rc = QueryPragma(db, "PRAGMA journal_mode=WAL", &mode);
        if (rc == SQLITE_OK)
            rc = QueryPragma(db, "PRAGMA synchronous=FULL", nullptr);
        if (rc == SQLITE_OK) {
            const std::string limit =
                "PRAGMA journal_size_limit=" + std::to_string(HISTORY_JOURNAL_SIZE_LIMIT);
            rc = QueryPragma(db, limit.c_str(), nullptr);
        }
        if (rc != SQLITE_OK) {
            SetError(rc, db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db)
                                                                : sqlite3_errstr(rc));
            sqlite3_close_v2(db);
            return 0;
        }
        // Rollback journaling with synchronous=FULL is just as durable, only slower.
        if (mode != "wal")
            qCWarning(lcHistory, "%s: journal mode is %s, not wal", path.c_str(), mode.c_str());
        m_pDb = db;
        m_strPath = path;
        return 1;
    } catch (const std::bad_alloc &) {
        SetError(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
        return 0;
    }
}

int CHistoryDatabase::OpenReadOnly(const std::string &path)
{
    Close();
    m_nLastError = 0;
    m_strLastError.clear();
    const auto attempt = [&](const std::string &name, int flags) {
        sqlite3 *db = nullptr;
        int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, HISTORY_BUSY_TIMEOUT_MS);
            rc = QueryPragma(db, "select count(*) from sqlite_master", nullptr);
        }
        if (rc != SQLITE_OK) {
            SetError(rc, db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db)
                                                                : sqlite3_errstr(rc));
            sqlite3_close_v2(db);
            return false;
        }
        m_pDb = db;
        m_strPath = path;
        return true;
    };
    const std::string name = path.starts_with('/') ? path : "./" + path;
    if (attempt(name, SQLITE_OPEN_READONLY))
        return 1;
    // A WAL database needs its shared-memory file beside it, which a read-only folder cannot
    // take; read as an unchanging file instead.
    std::string uri = "file:";
    for (const char c : name) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    return attempt(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI) ? 1 : 0;
}

void CHistoryDatabase::Close()
{
    if (!m_pDb)
        return;
    // Leaves a self-contained file behind, so that copying it carries every row.
    sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    m_strPath.clear();
}

int CHistoryDatabase::Execute(const std::string &sql)
{
    return Execute(sql, {});
}

int CHistoryDatabase::Execute(const std::string &sql, const std::vector<HistoryValue> &values)
{
    sqlite3_stmt *statement = nullptr;
    if (!Prepare(sql, values, &statement))
        return 0;
    if (!statement)
        return 1; // nothing but blanks or comments
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    // In autocommit mode the engine rolls a failed statement back completely.
    if (rc != SQLITE_DONE) {
        ReportError(sqlite3_extended_errcode(m_pDb), sqlite3_errmsg(m_pDb));
        sqlite3_finalize(statement);
        return 0;
    }
    sqlite3_finalize(statement);
    return 1;
}

int CHistoryDatabase::Prepare(const std::string &sql, const std::vector<HistoryValue> &values,
                              sqlite3_stmt **statement)
{
    *statement = nullptr;
    if (!m_pDb) {
        ReportError(SQLITE_MISUSE, "The history database is not open.");
        return 0;
    }
    if (sql.size() > HISTORY_MAX_STATEMENT_LENGTH) {
        ReportError(SQLITE_TOOBIG, "The statement is too long.");
        return 0;
    }
    // The engine would stop reading at a NUL and silently drop the rest.
    if (sql.find('\0') != std::string::npos) {
        ReportError(SQLITE_MISUSE, "The statement contains a NUL character.");
        return 0;
    }
    const char *tail = nullptr;
    sqlite3_stmt *prepared = nullptr;
    int rc = sqlite3_prepare_v2(m_pDb, sql.data(), int(sql.size()), &prepared, &tail);
    if (rc != SQLITE_OK) {
        ReportError(sqlite3_extended_errcode(m_pDb), sqlite3_errmsg(m_pDb));
        return 0;
    }
    // A second statement could not be undone together with the first if it failed, so
    // only one is accepted per call.
    const int rest = int(sql.data() + sql.size() - tail);
    if (rest > 0) {
        sqlite3_stmt *next = nullptr;
        rc = sqlite3_prepare_v2(m_pDb, tail, rest, &next, nullptr);
        const bool more = rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(prepared);
            ReportError(SQLITE_MISUSE, "Only one statement can be executed at a time.");
            return 0;
        }
    }
    if (!prepared) {
        if (!values.empty()) {
            ReportError(SQLITE_RANGE, "Values given for an empty statement.");
            return 0;
        }
        return 1;
    }
    if (sqlite3_bind_parameter_count(prepared) != int(values.size())) {
        sqlite3_finalize(prepared);
        ReportError(SQLITE_RANGE, "The statement's placeholders do not match its values.");
        return 0;
    }
    rc = BindValues(prepared, values);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(prepared);
        ReportError(rc, sqlite3_errstr(rc));
        return 0;
    }
    *statement = prepared;
    return 1;
}

int CHistoryDatabase::Checkpoint()
{
    if (!m_pDb)
        return 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return rc == SQLITE_OK ? 1 : 0;
}

std::int64_t CHistoryDatabase::GetLastInsertId() const
{
    return m_pDb ? sqlite3_last_insert_rowid(m_pDb) : 0;
}

int CHistoryDatabase::IsOutOfMemory() const
{
    return (m_nLastError & 0xff) == SQLITE_NOMEM ? 1 : 0;
}

void CHistoryDatabase::ReportError(int code, const std::string &text)
{
    SetError(code, text);
    ShowHistoryMessage(m_fnMessage, text);
}

void CHistoryDatabase::SetError(int code, const std::string &text)
{
    m_nLastError = code;
    m_strLastError = text;
}
