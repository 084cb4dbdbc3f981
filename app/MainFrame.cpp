#include "app/MainFrame.h"

#include "app/LogBar.h"
#include "app/RecentFileMenu.h"
#include "app/WindowPlacement.h"
#include "map/CommandTable.h"
#include "map/KastrelServices.h"
#include "map/MapCommandTexts.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapObject.h"
#include "map/MapObjectFactory.h"
#include "map/MapString.h"
#include "monitor/DeviceItem.h"
#include "prompts/DialogPrompts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStringList>
#include <QToolBar>

#include <algorithm>

// The pictures live in the app library; a static library needs its resources registered.
static void InitIcons()
{
    // Q_INIT_RESOURCE does not work inside a namespace, which is why this function is a static one
    // outside the unnamed namespace below.
    Q_INIT_RESOURCE(icons);
}

namespace {

const QString READY = QStringLiteral("Ready");

// Besides freeing the object, the address of this function marks a clipboard slot as holding a
// CMapObject; TakeClipboardObject compares it before casting.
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

CMainFrame::CMainFrame(const CKastrelServices *services, QWidget *parent)
    : QMainWindow(parent)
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
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, m_pCommands, &CCommandTable::Update);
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
    connect(m_pLogBar, &QDockWidget::visibilityChanged, m_pCommands, &CCommandTable::Update);
    connect(m_pMainToolBar, &QToolBar::visibilityChanged, m_pCommands, &CCommandTable::Update);
    m_pCommands->Update();
    m_pLogBar->ReadLogPos();
    if (services)
        SetPrompts(services->pPrompts);
}

CMainFrame::~CMainFrame()
{
    // The maps go while the frame they report to is still whole: a view writes its map and
    // tells the frame on its way out.
    for (QMdiSubWindow *window : m_pMdiArea->subWindowList())
        delete window;
    // The placement is taken while the log bar and toolbars are still children of the frame.
    SaveMainWindowPlacement(this);
    // The window closes and its children go after the members of this class: nothing they
    // signal on the way may reach handlers that use those members.
    disconnect(m_pLogBar, nullptr, this, nullptr);
    disconnect(m_pLogBar, nullptr, m_pCommands, nullptr);
    disconnect(m_pMainToolBar, nullptr, m_pCommands, nullptr);
    disconnect(m_pMdiArea, nullptr, m_pCommands, nullptr);
    // This connection runs from the active map's table to the frame's table. If no map ever set
    // one, the handle is empty and disconnecting it does nothing.
    disconnect(m_mapCommandsConnection);
    for (int id : m_pCommands->GetIds())
        disconnect(m_pCommands->GetAction(id), nullptr, m_pCommands, nullptr);
}

QAction *CMainFrame::GetCommand(int nId) const
{
    return m_pCommands->GetAction(nId);
}

void CMainFrame::SetCommandHandler(int nId, std::function<void()> handler)
{
    // A second call for the same id replaces the first handler. An empty function is accepted and
    // makes the command do nothing.
    m_handlers[nId] = std::move(handler);
}

void CMainFrame::RunHandler(int nId)
{
    // The handler is looked up when the command runs, so it can be set after the constructor has
    // built the table. A command without one is silently ignored.
    const auto it = m_handlers.find(nId);
    if (it != m_handlers.end() && it->second)
        it->second();
}

// This getter and the two after it exist so that CreateCommands can hold a pointer to a member
// function instead of a widget pointer, which would still be null when the table is built.
QWidget *CMainFrame::LogBarWidget() const
{
    return m_pLogBar;
}

QWidget *CMainFrame::MainToolBarWidget() const
{
    return m_pMainToolBar;
}

QWidget *CMainFrame::StatusBarWidget() const
{
    return m_pStatusBar;
}

void CMainFrame::CreateCommands()
{
    m_pCommands = new CCommandTable(this, Qt::WindowShortcut);
    auto app = [this](int id) { return [this, id] { RunHandler(id); }; };
    auto haveMap = [this] { return m_pMdiArea->activeSubWindow() != nullptr; };
    // The buttons of map commands run the active map's command and show its state.
    auto map = [this](int id) {
        return [this, id] {
            if (m_pMapCommands)
                m_pMapCommands->Run(id);
        };
    };
    auto mapEnabled = [this](int id) {
        return [this, id] {
            const QAction *action = m_pMapCommands ? m_pMapCommands->GetAction(id) : nullptr;
            return action && action->isEnabled();
        };
    };
    auto mapChecked = [this](int id) {
        return [this, id] {
            const QAction *action = m_pMapCommands ? m_pMapCommands->GetAction(id) : nullptr;
            return action && action->isChecked();
        };
    };
    // A button for a map command: the map command's text and prompt, the frame's picture.
    auto mapCommand = [=](int id, const char *icon, const char *theme, bool checkable) {
        const CMapCommandText *text = FindMapCommandText(id);
        CCommand command{id,    text->pszText, text->pszPrompt, nullptr, icon,
                         theme, map(id),       mapEnabled(id),  {}};
        if (checkable)
            command.fnChecked = mapChecked(id);
        return command;
    };
    // A bar counts as shown when it would be visible with the frame (also before the frame is).
    auto shown = [this](QWidget *(CMainFrame::*bar)() const) {
        return [this, bar] { return (this->*bar)() && (this->*bar)()->isVisibleTo(this); };
    };
    auto toggle = [this](QWidget *(CMainFrame::*bar)() const) {
        return [this, bar] { (this->*bar)()->setVisible(!(this->*bar)()->isVisibleTo(this)); };
    };
    QWidget *(CMainFrame::*logBar)() const = &CMainFrame::LogBarWidget;
    QWidget *(CMainFrame::*mainToolBar)() const = &CMainFrame::MainToolBarWidget;
    QWidget *(CMainFrame::*statusBarWidget)() const = &CMainFrame::StatusBarWidget;

    // id, text, prompt, keys, icon, theme, handler, enabled rule, checked rule; for a map
    // command's button: id, icon, theme and whether it shows a check mark.
    // clang-format off
    const CCommand commands[] = {
        {ID_FILE_NEW, "&New Map", "Create a new map\nNew Map", "Ctrl+N", "new", "document-new",
         app(ID_FILE_NEW), {}, {}},
        {ID_FILE_OPEN, "&Open...", "Open an existing map\nOpen", "Ctrl+O", "open", "document-open",
         app(ID_FILE_OPEN), {}, {}},
        {ID_FILE_SAVE, "&Save", "Save the active map\nSave", "Ctrl+S", "save", "document-save",
         app(ID_FILE_SAVE), haveMap, {}},
        {ID_FILE_SAVE_AS, "Save &As...", "Save the active map with a new name\nSave As", nullptr,
         nullptr, "document-save-as", app(ID_FILE_SAVE_AS), haveMap, {}},
        mapCommand(ID_DELETE, "delete", "edit-delete", false),
        mapCommand(ID_EDIT_COPY, "copy", "edit-copy", false),
        mapCommand(ID_EDIT_PASTE, "paste", "edit-paste", false),
        mapCommand(ID_MIB_BROWSER, "mibbrowser", nullptr, false),
        mapCommand(ID_SNMP_INTERFACE, "interface", nullptr, false),
        mapCommand(ID_SNMP_COMMAND, "snmpcommand", nullptr, false),
        mapCommand(ID_MONITOR, "monitor", nullptr, true),
        mapCommand(ID_POLL, "poll", nullptr, false),
        mapCommand(ID_MODIFY_MAP, "modifymap", nullptr, true),
        mapCommand(ID_ZOOM_IN, "zoomin", "zoom-in", false),
        mapCommand(ID_ZOOM_OUT, "zoomout", "zoom-out", false),
        {ID_PROGRAM_OPTIONS, "Program Options...", "Change the program options\nProgram Options",
         nullptr, "options", "preferences-system", app(ID_PROGRAM_OPTIONS), {}, {}},
        mapCommand(ID_ADD_HOST, "addhost", nullptr, false),
        mapCommand(ID_INSERT_LINE, "line", nullptr, true),
        mapCommand(ID_INSERT_ARROW, "arrow", nullptr, true),
        mapCommand(ID_INSERT_RECT, "rectangle", nullptr, true),
        mapCommand(ID_INSERT_CIRCLE, "circle", nullptr, true),
        mapCommand(ID_INSERT_TEXT, "text", nullptr, true),
        mapCommand(ID_SELECT_ALL, "selectall", nullptr, false),
        mapCommand(ID_SELECT, "select", nullptr, false),
        mapCommand(ID_TOPOLOGY_BUS, "bus", nullptr, false),
        mapCommand(ID_TOPOLOGY_RING, "ring", nullptr, false),
        mapCommand(ID_TOPOLOGY_FULL, "fullconnect", nullptr, false),
        mapCommand(ID_TOPOLOGY_STAR, "star", nullptr, false),
        {ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar\nToolbar", nullptr, nullptr,
         nullptr, toggle(mainToolBar), {}, shown(mainToolBar)},
        {ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar\nStatus Bar", nullptr,
         nullptr, nullptr, toggle(statusBarWidget), {}, shown(statusBarWidget)},
        {ID_VIEW_LOG_MANAGER, "Log Manager", "Show or hide the log window\nLog Manager", nullptr,
         nullptr, nullptr, [this] { OnViewLogManager(); }, {}, shown(logBar)},
        // F1 works also while a map's own help entry stands in the menu in place of this one.
        {ID_HELP_INDEX, "Help...", "Open the help\nHelp", "F1", "help", "help-contents",
         [this] { OnHelp(); }, {}, {}},
        {ID_APP_ABOUT, "About Veltrax", "Show the program's version\nAbout", nullptr, nullptr,
         nullptr, app(ID_APP_ABOUT), {}, {}},
        {ID_APP_EXIT, "E&xit", "Quit the program\nExit", nullptr, nullptr, "application-exit",
         [this] { close(); }, {}, {}},
    };
    // clang-format on
    for (const CCommand &command : commands)
        m_pCommands->Add(command);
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
    // Kept because InstallMapMenus appends the map's view entries here and uses this menu's place
    // in the menu bar as the insertion point for the map's menus.
    m_pViewMenu = view;
    view->setObjectName(QStringLiteral("ViewMenu"));
    view->addAction(GetCommand(ID_VIEW_TOOLBAR));
    view->addAction(GetCommand(ID_VIEW_STATUS_BAR));
    view->addAction(GetCommand(ID_VIEW_LOG_MANAGER));
    view->addSeparator();
    view->addAction(GetCommand(ID_PROGRAM_OPTIONS));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    // Kept so that a map's help entries can take the place of ID_HELP_INDEX, the first entry, and
    // RemoveMapMenus can put it back.
    m_pHelpMenu = help;
    help->addAction(GetCommand(ID_HELP_INDEX));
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
         {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_DELETE, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
          ID_MIB_BROWSER, ID_SNMP_INTERFACE, ID_SNMP_COMMAND, 0, ID_MONITOR, ID_POLL, ID_MODIFY_MAP,
          0, ID_ZOOM_IN, ID_ZOOM_OUT, ID_PROGRAM_OPTIONS}) {
        // A 0 in the list stands for a separator, so a command with id 0 could not be placed on a
        // toolbar this way.
        if (id)
            m_pMainToolBar->addAction(GetCommand(id));
        else
            m_pMainToolBar->addSeparator();
    }

    m_pDrawingToolBar = new QToolBar(QStringLiteral("Drawing"), this);
    m_pDrawingToolBar->setObjectName(QStringLiteral("DrawingToolBar"));
    m_pDrawingToolBar->setIconSize(QSize(16, 15));
    // Limited to the top area, unlike the main toolbar, which may be docked on any side.
    m_pDrawingToolBar->setAllowedAreas(Qt::TopToolBarArea);
    for (int id : {ID_ADD_HOST, ID_INSERT_LINE, ID_INSERT_ARROW, ID_INSERT_RECT, ID_INSERT_CIRCLE,
                   ID_INSERT_TEXT, 0, ID_SELECT_ALL, ID_SELECT, ID_TOPOLOGY_BUS, ID_TOPOLOGY_RING,
                   ID_TOPOLOGY_FULL, ID_TOPOLOGY_STAR}) {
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
    m_pNoticePane = new QLabel(m_pStatusBar);
    m_pNoticePane->setObjectName(QStringLiteral("NoticePane"));
    m_pNoticePane->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    m_pNoticePane->hide();
    m_pStatusBar->addPermanentWidget(m_pNoticePane);
    setStatusBar(m_pStatusBar);
}

bool CMainFrame::event(QEvent *event)
{
    // Menu and toolbar prompts go into the first pane; with none, it says "Ready".
    if (event->type() == QEvent::StatusTip) {
        // QMainWindow would show the tip as a temporary status bar message, which hides widgets
        // added with addWidget. Handling the event here and returning true keeps both panes
        // visible.
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        m_pPromptPane->setText(tip.isEmpty() ? READY : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::OnDeviceChanged(CHistoryDatabase *database, const CDeviceItem *device)
{
    // This test is the reverse of the one in OnSelectedDevice. With device 7 in the log bar, a
    // change of 7 shows it again and a change of 9 is ignored, while selecting 9 switches to it
    // and selecting 7 does nothing.
    if (device && m_pLogBar->GetDeviceId() == device->m_nDeviceId)
        m_pLogBar->ShowDevice(database, device);
}

void CMainFrame::OnSelectedDevice(CHistoryDatabase *database, const CDeviceItem *device)
{
    if (device && device->m_nDeviceId != m_pLogBar->GetDeviceId())
        m_pLogBar->ShowDevice(database, device);
}

// Resets the log bar when the active map changes, using the title to tell maps apart. Activating
// the map that is already current keeps the log bar as it is.
void CMainFrame::OnMapActivated(bool bActivated, const QString &title)
{
    if (bActivated) {
        if (title != m_strActiveMapTitle) {
            m_strActiveMapTitle = title;
            m_pLogBar->Reset();
        }
    } else if (title == m_strActiveMapTitle) {
        // Reached only when the map being left is still the current one. If B is activated before
        // A reports its deactivation, the title is already B, so A's late call does not reset what
        // B shows.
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
    // isHidden reads the bar's own flag, so the toggle also works while the frame itself is not on
    // screen.
    m_pLogBar->setVisible(m_pLogBar->isHidden());
    // Updating here directly means the View entry's check mark does not depend on a visibility
    // signal.
    m_pCommands->Update();
}

void CMainFrame::OnHelp()
{
    PromptsOrDialogs(m_pPrompts).ShowHelp(HELP_TOPIC_FRAME);
}

void CMainFrame::SetPrompts(IPrompts *prompts)
{
    m_pPrompts = prompts;
    m_pLogBar->SetPrompts(prompts);
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    // Asks each map window to close. The check that follows looks at what is left, so a single
    // window that refuses is enough to cancel closing the frame.
    m_pMdiArea->closeAllSubWindows();
    if (!m_pMdiArea->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::SetClipboardSlot(ClipboardSlot object)
{
    // The move takes the deleter along with the pointer, and the previous object is destroyed with
    // the deleter it came with. The signal follows afterwards, so listeners see the new contents.
    m_pClipboardObject = std::move(object);
    emit ClipboardChanged();
}

QMetaObject::Connection CMainFrame::ConnectClipboardChanged(QObject *context,
                                                            std::function<void()> slot)
{
    // The connection ends by itself when context is destroyed; the returned handle lets the caller
    // end it earlier.
    return connect(this, &CMainFrame::ClipboardChanged, context, std::move(slot));
}

// Makes a map's table the one the frame's map commands run and mirror. Null means no active map,
// and those commands are then disabled.
void CMainFrame::SetMapCommands(CCommandTable *commands)
{
    // The previous table must be cut off first, or its updates would go on refreshing the frame
    // after another map took over.
    disconnect(m_mapCommandsConnection);
    m_pMapCommands = commands;
    if (commands)
        m_mapCommandsConnection =
            connect(commands, &CCommandTable::Updated, m_pCommands, &CCommandTable::Update);
    // Updates at once, since the new table may not send Updated until its next change.
    m_pCommands->Update();
}

// Hands the stored object to the caller, who then owns it, and puts a fresh copy in the slot.
// Returns null when the slot is empty or holds something other than a map object.
CMapObject *CMainFrame::TakeClipboardObject()
{
    // SetClipboardSlot accepts any pointer with any deleter, so the deleter is the only sign that
    // the cast below is valid.
    if (!m_pClipboardObject || m_pClipboardObject.get_deleter() != &DeleteMapObject)
        return nullptr;
    // release gives up ownership without deleting, and the slot is empty until the copy is stored.
    auto *object = static_cast<CMapObject *>(m_pClipboardObject.release());
    // The same contents can be pasted again, each paste an object of its own.
    m_pClipboardObject = ClipboardSlot(CopyMapObject(*object), &DeleteMapObject);
    // CopyMapObject gives null for an unknown type code. The caller still gets the object, but the
    // clipboard is then empty, with no deleter set, as it was at the start.
    if (!m_pClipboardObject.get())
        m_pClipboardObject = ClipboardSlot(nullptr, nullptr);
    emit ClipboardChanged();
    return object;
}

// Stores a copy, so later changes to the object on the map, or its deletion, do not affect the
// clipboard. Null, or an object that cannot be copied, leaves the clipboard empty, and the signal
// is sent in either case.
void CMainFrame::CopyToClipboard(const CMapObject *object)
{
    m_pClipboardObject.reset();
    CMapObject *copy = object ? CopyMapObject(*object) : nullptr;
    m_pClipboardObject =
        copy ? ClipboardSlot(copy, &DeleteMapObject) : ClipboardSlot(nullptr, nullptr);
    emit ClipboardChanged();
}

void CMainFrame::AddMapLogLine(uint32_t colour, const std::string &text)
{
    OnLogLine(ToQString(text), colour);
}

void CMainFrame::MapDeviceChanged(CHistoryDatabase *database, const CDeviceItem *device)
{
    OnDeviceChanged(database, device);
}

// Finds the device behind a selection: a host gives its own, and a group gives that of its
// selected host. For null, other object types or a host without a device, the log bar keeps what
// it shows.
void CMainFrame::MapObjectSelected(CHistoryDatabase *database, CMapObject *object)
{
    if (!object)
        return;
    const CMapHost *host = nullptr;
    // GetType is what makes this cast and the one for groups valid, so the type code must match
    // the object's real class.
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

void CMainFrame::ShowMapRound(const QString &text)
{
    // Setting the text only when it differs avoids needless repaints when the same text is
    // reported repeatedly.
    if (m_pSecondPane && m_pSecondPane->text() != text)
        m_pSecondPane->setText(text);
}

void CMainFrame::ShowStatusNotice(const std::string &key, const QString &text)
{
    auto it = std::find_if(m_statusNotices.begin(), m_statusNotices.end(),
                           [&key](const auto &notice) { return notice.first == key; });
    if (text.isEmpty()) {
        if (it != m_statusNotices.end())
            m_statusNotices.erase(it);
    } else if (it != m_statusNotices.end()) {
        it->second = text;
    } else {
        m_statusNotices.emplace_back(key, text);
    }
    if (!m_pNoticePane)
        return;
    m_pNoticePane->setText(GetStatusNoticeText());
    m_pNoticePane->setVisible(!m_statusNotices.empty());
}

QString CMainFrame::GetStatusNoticeText() const
{
    QStringList texts;
    for (const auto &notice : m_statusNotices)
        texts << notice.second;
    return texts.join(QStringLiteral(" | "));
}

// Adds the active map's menus and entries and records each one in m_installedMapEntries for
// RemoveMapMenus. The map keeps ownership of what it passes in; either menu may be null and either
// list empty.
void CMainFrame::InstallMapMenus(QMenu *edit, QMenu *action, const QList<QAction *> &viewEntries,
                                 const QList<QAction *> &helpEntries)
{
    // Clearing first means that the entries of two maps never stand in the menus together, even if
    // the previous map did not remove its own.
    RemoveMapMenus();
    QAction *viewMenu = m_pViewMenu->menuAction();
    // Each menu goes in directly before View, so edit and then action gives File, edit, action,
    // View, Help.
    for (QMenu *menu : {edit, action}) {
        if (menu) {
            menuBar()->insertMenu(viewMenu, menu);
            m_installedMapEntries.append(menu->menuAction());
        }
    }
    if (!viewEntries.isEmpty()) {
        // This separator is created by the View menu and has it as parent, which is how
        // RemoveMapMenus recognises it as one to delete.
        m_installedMapEntries.append(m_pViewMenu->addSeparator());
        for (QAction *entry : viewEntries) {
            m_pViewMenu->addAction(entry);
            m_installedMapEntries.append(entry);
        }
    }
    QAction *frameHelp = GetCommand(ID_HELP_INDEX);
    // removeAction only takes the entry out of the menu; the action lives on in the command table
    // and its shortcut keeps working.
    if (!helpEntries.isEmpty())
        m_pHelpMenu->removeAction(frameHelp);
    // Read after the removal, so it is normally the separator above About. Inserting each entry
    // before this fixed point keeps their order: entries a and b give a, b, separator, About.
    QAction *firstHelp = m_pHelpMenu->actions().value(0);
    for (QAction *entry : helpEntries) {
        m_pHelpMenu->insertAction(firstHelp, entry);
        m_installedMapEntries.append(entry);
    }
}

// Undoes InstallMapMenus. Calling it with nothing installed changes nothing, so it can be
// repeated.
void CMainFrame::RemoveMapMenus()
{
    // The list holds QPointers because a map may destroy its menus before this runs; those entries
    // have become null and are skipped.
    for (QAction *entry : std::as_const(m_installedMapEntries)) {
        if (!entry)
            continue;
        // The list does not record which menu an entry went into, so all three are tried; removing
        // an action that is not there has no effect.
        menuBar()->removeAction(entry);
        m_pViewMenu->removeAction(entry);
        m_pHelpMenu->removeAction(entry);
        // The separator is ours; menus and entries belong to their view.
        if (entry->isSeparator() && entry->parent() == m_pViewMenu)
            delete entry;
    }
    m_installedMapEntries.clear();
    // The frame's help entry returns to the top of the menu if a map had displaced it. On an empty
    // menu value(0) would be null, and insertAction then appends.
    QAction *frameHelp = GetCommand(ID_HELP_INDEX);
    if (!m_pHelpMenu->actions().contains(frameHelp))
        m_pHelpMenu->insertAction(m_pHelpMenu->actions().value(0), frameHelp);
}
