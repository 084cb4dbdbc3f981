/*
 * Drives CMapMonitor from outside and checks what comes out of it: device state, history rows,
 * log, mail and speech. Most tests build a CMonitorRig, place a device on the fake map, start a
 * poll or the monitor, and run the event loop until IsReady() turns true, because results arrive
 * through that loop. Only then do they read the device, the recording notifier and the database.
 * The static text and colour helpers are checked without a rig. Tests that look up an unresolvable
 * name or read SNMP ask for their test peer first.
 */
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"
#include "history/KastrelDoc.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "tests/common/DeviceListView.h"
#include "tests/common/TestMapDocument.h"
#include "tests/common/TestPeers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

// A map as the monitor sees it: a list of devices, one of them selected.
class CFakeMapView : public CDeviceListView
{
public:
    // Index into the device list, where -1 means no selection. It is not adjusted when the list
    // changes.
    int selected = -1;
    int repaints = 0;
    int modified = 0;
    int editModeOff = 0;

    // The range check covers both -1 and an index left behind after the list was emptied, as in
    // resultForDeletedDeviceOnlySetsReady, where selected stays 0 while there are no devices. Both
    // give a null pointer.
    CDeviceItem *GetSelectedDevice() override
    {
        return selected >= 0 && selected < int(devices.size()) ? devices[size_t(selected)].get()
                                                               : nullptr;
    }
    void RepaintHost(const CDeviceItem &) override { ++repaints; }
    void SetModifiedFlag() override { ++modified; }
    void SwitchEditModeOff() override { ++editModeOff; }

    // The list holds pointers, so the returned reference stays good when later calls make the list
    // grow. It ends when the device is removed from the list.
    CDeviceItem &Add(const std::string &hostName, const std::string &address, int id)
    {
        auto device = std::make_unique<CDeviceItem>();
        device->m_strHostName = hostName;
        device->m_strAddress = address;
        device->m_nDeviceId = id;
        devices.push_back(std::move(device));
        return *devices.back();
    }
};

// Everything monitoring tells the user and the main frame, in order.
class CRecordingNotifier : public IMapNotifier
{
public:
    // Colour and text of each line in order of arrival, "Checking" lines included. Use Notices()
    // when those lines should not count.
    std::vector<std::pair<uint32_t, std::string>> log;
    std::vector<std::string> spoken, mailed;
    int deviceChanges = 0;

    void AddLogLine(uint32_t colour, const std::string &text) override
    {
        log.emplace_back(colour, text);
    }
    // QVERIFY returns from this function only, not from the running test. A null database
    // therefore marks the test as failed and also leaves the counter where it was.
    void DeviceChanged(CHistoryDatabase *database, const CDeviceItem &) override
    {
        QVERIFY(database);
        ++deviceChanges;
    }
    void Speak(const std::string &text) override { spoken.push_back(text); }
    void MailText(const std::string &text) override { mailed.push_back(text); }

    // The log lines other than the "Checking" lines.
    std::vector<std::pair<uint32_t, std::string>> Notices() const
    {
        std::vector<std::pair<uint32_t, std::string>> out;
        // The word is searched with a space on both sides, as CheckingLine() writes it between the
        // time and the host name.
        for (const auto &line : log) {
            if (line.second.find(" Checking ") == std::string::npos)
                out.push_back(line);
        }
        return out;
    }
};

// One map under monitoring: the view, the notifier, a document with its own history
// database made from the template, and the monitor between them.
struct CMonitorRig
{
    // The order of the members matters. They are destroyed from last to first, so the monitor goes
    // before the document, notifier and view it was given as raw pointers, and the temporary
    // directory goes last, after the document that was opened in it.
    QTemporaryDir dir;
    CFakeMapView view;
    CRecordingNotifier notifier;
    std::unique_ptr<CKastrelDoc> document;
    std::unique_ptr<CMapMonitor> monitor;

    CMonitorRig()
    {
        document = OpenTestMapDocument(dir);
        monitor = std::make_unique<CMapMonitor>(&view, &notifier, document.get());
        // threadReportsAreRouted expects to read this same 1000 back through OnPollTimeout(), so
        // the two values must change together.
        monitor->SetTimeOut(1000);
    }

    // The map's database once the rows written so far have reached it.
    CHistoryDatabase *Database()
    {
        document->FlushHistory(std::chrono::seconds(10));
        return document->GetDatabase();
    }
    // (subject, status) of every eventdata row of a device, in insertion order.
    std::vector<std::pair<std::string, std::string>> Events(int deviceId)
    {
        // For a change of the device itself the subject is its address, or its host name when it
        // has no address. For a service it is the service's name. An empty result means that there
        // are no rows or that the query did not open.
        std::vector<std::pair<std::string, std::string>> out;
        CHistoryRecordset rows;
        if (!rows.Open(Database(), "select sevice, event_des from eventdata where device_id = " +
                                       std::to_string(deviceId) + " order by rowid"))
            return out;
        for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext())
            out.emplace_back(rows.GetFieldValue(0), rows.GetFieldValue(1));
        return out;
    }
    // One value for each performance row, in insertion order. A negative value stands for a device
    // that did not answer.
    std::vector<double> ResponseTimes(int deviceId)
    {
        std::vector<double> out;
        CHistoryRecordset rows;
        if (!rows.Open(Database(), "select rtt from performdata where device_id = " +
                                       std::to_string(deviceId) + " order by rowid"))
            return out;
        for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext())
            out.push_back(rows.GetFieldDouble(0));
        return out;
    }
    // Polls the selected device once and waits for its result.
    bool PollOnce()
    {
        // False means either that Poll() refused to start or that no result came within 30
        // seconds. The wait runs the event loop, which the result needs in order to be taken over.
        if (!monitor->Poll())
            return false;
        return QTest::qWaitFor([&] { return monitor->IsReady(); }, 30000);
    }
};

using EventRows = std::vector<std::pair<std::string, std::string>>;

// A local time as a time_t, so the texts below do not depend on the zone the test runs in.
static std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    tm t{};
    // The tm structure counts years from 1900 and months from 0, so March 2026 is stored as year
    // 126 and month 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value makes mktime work out whether daylight saving time applies on that date. A
    // fixed 0 would shift summer dates by an hour in zones that use it.
    t.tm_isdst = -1;
    return mktime(&t);
}

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once for each
// row found there. A failed comparison ends only the current row. Each test that needs a monitor
// builds its own rig, so devices, notices and history rows do not carry over from one row to the
// next.
class tst_MapMonitor : public QObject
{
    Q_OBJECT
private slots:
    void checkingLine_data();
    void checkingLine();
    void notifyColour_data();
    void notifyColour();
    void sinceTimeHasEnglishMonths();
    void threadReportsAreRouted_data();
    void threadReportsAreRouted();

    void firstResultAfterPlacement_data();
    void firstResultAfterPlacement();
    void deviceChangeToldByCondition_data();
    void deviceChangeToldByCondition();
    void colourChangeWithoutDownIsNoChange_data();
    void colourChangeWithoutDownIsNoChange();
    void serviceDownToldOncePerMethod_data();
    void serviceDownToldOncePerMethod();
    void snmpResultsCarryOverToNextPoll();
    void monitorOnEmptyMapQueuesNothing();
    void closeRefusedWhileDeviceOut();
    void performanceRowsSpacedByInterval();
    void resultForDeletedDeviceOnlySetsReady();
    void pollOnlyWhileNotMonitoring();
    void destroyWhileDeviceOutFreesThread();
};

// Each name, the host's included, is followed by one space, so the line has a space before its
// line end even when there are no services. The year has two digits.
void tst_MapMonitor::checkingLine_data()
{
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no services") << QStringList()
                                 << QByteArray("26-03-05, 07:08:09 Checking gw \r\n");
    QTest::newRow("two services") << QStringList{"ftp", "http"}
                                  << QByteArray("26-03-05, 07:08:09 Checking gw ftp http \r\n");
}

void tst_MapMonitor::checkingLine()
{
    QFETCH(QStringList, services);
    QFETCH(QByteArray, expected);
    CDeviceItem device;
    device.m_strHostName = "gw";
    // Each service gets a port of its own, because the port is what FindService() looks a service
    // up by.
    int port = 1;
    for (const QString &name : services)
        device.AddService(name.toStdString(), port++, 0);
    QCOMPARE(QByteArray::fromStdString(
                 CMapMonitor::CheckingLine(device, LocalTime(2026, 3, 5, 7, 8, 9))),
             expected);
}

// The colour is chosen from the text alone. "is down" gives the alarm colour while "Link Down"
// does not, so a capital letter is enough to miss the match. Going over a maximum is an alarm, but
// falling below a minimum is only a notice.
void tst_MapMonitor::notifyColour_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("colour");
    QTest::newRow("limit above") << QByteArray("The value of x is greater than 20.00\r\n")
                                 << uint(LOG_COLOUR_ALARM);
    QTest::newRow("service down") << QByteArray("A service ftp  in host gw is down\r\n")
                                  << uint(LOG_COLOUR_ALARM);
    QTest::newRow("case matters") << QByteArray("Link Down") << uint(LOG_COLOUR_NOTICE);
    QTest::newRow("service up") << QByteArray("A service ftp  in host gw is up\r\n")
                                << uint(LOG_COLOUR_NOTICE);
    QTest::newRow("limit below") << QByteArray("The value of x is less than 1.00\r\n")
                                 << uint(LOG_COLOUR_NOTICE);
}

void tst_MapMonitor::notifyColour()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, colour);
    QCOMPARE(uint(CMapMonitor::NotifyColour(text.toStdString())), colour);
}

// The expected month names are fixed English words, so the function must not take them from the
// user's language settings. March 5 also checks the leading zero of the day, and December checks
// the last month of the year.
void tst_MapMonitor::sinceTimeHasEnglishMonths()
{
    QCOMPARE(
        QByteArray::fromStdString(CMapMonitor::FormatSinceTime(LocalTime(2026, 3, 5, 7, 8, 9))),
        "March 05, 2026 07:08:09");
    QCOMPARE(QByteArray::fromStdString(
                 CMapMonitor::FormatSinceTime(LocalTime(2025, 12, 31, 23, 59, 58))),
             "December 31, 2025 23:59:58");
}

// The method is taken as one value and not as a set of bits: 1 mails and 2 logs, yet 3 does
// neither and speaks.
void tst_MapMonitor::threadReportsAreRouted_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("mailed");
    QTest::addColumn<int>("spoken");
    QTest::addColumn<int>("logColour"); // -1: not logged
    QTest::newRow("e-mail") << 1 << QByteArray("The value of x is greater than 2.00\r\n") << 1 << 0
                            << -1;
    QTest::newRow("log, above") << 2 << QByteArray("The value of x is greater than 2.00\r\n") << 0
                                << 0 << int(LOG_COLOUR_ALARM);
    QTest::newRow("log, below") << 2 << QByteArray("The value of x is less than 1.00\r\n") << 0 << 0
                                << int(LOG_COLOUR_NOTICE);
    QTest::newRow("speech") << 4 << QByteArray("The value of x is less than 1.00\r\n") << 0 << 1
                            << -1;
    QTest::newRow("any other method speaks") << 3 << QByteArray("x") << 0 << 1 << -1;
}

// Calls the monitor's report handlers directly, with no poll thread running, so each report can be
// checked against the one place where it should end up.
void tst_MapMonitor::threadReportsAreRouted()
{
    QFETCH(int, method);
    QFETCH(QByteArray, text);
    QFETCH(int, mailed);
    QFETCH(int, spoken);
    QFETCH(int, logColour);
    CMonitorRig rig;
    rig.monitor->OnPollNotification({method, text.toStdString()});
    QCOMPARE(int(rig.notifier.mailed.size()), mailed);
    QCOMPARE(int(rig.notifier.spoken.size()), spoken);
    QCOMPARE(int(rig.notifier.log.size()), logColour < 0 ? 0 : 1);
    if (logColour >= 0)
        QCOMPARE(rig.notifier.log[0], std::make_pair(uint32_t(logColour), text.toStdString()));

    // A failed service test is always red; the time-out question gets the view's time-out.
    rig.monitor->OnPollServiceFailure("Port 1 is inactive, Error10061: Connection refused\r\n");
    QCOMPARE(rig.notifier.log.back().first, LOG_COLOUR_ALARM);
    uint32_t timeout = POLL_DEFAULT_TIMEOUT;
    rig.monitor->OnPollTimeout(timeout);
    QCOMPARE(timeout, 1000u);
    // A damaged "TimeOut" setting must not make every probe wait for ever.
    rig.monitor->SetTimeOut(-5);
    // The negative setting replaces the earlier 1000 and comes out as 200, so a setting that is
    // too low is raised to a lower bound and not ignored.
    rig.monitor->OnPollTimeout(timeout);
    QCOMPARE(timeout, 200u);

    // The SNMP stage's rows land in the map's database.
    rig.monitor->OnPollSnmpReading({7, "25", "2026-03-05, 07:08:09", "x.0", 1, 2});
    CHistoryRecordset rows;
    // The query needs no condition on the device, because this rig's database is its own and the
    // reading above is the only one reported to it.
    QVERIFY(rows.Open(rig.Database(), "select snmpvalue from snmpdata"));
    QCOMPARE(rows.GetRecordCount(), 1);
}

// The status a device has before its first poll must not hide that poll's result. In the last row
// the colour is red both before and after, and the change is still written and told.
void tst_MapMonitor::firstResultAfterPlacement_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<uint>("placedStatus");
    QTest::newRow("placed, first answer") << true << uint(STATUS_GREY);
    QTest::newRow("placed, first result down") << false << uint(STATUS_GREY);
    // Red already, but it never answered: still the first result.
    QTest::newRow("red without an answer, still down") << false << uint(STATUS_RED);
}

// Polls a device twice. The first result must be written, mailed, spoken and counted once each,
// and the second, which brings the same state, must add nothing but a repaint.
void tst_MapMonitor::firstResultAfterPlacement()
{
    QFETCH(bool, answers);
    QFETCH(uint, placedStatus);
    // Rows that answer use the loopback address, so only the others look up a name and need the
    // server.
    if (!answers)
        REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    CMonitorRig rig;
    // The tick stands still for both polls. No time passes between them, so the second result is
    // not due for a performance row, which the count after the second poll relies on.
    rig.monitor->SetTickSource([] { return 5000u; });
    // Both tests that count deviceChanges make the monitor active first. Keep this call when
    // copying the pattern.
    rig.monitor->SetActive(true);
    CDeviceItem &device =
        answers ? rig.view.Add("loopback", "", 3) : rig.view.Add("no-such-host.invalid", "", 3);
    if (answers)
        device.SetAddress("127.0.0.1");
    device.m_crStatus = placedStatus;
    device.m_nNotifyCondition = NOTIFY_BOTH;
    // NOTIFY_LOG is set as well, so that the empty Notices() below shows that this flag does not
    // send the device's own change to the log.
    device.m_nNotifyMethods = NOTIFY_MAIL | NOTIFY_SPEECH | NOTIFY_LOG;
    rig.view.selected = 0;

    QVERIFY(rig.PollOnce());
    QCOMPARE(device.m_crStatus, answers ? STATUS_GREEN : STATUS_RED);
    if (!answers)
        QCOMPARE(device.m_strLastResponse, std::string("No respond"));
    QVERIFY(device.m_timeStatusSince != 0);
    // The history names the device by its address when it has one. The unresolved device was added
    // with an empty address, so its host name is used.
    const std::string subject = answers ? "127.0.0.1" : "no-such-host.invalid";
    QCOMPARE(rig.Events(3), (EventRows{{subject, answers ? "Up" : "Down"}}));
    QCOMPARE(rig.ResponseTimes(3).size(), size_t(1));
    QCOMPARE(rig.ResponseTimes(3)[0] < 0, !answers);
    // The time is taken from the device and not from the clock, so the text matches however long
    // the poll took. Unlike the service and limit texts, this sentence has no line end.
    const std::string sentence = device.m_strHostName +
                                 (answers ? " is up since " : " is down since ") +
                                 CMapMonitor::FormatSinceTime(device.m_timeStatusSince);
    QCOMPARE(rig.notifier.spoken, std::vector<std::string>{sentence});
    QCOMPARE(rig.notifier.mailed, std::vector<std::string>{sentence});
    // The device's own change does not go to the log window.
    QVERIFY(rig.notifier.Notices().empty());
    QCOMPARE(rig.view.repaints, 1);
    QCOMPARE(rig.view.modified, 1);
    QCOMPARE(rig.notifier.deviceChanges, 1);
    QCOMPARE(device.m_dwLastPerfTick, 5000u);

    // The same state again: nothing more is written or told.
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Events(3).size(), size_t(1));
    QCOMPARE(rig.ResponseTimes(3).size(), size_t(1));
    QCOMPARE(rig.notifier.spoken.size(), size_t(1));
    QCOMPARE(rig.notifier.mailed.size(), size_t(1));
    // A repaint follows each result, changed or not, so this count goes up while the others stay
    // at one.
    QCOMPARE(rig.view.repaints, 2);
}

// Pairs the direction of the change with the condition set on the device. The condition names the
// directions to tell, so NOTIFY_UP keeps quiet about a device going down.
void tst_MapMonitor::deviceChangeToldByCondition_data()
{
    QTest::addColumn<bool>("goesDown");
    QTest::addColumn<int>("condition");
    QTest::addColumn<bool>("told");
    QTest::newRow("down, told on down") << true << NOTIFY_DOWN << true;
    QTest::newRow("down, told on up") << true << NOTIFY_UP << false;
    QTest::newRow("down, told on both") << true << NOTIFY_BOTH << true;
    QTest::newRow("down, never told") << true << NOTIFY_NEVER << false;
    QTest::newRow("up, told on up") << false << NOTIFY_UP << true;
    QTest::newRow("up, told on down") << false << NOTIFY_DOWN << false;
    QTest::newRow("up, told on both") << false << NOTIFY_BOTH << true;
}

// The condition decides only whether the change is mailed and spoken. The history row is expected
// in each case, even with NOTIFY_NEVER.
void tst_MapMonitor::deviceChangeToldByCondition()
{
    QFETCH(bool, goesDown);
    QFETCH(int, condition);
    QFETCH(bool, told);
    if (goesDown)
        REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    CMonitorRig rig;
    // Down: a name that does not resolve, seen up before. Up: loopback, seen down before.
    CDeviceItem &device = goesDown ? rig.view.Add("no-such-host.invalid", "", 10)
                                   : rig.view.Add("loopback", "127.0.0.1", 10);
    // Colour and last response are set as a pair to give the device a past. A red device without a
    // recorded response would count as one that has had no result yet, as the last row of
    // firstResultAfterPlacement shows.
    device.m_crStatus = goesDown ? STATUS_GREEN : STATUS_RED;
    device.m_strLastResponse = goesDown ? "2026-03-05, 07:08:09" : "No respond";
    device.m_nNotifyCondition = condition;
    device.m_nNotifyMethods = NOTIFY_MAIL | NOTIFY_SPEECH;
    rig.view.selected = 0;

    QVERIFY(rig.PollOnce());
    const std::string subject = goesDown ? "no-such-host.invalid" : "127.0.0.1";
    QCOMPARE(rig.Events(10), (EventRows{{subject, goesDown ? "Down" : "Up"}}));
    const std::string sentence = device.m_strHostName +
                                 (goesDown ? " is down since " : " is up since ") +
                                 CMapMonitor::FormatSinceTime(device.m_timeStatusSince);
    const std::vector<std::string> expected =
        told ? std::vector<std::string>{sentence} : std::vector<std::string>{};
    QCOMPARE(rig.notifier.spoken, expected);
    QCOMPARE(rig.notifier.mailed, expected);
    QVERIFY(rig.notifier.Notices().empty());
    QVERIFY(!device.m_strLastResponse.empty());
}

// The colour follows from the services. One answering and one refusing gives yellow, while a
// single service that refuses gives purple. The device itself answers in both cases.
void tst_MapMonitor::colourChangeWithoutDownIsNoChange_data()
{
    QTest::addColumn<bool>("withListening");
    QTest::addColumn<uint>("colour");
    QTest::newRow("green to yellow") << true << uint(STATUS_YELLOW);
    QTest::newRow("green to purple") << false << uint(STATUS_PURPLE);
}

// Only going down or coming back counts as a change of the device. Moving from green to yellow or
// purple writes no event and tells nobody, although both ways of telling are switched on.
void tst_MapMonitor::colourChangeWithoutDownIsNoChange()
{
    QFETCH(bool, withListening);
    QFETCH(uint, colour);
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    // Listening without naming a port takes a free one from the system. Closing the server
    // afterwards leaves a port number where connections are refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int refused = probe.serverPort();
    probe.close();

    CMonitorRig rig;
    CDeviceItem &device = rig.view.Add("loopback", "127.0.0.1", 4);
    device.m_crStatus = STATUS_GREEN;
    device.m_strLastResponse = "2026-03-05, 07:08:09";
    device.m_nNotifyCondition = NOTIFY_BOTH;
    device.m_nNotifyMethods = NOTIFY_MAIL | NOTIFY_SPEECH;
    // The last argument is the service's state before the poll, 1 for up and 0 for down. Both
    // services end as they began, so neither adds an event or a notice of its own.
    if (withListening)
        device.AddService("listening", listening.serverPort(), 1);
    // Already down before: its failing now is no change either.
    device.AddService("refused", refused, 0);
    rig.view.selected = 0;

    QVERIFY(rig.PollOnce());
    QCOMPARE(uint(device.m_crStatus), colour);
    QVERIFY(rig.Events(4).empty());
    QVERIFY(rig.notifier.spoken.empty());
    QVERIFY(rig.notifier.mailed.empty());
    // Only the failed test is logged, in red.
    QCOMPARE(rig.notifier.Notices(),
             (std::vector<std::pair<uint32_t, std::string>>{
                 {LOG_COLOUR_ALARM, "Port " + std::to_string(refused) +
                                        " is inactive, Error10061: Connection refused\r\n"}}));
    QCOMPARE(rig.ResponseTimes(4).size(), size_t(1));
    // The refused service does not affect the response time, which belongs to the device, and the
    // device did answer.
    QVERIFY(rig.ResponseTimes(4)[0] >= 0);
}

void tst_MapMonitor::serviceDownToldOncePerMethod_data()
{
    QTest::addColumn<int>("methods");
    QTest::addColumn<int>("mailed");
    QTest::addColumn<int>("spoken");
    // The log window hears of every service change, whatever the methods say.
    QTest::newRow("e-mail") << NOTIFY_MAIL << 1 << 0;
    QTest::newRow("speech") << NOTIFY_SPEECH << 0 << 1;
    // With NOTIFY_LOG among the methods the sentence must still appear in the log once, not twice.
    // The body counts it for each row.
    QTest::newRow("all three") << (NOTIFY_MAIL | NOTIFY_LOG | NOTIFY_SPEECH) << 1 << 1;
}

// One service goes down while another stays up. The first poll must write and tell the change
// once, and the second, with the service still down, must not repeat it.
void tst_MapMonitor::serviceDownToldOncePerMethod()
{
    QFETCH(int, methods);
    QFETCH(int, mailed);
    QFETCH(int, spoken);
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    QTcpServer closing;
    QVERIFY(closing.listen(QHostAddress::LocalHost));
    const int port = closing.serverPort();
    closing.close();

    CMonitorRig rig;
    rig.monitor->SetActive(true);
    CDeviceItem &device = rig.view.Add("loopback", "127.0.0.1", 5);
    // A quote in a name must reach the history as it is.
    device.m_crStatus = STATUS_GREEN;
    device.m_strLastResponse = "2026-03-05, 07:08:09";
    device.AddService("listening", listening.serverPort(), 1);
    device.AddService("bob's web", port, 1);
    // This pointer is read again after the polls, so the test relies on results being written into
    // the existing entry and not into a new one in its place.
    CServiceEntry *web = device.FindService(port);
    web->m_nNotifyCondition = NOTIFY_DOWN;
    web->m_nNotifyMethods = methods;
    rig.view.selected = 0;

    QVERIFY(rig.PollOnce());
    // The two spaces after the service name are part of the text that is compared.
    const std::string sentence = "A service bob's web  in host loopback is down\r\n";
    QCOMPARE(int(rig.notifier.mailed.size()), mailed);
    QCOMPARE(int(rig.notifier.spoken.size()), spoken);
    if (mailed)
        QCOMPARE(rig.notifier.mailed[0], sentence);
    if (spoken)
        QCOMPARE(rig.notifier.spoken[0], sentence);
    const auto notices = rig.notifier.Notices();
    QCOMPARE(std::count(notices.begin(), notices.end(), std::make_pair(LOG_COLOUR_ALARM, sentence)),
             1);
    // Only the service has a row. The device still answers, so its own state has not changed and
    // it adds none.
    QCOMPARE(rig.Events(5), (EventRows{{"bob's web", "Down"}}));
    QCOMPARE(web->m_bIsUp, 0);
    // The earlier state has caught up with the current one. That makes the next failure a repeat
    // and not a new change.
    QCOMPARE(web->m_bWasUp, 0);
    QCOMPARE(device.FindService(listening.serverPort())->m_bIsUp, 1);
    // Once for the service row, once for the device.
    QCOMPARE(rig.notifier.deviceChanges, 2);

    // Still down: nothing new.
    const size_t logged = rig.notifier.Notices().size();
    QVERIFY(rig.PollOnce());
    QCOMPARE(int(rig.notifier.mailed.size()), mailed);
    QCOMPARE(int(rig.notifier.spoken.size()), spoken);
    QCOMPARE(rig.Events(5).size(), size_t(1));
    // Only the failed test's red line comes again.
    QCOMPARE(rig.notifier.Notices().size(), logged + 1);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with "Port ".
    QCOMPARE(rig.notifier.Notices().back().second.rfind("Port ", 0), size_t(0));
}

// A limit alarm is told once and then held. The first reading of 25 is over the maximum of 20 and
// sends one mail. The second reading is the same, but the alarm is already latched, so it is only
// stored.
void tst_MapMonitor::snmpResultsCarryOverToNextPoll()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    CMonitorRig rig;
    CDeviceItem &device = rig.view.Add("loopback", "127.0.0.1", 13);
    device.m_strCommunity = "public";
    CSnmpObjectSettings above{};
    above.m_nNotifyCondition = NOTIFY_BOTH;
    above.m_nNotifyMethods = NOTIFY_MAIL;
    above.fMinimum = 10;
    above.fMaximum = 20;
    // The test agent's fixed reading is 25: above the maximum.
    device.AddSnmpObject("1.3.6.1.4.1.8072.9999.2.0", "fixedReading.0", above);
    rig.view.selected = 0;

    QVERIFY(rig.PollOnce());
    // The sentence quotes the limit that was passed, with two decimals, and not the reading of 25.
    const std::string sentence = "The value of fixedReading.0 is greater than 20.00\r\n";
    QCOMPARE(rig.notifier.mailed, std::vector<std::string>{sentence});
    QCOMPARE(rig.notifier.Notices(),
             (std::vector<std::pair<uint32_t, std::string>>{{LOG_COLOUR_ALARM, sentence}}));
    // The poll's findings must be back in the map's own device, since the next poll starts from
    // there. Without the latch flag the second reading would be mailed again.
    const CSnmpObjectEntry *object = device.GetSnmpObject(0);
    QCOMPARE(QByteArray(object->szPrevValue), "25");
    QCOMPARE(object->bAlarmLatched, 1);
    QVERIFY(object->timePrevSample != 0);

    // The latched alarm came back into the map's device, so the next reading tells nothing.
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.notifier.mailed.size(), size_t(1));
    QCOMPARE(rig.notifier.Notices().size(), size_t(1));
    CHistoryRecordset rows;
    QVERIFY(rows.Open(rig.Database(), "select snmpvalue from snmpdata where device_id = 13"));
    // Both readings are stored, the one that told nothing included.
    QCOMPARE(rows.GetRecordCount(), 2);
}

void tst_MapMonitor::monitorOnEmptyMapQueuesNothing()
{
    // Threads are counted against this starting value and not against zero, so one still finishing
    // from elsewhere does not by itself break the check.
    const int threads = CPollThread::InstanceCount();
    CMonitorRig rig;
    rig.monitor->ToggleMonitor(1);
    QVERIFY(rig.monitor->IsMonitoring());
    QCOMPARE(rig.view.editModeOff, 1);
    // Two timer periods go by without anything being queued.
    QTest::qWait(2200);
    QVERIFY(rig.notifier.log.empty());
    QVERIFY(rig.monitor->IsReady());
    QCOMPARE(CPollThread::InstanceCount(), threads);
    // StopMonitoring() returns 1 when no device is out, and 0 when one is, as
    // closeRefusedWhileDeviceOut shows.
    QCOMPARE(rig.monitor->StopMonitoring(), 1);
    QVERIFY(!rig.monitor->IsMonitoring());
}

// Stopping while a result is awaited ends the monitoring at once, but the return value of 0 says
// that the monitor is not ready to be closed. When the result has been taken over, a second call
// returns 1.
void tst_MapMonitor::closeRefusedWhileDeviceOut()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    CMonitorRig rig;
    // The spy must exist before monitoring starts, because the first signal comes when the device
    // is sent out. Exactly two are expected, false and then true.
    QSignalSpy ready(rig.monitor.get(), &CMapMonitor::ReadyChanged);
    rig.view.Add("no-such-host.invalid", "", 6);
    // With a period of 60 seconds the timer cannot send another device out during the wait of at
    // most 30 seconds, which would add further signals.
    rig.monitor->ToggleMonitor(60);
    QVERIFY(!rig.monitor->IsReady());
    // The result cannot have been taken over: the event loop has not run.
    QCOMPARE(rig.monitor->StopMonitoring(), 0);
    QVERIFY(!rig.monitor->IsMonitoring());
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 30000);
    QCOMPARE(rig.view.devices[0]->m_crStatus, STATUS_RED);
    QCOMPARE(rig.monitor->StopMonitoring(), 1);
    QCOMPARE(ready.size(), 2);
    QCOMPARE(ready[0][0].toBool(), false);
    QCOMPARE(ready[1][0].toBool(), true);
}

void tst_MapMonitor::performanceRowsSpacedByInterval()
{
    CMonitorRig rig;
    uint32_t tick = 1000;
    // The tick is captured by reference, so each step made in the loop is what the monitor reads
    // next.
    rig.monitor->SetTickSource([&] { return tick; });
    CDeviceItem &device = rig.view.Add("loopback", "127.0.0.1", 8);
    rig.monitor->ToggleMonitor(1);
    // Each result arrives 1.2 s of ticks after the one before: 1000, 2200, ... 8200. Rows go
    // at 1000 and 5800; 4600 is 3600 ms after the first, one short of the interval.
    for (int i = 0; i < 7; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 30000);
        if (i == 6)
            break;
        // The tick must move before the next poll is queued, so that the coming result is measured
        // at the new time. Calling OnTimer() directly starts that poll without waiting for the
        // real timer.
        tick += 1200;
        rig.monitor->OnTimer();
    }
    // A device may still be out when monitoring stops, so its result is awaited before the rows
    // are counted.
    rig.monitor->StopMonitoring();
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 30000);
    QCOMPARE(rig.ResponseTimes(8).size(), size_t(2));
    // The tick moves only with a row that is written. The results at 7000 and 8200 come 1200 and
    // 2400 ms after the second row, too early for a third, and leave it at 5800.
    QCOMPARE(device.m_dwLastPerfTick, 5800u);
    QCOMPARE(device.m_crStatus, STATUS_GREEN);
}

// A device can be deleted while its poll is running. The late result must then be dropped without
// a repaint, a history row or a spoken text, yet still make the monitor ready for the next device.
void tst_MapMonitor::resultForDeletedDeviceOnlySetsReady()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    CMonitorRig rig;
    rig.view.Add("no-such-host.invalid", "", 9);
    rig.view.selected = 0;
    QVERIFY(rig.monitor->Poll());
    rig.view.devices.clear();
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 30000);
    QCOMPARE(rig.view.repaints, 0);
    QCOMPARE(rig.view.modified, 0);
    QVERIFY(rig.Events(9).empty());
    QVERIFY(rig.ResponseTimes(9).empty());
    QVERIFY(rig.notifier.spoken.empty());
}

// The Poll command needs a selected device and a monitor that is not running. When it is refused
// it returns false and writes no "Checking" line.
void tst_MapMonitor::pollOnlyWhileNotMonitoring()
{
    CMonitorRig rig;
    QVERIFY(!rig.monitor->CanPoll());
    QVERIFY(!rig.monitor->Poll());
    QVERIFY(rig.notifier.log.empty());
    rig.view.Add("loopback", "127.0.0.1", 11);
    rig.view.selected = 0;
    QVERIFY(rig.monitor->CanPoll());
    // Starting the monitor sends the first device out at once, without waiting for the timer. The
    // same call made a second time stops it again.
    rig.monitor->ToggleMonitor(60);
    QVERIFY(!rig.monitor->CanPoll());
    QVERIFY(!rig.monitor->Poll());
    QCOMPARE(rig.notifier.log.size(), size_t(1)); // the Monitor command's own device
    rig.monitor->ToggleMonitor(60);
    QVERIFY(!rig.monitor->IsMonitoring());
    // The device still out finishes as usual.
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 30000);
    QCOMPARE(rig.view.devices[0]->m_crStatus, STATUS_GREEN);
}

// A poll thread may outlive the monitor that started it. The monitor is destroyed with one device
// out, and the test waits until the thread count is back at its starting value. The map's device
// must keep the grey status it had before.
void tst_MapMonitor::destroyWhileDeviceOutFreesThread()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    const int threads = CPollThread::InstanceCount();
    CMonitorRig rig;
    rig.view.Add("no-such-host.invalid", "", 12);
    rig.view.selected = 0;
    QVERIFY(rig.monitor->Poll());
    QCOMPARE(CPollThread::InstanceCount(), threads + 1);
    rig.monitor.reset();
    // The thread's report goes nowhere; it ends its pass and frees itself.
    QTRY_COMPARE_WITH_TIMEOUT(CPollThread::InstanceCount(), threads, 30000);
    QCOMPARE(rig.view.repaints, 0);
    QCOMPARE(rig.view.devices[0]->m_crStatus, STATUS_GREY);
}

// Runs the tests under QCoreApplication, which gives the event loop the results need but no
// display. The moc file is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_MapMonitor)
#include "tst_mapmonitor.moc"
