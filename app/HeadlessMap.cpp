/*
 * Monitors one map with no window, standing in for both the view and the notifier that CMapMonitor
 * works with. Open builds the chain from model and canvas through document and monitor to
 * publisher; Start sets the monitor going and Close takes the chain down again. Devices and parent
 * links are handed out from the model, while log lines, speech and results go to the journal, the
 * speak callback and the publisher. The publisher exists only when a board was given.
 */
#include "app/HeadlessMap.h"

#include "app/JournalLog.h"
#include "app/MapPublisher.h"
#include "history/KastrelDoc.h"
#include "map/MapCanvas.h"
#include "map/MapFile.h"
#include "map/MapModel.h"
#include "map/ParentLinks.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/Settings.h"

#include <QFileInfo>

#include <chrono>
#include <cstdio>

using Platform::CSettings;
using namespace JournalLog;

// Opens nothing yet. Both board and speak may be null: the map is then not published, or stays
// silent.
CHeadlessMap::CHeadlessMap(std::string path, CStatusBoard *board,
                           std::function<void(const std::string &)> speak, bool logChecks)
    : m_strPath(std::move(path))
    , m_pBoard(board)
    , m_fnSpeak(std::move(speak))
    , m_bLogChecks(logChecks)
{}

CHeadlessMap::~CHeadlessMap()
{
    Close();
}

// A false return leaves model and canvas in place but no monitor, so Start then does nothing;
// Close frees whichever parts were built.
bool CHeadlessMap::Open()
{
    m_pModel = std::make_unique<CMapModel>();
    // Never shown: it draws the map's picture for the status page as a map window would.
    m_pCanvas = std::make_unique<CMapCanvas>(m_pModel.get());
    CFramePlacement placement{};
    std::string error;
    switch (LoadMapFile(m_strPath, *m_pModel, placement, &error)) {
    case MapReadResult::Ok:
        break;
    case MapReadResult::Damaged:
        Write(LOG_PRIORITY_WARNING, "The map file " + m_strPath + " is damaged: " + error +
                                        " The objects read before the damage are monitored.");
        break;
    case MapReadResult::SignatureMismatch:
    case MapReadResult::CannotOpen:
        Write(LOG_PRIORITY_ERR, "Cannot read the map file " + m_strPath + ": " + error);
        return false;
    }
    m_pDocument = std::make_unique<CKastrelDoc>(
        std::string(), [this](const std::string &text) {
            Write(LOG_PRIORITY_ERR, m_strPath + ": " + text);
        });
    // The lock beside the map says who monitors it: a desktop program that opens it then
    // opens it read-only and names us.
    m_pDocument->SetLockOwner(HEADLESS_LOCK_OWNER);
    if (!m_pDocument->OnOpenDocument(m_strPath))
        Write(LOG_PRIORITY_ERR, "No history database for " + m_strPath +
                                    ": the map is monitored without history.");
    if (m_pDocument->IsReadOnly()) {
        // Two monitors of one map would tell every change twice.
        Write(LOG_PRIORITY_ERR, "Not monitoring " + m_strPath + ": " +
                                    m_pDocument->GetReadOnlyReason());
        m_pDocument.reset();
        return false;
    }
    m_pMonitor = std::make_unique<CMapMonitor>(this, this, m_pDocument.get());
    connect(m_pMonitor.get(), &CMapMonitor::ReadyChanged, this, &CHeadlessMap::ReadyChanged);
    if (m_pBoard) {
        CBoardMap names;
        names.strTitle = QFileInfo(QString::fromStdString(m_strPath)).fileName().toStdString();
        names.strMapPath = m_strPath;
        names.strDatabasePath = m_pDocument->GetDatabasePath();
        // The publisher is given references to the model and canvas, which is why Close drops it
        // before them.
        m_pPublisher = std::make_unique<CMapPublisher>(*m_pBoard, *m_pModel, *m_pCanvas, names);
        m_pPublisher->Publish();
    }
    return true;
}

int CHeadlessMap::GetDeviceCount() const
{
    if (!m_pModel)
        return 0;
    std::vector<CDeviceItem *> devices;
    const_cast<CHeadlessMap *>(this)->GetAllDevices(devices);
    return int(devices.size());
}

void CHeadlessMap::Start()
{
    if (!m_pMonitor)
        return;
    int found = 0;
    const uint32_t timeout = CSettings::GetSetting(CSettings::TimeOut, &found);
    m_pMonitor->SetTimeOut(found ? int(timeout) : 0);
    m_pMonitor->SetParentMute(CSettings::GetParentMute());
    const uint32_t pollOpt = CSettings::GetSetting(CSettings::PollOpt);
    // The toggle is called only from the stopped state, so a second Start renews the settings
    // above without toggling. The upper 16 bits of PollOpt go in as the first argument: 0x00050001
    // gives 5.
    if (!m_pMonitor->IsMonitoring())
        m_pMonitor->ToggleMonitor(int(pollOpt >> 16), CSettings::GetPollAll());
}

void CHeadlessMap::StopMonitoring()
{
    if (m_pMonitor)
        m_pMonitor->StopMonitoring();
}

bool CHeadlessMap::IsReady() const
{
    // A map without a monitor counts as ready, so it cannot hold up the end of the program.
    return !m_pMonitor || m_pMonitor->IsReady();
}

// Takes the parts down against the order of their use: the monitor first, since it was given this
// object and the document, then the publisher, then document, canvas and model. Each step
// tolerates a missing part, so a second call, such as the destructor's after an earlier Close,
// does nothing.
void CHeadlessMap::Close()
{
    if (m_pMonitor) {
        m_pMonitor->StopMonitoring();
        m_pMonitor->StopPollThread();
        m_pMonitor.reset();
    }
    m_pPublisher.reset();
    if (m_pDocument) {
        // Every row queued for the history's writer is in the database before it closes.
        if (!m_pDocument->FlushHistory(std::chrono::milliseconds(HEADLESS_FLUSH_MS)))
            Write(LOG_PRIORITY_ERR, m_strPath + ": history rows could not be written.");
        m_pDocument->CloseHistory();
    }
    m_pDocument.reset();
    m_pCanvas.reset();
    m_pModel.reset();
}

CDeviceItem *CHeadlessMap::FindDeviceByName(const std::string &hostName)
{
    return m_pModel->GetDeviceByName(hostName);
}

CDeviceItem *CHeadlessMap::GetNextDevice(int &pollCursor)
{
    return m_pModel->GetNextDevice(pollCursor);
}

void CHeadlessMap::GetParentLinks(std::vector<CParentLink> &links)
{
    links = CollectParentLinks(*m_pModel);
}

void CHeadlessMap::RepaintHost(const CDeviceItem &device)
{
    if (m_pPublisher)
        m_pPublisher->DeviceShown(device);
}

void CHeadlessMap::AddLogLine(uint32_t colour, const std::string &text)
{
    if (colour == LOG_COLOUR_CHECKING) {
        if (m_bLogChecks)
            Write(LOG_PRIORITY_DEBUG, text);
        return;
    }
    Write(colour == LOG_COLOUR_ALARM ? LOG_PRIORITY_WARNING : LOG_PRIORITY_NOTICE, text);
}

void CHeadlessMap::Speak(const std::string &text)
{
    if (m_fnSpeak)
        m_fnSpeak(text);
}

void CHeadlessMap::DeviceResult(const CDeviceItem &device, uint32_t responseTimeMs)
{
    if (m_pPublisher)
        m_pPublisher->DeviceResult(device, responseTimeMs);
    // The device's own changes never reach a log window; the journal is told.
    const bool down = device.m_crStatus == STATUS_RED;
    // Tells changes, not results: a first result that is up is remembered silently, a first one
    // that is down is told, and after that a line is written only when the state flips. Results
    // up, up, down, down, up give two lines.
    const auto seen = m_down.find(device.m_strHostName);
    if (seen == m_down.end() || seen->second != down) {
        m_down[device.m_strHostName] = down;
        // Adding to a std::map leaves its iterators valid, so seen still tells whether the device
        // was known before the assignment above.
        if (seen == m_down.end() && !down)
            return;
        char line[600];
        std::snprintf(line, sizeof line, down ? DEVICE_DOWN_TEXT : DEVICE_UP_TEXT,
                      device.m_strHostName.c_str(),
                      CMapMonitor::FormatSinceTime(device.m_timeStatusSince).c_str());
        Write(down ? LOG_PRIORITY_WARNING : LOG_PRIORITY_NOTICE, line);
    }
}
