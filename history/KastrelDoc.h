#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistoryRecords.h"

#include <memory>
#include <string>

// The map document's history side: where the map and its history database live, and the
// open connection, which the document owns. Lives on the user-interface thread.

struct HistoryStatement;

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

    // A new map titled title starts with empty history in the program's data folder.
    int OnNewDocument(const std::string &title);
    // Opens the history beside the map file at path, creating it when it is missing.
    int OnOpenDocument(const std::string &path);
    // Moves the history along when the map is saved under a new path; the caller writes
    // the map file after a 1. On 0 the document keeps its previous paths and database.
    int OnSaveDocument(const std::string &path);

    // 1 when the database at the database path is open (created from the template when no
    // file is there). Failures are shown to the user; the document then has no database.
    int OpenHistory();
    void CloseHistory();

    // Executes one statement on the open database, reporting a failure; 0 without one.
    int ExecuteSql(const std::string &sql);
    // Writes one record's row, its values bound to the statement, reporting a failure; 0
    // without a database.
    int WriteHistory(const CStatusChange &record);
    int WriteHistory(const CDevicePlaced &record);
    int WriteHistory(const CResponseSample &record);
    int WriteHistory(const CSnmpReading &record);
    // A value of the map that its file has no room for (the table "mapstate", made when first
    // written), or defaultValue when it was never set or there is no database.
    int GetMapState(const std::string &name, int defaultValue) const;
    // 1 when the value was written.
    int SetMapState(const std::string &name, int value);
    // Called when the program is idle: folds the WAL back into the database file.
    void OnIdle();

    CHistoryDatabase *GetDatabase() const { return m_pDatabase.get(); }
    const std::string &GetMapPath() const { return m_strMapPath; }
    const std::string &GetDatabasePath() const { return m_strDatabasePath; }
    int IsNewMap() const { return m_bNewMap; }
    const std::string &GetProgramDirectory() const { return m_strProgramDir; }
    std::string GetTemplatePath() const;

private:
    HistoryMessageHandler m_fnMessage;
    int Write(const HistoryStatement &statement);

    std::string m_strProgramDir;
    std::string m_strMapPath;
    std::string m_strDatabasePath;
    std::unique_ptr<CHistoryDatabase> m_pDatabase;
    bool m_bNewMap = false;
};
