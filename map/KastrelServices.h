#pragma once

#include "history/HistoryMessages.h"
#include "platform/RefObject.h"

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
    // The help program with a topic.
    std::function<void(int topic)> fnHelp;

    // Seams of the standard dialogs, for tests; unset: the platform's dialogs.
    std::function<void(QWidget *parent, const QString &text)> fnWarning;
    // A notice that must not wait for the user (the history cannot be written); unset: a
    // box that is not modal, at most one per map.
    std::function<void(QWidget *parent, const QString &text)> fnNotice;
    // QMessageBox::Yes, No or Cancel.
    std::function<int(QWidget *parent, const QString &title)> fnAskSave;
    std::function<QColor(QWidget *parent, const QColor &initial)> fnChooseColor;
    std::function<QString(QWidget *parent, const QString &title)> fnGetSavePath;
    // Whether Save As may replace the file at path (a map, or the history database of the
    // map it would write); true to replace.
    std::function<bool(QWidget *parent, const QString &path)> fnConfirmReplace;
    // Shows a context menu and returns the chosen command id (0: none); unset: the pop-up.
    std::function<int(QMenu &menu, QPoint screenPoint)> fnRunMenu;

    // The property dialogs of the map objects; null: objects are not edited. Not owned.
    IMapPropertyDialogs *pPropertyDialogs = nullptr;
    // Where the history databases of the maps report their failures; unset: the log.
    HistoryMessageHandler fnHistoryMessage;
    // The SNMP community a device the user adds starts with; unset: empty.
    std::function<std::string()> fnDefaultCommunity;

    std::string GetDefaultCommunity() const
    {
        return fnDefaultCommunity ? fnDefaultCommunity() : std::string();
    }
};
