#pragma once

#include "history/HistoryMessages.h"
#include "monitor/MailSender.h"
#include "platform/RefObject.h"
#include "prompts/DialogPrompts.h"

#include <QColor>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDeviceItem;
class IMapPropertyDialogs;
class QMenu;
class QWidget;

// What the program hands to each map view, frame and dialog it creates: the tools, dialogs
// and helpers that live outside the map editor. The application builds one and keeps it for
// the whole run; tests build their own. Nothing here is global: two services objects never
// share anything. Every member may be unset; a command whose tool is unset is disabled.
// Lives on the user-interface thread (the history handler is also called on the caller's).
struct CKastrelServices
{
    // The tools the view starts for its selected device; device may be null.
    std::function<void(QWidget *parent, const CDeviceItem *device)> fnFinger;
    std::function<void(QWidget *parent, const CDeviceItem *device)> fnPing;
    std::function<void(QWidget *parent, const CDeviceItem *device)> fnSnmpCommand;
    // The view's one browser window; the view forgets it when it goes.
    std::function<QWidget *(QWidget *parent, const CDeviceItem &device, int timeout,
                            const std::string &programDir)>
        fnMibBrowser;
    // The devices to place.
    std::function<std::vector<CRefPtr<CDeviceItem>>(QWidget *parent, const CDeviceItem *device)>
        fnTraceRoute;
    // 1 when the wizard ended with Finish; result gets its devices.
    std::function<int(QWidget *parent, std::vector<CRefPtr<CDeviceItem>> &result)> fnMapWizard;
    // The new device of Add Host (the device sheet) and its label colour (preset with the
    // rule's colour); null when cancelled. Unset: Add Host is disabled.
    std::function<CRefPtr<CDeviceItem>(QWidget *parent, uint32_t &labelColour)> fnAddHost;
    // The messages, questions, help and the colour dialog; null: the dialogs without help.
    // Not owned.
    IPrompts *pPrompts = nullptr;
    std::function<QString(QWidget *parent, const QString &title)> fnGetSavePath;
    // Shows a context menu and returns the chosen command id (0: none); unset: the pop-up.
    std::function<int(QMenu &menu, QPoint screenPoint)> fnRunMenu;

    // The property dialogs of the map objects; null: objects are not edited. Not owned.
    IMapPropertyDialogs *pPropertyDialogs = nullptr;
    // Where the history databases of the maps report their failures; unset: the log.
    HistoryMessageHandler fnHistoryMessage;
    // How the maps' notification mails go out; the program's defaults unless a test hands in
    // its own server port, time-out or clock.
    CMailTransport mailTransport;
    // The SNMP community a device the user adds starts with; unset: empty.
    std::function<std::string()> fnDefaultCommunity;

    IPrompts &GetPrompts() const { return PromptsOrDialogs(pPrompts); }

    std::string GetDefaultCommunity() const
    {
        return fnDefaultCommunity ? fnDefaultCommunity() : std::string();
    }
};
