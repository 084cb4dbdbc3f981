#pragma once

#include "monitor/MapMonitorView.h"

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

class CDeviceItem;
class CKastrelDoc;
class CMapCanvas;
class CMapMonitor;
class CMapObject;
class IMapFrame;
class QAction;
class QMdiSubWindow;
class QMenu;

// Commands of the map view (the group and topology ids are in MapObject.h).
constexpr int ID_ADD_HOST = 32771;
constexpr int ID_DELETE = 32772;
constexpr int ID_MONITOR = 32773;
constexpr int ID_SNMP_INTERFACE = 32775;
constexpr int ID_MIB_BROWSER = 32776;
constexpr int ID_FINGER = 32779;
constexpr int ID_TRACE_ROUTE = 32780;
constexpr int ID_PING = 32782;
constexpr int ID_PROPERTIES = 32784;
constexpr int ID_MAP_WIZARD = 32792;
constexpr int ID_SNMP_COMMAND = 32797;
constexpr int ID_INSERT_LINE = 32798;
constexpr int ID_INSERT_ARROW = 32799;
constexpr int ID_INSERT_RECT = 32800;
constexpr int ID_INSERT_CIRCLE = 32801;
constexpr int ID_INSERT_TEXT = 32802;
constexpr int ID_MODIFY_MAP = 32808;
constexpr int ID_BACKGROUND_COLOR = 32814;
constexpr int ID_UNDO_DELETE = 32815;
constexpr int ID_MAP_HELP = 32816;
constexpr int ID_POLL = 32817;
constexpr int ID_SELECT = 32830;
constexpr int ID_SELECT_ALL = 32831;
constexpr int ID_ZOOM_IN = 32846;
constexpr int ID_ZOOM_OUT = 32847;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_PASTE = 57637;

// The help topic of the map view.
constexpr int MAP_VIEW_HELP_TOPIC = 3;
// The interface viewer's settings, which it reads when it starts.
constexpr const char *VIEWER_SETTINGS_KEY = "Software\\Korrimat\\Zentaro\\Settings";
// The file dialog filter of map files.
constexpr const char *MAP_FILE_FILTER = "Map Document (*.ksm)";

// The tools the view starts for its selected device; each is filled by the tool's own code
// when it is built in. A missing tool does nothing. device may be null.
struct CMapViewTools
{
    std::function<void(QWidget *parent, const CDeviceItem *device)> fnFinger;
    std::function<void(QWidget *parent, const CDeviceItem *device)> fnPing;
    std::function<void(QWidget *parent, const CDeviceItem *device)> fnSnmpCommand;
    // The view's one browser window; the view forgets it when it goes.
    std::function<QWidget *(QWidget *parent, const CDeviceItem &device, int timeout,
                            const std::string &programDir)>
        fnMibBrowser;
    // The devices to place (the caller takes one reference each).
    std::function<std::vector<CDeviceItem *>(QWidget *parent, const CDeviceItem *device)>
        fnTraceRoute;
    // 1 when the wizard ended with Finish; result gets its devices (one reference each).
    std::function<int(QWidget *parent, std::vector<CDeviceItem *> &result)> fnMapWizard;
    // The new device of Add Host and its label colour (preset with the rule's colour); null
    // when cancelled. Unset: the host name and address dialog.
    std::function<CDeviceItem *(QWidget *parent, uint32_t &labelColour)> fnAddHost;
    // The help program with a topic. Unset: nothing.
    std::function<void(int topic)> fnHelp;

    // Seams of the standard dialogs, for tests; unset: the platform's dialogs.
    std::function<void(QWidget *parent, const QString &text)> fnWarning;
    // QMessageBox::Yes, No or Cancel.
    std::function<int(QWidget *parent, const QString &title)> fnAskSave;
    std::function<QColor(QWidget *parent, const QColor &initial)> fnChooseColor;
    std::function<QString(QWidget *parent, const QString &title)> fnGetSavePath;
    // Whether Save As may replace the file at path (a map, or the history database of the
    // map it would write); true to replace.
    std::function<bool(QWidget *parent, const QString &path)> fnConfirmReplace;
};
CMapViewTools &MapViewTools();

// The view of one map document: the widget inside the map's sub-window. Owns the document,
// the canvas and the monitoring half (CMapMonitor); turns the menus, toolbars, keys and
// context menus into operations on the canvas, places devices that dialogs hand back and
// writes the map file. Lives on the user-interface thread.
class CKastrelView : public QWidget, public IMapMonitorView, public IMapNotifier
{
    Q_OBJECT
public:
    // Takes over the document; frame may be null.
    CKastrelView(std::unique_ptr<CKastrelDoc> document, IMapFrame *frame,
                 QWidget *parent = nullptr);
    // Stops the poll thread; writes the map to its file when it changed (and was not read
    // damaged).
    ~CKastrelView() override;

    CMapCanvas *GetCanvas() const { return m_pCanvas; }
    CMapMonitor *GetMonitor() const { return m_pMonitor.get(); }
    CKastrelDoc *GetDocument() const { return m_pDocument.get(); }
    QAction *GetCommand(int id) const;
    QMenu *GetEditMenu() const { return m_pEditMenu; }
    QMenu *GetActionMenu() const { return m_pActionMenu; }

    // The document's title: the map file's name, or "New Map%d" for a new map.
    const QString &GetTitle() const { return m_strTitle; }
    void SetTitle(const QString &title);
    // Speech goes here (the application's announcer); unset: a beep.
    void SetSpeaker(std::function<void(const std::string &)> speaker);
    // Where the program lives (the viewer and the help program are started from there).
    std::string GetProgramDirectory() const;

    // Places a device another dialog produced, taking over the caller's reference; 0 (and
    // the reference released) when the map has a host of that name already.
    int AddDevice(CDeviceItem *device, uint32_t labelColour);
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

    // IMapMonitorView
    CDeviceItem *FindDeviceByName(const std::string &hostName) override;
    CDeviceItem *GetNextDevice(int &pollCursor) override;
    CDeviceItem *GetSelectedDevice() override;
    void RepaintHost(const CDeviceItem &device) override;
    void SetModifiedFlag() override;
    void SwitchEditModeOff() override;

    // IMapNotifier
    void AddLogLine(uint32_t colour, const std::string &text) override;
    void DeviceChanged(CHistoryDatabase *database, const CDeviceItem &device) override;
    void Speak(const std::string &text) override;

signals:
    // The title changed (after Save As).
    void TitleChanged(const QString &title);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateCommands();
    void CreateMenus();
    QAction *AddCommand(int id, const char *text, const char *prompt, bool checkable = false);
    void BindFrameCommands(bool bind);

    void RunCommand(int id);

    CMapObject *GetSelectedObject() const;
    CMapObject *GetSelectedGroup() const;
    // The device the tools work on: the selected host's, or that of a group's selected host.
    CDeviceItem *GetToolDevice() const;
    // The device Poll would probe, without moving a group's turn on.
    CDeviceItem *PeekPollDevice() const;
    CHistoryDatabase *Database() const;
    bool IsEditMode() const;
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;

    void ToggleEditMode();
    void SwitchEditModeOn();
    void ToggleInsertMode(int mode);
    void OnCopy();
    void OnPaste();
    void OnProperties();
    void OnAddHost();
    void OnBackgroundColor();
    void OnTopology(int topology);
    void OnSnmpInterface();
    void OnMibBrowser();
    void OnMapWizard();
    void OnTraceRoute();
    void PlaceDevices(std::vector<CDeviceItem *> &devices);
    void OnMonitor();
    void OnSelectionChanged(CMapObject *object);
    void OnDevicePasted(CDeviceItem *device);
    void RegisterDevice(CDeviceItem &device);
    void TellSelection();
    void OnReadyChanged(bool ready);
    // Writes the map when it changed; the close and destroy step.
    void WriteBackOnClose();
    QMdiSubWindow *GetFrameWindow() const;

    std::unique_ptr<CKastrelDoc> m_pDocument;
    IMapFrame *m_pFrame;
    CMapCanvas *m_pCanvas = nullptr;
    std::unique_ptr<CMapMonitor> m_pMonitor;
    std::map<int, QAction *> m_commands;
    std::vector<QMetaObject::Connection> m_frameConnections;
    QMenu *m_pEditMenu = nullptr;
    QMenu *m_pActionMenu = nullptr;
    QPointer<QWidget> m_pMibBrowser;
    std::function<void(const std::string &)> m_fnSpeak;
    QString m_strTitle;
    int m_nTimeOut = 0;
    bool m_bInitialised = false;
    bool m_bActive = false;
    bool m_bStartedUp = false;
    bool m_bReadDamaged = false;
    bool m_bWritten = false;
};
