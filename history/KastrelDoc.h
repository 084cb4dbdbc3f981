#pragma once

#include "history/DeviceAlerts.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecords.h"
#include "platform/MapLock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// The map document's history side: where the map and its history database live, the open
// connection, which the document owns, and the map's lock. A map another process holds (or
// one in a folder that cannot be written) opens read-only: its history can be read, nothing
// is written. Lives on the user-interface thread.

struct HistoryStatement;
class CHistoryWriter;
class QObject;

class CKastrelDoc
{
public:
    // programDirectory ends with '/'; empty means the directory of the running program.
    // Failures of the history are shown through handler (the log without one).
    explicit CKastrelDoc(std::string programDirectory = {}, HistoryMessageHandler handler = {});
    // Closes the database; a new map that was never saved takes its history database along.
    ~CKastrelDoc();
    CKastrelDoc(const CKastrelDoc &) = delete;
    CKastrelDoc &operator=(const CKastrelDoc &) = delete;

    // Told on the user-interface thread when writing the history starts failing and when
    // it works again (text says which, with the reason); rows are kept meanwhile.
    using WriteStateHandler = std::function<void(bool failing, const std::string &text)>;
    void SetWriteStateHandler(WriteStateHandler handler) { m_fnWriteState = std::move(handler); }
    // Told on the user-interface thread after queued rows reached the database, so that
    // what shows them can read again; bursts are told once.
    void SetWrittenHandler(std::function<void()> handler) { m_fnWritten = std::move(handler); }

    // What the lock of a map names as its holder ("Kastrel" unless set).
    void SetLockOwner(std::string what) { m_strLockOwner = std::move(what); }

    // A new map titled title starts with empty history in the program's data folder, under
    // a name no other running process uses ("New Map1.mdb", else "New Map1-2.mdb", ...).
    int OnNewDocument(const std::string &title);
    // Locks the map at path and opens the history beside it, creating it when it is
    // missing. When another process holds the map, or its folder cannot be written, the
    // map opens read-only (IsReadOnly, GetReadOnlyReason) and still returns 1.
    int OnOpenDocument(const std::string &path);
    // Writes the map's commit step in order when the map is saved under a new path: the
    // new path's lock, the history copied beside it, then commitMap (which puts the map
    // file, already written aside, in place), and only then the switch to the new paths.
    // On 0 the document keeps its previous paths, database and lock and what was made for
    // the new path is removed; failures before commitMap are shown, a failed commitMap is
    // the caller's to tell.
    using MapCommit = std::function<int()>;
    int OnSaveDocument(const std::string &path, const MapCommit &commitMap = {});

    // 1 when the database at the database path is open (created from the template when no
    // file is there). Failures are shown to the user; the document then has no database.
    int OpenHistory();
    void CloseHistory();

    // Executes one statement on the open database, reporting a failure; 0 without one.
    int ExecuteSql(const std::string &sql);
    // Queues one record's row for the history's writer thread, which writes the rows in
    // order and keeps them while the database cannot take them; 0 without a database.
    int WriteHistory(const CStatusChange &record);
    int WriteHistory(const CDevicePlaced &record);
    int WriteHistory(const CResponseSample &record);
    int WriteHistory(const CSnmpReading &record);
    // One check's echo figures, through the same writer as the other rows.
    int WriteEchoStats(int deviceId, std::time_t pollTime, const CEchoStats &stats);
    // A value of the map that its file has no room for (the table "mapstate", made when first
    // written), or defaultValue when it was never set or there is no database.
    int GetMapState(const std::string &name, int defaultValue) const;
    // 1 when the value was written.
    int SetMapState(const std::string &name, int value);
    // Called when the program is idle: folds the WAL back into the database file.
    void OnIdle();
    // Waits at most timeout until every queued row is written (tests, closing); true when
    // they are.
    bool FlushHistory(std::chrono::milliseconds timeout);
    // 1 while the writer cannot write (the rows wait).
    int IsHistoryFailing() const;

    CHistoryDatabase *GetDatabase() const { return m_pDatabase.get(); }
    const std::string &GetMapPath() const { return m_strMapPath; }
    const std::string &GetDatabasePath() const { return m_strDatabasePath; }
    int IsNewMap() const { return m_bNewMap; }
    // Opened read-only (see OnOpenDocument): nothing is written, monitored or saved.
    int IsReadOnly() const { return m_bReadOnly; }
    const std::string &GetReadOnlyReason() const { return m_strReadOnlyReason; }
    // The same in a few words, for a status bar: "open in process N on HOST (owner)".
    const std::string &GetReadOnlyPlace() const { return m_strReadOnlyPlace; }
    const std::string &GetProgramDirectory() const { return m_strProgramDir; }
    std::string GetTemplatePath() const;

private:
    HistoryMessageHandler m_fnMessage;
    int Write(const HistoryStatement &statement);
    int OpenHistoryReadOnly();
    void StartWriter();

    std::string m_strProgramDir;
    std::string m_strMapPath;
    std::string m_strDatabasePath;
    std::unique_ptr<CHistoryDatabase> m_pDatabase;
    // Goes before the connection: its last rows are written before the file is closed.
    std::unique_ptr<CHistoryWriter> m_pWriter;
    WriteStateHandler m_fnWriteState;
    std::function<void()> m_fnWritten;
    // A written report is on its way to this thread.
    std::shared_ptr<std::atomic<bool>> m_pWrittenPending =
        std::make_shared<std::atomic<bool>>(false);
    // What the writer's reports are delivered through on this thread.
    std::unique_ptr<QObject> m_pContext;
    bool m_bNewMap = false;
    bool m_bReadOnly = false;
    std::string m_strReadOnlyReason;
    std::string m_strReadOnlyPlace;
    std::string m_strLockOwner = "Kastrel";
    // The map's lock, or for a new map its history database's.
    Platform::CMapLock m_lock;
};
