#pragma once

#include "history/HistoryDatabase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The rows of one SELECT on a history database, walked row by row by the history views on
// the user-interface thread. The rows are read completely at Open, so the walk holds no
// read transaction that would keep the WAL from being checkpointed, and the row count is
// known at once.
//
// OpenForwardOnly instead reads each row from the engine only when the walk reaches it, for
// long series read once from the first row to the last: no copy of the rows, and the fields
// come straight from the engine. The walk then holds a read transaction until it reaches the
// end or the record set is closed, and the row count is not known beforehand.

struct sqlite3_stmt;

class CHistoryRecordset
{
public:
    CHistoryRecordset() = default;
    ~CHistoryRecordset();
    CHistoryRecordset(const CHistoryRecordset &) = delete;
    CHistoryRecordset &operator=(const CHistoryRecordset &) = delete;

    // 1 when the query ran; the current row is the first (IsEOF when there is none). On
    // failure reports the engine's message and returns 0. Only reading statements.
    int Open(CHistoryDatabase *database, const std::string &sql,
             const std::vector<HistoryValue> &values = {});
    // The same, reading the rows as the walk moves on. The database must stay open until
    // the record set is closed. A failure while moving on is reported as Open reports it
    // and ends the walk: IsEOF, and HasFailed says so.
    int OpenForwardOnly(CHistoryDatabase *database, const std::string &sql,
                        const std::vector<HistoryValue> &values = {});
    void Close();
    int IsOpen() const { return m_bOpen; }
    int IsForwardOnly() const { return m_pStatement ? 1 : 0; }
    // 1 when a forward-only walk ended on a failure rather than after the last row.
    int HasFailed() const { return m_bFailed ? 1 : 0; }

    // Forward only: runs the query again when the walk has left the first row.
    void MoveFirst();
    void MoveNext();
    int IsEOF() const { return m_nCurrent >= m_nRows ? 1 : 0; }
    // Forward only: -1, the count is not known before the end.
    int GetRecordCount() const { return m_pStatement ? -1 : int(m_nRows); }
    int GetFieldCount() const { return int(m_names.size()); }
    std::string GetFieldName(int index) const;

    // The field of the current row as the engine converts it; empty or 0 for NULL, past
    // the end or an index out of range.
    std::string GetFieldValue(int index) const;
    // The same text without a copy; valid until the record set is closed or opened again,
    // forward only until it moves.
    std::string_view GetFieldText(int index) const;
    std::int64_t GetFieldInt(int index) const;
    double GetFieldDouble(int index) const;
    int IsFieldNull(int index) const;

private:
    // Each field is read once, as its storage class; the other forms are derived on demand
    // as the engine would convert them. A text that is not a plain decimal number gets its
    // number forms from the engine while it is read.
    struct CField
    {
        std::uint32_t m_nTextChunk = 0; // the text: in m_textChunks[m_nTextChunk]
        std::uint32_t m_nTextOffset = 0;
        std::uint32_t m_nTextLength = 0;
        std::uint8_t m_nType = 0;    // the engine's storage class
        bool m_bPlainNumber = false; // a text whose number forms are derived on demand
        // INTEGER: the number. FLOAT: the real. A text that is no plain number: the index of
        // its two numbers in m_numbers.
        union {
            std::int64_t m_nValue = 0;
            double m_dValue;
        };
    };
    struct CNumbers
    {
        std::int64_t m_nValue = 0;
        double m_dValue = 0;
    };
    const CField *Field(int index) const;
    // Forward only: whether the walk is on a row and index names a field of it.
    bool OnRow(int index) const;
    // Forward only: steps to the next row, or ends the walk.
    void Step();
    CField &NewField();
    // Copies a field's text into the chunks and points the field at it.
    void AddText(CField &field, const char *text, std::size_t length);

    // The rows are read into blocks of fixed size, so a million rows are never moved
    // while they grow.
    static constexpr std::size_t FIELD_BLOCK = 8192;
    static constexpr std::size_t TEXT_BLOCK = std::size_t(1) << 20;

    bool m_bOpen = false;
    std::size_t m_nCurrent = 0;
    // Forward only: 1 while on a row, 0 at the end; m_nCurrent stays 0.
    std::size_t m_nRows = 0;
    // Forward only: the statement being walked, and its connection for reporting failures.
    sqlite3_stmt *m_pStatement = nullptr;
    CHistoryDatabase *m_pDatabase = nullptr;
    bool m_bFailed = false;
    std::size_t m_nWalked = 0; // the rows moved past since the first
    std::vector<std::string> m_names;
    // Row after row, GetFieldCount() fields each, FIELD_BLOCK fields a block.
    std::vector<std::unique_ptr<CField[]>> m_fieldBlocks;
    std::size_t m_nFields = 0;
    std::vector<CNumbers> m_numbers;
    // The texts of the fields, one after another; a text never spans two chunks.
    std::vector<std::string> m_textChunks;
};

// Whether the database holds a table of this name: the tables made only when first needed
// are asked for before they are read, so that an older database reads as empty without an
// error, and reading never writes.
bool HasHistoryTable(CHistoryDatabase *database, const std::string &table);
