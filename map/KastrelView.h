#pragma once

#include "map/CommandIds.h"
#include "monitor/MapMonitorView.h"
#include "platform/RefObject.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCommandTable;
class CDeviceItem;
class CKastrelDoc;
class CMapCanvas;
class CMapModel;
class CMapMonitor;
class CMapObject;
class IMapFrame;
struct CKastrelServices;
class QAction;
class QMdiSubWindow;
class QMenu;

// The help topic of the map view.
constexpr int MAP_VIEW_HELP_TOPIC = 3;
// The interface viewer's settings, which it reads when it starts.
constexpr const char *VIEWER_SETTINGS_KEY = "Software\\Korrimat\\Zentaro\\Settings";
// The file dialog filter of map files.
constexpr const char *MAP_FILE_FILTER = "Map Document (*.ksm)";

// The view of one map document: the widget inside the map's sub-window. Owns the document,
// the canvas and the monitoring half (CMapMonitor); turns the menus, toolbars, keys and
// context menus into operations on the canvas, places devices that dialogs hand back and
// writes the map file. Its commands are one table (CreateCommands): a row per command with
// its handler and rules. The tools and dialogs it opens come from the services it is handed.
// Lives on the user-interface thread.
class CKastrelView : public QWidget, public IMapMonitorView, public IMapNotifier
{
    Q_OBJECT
public:
    // Takes over the document; frame may be null. services must outlive the view; the view
    // reads it whenever it runs a tool, so a tool installed later is used from then on (after
    // the next UpdateCommands).
    CKastrelView(std::unique_ptr<CKastrelDoc> document, IMapFrame *frame,
                 const CKastrelServices &services, QWidget *parent = nullptr);
    // Stops the poll thread; writes the map to its file when it changed (and was not read
    // damaged).
    ~CKastrelView() override;

    CMapCanvas *GetCanvas() const { return m_pCanvas; }
    CMapMonitor *GetMonitor() const { return m_pMonitor.get(); }
    CKastrelDoc *GetDocument() const { return m_pDocument.get(); }
    QAction *GetCommand(int id) const;
    CCommandTable *GetCommands() const { return m_pCommands; }
    QMenu *GetEditMenu() const { return m_pEditMenu; }
    QMenu *GetActionMenu() const { return m_pActionMenu; }

    // The document's title: the map file's name, or "New Map%d" for a new map.
    const QString &GetTitle() const { return m_strTitle; }
    void SetTitle(const QString &title);
    // Speech goes here (the application's announcer); unset: a beep.
    void SetSpeaker(std::function<void(const std::string &)> speaker);
    // Where the program lives (the viewer and the help program are started from there).
    std::string GetProgramDirectory() const;

    // Places a device another dialog produced; 0 when the map has a host of that name
    // already.
    int AddDevice(CRefPtr<CDeviceItem> device, uint32_t labelColour);
    // The label colour of new devices: that of the map's first host, else "LOGTEXTCOLOR".
    uint32_t GetNewLabelColour() const;

    // Runs a command as its menu entry does; nothing when its enable rule is not met.
    void OnCommand(int id);
    // Brings every command's enabled and checked state up to date.
    void UpdateCommands();
    // The context menu (menu 143 or the object's own), at a screen point; (-1, -1) opens it
    // at the selected host or the top-left corner of the view.
    void OpenContextMenu(QPoint screenPoint);

    // The start-up tick: reads the map file, or sets up a new map. Runs once by itself.
    void OnStartUpTick();
    bool IsStartedUp() const { return m_bStartedUp; }
    // The map was read damaged: it is never written back over its file.
    bool WasReadDamaged() const { return m_bReadDamaged; }

    // Saving. Save of a new map asks for a name; 0 when nothing was written.
    int OnFileSave();
    int OnFileSaveAs();
    int SaveAs(const QString &path);
    // The close question of the frame: refuses (0) while a device is out; a changed new map
    // asks whether to save it.
    int CanClose();
    // The view became (or stopped being) the active map view.
    void OnActivateView(bool active);
    bool IsActive() const { return m_bActive; }
    // The SNMP versions and v3 users of the map's devices, read from its history database and
    // the secret store; and one device's written back. False (after a warning) when not kept.
    void LoadSnmpSettings();
    bool SaveSnmpSettings(const CDeviceItem &device);

    // IMapMonitorView
    CDeviceItem *FindDeviceByName(const std::string &hostName) override;
    CDeviceItem *GetNextDevice(int &pollCursor) override;
    void GetAllDevices(std::vector<CDeviceItem *> &devices) override;
    void GetParentLinks(std::vector<CParentLink> &links) override;
    CDeviceItem *GetSelectedDevice() override;
    void RepaintHost(const CDeviceItem &device) override;
    void SetModifiedFlag() override;
    void SwitchEditModeOff() override;

    // IMapNotifier
    void AddLogLine(uint32_t colour, const std::string &text) override;
    void DeviceChanged(CHistoryDatabase *database, const CDeviceItem &device) override;
    void Speak(const std::string &text) override;
    void DeviceResult(const CDeviceItem &device, uint32_t responseTimeMs) override;
    void StatusNotice(const std::string &key, const std::string &text) override;
    CMailTransport GetMailTransport() const override;
    // The history's writer started failing or works again.
    void OnHistoryWriteState(bool failing, const std::string &text);
    // The history's writer has put queued rows in: the device last told changed is shown
    // again.
    void OnHistoryWritten();

signals:
    // The title changed (after Save As).
    void TitleChanged(const QString &title);
    // For watchers of the live state (the status page): the map was read or left edit mode,
    // so what it draws may have changed; a result was taken over; a host's symbol changed.
    void MapDrawingChanged();
    void DeviceResultTaken(const CDeviceItem &device, uint32_t responseTimeMs);
    void HostRepainted(const CDeviceItem &device);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateCommands();
    void CreateMenus();
    // Whether the tool a command starts is installed (commands without a tool: true).
    bool HasTool(int id) const;

    CMapObject *GetSelectedObject() const;
    CMapObject *GetSelectedGroup() const;
    // The device the tools work on: the selected host's, or that of a group's selected host.
    CDeviceItem *GetToolDevice() const;
    // The device Poll would probe, without moving a group's turn on.
    CDeviceItem *PeekPollDevice() const;
    CHistoryDatabase *Database() const;
    bool IsEditMode() const;
    // The map is shown read-only (another process holds it, or its folder is read-only).
    bool IsReadOnly() const;

    void ToggleEditMode();
    void SwitchEditModeOn();
    void ToggleInsertMode(int mode);
    bool IsInsertMode(int mode) const;
    void OnDelete();
    void OnUndoDelete();
    void OnSetGrouped(int grouped);
    void OnCopy();
    void OnPaste();
    void OnProperties();
    // The per-device alert values kept in the history database, onto the loaded devices.
    void LoadAlertOverrides();
    // The host Acknowledge applies to: the selected host's device, or null.
    const CDeviceItem *GetAcknowledgeDevice() const;
    bool CanAcknowledge() const;
    void OnAcknowledge();
    void OnAddHost();
    void OnBackgroundColor();
    void OnTopology(int topology);
    void OnSnmpInterface();
    void OnMibBrowser();
    void OnMapWizard();
    void OnTool(const std::function<void(QWidget *, const CDeviceItem *)> &tool);
    void OnHelp();
    void OnTraceRoute();
    void PlaceDevices(std::vector<CRefPtr<CDeviceItem>> &devices);
    void OnMonitor();
    // Whether the map was being monitored when it closed goes into its history database, so
    // that opening it again (option "ResumeMonitor") starts monitoring again, said in the log.
    void RecordMonitoring(bool monitoring);
    void ResumeMonitoring();
    void OnSelectionChanged(CMapObject *object);
    void OnDevicePasted(CDeviceItem *device);
    void RegisterDevice(CDeviceItem &device);
    void TellSelection();
    void OnReadyChanged(bool ready);
    // The round of the every-device mode goes to the frame's status bar while active.
    void ShowRound();
    // Writes the map when it changed; the close and destroy step.
    void WriteBackOnClose();
    QMdiSubWindow *GetFrameWindow() const;

    std::unique_ptr<CKastrelDoc> m_pDocument;
    // The map beside the document: history/ holds the document and knows nothing of maps.
    std::unique_ptr<CMapModel> m_pMap;
    IMapFrame *m_pFrame;
    const CKastrelServices &m_services;
    CMapCanvas *m_pCanvas = nullptr;
    std::unique_ptr<CMapMonitor> m_pMonitor;
    CCommandTable *m_pCommands = nullptr;
    // Where each command goes in the menus: a menu path ("&Edit/&Insert") and whether a
    // separator comes before it. Filled by CreateCommands, read by CreateMenus.
    struct CMenuPlace
    {
        int nId;
        const char *pszMenu;
        bool bSeparatorBefore;
    };
    std::vector<CMenuPlace> m_menuPlaces;
    // The rows' rules of whether the program has a command's tool, for the commands with one.
    std::map<int, std::function<bool()>> m_tools;
    QMenu *m_pEditMenu = nullptr;
    QMenu *m_pActionMenu = nullptr;
    QList<QAction *> m_viewEntries;
    QList<QAction *> m_helpEntries;
    QMetaObject::Connection m_clipboardConnection;
    QPointer<QWidget> m_pMibBrowser;
    // The host of the last device change told to the frame, until the rows are written.
    std::string m_strChangedHost;
    std::function<void(const std::string &)> m_fnSpeak;
    QString m_strTitle;
    int m_nTimeOut = 0;
    bool m_bInitialised = false;
    bool m_bActive = false;
    bool m_bStartedUp = false;
    bool m_bReadDamaged = false;
    bool m_bWritten = false;
    // A close refused while devices of an every-device round were out goes ahead by
    // itself once they are in (within one time-out).
    bool m_bCloseWhenReady = false;
    bool m_bMonitoredAtClose = false; // monitoring ran when closing began
};
