// The map monitor's side of parent muting: it feeds the decisions with the relation, the
// changes and the results, and carries out what they decide.

#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/Clock.h"

#include <algorithm>

using Platform::CClock;

namespace {
// A parent checked at once is taken by the poll thread within its pause, then answers or
// not within one probe time-out: a held notice waits that long and this much more.
constexpr uint32_t PARENT_CHECK_SLACK_MS = 300;
} // namespace

void CMapMonitor::SetParentMute(bool on)
{
    if (on == (m_pParentMute != nullptr))
        return;
    if (on) {
        m_pParentMute = std::make_unique<CParentMute>(static_cast<IParentMuteSink *>(this));
        return;
    }
    // Nothing held is lost, and no device stays marked by decisions no longer made.
    m_pParentMute->FlushAll();
    m_pParentMute.reset();
    m_parentMuteTimer.stop();
    std::vector<CDeviceItem *> devices;
    m_pView->GetAllDevices(devices);
    for (CDeviceItem *device : devices) {
        if (device->m_bUnreachable) {
            device->m_bUnreachable = false;
            m_pView->RepaintHost(*device);
        }
    }
}

void CMapMonitor::ParentMuteRoundStart()
{
    if (!m_pParentMute)
        return;
    std::vector<CParentLink> links;
    m_pView->GetParentLinks(links);
    m_pParentMute->SetLinks(links);
    m_pParentMute->SetWaits(static_cast<uint32_t>(m_nFrequency) * 1000,
                            static_cast<uint32_t>(m_nTimeOut) + PARENT_CHECK_SLACK_MS);
    m_pParentMute->OnTick(CClock::TickCount());
    ArmParentMuteTimer();
}

void CMapMonitor::ParentMuteResult(const CDeviceItem &result, bool down)
{
    m_pParentMute->OnResult(result.m_strHostName, down, CClock::TickCount());
    ArmParentMuteTimer();
}

void CMapMonitor::ArmParentMuteTimer()
{
    const uint32_t now = CClock::TickCount();
    uint32_t deadline = 0;
    if (!m_pParentMute || !m_pParentMute->NextDeadline(now, deadline)) {
        m_parentMuteTimer.stop();
        return;
    }
    m_parentMuteTimer.start(static_cast<int>(std::min<uint32_t>(deadline - now, 0x7FFFFFFF)));
}

bool CMapMonitor::IsShownDown(const std::string &host)
{
    const CDeviceItem *device = m_pView->FindDeviceByName(host);
    return device && device->m_crStatus == STATUS_RED;
}

void CMapMonitor::DeliverNotice(const CDeviceNotice &notice, const std::string &text)
{
    DeliverDeviceNotice(notice, text);
}

void CMapMonitor::LogUnreachable(const std::string &line)
{
    m_pNotifier->AddLogLine(NotifyColour(line), line + "\r\n");
}

void CMapMonitor::CheckNow(const std::string &host)
{
    if (m_out.count(host))
        return; // its result is on the way
    CDeviceItem *device = m_pView->FindDeviceByName(host);
    if (device)
        QueueDevice(*device);
}

void CMapMonitor::MarkUnreachable(const std::string &host, bool unreachable)
{
    CDeviceItem *device = m_pView->FindDeviceByName(host);
    if (!device || device->m_bUnreachable == unreachable)
        return;
    device->m_bUnreachable = unreachable;
    m_pView->RepaintHost(*device);
}
