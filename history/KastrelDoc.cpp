#include "history/KastrelDoc.h"

#include "history/HistoryFiles.h"
#include "history/HistoryMessages.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"
#include "platform/ProgramDirectory.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace {

// Values of a map that its file has no room for, by name.
constexpr const char *MAP_STATE_TABLE = "mapstate";

} // namespace

CKastrelDoc::CKastrelDoc(std::string programDirectory, HistoryMessageHandler handler)
    : m_fnMessage(std::move(handler))
    , m_strProgramDir(std::move(programDirectory))
{
    if (m_strProgramDir.empty())
        m_strProgramDir = Platform::ProgramDirectory();
    if (!m_strProgramDir.empty() && !m_strProgramDir.ends_with('/'))
        m_strProgramDir += '/';
}

CKastrelDoc::~CKastrelDoc()
{
    CloseHistory();
    // A map that was never saved closes without saving: its history has no map to belong
    // to (the next new map of its title would delete it anyway).
    if (m_bNewMap && !m_strDatabasePath.empty()) {
        std::string error;
        if (!RemoveDatabaseFiles(m_strDatabasePath, &error))
            qCWarning(lcHistory, "%s", error.c_str());
    }
}

std::string CKastrelDoc::GetTemplatePath() const
{
    return Platform::FindProgramFile(m_strProgramDir, "data/Sklarin.mdb");
}

int CKastrelDoc::OnNewDocument(const std::string &title)
{
    CloseHistory();
    m_strMapPath.clear();
    // The title names a file in the data folder and nothing outside it.
    std::string name = title.substr(0, title.find('\0'));
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    m_strDatabasePath = m_strProgramDir + "data/" + name + ".mdb";
    // The user's data folder of an installed copy starts without its data folder.
    std::error_code folderError;
    std::filesystem::create_directories(m_strProgramDir + "data", folderError);
    // A new map always starts with empty history, so the old file and its WAL go.
    std::string error;
    if (!RemoveDatabaseFiles(m_strDatabasePath, &error)) {
        ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_FAILED + error);
        return 0;
    }
    if (!OpenHistory())
        return 0;
    m_bNewMap = true;
    return 1;
}

int CKastrelDoc::OnOpenDocument(const std::string &path)
{
    m_strMapPath = path;
    m_strDatabasePath = DatabasePathForMap(path);
    if (!OpenHistory())
        return 0;
    m_bNewMap = false;
    return 1;
}

int CKastrelDoc::OnSaveDocument(const std::string &path)
{
    if (path == m_strMapPath)
        return 1;
    const std::string oldMapPath = m_strMapPath;
    const std::string oldDatabasePath = m_strDatabasePath;
    const std::string newDatabasePath = DatabasePathForMap(path);

    CloseHistory();
    // Two spellings of one file (or a new extension with the same database name) keep the
    // database as it is; copying it onto itself would gain nothing.
    const bool sameDatabase =
        newDatabasePath == oldDatabasePath || SameFile(newDatabasePath, oldDatabasePath);
    if (!sameDatabase && PathExists(oldDatabasePath)) {
        std::string error;
        if (!CopyDatabaseFile(oldDatabasePath, newDatabasePath, &error)) {
            ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_FAILED + error);
            OpenHistory();
            return 0;
        }
    }
    m_strMapPath = path;
    m_strDatabasePath = newDatabasePath;
    if (!OpenHistory()) {
        // The map stays where it was, with the history it had.
        m_strMapPath = oldMapPath;
        m_strDatabasePath = oldDatabasePath;
        OpenHistory();
        return 0;
    }
    m_bNewMap = false;
    return 1;
}

int CKastrelDoc::OpenHistory()
{
    CloseHistory();
    try {
        if (!PathExists(m_strDatabasePath)) {
            std::string error;
            // A WAL left beside a vanished database would be replayed into the fresh copy.
            if (!RemoveDatabaseJournals(m_strDatabasePath, &error) ||
                !CopyFileExclusive(GetTemplatePath(), m_strDatabasePath, &error)) {
                ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_FAILED + error);
                return 0;
            }
            qCInfo(lcHistory, "created %s from the template", m_strDatabasePath.c_str());
        }
        auto database = std::make_unique<CHistoryDatabase>(m_fnMessage);
        if (!database->Open(m_strDatabasePath)) {
            if (database->IsOutOfMemory())
                ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_NO_MEMORY);
            else
                ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_FAILED + database->GetLastErrorText());
            return 0;
        }
        m_pDatabase = std::move(database);
        return 1;
    } catch (const std::bad_alloc &) {
        m_pDatabase.reset();
        ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_NO_MEMORY);
        return 0;
    }
}

void CKastrelDoc::CloseHistory()
{
    if (m_pDatabase)
        m_pDatabase->Close();
    m_pDatabase.reset();
}

int CKastrelDoc::ExecuteSql(const std::string &sql)
{
    return m_pDatabase ? m_pDatabase->Execute(sql) : 0;
}

int CKastrelDoc::WriteHistory(const CStatusChange &record)
{
    return Write(StatementFor(record));
}

int CKastrelDoc::WriteHistory(const CDevicePlaced &record)
{
    return Write(StatementFor(record));
}

int CKastrelDoc::WriteHistory(const CResponseSample &record)
{
    return Write(StatementFor(record));
}

int CKastrelDoc::WriteHistory(const CSnmpReading &record)
{
    return Write(StatementFor(record));
}

int CKastrelDoc::GetMapState(const std::string &name, int defaultValue) const
{
    if (!m_pDatabase)
        return defaultValue;
    // Asked first, so that a database from before the table reads the default without an
    // error for the user.
    CHistoryRecordset table;
    if (!table.Open(m_pDatabase.get(),
                    "select count(*) from sqlite_master where type = 'table' and name = ?",
                    {std::string(MAP_STATE_TABLE)}) ||
        table.IsEOF() || table.GetFieldInt(0) == 0)
        return defaultValue;
    CHistoryRecordset row;
    if (!row.Open(m_pDatabase.get(), "select value from mapstate where name = ?", {name}) ||
        row.IsEOF())
        return defaultValue;
    return static_cast<int>(row.GetFieldInt(0));
}

int CKastrelDoc::SetMapState(const std::string &name, int value)
{
    if (!m_pDatabase)
        return 0;
    return m_pDatabase->Execute("create table if not exists mapstate (name text primary key, "
                                "value integer)") &&
           m_pDatabase->Execute("insert or replace into mapstate (name, value) values (?, ?)",
                                {name, std::int64_t(value)});
}

int CKastrelDoc::Write(const HistoryStatement &statement)
{
    return m_pDatabase ? m_pDatabase->Execute(statement.strSql, statement.values) : 0;
}

void CKastrelDoc::OnIdle()
{
    if (m_pDatabase)
        m_pDatabase->Checkpoint();
}
