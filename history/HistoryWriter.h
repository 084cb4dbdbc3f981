#pragma once

#include "history/HistoryStatements.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Writes the rows of one history database in order, on a thread of its own, so that a
// database that is busy, locked by another program or on a full disk never holds up the
// thread that monitors. A row the database cannot take for such a passing reason stays
// queued and is tried again until it is written; a row the database refuses for good (a
// broken statement) is logged and dropped, so it cannot stop the rows behind it.
// Lives on the thread that creates it; owns the writer thread and its connection.
class CHistoryWriter
{
public:
    // Told on the writer thread when writing starts failing (failing true, with the
    // engine's reason) and when it works again; once per change, never for each row.
    using StateHandler = std::function<void(bool failing, const std::string &reason)>;
    // Told on the writer thread after rows were committed (readers may look again).
    using WrittenHandler = std::function<void()>;

    CHistoryWriter(std::string databasePath, StateHandler handler, WrittenHandler written = {});
    // Writes what is still queued (trying once more when it fails) and stops.
    ~CHistoryWriter();
    CHistoryWriter(const CHistoryWriter &) = delete;
    CHistoryWriter &operator=(const CHistoryWriter &) = delete;

    // Queues one row; never waits for the database.
    void Post(HistoryStatement statement);
    // Waits at most timeout until every queued row is written; true when they are.
    bool WaitUntilWritten(std::chrono::milliseconds timeout);
    std::size_t GetQueuedCount() const;
    bool IsFailing() const;

    // Waits at most timeout until every writer of the process has written what it holds
    // (tests that read a database through a connection of their own).
    static bool WaitUntilAllWritten(std::chrono::milliseconds timeout);

    // How long a failing write waits before it is tried again.
    static void SetRetryInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds GetRetryInterval();

private:
    void Run();
    // Writes rows from the front of the queue in one transaction; 1 when they are on the
    // disk, 0 with the reason when they are to be tried again.
    int WriteBatch(class CHistoryDatabase &database, std::string *reason);
    void SetFailing(bool failing, const std::string &reason);

    const std::string m_strPath;
    const StateHandler m_fnState;
    const WrittenHandler m_fnWritten;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<HistoryStatement> m_queue;
    bool m_bStop = false;
    bool m_bFailing = false;
    // Rows taken from the queue and not yet committed.
    std::size_t m_nInFlight = 0;
    std::thread m_thread;
};
