/*
 * Parses the headless command line, then runs a set of maps from start to an orderly end. Start
 * opens the maps, puts up the web server and sets the maps monitoring; the maps share one board
 * and one speech announcer. Ending has two stages: Stop halts the polling and starts a deadline,
 * and Finish closes everything once each map is ready or the deadline has passed. Finish emits
 * Stopped, which RunHeadless turns into the exit of the event loop.
 */
#include "app/HeadlessMonitor.h"

#include "app/HeadlessMap.h"
#include "app/JournalLog.h"
#include "app/MapPublisher.h"
#include "app/TerminationWatcher.h"
#include "monitor/SpeechAnnouncer.h"
#include "platform/Settings.h"
#include "platform/SocketError.h"
#include "web/StatusBoard.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"
#include "web/WebToken.h"

#include <QApplication>
#include <QFileInfo>

#include <cstring>

using namespace JournalLog;

// Expects the list without the program name, which would be taken for a map. The first error ends
// the parsing, so strError must be checked before the other fields are used.
CHeadlessOptions CHeadlessOptions::Parse(const QStringList &arguments)
{
    CHeadlessOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Returns the argument after the option and moves i onto it, so the loop does not read it
        // again: in "--web-port 8080 a.ksm" the next round sees a.ksm.
        auto value = [&](const char *name) {
            if (i + 1 >= arguments.size()) {
                options.strError = QStringLiteral("%1 needs a value").arg(QLatin1String(name));
                return QString();
            }
            return arguments[++i];
        };
        if (argument == QLatin1String("--headless")) {
            continue;
        } else if (argument == QLatin1String("--speak")) {
            options.bSpeak = true;
        } else if (argument == QLatin1String("--log-checks")) {
            options.bLogChecks = true;
        } else if (argument == QLatin1String("--web-port")) {
            bool ok = false;
            const int port = value("--web-port").toInt(&ok);
            if (!ok || port < 0 || port > CWebSettings::WEB_MAX_PORT)
                options.strError = QStringLiteral("--web-port takes a port from 0 (no page) to 65535");
            options.nWebPort = port;
        } else if (argument == QLatin1String("--web-address")) {
            options.strWebAddress = value("--web-address").toStdString();
            if (!CWebSettings::IsAddress(options.strWebAddress))
                options.strError = QStringLiteral("--web-address takes an IPv4 or IPv6 address");
        } else if (argument.startsWith(QLatin1String("--"))) {
            options.strError = QStringLiteral("unknown option %1").arg(argument);
        } else {
            options.maps << argument;
        }
        if (!options.strError.isEmpty())
            return options;
    }
    if (options.maps.isEmpty())
        options.strError = QStringLiteral("no map file named");
    return options;
}

// Looks at the raw argv, so it needs no QApplication and can be asked before one is made. The
// match is exact and argv[0] is left out.
bool CHeadlessOptions::IsHeadless(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

CHeadlessMonitor::CHeadlessMonitor(CHeadlessOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_pBoard(std::make_unique<CStatusBoard>())
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        Write(LOG_PRIORITY_WARNING, "Devices still out when the monitor ended: their results are lost.");
        Finish();
    });
    m_pTermination = new CTerminationWatcher(this);
    connect(m_pTermination, &CTerminationWatcher::Terminate, this, [this](int number) {
        Write(LOG_PRIORITY_NOTICE, std::string("Ending on signal ") + strsignal(number) + ".");
        Stop();
    });
}

// Covers an end without Stop, such as a failed Start; after an ordinary end m_bFinished makes this
// do nothing.
CHeadlessMonitor::~CHeadlessMonitor()
{
    Finish();
}

bool CHeadlessMonitor::Start()
{
    if (m_options.bSpeak) {
        m_pSpeech = std::make_unique<CSpeechAnnouncer>();
        m_pSpeech->InstallSpeechEngine();
        m_pSpeech->InitSpeech();
    }
    auto speak = [this](const std::string &text) {
        if (m_pSpeech)
            m_pSpeech->Speak(text);
    };
    CMapPublisher::PublishImages(*m_pBoard);
    for (const QString &path : m_options.maps) {
        const std::string absolute = QFileInfo(path).absoluteFilePath().toStdString();
        auto map = std::make_unique<CHeadlessMap>(absolute, m_pBoard.get(), speak,
                                                  m_options.bLogChecks);
        if (!map->Open())
            continue;
        // Queued: the monitor tells from inside its own call, and finishing destroys it.
        connect(
            map.get(), &CHeadlessMap::ReadyChanged, this,
            [this] {
                // Ignored until Stop has been called, so a ready map does not end a running
                // monitor.
                if (m_bStopping)
                    FinishWhenReady();
            },
            Qt::QueuedConnection);
        m_maps.push_back(std::move(map));
    }
    if (m_maps.empty()) {
        Write(LOG_PRIORITY_ERR, "No map to monitor.");
        return false;
    }
    // The opened maps have been published to the board by now, so the page does not start out
    // empty.
    StartWebServer();
    for (const auto &map : m_maps) {
        map->Start();
        Write(LOG_PRIORITY_NOTICE, "Monitoring " + map->GetPath() + " (" +
                                       std::to_string(map->GetDeviceCount()) + " devices).");
    }
    return true;
}

void CHeadlessMonitor::StartWebServer()
{
    int port = m_options.nWebPort;
    // An explicit 0 on the command line means no page, but a 0 from the settings falls back to
    // WEB_HEADLESS_PORT, so leaving the option out still gives a page.
    if (port < 0) {
        port = CWebSettings::GetPort();
        if (port == 0)
            port = CWebSettings::WEB_HEADLESS_PORT;
    }
    if (port == 0)
        return;
    CWebServerOptions options;
    options.strAddress =
        m_options.strWebAddress.empty() ? CWebSettings::GetAddress() : m_options.strWebAddress;
    options.nPort = port;
    std::string error;
    options.strToken = CWebToken::LoadOrCreate({}, &error);
    if (options.strToken.empty())
        Write(LOG_PRIORITY_WARNING, "No access token (" + error +
                                        "): only clients on loopback see the status page.");
    m_pServer = std::make_unique<CWebServer>(*m_pBoard, options);
    if (!m_pServer->Start(&error)) {
        // The page is a view of the monitor: without it monitoring goes on.
        Write(LOG_PRIORITY_ERR, "No status page: " + error + ".");
        m_pServer.reset();
        return;
    }
    // A colon marks an IPv6 address, which a URL needs in brackets so that its colons are not
    // taken for the one before the port.
    const bool v6 = options.strAddress.find(':') != std::string::npos;
    Write(LOG_PRIORITY_NOTICE, "Status page at http://" + (v6 ? "[" + options.strAddress + "]" : options.strAddress) +
                                   ":" + std::to_string(m_pServer->GetPort()) + "/");
}

int CHeadlessMonitor::GetWebPort() const
{
    return m_pServer ? m_pServer->GetPort() : 0;
}

void CHeadlessMonitor::Stop()
{
    if (m_bStopping)
        return;
    m_bStopping = true;
    for (const auto &map : m_maps)
        map->StopMonitoring();
    // Started before the check: if the maps are all ready, Finish stops the timer at once. In the
    // other order it would be left running and later warn of lost results.
    m_deadline.start(STOP_DEADLINE_MS);
    FinishWhenReady();
}

// Called by Stop and again on each ReadyChanged after that; a single map still waiting puts the
// end off.
void CHeadlessMonitor::FinishWhenReady()
{
    for (const auto &map : m_maps) {
        if (!map->IsReady())
            return;
    }
    Finish();
}

void CHeadlessMonitor::Finish()
{
    if (m_bFinished)
        return;
    // Set before anything is closed, so that a later caller, be it a queued ReadyChanged or the
    // destructor, returns at once.
    m_bFinished = true;
    m_deadline.stop();
    // The pages first: nothing reads the maps while they close.
    if (m_pServer)
        m_pServer->Stop();
    m_pServer.reset();
    for (const auto &map : m_maps)
        map->Close();
    m_maps.clear();
    if (m_pSpeech) {
        m_pSpeech->WaitUntilIdle(1000);
        m_pSpeech->ExitSpeech();
    }
    emit Stopped();
}

// Returns 2 for a bad command line, 1 when no map could be opened and otherwise the event loop's
// code, which is 0 after Stopped.
int RunHeadless(int argc, char **argv)
{
    // No display is used, whatever the environment names: the map pictures are drawn
    // offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korrimat"));
    QApplication::setApplicationName(QStringLiteral("Kastrel"));
    JournalLog::InstallMessageHandler();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    CHeadlessOptions options = CHeadlessOptions::Parse(arguments);
    if (!options.strError.isEmpty()) {
        Write(LOG_PRIORITY_ERR, "Kastrel --headless: " + options.strError.toStdString());
        Write(LOG_PRIORITY_ERR, "usage: Kastrel --headless [--speak] [--log-checks] [--web-port N] "
                                "[--web-address A] MAP.ksm ...");
        return 2;
    }
    Platform::StartSocketLayer();
    Platform::CSettings::WriteDefaultSettings();

    CHeadlessMonitor monitor(options);
    // Queued, so that the exit is carried out by the running event loop; an exit called before
    // exec has no effect.
    QObject::connect(&monitor, &CHeadlessMonitor::Stopped, &application,
                     [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    if (!monitor.Start())
        return 1;
    return QApplication::exec();
}
