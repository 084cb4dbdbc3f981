/*
 * Drains a queue of SQL statements into a SQLite database from a background thread. Callers append
 * under m_lock and wake the thread, whose loop copies rows from the front, executes them in one
 * transaction and removes them from the queue only after the commit. After a passing error the
 * connection is closed and the same rows are tried again following a pause. The process-wide set
 * of writers has its own lock, taken before m_lock where both are held.
 */
#include "history/HistoryWriter.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryMessages.h"
#include "history/HistoryTransaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

namespace {

// Rows committed together: one flush to the disk for a burst of results.
constexpr std::size_t HISTORY_WRITER_BATCH_ROWS = 256;
constexpr std::chrono::milliseconds HISTORY_WRITER_RETRY_DEFAULT{1000};

std::atomic<long long> g_retryMs{HISTORY_WRITER_RETRY_DEFAULT.count()};

// Every writer of the process, for WaitUntilAllWritten.
std::mutex g_writersLock;
std::set<CHistoryWriter *> g_writers; // guarded by g_writersLock

// Reasons that pass by themselves (another connection's lock, a full or failing disk, a
// file that cannot be opened for now): the rows wait for them to pass.
bool IsPassing(int code)
{
    // Extended SQLite codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff gives 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

} // namespace

void CHistoryWriter::SetRetryInterval(std::chrono::milliseconds interval)
{
    g_retryMs.store(interval.count());
}

std::chrono::milliseconds CHistoryWriter::GetRetryInterval()
{
    return std::chrono::milliseconds(g_retryMs.load());
}

// m_thread is the last member, so the queue, mutex and flags exist before Run starts using them.
CHistoryWriter::CHistoryWriter(std::string databasePath, StateHandler handler,
                               WrittenHandler written)
    : m_strPath(std::move(databasePath))
    , m_fnState(std::move(handler))
    , m_fnWritten(std::move(written))
    , m_thread([this] { Run(); })
{
    std::lock_guard lock(g_writersLock);
    g_writers.insert(this);
}

CHistoryWriter::~CHistoryWriter()
{
    {
        // Leaving the set first keeps WaitUntilAllWritten from reaching a writer that is being
        // destroyed.
        std::lock_guard lock(g_writersLock);
        g_writers.erase(this);
    }
    {
        // Set under m_lock so that the thread cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CHistoryWriter::Post(HistoryStatement statement)
{
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(std::move(statement));
    }
    m_wake.notify_all();
}

bool CHistoryWriter::WaitUntilWritten(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    return m_written.wait_for(lock, timeout,
                              [this] { return m_queue.empty() && m_nInFlight == 0; });
}

bool CHistoryWriter::WaitUntilAllWritten(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Held through all the waits: a writer's destructor blocks on it, so the pointers in the set
    // stay valid.
    std::lock_guard lock(g_writersLock);
    for (CHistoryWriter *writer : g_writers) {
        // The writers share one deadline: with a timeout of 1000 ms, if the first takes 300, the
        // next gets at most 700.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !writer->WaitUntilWritten(left))
            return false;
    }
    return true;
}

std::size_t CHistoryWriter::GetQueuedCount() const
{
    std::lock_guard lock(m_lock);
    return m_queue.size();
}

bool CHistoryWriter::IsFailing() const
{
    std::lock_guard lock(m_lock);
    return m_bFailing;
}

void CHistoryWriter::SetFailing(bool failing, const std::string &reason)
{
    {
        std::lock_guard lock(m_lock);
        if (m_bFailing == failing)
            return;
        m_bFailing = failing;
    }
    // Logged and reported with m_lock released, so the handler may call IsFailing or
    // GetQueuedCount without deadlock.
    if (failing)
        qCWarning(lcHistory, "%s cannot be written: %s", m_strPath.c_str(), reason.c_str());
    else
        qCInfo(lcHistory, "%s is written again", m_strPath.c_str());
    if (m_fnState)
        m_fnState(failing, reason);
}

int CHistoryWriter::WriteBatch(CHistoryDatabase &database, std::string *reason)
{
    std::vector<HistoryStatement> batch;
    {
        std::lock_guard lock(m_lock);
        const std::size_t count = std::min(m_queue.size(), HISTORY_WRITER_BATCH_ROWS);
        // Copied, not moved: the queue keeps its rows until the commit, so a failure loses neither
        // rows nor order.
        for (std::size_t i = 0; i < count; ++i)
            batch.push_back(m_queue[i]);
        m_nInFlight = count;
    }
    if (batch.empty())
        return 1;
    const auto failed = [&](const std::string &error) {
        *reason = error;
        std::lock_guard lock(m_lock);
        m_nInFlight = 0;
        return 0;
    };
    if (!database.IsOpen() && !database.Open(m_strPath))
        return failed(database.GetLastErrorText());
    // Uncommitted, it rolls back on every way out.
    CHistoryTransaction transaction(&database);
    if (!transaction.IsActive())
        return failed(database.GetLastErrorText());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (database.Execute(batch[i].strSql, batch[i].values))
            continue;
        if (IsPassing(database.GetLastErrorCode()))
            return failed(database.GetLastErrorText());
        // Refused for good: this row goes, the others are tried again without it.
        qCWarning(lcHistory, "%s: a row is refused and dropped: %s (%s)", m_strPath.c_str(),
                  database.GetLastErrorText().c_str(), batch[i].strSql.c_str());
        transaction.Rollback();
        std::lock_guard lock(m_lock);
        // Post only appends, so index i still names the same row in the queue. If row 1 of 3 is
        // refused, the rollback undoes row 0, row 1 is erased, and the next batch writes the other
        // two.
        m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
        m_nInFlight = 0;
        return 1;
    }
    if (!transaction.Commit())
        return failed(transaction.GetError());
    {
        std::lock_guard lock(m_lock);
        // Rows posted during the write stay behind: of 300 queued, 256 go now and 44 in the next
        // batch.
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(batch.size()));
        m_nInFlight = 0;
    }
    m_written.notify_all();
    if (m_fnWritten)
        m_fnWritten();
    return 1;
}

void CHistoryWriter::Run()
{
    // Its failures are told per episode below, not per statement.
    CHistoryDatabase database([](const std::string &) {});
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            // With the queue empty, only m_bStop can have ended the wait; a stop with rows left
            // goes on writing.
            if (m_queue.empty()) {
                m_written.notify_all();
                break;
            }
        }
        std::string reason;
        if (WriteBatch(database, &reason)) {
            SetFailing(false, {});
            std::lock_guard lock(m_lock);
            // Needed when the last row was dropped: WriteBatch returns 1 there without waking
            // those who wait.
            if (m_queue.empty())
                m_written.notify_all();
            continue;
        }
        SetFailing(true, reason);
        // A connection that failed may hold a broken state; the next try opens afresh.
        database.Close();
        std::unique_lock lock(m_lock);
        if (m_bStop) {
            // One more try on the way out; what still fails cannot be kept.
            lock.unlock();
            // Both calls take m_lock, which is not recursive, hence the unlock before them.
            if (!WriteBatch(database, &reason) || GetQueuedCount() > 0)
                qCWarning(lcHistory, "%s: %zu rows could not be written before closing: %s",
                          m_strPath.c_str(), GetQueuedCount(), reason.c_str());
            break;
        }
        // Only a stop cuts the pause short; a Post wakes the thread, but the condition sends it
        // back to waiting.
        m_wake.wait_for(lock, GetRetryInterval(), [this] { return m_bStop; });
    }
}
