/*
 * Default bodies a map view or notifier inherits until it overrides them: a mail sender that owns
 * itself, a device walk built on GetNextDevice, and empty answers for the rest.
 */
#include "monitor/MapMonitorView.h"

#include "monitor/MailSender.h"
#include "monitor/ParentMute.h"

#include <unordered_set>

void IMapNotifier::MailText(const std::string &text)
{
    // The sender frees itself when its mail is done; a failed start has freed it already.
    (new CMailSender(GetMailTransport()))->Start(text);
}

void IMapNotifier::DeviceResult(const CDeviceItem &, uint32_t) {}

void IMapMonitorView::GetAllDevices(std::vector<CDeviceItem *> &devices)
{
    devices.clear();
    std::unordered_set<CDeviceItem *> seen;
    int cursor = 0;
    while (CDeviceItem *device = GetNextDevice(cursor)) {
        // The cursor wraps, so only a repeat ends the walk: A, B, C, A gives three.
        if (!seen.insert(device).second)
            break;
        devices.push_back(device);
    }
}

void IMapMonitorView::GetParentLinks(std::vector<CParentLink> &links)
{
    links.clear();
}

void IMapNotifier::StatusNotice(const std::string &key, const std::string &text)
{
    (void)key;
    (void)text;
}
