#pragma once

#include "history/HistoryDatabase.h"

#include <cstdint>
#include <string>
#include <vector>

// The rows of one SELECT on a history database, walked row by row by the history views on
// the user-interface thread. The rows are read completely at Open, so the walk holds no
// read transaction that would keep the WAL from being checkpointed, and the row count is
// known at once.

class CHistoryRecordset
{
public:
    // 1 when the query ran; the current row is the first (IsEOF when there is none). On
    // failure reports the engine's message and returns 0. Only reading statements.
    int Open(CHistoryDatabase *database, const std::string &sql,
             const std::vector<HistoryValue> &values = {});
    void Close();
    int IsOpen() const { return m_bOpen; }

    void MoveFirst() { m_nCurrent = 0; }
    void MoveNext();
    int IsEOF() const { return m_nCurrent >= m_rows.size() ? 1 : 0; }
    int GetRecordCount() const { return int(m_rows.size()); }
    int GetFieldCount() const { return int(m_names.size()); }
    std::string GetFieldName(int index) const;

    // The field of the current row as the engine converts it; empty or 0 for NULL, past
    // the end or an index out of range.
    std::string GetFieldValue(int index) const;
    std::int64_t GetFieldInt(int index) const;
    double GetFieldDouble(int index) const;
    int IsFieldNull(int index) const;

private:
    struct CField
    {
        int m_nType = 0; // the engine's storage class
        std::int64_t m_nValue = 0;
        double m_dValue = 0;
        std::string m_strText;
    };
    const CField *Field(int index) const;

    bool m_bOpen = false;
    std::size_t m_nCurrent = 0;
    std::vector<std::string> m_names;
    std::vector<std::vector<CField>> m_rows;
};
