#pragma once

#include "monitor/MapMonitorView.h"
#include "monitor/PollThread.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CKastrelDoc;

// Status change sentences of a device: host name, then the time of the change.
constexpr const char *DEVICE_DOWN_TEXT = "%s is down since %s";
constexpr const char *DEVICE_UP_TEXT = "%s is up since %s";

// Log window colours, 0x00BBGGRR.
constexpr uint32_t LOG_COLOUR_CHECKING = 0xFF0000; // blue
constexpr uint32_t LOG_COLOUR_ALARM = 0x0000FF;    // red
constexpr uint32_t LOG_COLOUR_NOTICE = 0x00FF00;   // green

constexpr int MAP_DEFAULT_TIMEOUT = 200;
// The poll frequency is the high word of a setting: never more seconds than that holds.
constexpr int MAP_MAX_FREQUENCY_SECONDS = 0xFFFF;
// Response time written for a device that is down.
constexpr double PERF_DOWN_RESPONSE = -1;
// At most one response-time row per device in this many milliseconds.
constexpr uint32_t PERF_ROW_INTERVAL_MS = 3601;

// The monitoring half of a map view: the poll timer, the one device out with the poll
// thread, and what a result changes in the map, the history and the notifications.
// Lives on the user-interface thread and is the poll thread's target; it reaches the map
// only through IMapMonitorView and the user only through IMapNotifier.
class CMapMonitor : public QObject, public IPollTarget
{
    Q_OBJECT
public:
    // view and notifier outlive the monitor; document may be null (no history).
    CMapMonitor(IMapMonitorView *view, IMapNotifier *notifier, CKastrelDoc *document,
                QObject *parent = nullptr);
    // Stops the poll thread without waiting for it.
    ~CMapMonitor() override;

    // The probe time-out handed to the poll thread (the "TimeOut" setting). A value below 1
    // from a damaged setting would make every probe wait for ever: the default stands in.
    void SetTimeOut(int timeoutMs) { m_nTimeOut = timeoutMs > 0 ? timeoutMs : MAP_DEFAULT_TIMEOUT; }
    int GetTimeOut() const { return m_nTimeOut; }
    // Set while the view is the active map view: only then is the main frame told.
    void SetActive(bool active) { m_bActive = active; }
    int IsActive() const { return m_bActive; }
    int IsMonitoring() const { return m_bMonitoring; }
    // 1 when no device is out with the poll thread; the map can close only then.
    int IsReady() const { return m_nOutstanding == 0; }
    int GetPollCursor() const { return m_nPollCursor; }

    // The Monitor command. frequencySeconds is the high word of "PollOpt"; below 1 means 1.
    void ToggleMonitor(int frequencySeconds);
    // Timer tick: the next device goes out unless one is still out.
    void OnTimer();
    // The Poll command: probes the selected device once; 0 when nothing was queued
    // (monitoring on, or no device selected).
    int Poll();
    // Whether the Poll command is enabled.
    int CanPoll();
    // Stops the timer and clears the monitoring flag; returns the ready flag, so a close
    // is refused (0) while a device is out.
    int StopMonitoring();
    // The view's destroy step: the thread finishes its pass and frees itself.
    void StopPollThread();

    // Tests: where the millisecond tick comes from (default: the system tick).
    void SetTickSource(std::function<uint32_t()> source);

    // The "Checking" line of a device queued at time now.
    static std::string CheckingLine(const CDeviceItem &device, std::time_t now);
    // Red for texts that mention "greater than" or "down", else green.
    static uint32_t NotifyColour(const std::string &text);
    // "%B %d, %Y %H:%M:%S" in local time, with English month names whatever the locale.
    static std::string FormatSinceTime(std::time_t time);

    // IPollTarget
    void OnPollTimeout(uint32_t &timeoutMs) override;
    void OnPollResult(CProbeResult &probe) override;
    void OnPollSnmpReading(const CSnmpReading &reading) override;
    void OnPollNotification(const CPollNotification &notification) override;
    void OnPollServiceFailure(const char *text) override;

signals:
    // The ready flag changed: the view shows the hourglass while it is false.
    void ReadyChanged(bool ready);

private:
    void QueueNextDevice();
    void QueueDevice(const CDeviceItem &device);
    void ReportDeviceChange(CDeviceItem &device, bool down);
    void DeliverNotification(int method, const std::string &text);
    template<typename Record>
    void WriteHistory(const Record &record);
    void DeviceOutChanged(int delta);
    CHistoryDatabase *GetDatabase() const;

    IMapMonitorView *m_pView;
    IMapNotifier *m_pNotifier;
    CKastrelDoc *m_pDocument;
    CPollThread *m_pPollThread = nullptr;
    QTimer m_timer;
    std::function<uint32_t()> m_tickSource;
    int m_nTimeOut = MAP_DEFAULT_TIMEOUT;
    int m_nPollCursor = 0;
    bool m_bMonitoring = false;
    bool m_bActive = false;
    // Devices queued whose result has not come back; ready means none.
    int m_nOutstanding = 0;
};
