#pragma once

#include <string>

class CHistoryDatabase;

// One write transaction on a history database, begun at once with the write lock taken, so
// that the rows written inside it reach the disk in one flush. Commit makes them durable; a
// transaction that goes uncommitted is rolled back. On a database that is missing or closed,
// or when the transaction could not begin, the statements in between run on their own.
// Lives on the database's thread.
class CHistoryTransaction
{
public:
    explicit CHistoryTransaction(CHistoryDatabase *database);
    ~CHistoryTransaction();
    CHistoryTransaction(const CHistoryTransaction &) = delete;
    CHistoryTransaction &operator=(const CHistoryTransaction &) = delete;

    // The transaction began and is neither committed nor rolled back yet.
    bool IsActive() const { return m_pDatabase != nullptr; }
    // 1 when every row since the start is durable, also when no transaction was begun; 0 when
    // the commit failed and the rows were rolled back.
    int Commit();
    void Rollback();
    // Why the commit failed, as the database said it before the rollback.
    const std::string &GetError() const { return m_strError; }

private:
    CHistoryDatabase *m_pDatabase = nullptr;
    std::string m_strError;
};
