#include "app/KastrelApp.h"

#include "app/AboutDlg.h"
#include "app/AnnouncerSpeechControl.h"
#include "app/AppLog.h"
#include "app/DesktopStatusPage.h"
#include "app/HelpLauncher.h"
#include "app/MailAddressDlg.h"
#include "app/MainFrame.h"
#include "app/MibBrowserTool.h"
#include "app/ProgramOptionsDlg.h"
#include "app/RecentFileMenu.h"
#include "app/SpeechControl.h"
#include "app/WindowPlacement.h"
#include "devicesettings/ItemPropertySheet.h"
#include "discovery/MapWizardTool.h"
#include "history/HistoryMessages.h"
#include "history/KastrelDoc.h"
#include "map/ChildFrame.h"
#include "map/DrawingDialogs.h"
#include "map/KastrelView.h"
#include "map/MapObject.h"
#include "map/MapString.h"
#include "monitor/DeviceItem.h"
#include "monitor/SpeechAnnouncer.h"
#include "platform/ProgramDirectory.h"
#include "platform/RecentFileList.h"
#include "platform/Settings.h"
#include "platform/SocketError.h"
#include "prompts/DialogPrompts.h"
#include "snmp/MibViewer.h"
#include "tools/NetworkTools.h"
#include "tools/SnmpCommandDlg.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

using Platform::CRecentFileList;
using Platform::CSettings;

namespace {

// The smallest window a map opens in beside others.
constexpr int MAP_WINDOW_MIN_WIDTH = 320;
constexpr int MAP_WINDOW_MIN_HEIGHT = 240;

} // namespace

// The speech announcer of the program and its face towards the options dialog.
struct CKastrelApp::SpeechState
{
    explicit SpeechState(std::unique_ptr<Platform::ISpeechEngine> engine)
        : announcer(std::move(engine))
        , control(announcer)
    {
        // The announcer may call this from its speech thread; the beep belongs to ours.
        announcer.SetBeepCallback([] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QApplication::beep(); }, Qt::QueuedConnection);
        });
    }

    CSpeechAnnouncer announcer;
    CAnnouncerSpeechControl control;
};

CKastrelApp::CKastrelApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_pHelpLauncher(std::make_unique<CHelpLauncher>())
    , m_pSpeech(std::make_unique<SpeechState>(nullptr))
{}

CKastrelApp::~CKastrelApp()
{
    // The frame's widgets must go while the application object still exists.
    m_pMainFrame.reset();
    m_pStatusPage.reset();
}

CKastrelApp *CKastrelApp::Instance()
{
    return qobject_cast<CKastrelApp *>(QCoreApplication::instance());
}

int CKastrelApp::InitInstance(const QStringList &arguments)
{
    // The registry key of the program's own profile and the desktop entry it is known by.
    setOrganizationName(QStringLiteral("Korrimat"));
    setApplicationName(QStringLiteral("Kastrel"));
    setDesktopFileName(QStringLiteral("kastrel"));
    // Every window of the program, the map windows among them, carries its icon.
    setWindowIcon(QIcon(QStringLiteral(":/icons/kastrel.svg")));
    m_bFirstFileNew = 1;

    // A fresh announcer per start-up: a voice table is filled once per announcer.
    m_pSpeech.reset();
    m_pSpeech =
        std::make_unique<SpeechState>(m_fnCreateSpeechEngine ? m_fnCreateSpeechEngine() : nullptr);
    m_pSpeech->announcer.InstallSpeechEngine();

    m_strSocketDescription = std::string(Platform::StartSocketLayer()) + "\r\n";

    // Before the first map and before the frame, which reads its placement and colours.
    WriteDefaultSettings();
    InstallServices();

    m_pMainFrame = std::make_unique<CMainFrame>(&m_services);
    ApplyMainWindowPlacement(m_pMainFrame.get());
    ConnectCommands();

    // Before the first map, so it is on the page from its first reading.
    m_pStatusPage = std::make_unique<CDesktopStatusPage>();
    m_pStatusPage->ApplySettings();

    // ".ksm" files reach us through the desktop entry and MIME type installed with the
    // program; nothing to register at run time.

    const QString mapFile = MapFileFromCommandLine(arguments);
    const int carriedOut = mapFile.isEmpty() ? (OnFileNew(), 1) : OpenMapFile(mapFile);
    // The no-map setting is about start-up only: a later File New always makes a map, also
    // after a start-up that opened a file.
    m_bFirstFileNew = 0;
    if (!carriedOut) {
        m_pMainFrame.reset();
        return 0;
    }

    m_pSpeech->announcer.InitSpeech();

    m_pMainFrame->show();
    return 1;
}

int CKastrelApp::ExitInstance()
{
    // The frame goes first: it saves its placement and the log window's layout.
    m_pMainFrame.reset();
    m_pStatusPage.reset();
    m_pHelpLauncher->CloseHelp();
    m_pSpeech->announcer.ExitSpeech();
    return 0;
}

uint32_t CKastrelApp::GetSetting(int index, int *found)
{
    return CSettings::GetSetting(index, found);
}

void CKastrelApp::SetSetting(int index, uint32_t value)
{
    CSettings::SetSetting(index, value);
}

std::string CKastrelApp::GetVoiceSetting()
{
    return CSettings::GetVoiceSetting();
}

void CKastrelApp::SetVoiceSetting(const std::string &voice)
{
    CSettings::SetVoiceSetting(voice);
}

std::string CKastrelApp::GetDefaultCommunity()
{
    return CSettings::GetDefaultCommunity();
}

void CKastrelApp::SetDefaultCommunity(const std::string &community)
{
    CSettings::SetDefaultCommunity(community);
}

void CKastrelApp::GetMailSettings(std::string &server, std::string &recipients, std::string &sender)
{
    CSettings::GetMailSettings(server, recipients, sender);
}

void CKastrelApp::SetMailSettings(const std::string &server, const std::string &recipients,
                                  const std::string &sender)
{
    CSettings::SetMailSettings(server, recipients, sender);
}

void CKastrelApp::WriteDefaultSettings()
{
    if (!CSettings::WriteDefaultSettings())
        qCWarning(lcApp) << "not every default setting could be written";
}

std::string CKastrelApp::GetProgramDirectory()
{
    return Platform::WritableProgramDirectory();
}

bool CKastrelApp::NoMapAtStartUp(uint32_t pollOpt)
{
    return LowHalf(pollOpt) != 0;
}

QString CKastrelApp::MapFileFromCommandLine(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-')) && !argument.isEmpty())
            return argument;
    }
    return QString();
}

ISpeechControl *CKastrelApp::GetSpeechControl() const
{
    return &m_pSpeech->control;
}

void CKastrelApp::Speak(const std::string &text)
{
    m_pSpeech->announcer.Speak(text);
}

// The services every frame, map view and dialog of this program is handed. A tool is
// installed by setting its member here (m_services.fnPing = ...); until then its commands
// are disabled.
void CKastrelApp::InstallServices()
{
    m_services = CKastrelServices();
    m_pPrompts =
        std::make_unique<CDialogPrompts>([this](int topic) { m_pHelpLauncher->StartHelp(topic); });
    m_services.pPrompts = m_pPrompts.get();
    // Database failures reach the user as a message box over the frame; without the frame
    // (start-up failed, or after exit) they go to the log.
    m_services.fnHistoryMessage = [this](const std::string &text) {
        if (m_pMainFrame)
            m_pPrompts->ShowMessage(m_pMainFrame.get(), QStringLiteral("Veltrax"), ToQString(text),
                                    MessageKind::Warning);
        else
            ShowHistoryMessage({}, text);
    };
    m_services.fnDefaultCommunity = [] { return CSettings::GetDefaultCommunity(); };
    m_services.fnMibBrowser = &OpenMibBrowser;
    InstallNetworkTools(m_services);
    InstallMapWizard(m_services);
    m_services.fnSnmpCommand = [this](QWidget *parent, const CDeviceItem *device) {
        CSnmpCommandDlg dialog(GetProgramDirectory(), parent);
        if (device) {
            dialog.SetHost(device->m_strAddress);
            dialog.SetCommunity(device->m_strCommunity);
            dialog.SetSecurity(device->m_snmpSecurity);
        }
        dialog.m_pPrompts = m_services.pPrompts;
        dialog.exec();
    };

    // The drawing objects' dialogs, the star's centre prompt and the device sheet.
    m_pPropertyDialogs = std::make_unique<CDrawingDialogs>(m_services.pPrompts);
    m_services.pPropertyDialogs = m_pPropertyDialogs.get();

    CDeviceSheetHooks sheet;
    sheet.pPrompts = m_services.pPrompts;
    sheet.fnMailAddressDialog = [prompts = m_services.pPrompts](QWidget *parent) {
        CMailAddressDlg::AskForMailSettings(parent, prompts);
    };
    sheet.fnDefaultCommunity = m_services.fnDefaultCommunity;
    sheet.fnSaveSnmpSecurity = [this](const CDeviceItem &device) {
        CKastrelView *view = GetActiveView();
        return !view || view->SaveSnmpSettings(device);
    };
    // The SNMP page picks its objects in the MIB browser, as a window of the page's own.
    sheet.fnOpenSnmpPicker = [](QWidget *owner, const CSnmpPickerRequest &request,
                                CSnmpPickerReplies replies) -> QWidget * {
        auto *browser = new CMibViewer;
        browser->m_strTitle = request.strTitle;
        browser->m_strHost = request.strHost;
        // Copied when the window opens.
        browser->m_pszCommunity = request.strCommunity.c_str();
        browser->m_security = request.security;
        browser->m_dwTimeout = request.dwTimeout;
        browser->m_strMibFile = request.strMibFile;
        browser->m_strProgramDir = request.strProgramDir;
        QObject::connect(browser, &CMibViewer::MibObject, browser,
                         [fn = replies.fnObject](const QString &name, const QString &objId) {
                             if (fn)
                                 fn(name, objId);
                         });
        QObject::connect(
            browser, &CMibViewer::MibDescription, browser,
            [fn = replies.fnDescription](const QString &name, const QString &description) {
                if (fn)
                    fn(name, description);
            });
        QObject::connect(browser, &CMibViewer::MibClosed, browser,
                         [fn = replies.fnClosed](const QString &) {
                             if (fn)
                                 fn();
                         });
        browser->Create(owner);
        browser->show();
        return browser;
    };
    m_services.fnAddHost = [sheet](QWidget *parent, uint32_t &colour) {
        return RunAddDeviceSheet(parent, colour, sheet);
    };
    m_pPropertyDialogs->fnEditHost = [sheet](QWidget *parent, CHostDialogData &data) {
        return RunDeviceSheet(parent, ToQString(data.strCaption), data.pDevice, data.crLabel,
                              sheet);
    };
}

// The frame's menus and toolbars carry these commands; the application object runs them.
void CKastrelApp::ConnectCommands()
{
    const std::pair<int, void (CKastrelApp::*)()> commands[] = {
        {ID_FILE_NEW, &CKastrelApp::OnFileNew},
        {ID_FILE_OPEN, &CKastrelApp::OnFileOpen},
        {ID_FILE_SAVE, &CKastrelApp::OnFileSave},
        {ID_FILE_SAVE_AS, &CKastrelApp::OnFileSaveAs},
        {ID_PROGRAM_OPTIONS, &CKastrelApp::OnProgramOptions},
        {ID_APP_ABOUT, &CKastrelApp::OnAppAbout},
    };
    for (const auto &[id, handler] : commands)
        m_pMainFrame->SetCommandHandler(id, [this, handler] { (this->*handler)(); });
    connect(m_pMainFrame->GetRecentFileMenu(), &CRecentFileMenu::FileChosen, this,
            [this](const QString &path) { OpenMapFile(path); });
}

void CKastrelApp::OnFileNew()
{
    if (m_bFirstFileNew) {
        m_bFirstFileNew = 0;
        if (NoMapAtStartUp(GetSetting(CSettings::PollOpt)))
            return;
    }
    CreateNewMap();
}

void CKastrelApp::OnProgramOptions()
{
    const int result = CProgramOptionsDlg::RunProgramOptions(GetSpeechControl(),
                                                             m_pMainFrame.get(), m_services.pPrompts);
    // A new port or address of the status page takes effect at once.
    if (result == QDialog::Accepted && m_pStatusPage)
        m_pStatusPage->ApplySettings();
}

void CKastrelApp::OnAppAbout()
{
    CAboutDlg dialog(m_pMainFrame.get());
    dialog.exec();
}

int CKastrelApp::OpenMapFile(const QString &path)
{
    if (m_fnOpenMapFile)
        return m_fnOpenMapFile(path);
    return OpenMapDocument(path);
}

int CKastrelApp::CreateNewMap()
{
    if (m_fnNewMap)
        return m_fnNewMap();
    return NewMapDocument();
}

void CKastrelApp::ShowMapView(CKastrelView *view)
{
    if (m_pStatusPage)
        m_pStatusPage->Attach(view);
    view->SetSpeaker([this](const std::string &text) { Speak(text); });
    auto *child = new CChildFrame;
    child->SetView(view);
    QMdiArea *area = m_pMainFrame->GetMdiArea();
    const bool first = area->subWindowList().isEmpty();
    area->addSubWindow(child);
    child->setWindowIcon(windowIcon());
    // The view has no size of its own: without one a new map's window would show only its
    // title bar. The first map fills the work area (maximised, so it keeps filling it when
    // the frame is shown or resized); later ones open smaller beside it. A map read from a
    // file takes its stored placement on its start-up tick.
    if (first) {
        child->showMaximized();
    } else {
        const QSize room = area->viewport()->size();
        child->resize(std::max(room.width() * 3 / 4, MAP_WINDOW_MIN_WIDTH),
                      std::max(room.height() * 3 / 4, MAP_WINDOW_MIN_HEIGHT));
        child->show();
    }
    m_pMainFrame->GetMdiArea()->setActiveSubWindow(child);
}

int CKastrelApp::NewMapDocument()
{
    if (!m_pMainFrame)
        return 0;
    const QString title = QStringLiteral("New Map%1").arg(++m_nNewMapCount);
    auto document =
        std::make_unique<CKastrelDoc>(GetProgramDirectory(), m_services.fnHistoryMessage);
    // The document has shown why it failed.
    if (!document->OnNewDocument(title.toStdString()))
        return 0;
    auto *view = new CKastrelView(std::move(document), m_pMainFrame.get(), m_services);
    view->SetTitle(title);
    ShowMapView(view);
    return 1;
}

QString CKastrelApp::MapUnreadableReason(const QString &path, bool &gone)
{
    gone = false;
    // The system's own reason ("Permission denied"), not a guess from what stat could see: a
    // folder the user may not enter hides a file that is there. Non-blocking, so that a pipe
    // in the map's place cannot hold the program.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        gone = error == ENOENT;
        return gone ? QStringLiteral("the file does not exist")
                    : QString::fromLocal8Bit(std::strerror(error));
    }
    ::close(fd);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("it is not a file");
    return QString();
}

int CKastrelApp::OpenMapDocument(const QString &path)
{
    if (!m_pMainFrame || path.isEmpty())
        return 0;
    const QString canonical = QFileInfo(path).absoluteFilePath();
    // A map open already is brought to the front rather than opened twice: two views
    // would write one file and share one history.
    for (QMdiSubWindow *window : m_pMainFrame->GetMdiArea()->subWindowList()) {
        auto *child = qobject_cast<CChildFrame *>(window);
        CKastrelView *view = child ? child->GetView() : nullptr;
        if (view && view->GetDocument() && !view->GetDocument()->IsNewMap() &&
            QFileInfo(QString::fromStdString(view->GetDocument()->GetMapPath())) ==
                QFileInfo(canonical)) {
            m_pMainFrame->GetMdiArea()->setActiveSubWindow(window);
            CRecentFileList().Add(canonical);
            return 1;
        }
    }
    // A map that is not there (a mistyped name, a recent file that has gone) is not opened
    // as an empty one: that would leave a history database beside a map that does not exist.
    bool gone = false;
    const QString reason = MapUnreadableReason(canonical, gone);
    if (!reason.isEmpty()) {
        m_services.GetPrompts().ShowMessage(m_pMainFrame.get(), QStringLiteral("Veltrax"),
                                            QStringLiteral("The map %1 cannot be opened: %2.")
                                                .arg(QDir::toNativeSeparators(canonical), reason),
                                            MessageKind::Warning);
        // Only a map that is gone leaves the list; one the user may not read yet stays.
        if (gone)
            CRecentFileList().Remove(canonical);
        return 0;
    }
    auto document =
        std::make_unique<CKastrelDoc>(GetProgramDirectory(), m_services.fnHistoryMessage);
    if (!document->OnOpenDocument(canonical.toStdString()))
        return 0;
    auto *view = new CKastrelView(std::move(document), m_pMainFrame.get(), m_services);
    view->SetTitle(QFileInfo(canonical).fileName());
    ShowMapView(view);
    CRecentFileList().Add(canonical);
    return 1;
}

void CKastrelApp::OpenHandedOverMap(const QString &path)
{
    if (!m_pMainFrame)
        return;
    m_pMainFrame->raise();
    m_pMainFrame->activateWindow();
    OpenMapFile(path);
}

CKastrelView *CKastrelApp::GetActiveView() const
{
    if (!m_pMainFrame)
        return nullptr;
    auto *child = qobject_cast<CChildFrame *>(m_pMainFrame->GetMdiArea()->activeSubWindow());
    return child ? child->GetView() : nullptr;
}

void CKastrelApp::OnFileOpen()
{
    const QString path = QFileDialog::getOpenFileName(m_pMainFrame.get(), QStringLiteral("Open"),
                                                      CRecentFileList::StartFolder(),
                                                      QString::fromLatin1(MAP_FILE_FILTER));
    if (!path.isEmpty())
        OpenMapFile(path);
}

void CKastrelApp::OnFileSave()
{
    if (CKastrelView *view = GetActiveView())
        view->OnFileSave();
}

void CKastrelApp::OnFileSaveAs()
{
    if (CKastrelView *view = GetActiveView())
        view->OnFileSaveAs();
}
