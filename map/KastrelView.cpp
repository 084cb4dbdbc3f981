#include "map/KastrelView.h"

#include "history/HistoryFiles.h"
#include "history/HistoryStatements.h"
#include "history/KastrelDoc.h"
#include "map/AddHostDlg.h"
#include "map/MapCanvas.h"
#include "map/MapColor.h"
#include "map/MapFile.h"
#include "map/MapFrame.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapMenus.h"
#include "map/MapObject.h"
#include "map/MapString.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/RecentFileList.h"
#include "platform/Registry.h"
#include "platform/Settings.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMapView, "kastrel.map.view", QtWarningMsg)

using Platform::CRecentFileList;
using Platform::CRegistry;
using Platform::CSettings;
using Platform::RegHive;

namespace {

// The view whose commands the frame's toolbar buttons run at present.
CKastrelView *s_pBoundView = nullptr;

constexpr const char *VIEWER_PROGRAM = "Dovrik";

void ShowWarning(QWidget *parent, const QString &text)
{
    if (MapViewTools().fnWarning)
        MapViewTools().fnWarning(parent, text);
    else
        QMessageBox::warning(parent, QStringLiteral("Veltrax"), text);
}

int AskSave(QWidget *parent, const QString &title)
{
    if (MapViewTools().fnAskSave)
        return MapViewTools().fnAskSave(parent, title);
    return QMessageBox::question(
        parent, QStringLiteral("Veltrax"), QStringLiteral("Save changes to %1?").arg(title),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
}

bool ConfirmReplace(QWidget *parent, const QString &path)
{
    if (MapViewTools().fnConfirmReplace)
        return MapViewTools().fnConfirmReplace(parent, path);
    return QMessageBox::question(parent, QStringLiteral("Veltrax"),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QDir::toNativeSeparators(path)),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

CFramePlacement DefaultPlacement()
{
    CFramePlacement placement{};
    placement.words[0] = MAP_PLACEMENT_LENGTH;
    placement.words[2] = SW_SHOWNORMAL;
    return placement;
}

} // namespace

CMapViewTools &MapViewTools()
{
    static CMapViewTools tools;
    return tools;
}

CKastrelView::CKastrelView(std::unique_ptr<CKastrelDoc> document, IMapFrame *frame, QWidget *parent)
    : QWidget(parent)
    , m_pDocument(std::move(document))
    , m_pFrame(frame)
{
    setObjectName(QStringLiteral("KastrelView"));
    m_pCanvas = new CMapCanvas(this);
    m_pCanvas->setObjectName(QStringLiteral("MapCanvas"));
    m_pCanvas->resize(size());
    m_pCanvas->show();
    m_pCanvas->installEventFilter(this);
    m_bInitialised = true;

    int found = 0;
    const uint32_t timeout = CSettings::GetSetting(CSettings::TimeOut, &found);
    m_nTimeOut = found ? static_cast<int>(timeout) : 0;

    m_pMonitor = std::make_unique<CMapMonitor>(this, this, m_pDocument.get());
    m_pMonitor->SetTimeOut(m_nTimeOut);
    connect(m_pMonitor.get(), &CMapMonitor::ReadyChanged, this, &CKastrelView::OnReadyChanged);

    connect(m_pCanvas, &CMapCanvas::SelectionChanged, this, &CKastrelView::OnSelectionChanged);
    connect(m_pCanvas, &CMapCanvas::DoubleClicked, this, [this] { OnCommand(ID_PROPERTIES); });
    connect(m_pCanvas, &CMapCanvas::DevicePasted, this, &CKastrelView::OnDevicePasted);
    connect(m_pCanvas, &CMapCanvas::CopyRequested, this, [this] { OnCommand(ID_EDIT_COPY); });
    connect(m_pCanvas, &CMapCanvas::PasteRequested, this, [this] { OnCommand(ID_EDIT_PASTE); });

    CreateCommands();
    CreateMenus();
    UpdateCommands();

    // The map is read (or a new one set up) once the window is in place.
    QTimer::singleShot(1, this, &CKastrelView::OnStartUpTick);
}

CKastrelView::~CKastrelView()
{
    BindFrameCommands(false);
    m_pMonitor->StopPollThread();
    WriteBackOnClose();
    // The monitor reports through this object: it goes before the rest of us.
    m_pMonitor.reset();
}

// ---------------------------------------------------------------------------------------------
// Commands, menus and their state

QAction *CKastrelView::AddCommand(int id, const char *text, const char *prompt, bool checkable)
{
    auto *action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QStringLiteral("Command%1").arg(id));
    action->setData(id);
    action->setCheckable(checkable);
    if (prompt) {
        const QString full = QString::fromLatin1(prompt);
        const qsizetype brk = full.indexOf(QLatin1Char('\n'));
        action->setStatusTip(brk < 0 ? full : full.left(brk));
        if (brk >= 0)
            action->setToolTip(full.mid(brk + 1));
    }
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_commands[id] = action;
    return action;
}

void CKastrelView::CreateCommands()
{
    AddCommand(ID_MODIFY_MAP, "&Modify Map", "Modify Map\nModify Map", true);
    AddCommand(ID_EDIT_COPY, "&Copy", "Copy the selection and put it on the Clipboard\nCopy");
    AddCommand(ID_EDIT_PASTE, "&Paste", "Insert Clipboard contents\nPaste");
    AddCommand(ID_DELETE, "&Delete", "Delete\nDelete");
    AddCommand(ID_UNDO_DELETE, "&Undo Delete", nullptr);
    AddCommand(ID_SELECT, "&Select", "Select Objects for grouping\nSelect Objects", true);
    AddCommand(ID_SELECT_ALL, "Select &All", "Select All Objects\nSelect All", true);
    AddCommand(ID_UNGROUP, "Ungrou&p", "Ungroup\nUngroup");
    AddCommand(ID_GROUP, "&Group", "Group Selected Objects\nGroup Objects");
    AddCommand(ID_TOPOLOGY_BUS, "&Bus", "Bus Network\nBus Network");
    AddCommand(ID_TOPOLOGY_STAR, "&Star", "Star Network\nStar Network");
    AddCommand(ID_TOPOLOGY_RING, "&Ring", "Ring Network\nRign Network");
    AddCommand(ID_TOPOLOGY_FULL, "&Full Connect", "Full Connected Network\nFull Connected Network");
    AddCommand(ID_ADD_HOST, "&Add Host", "Add Host\nAdd Host");
    AddCommand(ID_INSERT_LINE, "&Line", "Line\nLine", true);
    AddCommand(ID_INSERT_ARROW, "&Arrow", "Arrow\nArrow", true);
    AddCommand(ID_INSERT_RECT, "&Rectangle", "Rectangle\nRectangle", true);
    AddCommand(ID_INSERT_CIRCLE, "&Circle", "Circle\nCircle", true);
    AddCommand(ID_INSERT_TEXT, "&Text", "Text\nText", true);
    AddCommand(ID_BACKGROUND_COLOR, "Background Color", nullptr);
    AddCommand(ID_ZOOM_IN, "Zoom &In", "Zoom In\nZoom In");
    AddCommand(ID_ZOOM_OUT, "Zoom &Out", "Zoom Out\nZoom Out");
    AddCommand(ID_PROPERTIES, "&Properties...", "Propertis\nPropertis");
    AddCommand(ID_MAP_WIZARD, "Map &Wizard", nullptr);
    AddCommand(ID_FINGER, "&Finger", nullptr);
    AddCommand(ID_TRACE_ROUTE, "&Trace Route", nullptr);
    AddCommand(ID_PING, "&Ping", nullptr);
    AddCommand(ID_SNMP_INTERFACE, "SNMP Interface", "Interface\nInterface");
    AddCommand(ID_SNMP_COMMAND, "SNMP &Command", "SNMP Command\nSNMP Command");
    AddCommand(ID_MIB_BROWSER, "&Mib Browser", "MIBBrowse\nMIB Browser");
    AddCommand(ID_MAP_HELP, "Help...", nullptr);
    AddCommand(ID_MONITOR, "&Monitor", nullptr, true);
    AddCommand(ID_POLL, "&Poll", nullptr);

    // The keys work wherever the focus is inside the view.
    GetCommand(ID_EDIT_COPY)
        ->setShortcuts(
            {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    GetCommand(ID_EDIT_PASTE)
        ->setShortcuts(
            {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    for (int id : {ID_EDIT_COPY, ID_EDIT_PASTE}) {
        GetCommand(id)->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(GetCommand(id));
    }
}

void CKastrelView::CreateMenus()
{
    m_pEditMenu = new QMenu(QStringLiteral("&Edit"), this);
    m_pEditMenu->setObjectName(QStringLiteral("EditMenu"));
    m_pEditMenu->addAction(GetCommand(ID_MODIFY_MAP));
    m_pEditMenu->addSeparator();
    for (int id : {ID_EDIT_COPY, ID_EDIT_PASTE, ID_DELETE, ID_UNDO_DELETE})
        m_pEditMenu->addAction(GetCommand(id));
    m_pEditMenu->addSeparator();
    for (int id : {ID_SELECT, ID_SELECT_ALL, ID_UNGROUP, ID_GROUP})
        m_pEditMenu->addAction(GetCommand(id));
    QMenu *topology = m_pEditMenu->addMenu(QStringLiteral("Network Topology"));
    for (int id : {ID_TOPOLOGY_BUS, ID_TOPOLOGY_STAR, ID_TOPOLOGY_RING, ID_TOPOLOGY_FULL})
        topology->addAction(GetCommand(id));
    m_pEditMenu->addAction(GetCommand(ID_ADD_HOST));
    QMenu *insert = m_pEditMenu->addMenu(QStringLiteral("&Insert"));
    for (int id :
         {ID_INSERT_LINE, ID_INSERT_ARROW, ID_INSERT_RECT, ID_INSERT_CIRCLE, ID_INSERT_TEXT})
        insert->addAction(GetCommand(id));
    m_pEditMenu->addSeparator();
    m_pEditMenu->addAction(GetCommand(ID_BACKGROUND_COLOR));

    m_pActionMenu = new QMenu(QStringLiteral("&Action"), this);
    m_pActionMenu->setObjectName(QStringLiteral("ActionMenu"));
    for (int id : {ID_MONITOR, ID_POLL, ID_MAP_WIZARD})
        m_pActionMenu->addAction(GetCommand(id));
    m_pActionMenu->addSeparator();
    for (int id :
         {ID_FINGER, ID_TRACE_ROUTE, ID_PING, ID_SNMP_INTERFACE, ID_SNMP_COMMAND, ID_MIB_BROWSER})
        m_pActionMenu->addAction(GetCommand(id));
    m_pActionMenu->addSeparator();
    m_pActionMenu->addAction(GetCommand(ID_PROPERTIES));
}

QAction *CKastrelView::GetCommand(int id) const
{
    const auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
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

bool CKastrelView::IsEditMode() const
{
    return m_pCanvas->GetEditMode() != 0;
}

CDeviceItem *CKastrelView::GetToolDevice() const
{
    CMapObject *selected = GetSelectedObject();
    if (!selected)
        return nullptr;
    if (selected->GetType() == MAPOBJ_HOST)
        return selected->GetDevice();
    if (selected->GetType() == MAPOBJ_GROUP) {
        CMapHost *host = static_cast<CMapGroup *>(selected)->FindSelectedHost();
        return host ? host->GetDevice() : nullptr;
    }
    return nullptr;
}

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

bool CKastrelView::IsCommandEnabled(int id) const
{
    const bool edit = IsEditMode();
    CMapObject *selected = GetSelectedObject();
    const bool group = selected && selected->GetType() == MAPOBJ_GROUP;
    switch (id) {
    case ID_EDIT_COPY:
    case ID_PROPERTIES:
        return selected != nullptr;
    case ID_EDIT_PASTE:
        return edit && m_pFrame && m_pFrame->HasClipboardObject();
    case ID_DELETE:
        return edit && selected;
    case ID_UNDO_DELETE:
        return m_pCanvas->CanUndo();
    case ID_SELECT:
    case ID_SELECT_ALL:
    case ID_ADD_HOST:
    case ID_INSERT_LINE:
    case ID_INSERT_ARROW:
    case ID_INSERT_RECT:
    case ID_INSERT_CIRCLE:
    case ID_INSERT_TEXT:
        return edit;
    case ID_UNGROUP:
        return edit && group && static_cast<CMapGroup *>(selected)->m_bGrouped;
    case ID_GROUP:
        return edit && group && !static_cast<CMapGroup *>(selected)->m_bGrouped;
    case ID_TOPOLOGY_BUS:
    case ID_TOPOLOGY_STAR:
    case ID_TOPOLOGY_RING:
    case ID_TOPOLOGY_FULL:
    case ID_TOPOLOGY_TREE:
        return edit && group;
    case ID_ZOOM_IN:
        return m_pCanvas->CanZoomIn();
    case ID_ZOOM_OUT:
        return m_pCanvas->CanZoomOut();
    case ID_SNMP_INTERFACE:
    case ID_MIB_BROWSER: {
        const CDeviceItem *device = GetToolDevice();
        return device && !device->m_strCommunity.empty();
    }
    case ID_POLL:
        return !m_pMonitor->IsMonitoring() && PeekPollDevice() != nullptr;
    default:
        return true;
    }
}

bool CKastrelView::IsCommandChecked(int id) const
{
    switch (id) {
    case ID_MODIFY_MAP:
        return IsEditMode();
    case ID_MONITOR:
        return m_pMonitor->IsMonitoring();
    case ID_SELECT:
        return m_pCanvas->GetInsertMode() == INSERT_SELECT;
    case ID_SELECT_ALL:
        return m_pCanvas->GetInsertMode() == INSERT_SELECT_ALL;
    case ID_INSERT_LINE:
        return m_pCanvas->GetInsertMode() == INSERT_LINE;
    case ID_INSERT_ARROW:
        return m_pCanvas->GetInsertMode() == INSERT_ARROW;
    case ID_INSERT_RECT:
        return m_pCanvas->GetInsertMode() == INSERT_RECT;
    case ID_INSERT_CIRCLE:
        return m_pCanvas->GetInsertMode() == INSERT_CIRCLE;
    case ID_INSERT_TEXT:
        return m_pCanvas->GetInsertMode() == INSERT_TEXT;
    default:
        return false;
    }
}

void CKastrelView::UpdateCommands()
{
    const bool bound = s_pBoundView == this && m_pFrame;
    for (const auto &[id, action] : m_commands) {
        const bool enabled = IsCommandEnabled(id);
        const bool checked = IsCommandChecked(id);
        action->setEnabled(enabled);
        if (action->isCheckable())
            action->setChecked(checked);
        if (!bound)
            continue;
        if (QAction *own = m_pFrame->GetMapCommand(id)) {
            own->setEnabled(enabled);
            if (own->isCheckable())
                own->setChecked(checked);
        }
    }
}

void CKastrelView::BindFrameCommands(bool bind)
{
    if (!m_pFrame)
        return;
    if (bind) {
        if (s_pBoundView && s_pBoundView != this)
            s_pBoundView->BindFrameCommands(false);
        if (s_pBoundView == this)
            return;
        s_pBoundView = this;
        for (const auto &[id, action] : m_commands) {
            if (QAction *own = m_pFrame->GetMapCommand(id)) {
                const int command = id;
                m_frameConnections.push_back(connect(own, &QAction::triggered, this,
                                                     [this, command] { OnCommand(command); }));
            }
        }
        UpdateCommands();
        return;
    }
    if (s_pBoundView != this)
        return;
    for (const QMetaObject::Connection &connection : m_frameConnections)
        disconnect(connection);
    m_frameConnections.clear();
    s_pBoundView = nullptr;
    for (const auto &[id, action] : m_commands) {
        if (QAction *own = m_pFrame->GetMapCommand(id)) {
            own->setEnabled(false);
            if (own->isCheckable())
                own->setChecked(false);
        }
    }
}

void CKastrelView::OnCommand(int id)
{
    if (!IsCommandEnabled(id)) {
        UpdateCommands();
        return;
    }
    RunCommand(id);
}

void CKastrelView::RunCommand(int id)
{
    switch (id) {
    case ID_MODIFY_MAP:
        ToggleEditMode();
        break;
    case ID_EDIT_COPY:
        OnCopy();
        break;
    case ID_EDIT_PASTE:
        OnPaste();
        break;
    case ID_DELETE:
        if (CMapObject *selected = GetSelectedObject()) {
            m_pCanvas->RemoveObject(selected);
            m_pCanvas->SetModified(1);
            m_pCanvas->update();
            TellSelection();
        }
        break;
    case ID_UNDO_DELETE:
        m_pCanvas->UndoDelete();
        m_pCanvas->SetModified(1);
        m_pCanvas->update();
        break;
    case ID_SELECT:
        ToggleInsertMode(INSERT_SELECT);
        break;
    case ID_SELECT_ALL:
        ToggleInsertMode(INSERT_SELECT_ALL);
        break;
    case ID_UNGROUP:
    case ID_GROUP:
        if (CMapObject *group = GetSelectedGroup()) {
            static_cast<CMapGroup *>(group)->SetGrouped(id == ID_GROUP ? 1 : 0);
            m_pCanvas->SetModified(1);
            m_pCanvas->update();
        }
        break;
    case ID_TOPOLOGY_BUS:
        OnTopology(TOPOLOGY_BUS);
        break;
    case ID_TOPOLOGY_STAR:
        OnTopology(TOPOLOGY_STAR);
        break;
    case ID_TOPOLOGY_RING:
        OnTopology(TOPOLOGY_RING);
        break;
    case ID_TOPOLOGY_FULL:
        OnTopology(TOPOLOGY_FULL);
        break;
    case ID_ADD_HOST:
        OnAddHost();
        break;
    case ID_INSERT_LINE:
        ToggleInsertMode(INSERT_LINE);
        break;
    case ID_INSERT_ARROW:
        ToggleInsertMode(INSERT_ARROW);
        break;
    case ID_INSERT_RECT:
        ToggleInsertMode(INSERT_RECT);
        break;
    case ID_INSERT_CIRCLE:
        ToggleInsertMode(INSERT_CIRCLE);
        break;
    case ID_INSERT_TEXT:
        ToggleInsertMode(INSERT_TEXT);
        break;
    case ID_BACKGROUND_COLOR:
        OnBackgroundColor();
        break;
    case ID_ZOOM_IN:
        m_pCanvas->ZoomIn();
        break;
    case ID_ZOOM_OUT:
        m_pCanvas->ZoomOut();
        break;
    case ID_PROPERTIES:
        OnProperties();
        break;
    case ID_MAP_WIZARD:
        OnMapWizard();
        break;
    case ID_TRACE_ROUTE:
        OnTraceRoute();
        break;
    case ID_FINGER:
        if (MapViewTools().fnFinger)
            MapViewTools().fnFinger(this, GetToolDevice());
        break;
    case ID_PING:
        if (MapViewTools().fnPing)
            MapViewTools().fnPing(this, GetToolDevice());
        break;
    case ID_SNMP_COMMAND:
        if (MapViewTools().fnSnmpCommand)
            MapViewTools().fnSnmpCommand(this, GetToolDevice());
        break;
    case ID_SNMP_INTERFACE:
        OnSnmpInterface();
        break;
    case ID_MIB_BROWSER:
        OnMibBrowser();
        break;
    case ID_MAP_HELP:
        if (MapViewTools().fnHelp)
            MapViewTools().fnHelp(MAP_VIEW_HELP_TOPIC);
        break;
    case ID_MONITOR:
        OnMonitor();
        break;
    case ID_POLL:
        m_pMonitor->Poll();
        break;
    default:
        break;
    }
    UpdateCommands();
}

// ---------------------------------------------------------------------------------------------
// Editing

void CKastrelView::ToggleEditMode()
{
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
}

void CKastrelView::SwitchEditModeOff()
{
    if (IsEditMode())
        ToggleEditMode();
}

void CKastrelView::ToggleInsertMode(int mode)
{
    m_pCanvas->SetInsertMode(m_pCanvas->GetInsertMode() == mode ? INSERT_NONE : mode);
}

void CKastrelView::OnCopy()
{
    CMapObject *selected = GetSelectedObject();
    if (selected && m_pFrame)
        m_pFrame->CopyToClipboard(selected);
}

void CKastrelView::OnPaste()
{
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
    static_cast<CMapGroup *>(group)->ApplyTopology(topology);
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

void CKastrelView::OnProperties()
{
    CMapObject *selected = GetSelectedObject();
    if (!selected || selected->EditProperties() != MAP_DIALOG_OK)
        return;
    if (selected->GetType() == MAPOBJ_HOST && selected->GetDevice() && m_pFrame)
        m_pFrame->MapDeviceChanged(Database(), selected->GetDevice());
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

void CKastrelView::OnAddHost()
{
    uint32_t colour = GetNewLabelColour();
    CDeviceItem *device = nullptr;
    if (MapViewTools().fnAddHost) {
        device = MapViewTools().fnAddHost(this, colour);
    } else {
        CAddHostDlg dialog(this);
        if (dialog.exec() == QDialog::Accepted) {
            device = new CDeviceItem;
            device->SetHostName(FromQString(dialog.GetHostName()));
            device->SetAddress(FromQString(dialog.GetAddress()));
        }
    }
    if (!device)
        return;
    AddDevice(device, colour);
    m_pCanvas->update();
}

void CKastrelView::OnBackgroundColor()
{
    const QColor initial = ColorFromRef(m_pCanvas->GetBackgroundColor());
    QColor chosen;
    if (MapViewTools().fnChooseColor)
        chosen = MapViewTools().fnChooseColor(this, initial);
    else
        chosen = QColorDialog::getColor(initial, this, QStringLiteral("Background Color"));
    if (!chosen.isValid())
        return;
    m_pCanvas->SetBackgroundColor(RefFromColor(chosen));
    m_pCanvas->SetModified(1);
    m_pCanvas->update();
}

uint32_t CKastrelView::GetNewLabelColour() const
{
    if (const CMapHost *host = m_pCanvas->GetFirstHost())
        return host->m_crColor;
    int found = 0;
    const uint32_t colour = CSettings::GetSetting(CSettings::LOGTEXTCOLOR, &found);
    return found ? colour : 0;
}

int CKastrelView::AddDevice(CDeviceItem *device, uint32_t labelColour)
{
    if (!device)
        return 0;
    if (m_pCanvas->FindHostByName(device->m_strHostName)) {
        device->Release();
        return 0;
    }
    device->m_nDeviceId = m_pCanvas->NextDeviceId();
    RegisterDevice(*device);
    m_pCanvas->AddHost(device, labelColour);
    m_pCanvas->SetModified(1);
    UpdateCommands();
    return 1;
}

void CKastrelView::RegisterDevice(CDeviceItem &device)
{
    if (!m_pDocument)
        return;
    m_pDocument->ExecuteSql(DevicePlacedStatement(device.m_nDeviceId, device.m_strHostName));
    if (device.m_strLastResponse.empty())
        return;
    m_pDocument->ExecuteSql(StatusChangeStatement(device.m_nDeviceId, device.m_strHostName, "Up",
                                                  device.m_strLastResponse));
    for (const CServiceEntry *service : device.m_services) {
        if (!service->m_strLastUp.empty())
            m_pDocument->ExecuteSql(StatusChangeStatement(device.m_nDeviceId, service->m_strName,
                                                          "Up", service->m_strLastUp));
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
    if (m_bActive && m_pFrame)
        m_pFrame->MapObjectSelected(Database(), GetSelectedObject());
}

CHistoryDatabase *CKastrelView::Database() const
{
    return m_pDocument ? m_pDocument->GetDatabase() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Tools

void CKastrelView::OnSnmpInterface()
{
    const CDeviceItem *device = GetToolDevice();
    if (!device || device->m_strAddress.empty())
        return;
    CRegistry::SetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PREHOST",
                         device->m_strAddress);
    if (device->m_strCommunity.empty())
        return;
    CRegistry::SetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PRECOMMU",
                         device->m_strCommunity);
    const QString program = QString::fromStdString(GetProgramDirectory()) + VIEWER_PROGRAM;
    if (!QProcess::startDetached(program, {QStringLiteral("-%1").arg(m_nTimeOut)}))
        qCWarning(lcMapView) << "could not start" << program;
}

void CKastrelView::OnMibBrowser()
{
    const CDeviceItem *device = GetToolDevice();
    if (!device)
        return;
    if (!m_pMibBrowser && MapViewTools().fnMibBrowser)
        m_pMibBrowser =
            MapViewTools().fnMibBrowser(this, *device, m_nTimeOut, GetProgramDirectory());
    if (m_pMibBrowser) {
        m_pMibBrowser->show();
        m_pMibBrowser->raise();
    }
}

void CKastrelView::PlaceDevices(std::vector<CDeviceItem *> &devices)
{
    for (CDeviceItem *device : devices)
        AddDevice(device, GetNewLabelColour());
    devices.clear();
    m_pCanvas->update();
}

void CKastrelView::OnMapWizard()
{
    if (!MapViewTools().fnMapWizard)
        return;
    std::vector<CDeviceItem *> result;
    if (MapViewTools().fnMapWizard(this, result) == 1) {
        PlaceDevices(result);
    } else {
        for (CDeviceItem *device : result)
            device->Release();
    }
}

void CKastrelView::OnTraceRoute()
{
    if (!MapViewTools().fnTraceRoute)
        return;
    std::vector<CDeviceItem *> hops = MapViewTools().fnTraceRoute(this, GetToolDevice());
    PlaceDevices(hops);
}

std::string CKastrelView::GetProgramDirectory() const
{
    return m_pDocument ? m_pDocument->GetProgramDirectory() : CSettings::GetProgramDirectory();
}

// ---------------------------------------------------------------------------------------------
// Monitoring

void CKastrelView::OnMonitor()
{
    const uint32_t pollOpt = CSettings::GetSetting(CSettings::PollOpt);
    m_pMonitor->ToggleMonitor(static_cast<int>(pollOpt >> 16));
}

CDeviceItem *CKastrelView::FindDeviceByName(const std::string &hostName)
{
    return m_pCanvas->GetDeviceByName(hostName);
}

CDeviceItem *CKastrelView::GetNextDevice(int &pollCursor)
{
    return m_pCanvas->GetNextDevice(pollCursor);
}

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
    if (!host) // the round ended: the next one starts at the first host
        host = group->NextHost();
    return host ? host->GetDevice() : nullptr;
}

void CKastrelView::RepaintHost(const CDeviceItem &device)
{
    CMapHost *host = m_pCanvas->FindHostByName(device.m_strHostName);
    if (!host)
        return;
    // The label below the square may be wider than the square: the row is repainted.
    const CoordRect r = host->GetRect().Normalized();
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

void CKastrelView::DeviceChanged(CHistoryDatabase *database, const CDeviceItem &device)
{
    if (m_pFrame)
        m_pFrame->MapDeviceChanged(database, &device);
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
    CMapObject *selected = GetSelectedObject();
    CMapHost *host = nullptr;
    if (selected && selected->GetType() == MAPOBJ_GROUP) {
        auto *group = static_cast<CMapGroup *>(selected);
        host = group->FindSelectedHost();
        if (!host) {
            const int id = group->OnContextMenu(screenPoint);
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
        if (selected->OnContextMenu(screenPoint) != 0)
            m_pCanvas->SetModified(1);
        m_pCanvas->update();
        UpdateCommands();
        return;
    } else if (selected) {
        host = static_cast<CMapHost *>(selected);
    }

    // Menu 143.
    QMenu menu;
    menu.setObjectName(QStringLiteral("Context"));
    const CDeviceItem *device = host ? host->GetDevice() : nullptr;
    const bool monitoring = m_pMonitor->IsMonitoring();
    auto add = [&menu](int id, const char *text, bool enabled) {
        QAction *action = menu.addAction(QString::fromLatin1(text));
        action->setData(id);
        action->setEnabled(enabled);
        return action;
    };
    QAction *monitor = add(ID_MONITOR, "&Monitor", true);
    monitor->setCheckable(true);
    monitor->setChecked(monitoring);
    add(ID_POLL, "&Poll", host ? !monitoring && device : true);
    add(ID_MAP_WIZARD, "Map &Wizard", true);
    menu.addSeparator();
    add(ID_FINGER, "&Finger", true);
    add(ID_TRACE_ROUTE, "&Trace Route", true);
    add(ID_PING, "&Ping", true);
    menu.addSeparator();
    add(ID_SNMP_INTERFACE, "SNMP Interface", host && device && !device->m_strCommunity.empty());
    add(ID_SNMP_COMMAND, "SNMP &Command", true);
    add(ID_MIB_BROWSER, "&Mib Browser", host != nullptr);
    menu.addSeparator();
    add(ID_PROPERTIES, "&Properties...", host != nullptr);

    QPoint point = screenPoint;
    if (point == QPoint(-1, -1)) {
        point = host ? m_pCanvas->mapToGlobal(host->GetRect().Normalized().TopLeft())
                     : mapToGlobal(QPoint(0, 0));
    }
    const int id = RunMapMenu(menu, point);
    if (id != 0)
        RunCommand(id);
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
    m_bStartedUp = true;
    if (m_pDocument && !m_pDocument->IsNewMap()) {
        const std::string &path = m_pDocument->GetMapPath();
        CFramePlacement placement = DefaultPlacement();
        std::string error;
        const MapReadResult result = LoadMapFile(path, *m_pCanvas, placement, &error);
        switch (result) {
        case MapReadResult::Ok:
            if (QMdiSubWindow *frame = GetFrameWindow())
                ApplyPlacement(frame, placement);
            break;
        case MapReadResult::Damaged:
            m_bReadDamaged = true;
            ShowWarning(this,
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
        m_pCanvas->SetModified(0);
        m_pCanvas->update();
        TellSelection();
        UpdateCommands();
        return;
    }

    int found = 0;
    const uint32_t background = CSettings::GetSetting(CSettings::LOGCOLOR, &found);
    if (found)
        m_pCanvas->SetBackgroundColor(background);
    m_pCanvas->update();
    const uint32_t label = GetNewLabelColour();
    std::vector<CDeviceItem *> result;
    const int finished = MapViewTools().fnMapWizard ? MapViewTools().fnMapWizard(this, result) : 0;
    if (finished == 1) {
        for (CDeviceItem *device : result)
            AddDevice(device, label);
    } else {
        for (CDeviceItem *device : result)
            device->Release();
    }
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
    if (MapViewTools().fnGetSavePath) {
        path = MapViewTools().fnGetSavePath(this, m_strTitle);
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
    if (!path.endsWith(QStringLiteral(".ksm"), Qt::CaseInsensitive))
        path += QStringLiteral(".ksm");
    path = QFileInfo(path).absoluteFilePath();
    // Saving over another map replaces its history database as well, and saving beside a
    // history left behind by a removed map replaces that one: either way the user is asked.
    if (path.toStdString() != (m_pDocument ? m_pDocument->GetMapPath() : std::string())) {
        const QString database = QString::fromStdString(DatabasePathForMap(path.toStdString()));
        const QString existing = QFileInfo::exists(path)       ? path
                                 : QFileInfo::exists(database) ? database
                                                               : QString();
        if (!existing.isEmpty() && !ConfirmReplace(this, existing))
            return 0;
    }
    return SaveAs(path);
}

int CKastrelView::SaveAs(const QString &path)
{
    if (!m_pDocument)
        return 0;
    const std::string target = path.toStdString();
    const bool renamed = target != m_pDocument->GetMapPath();
    if (!m_pDocument->OnSaveDocument(target))
        return 0;
    std::string error;
    const CFramePlacement placement =
        GetFrameWindow() ? PlacementFromSubWindow(GetFrameWindow()) : DefaultPlacement();
    if (!SaveMapFile(target, *m_pCanvas, placement, &error)) {
        ShowWarning(this, QStringLiteral("The map file %1 could not be written: %2")
                              .arg(path, QString::fromStdString(error)));
        return 0;
    }
    // The user chose to write this file: it holds the map as it is now.
    m_bReadDamaged = false;
    m_pCanvas->SetModified(0);
    CRecentFileList().Add(path);
    if (renamed) {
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
    // A device still out would come back to a view that is gone.
    if (!m_pMonitor->StopMonitoring()) {
        UpdateCommands();
        return 0;
    }
    UpdateCommands();
    const bool noFile = !m_pDocument || m_pDocument->IsNewMap() || m_bReadDamaged;
    if (noFile && m_pCanvas->IsModified()) {
        switch (AskSave(this, m_strTitle)) {
        case QMessageBox::Yes:
            if (!OnFileSaveAs())
                return 0;
            break;
        case QMessageBox::No:
            // Closing without saving: nothing is written on the way out either.
            m_pCanvas->SetModified(0);
            break;
        default:
            return 0;
        }
    }
    return 1;
}

void CKastrelView::WriteBackOnClose()
{
    if (!m_pDocument || m_pDocument->IsNewMap() || m_bReadDamaged || !m_pCanvas->IsModified())
        return;
    const std::string &path = m_pDocument->GetMapPath();
    if (path.size() <= 1)
        return;
    std::string error;
    const CFramePlacement placement =
        GetFrameWindow() ? PlacementFromSubWindow(GetFrameWindow()) : DefaultPlacement();
    if (SaveMapFile(path, *m_pCanvas, placement, &error))
        m_pCanvas->SetModified(0);
    else
        qCWarning(lcMapView) << "the map could not be written to" << path.c_str() << error.c_str();
}

void CKastrelView::OnActivateView(bool active)
{
    if (m_bActive == active)
        return;
    m_bActive = active;
    m_pMonitor->SetActive(active);
    if (!m_pFrame)
        return;
    m_pFrame->MapActivated(active, m_strTitle);
    if (active) {
        BindFrameCommands(true);
        m_pFrame->InstallMapMenus(m_pEditMenu, m_pActionMenu,
                                  {GetCommand(ID_ZOOM_IN), GetCommand(ID_ZOOM_OUT)},
                                  {GetCommand(ID_MAP_HELP)});
        m_pFrame->ShowMapDrawingToolBar(IsEditMode());
        TellSelection();
        UpdateCommands();
    } else {
        // Another map may have taken the frame over already.
        const bool bound = s_pBoundView == this;
        BindFrameCommands(false);
        if (bound) {
            m_pFrame->RemoveMapMenus();
            m_pFrame->ShowMapDrawingToolBar(false);
        }
    }
}
