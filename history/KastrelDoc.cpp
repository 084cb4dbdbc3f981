#include "history/KastrelDoc.h"

#include "history/HistoryFiles.h"
#include "history/HistoryMessages.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"
#include "history/HistoryWriter.h"
#include "platform/DurableFile.h"
#include "platform/ProgramDirectory.h"

#include <QObject>
#include <QPointer>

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
    , m_pContext(std::make_unique<QObject>())
{
    if (m_strProgramDir.empty())
        m_strProgramDir = Platform::ProgramDirectory();
    if (!m_strProgramDir.empty() && !m_strProgramDir.ends_with('/'))
        m_strProgramDir += '/';
}

using Platform::CDurableFile;
using Platform::CMapLock;

namespace {

// Other instances' new maps of the same title are tried past before giving up.
constexpr int NEW_MAP_NAME_ATTEMPTS = 100;

} // namespace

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
    m_lock.Release();
    m_bReadOnly = false;
    m_strReadOnlyReason.clear();
    m_strReadOnlyPlace.clear();
    m_strMapPath.clear();
    // The title names a file in the data folder and nothing outside it.
    std::string name = title.substr(0, title.find('\0'));
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    // The user's data folder of an installed copy starts without its data folder.
    std::error_code folderError;
    std::filesystem::create_directories(m_strProgramDir + "data", folderError);
    // Another instance's new map of this title keeps its history: the first name whose
    // lock is ours is used.
    std::string error;
    for (int attempt = 1;; ++attempt) {
        const std::string candidate =
            m_strProgramDir + "data/" + name +
            (attempt == 1 ? std::string() : "-" + std::to_string(attempt)) + ".mdb";
        const CMapLock::Result locked = m_lock.Acquire(candidate, m_strLockOwner);
        if (locked == CMapLock::Result::Acquired) {
            m_strDatabasePath = candidate;
            break;
        }
        if (locked == CMapLock::Result::Failed || attempt == NEW_MAP_NAME_ATTEMPTS) {
            ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_FAILED + m_lock.GetErrorText());
            return 0;
        }
    }
    CDurableFile::RemoveStaleTemporaries(m_strDatabasePath);
    // A new map always starts with empty history, so the old file and its WAL go.
    if (!RemoveDatabaseFiles(m_strDatabasePath, &error)) {
        ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_FAILED + error);
        m_lock.Release();
        return 0;
    }
    if (!OpenHistory()) {
        m_lock.Release();
        return 0;
    }
    m_bNewMap = true;
    return 1;
}

int CKastrelDoc::OnOpenDocument(const std::string &path)
{
    CloseHistory();
    m_strMapPath = path;
    m_strDatabasePath = DatabasePathForMap(path);
    m_bNewMap = false;
    m_bReadOnly = false;
    m_strReadOnlyReason.clear();
    m_strReadOnlyPlace.clear();
    switch (m_lock.Acquire(path, m_strLockOwner)) {
    case CMapLock::Result::Acquired:
        // Only the holder may tidy: another instance could be saving right now.
        CDurableFile::RemoveStaleTemporaries(path);
        CDurableFile::RemoveStaleTemporaries(m_strDatabasePath);
        return OpenHistory();
    case CMapLock::Result::Held:
        m_strReadOnlyPlace = "open in " + CMapLock::Describe(m_lock.GetHolder());
        m_strReadOnlyReason = "The map " + path + " is open in " +
                              CMapLock::Describe(m_lock.GetHolder()) +
                              ". It is shown read-only: it is not monitored, its history is "
                              "not written and it is not saved.";
        break;
    case CMapLock::Result::Failed:
        m_strReadOnlyPlace = "its folder cannot be written";
        m_strReadOnlyReason = "The map " + path + " is in a folder that cannot be written (" +
                              m_lock.GetErrorText() +
                              "). It is shown read-only: it is not monitored, its history is "
                              "not written and it is not saved.";
        break;
    }
    m_bReadOnly = true;
    qCWarning(lcHistory, "%s", m_strReadOnlyReason.c_str());
    OpenHistoryReadOnly();
    return 1;
}

int CKastrelDoc::OnSaveDocument(const std::string &path, const MapCommit &commitMap)
{
    if (m_bReadOnly) {
        ShowHistoryMessage(m_fnMessage, m_strReadOnlyReason);
        return 0;
    }
    if (path == m_strMapPath) {
        CDurableFile::RemoveStaleTemporaries(path);
        return commitMap ? commitMap() : 1;
    }
    const std::string oldMapPath = m_strMapPath;
    const std::string oldDatabasePath = m_strDatabasePath;
    const std::string newDatabasePath = DatabasePathForMap(path);

    // Another process's map is not saved over.
    CMapLock newLock;
    if (newLock.Acquire(path, m_strLockOwner) != CMapLock::Result::Acquired) {
        ShowHistoryMessage(m_fnMessage, newLock.GetErrorText().empty()
                                            ? "The map " + path + " is open in " +
                                                  CMapLock::Describe(newLock.GetHolder()) + "."
                                            : HISTORY_OPEN_FAILED + newLock.GetErrorText());
        return 0;
    }
    CDurableFile::RemoveStaleTemporaries(path);
    CDurableFile::RemoveStaleTemporaries(newDatabasePath);

    CloseHistory();
    // Two spellings of one file (or a new extension with the same database name) keep the
    // database as it is; copying it onto itself would gain nothing.
    const bool sameDatabase =
        newDatabasePath == oldDatabasePath || SameFile(newDatabasePath, oldDatabasePath);
    const bool databaseWasThere = PathExists(newDatabasePath);
    bool copied = false;
    if (!sameDatabase && PathExists(oldDatabasePath)) {
        std::string error;
        if (!CopyDatabaseFile(oldDatabasePath, newDatabasePath, &error)) {
            ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_FAILED + error);
            OpenHistory();
            return 0;
        }
        copied = true;
    }
    const auto undo = [&] {
        // What this save made goes; a history it replaced was the user's choice to lose.
        std::string ignored;
        if (copied && !databaseWasThere)
            RemoveDatabaseFiles(newDatabasePath, &ignored);
        m_strMapPath = oldMapPath;
        m_strDatabasePath = oldDatabasePath;
        OpenHistory();
    };
    if (commitMap && !commitMap()) {
        undo();
        return 0;
    }
    m_strMapPath = path;
    m_strDatabasePath = newDatabasePath;
    if (!OpenHistory()) {
        // The map stays where it was, with the history it had.
        undo();
        return 0;
    }
    m_lock.Swap(newLock);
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
        StartWriter();
        return 1;
    } catch (const std::bad_alloc &) {
        m_pDatabase.reset();
        ShowHistoryMessage(m_fnMessage, HISTORY_OPEN_NO_MEMORY);
        return 0;
    }
}

int CKastrelDoc::OpenHistoryReadOnly()
{
    CloseHistory();
    if (!PathExists(m_strDatabasePath))
        return 0;
    auto database = std::make_unique<CHistoryDatabase>(m_fnMessage);
    if (!database->OpenReadOnly(m_strDatabasePath)) {
        qCWarning(lcHistory, "%s: %s", m_strDatabasePath.c_str(),
                  database->GetLastErrorText().c_str());
        return 0;
    }
    m_pDatabase = std::move(database);
    return 1;
}

void CKastrelDoc::StartWriter()
{
    // The writer's thread must never wait for this one (closing waits for the writer), so
    // its reports are queued here and not delivered by a blocking call.
    const std::string path = m_strDatabasePath;
    m_pWriter = std::make_unique<CHistoryWriter>(
        path,
        [this, path, context = QPointer<QObject>(m_pContext.get())](bool failing,
                                                                    const std::string &reason) {
            const std::string text =
                failing ? "The history database " + path + " cannot be written: " + reason +
                              ". Its rows are kept and written when it works again."
                        : "The history database " + path + " is written again.";
            // The context lives as long as the document, which joins the writer first.
            QMetaObject::invokeMethod(
                context.data(),
                [this, failing, text] {
                    if (m_fnWriteState)
                        m_fnWriteState(failing, text);
                },
                Qt::QueuedConnection);
        },
        [this, context = QPointer<QObject>(m_pContext.get()), pending = m_pWrittenPending] {
            if (pending->exchange(true))
                return;
            QMetaObject::invokeMethod(
                context.data(),
                [this, pending] {
                    pending->store(false);
                    if (m_fnWritten)
                        m_fnWritten();
                },
                Qt::QueuedConnection);
        });
}

bool CKastrelDoc::FlushHistory(std::chrono::milliseconds timeout)
{
    return !m_pWriter || m_pWriter->WaitUntilWritten(timeout);
}

int CKastrelDoc::IsHistoryFailing() const
{
    return m_pWriter && m_pWriter->IsFailing() ? 1 : 0;
}

void CKastrelDoc::CloseHistory()
{
    m_pWriter.reset();
    if (m_pDatabase)
        m_pDatabase->Close();
    m_pDatabase.reset();
}

int CKastrelDoc::ExecuteSql(const std::string &sql)
{
    return m_pDatabase && !m_bReadOnly ? m_pDatabase->Execute(sql) : 0;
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

int CKastrelDoc::WriteEchoStats(int deviceId, std::time_t pollTime, const CEchoStats &stats)
{
    int written = 1;
    for (const HistoryStatement &statement : EchoStatsStatements(deviceId, pollTime, stats))
        written &= Write(statement);
    return written;
}

int CKastrelDoc::GetMapState(const std::string &name, int defaultValue) const
{
    if (!m_pDatabase)
        return defaultValue;
    // Asked first, so that a database from before the table reads the default without an
    // error for the user.
    if (!HasHistoryTable(m_pDatabase.get(), MAP_STATE_TABLE))
        return defaultValue;
    CHistoryRecordset row;
    if (!row.Open(m_pDatabase.get(), "select value from mapstate where name = ?", {name}) ||
        row.IsEOF())
        return defaultValue;
    return static_cast<int>(row.GetFieldInt(0));
}

int CKastrelDoc::SetMapState(const std::string &name, int value)
{
    if (!m_pDatabase || m_bReadOnly)
        return 0;
    return m_pDatabase->Execute("create table if not exists mapstate (name text primary key, "
                                "value integer)") &&
           m_pDatabase->Execute("insert or replace into mapstate (name, value) values (?, ?)",
                                {name, std::int64_t(value)});
}

int CKastrelDoc::Write(const HistoryStatement &statement)
{
    if (!m_pWriter || m_bReadOnly)
        return 0;
    m_pWriter->Post(statement);
    return 1;
}

void CKastrelDoc::OnIdle()
{
    if (m_pDatabase && !m_bReadOnly)
        m_pDatabase->Checkpoint();
}
