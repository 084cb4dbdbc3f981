#include "MainFrame.h"

#include "app/HelpLauncher.h"
#include "app/LogBar.h"
#include "app/RecentFileMenu.h"
#include "app/WindowPlacement.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapObject.h"
#include "map/MapObjectFactory.h"
#include "map/MapString.h"
#include "monitor/DeviceItem.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>

// The pictures live in the app library; a static library needs its resources registered.
static void InitIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

const QString READY = QStringLiteral("Ready");

// The prompt is the status-bar text, the part after the line break the tool tip.
void SetPrompt(QAction *action, const char *prompt)
{
    if (!prompt)
        return;
    const QString text = QString::fromLatin1(prompt);
    const qsizetype brk = text.indexOf(QLatin1Char('\n'));
    action->setStatusTip(brk < 0 ? text : text.left(brk));
    if (brk >= 0)
        action->setToolTip(text.mid(brk + 1));
}

void DeleteMapObject(void *object)
{
    delete static_cast<CMapObject *>(object);
}

// A new object of the same class filled from object, sharing nothing with it; null for a
// type code outside 1..7.
CMapObject *CopyMapObject(const CMapObject &object)
{
    CMapObject *copy = CreateMapObject(object.GetType());
    if (copy)
        copy->CopyFrom(object);
    return copy;
}

} // namespace

CMainFrame::CMainFrame(QWidget *parent)
    : QMainWindow(parent)
    , m_fnStartHelp(&CHelpLauncher::Help)
{
    InitIcons();
    setWindowTitle(QStringLiteral("Veltrax"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/kastrel.svg")));
    setObjectName(QStringLiteral("MainFrame"));
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_pMdiArea);
    // Built-in placement, kept where "WinPos" or "WinSize" is missing.
    resize(640, 480);
    move(50, 50);

    CreateCommands();
    // Saving needs a map.
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        for (int id : {ID_FILE_SAVE, ID_FILE_SAVE_AS})
            GetCommand(id)->setEnabled(window != nullptr);
    });
    CreateMenus();
    CreateToolBars();
    CreateStatusBar();

    m_pLogBar = new CLogBar(this);
    setDockOptions(dockOptions() & ~QMainWindow::AllowTabbedDocks);
    addToolBar(Qt::TopToolBarArea, m_pMainToolBar);
    // The drawing tools get a row of their own: beside the main toolbar they would hide
    // behind its extension button at the default width.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_pDrawingToolBar);
    m_pDrawingToolBar->hide();
    addDockWidget(Qt::BottomDockWidgetArea, m_pLogBar);
    connect(m_pLogBar, &QDockWidget::visibilityChanged, this,
            [this] { GetCommand(ID_VIEW_LOG_MANAGER)->setChecked(!m_pLogBar->isHidden()); });
    GetCommand(ID_VIEW_LOG_MANAGER)->setChecked(true);
    m_pLogBar->ReadLogPos();
}

CMainFrame::~CMainFrame()
{
    // The maps go while the frame they report to is still whole: a view writes its map and
    // tells the frame on its way out.
    for (QMdiSubWindow *window : m_pMdiArea->subWindowList())
        delete window;
    SaveMainWindowPlacement(this);
    CHelpLauncher::Instance().CloseHelp();
    // The window closes and its children go after the members of this class: nothing they
    // signal on the way may reach handlers that use those members.
    disconnect(m_pLogBar, nullptr, this, nullptr);
    for (const auto &[id, action] : m_mapCommands)
        disconnect(action, nullptr, this, nullptr);
}

QAction *CMainFrame::AddCommand(int nId, const char *text, const char *prompt, const char *icon,
                                const char *theme)
{
    auto *action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QStringLiteral("Command%1").arg(nId));
    action->setData(nId);
    SetPrompt(action, prompt);
    if (icon) {
        const QIcon own(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(icon)));
        action->setIcon(theme ? QIcon::fromTheme(QLatin1String(theme), own) : own);
    }
    m_mapCommands[nId] = action;
    return action;
}

QAction *CMainFrame::GetCommand(int nId) const
{
    const auto it = m_mapCommands.find(nId);
    return it == m_mapCommands.end() ? nullptr : it->second;
}

void CMainFrame::CreateCommands()
{
    struct Command
    {
        int id;
        const char *text;
        const char *prompt;
        const char *icon;
        const char *theme;
        bool needsMap;
        bool checkable;
    };
    static const Command commands[] = {
        {ID_FILE_NEW, "&New Map", "Create a new map\nNew Map", "new", "document-new", false, false},
        {ID_FILE_OPEN, "&Open...", "Open an existing map\nOpen", "open", "document-open", false,
         false},
        {ID_FILE_SAVE, "&Save", "Save the active map\nSave", "save", "document-save", true, false},
        {ID_FILE_SAVE_AS, "Save &As...", "Save the active map with a new name\nSave As", nullptr,
         "document-save-as", true, false},
        {ID_DELETE, "&Delete", "Delete\nDelete", "delete", "edit-delete", true, false},
        {ID_EDIT_COPY, "&Copy", "Copy the selection and put it on the Clipboard\nCopy", "copy",
         "edit-copy", true, false},
        {ID_EDIT_PASTE, "&Paste", "Insert Clipboard contents\nPaste", "paste", "edit-paste", true,
         false},
        {ID_MIB_BROWSER, "&Mib Browser", "MIBBrowse\nMIB Browser", "mibbrowser", nullptr, true,
         false},
        {ID_SNMP_INTERFACE, "SNMP Interface", "Interface\nInterface", "interface", nullptr, true,
         false},
        {ID_SNMP_COMMAND, "SNMP &Command", "SNMP Command\nSNMP Command", "snmpcommand", nullptr,
         true, false},
        {ID_MONITOR, "&Monitor", "Start or stop monitoring the map\nMonitor", "monitor", nullptr,
         true, true},
        {ID_POLL, "&Poll", "Poll the selected device once\nPoll", "poll", nullptr, true, false},
        {ID_MODIFY_MAP, "&Modify Map", "Modify Map\nModify Map", "modifymap", nullptr, true, true},
        {ID_ZOOM_IN, "Zoom &In", "Zoom In\nZoom In", "zoomin", "zoom-in", true, false},
        {ID_ZOOM_OUT, "Zoom &Out", "Zoom Out\nZoom Out", "zoomout", "zoom-out", true, false},
        {ID_PROGRAM_OPTIONS, "Program Options...", "Change the program options\nProgram Options",
         "options", "preferences-system", false, false},
        {ID_ADD_HOST, "&Add Host", "Add Host\nAdd Host", "addhost", nullptr, true, false},
        {ID_INSERT_LINE, "&Line", "Line\nLine", "line", nullptr, true, true},
        {ID_INSERT_ARROW, "&Arrow", "Arrow\nArrow", "arrow", nullptr, true, true},
        {ID_INSERT_RECT, "&Rectangle", "Rectangle\nRectangle", "rectangle", nullptr, true, true},
        {ID_INSERT_CIRCLE, "&Circle", "Circle\nCircle", "circle", nullptr, true, true},
        {ID_INSERT_TEXT, "&Text", "Text\nText", "text", nullptr, true, true},
        {ID_SELECT_ALL, "Select &All", "Select All Objects\nSelect All", "selectall", nullptr, true,
         false},
        {ID_SELECT, "&Select", "Select Objects for grouping\nSelect Objects", "select", nullptr,
         true, false},
        {ID_TOPOLOGY_BUS, "&Bus", "Bus Network\nBus Network", "bus", nullptr, true, false},
        {ID_TOPOLOGY_RING, "&Ring", "Ring Network\nRign Network", "ring", nullptr, true, false},
        {ID_TOPOLOGY_FULL, "&Full Connect", "Full Connected Network\nFull Connected Network",
         "fullconnect", nullptr, true, false},
        {ID_TOPOLOGY_STAR, "&Star", "Star Network\nStar Network", "star", nullptr, true, false},
        {ID_VIEW_LOG_MANAGER, "Log Manager", "Show or hide the log window\nLog Manager", nullptr,
         nullptr, false, true},
        {ID_HELP_INDEX, "Help...", "Open the help\nHelp", "help", "help-contents", false, false},
        {ID_APP_ABOUT, "About Veltrax", "Show the program's version\nAbout", nullptr, nullptr,
         false, false},
        {ID_APP_EXIT, "E&xit", "Quit the program\nExit", nullptr, "application-exit", false, false},
    };
    for (const Command &command : commands) {
        QAction *action =
            AddCommand(command.id, command.text, command.prompt, command.icon, command.theme);
        action->setCheckable(command.checkable);
        // A map view enables these when it becomes active.
        action->setEnabled(!command.needsMap);
    }
    GetCommand(ID_FILE_NEW)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    GetCommand(ID_FILE_OPEN)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    GetCommand(ID_FILE_SAVE)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    GetCommand(ID_HELP_INDEX)->setShortcut(QKeySequence(Qt::Key_F1));
    connect(GetCommand(ID_VIEW_LOG_MANAGER), &QAction::triggered, this,
            &CMainFrame::OnViewLogManager);
    connect(GetCommand(ID_HELP_INDEX), &QAction::triggered, this, &CMainFrame::OnHelp);
    connect(GetCommand(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
}

void CMainFrame::CreateMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(GetCommand(ID_FILE_NEW));
    file->addAction(GetCommand(ID_FILE_OPEN));
    file->addAction(GetCommand(ID_FILE_SAVE));
    file->addAction(GetCommand(ID_FILE_SAVE_AS));
    file->addSeparator();
    file->addAction(GetCommand(ID_APP_EXIT));
    m_pRecentFiles = new CRecentFileMenu(file, GetCommand(ID_APP_EXIT), this);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    m_pViewMenu = view;
    view->setObjectName(QStringLiteral("ViewMenu"));
    QAction *toolbar = AddCommand(ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar\nToolbar",
                                  nullptr, nullptr);
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    connect(toolbar, &QAction::toggled, this, [this](bool on) { m_pMainToolBar->setVisible(on); });
    QAction *statusBarCommand =
        AddCommand(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar\nStatus Bar",
                   nullptr, nullptr);
    statusBarCommand->setCheckable(true);
    statusBarCommand->setChecked(true);
    connect(statusBarCommand, &QAction::toggled, this,
            [this](bool on) { m_pStatusBar->setVisible(on); });
    view->addAction(toolbar);
    view->addAction(statusBarCommand);
    view->addAction(GetCommand(ID_VIEW_LOG_MANAGER));
    view->addSeparator();
    view->addAction(GetCommand(ID_PROGRAM_OPTIONS));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    m_pHelpMenu = help;
    help->addAction(GetCommand(ID_HELP_INDEX));
    // F1 works also while a map's own help entry stands in the menu in place of this one.
    addAction(GetCommand(ID_HELP_INDEX));
    help->addSeparator();
    help->addAction(GetCommand(ID_APP_ABOUT));
}

void CMainFrame::CreateToolBars()
{
    m_pMainToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_pMainToolBar->setObjectName(QStringLiteral("MainToolBar"));
    m_pMainToolBar->setIconSize(QSize(16, 16));
    m_pMainToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (int id :
         {int(ID_FILE_NEW), int(ID_FILE_OPEN), int(ID_FILE_SAVE), 0, int(ID_DELETE),
          int(ID_EDIT_COPY), int(ID_EDIT_PASTE), 0, int(ID_MIB_BROWSER), int(ID_SNMP_INTERFACE),
          int(ID_SNMP_COMMAND), 0, int(ID_MONITOR), int(ID_POLL), int(ID_MODIFY_MAP), 0,
          int(ID_ZOOM_IN), int(ID_ZOOM_OUT), int(ID_PROGRAM_OPTIONS)}) {
        if (id)
            m_pMainToolBar->addAction(GetCommand(id));
        else
            m_pMainToolBar->addSeparator();
    }

    m_pDrawingToolBar = new QToolBar(QStringLiteral("Drawing"), this);
    m_pDrawingToolBar->setObjectName(QStringLiteral("DrawingToolBar"));
    m_pDrawingToolBar->setIconSize(QSize(16, 15));
    m_pDrawingToolBar->setAllowedAreas(Qt::TopToolBarArea);
    for (int id : {int(ID_ADD_HOST), int(ID_INSERT_LINE), int(ID_INSERT_ARROW), int(ID_INSERT_RECT),
                   int(ID_INSERT_CIRCLE), int(ID_INSERT_TEXT), 0, int(ID_SELECT_ALL),
                   int(ID_SELECT), int(ID_TOPOLOGY_BUS), int(ID_TOPOLOGY_RING),
                   int(ID_TOPOLOGY_FULL), int(ID_TOPOLOGY_STAR)}) {
        if (id)
            m_pDrawingToolBar->addAction(GetCommand(id));
        else
            m_pDrawingToolBar->addSeparator();
    }
}

void CMainFrame::CreateStatusBar()
{
    m_pStatusBar = new QStatusBar(this);
    m_pStatusBar->setObjectName(QStringLiteral("StatusBar"));
    m_pPromptPane = new QLabel(READY, m_pStatusBar);
    m_pPromptPane->setObjectName(QStringLiteral("PromptPane"));
    m_pPromptPane->setFixedWidth(PROMPT_PANE_WIDTH);
    m_pSecondPane = new QLabel(m_pStatusBar);
    m_pSecondPane->setObjectName(QStringLiteral("SecondPane"));
    m_pStatusBar->addWidget(m_pPromptPane);
    m_pStatusBar->addWidget(m_pSecondPane, 1);
    setStatusBar(m_pStatusBar);
}

bool CMainFrame::event(QEvent *event)
{
    // Menu and toolbar prompts go into the first pane; with none, it says "Ready".
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        m_pPromptPane->setText(tip.isEmpty() ? READY : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::OnDeviceChanged(CHistoryDatabase *database, const CDeviceItem *device)
{
    if (device && m_pLogBar->GetDeviceId() == device->m_nDeviceId)
        m_pLogBar->ShowDevice(database, device);
}

void CMainFrame::OnSelectedDevice(CHistoryDatabase *database, const CDeviceItem *device)
{
    if (device && device->m_nDeviceId != m_pLogBar->GetDeviceId())
        m_pLogBar->ShowDevice(database, device);
}

void CMainFrame::OnMapActivated(bool bActivated, const QString &title)
{
    if (bActivated) {
        if (title != m_strActiveMapTitle) {
            m_strActiveMapTitle = title;
            m_pLogBar->Reset();
        }
    } else if (title == m_strActiveMapTitle) {
        m_strActiveMapTitle.clear();
        m_pLogBar->Reset();
    }
}

void CMainFrame::OnLogLine(const QString &text, uint32_t crColor)
{
    m_pLogBar->AppendLine(text, crColor);
}

void CMainFrame::ShowDrawingToolBar(bool bShow)
{
    m_pDrawingToolBar->setVisible(bShow);
}

void CMainFrame::OnViewLogManager()
{
    m_pLogBar->setVisible(m_pLogBar->isHidden());
    GetCommand(ID_VIEW_LOG_MANAGER)->setChecked(!m_pLogBar->isHidden());
}

void CMainFrame::OnHelp()
{
    if (m_fnStartHelp)
        m_fnStartHelp(HELP_TOPIC_FRAME);
}

void CMainFrame::SetHelpStarter(HelpStarter starter)
{
    m_fnStartHelp = starter;
    m_pLogBar->SetHelpStarter(std::move(starter));
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    m_pMdiArea->closeAllSubWindows();
    if (!m_pMdiArea->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

CMapObject *CMainFrame::TakeClipboardObject()
{
    if (!m_pClipboardObject || m_pClipboardObject.get_deleter() != &DeleteMapObject)
        return nullptr;
    auto *object = static_cast<CMapObject *>(m_pClipboardObject.release());
    // The same contents can be pasted again, each paste an object of its own.
    m_pClipboardObject = ClipboardSlot(CopyMapObject(*object), &DeleteMapObject);
    if (!m_pClipboardObject.get())
        m_pClipboardObject = ClipboardSlot(nullptr, nullptr);
    return object;
}

void CMainFrame::CopyToClipboard(const CMapObject *object)
{
    m_pClipboardObject.reset();
    CMapObject *copy = object ? CopyMapObject(*object) : nullptr;
    m_pClipboardObject =
        copy ? ClipboardSlot(copy, &DeleteMapObject) : ClipboardSlot(nullptr, nullptr);
}

void CMainFrame::AddMapLogLine(uint32_t colour, const std::string &text)
{
    OnLogLine(ToQString(text), colour);
}

void CMainFrame::MapDeviceChanged(CHistoryDatabase *database, const CDeviceItem *device)
{
    OnDeviceChanged(database, device);
}

void CMainFrame::MapObjectSelected(CHistoryDatabase *database, CMapObject *object)
{
    if (!object)
        return;
    const CMapHost *host = nullptr;
    if (object->GetType() == MAPOBJ_HOST)
        host = static_cast<const CMapHost *>(object);
    else if (object->GetType() == MAPOBJ_GROUP)
        host = static_cast<const CMapGroup *>(object)->FindSelectedHost();
    if (host && host->GetDevice())
        OnSelectedDevice(database, host->GetDevice());
}

void CMainFrame::MapActivated(bool activated, const QString &title)
{
    OnMapActivated(activated, title);
}

void CMainFrame::InstallMapMenus(QMenu *edit, QMenu *action, const QList<QAction *> &viewEntries,
                                 const QList<QAction *> &helpEntries)
{
    RemoveMapMenus();
    QAction *viewMenu = m_pViewMenu->menuAction();
    for (QMenu *menu : {edit, action}) {
        if (menu) {
            menuBar()->insertMenu(viewMenu, menu);
            m_installedMapEntries.append(menu->menuAction());
        }
    }
    if (!viewEntries.isEmpty()) {
        m_installedMapEntries.append(m_pViewMenu->addSeparator());
        for (QAction *entry : viewEntries) {
            m_pViewMenu->addAction(entry);
            m_installedMapEntries.append(entry);
        }
    }
    QAction *frameHelp = GetCommand(ID_HELP_INDEX);
    if (!helpEntries.isEmpty())
        m_pHelpMenu->removeAction(frameHelp);
    QAction *firstHelp = m_pHelpMenu->actions().value(0);
    for (QAction *entry : helpEntries) {
        m_pHelpMenu->insertAction(firstHelp, entry);
        m_installedMapEntries.append(entry);
    }
}

void CMainFrame::RemoveMapMenus()
{
    for (QAction *entry : std::as_const(m_installedMapEntries)) {
        if (!entry)
            continue;
        menuBar()->removeAction(entry);
        m_pViewMenu->removeAction(entry);
        m_pHelpMenu->removeAction(entry);
        // The separator is ours; menus and entries belong to their view.
        if (entry->isSeparator() && entry->parent() == m_pViewMenu)
            delete entry;
    }
    m_installedMapEntries.clear();
    QAction *frameHelp = GetCommand(ID_HELP_INDEX);
    if (!m_pHelpMenu->actions().contains(frameHelp))
        m_pHelpMenu->insertAction(m_pHelpMenu->actions().value(0), frameHelp);
}
