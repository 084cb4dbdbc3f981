/*
 * Drives the checking of a map's devices. Timer ticks, the Poll command and retries send devices
 * out to a poll thread or a worker pool; results return through OnPollResult or OnPollBatch into
 * TakeOverResult, which has the alert tracker judge them, writes history, tells the user and
 * merges them into the map. Each device sent is prepared first, then booked twice, by name in
 * m_out and by number in m_nOutstanding, and both bookings are undone when its result arrives or
 * its place in the queue is cancelled. The map counts as ready only while that number is zero.
 */
#include "monitor/MapMonitor.h"

#include "history/HistoryStatements.h"
#include "history/KastrelDoc.h"
#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "monitor/MonitorLog.h"
#include "platform/Clock.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <unordered_set>

using Platform::CClock;

namespace {

constexpr std::array<const char *, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The methods a service change is told by, in the order they are served.
constexpr std::array<int, 3> SERVICE_NOTIFY_ORDER = {NOTIFY_MAIL, NOTIFY_LOG, NOTIFY_SPEECH};

// Runs the format twice: once without a buffer to learn the length, then into a string of that
// size. Format("%d%%", 40) measures 3 and returns "40%". A failed measurement gives an empty
// string.
template<typename... Args>
std::string Format(const char *format, Args... args)
{
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    // The extra one is the string's own terminator, where snprintf puts its zero; without it the
    // last character would be cut off.
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

std::string Sentence(const char *format, const std::string &host, const std::string &since)
{
    return Format(format, host.c_str(), since.c_str());
}

// NOTIFY_BOTH matches either direction; a condition that is none of the three matches neither, so
// nothing is told.
bool ConditionMatches(int condition, bool down)
{
    return down ? condition == NOTIFY_DOWN || condition == NOTIFY_BOTH
                : condition == NOTIFY_UP || condition == NOTIFY_BOTH;
}

} // namespace

CMapMonitor::CMapMonitor(IMapMonitorView *view, IMapNotifier *notifier, CKastrelDoc *document,
                         QObject *parent)
    : QObject(parent)
    , m_pView(view)
    , m_pNotifier(notifier)
    , m_pDocument(document)
    , m_tickSource(&CClock::TickCount)
{
    connect(&m_timer, &QTimer::timeout, this, &CMapMonitor::OnTimer);
    m_parentMuteTimer.setSingleShot(true);
    connect(&m_parentMuteTimer, &QTimer::timeout, this, &CMapMonitor::ParentMuteRoundStart);
}

CMapMonitor::~CMapMonitor()
{
    // The thread and the pool were created with this object as their target, so they must be told
    // to stop before it goes. After an earlier StopPollThread both pointers are null and this does
    // nothing more.
    StopPollThread();
}

void CMapMonitor::SetTickSource(std::function<uint32_t()> source)
{
    // An empty source falls back to the system tick, so m_tickSource can be called without a
    // check; calling an empty std::function would throw.
    m_tickSource = source ? std::move(source) : std::function<uint32_t()>(&CClock::TickCount);
}

void CMapMonitor::ToggleMonitor(int frequencySeconds, bool pollAll)
{
    if (m_bMonitoring)
        m_timer.stop();
    m_bMonitoring = !m_bMonitoring;
    if (!m_bMonitoring) {
        // A device still out finishes and its result is taken over as usual; the devices
        // of the round no worker took yet stay at home.
        DropQueuedRound();
        return;
    }
    m_pView->SwitchEditModeOff();
    // At the upper bound the timer interval is 65535 * 1000 = 65,535,000 ms, which still fits an
    // int. The frequency is stored before the first round goes out because QueueRound derives its
    // worker count from it.
    const int frequency = std::clamp(frequencySeconds, 1, MAP_MAX_FREQUENCY_SECONDS);
    m_nFrequency = frequency;
    m_bPollAll = pollAll;
    ParentMuteRoundStart();
    // The first devices go out at once instead of after a full period; the timer starts
    // afterwards.
    if (m_bPollAll)
        QueueRound();
    else
        QueueNextDevice();
    m_timer.start(frequency * 1000);
}

void CMapMonitor::OnTimer()
{
    if (!m_bMonitoring)
        return;
    ParentMuteRoundStart();
    // A round needs no ready check, since QueueRound passes over each device still out. One by
    // one, a slow device makes ticks go by unused until it is back.
    if (m_bPollAll)
        QueueRound();
    else if (IsReady())
        QueueNextDevice();
}

std::string CMapMonitor::RoundText(int checked, int total, int64_t lastRoundMs)
{
    char text[128];
    if (lastRoundMs < 0) {
        std::snprintf(text, sizeof text, "Checked %d of %d devices this period", checked, total);
    } else {
        std::snprintf(text, sizeof text, "Checked %d of %d devices this period, last round %.1f s",
                      checked, total, double(lastRoundMs) / 1000.0);
    }
    return text;
}

// Starts a new period: resets the round's figures, sizes the pool and sends out each device that
// is not out already. A device skipped here still belongs to the total, and its late result counts
// towards this round.
void CMapMonitor::QueueRound()
{
    std::vector<CDeviceItem *> devices;
    m_pView->GetAllDevices(devices);
    m_dwRoundStart = m_tickSource();
    m_nRoundChecked = 0;
    m_nRoundTotal = static_cast<int>(devices.size());
    // An empty map has no round to finish, so no duration is recorded for it.
    m_bRoundDone = devices.empty();
    if (!devices.empty()) {
        if (!m_pPool)
            m_pPool = CPollPool::Create(this, this);
        // Enough workers that a map of silent devices still fits in half the period, and
        // a few more than one, so one slow lookup never holds the rest.
        const int64_t periodMs = int64_t(m_nFrequency) * 1000;
        // Rounds up the number of workers needed to wait out each device's time-out within half
        // the period. With 510 devices, 200 ms and a period of 10 s this is (102000 + 4999) / 5000
        // = 21. The lower bound is 4, or the number of devices if that is smaller. 64-bit
        // arithmetic keeps the product from overflowing.
        const int64_t need = (int64_t(devices.size()) * m_nTimeOut + periodMs / 2 - 1) /
                             std::max<int64_t>(periodMs / 2, 1);
        const int floor = std::min<int>(4, static_cast<int>(devices.size()));
        m_pPool->SetWorkerLimit(
            static_cast<int>(std::clamp<int64_t>(need, floor, POLL_POOL_MAX_WORKERS)));
        int queued = 0;
        for (CDeviceItem *device : devices) {
            if (m_out.count(device->m_strHostName))
                continue; // still out from the last period: it is not queued again
            PrepareCheck(*device);
            m_pPool->QueueDevice(*device, static_cast<uint32_t>(m_nTimeOut));
            MarkOut(device->m_strHostName, +1);
            m_pNotifier->AddLogLine(LOG_COLOUR_CHECKING, CheckingLine(*device, CClock::Now()));
            ++queued;
        }
        // Booked in one step, so ReadyChanged is emitted at most once for the round, and not at
        // all when each device was still out.
        DeviceOutChanged(+queued);
    }
    emit RoundChanged();
}

// Undoes the bookings of the devices whose check was cancelled before a worker took it, confirming
// checks included. Those already with a worker stay booked until OnPollBatch receives them.
void CMapMonitor::DropQueuedRound()
{
    if (!m_pPool)
        return;
    const std::vector<std::string> dropped = m_pPool->CancelQueued();
    for (const std::string &name : dropped) {
        MarkOut(name, -1);
        m_retryOut.erase(name);
    }
    DeviceOutChanged(-static_cast<int>(dropped.size()));
}

// Keeps a count per host name and drops the entry at zero, so a name is in m_out exactly while a
// check of it is out. Without a pool, Poll can queue the same device twice: the count becomes 2
// and the name stays until both results are back. Taking off an unknown name does nothing.
void CMapMonitor::MarkOut(const std::string &hostName, int delta)
{
    auto it = m_out.find(hostName);
    if (delta > 0) {
        if (it == m_out.end())
            m_out.emplace(hostName, delta);
        else
            it->second += delta;
    } else if (it != m_out.end()) {
        it->second += delta;
        if (it->second <= 0)
            m_out.erase(it);
    }
}

int CMapMonitor::CanPoll()
{
    return !m_bMonitoring && m_pView->GetSelectedDevice() != nullptr;
}

int CMapMonitor::Poll()
{
    if (m_bMonitoring)
        return 0;
    CDeviceItem *device = m_pView->GetSelectedDevice();
    if (!device)
        return 0;
    // A device of the last round still out with the pool is not sent out a second time.
    if (m_pPool && m_out.count(device->m_strHostName))
        return 0;
    ParentMuteRoundStart();
    // A single check uses the poll thread even when the last round went through the pool. Its
    // result comes back by OnPollResult, which leaves the round's figures alone.
    QueueDevice(*device);
    return 1;
}

int CMapMonitor::StopMonitoring()
{
    m_timer.stop();
    m_bMonitoring = false;
    // Only the devices a worker has taken are still out: they end within their time-out.
    DropQueuedRound();
    // Asked only after the cancelled devices are off the count: with 10 out and 7 of them still
    // queued, the 3 with workers keep this at 0.
    return IsReady();
}

void CMapMonitor::StopPollThread()
{
    // Nothing goes out any more either.
    m_timer.stop();
    m_bMonitoring = false;
    if (m_pPollThread) {
        m_pPollThread->Stop();
        // It frees itself after its pass; whatever was out will never come back.
        m_pPollThread = nullptr;
    }
    if (m_pPool) {
        m_pPool->Stop();
        // The last of its threads frees it.
        m_pPool.reset();
    }
}

// When the view has no device to give, this tick sends nothing. ToggleMonitor does not reset the
// cursor, so monitoring switched on again goes on from where it stood.
void CMapMonitor::QueueNextDevice()
{
    CDeviceItem *device = m_pView->GetNextDevice(m_nPollCursor);
    if (device)
        QueueDevice(*device);
}

void CMapMonitor::QueueDevice(CDeviceItem &device)
{
    PrepareCheck(device);
    if (!m_pPollThread)
        m_pPollThread = CPollThread::Create(this, this);
    m_pPollThread->QueueDevice(device);
    MarkOut(device.m_strHostName, +1);
    m_pNotifier->AddLogLine(LOG_COLOUR_CHECKING, CheckingLine(device, CClock::Now()));
    DeviceOutChanged(+1);
}

// Fixes the settings the check is sent with, so changed options apply from the next check on.
// TakeOverResult judges by the settings in force when the result returns, which may differ from
// these.
void CMapMonitor::PrepareCheck(CDeviceItem &device) const
{
    device.m_alertEffective = EffectiveSettings(device);
}

CAlertSettings CMapMonitor::EffectiveSettings(const CDeviceItem &device) const
{
    return EffectiveAlertSettings(m_programAlerts, device.m_alertOverrides);
}

// A limit of 0 or less is switched off, and reaching a limit exactly counts. Loss is compared by
// cross-multiplying, so no rounding enters: with a limit of 40 and 3 of 5 echoes received, 2 * 100
// >= 40 * 5 holds and the device is at its limit.
bool CMapMonitor::IsAtLimit(const CEchoStats &stats, const CAlertSettings &settings)
{
    // Every echo lost is no answer: that counts towards Down, not degraded.
    if (stats.nSent <= 0 || stats.nReceived <= 0)
        return false;
    const int loss = settings.Get(CAlertSettings::LossLimit);
    const int latency = settings.Get(CAlertSettings::LatencyLimit);
    const int lost = stats.nSent - stats.nReceived;
    return (loss > 0 && int64_t(lost) * 100 >= int64_t(loss) * stats.nSent) ||
           (latency > 0 && stats.dAvg >= latency);
}

// Percentage and average are rounded for the text only; IsAtLimit works with the unrounded
// figures. With 5 sent, 3 received and an average of 181.6 ms the text gets 40, 5 and 182. Nothing
// sent gives 0 percent instead of a division by zero.
std::string CMapMonitor::DegradedSentence(const std::string &host, const CEchoStats &stats)
{
    const int sent = std::max(stats.nSent, 0);
    const int percent =
        sent > 0 ? static_cast<int>(std::lround(100.0 * (sent - stats.nReceived) / sent)) : 0;
    return Format(DEVICE_DEGRADED_TEXT, host.c_str(), percent, sent,
                  static_cast<int>(std::lround(stats.dAvg)));
}

int CMapMonitor::Acknowledge(const std::string &hostName)
{
    return m_alerts.Acknowledge(hostName) ? 1 : 0;
}

// Goes by the status the map shows, not by the last raw check: a device that answers again but is
// not yet confirmed up is still red and can be acknowledged.
int CMapMonitor::CanAcknowledge(const std::string &hostName) const
{
    const CDeviceItem *device = m_pView->FindDeviceByName(hostName);
    return device && device->m_crStatus == STATUS_RED && !m_alerts.IsAcknowledged(hostName);
}

// Keeps at most one confirming check waiting per host: the insert fails for a name already
// pending. The spacing is at least one second.
void CMapMonitor::ScheduleRetry(const std::string &hostName, int seconds)
{
    if (!m_bMonitoring || !m_retryPending.insert(hostName).second)
        return;
    // The timer holds the name and not a pointer, because the device may be deleted during the
    // wait. With this object as its context it does not fire after the monitor is gone. Stopping
    // does not cancel it; RetryCheck looks at the flag instead.
    QTimer::singleShot(std::max(seconds, 1) * 1000, this, [this, hostName] {
        // Cleared before the check goes out, so that its result can schedule the next retry.
        m_retryPending.erase(hostName);
        RetryCheck(hostName);
    });
}

void CMapMonitor::RetryCheck(const std::string &hostName)
{
    if (!m_bMonitoring || m_out.count(hostName))
        return; // stopped, or a check of it is on the way anyway
    CDeviceItem *device = m_pView->FindDeviceByName(hostName);
    if (!device)
        return;
    if (!m_bPollAll) {
        QueueDevice(*device);
        return;
    }
    if (!m_pPool)
        m_pPool = CPollPool::Create(this, this);
    PrepareCheck(*device);
    m_pPool->QueueDevice(*device, static_cast<uint32_t>(m_nTimeOut));
    MarkOut(hostName, +1);
    // Marks this check as extra to the round; OnPollBatch takes it off the number checked. One by
    // one there are no round figures, so the branch above needs no mark.
    m_retryOut.insert(hostName);
    m_pNotifier->AddLogLine(LOG_COLOUR_CHECKING, CheckingLine(*device, CClock::Now()));
    DeviceOutChanged(+1);
}

// Each notice gets a log line whatever the device's settings; speech and mail depend on its
// condition and methods. Only settling in the Up state goes by the Up condition. The others, the
// end of a degraded state included, go by the Down condition, so a device set to NOTIFY_UP sends
// no mail about them.
void CMapMonitor::DeliverAlertNotices(const CDeviceItem &result, const CAlertDecision &decision)
{
    for (const CAlertNotice &notice : decision.notices) {
        std::string text;
        uint32_t colour = LOG_COLOUR_DEGRADED;
        bool downSetting = true;
        switch (notice.eKind) {
        case CAlertNotice::Kind::Degraded:
            text = DegradedSentence(result.m_strHostName, result.m_echoStats);
            break;
        case CAlertNotice::Kind::NotDegraded:
            text = Format(DEVICE_NOT_DEGRADED_TEXT, result.m_strHostName.c_str());
            colour = LOG_COLOUR_NOTICE;
            break;
        case CAlertNotice::Kind::Flapping:
            text = Format(DEVICE_FLAPPING_TEXT, result.m_strHostName.c_str(), notice.nChanges,
                          int(EffectiveSettings(result).Get(CAlertSettings::FlapMinutes)));
            break;
        case CAlertNotice::Kind::Settled:
            if (notice.bDown) {
                text = Sentence(DEVICE_DOWN_TEXT, result.m_strHostName,
                                FormatSinceTime(result.m_timeStatusSince));
                colour = LOG_COLOUR_ALARM;
            } else if (notice.bDegraded) {
                text = DegradedSentence(result.m_strHostName, result.m_echoStats);
            } else {
                text = Sentence(DEVICE_UP_TEXT, result.m_strHostName,
                                FormatSinceTime(result.m_timeStatusSince));
                colour = LOG_COLOUR_NOTICE;
                downSetting = false;
            }
            break;
        case CAlertNotice::Kind::Reminder:
            text = Sentence(DEVICE_STILL_DOWN_TEXT, result.m_strHostName,
                            FormatSinceTime(result.m_timeStatusSince));
            colour = LOG_COLOUR_ALARM;
            break;
        }
        m_pNotifier->AddLogLine(colour, text + "\r\n");
        const int methods = ConditionMatches(result.m_nNotifyCondition, downSetting)
                                ? result.m_nNotifyMethods & (NOTIFY_SPEECH | NOTIFY_MAIL)
                                : 0;
        // Goes straight to delivery and past the parent muting, which only ReportDeviceChange
        // feeds.
        DeliverDeviceNotice(CDeviceNotice{result.m_strHostName, downSetting, text, methods}, text);
    }
}

// Emits ReadyChanged only when the count leaves or reaches zero: 0 to 5 emits false, 5 to 3
// nothing, 3 to 0 true.
void CMapMonitor::DeviceOutChanged(int delta)
{
    const bool wasReady = IsReady();
    m_nOutstanding += delta;
    if (m_nOutstanding < 0)
        m_nOutstanding = 0;
    if (wasReady != static_cast<bool>(IsReady()))
        emit ReadyChanged(IsReady());
}

std::string CMapMonitor::CheckingLine(const CDeviceItem &device, std::time_t now)
{
    tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof stamp, "%y-%m-%d, %H:%M:%S", &local);
    std::string line(stamp, n);
    line += " Checking ";
    line += device.m_strHostName;
    line += ' ';
    for (const CRefPtr<CServiceEntry> &service : device.m_services) {
        line += service->m_strName;
        line += ' ';
    }
    line += "\r\n";
    return line;
}

uint32_t CMapMonitor::NotifyColour(const std::string &text)
{
    return text.find("greater than") != std::string::npos || text.find("down") != std::string::npos
               ? LOG_COLOUR_ALARM
               : LOG_COLOUR_NOTICE;
}

std::string CMapMonitor::FormatSinceTime(std::time_t time)
{
    tm local{};
    localtime_r(&time, &local);
    // Keeps the index inside MONTH_NAMES whatever localtime_r left in the structure. tm_mon counts
    // from 0, so 2 is March, and tm_year counts from 1900.
    const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d, %04d %02d:%02d:%02d", MONTH_NAMES[month],
                  local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

CHistoryDatabase *CMapMonitor::GetDatabase() const
{
    return m_pDocument ? m_pDocument->GetDatabase() : nullptr;
}

// Takes any record type the document can write that has an nDeviceId. Without a document, or when
// the row is refused, only a debug line tells of it and the caller goes on.
template<typename Record>
void CMapMonitor::WriteHistory(const Record &record)
{
    // A row the database cannot take now waits with the writer; monitoring goes on.
    if (!m_pDocument || !m_pDocument->WriteHistory(record))
        qCDebug(lcMonitor) << "history row not written for device" << record.nDeviceId;
}

// The method is one value and not a mask: mail and speech combined would match no case and only be
// spoken. Device notices, which do carry a mask, go through DeliverDeviceNotice.
void CMapMonitor::DeliverNotification(int method, const std::string &text)
{
    switch (method) {
    case NOTIFY_MAIL:
        m_pNotifier->MailText(text);
        break;
    case NOTIFY_LOG:
        m_pNotifier->AddLogLine(NotifyColour(text), text);
        break;
    default:
        m_pNotifier->Speak(text);
        break;
    }
}

// The poll thread asks for the time-out here, whereas the pool is given it with each queued
// device.
void CMapMonitor::OnPollTimeout(uint32_t &timeoutMs)
{
    timeoutMs = static_cast<uint32_t>(m_nTimeOut);
}

void CMapMonitor::OnPollSnmpReading(const CSnmpReading &reading)
{
    WriteHistory(reading);
}

void CMapMonitor::OnPollNotification(const CPollNotification &notification)
{
    DeliverNotification(notification.nMethod, notification.strText);
}

void CMapMonitor::OnPollServiceFailure(const char *text)
{
    if (text)
        m_pNotifier->AddLogLine(LOG_COLOUR_ALARM, text);
}

// The caller must have set m_timeStatusSince, since both the sentence and the history row use it.
// A quiet change still gets its history row but no log line, speech or mail.
void CMapMonitor::ReportDeviceChange(CDeviceItem &device, bool down, bool quiet, bool logLine)
{
    const std::string sentence =
        Sentence(down ? DEVICE_DOWN_TEXT : DEVICE_UP_TEXT, device.m_strHostName,
                 FormatSinceTime(device.m_timeStatusSince));
    const std::string &subject =
        device.m_strAddress.empty() ? device.m_strHostName : device.m_strAddress;
    WriteHistory(CStatusChange{device.m_nDeviceId, subject, down ? "Down" : "Up",
                               FormatHistoryTime(device.m_timeStatusSince)});
    // The device's own changes reach the log window only with the alert options in use.
    if (logLine && !quiet)
        m_pNotifier->AddLogLine(down ? LOG_COLOUR_ALARM : LOG_COLOUR_NOTICE, sentence + "\r\n");
    const int methods = !quiet && ConditionMatches(device.m_nNotifyCondition, down)
                            ? device.m_nNotifyMethods & (NOTIFY_SPEECH | NOTIFY_MAIL)
                            : 0;
    // The notice is handed to the parent muting even with no methods set, so that it learns of
    // each change, quiet ones too.
    const CDeviceNotice notice{device.m_strHostName, down, sentence, methods};
    if (m_pParentMute)
        m_pParentMute->OnDeviceChange(notice, CClock::TickCount());
    else
        DeliverDeviceNotice(notice, sentence);
}

void CMapMonitor::DeliverDeviceNotice(const CDeviceNotice &notice, const std::string &text)
{
    if (notice.nMethods & NOTIFY_SPEECH)
        m_pNotifier->Speak(text);
    if (notice.nMethods & NOTIFY_MAIL)
        m_pNotifier->MailText(text);
}

void CMapMonitor::OnPollResult(CProbeResult &probe)
{
    // The poll thread waits in its report until we return, so the probe stays as it is.
    if (probe.pDevice)
        MarkOut(probe.pDevice->m_strHostName, -1);
    if (TakeOverResult(probe, true))
        m_pView->SetModifiedFlag();
    // The device comes off the count only after its result is taken over, so the map does not
    // report ready, and cannot close, in the middle of that work.
    DeviceOutChanged(-1);
}

// Handles each outcome in turn, its reports before its result. The modified flag, the round's
// figures and the outstanding count are updated once for the whole batch.
void CMapMonitor::OnPollBatch(std::vector<CPollOutcome> &batch)
{
    // The history's writer commits the batch's rows together, off this thread.
    bool modified = false;
    int retries = 0;
    for (CPollOutcome &outcome : batch) {
        for (const CPollReport &report : outcome.reports) {
            if (const auto *text = std::get_if<std::string>(&report))
                OnPollServiceFailure(text->c_str());
            else if (const auto *reading = std::get_if<CSnmpReading>(&report))
                OnPollSnmpReading(*reading);
            else if (const auto *notification = std::get_if<CPollNotification>(&report))
                OnPollNotification(*notification);
        }
        if (outcome.result.pDevice) {
            MarkOut(outcome.result.pDevice->m_strHostName, -1);
            if (m_retryOut.erase(outcome.result.pDevice->m_strHostName))
                ++retries;
        }
        // The |= matters: with || the results after the first modified one would not be taken
        // over.
        modified |= TakeOverResult(outcome.result, false);
    }
    if (modified)
        m_pView->SetModifiedFlag();

    // Confirming checks do not advance the round: 10 results with 2 retries among them add 8. The
    // cap keeps the figure from passing the total.
    m_nRoundChecked =
        std::min(m_nRoundChecked + static_cast<int>(batch.size()) - retries, m_nRoundTotal);
    if (!m_bRoundDone && m_nRoundChecked >= m_nRoundTotal) {
        m_bRoundDone = true;
        // Unsigned subtraction stays right when the tick wraps: from 4294967196 to 400 gives 500
        // ms. m_bRoundDone makes sure the duration is taken once per round.
        m_nLastRoundMs = int64_t(m_tickSource() - m_dwRoundStart);
    }
    DeviceOutChanged(-static_cast<int>(batch.size()));
    emit RoundChanged();
}

// Works with two objects: result is the device as the check returned it, device is the one on the
// map. The status in result is first replaced by what the map is to show, then result is merged
// into device. Returns false, changing nothing on the map, for a missing or deleted device and for
// a check that sent no echo.
bool CMapMonitor::TakeOverResult(CProbeResult &probe, bool repaintAlways)
{
    if (!probe.pDevice)
        return false;
    CDeviceItem &result = *probe.pDevice;
    const uint32_t responseTime = probe.dwResponseTime;
    CDeviceItem *device = m_pView->FindDeviceByName(result.m_strHostName);
    if (!device) {
        // Deleted while it was out.
        return false;
    }
    if (probe.bNotProbed) {
        // No echo could go out: the device said nothing, so nothing changes and no notice
        // goes out; the user learns once what is missing.
        if (TakeEchoUnsentNoticeTurn()) {
            const std::string notice = EchoUnsentNotice();
            qCWarning(lcMonitor, "%s", notice.c_str());
            m_pNotifier->AddLogLine(LOG_COLOUR_ALARM, notice);
            m_pNotifier->StatusNotice(STATUS_NOTICE_ECHO, ECHO_UNSENT_STATUS_TEXT);
        }
        return false;
    }
    // What the check found; the map shows and tells what the confirmation makes of it.
    const bool down = result.m_crStatus == STATUS_RED;
    // The old state is read here because the merge further down overwrites it.
    const bool wasDown = device->m_crStatus == STATUS_RED;
    const uint32_t shownBefore = device->m_crStatus;
    const CAlertSettings settings = EffectiveSettings(*device);
    const bool original = IsOriginalAlertBehaviour(settings);
    const EAlertCheck check = down                                      ? EAlertCheck::Down
                              : IsAtLimit(result.m_echoStats, settings) ? EAlertCheck::Degraded
                                                                        : EAlertCheck::Up;
    // One reading of the tick per result, for the confirmation and the response-time row.
    const uint32_t tick = m_tickSource();
    const CAlertDecision decision = m_alerts.OnCheck(result.m_strHostName, settings, check, wasDown,
                                                     device->m_strLastResponse.empty(), tick);
    if (decision.bChange) {
        // Set before the report, which puts this time into the sentence and the history row.
        result.m_timeStatusSince = static_cast<time32>(CClock::Now());
        ReportDeviceChange(result, decision.bShowDown, decision.bQuiet, !original);
    }
    // Turns the raw finding into the status shown. A green device that fails a check but is not
    // confirmed down stays green; a red one that answers stays red until confirmed up. Orange and
    // the SNMP yellow replace green only, so another problem colour from the check is kept.
    if (decision.bShowDown && !down) {
        result.m_crStatus = STATUS_RED; // up again, not yet confirmed
    } else if (!decision.bShowDown && down) {
        // Not confirmed yet: the map goes on showing what it showed.
        result.m_crStatus = shownBefore;
    } else if (decision.bShowDegraded && result.m_crStatus == STATUS_GREEN) {
        result.m_crStatus = STATUS_ORANGE;
    } else if (!original && result.m_bSnmpBeyondLimit && result.m_crStatus == STATUS_GREEN) {
        // An object beyond its limit is a problem of the device, as a failed service is.
        result.m_crStatus = STATUS_YELLOW;
    }
    DeliverAlertNotices(result, decision);
    if (decision.bRetry)
        ScheduleRetry(result.m_strHostName, settings.Get(CAlertSettings::RetrySeconds));

    bool serviceRows = false;
    // Collects the texts of all services per method, so one mail can cover several services. The
    // old service state is overwritten in the speech pass, which is last in SERVICE_NOTIFY_ORDER;
    // mail and log must come before it to see both the old and the new state.
    for (int method : SERVICE_NOTIFY_ORDER) {
        std::string text;
        for (const CRefPtr<CServiceEntry> &service : result.m_services)
            service->GetNotifyText(text, result.m_strHostName, method);
        if (method == NOTIFY_SPEECH) {
            const std::string now = FormatHistoryTime(CClock::Now());
            for (const CRefPtr<CServiceEntry> &service : result.m_services) {
                CEventRecord record;
                if (service->GetStateChange(record)) {
                    WriteHistory(CStatusChange{result.m_nDeviceId, record.strSubject,
                                               record.strStatus, now});
                    serviceRows = true;
                }
                service->m_bWasUp = service->m_bIsUp;
            }
        }
        if (!text.empty())
            DeliverNotification(method, text);
    }
    if (serviceRows && m_bActive)
        m_pNotifier->DeviceChanged(GetDatabase(), result);

    // The first result gets a row; after that the unsigned difference must reach the interval, so
    // a row at tick 10000 allows the next from 13601. The row records the raw finding: an
    // unconfirmed failure is written as PERF_DOWN_RESPONSE though the map still shows the device
    // up.
    if (result.m_dwLastPerfTick == DEVICE_NO_PERF_TICK ||
        tick - result.m_dwLastPerfTick >= PERF_ROW_INTERVAL_MS) {
        result.m_dwLastPerfTick = tick;
        WriteHistory(CResponseSample{
            result.m_nDeviceId, down ? PERF_DOWN_RESPONSE : double(responseTime), CClock::Now()});
    }
    // The figures of several echoes only where they are sent: a map that uses none of this
    // keeps its database as it was.
    if (settings.Get(CAlertSettings::EchoCount) > 1 && result.m_echoStats.nSent > 0 &&
        m_pDocument)
        m_pDocument->WriteEchoStats(result.m_nDeviceId, CClock::Now(), result.m_echoStats);

    // A message box shown for a failed statement lets the user edit the map meanwhile: ask
    // for the device again rather than trust the pointer from before.
    device = m_pView->FindDeviceByName(result.m_strHostName);
    if (device) {
        const uint32_t shownStatus = device->m_crStatus;
        device->MergeProbeResult(result);
        // OnCheck is told whether the last response was empty. Filling it here means that is so
        // only until a first result has been taken over.
        if (device->m_strLastResponse.empty())
            device->m_strLastResponse = "No respond";
        const bool flapping = m_alerts.IsFlapping(result.m_strHostName);
        const bool flapChanged = device->m_bFlapping != flapping;
        device->m_bFlapping = flapping;
        // The symbol shows the status colour and the flapping mark only.
        if (repaintAlways || device->m_crStatus != shownStatus || flapChanged)
            m_pView->RepaintHost(*device);
        if (m_bActive)
            m_pNotifier->DeviceChanged(GetDatabase(), *device);
        m_pNotifier->DeviceResult(*device, responseTime);
    }
    // Comes after the merge, so the map already shows this result when the parent muting deals
    // with it.
    if (m_pParentMute)
        ParentMuteResult(result, decision.bShowDown); // what the map shows, confirmed
    return true;
}
