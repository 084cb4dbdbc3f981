// Monitoring a map end to end while the system fails under it, in a network namespace of
// the test's own (its loopback, its SMTP test server): the history database held by
// sqlite3 in an exclusive transaction or on a full disk (a small tmpfs) never stops polling
// or mail and loses no row; without ICMP permission no device goes down, no notice goes out
// and the user is told once how to allow echoes.

#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "history/HistoryWriter.h"
#include "history/KastrelDoc.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "monitor/MailSender.h"
#include "monitor/MapMonitor.h"
#include "platform/Icmp.h"
#include "platform/Settings.h"
#include "tests/common/DroppedCapabilities.h"
#include "tests/common/ScriptPeer.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/SmtpSink.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"
#include "tests/common/TestPrompts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <chrono>
#include <cstring>
#include <linux/capability.h>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using Platform::CSettings;

namespace {

// Becomes the program's time-out in initTestCase. It is kept short so that failing checks end soon
// and several polling rounds fit into one wait.
constexpr uint32_t TEST_TIMEOUT_MS = 300;
// The bound of a single wait, not of a whole test. The QTRY macros go on as soon as their
// condition holds, so a passing run spends far less.
constexpr int RUN_LIMIT_MS = 60000;
const std::string MAIL_TO = "noc@kastrel.test";
const std::string MAIL_FROM = "kastrel@kastrel.test";

// Leaves the device without services or notices; the caller adds them before AddDevice. An empty
// address is allowed and is used for the device that has to go down.
CRefPtr<CDeviceItem> NewDevice(const std::string &name, const std::string &address)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->SetHostName(name);
    device->SetAddress(address);
    return device;
}

// A network namespace of this process's own with its loopback up: nothing the test does
// here reaches any other.
bool EnterOwnNetwork(QString *error)
{
    // unshare moves just the calling thread, while threads and processes started later inherit its
    // namespace. So this has to run before the mail server and the poll threads start. It needs
    // root, which initTestCase checks first.
    if (::unshare(CLONE_NEWNET) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Zero-filled, so that the name stays terminated when strncpy copies at most IFNAMSIZ - 1
    // characters.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first, so that the next call adds IFF_UP to them instead of
    // replacing them. A failed socket skips both ioctl calls.
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    // The error text is taken before close, which could overwrite errno.
    if (!up)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    // Reported even if the loopback did not come up, because the thread is in the new namespace by
    // now.
    Platform::NoteNetworkNamespaceChange();
    return up;
}

// Takes a fresh snapshot of the log at each call, which lets the QTRY macros see new lines.
// Colours are lost and blank lines are dropped.
QStringList LogTexts(CMainFrame *frame)
{
    return frame->GetLogBar()->GetLogText()->toPlainText().split(QLatin1Char('\n'),
                                                                 Qt::SkipEmptyParts);
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
int CountContaining(const QStringList &lines, const QString &part)
{
    int count = 0;
    for (const QString &line : lines)
        count += line.contains(part) ? 1 : 0;
    return count;
}

} // namespace

// The tests share one mail server, one set of prompts and one program folder. Mail is therefore
// measured as the difference from a count taken at the start of a test, and the prompts are
// cleared there.
class tst_Reliability : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void historyFailureNeverStopsMonitoring_data();
    void historyFailureNeverStopsMonitoring();
    // Has to stay the last slot, since Qt Test runs slots in the order they are declared and this
    // one gives up a capability for good.
    void noIcmpPermissionNoDown();

private:
    CKastrelView *OpenView(CMainFrame *frame, const QString &title);

    QTemporaryDir m_program;
    QTemporaryDir m_mailFolder;
    CTestPrompts m_prompts;
    CKastrelServices m_services;
    // Started in initTestCase once the namespace is entered, so that the server listens on that
    // namespace's loopback.
    std::unique_ptr<CSmtpSink> m_pSink;
};

void tst_Reliability::initTestCase()
{
    REQUIRE_PROVIDED(::geteuid() == 0, "a network namespace and a small disk need root");
    REQUIRE_PROVIDED(CScriptPeer::HasPythonModule(QStringLiteral("aiosmtpd")),
                     "/usr/bin/python3 with python3-aiosmtpd is not installed");
    QString error;
    QVERIFY2(EnterOwnNetwork(&error), qPrintable(error));
    QVERIFY(m_program.isValid());
    QVERIFY(m_mailFolder.isValid());
    QVERIFY(QDir().mkpath(m_program.filePath(QStringLiteral("data"))));
    // OpenView gives this program folder to each document, and the history template lies in its
    // data folder.
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                        m_program.filePath(QStringLiteral("data/Sklarin.mdb"))));
    m_pSink = std::make_unique<CSmtpSink>();
    QVERIFY(m_pSink->Start(m_mailFolder.path()));
    // The port is known after Start. Views get it through m_services, so it has to be set before
    // the first OpenView.
    m_services.mailTransport.nPort = m_pSink->m_nPort;
    CSettings::SetSetting(CSettings::TimeOut, TEST_TIMEOUT_MS);
    CSettings::SetSetting(CSettings::PollOpt, 1u << 16);
    QVERIFY(CSettings::SetMailSettings("127.0.0.1", MAIL_TO, MAIL_FROM));
    // Ten tries a second make recovery quick to see, and make a message repeated at each try show
    // up as a wrong count.
    CHistoryWriter::SetRetryInterval(std::chrono::milliseconds(100));

    m_prompts.m_bWarnOnMessage = true;
    m_services.pPrompts = &m_prompts;
}

// The retry interval is static to the writer class, so it outlives this test object unless it is
// set back.
void tst_Reliability::cleanupTestCase()
{
    CHistoryWriter::SetRetryInterval(std::chrono::seconds(1));
}

// Builds document, view and child window in the frame's MDI area. Returns null if the document
// cannot be created or start-up does not finish within qWaitFor's default of five seconds. The
// caller does not delete the view; it goes with the frame.
CKastrelView *tst_Reliability::OpenView(CMainFrame *frame, const QString &title)
{
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    if (!document->OnNewDocument(title.toStdString()))
        return nullptr;
    auto *view = new CKastrelView(std::move(document), frame, m_services);
    view->SetTitle(title);
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->resize(500, 300);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    // qWaitFor runs the event loop, which start-up may need to get on. Without the wait a test
    // would add devices to a half-started view.
    if (!QTest::qWaitFor([view] { return view->IsStartedUp(); }))
        return nullptr;
    return view;
}

void tst_Reliability::historyFailureNeverStopsMonitoring_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("held by sqlite3 in an exclusive transaction") << "lock";
    QTest::newRow("a full disk") << "full";
}

// Saves a map with one answering and one failing device, blocks its database, then monitors. It
// first checks that checks and mail go on during the failure, then lifts the cause and looks for
// each row exactly once.
void tst_Reliability::historyFailureNeverStopsMonitoring()
{
    QFETCH(QString, cause);
    m_prompts.Clear();
    // The server keeps the mail of earlier rows, so this row's mail is counted from here.
    const int mailsBefore = int(m_pSink->Messages().size());
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which serverPort() then reports for the service.
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    CSmallDisk disk;
    QTemporaryDir maps;
    QString folder = maps.path();
    if (cause == QLatin1String("full")) {
        // Mounted before the map is saved, since the map's folder is replaced by this disk.
        QVERIFY2(disk.Mount(512 * 1024), qPrintable(disk.ErrorText()));
        folder = disk.Path();
    }

    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    CKastrelView *view = OpenView(frame.get(), QStringLiteral("New Map1"));
    QVERIFY(view);
    // Also runs when a QVERIFY returns early. The frame has to close before the disk, the folder
    // and the listener, declared above it, go away.
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });
    // Answers its service; a second device that asks for mail on Down has no address.
    CRefPtr<CDeviceItem> open = NewDevice("open-service", "127.0.0.1");
    open->AddService("listener", listener.serverPort(), 0);
    QVERIFY(view->AddDevice(open, 0));
    // Names under .invalid are reserved and do not resolve, so without an address this device
    // fails its checks and yields the one expected mail.
    CRefPtr<CDeviceItem> gone = NewDevice("gone.invalid", "");
    gone->m_nNotifyMethods = NOTIFY_MAIL;
    gone->m_nNotifyCondition = NOTIFY_DOWN;
    QVERIFY(view->AddDevice(gone, 0));
    const QString map = folder + QStringLiteral("/watched.ksm");
    QCOMPARE(view->SaveAs(map), 1);
    CKastrelDoc *document = view->GetDocument();
    // Empties the queue while the database can still be written, so that the rows held back later
    // come from monitoring.
    QVERIFY(document->FlushHistory(std::chrono::seconds(10)));
    const std::string database = document->GetDatabasePath();

    QProcess holder;
    // Closing its input makes sqlite3 end, and its lock goes with it, even after a failed check.
    // It is declared after the frame's guard and so runs before the frame closes. If no process
    // was started, both calls do nothing.
    auto release = qScopeGuard([&holder] {
        holder.closeWriteChannel();
        holder.waitForFinished(5000);
    });
    if (cause == QLatin1String("lock")) {
        holder.start(QStringLiteral("sqlite3"), {QString::fromStdString(database)});
        REQUIRE_PROVIDED(holder.waitForStarted(), "sqlite3 (the sqlite3 package) is not installed");
        // The transaction stays open on purpose. Row 99 is rolled back later, and the final look
        // at datasrc would show it if it had been kept.
        holder.write("BEGIN EXCLUSIVE;\ninsert into datasrc values(99, 'holder');\n");
        // sqlite3 reads its input in its own time, so the lock is waited for before monitoring
        // starts.
        QTRY_VERIFY_WITH_TIMEOUT(IsWriteLocked(database), 20000);
    } else {
        // Filled after the map and its database exist; otherwise SaveAs would be what fails.
        QVERIFY2(disk.Fill(), qPrintable(disk.ErrorText()));
    }

    // The command is a toggle: it starts monitoring here and stops it further down.
    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(view->GetMonitor()->IsMonitoring());
    // The failure is told: once in the log in the notification colour, a mark in the
    // status bar, one notice that waits for nobody.
    QTRY_VERIFY_WITH_TIMEOUT(document->IsHistoryFailing(), RUN_LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts.Messages(MessageKind::Notice).size(), 1, RUN_LIMIT_MS);
    QVERIFY(frame->GetStatusNoticeText().contains(QStringLiteral("History not written")));
    // Polling and mail go on meanwhile.
    const int checkedBefore = CountContaining(LogTexts(frame.get()), QStringLiteral(" Checking "));
    // Asks for four further checks made after the failure was noticed. With 3 such lines in the
    // log so far, the wait ends at 7.
    QTRY_VERIFY_WITH_TIMEOUT(CountContaining(LogTexts(frame.get()), QStringLiteral(" Checking ")) >=
                                 checkedBefore + 4,
                             RUN_LIMIT_MS);
    // The answering device asks for no mail, so exactly one more message is due, for the Down of
    // the other.
    QTRY_COMPARE_WITH_TIMEOUT(int(m_pSink->Messages().size()), mailsBefore + 1, RUN_LIMIT_MS);
    QVERIFY(m_pSink->Bodies().last().contains(QStringLiteral("gone.invalid is down since")));
    // Still failing at this point, which proves that the checks and the mail above happened during
    // the failure and not after a recovery.
    QVERIFY(document->IsHistoryFailing());
    QCOMPARE(m_prompts.Messages(MessageKind::Notice).size(), 1);
    // Several tries have failed by now, and still the log holds a single line about it.
    QCOMPARE(CountContaining(LogTexts(frame.get()), QStringLiteral("cannot be written")), 1);

    if (cause == QLatin1String("lock")) {
        // ROLLBACK frees the lock and drops row 99; .quit lets the wait below succeed.
        holder.write("ROLLBACK;\n.quit\n");
        QVERIFY(holder.waitForFinished(5000));
    } else {
        disk.Free();
    }
    // Nobody asks for a new try: the writer has to recover by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!document->IsHistoryFailing(), RUN_LIMIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(
        CountContaining(LogTexts(frame.get()), QStringLiteral("is written again")), 1,
        RUN_LIMIT_MS);
    QCOMPARE(frame->GetStatusNoticeText(), QString());
    view->GetCommand(ID_MONITOR)->trigger();
    // Waits until no check is running, so that the flush below covers the last rows.
    QTRY_VERIFY_WITH_TIMEOUT(view->GetMonitor()->IsReady(), RUN_LIMIT_MS);
    QVERIFY(document->FlushHistory(std::chrono::seconds(20)));

    // Every row arrived, once: each device's first change and the service's.
    QStringList events = QueryRows(database, "select device_id, sevice, event_des from eventdata");
    // Devices are checked side by side and their rows may arrive in any order, so they are sorted.
    // Device numbers follow the order of AddDevice: 0 answers, 1 is down.
    events.sort();
    QCOMPARE(events, QStringList({"0|127.0.0.1|Up", "0|listener|Up", "1|gone.invalid|Down"}));
    // The number of rows depends on how many rounds ran, so at least one is asked for. An empty
    // result reads as 0 and fails the check.
    QVERIFY(QueryRows(database, "select count(*) from performdata where device_id = 0")
                .value(0)
                .toInt() >= 1);
    QCOMPARE(QueryRows(database, "select device_name from datasrc order by rowid"),
             QStringList({"open-service", "gone.invalid"}));
    QCOMPARE(m_prompts.Messages(MessageKind::Notice).size(), 1);
}

// Takes away the right to send echoes and monitors two devices that differ in one service. An echo
// that could not be sent must count neither as an answer nor as a failure.
void tst_Reliability::noIcmpPermissionNoDown()
{
    m_prompts.Clear();
    const int mailsBefore = int(m_pSink->Messages().size());
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    QVERIFY(range.open(QIODevice::ReadOnly));
    const QByteArray groups = range.readAll().simplified();
    // The lower bound lies above the upper one, so the range is empty and no group may open an
    // ICMP socket without the capability.
    QVERIFY2(groups == "1\t0" || groups == "1 0", groups.constData());
    // The poll threads start from this thread, without the capability.
    // With the namespace's ping_group_range ("1 0") no ICMP socket opens without it. It goes
    // from the permitted set too, where the echo engine would raise it from: this is the last
    // test of the run.
    CDroppedCapabilities noRaw({CAP_NET_RAW}, true);
    QVERIFY(noRaw.IsChanged());
    QVERIFY(Platform::IcmpPermissionDenied());
    SetIcmpLibraryMissing(false); // forgets what an earlier load found
    // The notice is given once until it is reset; without this, one given earlier would leave the
    // count below at 0.
    ResetEchoUnsentNotice();
    const auto restore = qScopeGuard([] { SetIcmpLibraryMissing(false); });
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));

    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    CKastrelView *view = OpenView(frame.get(), QStringLiteral("New Map2"));
    QVERIFY(view);
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });
    // Answers, but only an echo could say so; it asks for mail on any change.
    CRefPtr<CDeviceItem> silent = NewDevice("echo-only", "127.0.0.1");
    silent->m_nNotifyMethods = NOTIFY_MAIL;
    // A single Down would already send mail, so the unchanged mail count at the end proves that
    // none was decided.
    silent->m_nNotifyCondition = NOTIFY_DOWN;
    QVERIFY(view->AddDevice(silent, 0));
    // Its service answers: that much is known without an echo.
    CRefPtr<CDeviceItem> served = NewDevice("served", "127.0.0.1");
    served->AddService("listener", listener.serverPort(), 0);
    QVERIFY(view->AddDevice(served, 0));
    CMapCanvas *canvas = view->GetCanvas();

    view->GetCommand(ID_MONITOR)->trigger();
    // Three checks give a repeated notice or a late Down the time to appear.
    QTRY_VERIFY_WITH_TIMEOUT(
        CountContaining(LogTexts(frame.get()), QStringLiteral(" Checking echo-only")) >= 3,
        RUN_LIMIT_MS);
    view->GetCommand(ID_MONITOR)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(view->GetMonitor()->IsReady(), RUN_LIMIT_MS);
    QVERIFY(view->GetDocument()->FlushHistory(std::chrono::seconds(10)));

    // Grey, not red: without a service nothing is known about this device, although its address is
    // reachable.
    QCOMPARE(canvas->GetDeviceByName("echo-only")->m_crStatus, STATUS_GREY);
    QCOMPARE(canvas->GetDeviceByName("served")->m_crStatus, STATUS_GREEN);
    const QStringList told =
        LogTexts(frame.get()).filter(QStringLiteral("ICMP echo requests cannot be sent"));
    // One line for two devices and several rounds.
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QStringLiteral("net.ipv4.ping_group_range")) &&
                 told.first().contains(QStringLiteral("cap_net_raw")),
             qPrintable(told.first()));
    QVERIFY(frame->GetStatusNoticeText().contains(QStringLiteral("No ICMP permission")));
    const std::string database = view->GetDocument()->GetDatabasePath();
    QStringList events = QueryRows(database, "select device_id, sevice, event_des from eventdata");
    events.sort();
    // Device 0 has no row at all. The service's answer also makes the address of device 1 count as
    // up.
    QCOMPARE(events, QStringList({"1|127.0.0.1|Up", "1|listener|Up"}));
    // Waits for senders still at work, so that a mail on its way cannot escape the count below.
    QTRY_COMPARE_WITH_TIMEOUT(CMailSender::InstanceCount(), 0, RUN_LIMIT_MS);
    QCOMPARE(int(m_pSink->Messages().size()), mailsBefore);
}

int main(int argc, char **argv)
{
    return TestMain::Run<tst_Reliability, QApplication>(argc, argv, {.ownSettings = true});
}
#include "tst_reliability.moc"
