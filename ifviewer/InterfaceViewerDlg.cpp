/*
 * Shows an agent's interfaces as icons and keeps their states fresh without blocking the window.
 * Requests go as jobs to one worker, which owns the session; the report a job returns runs back on
 * the window's thread and changes the table, the counters and the icon list there. m_nGeneration
 * goes up when the table is reloaded or emptied for a new agent, so answers for an older table can
 * be dropped. The constructor queues the session set-up, the first show asks for the load and
 * starts the polls, and done() stops both and saves the settings.
 */
#include "InterfaceViewerDlg.h"

#include "HostDlg.h"
#include "InterfaceDataDlg.h"
#include "InterfaceTable.h"
#include "InterfaceTypes.h"
#include "InterfaceWorker.h"
#include "OptionsDlg.h"
#include "ViewerAboutDlg.h"
#include "ViewerSettings.h"
#include "snmp/MibViewer.h"
#include "snmp/SnmpEng.h"
#include "platform/ProgramDirectory.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcViewerWindow, "dovrik.window", QtWarningMsg)

// The artwork lives in this static library: its resources are registered by hand.
static void InitViewerResources()
{
    // The macro declares an external function, so it has to be expanded outside any namespace;
    // that is why this helper is not in the unnamed one below.
    Q_INIT_RESOURCE(dovrik);
}

namespace {

constexpr const char *HELP_PROGRAM = "MorvellHelp";

// Red is in the lowest byte, the reverse of Qt's usual 0xRRGGBB: 0x0000FF gives pure red and
// 0xFF0000 pure blue.
QColor ColourOf(uint32_t bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Sign-extends the low 16 bits, so a position left of or above the primary screen survives being
// stored: 0xFFF6 comes back as -10, not 65526.
int SignedHalf(uint32_t value)
{
    return static_cast<int16_t>(value & 0xFFFFu);
}

// The inverse of the unpacking in the constructor. Each half is masked first, or the sign bits of
// a negative low value would overwrite the high half: Pack(-10, 50) is 0x0032FFF6.
uint32_t Pack(int low, int high)
{
    return (static_cast<uint32_t>(high) & 0xFFFFu) << 16 | (static_cast<uint32_t>(low) & 0xFFFFu);
}

// The cache is keyed by picture number, not by interface type, so types with the same picture
// share one entry. The returned reference stays valid because a std::map does not move its entries
// when it grows. There is no lock: call it on the user-interface thread.
const QIcon &TypeIcon(int type)
{
    // Each picture is read once for the process.
    static std::map<int, QIcon> icons;
    const int number = InterfaceTypeIcon(type);
    auto found = icons.find(number);
    if (found == icons.end())
        found =
            icons.emplace(number, QIcon(QString::fromStdString(InterfaceIconPath(number)))).first;
    return found->second;
}

} // namespace

CInterfaceViewerDlg::CInterfaceViewerDlg(std::string host, std::string community, int timeout,
                                         std::string programDir, QWidget *parent)
    : QDialog(parent)
    , m_strHost(std::move(host))
    , m_strCommunity(std::move(community))
    , m_nTimeout(timeout)
    , m_strProgramDir(std::move(programDir))
    , m_dialogPrompts([this](int topic) {
        // Without a program directory help does nothing. The directory is joined to the program
        // name as it stands, so it has to end in a separator. The topic becomes the single
        // argument: topic 2 is passed as "-2".
        if (m_strProgramDir.empty())
            return;
        QProcess::startDetached(QString::fromStdString(m_strProgramDir) + HELP_PROGRAM,
                                {QStringLiteral("-%1").arg(topic)});
    })
{
    // Has to come before the first ":/dovrik" path is used, or the icon would not be found.
    InitViewerResources();
    setWindowIcon(QIcon(QStringLiteral(":/dovrik/dovrik.svg")));
    setWindowFlags(Qt::Window);
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildMenus();
    layout->setMenuBar(m_pMenuBar);
    auto *separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator1001"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setFixedHeight(2);
    layout->addWidget(separator);
    layout->addSpacing(6);
    m_pIconList = new CInterfaceIconList(this, this);
    m_pIconList->setObjectName(QStringLiteral("list1000"));
    layout->addWidget(m_pIconList, 1);
    connect(m_pIconList, &QListView::doubleClicked, this,
            [this](const QModelIndex &index) { OnInterfaceData(index.row()); });

    // Placement and polling as they were left.
    const uint32_t winPos = CViewerSettings::GetDword("WinPos", CViewerSettings::DEFAULT_WINPOS);
    uint32_t winSize = CViewerSettings::GetDword("WinSize", CViewerSettings::DEFAULT_WINSIZE);
    if (winSize == CViewerSettings::OLD_DEFAULT_WINSIZE)
        winSize = CViewerSettings::DEFAULT_WINSIZE;
    // Both settings hold x or width in the low half and y or height in the high half; positions
    // are signed, sizes are not. A size of 0x01E00280 is 640 by 480.
    QRect rect(SignedHalf(winPos), SignedHalf(winPos >> 16), static_cast<int>(winSize & 0xFFFF),
               static_cast<int>(winSize >> 16));
    // A stored size of zero or a few pixels would leave nothing to grab with the mouse.
    rect.setSize(rect.size().expandedTo(QSize(120, 60)));
    // A window left on a screen that is gone comes back where the defaults put it.
    bool visible = false;
    for (QScreen *screen : QGuiApplication::screens())
        visible = visible || screen->availableGeometry().intersects(rect);
    if (!visible && !QGuiApplication::screens().isEmpty())
        rect.moveTopLeft(QPoint(50, 50));
    setGeometry(rect);
    const uint32_t pollOpt = CViewerSettings::GetDword("PollOpt", CViewerSettings::DEFAULT_POLLOPT);
    // The low half of PollOpt is the on/off flag and the high half the period in seconds:
    // 0x00050001 means monitoring every 5 seconds.
    m_bMonitor = (pollOpt & 0xFFFF) != 0 ? 1 : 0;
    m_nPeriod = static_cast<int>(pollOpt >> 16);
    // A stored period of 0 would otherwise give a zero-interval timer, which fires each time the
    // event loop is idle.
    if (m_nPeriod < CViewerSettings::MIN_PERIOD)
        m_nPeriod = CViewerSettings::MIN_PERIOD;

    m_pWorker = CInterfaceWorker::Create(this);
    Busy(1);
    // The job runs on the worker's thread, so it gets copies and never reads members the window
    // may be changing.
    const std::string initHost = m_strHost, initCommunity = m_strCommunity;
    const unsigned long initTimeout = static_cast<unsigned long>(m_nTimeout);
    m_security = CViewerSettings::GetSecurity(m_strHost);
    const CSnmpSecurity initSecurity = m_security;
    m_pWorker->Queue([=, this](std::unique_ptr<CSnmpEng> &session) -> CInterfaceWorker::Report {
        // The session is kept even when Init() fails, so later jobs find a non-null one;
        // OnNewHost() differs and installs a session only after success.
        session = std::make_unique<CSnmpEng>();
        const int ok = session->Init(initHost.c_str(), initCommunity.c_str(), initTimeout);
        if (initSecurity.m_nVersion != 0)
            session->SetSecurity(initSecurity);
        // Runs on the window's thread, which is why it may touch the cursor and show a message.
        // Its Busy(-1) pairs with the Busy(1) made before queuing.
        return [=, this] {
            Busy(-1);
            if (!ok)
                Message(QLatin1String(INIT_FAILED));
        };
    });
    SetCaption();

    // One browser at a time, for the current agent; it deletes itself once closed.
    m_fnMibBrowser = [](CInterfaceViewerDlg *owner) -> QWidget * {
        auto *browser = new CMibViewer;
        browser->m_strTitle = owner->GetHost();
        browser->m_strHost = owner->GetHost();
        browser->m_pszCommunity = owner->GetCommunity().c_str();
        browser->m_security = owner->GetSecurity();
        browser->m_dwTimeout = static_cast<unsigned long>(owner->GetTimeout());
        browser->m_strMibFile = Platform::FindProgramFile(owner->GetProgramDirectory(), "mib.txt");
        browser->m_strProgramDir = owner->GetProgramDirectory();
        // Either signal makes the window forget the browser, so the next command builds a new one
        // with the agent of that moment.
        QObject::connect(browser, &CMibViewer::MibObject, owner,
                         [owner] { owner->OnMibBrowserClosed(); });
        QObject::connect(browser, &CMibViewer::MibClosed, owner,
                         [owner] { owner->OnMibBrowserClosed(); });
        browser->Create(owner);
        return browser;
    };

    // A coarse timer may be about 5% off, which matters little for periods in whole seconds. It
    // stays stopped until the first showEvent().
    m_pollTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, &CInterfaceViewerDlg::PollNext);
}

CInterfaceViewerDlg::~CInterfaceViewerDlg()
{
    // Covers a window destroyed without passing through done(). After done() the worker is already
    // null and the count 0, so nothing is undone twice.
    if (m_pWorker)
        m_pWorker->Stop();
    m_pWorker = nullptr;
    if (m_nBusy > 0)
        QGuiApplication::restoreOverrideCursor();
    m_nBusy = 0;
}

void CInterfaceViewerDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events also come when a hidden or minimised window returns; the flag keeps those from
    // loading the table again.
    if (m_bShown)
        return;
    m_bShown = 1;
    // Asked again here because the owner may replace or clear m_fnMibBrowser between construction
    // and the first show.
    GetCommand(ID_MIB_BROWSER)->setEnabled(m_fnMibBrowser != nullptr);
    // The first load once the window is up; then the polls.
    QTimer::singleShot(1, this, &CInterfaceViewerDlg::LoadTable);
    StartPollTimer();
}

// Builds the menus from one table: rows with the same menu text land in the same menu, in table
// order. A row without a handler closes the window through accept(), and so through done().
void CInterfaceViewerDlg::BuildMenus()
{
    m_pMenuBar = new QMenuBar(this);
    struct Entry
    {
        const char *menu;
        int id;
        const char *text;
        QKeySequence key;
        void (CInterfaceViewerDlg::*handler)();
    };
    const Entry entries[] = {
        {"&File", ID_FILE_NEW, "New Host", QKeySequence(Qt::CTRL | Qt::Key_N),
         &CInterfaceViewerDlg::OnNewHost},
        {"&File", ID_APP_EXIT, "&Exit", {}, nullptr},
        {"&View", ID_MIB_BROWSER, "&Mib Browser", {}, &CInterfaceViewerDlg::OnMibBrowser},
        {"&View", ID_PROGRAM_OPTIONS, "&Program Options...", {}, &CInterfaceViewerDlg::OnOptions},
        {"&Help", ID_APP_ABOUT, "About SNMP Interface", {}, &CInterfaceViewerDlg::OnAbout},
        {"&Help", ID_HELP, "Help...", {}, &CInterfaceViewerDlg::OnHelp},
    };
    std::map<std::string, QMenu *> menus;
    for (const Entry &entry : entries) {
        // A reference to the map's slot, which is null on first use, so the menu made below is
        // stored in the map at once.
        QMenu *&menu = menus[entry.menu];
        if (!menu)
            menu = m_pMenuBar->addMenu(QString::fromLatin1(entry.menu));
        QAction *action = menu->addAction(QString::fromLatin1(entry.text));
        action->setData(entry.id);
        if (!entry.key.isEmpty()) {
            action->setShortcut(entry.key);
            action->setShortcutContext(Qt::WindowShortcut);
            // Adding the action to the window as well as to the menu ties the shortcut to the
            // window itself.
            addAction(action);
        }
        if (entry.handler)
            connect(action, &QAction::triggered, this, entry.handler);
        else
            connect(action, &QAction::triggered, this, &QDialog::accept);
        m_commands.emplace_back(entry.id, action);
    }
    // The browser is there only when the program was given a way to open it.
    connect(menus["&View"], &QMenu::aboutToShow, this,
            [this] { GetCommand(ID_MIB_BROWSER)->setEnabled(m_fnMibBrowser != nullptr); });
    // The constructor sets m_fnMibBrowser only after this call, so the command starts disabled and
    // showEvent() decides.
    GetCommand(ID_MIB_BROWSER)->setEnabled(false);
}

// Gives null for an id that is not in the table of BuildMenus(). Callers here use the result
// unchecked, so removing a row means removing its calls too.
QAction *CInterfaceViewerDlg::GetCommand(int id) const
{
    for (const auto &[commandId, action] : m_commands) {
        if (commandId == id)
            return action;
    }
    return nullptr;
}

void CInterfaceViewerDlg::SetCaption()
{
    setWindowTitle(QLatin1String(CAPTION) + QStringLiteral(" - ") +
                   QString::fromStdString(m_strHost));
}

void CInterfaceViewerDlg::StartPollTimer()
{
    // Stopping first also serves the case where monitoring has just been switched off. Calling
    // this while the timer runs starts a full new period.
    m_pollTimer.stop();
    if (!m_bMonitor)
        return;
    // The longest period a timer takes; a longer one polls about every 24 days.
    const qint64 interval = static_cast<qint64>(m_nPeriod) * 1000;
    // The product is made in 64 bits: 3000000 seconds are 3000000000 ms, above INT_MAX, and are
    // cut to 2147483647. In int it would overflow before the limit could apply.
    m_pollTimer.start(static_cast<int>(std::min<qint64>(interval, INT_MAX)));
}

// Counts loads and session changes under way; status polls are left out, so the cursor does not
// flicker. Override cursors stack, so one is set only on leaving 0 and restored only on returning
// to it: with set-up and first load both queued the count goes 1, 2, 1, 0 and the cursor changes
// twice. Each Busy(1) needs one Busy(-1).
void CInterfaceViewerDlg::Busy(int delta)
{
    const int before = m_nBusy;
    m_nBusy += delta;
    if (before == 0 && m_nBusy > 0)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (before > 0 && m_nBusy == 0)
        QGuiApplication::restoreOverrideCursor();
}

void CInterfaceViewerDlg::Message(const QString &text)
{
    Prompts().ShowMessage(this, QString(), text, MessageKind::Information);
}

void CInterfaceViewerDlg::LoadTable()
{
    if (!m_pWorker)
        return;
    Busy(1);
    m_pWorker->Queue([this](std::unique_ptr<CSnmpEng> &session) -> CInterfaceWorker::Report {
        // Job and report share this vector: the worker fills it, then the report moves it into the
        // window. A shared pointer also keeps the lambdas copyable, as std::function requires.
        auto items = std::make_shared<std::vector<CInterfaceItem>>();
        if (session)
            CInterfaceTable::LoadTable(*session, *items);
        return [this, items] {
            Busy(-1);
            m_arrInterfaces = std::move(*items);
            // From here on, a poll or a single read queued against the previous table is ignored
            // when its answer arrives.
            ++m_nGeneration;
            ++m_nLoads;
            qCDebug(lcViewerWindow).nospace()
                << "loaded " << m_arrInterfaces.size() << " interfaces from " << m_strHost.c_str()
                << " (community " << m_strCommunity.c_str() << ", time-out " << m_nTimeout
                << " ms)";
            // Told only after the table has been replaced, because the list asks the window for
            // labels, icons and colours by position.
            m_pIconList->SetItemCount();
        };
    });
}

// Polls one interface per tick and moves on: three interfaces at a period of 5 seconds are each
// read about every 15 seconds, in the order 0, 1, 2, 0. Ticks during an outstanding poll are
// skipped, not saved up.
void CInterfaceViewerDlg::PollNext()
{
    // One poll at a time: a silent agent must not pile up requests behind the first.
    if (!m_pWorker || m_bPollOutstanding || m_arrInterfaces.empty())
        return;
    // A reload may have found fewer interfaces than before.
    if (m_nPollPosition >= static_cast<int>(m_arrInterfaces.size()))
        m_nPollPosition = 0;
    const int position = m_nPollPosition;
    const int index = m_arrInterfaces[static_cast<std::size_t>(position)].m_nIndex;
    const int generation = m_nGeneration;
    // Advanced before the answer is known, so an interface that does not answer cannot hold up the
    // turn of the others.
    m_nPollPosition = (position + 1) % static_cast<int>(m_arrInterfaces.size());
    m_bPollOutstanding = 1;
    m_pWorker->Queue([=, this](std::unique_ptr<CSnmpEng> &session) -> CInterfaceWorker::Report {
        CInterfaceTable::CStatus status;
        if (session)
            status = CInterfaceTable::PollStatus(*session, index);
        return [=, this] {
            // Cleared before the tests below; an early return that left it set would end polling
            // for good.
            m_bPollOutstanding = 0;
            // The table may have been reloaded, emptied or shortened while the request was out, so
            // the position is trusted only for the same generation and within the present size.
            if (generation != m_nGeneration || position >= static_cast<int>(m_arrInterfaces.size()))
                return;
            CInterfaceItem &item = m_arrInterfaces[static_cast<std::size_t>(position)];
            // The interface index is compared too, so a status is applied only to the row that was
            // asked about.
            if (item.m_nIndex != index)
                return;
            CInterfaceTable::ApplyStatus(item, status);
            // The square shows its new colour at once, not at the next repaint by chance.
            m_pIconList->UpdateItem(position);
        };
    });
}

int CInterfaceViewerDlg::GetInterfaceCount() const
{
    return static_cast<int>(m_arrInterfaces.size());
}

QString CInterfaceViewerDlg::GetInterfaceLabel(int position) const
{
    if (position < 0 || position >= GetInterfaceCount())
        return {};
    const std::string &text = m_arrInterfaces[static_cast<std::size_t>(position)].m_strDescription;
    // Latin-1 turns each byte into one character, so no description fails to decode, and the
    // explicit length keeps a zero byte from cutting it short.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QIcon CInterfaceViewerDlg::GetInterfaceIcon(int position) const
{
    // A position outside the table still gets a picture, so a paint that comes just after the
    // table shrank has something to draw.
    if (position < 0 || position >= GetInterfaceCount())
        return TypeIcon(1);
    return TypeIcon(m_arrInterfaces[static_cast<std::size_t>(position)].m_nType);
}

QColor CInterfaceViewerDlg::GetInterfaceColour(int position) const
{
    if (position < 0 || position >= GetInterfaceCount())
        return ColourOf(IF_COLOUR_DOWN);
    const CInterfaceItem &item = m_arrInterfaces[static_cast<std::size_t>(position)];
    return ColourOf(InterfaceStatusColour(item.m_nAdminStatus, item.m_nOperStatus));
}

// Changes the agent in two steps: the job tries a new session on the worker, and only its
// successful report changes the window and the stored settings. Until then the old agent stays
// shown and polled.
void CInterfaceViewerDlg::OnNewHost()
{
    CHostDlg dialog(m_strHost, m_strCommunity, m_nTimeout, this);
    dialog.SetSecurity(m_security);
    dialog.m_pPrompts = &Prompts();
    const int result = m_fnRunHostDialog ? m_fnRunHostDialog(dialog) : dialog.exec();
    // An accepted dialog with an empty host or community counts as cancelled. The worker is tested
    // after the dialog, whose event loop may have run done().
    if (result != QDialog::Accepted || dialog.m_strHost.empty() || dialog.m_strCommunity.empty() ||
        !m_pWorker)
        return;
    // The dialog is gone by the time the job runs, so its values are copied out first.
    const std::string host = dialog.m_strHost, community = dialog.m_strCommunity;
    const int timeout = dialog.m_nTimeout;
    const CSnmpSecurity security = dialog.m_security;
    Busy(1);
    m_pWorker->Queue([=, this](std::unique_ptr<CSnmpEng> &session) -> CInterfaceWorker::Report {
        auto fresh = std::make_unique<CSnmpEng>();
        const int ok =
            fresh->Init(host.c_str(), community.c_str(), static_cast<unsigned long>(timeout));
        if (security.m_nVersion != 0)
            fresh->SetSecurity(security);
        // A failed set-up leaves the old session in place, so nothing changes.
        if (ok)
            session = std::move(fresh);
        return [=, this] {
            Busy(-1);
            // Host, community and time-out are still the old ones here and so still match the
            // session that was kept.
            if (!ok) {
                Message(QLatin1String(INIT_FAILED));
                return;
            }
            m_strHost = host;
            m_strCommunity = community;
            m_nTimeout = timeout;
            m_security = security;
            CViewerSettings::SetSecurity(host, security);
            CViewerSettings::SetDword("TimeOut", static_cast<uint32_t>(timeout));
            CViewerSettings::SetText("PREHOST", host);
            CViewerSettings::SetText("PRECOMMU", community);
            // The old agent's icons vanish at once instead of standing under the new host's name
            // until the load answers; the raised generation drops its last poll.
            m_arrInterfaces.clear();
            ++m_nGeneration;
            m_pIconList->SetItemCount();
            m_pollTimer.stop();
            SetCaption();
            LoadTable();
            StartPollTimer();
        };
    });
}

// The new choice takes effect at once by restarting the timer, but reaches the settings only when
// the window closes.
void CInterfaceViewerDlg::OnOptions()
{
    COptionsDlg dialog(m_bMonitor, m_nPeriod, this);
    dialog.m_pPrompts = &Prompts();
    const int result = m_fnRunOptions ? m_fnRunOptions(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return;
    m_bMonitor = dialog.m_bMonitor;
    m_nPeriod = dialog.m_nPeriod;
    StartPollTimer();
}

void CInterfaceViewerDlg::OnMibBrowser()
{
    // An open browser is only brought to the front. The pointer is a QPointer, so it also turns
    // null if the browser is destroyed without a signal.
    if (!m_pMibBrowser && m_fnMibBrowser)
        m_pMibBrowser = m_fnMibBrowser(this);
    if (m_pMibBrowser) {
        m_pMibBrowser->show();
        m_pMibBrowser->raise();
    }
}

void CInterfaceViewerDlg::OnMibBrowserClosed()
{
    m_pMibBrowser = nullptr;
}

void CInterfaceViewerDlg::OnAbout()
{
    CViewerAboutDlg dialog(this);
    dialog.exec();
}

void CInterfaceViewerDlg::OnHelp()
{
    Prompts().ShowHelp(HELP_TOPIC);
}

// Opens the details of one row and refreshes them on a timer of its own, even when monitoring is
// off. The table can be reloaded while the dialog is open, so after the start the row is found by
// interface index, not by position.
void CInterfaceViewerDlg::OnInterfaceData(int position)
{
    if (position < 0 || position >= GetInterfaceCount())
        return;
    CInterfaceDataDlg dialog(m_arrInterfaces[static_cast<std::size_t>(position)], this);
    dialog.m_pPrompts = &Prompts();
    // The values go on changing while the user looks at them: the interface is read again
    // each poll period, one read at a time, and what comes back is shown and kept.
    const int index = m_arrInterfaces[static_cast<std::size_t>(position)].m_nIndex;
    // Turns null when the dialog is destroyed, so an answer that arrives later still updates the
    // table but no longer the dialog.
    QPointer<CInterfaceDataDlg> shown(&dialog);
    // Shared because a queued read can report after this function has returned, when a local flag
    // would be gone.
    auto outstanding = std::make_shared<bool>(false);
    QTimer refresh;
    refresh.setInterval(std::max(m_nPeriod, 1) * 1000);
    // With the dialog as context the connection ends with it. The timer is declared after the
    // dialog and is therefore destroyed first.
    connect(&refresh, &QTimer::timeout, &dialog, [=, this] {
        if (*outstanding || !m_pWorker)
            return;
        // A column that cannot be read keeps the value it had.
        auto item = std::make_shared<CInterfaceItem>();
        // Stands alone only if the interface is no longer in the table; otherwise the loop
        // overwrites the whole item with the known values.
        item->m_nIndex = index;
        for (const CInterfaceItem &known : m_arrInterfaces) {
            if (known.m_nIndex == index)
                *item = known;
        }
        *outstanding = true;
        const int generation = m_nGeneration;
        m_pWorker->Queue([=, this](std::unique_ptr<CSnmpEng> &session) -> CInterfaceWorker::Report {
            const int read = session ? CInterfaceTable::ReadInterface(*session, index, *item) : 0;
            return [=, this] {
                *outstanding = false;
                // A failed read changes nothing. Neither does one begun before a reload, whose
                // older values would replace newer ones.
                if (read == 0 || generation != m_nGeneration)
                    return;
                for (std::size_t i = 0; i < m_arrInterfaces.size(); ++i) {
                    if (m_arrInterfaces[i].m_nIndex != index)
                        continue;
                    m_arrInterfaces[i] = *item;
                    m_pIconList->UpdateItem(static_cast<int>(i));
                }
                if (shown)
                    shown->ShowValues(*item);
            };
        });
    });
    refresh.start();
    dialog.exec();
}

void CInterfaceViewerDlg::keyPressEvent(QKeyEvent *event)
{
    // F1 is handled here because the Help menu entry has no shortcut. Other keys go on to QDialog,
    // where Escape closes the window through reject().
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CInterfaceViewerDlg::SaveSettings()
{
    // A maximised or minimised window leaves the stored placement alone, so the next start uses
    // the last normal one.
    if (!isMaximized() && !isMinimized()) {
        // geometry() leaves out the frame, as setGeometry() in the constructor does; mixing in the
        // frame position would shift the window at each start.
        const QRect rect = geometry();
        CViewerSettings::SetDword("WinPos", Pack(rect.x(), rect.y()));
        CViewerSettings::SetDword("WinSize", Pack(rect.width(), rect.height()));
    }
    // The period has 16 bits in the setting: a longer one is kept as the longest it holds
    // rather than cut to a short one.
    const uint32_t period = static_cast<uint32_t>(std::min(m_nPeriod, 0xFFFF));
    // A period of 5 with monitoring on is stored as 0x00050001; 70000 is limited to 65535 and
    // stored as 0xFFFF0001.
    CViewerSettings::SetDword("PollOpt", period << 16 | static_cast<uint32_t>(m_bMonitor ? 1 : 0));
}

// Exit, Escape and the close button all end here, since accept() and reject() call done(). The
// flag lets the clean-up run once, however often it is called.
void CInterfaceViewerDlg::done(int result)
{
    if (!m_bClosed) {
        m_bClosed = 1;
        // Stopped before the worker is let go, so no tick queues another poll.
        m_pollTimer.stop();
        // The worker ends on its own; a request it still waits for reports to nobody.
        if (m_pWorker)
            m_pWorker->Stop();
        m_pWorker = nullptr;
        // Reports that will no longer run cannot take back their Busy(1), so the application-wide
        // cursor is restored here.
        if (m_nBusy > 0)
            QGuiApplication::restoreOverrideCursor();
        m_nBusy = 0;
        SaveSettings();
        // The getters test the position against this table, so a late paint gets their defaults.
        m_arrInterfaces.clear();
    }
    QDialog::done(result);
}
