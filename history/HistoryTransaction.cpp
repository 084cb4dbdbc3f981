/*
 * Brackets a caller's statements with BEGIN IMMEDIATE and COMMIT or ROLLBACK; m_pDatabase is set
 * only while the transaction is open.
 */
#include "history/HistoryTransaction.h"

#include "history/HistoryDatabase.h"

#include <utility>

CHistoryTransaction::CHistoryTransaction(CHistoryDatabase *database)
{
    if (database && database->IsOpen() && database->Execute("BEGIN IMMEDIATE"))
        m_pDatabase = database;
}

CHistoryTransaction::~CHistoryTransaction()
{
    Rollback();
}

int CHistoryTransaction::Commit()
{
    if (!m_pDatabase)
        return 1;
    // Cleared before COMMIT runs, so the destructor's Rollback finds null and sends no second
    // ROLLBACK.
    CHistoryDatabase *database = std::exchange(m_pDatabase, nullptr);
    if (database->Execute("COMMIT"))
        return 1;
    m_strError = database->GetLastErrorText();
    database->Execute("ROLLBACK");
    return 0;
}

void CHistoryTransaction::Rollback()
{
    if (CHistoryDatabase *database = std::exchange(m_pDatabase, nullptr))
        database->Execute("ROLLBACK");
}
