#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class CCommandTable;
class CDeviceItem;
class CHistoryDatabase;
class CMapObject;
class QAction;
class QMenu;
class QObject;

// What a map view needs from the program's main window: the map clipboard shared by every
// map, the log window, the log bar's device, the drawing toolbar, the menu bar and the
// toolbar buttons of the map commands. Implemented by the main frame on the user-interface
// thread; a view without a frame (tests, a frame on its way out) simply does without.
class IMapFrame
{
public:
    virtual ~IMapFrame() = default;

    // The map clipboard. Take hands the held object over (ownership too) and keeps a fresh
    // copy of it, so the same contents can be pasted again; null when the clipboard is empty.
    virtual CMapObject *TakeClipboardObject() = 0;
    // Replaces the clipboard by a copy of object that shares nothing with the map; null
    // empties it.
    virtual void CopyToClipboard(const CMapObject *object) = 0;
    virtual int HasClipboardObject() const = 0;
    // Calls slot (in context) whenever the clipboard's content changes.
    virtual QMetaObject::Connection ConnectClipboardChanged(QObject *context,
                                                            std::function<void()> slot) = 0;

    // A line for the log window, colour 0x00BBGGRR.
    virtual void AddMapLogLine(uint32_t colour, const std::string &text) = 0;
    // The state of a device changed (the log bar shows it again if it shows that device).
    virtual void MapDeviceChanged(CHistoryDatabase *database, const CDeviceItem *device) = 0;
    // The object selected in the active map, or null.
    virtual void MapObjectSelected(CHistoryDatabase *database, CMapObject *object) = 0;
    // A map view was activated (true) or deactivated; title is its document's title.
    virtual void MapActivated(bool activated, const QString &title) = 0;
    virtual void ShowMapDrawingToolBar(bool show) = 0;
    // The active map's monitoring round for the status bar's second pane; empty clears it.
    virtual void ShowMapRound(const QString &text) { (void)text; }
    // A lasting mark in the status bar for a condition of the system (key names it, the
    // same key replaces it); an empty text takes it away.
    virtual void ShowStatusNotice(const std::string &key, const QString &text)
    {
        (void)key;
        (void)text;
    }

    // The commands of the active map: the frame's toolbar buttons of the same ids run them
    // and show their enabled and checked state. Null: no map, the buttons are disabled.
    virtual void SetMapCommands(CCommandTable *commands) = 0;
    virtual CCommandTable *GetMapCommands() const = 0;
    // The active view's menus: edit and action go between the frame's File and View menus,
    // the view entries at the end of View, the help entries at the start of Help. A second
    // install replaces the first; remove takes them out again.
    virtual void InstallMapMenus(QMenu *edit, QMenu *action, const QList<QAction *> &viewEntries,
                                 const QList<QAction *> &helpEntries) = 0;
    virtual void RemoveMapMenus() = 0;
};
