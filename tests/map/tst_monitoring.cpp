// Monitoring a map end to end, with real peers on loopback: a listening service, a closed
// port and a name the test name server does not know. The map's devices take their colours,
// the log window gets its blue and red lines, the history database its status changes and
// response times, and the one device that asks for mail on Down sends exactly one mail to
// the SMTP test server.

#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "devicesettings/ItemPropertySheet.h"
#include "devicesettings/SnmpPropertyPage.h"
#include "map/DrawingDialogs.h"
#include "history/KastrelDoc.h"
#include "historyviews/GraphPanel.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "map/MapHost.h"
#include "monitor/DeviceItem.h"
#include "monitor/MailSender.h"
#include "monitor/MapMonitor.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/common/ScriptPeer.h"
#include "tests/common/SmtpSink.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"
#include "snmp/SnmpSecurityBox.h"
#include "tests/common/TestPrompts.h"
#include "tests/common/WhenOpenDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QUdpSocket>

#include <map>
#include <memory>
#include <set>

using Platform::CClock;
using Platform::CSettings;

namespace {

constexpr uint32_t TEST_TIMEOUT_MS = 750;
// Generous: the run itself takes about ten seconds on an idle machine.
constexpr int RUN_LIMIT_MS = 90000;
constexpr int MAIL_LIMIT_MS = 30000;
// Each device must have this many response-time rows before the run ends.
constexpr int ROWS_PER_DEVICE = 2;

const std::string OPEN_HOST = "open-service";
const std::string CLOSED_HOST = "closed-service";
const std::string UNKNOWN_HOST = "no-such-host.invalid";
const QString OPEN_SERVICE = QStringLiteral("listener");
const QString CLOSED_SERVICE = QStringLiteral("closed");
const std::string MAIL_TO = "noc@kastrel.test";
const std::string MAIL_FROM = "kastrel@kastrel.test";

CRefPtr<CDeviceItem> NewDevice(const std::string &name, const std::string &address)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->SetHostName(name);
    device->SetAddress(address);
    return device;
}

// One line of the log window with the colours its characters were written in.
struct LogLine
{
    QString text;
    QSet<QRgb> colours;
};

QList<LogLine> LogLines(const QPlainTextEdit *log)
{
    QList<LogLine> lines;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
        LogLine line{block.text(), {}};
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                line.colours << it.fragment().charFormat().foreground().color().rgb();
        lines << line;
    }
    return lines;
}

// The colour of a 0x00BBGGRR value as the widgets show it.
QRgb Rgb(uint32_t colorRef)
{
    return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

// Pixels of exactly that colour the canvas shows inside the host's square.
int PixelsOfColour(CMapCanvas *canvas, const std::string &hostName, uint32_t colorRef)
{
    const CMapHost *host = canvas->FindHostByName(hostName);
    if (!host)
        return -1;
    const QImage image = canvas->grab().toImage();
    const QRect square = host->GetRect().Normalized().ToQRect() & image.rect();
    int count = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            count += image.pixel(x, y) == Rgb(colorRef) ? 1 : 0;
    return count;
}

// A port on 127.0.0.1 that nothing listens on. It lies below the system's range of local
// ports, so a connection attempt can never happen to get it as its own source port and
// connect to itself.
constexpr int CLOSED_PORT_FIRST = 20000;
constexpr int CLOSED_PORT_LAST = 20999;

int ClosedPort()
{
    for (int port = CLOSED_PORT_FIRST; port <= CLOSED_PORT_LAST; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
            return port; // closed again when probe goes
    }
    return 0;
}

} // namespace

class tst_Monitoring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void monitorLoopbackMap();
    void everyDeviceRoundInStatusBar();
    void closeWhileRoundOutEndsByItself();
    void v3DeviceReadThroughTheMap();
    void sheetSetsV3ThenMonitoringReads();

private:
    QTemporaryDir m_program;
    CTestPrompts m_prompts;
    CKastrelServices m_services;
    QTemporaryDir m_mailFolder;
    std::unique_ptr<CSmtpSink> m_pSink;
};

void tst_Monitoring::initTestCase()
{
    // The unknown name is asked of the test name server only.
    REQUIRE_PEER(TestPeers::DnsServer(), "the test name server");
    REQUIRE_PROVIDED(CScriptPeer::HasPythonModule(QStringLiteral("aiosmtpd")),
                     "/usr/bin/python3 with python3-aiosmtpd is not installed");

    QVERIFY(m_program.isValid());
    QVERIFY(m_mailFolder.isValid());
    const QString program = m_program.path() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(program + QStringLiteral("data")));
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                        program + QStringLiteral("data/Sklarin.mdb")));

    m_pSink = std::make_unique<CSmtpSink>();
    QVERIFY(m_pSink->Start(m_mailFolder.path()));
    m_services.mailTransport.nPort = m_pSink->m_nPort;

    CSettings::SetSetting(CSettings::TimeOut, TEST_TIMEOUT_MS);
    // One second between ticks.
    CSettings::SetSetting(CSettings::PollOpt, 1u << 16);
    QVERIFY(CSettings::SetMailSettings("127.0.0.1", MAIL_TO, MAIL_FROM));

    m_prompts.m_bWarnOnMessage = true;
    m_services.pPrompts = &m_prompts;
}

void tst_Monitoring::cleanupTestCase() {}

void tst_Monitoring::monitorLoopbackMap()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const int openPort = listener.serverPort();
    const int closedPort = ClosedPort();
    QVERIFY(closedPort > 0);

    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    QVERIFY(document->OnNewDocument("New Map1"));
    auto *view = new CKastrelView(std::move(document), frame.get(), m_services);
    view->SetTitle(QStringLiteral("New Map1"));
    QStringList spoken;
    view->SetSpeaker(
        [&spoken](const std::string &text) { spoken << QString::fromStdString(text); });
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->resize(500, 300);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    QTRY_VERIFY(view->IsStartedUp());

    // Answers the echo and its one service: green. Asks for mail only on Down.
    CRefPtr<CDeviceItem> open = NewDevice(OPEN_HOST, "127.0.0.1");
    open->AddService(OPEN_SERVICE.toStdString(), openPort, 0);
    open->m_nNotifyMethods = NOTIFY_MAIL;
    open->m_nNotifyCondition = NOTIFY_DOWN;
    QVERIFY(view->AddDevice(open, 0));
    // Answers the echo, but its only service, up until now, refuses: purple. Mail is among
    // its methods but its condition never matches.
    CRefPtr<CDeviceItem> closed = NewDevice(CLOSED_HOST, "127.0.0.1");
    closed->AddService(CLOSED_SERVICE.toStdString(), closedPort, 1);
    closed->m_nNotifyMethods = NOTIFY_MAIL;
    closed->m_nNotifyCondition = NOTIFY_NEVER;
    QVERIFY(view->AddDevice(closed, 0));
    // Its name resolves to nothing, so nothing is sent to it: red, and a mail on Down.
    CRefPtr<CDeviceItem> unknown = NewDevice(UNKNOWN_HOST, "");
    unknown->m_nNotifyMethods = NOTIFY_MAIL;
    unknown->m_nNotifyCondition = NOTIFY_DOWN;
    QVERIFY(view->AddDevice(unknown, 0));

    CMapCanvas *canvas = view->GetCanvas();
    CMapMonitor *monitor = view->GetMonitor();
    const std::vector<std::string> hosts = {OPEN_HOST, CLOSED_HOST, UNKNOWN_HOST};
    std::map<std::string, int> ids;
    for (const std::string &host : hosts)
        ids[host] = canvas->GetDeviceByName(host)->m_nDeviceId;
    QCOMPARE(ids[OPEN_HOST], 0);
    QCOMPARE(ids[CLOSED_HOST], 1);
    QCOMPARE(ids[UNKNOWN_HOST], 2);

    // The monitor asks for the tick once per result it takes over; each device keeps the
    // tick of its last response-time row, so every new value there is one row.
    int results = 0;
    monitor->SetTickSource([&results] {
        ++results;
        return CClock::TickCount();
    });
    std::map<std::string, std::vector<uint32_t>> rowTicks;
    connect(monitor, &CMapMonitor::ReadyChanged, this, [&](bool ready) {
        if (!ready)
            return;
        for (const std::string &host : hosts) {
            const uint32_t tick = canvas->GetDeviceByName(host)->m_dwLastPerfTick;
            std::vector<uint32_t> &ticks = rowTicks[host];
            if (tick != DEVICE_NO_PERF_TICK && (ticks.empty() || ticks.back() != tick))
                ticks.push_back(tick);
        }
    });
    auto rowsEverywhere = [&] {
        for (const std::string &host : hosts)
            if (rowTicks[host].size() < ROWS_PER_DEVICE)
                return false;
        return true;
    };
    auto rowCount = [&] {
        size_t count = 0;
        for (const auto &[host, ticks] : rowTicks)
            count += ticks.size();
        return int(count);
    };

    // The frame, and with it the map and its monitor, goes before what the hooks above
    // write to, also when a check fails half-way.
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });

    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(monitor->IsMonitoring());
    // Three devices at one second each come round every three seconds, sooner than a new
    // response-time row is due: run until every device has its rows and some result had to
    // go without one.
    QTRY_VERIFY_WITH_TIMEOUT(rowsEverywhere() && results > rowCount(), RUN_LIMIT_MS);
    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(!monitor->IsMonitoring());
    QTRY_VERIFY_WITH_TIMEOUT(monitor->IsReady(), RUN_LIMIT_MS);

    // The map's devices and what the canvas shows of them.
    const std::map<std::string, uint32_t> colours = {
        {OPEN_HOST, STATUS_GREEN}, {CLOSED_HOST, STATUS_PURPLE}, {UNKNOWN_HOST, STATUS_RED}};
    for (const auto &[host, colour] : colours) {
        const CDeviceItem *device = canvas->GetDeviceByName(host);
        QVERIFY2(device->m_crStatus == colour,
                 qPrintable(QStringLiteral("%1 is 0x%2")
                                .arg(QString::fromStdString(host))
                                .arg(device->m_crStatus, 6, 16, QLatin1Char('0'))));
        QVERIFY2(PixelsOfColour(canvas, host, colour) > 0, host.c_str());
    }
    QCOMPARE(canvas->GetDeviceByName(UNKNOWN_HOST)->m_strLastResponse, std::string("No respond"));
    QVERIFY(canvas->GetDeviceByName(OPEN_HOST)->GetService(0)->m_bWasUp);
    QVERIFY(!canvas->GetDeviceByName(CLOSED_HOST)->GetService(0)->m_bWasUp);

    // The log window: a blue "Checking" line for every device queued, a red failure line for
    // every probe of the closed port, and nothing else (a device's own change is not logged).
    const QRegularExpression checking(
        QStringLiteral("^\\d\\d-\\d\\d-\\d\\d, \\d\\d:\\d\\d:\\d\\d Checking (\\S+) (.*)$"));
    const QString refused =
        QStringLiteral("Port %1 is inactive, Error10061: Connection refused").arg(closedPort);
    const std::map<QString, QString> checkedServices = {
        {QString::fromStdString(OPEN_HOST), OPEN_SERVICE + QLatin1Char(' ')},
        {QString::fromStdString(CLOSED_HOST), CLOSED_SERVICE + QLatin1Char(' ')},
        {QString::fromStdString(UNKNOWN_HOST), QString()}};
    std::map<QString, int> checks;
    int failures = 0;
    QStringList unexpected;
    for (const LogLine &line : LogLines(frame->GetLogBar()->GetLogText())) {
        const QRegularExpressionMatch match = checking.match(line.text);
        if (match.hasMatch() && checkedServices.count(match.captured(1)) &&
            checkedServices.at(match.captured(1)) == match.captured(2) &&
            line.colours == QSet<QRgb>{Rgb(LOG_COLOUR_CHECKING)}) {
            ++checks[match.captured(1)];
        } else if (line.text == refused && line.colours == QSet<QRgb>{Rgb(LOG_COLOUR_ALARM)}) {
            ++failures;
        } else {
            unexpected << line.text;
        }
    }
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
    int checkCount = 0;
    for (const auto &[host, count] : checks)
        checkCount += count;
    QCOMPARE(checkCount, results);
    QCOMPARE(failures, checks[QString::fromStdString(CLOSED_HOST)]);
    for (const auto &[host, services] : checkedServices)
        QVERIFY2(checks[host] >= ROWS_PER_DEVICE, qPrintable(host));
    QVERIFY2(spoken.isEmpty(), qPrintable(spoken.join(QLatin1Char('\n'))));

    // Status changes: each device's first result, and the services that changed, once each.
    const std::string db = view->GetDocument()->GetDatabasePath();
    QStringList events = QueryRows(db, "select device_id, sevice, event_des from eventdata");
    events.sort();
    QCOMPARE(events, QStringList({"0|127.0.0.1|Up", "0|listener|Up", "1|127.0.0.1|Up",
                                  "1|closed|Down", "2|no-such-host.invalid|Down"}));
    const QStringList downTimes =
        QueryRows(db, "select event_time from eventdata where device_id = 2");
    QCOMPARE(downTimes.size(), 1);
    const QDateTime downSince =
        QDateTime::fromString(downTimes.first(), QStringLiteral("yyyy-MM-dd, HH:mm:ss"));
    QVERIFY2(downSince.isValid(), qPrintable(downTimes.first()));

    // Response times: one row per new tick, the ticks at least 3601 ms apart, and the
    // stamps of the rows, in whole seconds, at least three seconds apart.
    for (const std::string &host : hosts) {
        const std::vector<uint32_t> &ticks = rowTicks[host];
        for (size_t i = 1; i < ticks.size(); ++i)
            QVERIFY2(ticks[i] - ticks[i - 1] >= PERF_ROW_INTERVAL_MS,
                     qPrintable(QStringLiteral("%1: %2 ms")
                                    .arg(QString::fromStdString(host))
                                    .arg(ticks[i] - ticks[i - 1])));
        const QByteArray sql = "select rtt, poll_time from performdata where device_id = " +
                               QByteArray::number(ids[host]) + " order by rowid";
        const QStringList rows = QueryRows(db, sql.constData());
        QCOMPARE(rows.size(), int(ticks.size()));
        QDateTime previous;
        for (const QString &row : rows) {
            const QStringList columns = row.split(QLatin1Char('|'));
            QCOMPARE(columns.size(), 2);
            bool number = false;
            const double rtt = columns[0].toDouble(&number);
            QVERIFY2(number, qPrintable(row));
            if (host == UNKNOWN_HOST)
                QCOMPARE(columns[0], QStringLiteral("-1.0000"));
            else
                QVERIFY2(rtt >= 0, qPrintable(row));
            const QDateTime at =
                QDateTime::fromString(columns[1], QStringLiteral("yyyy-MM-dd, HH:mm:ss"));
            QVERIFY2(at.isValid(), qPrintable(row));
            if (previous.isValid())
                QVERIFY2(previous.secsTo(at) >= 3, qPrintable(rows.join(QLatin1Char(','))));
            previous = at;
        }
    }

    // Exactly one mail, from the unknown device's Down, dated as its Down row.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pSink->Messages().isEmpty(), MAIL_LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(CMailSender::InstanceCount(), 0, MAIL_LIMIT_MS);
    const QList<QJsonObject> messages = m_pSink->Messages();
    QCOMPARE(messages.size(), 1);
    const QJsonObject &mail = messages.first();
    QCOMPARE(mail.value(QStringLiteral("rcpt_tos")).toArray(),
             QJsonArray({QString::fromStdString(MAIL_TO)}));
    QCOMPARE(mail.value(QStringLiteral("mail_from")).toString(), QString::fromStdString(MAIL_FROM));
    const QString content = mail.value(QStringLiteral("content")).toString();
    QVERIFY2(content.contains(QStringLiteral("Subject: ") + QLatin1String(MAIL_SUBJECT)),
             qPrintable(content));
    const QRegularExpression sentence(
        QStringLiteral("no-such-host\\.invalid is down since "
                       "((January|February|March|April|May|June|July|August|September|October|"
                       "November|December) \\d\\d, \\d{4} \\d\\d:\\d\\d:\\d\\d)"));
    const QRegularExpressionMatch match = sentence.match(content);
    QVERIFY2(match.hasMatch(), qPrintable(content));
    const QDateTime mailed =
        QLocale::c().toDateTime(match.captured(1), QStringLiteral("MMMM dd, yyyy HH:mm:ss"));
    QVERIFY2(mailed.isValid(), qPrintable(match.captured(1)));
    QCOMPARE(mailed, downSince);
}

int main(int argc, char **argv)
{
    // The settings of this test live in a registry of its own.
    return TestMain::Run<tst_Monitoring, QApplication>(argc, argv, {.ownSettings = true});
}

// With "PollAll" on, the Monitor command checks the whole map each period and the frame's
// second status pane shows the round; turning monitoring off clears it.
void tst_Monitoring::everyDeviceRoundInStatusBar()
{
    QVERIFY(CSettings::SetPollAll(true));
    const auto pollAllOff = qScopeGuard([] { CSettings::SetPollAll(false); });
    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    QVERIFY(document->OnNewDocument("New Map2"));
    auto *view = new CKastrelView(std::move(document), frame.get(), m_services);
    view->SetTitle(QStringLiteral("New Map2"));
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->resize(500, 300);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    QTRY_VERIFY(view->IsStartedUp());
    constexpr int DEVICES = 12;
    for (int i = 1; i <= DEVICES; ++i)
        QVERIFY(view->AddDevice(
            NewDevice("lo-" + std::to_string(i), "127.0.0." + std::to_string(i)), 0));
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });
    auto *pane = frame->findChild<QLabel *>(QStringLiteral("SecondPane"));
    QVERIFY(pane);
    QCOMPARE(pane->text(), QString());

    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(view->GetMonitor()->IsPollingAll());
    // Every device in the first round, long before the one-second period's next tick.
    QTRY_VERIFY_WITH_TIMEOUT(pane->text().startsWith(QStringLiteral(
                                 "Checked 12 of 12 devices this period, last round ")),
                             RUN_LIMIT_MS);
    for (int i = 1; i <= DEVICES; ++i)
        QCOMPARE(view->GetCanvas()->GetDeviceByName("lo-" + std::to_string(i))->m_crStatus,
                 STATUS_GREEN);
    view->GetCommand(ID_MONITOR)->trigger();
    QCOMPARE(pane->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(view->GetMonitor()->IsReady(), RUN_LIMIT_MS);
}

// A close asked for while a device of the round is still out is refused, and goes ahead by
// itself once the device is in; nothing reaches the closed map afterwards.
void tst_Monitoring::closeWhileRoundOutEndsByItself()
{
    // An SNMP agent that never answers: the device's one service waits for its time-out.
    QUdpSocket swallow;
    QVERIFY(swallow.bind(QHostAddress(QStringLiteral("127.0.0.9")), 161));
    QVERIFY(CSettings::SetPollAll(true));
    const auto pollAllOff = qScopeGuard([] { CSettings::SetPollAll(false); });
    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    QVERIFY(document->OnNewDocument("New Map3"));
    QPointer<CKastrelView> view = new CKastrelView(std::move(document), frame.get(), m_services);
    view->SetTitle(QStringLiteral("New Map3"));
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    QTRY_VERIFY(view->IsStartedUp());
    for (int i = 1; i <= 4; ++i)
        QVERIFY(view->AddDevice(
            NewDevice("lo-" + std::to_string(i), "127.0.0." + std::to_string(i)), 0));
    CRefPtr<CDeviceItem> slow = NewDevice("slow-agent", "127.0.0.9");
    slow->AddService("snmp", 161, 0);
    QVERIFY(view->AddDevice(slow, 0));
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });

    view->GetCommand(ID_MONITOR)->trigger();
    CMapMonitor *monitor = view->GetMonitor();
    QTRY_COMPARE_WITH_TIMEOUT(monitor->GetOutstandingCount(), 1, RUN_LIMIT_MS);
    QVERIFY(!child->close());
    QVERIFY(view);
    QVERIFY(!monitor->IsMonitoring());
    // The device is in within its time-out; the map then closes without being asked again.
    QTRY_VERIFY_WITH_TIMEOUT(view.isNull(), int(TEST_TIMEOUT_MS) * 4 + 2000);
}

#include "tst_monitoring.moc"

// A device set to version 3 (authPriv, SHA-256/AES, one of the test driver's users) on a map:
// placing it keeps its settings in the map's history database without a pass phrase, and
// monitoring reads its Counter64 object with them.
void tst_Monitoring::v3DeviceReadThroughTheMap()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    QVERIFY(document->OnNewDocument("New Map2"));
    auto *view = new CKastrelView(std::move(document), frame.get(), m_services);
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    QTRY_VERIFY(view->IsStartedUp());
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });

    CRefPtr<CDeviceItem> device = NewDevice("kt-v3-agent", "127.0.0.1");
    device->m_strCommunity = "public";
    CSnmpSecurity &security = device->m_snmpSecurity;
    security.m_nVersion = 3;
    security.m_strUser = "kt-sha256-aes";
    security.m_level = SnmpSecurityLevel::AuthPriv;
    security.m_auth = SnmpAuthProtocol::Sha256;
    security.m_strAuthPass = "kt-auth-sha256-pass";
    security.m_strPrivPass = "kt-priv-sha256-pass";
    CSnmpObjectSettings settings{};
    device->AddSnmpObject("1.3.6.1.2.1.31.1.1.1.6.1", "ifHCInOctets.1", settings);
    QVERIFY(view->AddDevice(device, 0));

    const std::string db = view->GetDocument()->GetDatabasePath();
    QCOMPARE(QueryRows(db, "select device_id, version, snmp_user, seclevel, authproto, privproto "
                           "from snmpsecurity"),
             QStringList{"0|3|kt-sha256-aes|2|SHA-256|AES"});
    QFile file(QString::fromStdString(db));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("kt-auth-sha256-pass"));

    CMapMonitor *monitor = view->GetMonitor();
    const char *readings = "select result, datatype from snmpdata where objname = 'ifHCInOctets.1'";
    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(monitor->IsMonitoring());
    QTRY_VERIFY_WITH_TIMEOUT(!QueryRows(db, readings).isEmpty(), RUN_LIMIT_MS);
    view->GetCommand(ID_MONITOR)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(monitor->IsReady(), RUN_LIMIT_MS);
    QCOMPARE(QueryRows(db, readings).first(), QString("1|70"));
    const QStringList values =
        QueryRows(db, "select snmpvalue from snmpdata where objname = 'ifHCInOctets.1'");
    bool bNumber = false;
    QVERIFY(values.first().toULongLong(&bNumber) > 0 && bNumber);
}

namespace {

// Picks the row of a closed drop-down list whose text is text with the arrow keys, as a user
// who tabbed to it would.
void ChooseByKeys(QComboBox *box, const QString &text)
{
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    box->setFocus();
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->currentText(), text);
}

void TypeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

// The whole chain on a live map: a version 1 device is double-clicked, its sheet's SNMP page
// is set to v3 authPriv (user, SHA-256, AES, pass phrases) by clicks and keys, OK; the map
// keeps the settings (without the pass phrases) and monitoring then reads the device's
// threshold object, a 64-bit counter that version 1 cannot read, with those credentials.
// With KORRIMAT_V3_SHOTS set to a folder, the test saves the filled page and the monitoring
// result there (run it on a real display: scripts/snmpv3-shots.sh).
void tst_Monitoring::sheetSetsV3ThenMonitoringReads()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    const QString shots = qEnvironmentVariable("KORRIMAT_V3_SHOTS");
    QTemporaryDir sheetFiles;
    QVERIFY(sheetFiles.isValid());
    QFile services(sheetFiles.filePath("services.ini"));
    QVERIFY(services.open(QIODevice::WriteOnly));
    services.write("161,snmp\r\n");
    services.close();

    auto frame = std::make_unique<CMainFrame>();
    frame->resize(900, 680);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    QVERIFY(document->OnNewDocument("New Map3"));
    CKastrelView *view = nullptr;
    // The sheet as the program runs it, keeping the SNMP settings through the map's view.
    CDeviceSheetHooks sheetHooks;
    sheetHooks.strServicesPath = services.fileName().toStdString();
    sheetHooks.strSnmpConfPath = sheetFiles.filePath("snmpconf.ini").toStdString();
    CTestPrompts sheetPrompts;
    sheetHooks.pPrompts = &sheetPrompts;
    sheetHooks.fnDefaultCommunity = [] { return std::string("public"); };
    sheetHooks.fnSaveSnmpSecurity = [&view](const CDeviceItem &device) {
        return view && view->SaveSnmpSettings(device);
    };
    CDrawingDialogs dialogs(&sheetPrompts);
    dialogs.fnEditHost = [&sheetHooks](QWidget *parent, CHostDialogData &data) {
        return RunDeviceSheet(parent, QString::fromStdString(data.strCaption), data.pDevice,
                              data.crLabel, sheetHooks);
    };
    m_services.pPropertyDialogs = &dialogs;
    const auto restore = qScopeGuard([this] { m_services.pPropertyDialogs = nullptr; });
    view = new CKastrelView(std::move(document), frame.get(), m_services);
    view->SetTitle(QStringLiteral("New Map3"));
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->resize(520, 240);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    QTRY_VERIFY(view->IsStartedUp());
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });

    CRefPtr<CDeviceItem> device = NewDevice("kt-v3-sheet", "127.0.0.1");
    device->m_strCommunity = "public";
    CSnmpObjectSettings settings{};
    device->AddSnmpObject("1.3.6.1.2.1.31.1.1.1.6.1", "ifHCInOctets.1", settings);
    QVERIFY(view->AddDevice(device, 0));
    QCOMPARE(device->m_snmpSecurity.m_nVersion, 0);
    const std::string db = view->GetDocument()->GetDatabasePath();

    bool filled = false;
    WhenOpenDialog<CItemPropertySheet>([&](CItemPropertySheet *sheet) {
        QTabBar *tabs = sheet->Tabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QCOMPARE(sheet->Tabs()->currentIndex(), 2);
        CSnmpSecurityBox *box = sheet->Snmp()->SecurityBox();
        ChooseByKeys(box->VersionBox(), "3");
        TypeInto(box->UserEdit(), "kt-sha256-aes");
        ChooseByKeys(box->LevelBox(), "authPriv");
        ChooseByKeys(box->AuthBox(), "SHA-256");
        TypeInto(box->AuthPassEdit(), "kt-auth-sha256-pass");
        ChooseByKeys(box->PrivBox(), "AES");
        TypeInto(box->PrivPassEdit(), "kt-priv-sha256-pass");
        if (!shots.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(sheet->grab().save(shots + "/sheet-snmp-v3.png"));
        }
        QPushButton *ok = sheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        filled = true;
    });
    CMapCanvas *canvas = view->GetCanvas();
    const CoordRect rect = canvas->FindHostByName("kt-v3-sheet")->GetRect();
    const QPoint centre((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    // A press on a host runs the host's tracking loop inside it: the release comes from a
    // timer that fires within that loop.
    bool released = false;
    QTimer::singleShot(0, canvas, [&] {
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, centre);
        released = true;
    });
    QTest::mousePress(canvas, Qt::LeftButton, {}, centre);
    QTRY_VERIFY(released);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, centre);
    QTRY_VERIFY(filled);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(sheetPrompts.Messages(), QStringList());

    const CSnmpSecurity &security = device->m_snmpSecurity;
    QCOMPARE(security.m_nVersion, 3);
    QCOMPARE(security.m_strUser, std::string("kt-sha256-aes"));
    QCOMPARE(int(security.m_level), int(SnmpSecurityLevel::AuthPriv));
    QCOMPARE(QueryRows(db, "select version, snmp_user, seclevel, authproto, privproto "
                           "from snmpsecurity"),
             QStringList{"3|kt-sha256-aes|2|SHA-256|AES"});
    QFile file(QString::fromStdString(db));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains("kt-auth-sha256-pass") && !stored.contains("kt-priv-sha256-pass"));

    // Monitoring reads the counter through SHA-256/AES: a history row with its number.
    CMapMonitor *monitor = view->GetMonitor();
    const char *readings =
        "select result, datatype from snmpdata where objname = 'ifHCInOctets.1'";
    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(monitor->IsMonitoring());
    QTRY_VERIFY_WITH_TIMEOUT(!QueryRows(db, readings).isEmpty(), RUN_LIMIT_MS);
    QCOMPARE(QueryRows(db, readings).first(), QString("1|70"));
    // A number (in a fresh namespace the agent may still count 0 octets on lo).
    bool number = false;
    QueryRows(db, "select snmpvalue from snmpdata where objname = 'ifHCInOctets.1'")
        .first()
        .toULongLong(&number);
    QVERIFY(number);
    if (!shots.isEmpty()) {
        // The device's Statistics tab with the object's samples, taken while monitoring.
        QTRY_VERIFY_WITH_TIMEOUT(QueryRows(db, readings).size() >= 3, RUN_LIMIT_MS);
        CLogBar *bar = frame->GetLogBar();
        bar->SetDockedHeight(220);
        bar->GetTabBar()->setCurrentIndex(CLogBar::TAB_STATISTICS);
        if (!bar->GetTableMode())
            bar->OnButton(CLogBar::IDC_TABLE_MODE);
        auto *items = bar->GetGraphPanel()->findChild<QTreeWidget *>();
        QVERIFY(items);
        const QList<QTreeWidgetItem *> object =
            items->findItems(QStringLiteral("ifHCInOctets.1"), Qt::MatchExactly);
        QCOMPARE(object.size(), 1);
        items->setCurrentItem(object.front());
        bar->GetGraphPanel()->LoadItem();
        QTest::qWait(1500);
        QVERIFY(frame->grab().save(shots + "/monitoring-v3.png"));
    }
    view->GetCommand(ID_MONITOR)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(monitor->IsReady(), RUN_LIMIT_MS);
}
