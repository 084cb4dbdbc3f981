#pragma once

#include "monitor/MailSender.h"

#include <cstdint>
#include <string>
#include <vector>

class CDeviceItem;
class CHistoryDatabase;
struct CParentLink;

// What the monitoring half of a map view needs from the map it watches. Implemented by the
// map view on the user-interface thread; the monitor never sees the canvas or its objects.
class IMapMonitorView
{
public:
    virtual ~IMapMonitorView() = default;

    // The device of the map's host with exactly this host name, or null.
    virtual CDeviceItem *FindDeviceByName(const std::string &hostName) = 0;
    // The map's next device to poll, advancing pollCursor (hosts in list order, hosts
    // inside groups one after the other, wrapping at the end); null when the map has none.
    virtual CDeviceItem *GetNextDevice(int &pollCursor) = 0;
    // Every device of the map, once each, in the order GetNextDevice takes them from a
    // cursor of 0. The default walks GetNextDevice until a device comes round again.
    virtual void GetAllDevices(std::vector<CDeviceItem *> &devices);
    // The device the Poll command probes: the selected host's device, or the device of the
    // selected group's next host; null when there is none.
    virtual CDeviceItem *GetSelectedDevice() = 0;
    // The dependencies the map draws (arrows from a parent's symbol to a child's). Read
    // when a round starts, so that the relation follows the map; the default has none.
    virtual void GetParentLinks(std::vector<CParentLink> &links);
    // Repaints the symbol of the host holding this device, erasing the background.
    virtual void RepaintHost(const CDeviceItem &device) = 0;
    // Marks the canvas modified.
    virtual void SetModifiedFlag() = 0;
    // Leaves edit mode as the Modify Map command does; nothing when it is off.
    virtual void SwitchEditModeOff() = 0;
};

// Where monitoring tells the user and the main frame what it found. Implemented by the map
// view (forwarding to the main frame and the application's speech announcer) on the
// user-interface thread.
class IMapNotifier
{
public:
    virtual ~IMapNotifier() = default;

    // One line in the log window; colour is 0x00BBGGRR.
    virtual void AddLogLine(uint32_t colour, const std::string &text) = 0;
    // The main frame refreshes what it shows of this device. The monitor calls it only
    // while its view is the active map view. database may be null when the map has none.
    virtual void DeviceChanged(CHistoryDatabase *database, const CDeviceItem &device) = 0;
    // Reads the text aloud (a beep without a speech engine).
    virtual void Speak(const std::string &text) = 0;
    // Sends the text as a notification mail; by default on a mail thread of its own, the way
    // GetMailTransport says.
    virtual void MailText(const std::string &text);
    // How the mails go out; by default the program's port, time-out and clock.
    virtual CMailTransport GetMailTransport() const { return {}; }
    // Every result taken over into the map's device, whether or not its colour changed,
    // with the echo time in ms (POLL_NO_RESPONSE when it did not answer); for watchers of
    // the live state such as the status page. By default nothing.
    virtual void DeviceResult(const CDeviceItem &device, uint32_t responseTimeMs);
    // A lasting mark in the status bar for a condition of the system (key names it);
    // an empty text takes it away. By default nothing is shown.
    virtual void StatusNotice(const std::string &key, const std::string &text);
};

// The status bar marks monitoring sets.
inline constexpr const char STATUS_NOTICE_ECHO[] = "echo";
inline constexpr const char ECHO_UNSENT_STATUS_TEXT[] = "No ICMP permission";
inline constexpr const char HISTORY_STATUS_NOTICE_KEY[] = "history:";
inline constexpr const char HISTORY_FAILING_STATUS_TEXT[] = "History not written";
