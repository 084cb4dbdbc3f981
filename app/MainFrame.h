#pragma once

#include "map/CommandIds.h"
#include "map/CommandTable.h"
#include "map/MapFrame.h"
#include "platform/Prompts.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDeviceItem;
class CHistoryDatabase;
class CLogBar;
class CRecentFileMenu;
class QLabel;
class QMenu;
class QMdiArea;
class QToolBar;
struct CKastrelServices;

// The program's main window: the map windows in its work area, the two toolbars, the status
// bar, the log window and the map clipboard. The map views tell it what the user does and
// what monitoring finds through the On... calls. Its commands are one table (CreateCommands);
// the buttons of map commands mirror the active map's table. Lives on the user-interface
// thread.
class CMainFrame : public QMainWindow, public IMapFrame
{
    Q_OBJECT
public:
    static constexpr int HELP_TOPIC_FRAME = 1;
    static constexpr int PROMPT_PANE_WIDTH = 200;

    // services: where the prompts come from; may be null (tests), then help does nothing until
    // prompts are set. Not owned; it outlives the frame.
    explicit CMainFrame(const CKastrelServices *services = nullptr, QWidget *parent = nullptr);
    // Saves the window placement.
    ~CMainFrame() override;

    // The action of a menu or toolbar command; null for an unknown id. Commands that need a
    // map stay disabled until a map view takes them over.
    QAction *GetCommand(int nId) const;
    CCommandTable *GetCommands() const { return m_pCommands; }
    // The handler of a command the application carries out (File, Program Options, About).
    void SetCommandHandler(int nId, std::function<void()> handler);

    QMdiArea *GetMdiArea() const { return m_pMdiArea; }
    CLogBar *GetLogBar() const { return m_pLogBar; }
    // The recently used map files in the File menu.
    CRecentFileMenu *GetRecentFileMenu() const { return m_pRecentFiles; }
    QToolBar *GetMainToolBar() const { return m_pMainToolBar; }
    QToolBar *GetDrawingToolBar() const { return m_pDrawingToolBar; }
    // The status bar's first pane: menu prompts, or "Ready".
    QLabel *GetPromptPane() const { return m_pPromptPane; }
    const QString &GetActiveMapTitle() const { return m_strActiveMapTitle; }

    // What the map views report.
    // A device's state changed: the log bar shows it again when it is the device shown.
    void OnDeviceChanged(CHistoryDatabase *database, const CDeviceItem *device);
    // The device of the object selected in the active map (null: not a host). The log bar
    // shows it unless it shows that device already.
    void OnSelectedDevice(CHistoryDatabase *database, const CDeviceItem *device);
    // A map view was activated or deactivated; title is its document's title.
    void OnMapActivated(bool bActivated, const QString &title);
    // A line for the log window, colour 0x00BBGGRR.
    void OnLogLine(const QString &text, uint32_t crColor);
    // The drawing toolbar is shown while the active map is in edit mode.
    void ShowDrawingToolBar(bool bShow);

    // The map clipboard: one object copied from any map, pasted into any map. The map
    // editor decides what goes in; the frame only keeps it, owned, until replaced or until
    // the frame goes.
    using ClipboardSlot = std::unique_ptr<void, void (*)(void *)>;
    int HasClipboardObject() const override { return m_pClipboardObject ? 1 : 0; }
    void SetClipboardSlot(ClipboardSlot object);
    ClipboardSlot &GetClipboardSlot() { return m_pClipboardObject; }

    // IMapFrame: what the map views ask of the frame. The clipboard object is a map object
    // that shares nothing with any map.
    CMapObject *TakeClipboardObject() override;
    void CopyToClipboard(const CMapObject *object) override;
    void AddMapLogLine(uint32_t colour, const std::string &text) override;
    void MapDeviceChanged(CHistoryDatabase *database, const CDeviceItem *device) override;
    void MapObjectSelected(CHistoryDatabase *database, CMapObject *object) override;
    void MapActivated(bool activated, const QString &title) override;
    void ShowMapRound(const QString &text) override;
    void ShowStatusNotice(const std::string &key, const QString &text) override;
    // The status bar's system marks, in the order they were set, joined.
    QString GetStatusNoticeText() const;
    void ShowMapDrawingToolBar(bool show) override { ShowDrawingToolBar(show); }
    QMetaObject::Connection ConnectClipboardChanged(QObject *context,
                                                    std::function<void()> slot) override;
    void SetMapCommands(CCommandTable *commands) override;
    CCommandTable *GetMapCommands() const override { return m_pMapCommands; }
    void InstallMapMenus(QMenu *edit, QMenu *action, const QList<QAction *> &viewEntries,
                         const QList<QAction *> &helpEntries) override;
    void RemoveMapMenus() override;

    // Log Manager: shows the log bar when hidden, hides it when shown.
    void OnViewLogManager();
    // Help menu and F1: the help program with the frame's topic.
    void OnHelp();
    // The prompts of the frame and its log bar (help, messages, colours); the services' unless
    // replaced, null: the dialogs without help. Not owned.
    void SetPrompts(IPrompts *prompts);

signals:
    // The map clipboard was filled, replaced or emptied.
    void ClipboardChanged();

protected:
    bool event(QEvent *event) override;
    // The maps close first; one that refuses (a device still out) keeps the program open.
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateCommands();
    void RunHandler(int nId);
    QWidget *LogBarWidget() const;
    QWidget *MainToolBarWidget() const;
    QWidget *StatusBarWidget() const;
    void CreateMenus();
    void CreateToolBars();
    void CreateStatusBar();

    QStatusBar *m_pStatusBar = nullptr;
    CLogBar *m_pLogBar = nullptr;
    QToolBar *m_pMainToolBar = nullptr;
    QToolBar *m_pDrawingToolBar = nullptr;
    QString m_strActiveMapTitle;
    ClipboardSlot m_pClipboardObject{nullptr, nullptr};

    QMdiArea *m_pMdiArea = nullptr;
    QMenu *m_pViewMenu = nullptr;
    QMenu *m_pHelpMenu = nullptr;
    // What the active map put into the menu bar.
    QList<QPointer<QAction>> m_installedMapEntries;
    QLabel *m_pPromptPane = nullptr;
    QLabel *m_pSecondPane = nullptr;
    // Lasting marks of system conditions (no ICMP permission, history not written).
    QLabel *m_pNoticePane = nullptr;
    std::vector<std::pair<std::string, QString>> m_statusNotices;
    CCommandTable *m_pCommands = nullptr;
    std::map<int, std::function<void()>> m_handlers;
    QPointer<CCommandTable> m_pMapCommands;
    QMetaObject::Connection m_mapCommandsConnection;
    CRecentFileMenu *m_pRecentFiles = nullptr;
    IPrompts *m_pPrompts = nullptr;
};
