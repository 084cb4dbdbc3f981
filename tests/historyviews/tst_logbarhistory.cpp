// The history views in the log bar: what the bar hands them, its buttons on the Statistics
// tab, the colours, and following a monitored device on loopback without reselecting it.

#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryStatements.h"
#include "history/KastrelDoc.h"
#include "historyviews/EventList.h"
#include "historyviews/GraphPanel.h"
#include "historyviews/SampleTableModel.h"
#include "historyviews/StatusList.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QScopeGuard>
#include <QTabBar>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Platform::CSettings;

namespace {

// An upper limit for each wait on the monitor, not a fixed delay: the waits end as soon as their
// condition holds.
constexpr int RUN_LIMIT_MS = 60000;

// Sends a real mouse click to the middle of the tab, so the bar reacts as it would to a user.
// tabRect() and mouseClick() both use the tab bar's own coordinates.
void ClickTab(CLogBar *bar, int index)
{
    QTabBar *tabs = bar->GetTabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

} // namespace

// Every test gets a new main frame, while the configuration and program directories serve the
// whole run. Settings stored by one test are therefore not undone for the next.
class tst_LogBarHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_program.isValid());
        // Set before the first main frame is created, so configuration looked up through this
        // variable goes to the temporary directory and not to the user's own.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        const QString program = m_program.path() + QLatin1Char('/');
        // QFile::copy does not create missing directories, so "data" has to exist first.
        // followsMonitoring passes this same program directory to its document.
        QVERIFY(QDir().mkpath(program + QStringLiteral("data")));
        QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                            program + QStringLiteral("data/Sklarin.mdb")));
    }

    void init()
    {
        m_frame.reset(new CMainFrame);
        m_frame->resize(1100, 700);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        // The bar is borrowed from the frame. The pointer is valid only until the frame is reset,
        // and is fetched anew for each test.
        m_bar = m_frame->GetLogBar();
        m_bar->SetDockedHeight(300);
    }
    // After followsMonitoring the frame is already gone, and resetting an empty pointer does
    // nothing.
    void cleanup() { m_frame.reset(); }

    void showDeviceFillsTheViews()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("map.mdb").toStdString();
        std::string error;
        QVERIFY2(CopyFileExclusive(HISTORY_TEMPLATE_PATH, path, &error), error.c_str());
        CHistoryDatabase database;
        QVERIFY(database.Open(path));
        // One event and one response sample for device 3, written before the device is selected so
        // that selecting it has something to load.
        QVERIFY(WriteRecord(database, CStatusChange{3, "10.0.0.3", "Up", "2026-12-18, 10:00:00"}));
        QVERIFY(WriteRecord(database, CResponseSample{3, 12, Platform::CClock::Now()}));
        CDeviceItem device;
        device.m_nDeviceId = 3;
        device.m_strHostName = "printer";
        device.m_crStatus = STATUS_GREEN;
        device.m_strLastResponse = "2026-12-18, 10:00:00";
        device.AddService("ipp", 631, 1);

        m_frame->OnSelectedDevice(&database, &device);
        QCOMPARE(m_bar->GetDeviceId(), 3);
        // Two status rows, the device and its service "ipp". The graph panel's item list has two
        // entries as well, while the event list and the sample table each hold the one record
        // written above.
        QCOMPARE(m_bar->GetStatusList()->topLevelItemCount(), 2);
        QCOMPARE(m_bar->GetEventList()->topLevelItemCount(), 1);
        QCOMPARE(m_bar->GetGraphPanel()->GetItemList()->topLevelItemCount(), 2);
        QCOMPARE(m_bar->GetGraphPanel()->GetSampleModel()->rowCount(), 1);

        // On the Statistics tab the buttons act on the graph panel.
        ClickTab(m_bar, CLogBar::TAB_STATISTICS);
        // Printing and saving need only samples. Clearing needs selected rows, and none are
        // selected yet.
        QVERIFY(m_bar->GetButton(CLogBar::IDC_LOG_PRINT)->isEnabled());
        QVERIFY(m_bar->GetButton(CLogBar::IDC_LOG_SAVE)->isEnabled());
        QVERIFY(!m_bar->GetButton(CLogBar::IDC_LOG_CLEAR)->isEnabled());
        QTest::mouseClick(m_bar->GetButton(CLogBar::IDC_TABLE_MODE), Qt::LeftButton);
        QCOMPARE(m_bar->GetGraphPanel()->GetTableMode(), 1);
        QVERIFY(m_bar->GetGraphPanel()->GetSampleTable()->isVisible());
        // Selecting a row is enough to enable both buttons; the bar has to follow the table's
        // selection for this.
        m_bar->GetGraphPanel()->GetSampleTable()->selectRow(0);
        QVERIFY(m_bar->GetButton(CLogBar::IDC_LOG_CLEAR)->isEnabled());
        QVERIFY(m_bar->GetButton(CLogBar::IDC_LOG_COPY)->isEnabled());
        QTest::mouseClick(m_bar->GetButton(CLogBar::IDC_LOG_CLEAR), Qt::LeftButton);
        QCOMPARE(m_bar->GetGraphPanel()->GetSampleModel()->rowCount(), 0);
        // The sample is gone from the database as well as from the model, which leaves nothing to
        // print.
        QCOMPARE(QueryRows(path, "select count(*) from performdata"), QStringList{"0"});
        QVERIFY(!m_bar->GetButton(CLogBar::IDC_LOG_PRINT)->isEnabled());

        // A colour chosen in one list reaches every view of the bar.
        emit m_bar->GetEventList()->BackColorChosen(0x00FFFF);
        // The signal is emitted by hand in place of a choice in the menu. The bar keeps the colour
        // itself and passes it to the other list and the graph panel.
        QCOMPARE(m_bar->GetBackColor(), uint32_t(0x00FFFF));
        QCOMPARE(m_bar->GetStatusList()->GetBackColor(), uint32_t(0x00FFFF));
        QCOMPARE(m_bar->GetGraphPanel()->GetBackColor(), uint32_t(0x00FFFF));
        // The same route in the other direction, from the graph panel to a list.
        emit m_bar->GetGraphPanel()->TextColorChosen(0x0000FF);
        QCOMPARE(m_bar->GetEventList()->GetTextColor(), uint32_t(0x0000FF));

        // Afterwards the lists are empty and the graph panel no longer holds the database pointer,
        // which matters because the database is a local of this test.
        m_bar->Reset();
        QCOMPARE(m_bar->GetStatusList()->topLevelItemCount(), 0);
        QCOMPARE(m_bar->GetEventList()->topLevelItemCount(), 0);
        QCOMPARE(m_bar->GetGraphPanel()->GetItemList()->topLevelItemCount(), 0);
        QVERIFY(!m_bar->GetGraphPanel()->GetDatabase());
    }

    // A poll of the shown device: the status list follows at once, the history views once the
    // report has returned, each reading only what is new.
    void showingAgainRefreshesLater()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("map.mdb").toStdString();
        std::string error;
        QVERIFY2(CopyFileExclusive(HISTORY_TEMPLATE_PATH, path, &error), error.c_str());
        CHistoryDatabase database;
        QVERIFY(database.Open(path));
        CDeviceItem device;
        device.m_nDeviceId = 4;
        device.m_strHostName = "router";
        m_frame->OnSelectedDevice(&database, &device);
        // The bar's buttons act on the graph panel only while this tab is in front, and the last
        // check below depends on that.
        ClickTab(m_bar, CLogBar::TAB_STATISTICS);
        QCOMPARE(m_bar->GetGraphPanel()->GetSampleModel()->rowCount(), 0);

        // Both records are in the database before the change is reported, so the delayed refresh
        // finds them when it runs.
        QVERIFY(WriteRecord(database, CResponseSample{4, 3, Platform::CClock::Now()}));
        QVERIFY(WriteRecord(database, CStatusChange{4, "router", "Up", "2026-12-18, 10:00:00"}));
        device.m_crStatus = STATUS_GREEN;
        device.m_strLastResponse = "2026-12-18, 10:00:00";
        m_frame->OnDeviceChanged(&database, &device);
        QCOMPARE(m_bar->GetStatusList()->topLevelItem(0)->text(1), QStringLiteral("Up"));
        QVERIFY(m_bar->IsRefreshPending());
        // No events have been processed since the report, so the delayed refresh cannot have run
        // and the model still has no rows.
        QCOMPARE(m_bar->GetGraphPanel()->GetSampleModel()->rowCount(), 0);
        // QTRY_VERIFY runs the event loop while it waits, and that lets the pending refresh
        // happen.
        QTRY_VERIFY(!m_bar->IsRefreshPending());
        QCOMPARE(m_bar->GetGraphPanel()->GetSampleModel()->rowCount(), 1);
        QCOMPARE(m_bar->GetEventList()->topLevelItemCount(), 1);
        // The refresh also updates the buttons: the first sample makes printing possible without
        // any click.
        QVERIFY(m_bar->GetButton(CLogBar::IDC_LOG_PRINT)->isEnabled());
    }

    // Monitoring a loopback device that is shown in the log bar: its events and samples
    // appear while the user does nothing.
    void followsMonitoring()
    {
        // Port 0 lets the system pick a free port. The listener has to stay alive throughout
        // monitoring, since the polled service is this socket.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        // Both settings are stored before the view and its monitor are created.
        CSettings::SetSetting(CSettings::TimeOut, 750);
        CSettings::SetSetting(CSettings::PollOpt, 1u << 16);
        CTestPrompts prompts;
        CKastrelServices services;
        services.pPrompts = &prompts;

        // The document is created in the program directory prepared by initTestCase and handed
        // over to the view, which is why it is reached through the view from here on.
        auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
        QVERIFY(document->OnNewDocument("New Map1"));
        auto *view = new CKastrelView(std::move(document), m_frame.get(), services);
        view->SetTitle(QStringLiteral("New Map1"));
        // An empty speaker, so texts meant to be spoken go nowhere during the test.
        view->SetSpeaker([](const std::string &) {});
        auto *child = new CChildFrame;
        child->SetView(view);
        m_frame->GetMdiArea()->addSubWindow(child);
        child->resize(500, 300);
        child->show();
        m_frame->GetMdiArea()->setActiveSubWindow(child);
        // Startup finishes in the event loop, and the device is added only after that.
        QTRY_VERIFY(view->IsStartedUp());
        // Declared after the listener, prompts and services, so it runs before they are destroyed,
        // also when a failed check returns early. The view was given a pointer to the prompts and
        // must not outlive them.
        const auto closeFrame = qScopeGuard([this] { m_frame.reset(); });

        CRefPtr<CDeviceItem> web = MakeRef<CDeviceItem>();
        web->SetHostName("web");
        web->SetAddress("127.0.0.1");
        // The service starts as not up, so its first answer is a change and writes an Up event.
        web->AddService("listener", listener.serverPort(), 0);
        QVERIFY(view->AddDevice(web, 0));
        CDeviceItem *device = view->GetCanvas()->GetDeviceByName("web");
        CHistoryDatabase *database = view->GetDocument()->GetDatabase();
        const std::string path = view->GetDocument()->GetDatabasePath();
        m_frame->OnSelectedDevice(database, device);
        QCOMPARE(m_bar->GetDeviceId(), device->m_nDeviceId);
        ClickTab(m_bar, CLogBar::TAB_STATISTICS);
        CGraphPanel *panel = m_bar->GetGraphPanel();
        // Placing the device has already written to the history, so the count is taken before
        // monitoring and compared by difference. With one event here, three are expected at the
        // end.
        const int placedEvents = m_bar->GetEventList()->topLevelItemCount();

        CMapMonitor *monitor = view->GetMonitor();
        view->GetCommand(ID_MONITOR)->trigger();
        QVERIFY(monitor->IsMonitoring());
        // Two response-time rows are at least 3.6 seconds apart.
        QTRY_VERIFY_WITH_TIMEOUT(panel->GetSampleModel()->rowCount() >= 2, RUN_LIMIT_MS);
        // The same command switches monitoring off again.
        view->GetCommand(ID_MONITOR)->trigger();
        // Waiting first for the monitor to become ready and then for the last refresh lets the
        // table catch up. Comparing earlier could find a sample in the database that the table
        // does not show yet.
        QTRY_VERIFY_WITH_TIMEOUT(monitor->IsReady(), RUN_LIMIT_MS);
        QTRY_VERIFY(!m_bar->IsRefreshPending());

        const QStringList rows = QueryRows(
            path, qPrintable(QStringLiteral("select rtt from performdata where device_id = %1")
                                 .arg(device->m_nDeviceId)));
        QCOMPARE(panel->GetSampleModel()->rowCount(), rows.size());
        // The listener answers throughout, so no sample may count as missed.
        QCOMPARE(panel->GetStatistics().m_fMissed, 0.0f);
        // The device's and the service's Up events joined the one written when it was placed.
        QCOMPARE(m_bar->GetEventList()->topLevelItemCount(), placedEvents + 2);
        // Row 0 is the device and row 1 its service.
        QCOMPARE(m_bar->GetStatusList()->topLevelItem(0)->text(1), QStringLiteral("Up"));
        QCOMPARE(m_bar->GetStatusList()->topLevelItem(1)->text(1), QStringLiteral("Up"));
    }

private:
    // Both directories are removed with the test object, after the last frame has been reset.
    QTemporaryDir m_config;
    QTemporaryDir m_program;
    std::unique_ptr<CMainFrame> m_frame;
    CLogBar *m_bar = nullptr;
};

QTEST_MAIN(tst_LogBarHistory)
#include "tst_logbarhistory.moc"
