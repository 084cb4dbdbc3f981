#include "history/HistoryRecordset.h"

#include "history/HistoryMessages.h"

#include <sqlite3.h>

int CHistoryRecordset::Open(CHistoryDatabase *database, const std::string &sql,
                            const std::vector<HistoryValue> &values)
{
    Close();
    if (!database) {
        // Without a database there is no one to tell but the log.
        ShowHistoryMessage({}, "The history database is not open.");
        return 0;
    }
    sqlite3_stmt *statement = nullptr;
    if (!database->Prepare(sql, values, &statement))
        return 0;
    if (!statement || !sqlite3_stmt_readonly(statement)) {
        sqlite3_finalize(statement);
        database->ReportError(SQLITE_MISUSE, "A query can only read.");
        return 0;
    }
    const int columns = sqlite3_column_count(statement);
    m_names.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        const char *name = sqlite3_column_name(statement, i);
        m_names.emplace_back(name ? name : "");
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<CField> &row = m_rows.emplace_back(columns);
        for (int i = 0; i < columns; ++i) {
            CField &field = row[i];
            field.m_nType = sqlite3_column_type(statement, i);
            if (field.m_nType == SQLITE_NULL)
                continue;
            field.m_nValue = sqlite3_column_int64(statement, i);
            field.m_dValue = sqlite3_column_double(statement, i);
            // Text last: asking for it may convert the value in place.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            if (text)
                field.m_strText.assign(text, sqlite3_column_bytes(statement, i));
        }
    }
    if (rc != SQLITE_DONE) {
        sqlite3 *db = sqlite3_db_handle(statement);
        database->ReportError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        Close();
        return 0;
    }
    sqlite3_finalize(statement);
    m_bOpen = true;
    m_nCurrent = 0;
    return 1;
}

void CHistoryRecordset::Close()
{
    m_bOpen = false;
    m_nCurrent = 0;
    m_names.clear();
    m_rows.clear();
}

void CHistoryRecordset::MoveNext()
{
    if (m_nCurrent < m_rows.size())
        ++m_nCurrent;
}

std::string CHistoryRecordset::GetFieldName(int index) const
{
    if (index < 0 || index >= int(m_names.size()))
        return {};
    return m_names[index];
}

const CHistoryRecordset::CField *CHistoryRecordset::Field(int index) const
{
    if (m_nCurrent >= m_rows.size() || index < 0 || index >= int(m_names.size())) {
        qCWarning(lcHistory, "field %d read outside the record set", index);
        return nullptr;
    }
    return &m_rows[m_nCurrent][index];
}

std::string CHistoryRecordset::GetFieldValue(int index) const
{
    const CField *field = Field(index);
    return field ? field->m_strText : std::string();
}

std::int64_t CHistoryRecordset::GetFieldInt(int index) const
{
    const CField *field = Field(index);
    return field ? field->m_nValue : 0;
}

double CHistoryRecordset::GetFieldDouble(int index) const
{
    const CField *field = Field(index);
    return field ? field->m_dValue : 0.0;
}

int CHistoryRecordset::IsFieldNull(int index) const
{
    const CField *field = Field(index);
    return !field || field->m_nType == SQLITE_NULL ? 1 : 0;
}
