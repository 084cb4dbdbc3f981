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
    int IsEOF() const { return m_nCurrent >= m_nRows ? 1 : 0; }
    int GetRecordCount() const { return int(m_nRows); }
    int GetFieldCount() const { return int(m_names.size()); }
    std::string GetFieldName(int index) const;

    // The field of the current row as the engine converts it; empty or 0 for NULL, past
    // the end or an index out of range.
    std::string GetFieldValue(int index) const;
    // The same text without a copy; valid until the record set is closed or opened again.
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
    CField &NewField();
    // Copies a field's text into the chunks and points the field at it.
    void AddText(CField &field, const char *text, std::size_t length);

    // The rows are read into blocks of fixed size, so a million rows are never moved
    // while they grow.
    static constexpr std::size_t FIELD_BLOCK = 8192;
    static constexpr std::size_t TEXT_BLOCK = std::size_t(1) << 20;

    bool m_bOpen = false;
    std::size_t m_nCurrent = 0;
    std::size_t m_nRows = 0;
    std::vector<std::string> m_names;
    // Row after row, GetFieldCount() fields each, FIELD_BLOCK fields a block.
    std::vector<std::unique_ptr<CField[]>> m_fieldBlocks;
    std::size_t m_nFields = 0;
    std::vector<CNumbers> m_numbers;
    // The texts of the fields, one after another; a text never spans two chunks.
    std::vector<std::string> m_textChunks;
};
