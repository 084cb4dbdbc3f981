/*
 * Runs one open map: it joins the map model and its canvas to a document with a history database,
 * a monitor that polls the devices, and the commands shown in the frame's menus. User actions
 * arrive as command ids and pass through one command table to handlers that change the canvas or
 * the monitor, mark the map modified and keep the frame informed. The constructor only wires these
 * parts together; OnStartUpTick then reads the map file or sets up a new map. Closing takes two
 * steps: CanClose stops monitoring and may ask the user, then the destructor records the
 * monitoring state and writes the map back. The document and the frame may both be null, and the
 * active flag decides whether this view may write to what the frame shows.
 */
#include "map/KastrelView.h"

#include "history/DeviceAlerts.h"
#include "history/HistoryFiles.h"
#include "history/HistoryStatements.h"
#include "history/KastrelDoc.h"
#include "map/CommandTable.h"
#include "map/KastrelServices.h"
#include "map/MapCanvas.h"
#include "map/MapColor.h"
#include "map/MapCommandTexts.h"
#include "map/MapFile.h"
#include "map/MapFrame.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapMenus.h"
#include "map/MapModel.h"
#include "map/MapObject.h"
#include "map/MapPropertyDialogs.h"
#include "map/MapString.h"
#include "map/ParentLinks.h"
#include "map/SubWindowPlacement.h"
#include "monitor/DeviceItem.h"
#include "monitor/DeviceSnmpSettings.h"
#include "monitor/MapMonitor.h"
#include "platform/DurableFile.h"
#include "platform/ProgramDirectory.h"
#include "platform/RecentFileList.h"
#include "platform/Registry.h"
#include "platform/Settings.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcMapView, "kastrel.map.view", QtWarningMsg)

using Platform::CRecentFileList;
using Platform::CRegistry;
using Platform::CSettings;
using Platform::RegHive;

namespace {

// Appended directly to GetProgramDirectory() in OnSnmpInterface, so that directory has to end with
// a separator.
constexpr const char *VIEWER_PROGRAM = "Dovrik";
// The history database's name of the value that says the map was monitored when it closed.
constexpr const char *MAP_STATE_MONITORING = "monitoring";

void ShowWarning(const CKastrelServices &services, QWidget *parent, const QString &text)
{
    services.GetPrompts().ShowMessage(parent, QStringLiteral("Veltrax"), text,
                                      MessageKind::Warning);
}

QuestionAnswer AskSave(const CKastrelServices &services, QWidget *parent, const QString &title)
{
    return services.GetPrompts().AskQuestion(parent, QStringLiteral("Veltrax"),
                                             QStringLiteral("Save changes to %1?").arg(title),
                                             QuestionButtons::YesNoCancel, QuestionAnswer::Yes);
}

// Only an explicit Yes counts as consent. Any other answer, a closed box included, comes back as
// false and OnFileSaveAs gives up without writing.
bool ConfirmReplace(const CKastrelServices &services, QWidget *parent, const QString &path)
{
    return services.GetPrompts().AskQuestion(
               parent, QStringLiteral("Veltrax"),
               QStringLiteral("%1 already exists.\nDo you want to replace it?")
                   .arg(QDir::toNativeSeparators(path)),
               QuestionButtons::YesNo, QuestionAnswer::No) == QuestionAnswer::Yes;
}

// Stands in when the view does not sit in an MDI sub-window, so that a map can still be saved with
// a placement record. The braces zero the words that are not set here.
CFramePlacement DefaultPlacement()
{
    CFramePlacement placement{};
    placement.words[0] = MAP_PLACEMENT_LENGTH;
    placement.words[2] = SW_SHOWNORMAL;
    return placement;
}

} // namespace

// The order matters: the canvas keeps a pointer to the model, the monitor is handed the document,
// and the menus are built from the rows the commands leave behind. The document and the frame may
// be null, and then the parts that need them are left out. No map is read here, so the canvas is
// still empty when the constructor returns.
CKastrelView::CKastrelView(std::unique_ptr<CKastrelDoc> document, IMapFrame *frame,
                           const CKastrelServices &services, QWidget *parent)
    : QWidget(parent)
    , m_pDocument(std::move(document))
    , m_pFrame(frame)
    , m_services(services)
{
    setObjectName(QStringLiteral("KastrelView"));
    m_pMap = std::make_unique<CMapModel>();
    m_pCanvas = new CMapCanvas(m_pMap.get(), this);
    m_pCanvas->setObjectName(QStringLiteral("MapCanvas"));
    m_pCanvas->resize(size());
    m_pCanvas->show();
    m_pCanvas->installEventFilter(this);
    // The window's focus is the map's: the keys of the Edit menu, which reach the view only
    // while the focus is inside it, work as soon as the map window is active.
    setFocusProxy(m_pCanvas);
    // From here on resizeEvent may touch the canvas. The flag keeps an earlier resize from
    // reaching a canvas pointer that is not set yet.
    m_bInitialised = true;

    // The found flag separates a missing setting from a stored one; without a stored value the
    // time-out is 0. The same number later goes to the monitor, the MIB browser and the viewer's
    // command line.
    int found = 0;
    const uint32_t timeout = CSettings::GetSetting(CSettings::TimeOut, &found);
    m_nTimeOut = found ? static_cast<int>(timeout) : 0;

    // The view is passed twice because it fills two roles for the monitor. The monitor calls back
    // into it, which is why the destructor resets the monitor before the other members go.
    m_pMonitor = std::make_unique<CMapMonitor>(this, this, m_pDocument.get());
    if (m_pDocument) {
        m_pDocument->SetWriteStateHandler(
            [this](bool failing, const std::string &text) { OnHistoryWriteState(failing, text); });
        // The log window's lists read again once the rows of the last change are in.
        m_pDocument->SetWrittenHandler([this] { OnHistoryWritten(); });
    }
    m_pMonitor->SetTimeOut(m_nTimeOut);
    connect(m_pMonitor.get(), &CMapMonitor::ReadyChanged, this, &CKastrelView::OnReadyChanged);
    connect(m_pMonitor.get(), &CMapMonitor::RoundChanged, this, &CKastrelView::ShowRound);

    connect(m_pCanvas, &CMapCanvas::SelectionChanged, this, &CKastrelView::OnSelectionChanged);
    connect(m_pCanvas, &CMapCanvas::DoubleClicked, this, [this] { OnCommand(ID_PROPERTIES); });
    connect(m_pCanvas, &CMapCanvas::DevicePasted, this, &CKastrelView::OnDevicePasted);
    connect(m_pCanvas, &CMapCanvas::CopyRequested, this, [this] { OnCommand(ID_EDIT_COPY); });
    connect(m_pCanvas, &CMapCanvas::PasteRequested, this, [this] { OnCommand(ID_EDIT_PASTE); });

    // Commands come before menus: CreateMenus walks m_menuPlaces and fetches the actions that
    // CreateCommands registered. UpdateCommands further down also needs the table to exist.
    CreateCommands();
    CreateMenus();
    // The rules read the canvas, its selection, the monitor and the frame's clipboard: a
    // change of any of them brings the commands up to date.
    connect(m_pCanvas, &CMapCanvas::DevicePasted, this, &CKastrelView::UpdateCommands);
    // The connection is kept so that the destructor can cut it first; otherwise a clipboard change
    // during tear-down could reach UpdateCommands in a half-destroyed view.
    if (m_pFrame)
        m_clipboardConnection =
            m_pFrame->ConnectClipboardChanged(this, [this] { UpdateCommands(); });
    UpdateCommands();

    // The map is read (or a new one set up) once the window is in place.
    QTimer::singleShot(1, this, &CKastrelView::OnStartUpTick);
}

// The steps depend on each other. The monitoring state is recorded first, because it is read from
// the running monitor. The poll thread stops next, and then the map is written back, which still
// needs the canvas for its modified flag and the sub-window for its placement. Only after that do
// the monitor and the canvas go.
CKastrelView::~CKastrelView()
{
    disconnect(m_clipboardConnection);
    // The frame may already show another map's commands, and those must stay. The pointer is
    // cleared only while it is still ours, so the frame does not keep a table that is about to be
    // deleted.
    if (m_pFrame && m_pFrame->GetMapCommands() == m_pCommands)
        m_pFrame->SetMapCommands(nullptr);
    // CanClose stops the monitor before the destructor runs, so the monitor alone would report
    // false here. m_bMonitoredAtClose carries what CanClose saw; the monitor itself answers for a
    // view destroyed without that call.
    RecordMonitoring(m_bMonitoredAtClose || m_pMonitor->IsMonitoring());
    m_pMonitor->StopPollThread();
    WriteBackOnClose();
    // The monitor reports through this object: it goes before the rest of us.
    m_pMonitor.reset();
    // The canvas shows the map: it goes before the map does.
    delete m_pCanvas;
    // The QWidget base deletes child widgets only after the members of this class are gone, and
    // the map is one of those members. Deleting the canvas by hand reverses that order, and Qt
    // then drops it from the child list, so it is not deleted twice.
    m_pCanvas = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Commands, menus and their state

QAction *CKastrelView::GetCommand(int id) const
{
    return m_pCommands->GetAction(id);
}

// The order of the four calls is the order of the entries in the menus, since each adds its rows
// to m_menuPlaces: Add Host and the Insert submenu therefore follow the topology entries in Edit.
// The shortcut context limits the keys to the view and its children, so two open maps do not
// compete for the same key.
void CKastrelView::CreateCommands()
{
    m_pCommands = new CCommandTable(this, Qt::WidgetWithChildrenShortcut);
    CreateEditCommands();
    CreateInsertCommands();
    CreateActionCommands();
    CreateViewCommands();
}

// Turns each row into a command and a remembered menu place. Every id used in a row needs an entry
// in the command texts, because the text found is used without a check.
void CKastrelView::AddCommandRows(const std::vector<CCommandRow> &rows)
{
    for (const CCommandRow &row : rows) {
        const CMapCommandText *text = FindMapCommandText(row.nId);
        // A command whose tool is missing is disabled whatever its own rules say.
        auto withTool = [available = row.fnAvailable](std::function<bool()> own) {
            // Without an availability test the row's own rule is returned as it is, possibly
            // empty. With one, both must hold and an empty own rule counts as true. Ping, for
            // example, has no rule of its own and is enabled exactly when fnPing is set, while the
            // MIB browser also needs a device with a community.
            if (!available)
                return own;
            return std::function<bool()>(
                [available, own] { return available() && (!own || own()); });
        };
        std::function<bool()> enabled = withTool(row.fnEnabled);
        // A row without a context rule keeps an empty one here instead of a wrapper, so the table
        // can still tell that the row has none. Where there is one, the tool must be available for
        // it too.
        std::function<bool()> contextEnabled =
            row.fnContextEnabled ? withTool(row.fnContextEnabled) : std::function<bool()>();
        m_pCommands->Add({row.nId, text->pszText, text->pszPrompt, text->pszKeys, nullptr, nullptr,
                          row.fnRun, enabled, row.fnChecked, contextEnabled});
        m_menuPlaces.push_back({row.nId, row.menu, row.separator});
    }
}


void CKastrelView::CreateEditCommands()
{
    // These small lambdas outlive this function inside the command table, so they capture the view
    // and their mode or layout by value. The rows that combine two of them copy the lambdas with
    // [=]; a capture by reference would dangle as soon as the function returns.
    auto edit = [this] { return IsEditMode(); };
    auto selected = [this] { return GetSelectedObject() != nullptr; };
    auto editGroup = [this] { return IsEditMode() && GetSelectedGroup() != nullptr; };
    auto insert = [this](int mode) { return [this, mode] { ToggleInsertMode(mode); }; };
    auto inserting = [this](int mode) { return [this, mode] { return IsInsertMode(mode); }; };
    // Group and Ungroup both need edit mode and a selected group and then test this in opposite
    // senses, so exactly one of the two is enabled. The cast is valid because GetSelectedGroup
    // returns nothing but objects of type MAPOBJ_GROUP.
    auto grouped = [this] {
        auto *group = static_cast<CMapGroup *>(GetSelectedGroup());
        return group && group->m_bGrouped;
    };
    auto topology = [this](int layout) { return [this, layout] { OnTopology(layout); }; };
    AddCommandRows({
        // A map shown read-only cannot be saved: it is not changed either.
        {ID_MODIFY_MAP,
         [this] { ToggleEditMode(); },
         [this] { return !IsReadOnly(); },
         edit,
         {},
         "&Edit",
         false},
        {ID_EDIT_COPY, [this] { OnCopy(); }, selected, {}, {}, "&Edit", true},
        {ID_EDIT_PASTE,
         [this] { OnPaste(); },
         [this] { return IsEditMode() && m_pFrame && m_pFrame->HasClipboardObject(); },
         {},
         {},
         "&Edit",
         false},
        {ID_DELETE,
         [this] { OnDelete(); },
         [this] { return IsEditMode() && GetSelectedObject(); },
         {},
         {},
         "&Edit",
         false},
        {ID_UNDO_DELETE,
         [this] { OnUndoDelete(); },
         [this] { return m_pCanvas->CanUndo() != 0; },
         {},
         {},
         "&Edit",
         false},
        {ID_SELECT, insert(INSERT_SELECT), edit, inserting(INSERT_SELECT), {}, "&Edit", true},
        {ID_SELECT_ALL,
         insert(INSERT_SELECT_ALL),
         edit,
         inserting(INSERT_SELECT_ALL),
         {},
         "&Edit",
         false},
        {ID_UNGROUP,
         [this] { OnSetGrouped(0); },
         [=] { return editGroup() && grouped(); },
         {},
         {},
         "&Edit",
         false},
        {ID_GROUP,
         [this] { OnSetGrouped(1); },
         [=] { return editGroup() && !grouped(); },
         {},
         {},
         "&Edit",
         false},
        {ID_TOPOLOGY_BUS,
         topology(TOPOLOGY_BUS),
         editGroup,
         {},
         {},
         "&Edit/Network Topology",
         false},
        {ID_TOPOLOGY_STAR,
         topology(TOPOLOGY_STAR),
         editGroup,
         {},
         {},
         "&Edit/Network Topology",
         false},
        {ID_TOPOLOGY_RING,
         topology(TOPOLOGY_RING),
         editGroup,
         {},
         {},
         "&Edit/Network Topology",
         false},
        {ID_TOPOLOGY_FULL,
         topology(TOPOLOGY_FULL),
         editGroup,
         {},
         {},
         "&Edit/Network Topology",
         false},
    });
}

// Adding to the map: hosts, drawings, the background.
void CKastrelView::CreateInsertCommands()
{
    auto edit = [this] { return IsEditMode(); };
    auto insert = [this](int mode) { return [this, mode] { ToggleInsertMode(mode); }; };
    auto inserting = [this](int mode) { return [this, mode] { return IsInsertMode(mode); }; };
    // The insert rows work as switches: the handler toggles the mode and the check mark shows
    // whether it is the current one. The background colour is the exception in this list, as it
    // needs no edit mode, only a map that is not read-only.
    AddCommandRows({
        {ID_ADD_HOST,
         [this] { OnAddHost(); },
         [this] { return IsEditMode() && m_services.fnAddHost; },
         {},
         {},
         "&Edit",
         false},
        {ID_INSERT_LINE,
         insert(INSERT_LINE),
         edit,
         inserting(INSERT_LINE),
         {},
         "&Edit/&Insert",
         false},
        {ID_INSERT_ARROW,
         insert(INSERT_ARROW),
         edit,
         inserting(INSERT_ARROW),
         {},
         "&Edit/&Insert",
         false},
        {ID_INSERT_RECT,
         insert(INSERT_RECT),
         edit,
         inserting(INSERT_RECT),
         {},
         "&Edit/&Insert",
         false},
        {ID_INSERT_CIRCLE,
         insert(INSERT_CIRCLE),
         edit,
         inserting(INSERT_CIRCLE),
         {},
         "&Edit/&Insert",
         false},
        {ID_INSERT_TEXT,
         insert(INSERT_TEXT),
         edit,
         inserting(INSERT_TEXT),
         {},
         "&Edit/&Insert",
         false},
        {ID_BACKGROUND_COLOR,
         [this] { OnBackgroundColor(); },
         [this] { return !IsReadOnly(); },
         {},
         {},
         "&Edit",
         true},
    });
}

void CKastrelView::CreateActionCommands()
{
    auto selected = [this] { return GetSelectedObject() != nullptr; };
    // The SNMP interface and the MIB browser ask for more than a device: its community must not be
    // empty either.
    auto agent = [this] {
        const CDeviceItem *device = GetToolDevice();
        return device && !device->m_strCommunity.empty();
    };
    // The context menu's rules where they differ from the menu bar's: it asks about the host
    // it opens over, and without one leaves Poll to the view's own choice of device.
    auto pollHere = [this] {
        // With no host under the menu, Poll is enabled on any map that is not read-only. With a
        // host it needs a device on that host and monitoring switched off. The menu bar's rule
        // below instead asks PeekPollDevice, which also accepts a group whose next host has a
        // device.
        const CMapHost *host = GetToolHost();
        return !IsReadOnly() && (!host || (!m_pMonitor->IsMonitoring() && host->GetDevice()));
    };
    auto acknowledgeHere = [this] {
        const CDeviceItem *device = GetToolDevice();
        return device && m_pMonitor->CanAcknowledge(device->m_strHostName);
    };
    auto hostHere = [this] { return GetToolHost() != nullptr; };
    AddCommandRows({
        {ID_MONITOR,
         [this] { OnMonitor(); },
         [this] { return !IsReadOnly(); },
         [this] { return m_pMonitor->IsMonitoring(); },
         {},
         "&Action",
         false},
        {ID_POLL,
         [this] {
             // The program's settings are read again at each poll, so a change made in the
             // meantime counts. They have to be in the monitor before Poll starts.
             m_pMonitor->SetParentMute(CSettings::GetParentMute());
             m_pMonitor->SetAlertSettings(ReadProgramAlertSettings());
             m_pMonitor->Poll();
         },
         [this] {
             // This rule runs at each update of the commands, so it must not change anything. That
             // is why it asks PeekPollDevice and not GetSelectedDevice, which moves a group on to
             // its next host.
             return !IsReadOnly() && !m_pMonitor->IsMonitoring() && PeekPollDevice() != nullptr;
         },
         {},
         {},
         "&Action",
         false,
         pollHere},
        {ID_ACKNOWLEDGE,
         [this] { OnAcknowledge(); },
         [this] { return CanAcknowledge(); },
         {},
         {},
         "&Action",
         false,
         acknowledgeHere},
        {ID_MAP_WIZARD,
         [this] { OnMapWizard(); },
         {},
         {},
         [this] { return static_cast<bool>(m_services.fnMapWizard); },
         "&Action",
         false},
        {ID_FINGER,
         [this] { OnTool(m_services.fnFinger); },
         {},
         {},
         [this] { return static_cast<bool>(m_services.fnFinger); },
         "&Action",
         true},
        {ID_TRACE_ROUTE,
         [this] { OnTraceRoute(); },
         {},
         {},
         [this] { return static_cast<bool>(m_services.fnTraceRoute); },
         "&Action",
         false},
        {ID_PING,
         [this] { OnTool(m_services.fnPing); },
         {},
         {},
         [this] { return static_cast<bool>(m_services.fnPing); },
         "&Action",
         false},
        {ID_SNMP_INTERFACE, [this] { OnSnmpInterface(); }, agent, {}, {}, "&Action", false},
        {ID_SNMP_COMMAND,
         [this] { OnTool(m_services.fnSnmpCommand); },
         {},
         {},
         [this] { return static_cast<bool>(m_services.fnSnmpCommand); },
         "&Action",
         false},
        {ID_MIB_BROWSER,
         [this] { OnMibBrowser(); },
         agent,
         {},
         [this] { return m_services.fnMibBrowser || m_pMibBrowser; },
         "&Action",
         false,
         hostHere},
        {ID_PROPERTIES, [this] { OnProperties(); }, selected, {}, {}, "&Action", true},
    });
}

void CKastrelView::CreateViewCommands()
{
    AddCommandRows({
        {ID_ZOOM_IN,
         [this] { m_pCanvas->ZoomIn(); },
         [this] { return m_pCanvas->CanZoomIn() != 0; },
         {},
         {},
         "&View",
         false},
        {ID_ZOOM_OUT,
         [this] { m_pCanvas->ZoomOut(); },
         [this] { return m_pCanvas->CanZoomOut() != 0; },
         {},
         {},
         "&View",
         false},
        {ID_MAP_HELP,
         [this] { OnHelp(); },
         {},
         {},
         [this] { return m_services.GetPrompts().HasHelp(); },
         "&Help",
         false},
    });
}

// Builds the Edit and Action menus from the recorded places, in row order. Rows under View and
// Help get no menu here but go into two lists, which OnActivateView hands to the frame together
// with the menus.
void CKastrelView::CreateMenus()
{
    m_pEditMenu = new QMenu(QStringLiteral("&Edit"), this);
    m_pEditMenu->setObjectName(QStringLiteral("EditMenu"));
    m_pActionMenu = new QMenu(QStringLiteral("&Action"), this);
    m_pActionMenu->setObjectName(QStringLiteral("ActionMenu"));
    // The entries of the frame's View and Help menus are lists: the frame places them.
    std::map<QString, QMenu *> menus{{QStringLiteral("&Edit"), m_pEditMenu},
                                     {QStringLiteral("&Action"), m_pActionMenu}};
    for (const CMenuPlace &place : m_menuPlaces) {
        QAction *action = GetCommand(place.nId);
        const QString path = QString::fromLatin1(place.pszMenu);
        if (path == QLatin1String("&View")) {
            m_viewEntries.append(action);
            continue;
        }
        if (path == QLatin1String("&Help")) {
            m_helpEntries.append(action);
            continue;
        }
        // A submenu opens in its parent where its first entry comes.
        QMenu *&menu = menus[path];
        // Looking up an unknown path inserts a null entry, which is the sign that the submenu has
        // to be created. For "&Edit/&Insert" the slash is at index 5, so the parent is "&Edit" and
        // the title "&Insert". The parent must already be in the map. The reference stays valid
        // during the second lookup because std::map does not move its nodes.
        if (!menu) {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            QMenu *parent = menus[path.left(slash)];
            menu = parent->addMenu(path.mid(slash + 1));
        }
        if (place.bSeparatorBefore)
            menu->addSeparator();
        menu->addAction(action);
    }
}

CMapObject *CKastrelView::GetSelectedObject() const
{
    return m_pCanvas->GetSelectedObject();
}

CMapObject *CKastrelView::GetSelectedGroup() const
{
    CMapObject *selected = GetSelectedObject();
    return selected && selected->GetType() == MAPOBJ_GROUP ? selected : nullptr;
}

// A view without a document counts as writable here; the handlers that need a document test for it
// themselves.
bool CKastrelView::IsReadOnly() const
{
    return m_pDocument && m_pDocument->IsReadOnly();
}

bool CKastrelView::IsEditMode() const
{
    return m_pCanvas->GetEditMode() != 0;
}

bool CKastrelView::IsInsertMode(int mode) const
{
    return m_pCanvas->GetInsertMode() == mode;
}

// A selected host is the answer itself; a selected group answers with the host picked inside it,
// if there is one. Drawings and an empty selection give null, so callers must expect that.
CMapHost *CKastrelView::GetToolHost() const
{
    CMapObject *selected = GetSelectedObject();
    if (!selected)
        return nullptr;
    if (selected->GetType() == MAPOBJ_HOST)
        return static_cast<CMapHost *>(selected);
    if (selected->GetType() == MAPOBJ_GROUP)
        return static_cast<CMapGroup *>(selected)->FindSelectedHost();
    return nullptr;
}

CDeviceItem *CKastrelView::GetToolDevice() const
{
    CMapHost *host = GetToolHost();
    return host ? host->GetDevice() : nullptr;
}

// Gives the device a poll would take next, without taking it. GetSelectedDevice is not const,
// hence the cast, and for a group it advances m_nHostCursor; saving and restoring the cursor
// undoes that. Without this, a mere refresh of the command states would make the next poll skip a
// host.
CDeviceItem *CKastrelView::PeekPollDevice() const
{
    // Asking must not move a group's turn on.
    CMapObject *selected = GetSelectedObject();
    auto *group = selected && selected->GetType() == MAPOBJ_GROUP
                      ? static_cast<CMapGroup *>(selected)
                      : nullptr;
    const int32_t cursor = group ? group->m_nHostCursor : 0;
    CDeviceItem *device = const_cast<CKastrelView *>(this)->GetSelectedDevice();
    if (group)
        group->m_nHostCursor = cursor;
    return device;
}

void CKastrelView::UpdateCommands()
{
    m_pCommands->Update();
}

void CKastrelView::OnCommand(int id)
{
    m_pCommands->Run(id);
}

// ---------------------------------------------------------------------------------------------
// Editing

void CKastrelView::ToggleEditMode()
{
    // Editing and monitoring exclude each other from this side: entering edit mode stops the
    // monitor, but leaving it does not start it again. MapDrawingChanged is sent only on leaving,
    // once the changes are complete.
    const bool on = !IsEditMode();
    m_pCanvas->SetEditMode(on ? 1 : 0);
    if (on) {
        m_pMonitor->StopMonitoring();
    } else {
        // A drawing mode left over would still draw at the next click outside edit mode.
        m_pCanvas->SetInsertMode(INSERT_NONE);
    }
    if (m_pFrame)
        m_pFrame->ShowMapDrawingToolBar(on);
    UpdateCommands();
    if (!on)
        emit MapDrawingChanged();
}

void CKastrelView::SwitchEditModeOff()
{
    if (IsEditMode())
        ToggleEditMode();
}

void CKastrelView::ToggleInsertMode(int mode)
{
    // Choosing the current mode again switches it off. With INSERT_LINE active, a second Line
    // command gives INSERT_NONE, while Circle switches straight to circles.
    m_pCanvas->SetInsertMode(m_pCanvas->GetInsertMode() == mode ? INSERT_NONE : mode);
}

void CKastrelView::OnDelete()
{
    CMapObject *selected = GetSelectedObject();
    if (!selected)
        return;
    m_pCanvas->RemoveObject(selected);
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
    // The object the frame last heard of has just left the map, so the frame is given the
    // selection anew.
    TellSelection();
}

void CKastrelView::OnUndoDelete()
{
    m_pCanvas->UndoDelete();
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

void CKastrelView::OnSetGrouped(int grouped)
{
    CMapObject *group = GetSelectedGroup();
    if (!group)
        return;
    static_cast<CMapGroup *>(group)->SetGrouped(grouped);
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

void CKastrelView::OnCopy()
{
    CMapObject *selected = GetSelectedObject();
    if (selected && m_pFrame)
        m_pFrame->CopyToClipboard(selected);
}

void CKastrelView::OnPaste()
{
    // Edit mode and the frame are tested again before the frame's object is taken, so nothing is
    // taken from the clipboard that cannot be placed. Pasted devices reach RegisterDevice through
    // the canvas's DevicePasted signal, not from here.
    if (!IsEditMode() || !m_pFrame)
        return;
    CMapObject *object = m_pFrame->TakeClipboardObject();
    if (!object)
        return;
    m_pCanvas->PasteObject(object);
}

void CKastrelView::OnTopology(int topology)
{
    CMapObject *group = GetSelectedGroup();
    if (!group)
        return;
    static_cast<CMapGroup *>(group)->ApplyTopology(topology, m_services.pPropertyDialogs);
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

void CKastrelView::OnProperties()
{
    CMapObject *selected = GetSelectedObject();
    // Any result other than OK leaves the map unmodified and the history untouched.
    if (!selected || selected->EditProperties(m_services.pPropertyDialogs) != MAP_DIALOG_OK)
        return;
    // A host's alert settings are also kept in the history database, under the device id, from
    // where LoadAlertOverrides brings them back when the map is opened. The frame is told as well,
    // because its lists may be showing this device.
    if (selected->GetType() == MAPOBJ_HOST && selected->GetDevice()) {
        const CDeviceItem *device = selected->GetDevice();
        // A read-only map's history is not written.
        if (!IsReadOnly())
            SaveDeviceAlerts(Database(), device->m_nDeviceId, device->m_alertOverrides);
        if (m_pFrame)
            m_pFrame->MapDeviceChanged(Database(), device);
    }
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

// Matches the stored rows to the devices on the map by device id. A device without a row keeps
// what it has, and a row without a device is passed over. The map must be loaded first, as the
// devices are taken from it.
void CKastrelView::LoadAlertOverrides()
{
    const std::map<int, CAlertSettings> overrides = LoadDeviceAlerts(Database());
    if (overrides.empty())
        return;
    std::vector<CDeviceItem *> devices;
    GetAllDevices(devices);
    for (CDeviceItem *device : devices) {
        auto it = overrides.find(device->m_nDeviceId);
        if (it != overrides.end())
            device->m_alertOverrides = it->second;
    }
}

const CDeviceItem *CKastrelView::GetAcknowledgeDevice() const
{
    CMapObject *selected = GetSelectedObject();
    return selected && selected->GetType() == MAPOBJ_HOST ? selected->GetDevice() : nullptr;
}

bool CKastrelView::CanAcknowledge() const
{
    const CDeviceItem *device = GetAcknowledgeDevice();
    return device && m_pMonitor->CanAcknowledge(device->m_strHostName);
}

void CKastrelView::OnAcknowledge()
{
    if (const CDeviceItem *device = GetAcknowledgeDevice())
        m_pMonitor->Acknowledge(device->m_strHostName);
}

void CKastrelView::OnAddHost()
{
    if (!IsEditMode() || !m_services.fnAddHost)
        return;
    // The colour goes in as a preset and is passed by reference, so the sheet can change it; the
    // value that comes back is the one used for the label.
    uint32_t colour = GetNewLabelColour();
    CRefPtr<CDeviceItem> device = m_services.fnAddHost(this, colour);
    if (!device)
        return;
    // A second host of a name would make the map's names ambiguous, so it is refused: aloud.
    if (m_pCanvas->FindHostByName(device->m_strHostName)) {
        ShowWarning(m_services, this,
                    QStringLiteral("%1 is already on the map.")
                        .arg(QString::fromStdString(device->m_strHostName)));
        return;
    }
    AddDevice(std::move(device), colour);
    m_pCanvas->update();
}

void CKastrelView::OnBackgroundColor()
{
    const QColor initial = ColorFromRef(m_pCanvas->GetBackgroundColor());
    // The dialog starts from the present colour. When it is cancelled, neither the background nor
    // the modified flag changes.
    QColor chosen = initial;
    if (!m_services.GetPrompts().ChooseColour(this, QStringLiteral("Background Color"), chosen))
        return;
    m_pCanvas->SetBackgroundColor(RefFromColor(chosen));
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

// The choice falls in three steps: the colour of the first host on the map, then the stored log
// text colour, then 0. The found flag matters because 0 is a valid stored colour as well.
uint32_t CKastrelView::GetNewLabelColour() const
{
    if (const CMapHost *host = m_pCanvas->GetFirstHost())
        return host->m_crColor;
    int found = 0;
    const uint32_t colour = CSettings::GetSetting(CSettings::LOGTEXTCOLOR, &found);
    return found ? colour : 0;
}

// Returns 1 when the device was placed and 0 for a null device or a name already on the map. A
// duplicate is dropped silently here, so a caller that wants to tell the user, such as OnAddHost,
// has to check first.
int CKastrelView::AddDevice(CRefPtr<CDeviceItem> device, uint32_t labelColour)
{
    if (!device)
        return 0;
    if (m_pCanvas->FindHostByName(device->m_strHostName))
        return 0;
    // The id comes first because RegisterDevice writes its rows under it. Registering comes before
    // AddHost because the pointer is moved away there and must not be used afterwards.
    device->m_nDeviceId = m_pCanvas->NextDeviceId();
    RegisterDevice(*device);
    m_pCanvas->AddHost(std::move(device), labelColour);
    m_pCanvas->SetModified(1);
    UpdateCommands();
    return 1;
}

void CKastrelView::RegisterDevice(CDeviceItem &device)
{
    if (!m_pDocument)
        return;
    // Announces the placement before any row that refers to the device. Without a document there
    // is no history, and the method has already returned.
    m_pDocument->WriteHistory(CDevicePlaced{device.m_nDeviceId, device.m_strHostName});
    // A new id may reuse one whose row is still there: the device's own values stand.
    SaveDeviceAlerts(Database(), device.m_nDeviceId, device.m_alertOverrides);
    // A new device's SNMP version waited for its id.
    if (device.m_snmpSecurity.m_nVersion != 0)
        SaveSnmpSettings(device);
    // A device that has not answered yet gets no status rows. One that has, for instance from the
    // wizard, starts its history with an "Up" row, followed by one for each service that has a
    // last-up value. The service rows carry the device's id but the service's own name.
    if (device.m_strLastResponse.empty())
        return;
    m_pDocument->WriteHistory(
        CStatusChange{device.m_nDeviceId, device.m_strHostName, "Up", device.m_strLastResponse});
    for (const CRefPtr<CServiceEntry> &service : device.m_services) {
        if (!service->m_strLastUp.empty())
            m_pDocument->WriteHistory(
                CStatusChange{device.m_nDeviceId, service->m_strName, "Up", service->m_strLastUp});
    }
}

void CKastrelView::OnDevicePasted(CDeviceItem *device)
{
    if (device)
        RegisterDevice(*device);
}

void CKastrelView::OnSelectionChanged(CMapObject *)
{
    TellSelection();
    UpdateCommands();
}

void CKastrelView::TellSelection()
{
    // Only the active map may report its selection; otherwise a map in the background would
    // replace what the frame shows for the one in front.
    if (m_bActive && m_pFrame)
        m_pFrame->MapObjectSelected(Database(), GetSelectedObject());
}

CHistoryDatabase *CKastrelView::Database() const
{
    return m_pDocument ? m_pDocument->GetDatabase() : nullptr;
}

void CKastrelView::LoadSnmpSettings()
{
    CHistoryDatabase *database = Database();
    if (!database)
        return;
    std::vector<CDeviceItem *> devices;
    GetAllDevices(devices);
    DeviceSnmpSettings::LoadAll(*database, devices);
}

// False means that nothing was stored. Without a database that happens silently; a failed write is
// shown to the user with the error text.
bool CKastrelView::SaveSnmpSettings(const CDeviceItem &device)
{
    CHistoryDatabase *database = Database();
    if (!database)
        return false;
    std::string error;
    if (DeviceSnmpSettings::Save(*database, device, &error))
        return true;
    ShowWarning(
        m_services, this,
        QStringLiteral("The SNMP settings of %1 cannot be kept: %2")
            .arg(QString::fromStdString(device.m_strHostName), QString::fromStdString(error)));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Tools

void CKastrelView::OnSnmpInterface()
{
    // The viewer takes its host and community from registry values and its time-out from the
    // command line, so both values are written before it starts. With a time-out of 5 the argument
    // is "-5".
    const CDeviceItem *device = GetToolDevice();
    if (!device || device->m_strAddress.empty())
        return;
    CRegistry::SetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PREHOST",
                         device->m_strAddress);
    if (device->m_strCommunity.empty())
        return;
    CRegistry::SetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PRECOMMU",
                         device->m_strCommunity);
    // The viewer stands beside the document's program folder, or beside this program.
    std::string viewer = GetProgramDirectory() + VIEWER_PROGRAM;
    // The viewer in the document's program directory is used only if it exists and may be
    // executed; otherwise the path comes from the running program's own layout.
    if (access(viewer.c_str(), X_OK) != 0)
        viewer = Platform::CProgramLayout::Current().ProgramPath(VIEWER_PROGRAM);
    const QString program = QString::fromStdString(viewer);
    if (!QProcess::startDetached(program, {QStringLiteral("-%1").arg(m_nTimeOut)}))
        qCWarning(lcMapView) << "could not start" << program;
}

void CKastrelView::OnMibBrowser()
{
    const CDeviceItem *device = GetToolDevice();
    if (!device)
        return;
    // There is at most one browser window per view. If it is already open it is only shown and
    // raised; the device selected now is not passed to it.
    if (!m_pMibBrowser && m_services.fnMibBrowser)
        m_pMibBrowser = m_services.fnMibBrowser(this, *device, m_nTimeOut, GetProgramDirectory());
    if (m_pMibBrowser) {
        m_pMibBrowser->show();
        m_pMibBrowser->raise();
    }
}

void CKastrelView::PlaceDevices(std::vector<CRefPtr<CDeviceItem>> &devices)
{
    // The label colour is asked for anew for each device, so on an empty map the hosts after the
    // first take their colour from the first one placed. Devices whose names are already on the
    // map are left out without a message.
    for (CRefPtr<CDeviceItem> &device : devices)
        AddDevice(std::move(device), GetNewLabelColour());
    // The pointers have been moved out, so the emptied entries are dropped and the caller cannot
    // use them by mistake.
    devices.clear();
    m_pCanvas->update();
}

void CKastrelView::OnMapWizard()
{
    if (!m_services.fnMapWizard)
        return;
    std::vector<CRefPtr<CDeviceItem>> result;
    if (m_services.fnMapWizard(this, result) == 1)
        PlaceDevices(result);
}

void CKastrelView::OnTool(const std::function<void(QWidget *, const CDeviceItem *)> &tool)
{
    // The tool is started even when no host is selected; it then gets a null device and has to
    // cope with that.
    if (tool)
        tool(this, GetToolDevice());
}

void CKastrelView::OnHelp()
{
    m_services.GetPrompts().ShowHelp(MAP_VIEW_HELP_TOPIC);
}

void CKastrelView::OnTraceRoute()
{
    if (!m_services.fnTraceRoute)
        return;
    std::vector<CRefPtr<CDeviceItem>> hops = m_services.fnTraceRoute(this, GetToolDevice());
    PlaceDevices(hops);
}

std::string CKastrelView::GetProgramDirectory() const
{
    return m_pDocument ? m_pDocument->GetProgramDirectory() : Platform::ProgramDirectory();
}

// ---------------------------------------------------------------------------------------------
// Monitoring

void CKastrelView::RecordMonitoring(bool monitoring)
{
    // Only a map with a file of its own is opened again; a value that would not change is
    // not written, so a map never monitored keeps its database as it was.
    if (!m_pDocument || m_pDocument->IsNewMap() || !m_pDocument->GetDatabase())
        return;
    // A missing value reads as 0. With nothing stored and monitoring false both sides agree and
    // nothing is written; with monitoring true a 1 is stored.
    if ((m_pDocument->GetMapState(MAP_STATE_MONITORING, 0) != 0) != monitoring)
        m_pDocument->SetMapState(MAP_STATE_MONITORING, monitoring ? 1 : 0);
}

void CKastrelView::ResumeMonitoring()
{
    // OnMonitor is a toggle, so the last test is essential: calling it on a running monitor would
    // stop it. The setting, the document and the stored state must all agree as well.
    if (!CSettings::GetResumeMonitor() || !m_pDocument ||
        m_pDocument->GetMapState(MAP_STATE_MONITORING, 0) == 0 || m_pMonitor->IsMonitoring())
        return;
    OnMonitor();
    UpdateCommands();
    // OnMonitor can decline, for example on a read-only map, so the log line is written only if
    // monitoring has really started.
    if (m_pMonitor->IsMonitoring())
        AddLogLine(LOG_COLOUR_NOTICE,
                   "Monitoring of " + m_strTitle.toStdString() +
                       " resumed: the map was being monitored when it was closed.\r\n");
}

void CKastrelView::OnMonitor()
{
    // Another process monitors this map, or nothing could be written.
    if (IsReadOnly())
        return;
    // The setting packs two values, and only the upper 16 bits go to the monitor: 0x000A0003
    // shifted right by 16 gives 10.
    const uint32_t pollOpt = CSettings::GetSetting(CSettings::PollOpt);
    // A close that was waiting for the monitor to become ready is called off; otherwise the window
    // would shut although the user has just used the Monitor command.
    m_bCloseWhenReady = false;
    // The user decides anew: what an earlier close saw no longer counts.
    m_bMonitoredAtClose = false;
    // The mute and alert settings are handed over before the toggle, so that the first poll
    // already follows them.
    m_pMonitor->SetParentMute(CSettings::GetParentMute());
    m_pMonitor->SetAlertSettings(ReadProgramAlertSettings());
    m_pMonitor->ToggleMonitor(static_cast<int>(pollOpt >> 16), CSettings::GetPollAll());
    ShowRound();
}

// Picks one of three texts for the frame: the place that holds a read-only map, an empty text when
// no whole-map round is running, or the progress of the round. An inactive view leaves the field
// alone, since it belongs to the map in front.
void CKastrelView::ShowRound()
{
    if (!m_bActive || !m_pFrame)
        return;
    // A map another process monitors says so while it is the active one.
    if (IsReadOnly()) {
        m_pFrame->ShowMapRound(
            QStringLiteral("Read-only: ") +
            QString::fromStdString(m_pDocument->GetReadOnlyPlace()));
        return;
    }
    // Progress exists only while all devices are polled together. One-by-one monitoring clears the
    // field, so the text of an earlier round does not linger.
    if (!m_pMonitor->IsMonitoring() || !m_pMonitor->IsPollingAll()) {
        m_pFrame->ShowMapRound(QString());
        return;
    }
    m_pFrame->ShowMapRound(QString::fromStdString(CMapMonitor::RoundText(
        m_pMonitor->GetRoundChecked(), m_pMonitor->GetRoundTotal(), m_pMonitor->GetLastRoundMs())));
}

namespace {
// The devices of an object and, for a group, of its children at any depth, in list order.
void CollectDevices(CMapObject *object, std::vector<CDeviceItem *> &devices)
{
    if (object->GetType() == MAPOBJ_HOST) {
        // A host without a device is passed over, so callers need not test the entries for null.
        // Lines, shapes and texts match neither branch and add nothing.
        if (CDeviceItem *device = static_cast<CMapHost *>(object)->GetDevice())
            devices.push_back(device);
    } else if (object->GetType() == MAPOBJ_GROUP) {
        auto *group = static_cast<CMapGroup *>(object);
        for (int i = 0; i < group->GetChildCount(); ++i)
            CollectDevices(group->GetChild(i), devices);
    }
}
} // namespace

void CKastrelView::GetAllDevices(std::vector<CDeviceItem *> &devices)
{
    devices.clear();
    for (CMapObject *object : m_pMap->Objects())
        CollectDevices(object, devices);
}

void CKastrelView::GetParentLinks(std::vector<CParentLink> &links)
{
    links = CollectParentLinks(*m_pMap);
}

CDeviceItem *CKastrelView::FindDeviceByName(const std::string &hostName)
{
    return m_pCanvas->GetDeviceByName(hostName);
}

CDeviceItem *CKastrelView::GetNextDevice(int &pollCursor)
{
    return m_pCanvas->GetNextDevice(pollCursor);
}

// For a group this call has a side effect: each call moves on to the next host, so repeated polls
// go round the group. With hosts A and B the results are A, B, A and so on. PeekPollDevice is the
// way to ask without moving on.
CDeviceItem *CKastrelView::GetSelectedDevice()
{
    CMapObject *selected = GetSelectedObject();
    if (!selected)
        return nullptr;
    if (selected->GetType() == MAPOBJ_HOST)
        return selected->GetDevice();
    if (selected->GetType() != MAPOBJ_GROUP)
        return nullptr;
    auto *group = static_cast<CMapGroup *>(selected);
    CMapHost *host = group->NextHost();
    // The second try starts the new round at once, so the caller does not see a gap between two
    // rounds. An empty group gives null both times, and so does the method.
    if (!host) // the round ended: the next one starts at the first host
        host = group->NextHost();
    return host ? host->GetDevice() : nullptr;
}

void CKastrelView::DeviceResult(const CDeviceItem &device, uint32_t responseTimeMs)
{
    emit DeviceResultTaken(device, responseTimeMs);
}

void CKastrelView::RepaintHost(const CDeviceItem &device)
{
    emit HostRepainted(device);
    CMapHost *host = m_pCanvas->FindHostByName(device.m_strHostName);
    if (!host)
        return;
    // The label below the square may be wider than the square: the row is repainted.
    const CoordRect r = host->GetRect().Normalized();
    // Three text lines are allowed for the label. With a square 32 pixels high at y 100 and a font
    // height of 15, the strip is 32 + 45 = 77 pixels high plus the margin above and below, across
    // the full width of the canvas.
    const int labelRoom = 3 * m_pCanvas->fontMetrics().height();
    m_pCanvas->update(QRect(0, r.top - PAINT_MARGIN, m_pCanvas->width(),
                            r.Height() + labelRoom + 2 * PAINT_MARGIN));
}

void CKastrelView::SetModifiedFlag()
{
    m_pCanvas->SetModified(1);
}

void CKastrelView::OnReadyChanged(bool ready)
{
    if (ready) {
        unsetCursor();
        m_pCanvas->unsetCursor();
        // Completes a close that CanClose had to refuse while devices were still out. The flag is
        // cleared first, so one refusal leads to one new attempt. The close is queued and not
        // called here, because it can destroy the view and the monitor while the monitor's signal
        // is still being delivered.
        if (m_bCloseWhenReady) {
            m_bCloseWhenReady = false;
            QTimer::singleShot(0, this, [this] {
                if (QMdiSubWindow *window = GetFrameWindow())
                    window->close();
            });
        }
    } else {
        setCursor(Qt::WaitCursor);
        m_pCanvas->setCursor(Qt::WaitCursor);
    }
    UpdateCommands();
}

void CKastrelView::AddLogLine(uint32_t colour, const std::string &text)
{
    if (m_pFrame)
        m_pFrame->AddMapLogLine(colour, text);
}

void CKastrelView::OnHistoryWriteState(bool failing, const std::string &text)
{
    // Told once per episode and never by a box that waits: monitoring goes on meanwhile.
    AddLogLine(LOG_COLOUR_NOTICE, text);
    // The key contains the database path, so two maps with failing histories have separate notices
    // in the status bar. On recovery the same key is sent with an empty text. The document is not
    // null here, since this handler is installed only when there is one.
    StatusNotice(HISTORY_STATUS_NOTICE_KEY + m_pDocument->GetDatabasePath(),
                 failing ? HISTORY_FAILING_STATUS_TEXT : "");
    const QString message = QString::fromStdString(text);
    m_services.GetPrompts().ShowMessage(this, QStringLiteral("Veltrax"), message,
                                        failing ? MessageKind::Notice : MessageKind::NoticeUpdate);
}

CMailTransport CKastrelView::GetMailTransport() const
{
    return m_services.mailTransport;
}

void CKastrelView::StatusNotice(const std::string &key, const std::string &text)
{
    if (m_pFrame)
        m_pFrame->ShowStatusNotice(key, QString::fromStdString(text));
}

void CKastrelView::DeviceChanged(CHistoryDatabase *database, const CDeviceItem &device)
{
    if (!m_pFrame)
        return;
    // The frame is told at once, and the host's name is kept so that OnHistoryWritten can tell it
    // again when the rows have been written.
    m_pFrame->MapDeviceChanged(database, &device);
    // Its rows may still be with the history's writer.
    m_strChangedHost = device.m_strHostName;
}

void CKastrelView::OnHistoryWritten()
{
    // The name is taken and cleared in one step, so one change causes one repeat at most, even if
    // the view is inactive now. Only the latest host is remembered when several change between two
    // writes. A name is kept instead of a pointer because the device may have left the map
    // meanwhile, and the lookup then finds nothing.
    const std::string host = std::exchange(m_strChangedHost, std::string());
    if (host.empty() || !m_bActive || !m_pFrame)
        return;
    if (const CDeviceItem *device = FindDeviceByName(host))
        m_pFrame->MapDeviceChanged(Database(), device);
}

void CKastrelView::Speak(const std::string &text)
{
    if (m_fnSpeak)
        m_fnSpeak(text);
    else
        QApplication::beep();
}

void CKastrelView::SetSpeaker(std::function<void(const std::string &)> speaker)
{
    m_fnSpeak = std::move(speaker);
}

// ---------------------------------------------------------------------------------------------
// Context menu, keys and mouse

void CKastrelView::OpenContextMenu(QPoint screenPoint)
{
    // What is selected decides the menu. A group with no host picked inside it and a drawing each
    // get their own object menu and return early; a host, a host inside a group or an empty
    // selection goes on to the view's command menu.
    CMapObject *selected = GetSelectedObject();
    CMapHost *host = nullptr;
    if (selected && selected->GetType() == MAPOBJ_GROUP) {
        auto *group = static_cast<CMapGroup *>(selected);
        host = group->FindSelectedHost();
        if (!host) {
            // The topology choices go through the view's commands, because arranging needs the
            // property dialogs only the view has. Any other choice has already been carried out by
            // the menu, so it only remains to mark the map as modified; 0 means nothing was
            // chosen.
            const int id = RunObjectMenu(*group, screenPoint, m_pCanvas, m_services.fnRunMenu);
            if (id == ID_TOPOLOGY_BUS || id == ID_TOPOLOGY_STAR || id == ID_TOPOLOGY_RING ||
                id == ID_TOPOLOGY_FULL)
                OnCommand(id);
            else if (id != 0)
                m_pCanvas->SetModified(1);
            m_pCanvas->update();
            UpdateCommands();
            return;
        }
    } else if (selected && selected->GetType() != MAPOBJ_HOST) {
        // The object keeps its layer itself; its Properties entry needs our dialogs.
        const int id = RunObjectMenu(*selected, screenPoint, m_pCanvas, m_services.fnRunMenu);
        if (id == ID_OBJECT_PROPERTIES)
            selected->EditProperties(m_services.pPropertyDialogs);
        if (id != 0)
            m_pCanvas->SetModified(1);
        m_pCanvas->update();
        UpdateCommands();
        return;
    } else if (selected) {
        host = static_cast<CMapHost *>(selected);
    }

    // Menu 143: the entries are the view's commands, enabled by their rows' context rules.
    QMenu menu;
    menu.setObjectName(QStringLiteral("Context"));
    const CDeviceItem *device = host ? host->GetDevice() : nullptr;
    // The menu gets actions of its own instead of the table's shared ones, so enabling an entry by
    // its context rule does not change the menu bar or the toolbar. The id travels in the action's
    // data.
    auto add = [&](int id) {
        const CCommand *command = m_pCommands->GetCommand(id);
        QAction *action = menu.addAction(QString::fromLatin1(command->pszText));
        action->setData(id);
        action->setEnabled(m_pCommands->IsContextEnabled(id));
        if (command->fnChecked) {
            action->setCheckable(true);
            action->setChecked(m_pCommands->IsChecked(id));
        }
    };
    add(ID_MONITOR);
    add(ID_POLL);
    // Only where there are reminders to stop: the menu stays as it was otherwise.
    if (device && m_pMonitor->EffectiveSettings(*device).Get(CAlertSettings::RemindMinutes) > 0)
        add(ID_ACKNOWLEDGE);
    add(ID_MAP_WIZARD);
    menu.addSeparator();
    add(ID_FINGER);
    add(ID_TRACE_ROUTE);
    add(ID_PING);
    menu.addSeparator();
    add(ID_SNMP_INTERFACE);
    add(ID_SNMP_COMMAND);
    add(ID_MIB_BROWSER);
    menu.addSeparator();
    add(ID_PROPERTIES);

    QPoint point = screenPoint;
    // The point (-1, -1) stands for a menu opened by the keyboard, as contextMenuEvent passes it.
    // The menu then opens at the host's top left corner, or at the view's corner if there is no
    // host.
    if (point == QPoint(-1, -1)) {
        point = host ? m_pCanvas->mapToGlobal(host->GetRect().Normalized().TopLeft())
                     : mapToGlobal(QPoint(0, 0));
    }
    const int id = RunMapMenu(menu, point, m_services.fnRunMenu);
    // The handler is run directly and not through OnCommand, because the entry was enabled by its
    // context rule, which can differ from the rule of the menu bar.
    if (id != 0)
        m_pCommands->RunHandler(id);
}

void CKastrelView::contextMenuEvent(QContextMenuEvent *event)
{
    OpenContextMenu(event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1)
                                                                   : event->globalPos());
    event->accept();
}

void CKastrelView::mouseDoubleClickEvent(QMouseEvent *event)
{
    OnCommand(ID_PROPERTIES);
    QWidget::mouseDoubleClickEvent(event);
}

bool CKastrelView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_pCanvas)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        // While the monitor is not ready the canvas still gets its mouse move, delivered here by
        // hand, and the hourglass is set again afterwards. Calling event() directly does not pass
        // through this filter a second time, and the cast is needed because QWidget declares it
        // protected. Returning true stops Qt from delivering the same move twice.
        if (!m_pMonitor->IsReady()) {
            // The canvas sets its own cursor on every move; the hourglass stays on top.
            static_cast<QObject *>(m_pCanvas)->event(event);
            m_pCanvas->setCursor(Qt::WaitCursor);
            return true;
        }
        break;
    case QEvent::ShortcutOverride:
        // F1 over the map is the map's help topic, not the frame's: the key is taken before
        // the frame's shortcut sees it.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1 &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            // Accepting the override makes Qt send F1 on as an ordinary key press, which the
            // KeyPress case below turns into the help command.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1 &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            OnCommand(ID_MAP_HELP);
            return true;
        }
        break;
    // The filter sees the event before the canvas does, so the state would still be the old one.
    // The zero timer runs the update after the canvas has handled the event.
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
        // Clicks and keys change the selection, the insert mode and the undo slot.
        QTimer::singleShot(0, this, &CKastrelView::UpdateCommands);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CKastrelView::resizeEvent(QResizeEvent *event)
{
    if (m_bInitialised)
        m_pCanvas->resize(size());
    QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Start-up, saving, closing

QMdiSubWindow *CKastrelView::GetFrameWindow() const
{
    // Null when the view is shown outside an MDI sub-window; callers then fall back to the default
    // placement or leave the window alone.
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

void CKastrelView::SetTitle(const QString &title)
{
    m_strTitle = title;
    emit TitleChanged(title);
}

void CKastrelView::OnStartUpTick()
{
    if (m_bStartedUp)
        return;
    // Set before anything else, because the warnings and the wizard below run event loops of their
    // own and a second call must not load the map again.
    m_bStartedUp = true;
    if (m_pDocument && !m_pDocument->IsNewMap()) {
        const std::string &path = m_pDocument->GetMapPath();
        CFramePlacement placement = DefaultPlacement();
        std::string error;
        // A damaged file still counts as partly read: its objects stay in the model, and error
        // holds the reason shown in the warning below.
        const MapReadResult result = LoadMapFile(path, *m_pMap, placement, &error);
        // The placement comes before the first object: a map damaged further on still opens
        // in the window it was saved in (a placement not read has length 0 and is ignored).
        if (result == MapReadResult::Ok || result == MapReadResult::Damaged) {
            if (QMdiSubWindow *frame = GetFrameWindow())
                ApplyPlacement(frame, placement);
            LoadAlertOverrides();
        }
        // The SNMP settings are matched to the devices now on the map, so this has to follow the
        // loading.
        LoadSnmpSettings();
        switch (result) {
        case MapReadResult::Ok:
            break;
        case MapReadResult::Damaged:
            // The flag makes WriteBackOnClose leave the file alone and makes CanClose ask about
            // changes as if the map had no file. A successful SaveAs clears it.
            m_bReadDamaged = true;
            ShowWarning(m_services, this,
                        QStringLiteral("The map file %1 is damaged: %2\nThe objects read "
                                       "before the damage are shown. The file will not be "
                                       "written over when the map is closed.")
                            .arg(QString::fromStdString(path), QString::fromStdString(error)));
            break;
        case MapReadResult::SignatureMismatch:
            // Not a map of ours: whatever it is, closing must not write over it.
            m_bReadDamaged = true;
            break;
        case MapReadResult::CannotOpen:
            break;
        }
        if (m_pDocument->IsReadOnly())
            ShowWarning(m_services, this, QString::fromStdString(m_pDocument->GetReadOnlyReason()));
        // Filling the model is not a change by the user, so the flag is reset once loading is
        // done; otherwise merely opening a map would rewrite its file on closing.
        m_pCanvas->SetModified(0);
        m_pCanvas->update();
        TellSelection();
        UpdateCommands();
        emit MapDrawingChanged();
        // Monitoring resumes last, when the devices have their alert and SNMP settings, and only
        // if the file gave a map to monitor.
        if (result == MapReadResult::Ok || result == MapReadResult::Damaged)
            ResumeMonitoring();
        return;
    }

    int found = 0;
    const uint32_t background = CSettings::GetSetting(CSettings::LOGCOLOR, &found);
    if (found)
        m_pCanvas->SetBackgroundColor(background);
    m_pCanvas->update();
    // Read once before the wizard runs, so that all its devices get the same label colour.
    const uint32_t label = GetNewLabelColour();
    std::vector<CRefPtr<CDeviceItem>> result;
    const int finished = m_services.fnMapWizard ? m_services.fnMapWizard(this, result) : 0;
    if (finished == 1) {
        for (const CRefPtr<CDeviceItem> &device : result)
            AddDevice(device, label);
    }
    // With no wizard, a cancelled one or an empty result there is nothing on the map yet, so the
    // new map opens ready for editing.
    if (finished != 1 || result.empty())
        SwitchEditModeOn();
    m_pCanvas->update();
    UpdateCommands();
}

void CKastrelView::SwitchEditModeOn()
{
    if (!IsEditMode())
        ToggleEditMode();
}

int CKastrelView::OnFileSave()
{
    if (!m_pDocument || m_pDocument->IsNewMap() || m_pDocument->GetMapPath().empty())
        return OnFileSaveAs();
    return SaveAs(QString::fromStdString(m_pDocument->GetMapPath()));
}

int CKastrelView::OnFileSaveAs()
{
    QString path;
    if (m_services.fnGetSavePath) {
        path = m_services.fnGetSavePath(this, m_strTitle);
    } else {
        // The dialog does not ask about replacing: the name it returns may still get its
        // extension, and the question must be about the file that is written.
        QFileDialog dialog(this, QStringLiteral("Save As"), CRecentFileList::StartFolder(),
                           QString::fromLatin1(MAP_FILE_FILTER));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(QStringLiteral("ksm"));
        dialog.selectFile(m_strTitle);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return 0;
    // "office" becomes "office.ksm", while "Office.KSM" stays as it is because case is ignored.
    // This must happen before the question about replacing, which has to name the final file.
    if (!path.endsWith(QStringLiteral(".ksm"), Qt::CaseInsensitive))
        path += QStringLiteral(".ksm");
    // Made absolute so that the comparison with the document's own path does not take a relative
    // spelling of the same file for another one.
    path = QFileInfo(path).absoluteFilePath();
    // Saving over another map replaces its history database as well, and saving beside a
    // history left behind by a removed map replaces that one: either way the user is asked.
    if (path.toStdString() != (m_pDocument ? m_pDocument->GetMapPath() : std::string())) {
        const QString database = QString::fromStdString(DatabasePathForMap(path.toStdString()));
        // The map file is named first if it exists, otherwise a leftover database. Saving under
        // the document's present path skips the question.
        const QString existing = QFileInfo::exists(path)       ? path
                                 : QFileInfo::exists(database) ? database
                                                               : QString();
        if (!existing.isEmpty() && !ConfirmReplace(m_services, this, existing))
            return 0;
    }
    return SaveAs(path);
}

int CKastrelView::SaveAs(const QString &path)
{
    if (!m_pDocument)
        return 0;
    if (m_pDocument->IsReadOnly()) {
        ShowWarning(m_services, this, QString::fromStdString(m_pDocument->GetReadOnlyReason()));
        return 0;
    }
    const std::string target = path.toStdString();
    // Worked out before the save, because the document takes on the new path during it and the two
    // would then be equal.
    const bool renamed = target != m_pDocument->GetMapPath();
    std::string error;
    const CFramePlacement placement =
        GetFrameWindow() ? PlacementFromSubWindow(GetFrameWindow()) : DefaultPlacement();
    // The map is written aside first; the history follows it and the document moves to the
    // new name only once both are on the disk. A failure on the way leaves all as it was.
    Platform::CDurableFile file(target);
    if (!PrepareMapFile(file, *m_pMap, placement, &error)) {
        ShowWarning(m_services, this,
                    QStringLiteral("The map file %1 could not be written: %2")
                        .arg(path, QString::fromStdString(error)));
        return 0;
    }
    bool committed = false;
    // The document calls back when its own part is ready, and only then does the prepared map file
    // take its final place. The flag records that the commit was reached, not that it succeeded:
    // if the save fails with the flag set, the failure has not been shown yet and error explains
    // it.
    const int saved = m_pDocument->OnSaveDocument(target, [&] {
        committed = true;
        return file.Commit(&error);
    });
    if (!saved) {
        // A failure before the commit has been shown by the document.
        if (committed)
            ShowWarning(m_services, this,
                        QStringLiteral("The map file %1 could not be written: %2")
                            .arg(path, QString::fromStdString(error)));
        return 0;
    }
    // The user chose to write this file: it holds the map as it is now.
    m_bReadDamaged = false;
    m_pCanvas->SetModified(0);
    CRecentFileList().Add(path);
    if (renamed) {
        // The active map is signed off under its old title and signed on under the new one, so the
        // frame does not keep an entry for a title that no longer exists. The selection is then
        // sent again, along with the database as it is after the move.
        const QString oldTitle = m_strTitle;
        if (m_bActive && m_pFrame)
            m_pFrame->MapActivated(false, oldTitle);
        SetTitle(QFileInfo(path).fileName());
        if (m_bActive && m_pFrame) {
            m_pFrame->MapActivated(true, m_strTitle);
            TellSelection();
        }
    }
    return 1;
}

int CKastrelView::CanClose()
{
    // Seen before monitoring stops: also a close that waits for a device to come home, or
    // that asks the user first, keeps what the map was doing.
    m_bMonitoredAtClose = m_bMonitoredAtClose || m_pMonitor->IsMonitoring();
    // A device still out would come back to a view that is gone.
    if (!m_pMonitor->StopMonitoring()) {
        // One by one, the user asks again; a whole round out comes home within a time-out.
        m_bCloseWhenReady = m_pMonitor->IsPollingAll();
        // The close is refused for now and the commands are refreshed, because monitoring is
        // already off. When whole rounds are polled, OnReadyChanged closes the window later on its
        // own.
        UpdateCommands();
        return 0;
    }
    UpdateCommands();
    const bool noFile = !m_pDocument || m_pDocument->IsNewMap() || m_bReadDamaged;
    // Only a map without a usable file of its own leads to a question. Changes to a map with a
    // file are written silently by WriteBackOnClose when the view is destroyed.
    if (noFile && m_pCanvas->IsModified()) {
        switch (AskSave(m_services, this, m_strTitle)) {
        case QuestionAnswer::Yes:
            // A cancelled or failed Save As also cancels the close, so the unsaved map stays open.
            if (!OnFileSaveAs())
                return 0;
            break;
        case QuestionAnswer::No:
            // Closing without saving: nothing is written on the way out either.
            m_pCanvas->SetModified(0);
            break;
        default:
            return 0;
        }
    }
    return 1;
}

// Writes only a modified map that has its own file, is not read-only and was read undamaged. After
// a successful SaveAs or a No in CanClose the modified flag is clear, so nothing is written twice
// or against the user's answer.
void CKastrelView::WriteBackOnClose()
{
    if (!m_pDocument || m_pDocument->IsNewMap() || m_pDocument->IsReadOnly() || m_bReadDamaged ||
        !m_pCanvas->IsModified())
        return;
    const std::string &path = m_pDocument->GetMapPath();
    if (path.size() <= 1)
        return;
    std::string error;
    const CFramePlacement placement =
        GetFrameWindow() ? PlacementFromSubWindow(GetFrameWindow()) : DefaultPlacement();
    // A failure goes to the log only, since the view is being destroyed and has no window left to
    // ask from.
    if (SaveMapFile(path, *m_pMap, placement, &error))
        m_pCanvas->SetModified(0);
    else
        qCWarning(lcMapView) << "the map could not be written to" << path.c_str() << error.c_str();
}

void CKastrelView::OnActivateView(bool active)
{
    // A repeated notice of the same state is ignored, so the menus are not installed twice.
    if (m_bActive == active)
        return;
    // Set before the calls below, because ShowRound and TellSelection do nothing while the view
    // counts as inactive.
    m_bActive = active;
    m_pMonitor->SetActive(active);
    if (!m_pFrame)
        return;
    if (active)
        ShowRound();
    else
        m_pFrame->ShowMapRound(QString());
    m_pFrame->MapActivated(active, m_strTitle);
    if (active) {
        // The frame's toolbar buttons run this map's commands and show their state.
        m_pFrame->SetMapCommands(m_pCommands);
        m_pFrame->InstallMapMenus(m_pEditMenu, m_pActionMenu, m_viewEntries, m_helpEntries);
        m_pFrame->ShowMapDrawingToolBar(IsEditMode());
        TellSelection();
        UpdateCommands();
    } else {
        // Another map may have taken the frame over already.
        if (m_pFrame->GetMapCommands() == m_pCommands) {
            // When map B is activated before map A is told that it lost the focus, the frame
            // already holds B's commands. A's late notice then fails the test above and leaves B's
            // menus and toolbar in place.
            m_pFrame->SetMapCommands(nullptr);
            m_pFrame->RemoveMapMenus();
            m_pFrame->ShowMapDrawingToolBar(false);
        }
    }
}
