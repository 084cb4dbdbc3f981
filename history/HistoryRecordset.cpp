/*
 * Runs one reading statement and hands out the fields of its current row as text, integer or real.
 * Open steps the statement to its end, copying fields into blocks and texts into chunks, so the
 * later walk is index arithmetic over memory. OpenForwardOnly keeps the statement in m_pStatement
 * and lets Step fetch one row at a time; that pointer being set is what sends the getters and
 * moves to the engine instead of the copies. Both ways of opening begin with Close, which returns
 * the object to its empty state, and both refuse a statement that could write.
 */
#include "history/HistoryRecordset.h"

#include "history/HistoryMessages.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// Digits of a plain decimal whose number forms are derived exactly: its significand fits in
// 64 bits and its power of ten is exact in the extended precision the engine divides in.
constexpr int PLAIN_DIGITS = 18;

// Whether a text starts with "[-+]digits[.digits]" that ends the text or is followed by a
// character that cannot continue a number: the engine's numbers of such a text are those of
// that beginning alone. Every number text and time text the history writes is one.
bool IsPlainDecimal(const char *text, int length)
{
    // "12.5 ms" and "2026-12-18, 13:10:25" pass, the latter with the number 2026. "12.", ".5",
    // "1.2.3" and "1e3" do not, and neither does a text with a leading space; those get their
    // numbers from the engine.
    int i = 0;
    if (i < length && (text[i] == '-' || text[i] == '+'))
        ++i;
    int digits = 0;
    int before = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        ++before;
    digits = before;
    if (i < length && text[i] == '.') {
        ++i;
        int after = 0;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
            ++after;
        if (after == 0)
            return false;
        digits += after;
        if (i < length && text[i] == '.')
            return false;
    }
    // Digits on both sides of the point count together, leading zeros included. Eighteen of them
    // stay below 2^63, so PlainInteger and PlainReal can accumulate them without an overflow
    // check.
    if (before == 0 || digits > PLAIN_DIGITS)
        return false;
    return i == length || (text[i] != 'e' && text[i] != 'E');
}

// The engine's integer of a text: the leading whole number, the fraction dropped.
std::int64_t PlainInteger(std::string_view text)
{
    // Takes only texts that IsPlainDecimal accepted. "-12.9" stops at the point and gives -12.
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// The engine's real of a text: the digits as one integer divided by the power of ten, in
// extended precision, then rounded to double.
double PlainReal(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    std::uint64_t significand = 0;
    // -1 until the point is met, then the count of digits after it. "12.50" ends with significand
    // 1250 and fraction 2, and 1250 / 100 gives 12.5.
    int fraction = -1;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            break;
        significand = significand * 10 + std::uint64_t(text[i] - '0');
        if (fraction >= 0)
            ++fraction;
    }
    long double value = static_cast<long double>(significand);
    if (fraction > 0) {
        long double scale = 1;
        for (int k = 0; k < fraction; ++k)
            scale *= 10;
        value /= scale;
    }
    const double result = static_cast<double>(value);
    return negative ? -result : result;
}

// The engine's integer of a real: cut toward zero, held to the 64-bit range.
std::int64_t RealToInteger(double value)
{
    constexpr std::int64_t LARGEST = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t SMALLEST = std::numeric_limits<std::int64_t>::min();
    // Written as a negation so that NaN, which fails every ordered comparison, also lands here and
    // becomes 0.
    if (!(value > double(SMALLEST)))
        return value != value ? 0 : SMALLEST;
    // The largest 64-bit integer has no exact double and rounds up to 2^63. That value must be
    // caught by the equality, because casting it would be undefined.
    if (value >= double(LARGEST))
        return LARGEST;
    return std::int64_t(value);
}

// The compiled query, or nullptr after reporting why there is none.
sqlite3_stmt *PrepareQuery(CHistoryDatabase *database, const std::string &sql,
                           const std::vector<HistoryValue> &values)
{
    if (!database) {
        // Without a database there is no one to tell but the log.
        ShowHistoryMessage({}, "The history database is not open.");
        return nullptr;
    }
    sqlite3_stmt *statement = nullptr;
    if (!database->Prepare(sql, values, &statement))
        return nullptr;
    // An SQL text that is empty or only a comment compiles to no statement, so the null test comes
    // first. The check runs before the first step, so a writing statement is turned away without
    // having changed anything.
    if (!statement || !sqlite3_stmt_readonly(statement)) {
        sqlite3_finalize(statement);
        database->ReportError(SQLITE_MISUSE, "A query can only read.");
        return nullptr;
    }
    return statement;
}

} // namespace

CHistoryRecordset::~CHistoryRecordset()
{
    // A forward-only walk still holds its statement here, so the record set has to go before its
    // database is closed.
    Close();
}

int CHistoryRecordset::Open(CHistoryDatabase *database, const std::string &sql,
                            const std::vector<HistoryValue> &values)
{
    // Done before the query is tried, so a failed Open leaves an empty record set and not the rows
    // of the previous query.
    Close();
    sqlite3_stmt *statement = PrepareQuery(database, sql, values);
    if (!statement)
        return 0;
    const int columns = sqlite3_column_count(statement);
    m_names.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        const char *name = sqlite3_column_name(statement, i);
        m_names.emplace_back(name ? name : "");
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            // Every column takes a field, NULL ones too: Field finds a field by row times column
            // count, and a skipped one would shift all that follow.
            CField &field = NewField();
            // The type is asked before any conversion, since the engine's answer is undefined once
            // a column has been converted.
            field.m_nType = std::uint8_t(sqlite3_column_type(statement, i));
            switch (field.m_nType) {
            case SQLITE_NULL:
                continue;
            case SQLITE_INTEGER: {
                // The real and the text follow from the number alone.
                field.m_nValue = sqlite3_column_int64(statement, i);
                // The longest 64-bit number, -9223372036854775808, has 20 characters, so the
                // conversion cannot run out of room.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, field.m_nValue).ptr;
                AddText(field, digits, std::size_t(end - digits));
                continue;
            }
            // Leaves the switch instead of continuing the loop, to have its text copied below. The
            // real shares its storage with m_nValue, so only the type tells which of the two is
            // held.
            case SQLITE_FLOAT:
                field.m_dValue = sqlite3_column_double(statement, i);
                break;
            default: {
                // The text is fetched before its length: asking for the text may convert the
                // value, and the length must be that of the converted text. Blobs come this way as
                // well.
                const auto *text =
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                const int length = text ? sqlite3_column_bytes(statement, i) : 0;
                AddText(field, text, std::size_t(length));
                field.m_bPlainNumber = IsPlainDecimal(text, length);
                if (!field.m_bPlainNumber) {
                    // After the copy: a conversion may leave the engine's text pointer stale.
                    field.m_nValue = std::int64_t(m_numbers.size());
                    m_numbers.push_back(
                        {sqlite3_column_int64(statement, i), sqlite3_column_double(statement, i)});
                }
                continue;
            }
            }
            // A real's text, as the engine writes it.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            const int length = text ? sqlite3_column_bytes(statement, i) : 0;
            AddText(field, text, std::size_t(length));
        }
        ++m_nRows;
    }
    // The rows read so far are dropped, so a caller never sees a partial result. The message
    // belongs to the connection and is reported before the statement is finalized.
    if (rc != SQLITE_DONE) {
        sqlite3 *db = sqlite3_db_handle(statement);
        database->ReportError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        sqlite3_finalize(statement);
        Close();
        return 0;
    }
    sqlite3_finalize(statement);
    // m_pStatement stays null, which makes the getters read the copied fields.
    m_bOpen = true;
    m_nCurrent = 0;
    return 1;
}

int CHistoryRecordset::OpenForwardOnly(CHistoryDatabase *database, const std::string &sql,
                                       const std::vector<HistoryValue> &values)
{
    Close();
    sqlite3_stmt *statement = PrepareQuery(database, sql, values);
    if (!statement)
        return 0;
    const int columns = sqlite3_column_count(statement);
    m_names.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        const char *name = sqlite3_column_name(statement, i);
        m_names.emplace_back(name ? name : "");
    }
    // Both are set before the first step, which uses the statement and, on a failure, the
    // database.
    m_pStatement = statement;
    m_pDatabase = database;
    Step();
    // A query that fails on its first row fails to open, as Open does.
    if (m_bFailed) {
        // This also clears m_bFailed, so after a failed opening the return value is the only sign
        // of it.
        Close();
        return 0;
    }
    m_bOpen = true;
    return 1;
}

void CHistoryRecordset::Step()
{
    // Row state is kept as m_nCurrent 0 with m_nRows 1 on a row and 0 past the end, so the
    // comparison in IsEOF serves both modes.
    const int rc = sqlite3_step(m_pStatement);
    if (rc == SQLITE_ROW) {
        m_nCurrent = 0;
        m_nRows = 1;
        return;
    }
    m_nCurrent = 0;
    m_nRows = 0;
    // Reported before the reset below, which is a further call on the connection and could replace
    // the message.
    if (rc != SQLITE_DONE) {
        m_bFailed = true;
        sqlite3 *db = sqlite3_db_handle(m_pStatement);
        m_pDatabase->ReportError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    }
    // Ends the read transaction at once rather than when the record set goes.
    sqlite3_reset(m_pStatement);
}

CHistoryRecordset::CField &CHistoryRecordset::NewField()
{
    // Field 8191 is the last of the first block and field 8192 opens the second. Blocks stay where
    // they are, so the returned reference outlives later additions.
    if (m_nFields % FIELD_BLOCK == 0)
        m_fieldBlocks.emplace_back(new CField[FIELD_BLOCK]);
    return m_fieldBlocks.back()[m_nFields++ % FIELD_BLOCK];
}

void CHistoryRecordset::AddText(CField &field, const char *text, std::size_t length)
{
    field.m_nTextLength = std::uint32_t(length);
    // An empty text takes no chunk, and its chunk index means nothing; GetFieldText tests the
    // length before using it.
    if (length == 0)
        return;
    // A text that does not fit the rest of the last chunk starts a new one, and one longer than
    // TEXT_BLOCK gets a chunk of its own size. Appending therefore never reallocates a chunk.
    if (m_textChunks.empty() ||
        m_textChunks.back().capacity() - m_textChunks.back().size() < length) {
        m_textChunks.emplace_back().reserve(std::max(TEXT_BLOCK, length));
    }
    std::string &chunk = m_textChunks.back();
    field.m_nTextChunk = std::uint32_t(m_textChunks.size() - 1);
    field.m_nTextOffset = std::uint32_t(chunk.size());
    chunk.append(text, length);
}

void CHistoryRecordset::Close()
{
    // Finalizing a null statement does nothing, so Close can be called repeatedly or on a record
    // set that was never opened.
    sqlite3_finalize(m_pStatement);
    m_pStatement = nullptr;
    m_pDatabase = nullptr;
    m_bFailed = false;
    m_nWalked = 0;
    m_bOpen = false;
    m_nCurrent = 0;
    m_nRows = 0;
    m_names.clear();
    m_fieldBlocks.clear();
    m_nFields = 0;
    m_numbers.clear();
    m_textChunks.clear();
}

void CHistoryRecordset::MoveFirst()
{
    if (!m_pStatement) {
        m_nCurrent = 0;
        return;
    }
    if (m_nWalked == 0 && m_nRows == 1)
        return; // still on the first row
    // The reset keeps the bound values, so the query runs again with the same ones. It reads the
    // database as it is now, and the rows may differ from the first walk.
    sqlite3_reset(m_pStatement);
    m_bFailed = false;
    m_nWalked = 0;
    Step();
}

void CHistoryRecordset::MoveNext()
{
    // At the end of a forward-only walk the statement has been reset, and another step would start
    // the query over from its first row.
    if (m_nCurrent >= m_nRows)
        return;
    if (!m_pStatement) {
        ++m_nCurrent;
        return;
    }
    ++m_nWalked;
    Step();
}

bool CHistoryRecordset::OnRow(int index) const
{
    // The engine's column functions are undefined when the statement is not on a row, so each
    // forward-only getter asks here first.
    if (m_nRows == 0 || index < 0 || index >= int(m_names.size())) {
        qCWarning(lcHistory, "field %d read outside the record set", index);
        return false;
    }
    return true;
}

std::string CHistoryRecordset::GetFieldName(int index) const
{
    // Names need no current row and can be read for an empty result or past the end.
    if (index < 0 || index >= int(m_names.size()))
        return {};
    return m_names[index];
}

const CHistoryRecordset::CField *CHistoryRecordset::Field(int index) const
{
    if (m_nCurrent >= m_nRows || index < 0 || index >= int(m_names.size())) {
        qCWarning(lcHistory, "field %d read outside the record set", index);
        return nullptr;
    }
    // With 3 columns, field 2 of row 5000 is number 15002: block 1, place 6810. A row may lie
    // across two blocks.
    const std::size_t n = m_nCurrent * m_names.size() + std::size_t(index);
    return &m_fieldBlocks[n / FIELD_BLOCK][n % FIELD_BLOCK];
}

std::string CHistoryRecordset::GetFieldValue(int index) const
{
    return std::string(GetFieldText(index));
}

std::string_view CHistoryRecordset::GetFieldText(int index) const
{
    if (m_pStatement) {
        if (!OnRow(index))
            return {};
        // As in Open, the text comes before its length. A NULL field gives an empty view.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_pStatement, index));
        return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(m_pStatement, index)))
                    : std::string_view();
    }
    const CField *field = Field(index);
    if (!field)
        return {};
    // Covers NULL and empty text alike; IsFieldNull tells them apart.
    if (field->m_nTextLength == 0)
        return {};
    return std::string_view(m_textChunks[field->m_nTextChunk].data() + field->m_nTextOffset,
                            field->m_nTextLength);
}

std::int64_t CHistoryRecordset::GetFieldInt(int index) const
{
    if (m_pStatement)
        return OnRow(index) ? sqlite3_column_int64(m_pStatement, index) : 0;
    const CField *field = Field(index);
    if (!field)
        return 0;
    switch (field->m_nType) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return field->m_nValue;
    case SQLITE_FLOAT:
        return RealToInteger(field->m_dValue);
    // "12.75" is plain and is cut to 12 from its text; "1e3" is not, and m_nValue is then an index
    // into m_numbers.
    default:
        return field->m_bPlainNumber ? PlainInteger(GetFieldText(index))
                                     : m_numbers[std::size_t(field->m_nValue)].m_nValue;
    }
}

double CHistoryRecordset::GetFieldDouble(int index) const
{
    if (m_pStatement)
        return OnRow(index) ? sqlite3_column_double(m_pStatement, index) : 0.0;
    const CField *field = Field(index);
    if (!field)
        return 0.0;
    switch (field->m_nType) {
    case SQLITE_NULL:
        return 0.0;
    case SQLITE_INTEGER:
        return double(field->m_nValue);
    case SQLITE_FLOAT:
        return field->m_dValue;
    default:
        return field->m_bPlainNumber ? PlainReal(GetFieldText(index))
                                     : m_numbers[std::size_t(field->m_nValue)].m_dValue;
    }
}

int CHistoryRecordset::IsFieldNull(int index) const
{
    // A field outside the record set counts as NULL, in line with the empty text and zero the
    // other getters return.
    if (m_pStatement)
        return !OnRow(index) || sqlite3_column_type(m_pStatement, index) == SQLITE_NULL ? 1 : 0;
    const CField *field = Field(index);
    return !field || field->m_nType == SQLITE_NULL ? 1 : 0;
}

bool HasHistoryTable(CHistoryDatabase *database, const std::string &table)
{
    // False also when the query fails, after the failure was reported. The name is compared with
    // its case, although the engine ignores case in table names elsewhere.
    CHistoryRecordset rows;
    return rows.Open(database, "select name from sqlite_master where type = 'table' and name = ?",
                     {table}) &&
           !rows.IsEOF();
}
