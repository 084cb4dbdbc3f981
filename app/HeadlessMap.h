#pragma once

#include "monitor/MapMonitorView.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

class CKastrelDoc;
class CMapCanvas;
class CMapModel;
class CMapMonitor;
class CMapPublisher;
class CStatusBoard;

// What the map's lock names as its holder.
constexpr const char *HEADLESS_LOCK_OWNER = "headless monitor";
// Longest wait for the history's writer when the monitor ends.
constexpr int HEADLESS_FLUSH_MS = 3000;

// One map monitored without a display: the map read from its file (never written back), its
// history database beside it, the monitor, and the publisher that shows it on the status
// page. What monitoring tells the user goes to the journal, mail and, when asked, speech.
// Lives on the user-interface thread.
class CHeadlessMap : public QObject, public IMapMonitorView, public IMapNotifier
{
    Q_OBJECT
public:
    CHeadlessMap(std::string path, CStatusBoard *board, std::function<void(const std::string &)> speak,
                 bool logChecks);
    ~CHeadlessMap() override;

    // Reads the map and opens its history; false (told on the journal) when the map
    // cannot be read.
    bool Open();
    // Starts monitoring with the program's settings.
    void Start();
    // Stops queueing devices; results still out are taken over as usual.
    void StopMonitoring();
    bool IsReady() const;
    // Ends the poll workers and closes the history (every row is in the database file).
    void Close();
    const std::string &GetPath() const { return m_strPath; }
    int GetDeviceCount() const;

    // IMapMonitorView
    CDeviceItem *FindDeviceByName(const std::string &hostName) override;
    CDeviceItem *GetNextDevice(int &pollCursor) override;
    CDeviceItem *GetSelectedDevice() override { return nullptr; }
    void GetParentLinks(std::vector<CParentLink> &links) override;
    void RepaintHost(const CDeviceItem &device) override;
    void SetModifiedFlag() override {}
    void SwitchEditModeOff() override {}

    // IMapNotifier
    void AddLogLine(uint32_t colour, const std::string &text) override;
    void DeviceChanged(CHistoryDatabase *, const CDeviceItem &) override {}
    void Speak(const std::string &text) override;
    void DeviceResult(const CDeviceItem &device, uint32_t responseTimeMs) override;

signals:
    void ReadyChanged();

private:
    std::string m_strPath;
    CStatusBoard *m_pBoard;
    std::function<void(const std::string &)> m_fnSpeak;
    bool m_bLogChecks;
    std::unique_ptr<CMapModel> m_pModel;
    std::unique_ptr<CMapCanvas> m_pCanvas;
    std::unique_ptr<CKastrelDoc> m_pDocument;
    std::unique_ptr<CMapMonitor> m_pMonitor;
    std::unique_ptr<CMapPublisher> m_pPublisher;
    // Whether each device was last seen down, for the journal's lines on changes.
    std::map<std::string, bool> m_down;
};
