// A router and three devices behind it, joined by arrows on a map, monitored end to end with
// "ParentMute" on: the devices live on loopback addresses of a test network namespace whose
// firewall drops their echoes on demand, and the notices go as mail to the SMTP test server.
// When all four stop answering, exactly one mail (the router's) names the three; when they
// answer again, only the router tells its Up. The history keeps every row as ever.
//
// With KORRIMAT_PARENTMUTE_SHOT set to a file name, the test also saves a picture of the map
// beside the test server's mailbox while everything is down (run it on a real display).

#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "history/KastrelDoc.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "map/MapArrow.h"
#include "map/MapCanvas.h"
#include "map/MapHost.h"
#include "monitor/DeviceItem.h"
#include "monitor/MailSender.h"
#include "monitor/MapMonitor.h"
#include "platform/Settings.h"
#include "tests/common/ScriptPeer.h"
#include "tests/common/SmtpSink.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestNetwork.h"
#include "tests/common/TestPeers.h"
#include "tests/common/TestPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

using Platform::CSettings;

namespace {

// Set as the device time-out in initTestCase. A dropped echo has to run into it on each check, so
// a short value keeps the down phase short.
constexpr uint32_t TEST_TIMEOUT_MS = 300;
// The waits end as soon as their condition holds, so this length costs time only when a check
// fails.
constexpr int LIMIT_MS = 60000;
const std::string ROUTER = "router";
// Entry i here becomes entry i + 1 of the test's host list, behind the router, and takes its
// address from that place: "printer" gets 127.0.1.2.
const std::vector<std::string> DEVICES = {"printer", "server", "workstation"};
const char *const FILTER_TABLE = "kt_parentmute";

QStringList LogTexts(const QPlainTextEdit *log)
{
    QStringList lines;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty())
            lines << block.text();
    }
    return lines;
}

std::string Address(int index)
{
    return "127.0.1." + std::to_string(index + 1);
}

} // namespace

class tst_ParentMonitoring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void routerDownMutesTheDevicesBehindIt_data();
    void routerDownMutesTheDevicesBehindIt();

private:
    bool DropEchoes(bool drop, QString *error);
    void SaveShot(QWidget *frame, const QString &path);

    CTestNetwork m_network{QStringLiteral("pm")};
    QTemporaryDir m_program;
    QTemporaryDir m_mailFolder;
    CTestPrompts m_prompts;
    CKastrelServices m_services;
    std::unique_ptr<CSmtpSink> m_pSink;
};

void tst_ParentMonitoring::initTestCase()
{
    REQUIRE_PROVIDED(CScriptPeer::HasPythonModule(QStringLiteral("aiosmtpd")),
                     "/usr/bin/python3 with python3-aiosmtpd is not installed");
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    // The poll thread, the mail threads and the test server all start from here on, inside A.
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));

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
    CSettings::SetSetting(CSettings::PollOpt, 1u << 16);
    QVERIFY(CSettings::SetMailSettings("127.0.0.1", "noc@kastrel.test", "kastrel@kastrel.test"));
    QVERIFY(CSettings::SetParentMute(true));

    m_prompts.m_bWarnOnMessage = true;
    m_services.pPrompts = &m_prompts;
}

void tst_ParentMonitoring::cleanupTestCase()
{
    m_pSink.reset();
    m_network.Destroy();
}

// Switches the silence of all four devices at once by loading or deleting one firewall table.
// Deleting a table that does not exist is an error in nft, so a call with false must follow a
// successful one with true. The result is that of the nft run.
bool tst_ParentMonitoring::DropEchoes(bool drop, QString *error)
{
    if (!drop)
        return m_network.RunIn(CTestNetwork::Node::A, "nft",
                               {"delete", "table", "ip", FILTER_TABLE}, error);
    // Dropped on the way in, so the send itself succeeds and the echo times out.
    const QByteArray rules = QByteArray("table ip ") + FILTER_TABLE +
                             " {\n"
                             "  chain in {\n"
                             "    type filter hook input priority 0; policy accept;\n"
                             "    ip daddr 127.0.1.0/24 icmp type echo-request drop\n"
                             "  }\n"
                             "}\n";
    // With "-f -" nft reads the rules from its standard input, which is where the last argument
    // goes.
    return m_network.RunIn(CTestNetwork::Node::A, "nft", {"-f", "-"}, error, rules);
}

// Puts the frame and the mailbox side by side in one picture. A failing QVERIFY here leaves only
// this function: the test is marked as failed, but its caller carries on.
void tst_ParentMonitoring::SaveShot(QWidget *frame, const QString &path)
{
    QPlainTextEdit mailbox;
    const QStringList bodies = m_pSink->Bodies();
    mailbox.setWindowTitle(QStringLiteral("SMTP test server"));
    mailbox.setPlainText(QStringLiteral("SMTP test server: %1 message(s)\n\n").arg(bodies.size()) +
                         bodies.join(QStringLiteral("\n\n")));
    mailbox.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mailbox.resize(360, frame->height());
    mailbox.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mailbox));
    const QPixmap left = frame->grab();
    const QPixmap right = mailbox.grab();
    // The widths add up and the larger height wins: a frame of 900 by 620 beside a mailbox of 360
    // by 620 gives 1260 by 620 at a pixel ratio of 1.
    QPixmap shot(left.width() + right.width(), std::max(left.height(), right.height()));
    // A new pixmap has undefined contents, and the shorter picture would leave a strip of them
    // visible.
    shot.fill(Qt::white);
    QPainter painter(&shot);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width(), 0, right);
    painter.end();
    QVERIFY(shot.save(path));
}

void tst_ParentMonitoring::routerDownMutesTheDevicesBehindIt_data()
{
    QTest::addColumn<bool>("pollAll");
    QTest::newRow("one device per tick") << false;
    QTest::newRow("every device each period") << true;
}

void tst_ParentMonitoring::routerDownMutesTheDevicesBehindIt()
{
    QFETCH(bool, pollAll);
    QVERIFY(CSettings::SetPollAll(pollAll));
    // Mails of the previous row would otherwise count towards the exact totals below.
    m_pSink->Clear();
    auto frame = std::make_unique<CMainFrame>();
    frame->resize(900, 620);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    // A map, and so a history database, of its own for each row.
    const char *title = pollAll ? "New Map2" : "New Map1";
    QVERIFY(document->OnNewDocument(title));
    auto *view = new CKastrelView(std::move(document), frame.get(), m_services);
    view->SetTitle(QString::fromLatin1(title));
    QStringList spoken;
    view->SetSpeaker([&spoken](const std::string &text) { spoken << text.c_str(); });
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->resize(560, 330);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    QTRY_VERIFY(view->IsStartedUp());
    // Declared after the list the speaker writes to, so the frame goes before that list does, also
    // when a check returns early.
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });

    // Every device answered before and tells both changes by mail.
    std::vector<std::string> hosts = {ROUTER};
    hosts.insert(hosts.end(), DEVICES.begin(), DEVICES.end());
    for (size_t i = 0; i < hosts.size(); ++i) {
        CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
        device->SetHostName(hosts[i]);
        device->SetAddress(Address(int(i)));
        device->m_nType = i == 0 ? DEVICE_ROUTER : DEVICE_WORKSTATION;
        device->m_nNotifyMethods = NOTIFY_MAIL;
        device->m_nNotifyCondition = NOTIFY_BOTH;
        // Starting green makes the first silent check a change to Down. The state is set before
        // AddDevice, since placing the device already writes a history row.
        device->m_crStatus = STATUS_GREEN;
        device->m_strLastResponse = "2026-12-18, 00:00:00";
        QVERIFY(view->AddDevice(device, 0));
    }
    // The router above, its devices in a row below it, an arrow to each.
    CMapCanvas *canvas = view->GetCanvas();
    // The host is used without a null check, so the name must have been added to the map already.
    auto place = [&](const std::string &name, int x, int y) {
        canvas->FindHostByName(name)->SetRect(CoordRect(x, y, x + 32, y + 32));
    };
    place(ROUTER, 230, 30);
    for (size_t i = 0; i < DEVICES.size(); ++i)
        place(DEVICES[i], 70 + int(i) * 160, 200);
    for (const std::string &name : DEVICES) {
        const CoordRect from = canvas->FindHostByName(ROUTER)->GetRect();
        const CoordRect to = canvas->FindHostByName(name)->GetRect();
        auto *arrow = new CMapArrow;
        // The arrow starts two pixels inside the router's square and ends two pixels inside the
        // device's. For the printer it runs from (246, 60) to (86, 202), so right may be less than
        // left: the rectangle holds a direction. The arrows are all that joins the devices to the
        // router in this test.
        arrow->SetRect(CoordRect(from.left + 16, from.bottom - 2, to.left + 16, to.top + 2));
        canvas->AppendObject(arrow);
    }
    canvas->update();
    std::map<std::string, int> ids;
    for (const std::string &host : hosts)
        ids[host] = canvas->GetDeviceByName(host)->m_nDeviceId;

    CMapMonitor *monitor = view->GetMonitor();
    auto allShow = [&](uint32_t colour) {
        for (const std::string &host : hosts) {
            if (canvas->GetDeviceByName(host)->m_crStatus != colour)
                return false;
        }
        return true;
    };

    QString error;
    // The firewall closes before monitoring starts, so no device can answer a first check.
    QVERIFY2(DropEchoes(true, &error), qPrintable(error));
    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(monitor->IsMonitoring());
    QVERIFY(monitor->IsParentMuting());
    QTRY_VERIFY_WITH_TIMEOUT(allShow(STATUS_RED), LIMIT_MS);
    // Mail travels on threads of its own, so red devices do not mean that it has arrived; it gets
    // a separate wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_pSink->Bodies().size(), 1, LIMIT_MS);
    // A few more rounds: still the one mail.
    QTest::qWait(2500);
    // The wait above ends with the first mail, so a surplus one from a device behind the router
    // would show only in this second look.
    const QStringList downMails = m_pSink->Bodies();
    QCOMPARE(downMails.size(), 1);
    QVERIFY2(downMails[0].startsWith(QStringLiteral("router is down since ")),
             qPrintable(downMails[0]));
    QVERIFY2(downMails[0].contains(QStringLiteral("; 3 devices behind it are unreachable: ")),
             qPrintable(downMails[0]));
    for (const std::string &name : DEVICES) {
        QVERIFY2(downMails[0].contains(QString::fromStdString(name)), name.c_str());
        const CDeviceItem *device = canvas->GetDeviceByName(name);
        // Muting holds back the notice, not the status: the device is marked unreachable and still
        // shows red.
        QVERIFY(device->m_bUnreachable);
        QCOMPARE(device->m_crStatus, STATUS_RED);
    }
    QVERIFY(!canvas->GetDeviceByName(ROUTER)->m_bUnreachable);
    const QStringList log = LogTexts(frame->GetLogBar()->GetLogText());
    // The count compares whole lines and asks for one per device, however many rounds have passed.
    // The total of three below then rules out such a line for any other host.
    for (const std::string &name : DEVICES)
        QCOMPARE(log.count(QString::fromStdString(name + " is unreachable behind " + ROUTER)), 1);
    QCOMPARE(log.filter(QStringLiteral("unreachable behind")).size(), 3);

    const QByteArray shot = qgetenv("KORRIMAT_PARENTMUTE_SHOT");
    // Only the first row takes the picture, as the second would write to the same file.
    if (!shot.isEmpty() && !pollAll)
        SaveShot(frame.get(), QString::fromLocal8Bit(shot));

    QVERIFY2(DropEchoes(false, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(allShow(STATUS_GREEN), LIMIT_MS);
    // Leaves time for the router's Up mail, and for any surplus one, to come in.
    QTest::qWait(2500);
    // The same command switches monitoring off. Waiting until the monitor is ready lets a check
    // still under way finish before the history is read.
    view->GetCommand(ID_MONITOR)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(monitor->IsReady(), LIMIT_MS);

    const QStringList mails = m_pSink->Bodies();
    // The server was not cleared in between, so the two are the Down mail and, after it, the
    // router's Up.
    QCOMPARE(mails.size(), 2);
    QVERIFY2(mails[1].startsWith(QStringLiteral("router is up since ")), qPrintable(mails[1]));
    for (const std::string &name : DEVICES)
        QVERIFY(!canvas->GetDeviceByName(name)->m_bUnreachable);
    QVERIFY(spoken.isEmpty());

    // The history as without muting: a Down and an Up row for every device.
    const std::string db = view->GetDocument()->GetDatabasePath();
    for (size_t i = 0; i < hosts.size(); ++i) {
        const QByteArray sql = "select sevice, event_des from eventdata where device_id = " +
                               QByteArray::number(ids[hosts[i]]) + " order by rowid";
        const QString address = QString::fromStdString(Address(int(i)));
        const QStringList rows = QueryRows(db, sql.constData());
        // The first row is the one of placing a device that has answered before.
        const QString placed = QString::fromStdString(hosts[i]) + "|Up";
        QVERIFY2(rows == QStringList({placed, address + "|Down", address + "|Up"}),
                 qPrintable(rows.join(QLatin1Char(' '))));
    }
}

int main(int argc, char **argv)
{
    return TestMain::Run<tst_ParentMonitoring, QApplication>(argc, argv);
}

#include "tst_parentmonitoring.moc"
