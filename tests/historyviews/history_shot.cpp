// Takes the screenshots of the log window's history views for docs/: a loopback device is
// monitored for a few polls (real rows from the poll cycle) on top of a generated month of
// history, then the Current Status, History and Statistics tabs are pictured. Not a test:
// scripts/history-shots.sh runs it under Xvfb in its own network namespace, with snmpd on
// 127.0.0.1. Usage: history_shot <output folder>

#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryStatements.h"
#include "history/KastrelDoc.h"
#include "historyviews/GraphPanel.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/common/TestPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>

using Platform::CSettings;

namespace {

constexpr std::time_t DAY = 86400;

// Keeps the event loop turning instead of sleeping, so timers, sockets and repaints go on during
// the wait.
void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Asks done before looking at the clock, so a condition that already holds returns true at once.
// Events are handled between two checks, which lets the awaited state change; after ms
// milliseconds it gives up with false.
bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A month of what the poll cycle would have written for the device, ending a minute ago.
void Generate(CHistoryDatabase *database, const CDeviceItem &device, const std::string &object)
{
    const std::time_t end = Platform::CClock::Now() - 60;
    const std::time_t start = end - 30 * DAY;
    // One transaction holds the whole month: 10800 echo rows (30 days of 240 s steps), 12 status
    // rows and 2880 SNMP rows.
    database->Execute("begin");
    for (std::time_t t = start; t < end; t += 240) {
        // The hour is counted in UTC. The sine is above zero between 7 and 19 and peaks at 13, so
        // rtt runs from about 2 at night to about 8 at midday; max cuts off the negative half.
        const double hour = double((t % DAY)) / 3600.0;
        // Busier in the working day, a slow week in the middle, a few unanswered echoes.
        double rtt = 2.0 + 6.0 * std::max(0.0, std::sin((hour - 7.0) / 12.0 * M_PI)) +
                     0.15 * double((t / 240) % 3);
        // Adds 9 to samples strictly between day 12 and day 14 of the month.
        if (t > start + 12 * DAY && t < start + 14 * DAY)
            rtt += 9.0;
        // The slot number t / 240 grows by one per pass, so one row in 397 gets -1, the value of
        // an unanswered echo.
        if ((t / 240) % 397 == 0)
            rtt = -1;
        WriteRecord(*database, CResponseSample{device.m_nDeviceId, rtt, t});
    }
    // The web service was down for a few spells.
    for (int spell = 0; spell < 6; ++spell) {
        // Spell 0 starts on day 2 at 9 hours after the start time, spell 5 on day 27 at 14 hours.
        // They last 1, 2, 3, 1, 2 and 3 hours, so the last is up again before the month ends.
        const std::time_t down = start + DAY * (2 + spell * 5) + 3600 * (spell + 9);
        WriteRecord(*database,
                    CStatusChange{device.m_nDeviceId, "http", "Down", FormatHistoryTime(down)});
        WriteRecord(*database, CStatusChange{device.m_nDeviceId, "http", "Up",
                                             FormatHistoryTime(down + 3600 * (1 + spell % 3))});
    }
    for (std::time_t t = start; t < end; t += 900) {
        const double hour = double((t % DAY)) / 3600.0;
        const int day = int((t - start) / DAY);
        // Swings by 4 around 22, highest at 15 and lowest at 3 o'clock UTC, plus 0 to 1.5 by day:
        // about 18 to 28, inside the 0 to 40 set for the object in main.
        const int value =
            int(std::lround(22 + 4 * std::sin((hour - 9.0) / 24.0 * 2 * M_PI) + day % 4 * 0.5));
        // One reading in 211 is stored as unanswered, with the text and the result 0 changed
        // together.
        const bool failed = (t / 900) % 211 == 0;
        WriteRecord(*database,
                    CSnmpReading{device.m_nDeviceId, failed ? "No Respond" : std::to_string(value),
                                 FormatHistoryTime(t), object, failed ? 0 : 1, 2});
    }
    database->Execute("commit");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    // Declared before the window, so the folder and the data in it are removed after the window is
    // gone.
    QTemporaryDir program;
    QDir().mkpath(program.filePath(QStringLiteral("data")));
    QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                program.filePath(QStringLiteral("data/Sklarin.mdb")));
    CSettings::SetSetting(CSettings::TimeOut, 750);
    CSettings::SetSetting(CSettings::PollOpt, 1u << 16);
    CTestPrompts prompts;
    CKastrelServices services;
    services.pPrompts = &prompts;

    // Port 0 lets the system choose a free port; the http service below is given that port, so it
    // finds something listening.
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost, 0);

    auto frame = std::make_unique<CMainFrame>();
    frame->resize(1260, 900);
    frame->move(0, 0);
    frame->show();
    CLogBar *bar = frame->GetLogBar();
    bar->SetDockedHeight(360);

    auto document = std::make_unique<CKastrelDoc>(program.path().toStdString() + '/');
    if (!document->OnNewDocument("New Map1"))
        return 1;
    // The view takes the document over and the local pointer is empty from here on; later code
    // reaches it through GetDocument.
    auto *view = new CKastrelView(std::move(document), frame.get(), services);
    view->SetTitle(QStringLiteral("New Map1"));
    view->SetSpeaker([](const std::string &) {});
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->resize(600, 380);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    if (!WaitFor([view] { return view->IsStartedUp(); }, 10000))
        return 1;

    // The same name goes to AddSnmpObject and to Generate, so generated and polled readings belong
    // to one object.
    const std::string object = "cabinetTemperature.0";
    CRefPtr<CDeviceItem> web = MakeRef<CDeviceItem>();
    web->SetHostName("web");
    web->SetAddress("127.0.0.1");
    web->m_strCommunity = "public";
    web->AddService("http", listener.serverPort(), 1);
    web->AddService("smtp", 1, 1); // nothing listens: it goes down
    CSnmpObjectSettings settings;
    settings.nDataMode = SNMP_MODE_ABSOLUTE;
    settings.fMinimum = 0;
    settings.fMaximum = 40;
    web->AddSnmpObject("1.3.6.1.4.1.8072.9999.2.0", object, settings);
    view->AddDevice(web, 0);
    CDeviceItem *device = view->GetCanvas()->GetDeviceByName("web");
    CHistoryDatabase *database = view->GetDocument()->GetDatabase();
    Generate(database, *device, object);

    // A few real polls: the device's first result, the services' changes, two echo rows.
    CMapMonitor *monitor = view->GetMonitor();
    // The same command starts monitoring here and stops it after the wait, which must handle
    // events for the polls to run. The pictures are taken even if the monitor is not ready within
    // 20 seconds.
    view->GetCommand(ID_MONITOR)->trigger();
    Wait(9000);
    view->GetCommand(ID_MONITOR)->trigger();
    WaitFor([monitor] { return monitor->IsReady(); }, 20000);

    frame->OnSelectedDevice(database, device);
    QTabBar *tabs = bar->GetTabBar();
    CGraphPanel *panel = bar->GetGraphPanel();
    // Waits before grabbing so that the chosen tab has time to load and paint. A picture that
    // cannot be written is reported on stderr and the others still follow.
    auto shoot = [&](const char *name) {
        Wait(400);
        const QString path = out + QStringLiteral("/history-%1.png").arg(QLatin1String(name));
        if (!frame->grab().save(path))
            std::fprintf(stderr, "history_shot: cannot write %s\n", qPrintable(path));
    };
    tabs->setCurrentIndex(CLogBar::TAB_STATUS);
    shoot("status");
    tabs->setCurrentIndex(CLogBar::TAB_HISTORY);
    shoot("events");
    tabs->setCurrentIndex(CLogBar::TAB_STATISTICS);
    // The positions depend on what the device was given above: 0 is pictured as echo, 1 as service
    // and 3 as SNMP object.
    panel->GetItemList()->setCurrentItem(panel->GetItemList()->topLevelItem(0));
    shoot("graph-echo");
    panel->GetItemList()->setCurrentItem(panel->GetItemList()->topLevelItem(1));
    shoot("graph-service");
    panel->GetItemList()->setCurrentItem(panel->GetItemList()->topLevelItem(3));
    shoot("graph-snmp");
    panel->GetItemList()->setCurrentItem(panel->GetItemList()->topLevelItem(0));
    bar->GetButton(CLogBar::IDC_TABLE_MODE)->click();
    shoot("table");

    // The window goes while the services, the listener and the temporary folder still exist.
    frame.reset();
    return 0;
}
