#pragma once

#include "monitor/AlertTracker.h"
#include "monitor/MapMonitorView.h"
#include "monitor/ParentMute.h"
#include "monitor/PollPool.h"
#include "monitor/PollThread.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class CKastrelDoc;

// Status change sentences of a device: host name, then the time of the change.
constexpr const char *DEVICE_DOWN_TEXT = "%s is down since %s";
constexpr const char *DEVICE_UP_TEXT = "%s is up since %s";

// Log window colours, 0x00BBGGRR.
constexpr uint32_t LOG_COLOUR_CHECKING = 0xFF0000; // blue
constexpr uint32_t LOG_COLOUR_ALARM = 0x0000FF;    // red
constexpr uint32_t LOG_COLOUR_NOTICE = 0x00FF00;   // green
constexpr uint32_t LOG_COLOUR_DEGRADED = STATUS_ORANGE;

constexpr int MAP_DEFAULT_TIMEOUT = 200;
// The poll frequency is the high word of a setting: never more seconds than that holds.
constexpr int MAP_MAX_FREQUENCY_SECONDS = 0xFFFF;
// Response time written for a device that is down.
constexpr double PERF_DOWN_RESPONSE = -1;
// At most one response-time row per device in this many milliseconds.
constexpr uint32_t PERF_ROW_INTERVAL_MS = 3601;

// The monitoring half of a map view: the poll timer, the devices out with the poll thread
// (one at a time) or the poll pool (every device each period), and what a result changes in
// the map, the history and the notifications.
// Lives on the user-interface thread and is the target of the poll thread and the pool; it
// reaches the map only through IMapMonitorView and the user only through IMapNotifier.
class CMapMonitor :
    public QObject,
    public IPollTarget,
    public IPollBatchTarget,
    private IParentMuteSink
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
    // pollAll ("PollAll"): every device is checked once each period, side by side, instead
    // of one device per tick.
    void ToggleMonitor(int frequencySeconds, bool pollAll = false);
    // Timer tick: one by one, the next device goes out unless one is still out; every
    // device each period, every device that is not out goes out.
    void OnTimer();
    bool IsPollingAll() const { return m_bPollAll; }

    // The round of the every-device mode: devices checked since the period began, of how
    // many the map had then, and how long the last full round took (-1: none yet).
    int GetRoundChecked() const { return m_nRoundChecked; }
    int GetRoundTotal() const { return m_nRoundTotal; }
    int64_t GetLastRoundMs() const { return m_nLastRoundMs; }
    // The status bar's text for a round.
    static std::string RoundText(int checked, int total, int64_t lastRoundMs);
    // Devices out with the pool or the poll thread.
    int GetOutstandingCount() const { return m_nOutstanding; }
    // The Poll command: probes the selected device once; 0 when nothing was queued
    // (monitoring on, or no device selected).
    int Poll();
    // Whether the Poll command is enabled.
    int CanPoll();
    // Stops the timer and clears the monitoring flag; returns the ready flag, so a close
    // is refused (0) while a device is out.
    int StopMonitoring();
    // The view's destroy step: the thread and the pool finish their passes and free
    // themselves; nothing is reported from then on.
    void StopPollThread();

    // "ParentMute": notices of devices behind a down parent (arrows on the map) are muted
    // and named in the parent's own Down notice. Off, every device tells its own changes.
    void SetParentMute(bool on);
    bool IsParentMuting() const { return m_pParentMute != nullptr; }
    const CParentMute *GetParentMute() const { return m_pParentMute.get(); }

    // The program's alert options ("EchoCount", "ConfirmDown", ...); a device's own values
    // (m_alertOverrides) take their place. All 0: every check decides on its own, as always.
    void SetAlertSettings(const CAlertSettings &settings) { m_programAlerts = settings; }
    const CAlertSettings &GetAlertSettings() const { return m_programAlerts; }
    // The values a device's checks are judged by.
    CAlertSettings EffectiveSettings(const CDeviceItem &device) const;
    // "Acknowledge": the device's reminders stop until it is up again. 0 when it is not down.
    int Acknowledge(const std::string &hostName);
    // Whether Acknowledge would take: the device is down and not acknowledged yet.
    int CanAcknowledge(const std::string &hostName) const;
    const CAlertTracker &GetAlertTracker() const { return m_alerts; }
    // Whether the echo figures of a check reach a limit of the settings.
    static bool IsAtLimit(const CEchoStats &stats, const CAlertSettings &settings);
    // "… is degraded: 40% of 5 echoes lost, average 182 ms".
    static std::string DegradedSentence(const std::string &host, const CEchoStats &stats);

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

    // IPollBatchTarget
    void OnPollBatch(std::vector<CPollOutcome> &batch) override;

signals:
    // The ready flag changed: the view shows the hourglass while it is false.
    void ReadyChanged(bool ready);
    // The round's figures changed (every-device mode only).
    void RoundChanged();

private:
    void QueueNextDevice();
    void QueueDevice(CDeviceItem &device);
    // Sets what the next check of the map's device sends.
    void PrepareCheck(CDeviceItem &device) const;
    // A confirming check of the device after the retry spacing.
    void ScheduleRetry(const std::string &hostName, int seconds);
    void RetryCheck(const std::string &hostName);
    // Tells the notices of the alert states beside a check's Down or Up.
    void DeliverAlertNotices(const CDeviceItem &result, const CAlertDecision &decision);
    void QueueRound();
    void DropQueuedRound();
    // Takes over one result; repaintAlways false repaints the host only when what it shows
    // changed. Returns false when the device is no longer on the map.
    bool TakeOverResult(CProbeResult &probe, bool repaintAlways);
    void MarkOut(const std::string &hostName, int delta);
    // quiet: a flapping device's change is written but not told; logLine: the change also
    // gets a log window line (only with the alert options in use).
    void ReportDeviceChange(CDeviceItem &device, bool down, bool quiet = false,
                            bool logLine = false);
    void DeliverDeviceNotice(const CDeviceNotice &notice, const std::string &text);
    // Parent muting: a round starts (the relation is read again, held notices fall due),
    // and a result was taken over.
    void ParentMuteRoundStart();
    void ParentMuteResult(const CDeviceItem &result, bool down);
    void ArmParentMuteTimer();
    // IParentMuteSink
    bool IsShownDown(const std::string &host) override;
    void DeliverNotice(const CDeviceNotice &notice, const std::string &text) override;
    void LogUnreachable(const std::string &line) override;
    void CheckNow(const std::string &host) override;
    void MarkUnreachable(const std::string &host, bool unreachable) override;
    void DeliverNotification(int method, const std::string &text);
    template<typename Record>
    void WriteHistory(const Record &record);
    void DeviceOutChanged(int delta);
    CHistoryDatabase *GetDatabase() const;

    IMapMonitorView *m_pView;
    IMapNotifier *m_pNotifier;
    CKastrelDoc *m_pDocument;
    std::shared_ptr<CPollThread> m_pPollThread;
    std::shared_ptr<CPollPool> m_pPool;
    // Host names out with the thread or the pool: a device is never out twice in a round.
    std::map<std::string, int> m_out;
    bool m_bPollAll = false;
    int m_nFrequency = 1;
    uint32_t m_dwRoundStart = 0;
    int m_nRoundChecked = 0;
    int m_nRoundTotal = 0;
    int64_t m_nLastRoundMs = -1;
    bool m_bRoundDone = true;
    QTimer m_timer;
    std::unique_ptr<CParentMute> m_pParentMute;
    // Fires when the next held notice falls due.
    QTimer m_parentMuteTimer;
    std::function<uint32_t()> m_tickSource;
    CAlertSettings m_programAlerts;
    CAlertTracker m_alerts;
    // Devices waiting for a confirming check, and confirming checks out with the pool (they
    // are not part of a round).
    std::set<std::string> m_retryPending;
    std::set<std::string> m_retryOut;
    int m_nTimeOut = MAP_DEFAULT_TIMEOUT;
    int m_nPollCursor = 0;
    bool m_bMonitoring = false;
    bool m_bActive = false;
    // Devices queued whose result has not come back; ready means none.
    int m_nOutstanding = 0;
};
