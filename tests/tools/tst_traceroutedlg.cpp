/*
 * Builds real traces through CTraceRouteDlg and checks the rows, prompts and devices it leaves
 * behind. Before the application exists, main may put a private hosts file in place; initTestCase
 * then creates and enters one chain that the tests share. A test that needs the chain calls
 * RequireChain, gets a dialog from MakeDialog, starts it, waits until IsRunning turns false and
 * reads the list through Column. Because the chain is shared, whatever a test changes on a router
 * has to be undone, by cleanup for a silenced R2 or by a scope guard for routes and filters.
 */
#include "monitor/DeviceItem.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"
#include "tests/tools/ToolDialogChecks.h"
#include "tests/tools/TraceChain.h"
#include "tools/ToolWorker.h"
#include "tools/TraceRouteDlg.h"
#include "tools/TraceThread.h"

#include "platform/Icmp.h"
#include "tests/common/TestPrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

// The Trace Route dialog through a chain of two routers in network namespaces, checked
// against `traceroute -I -n` on the same chain. The routers' names come from this program's
// own hosts file.
namespace {
// Becomes true only when the bind mount over /etc/hosts has succeeded. addToMap needs it for its
// name lookups, and main unmounts only when it is set.
bool g_privateHosts = false;
// These names are both written to the private hosts file and expected by addToMap, so the two
// places stay in step. The addresses beside them in that file are typed by hand and have to match
// the chain's Router1 and Router2.
constexpr const char *ROUTER1_NAME = "r1.chain.test";
constexpr const char *ROUTER2_NAME = "r2.chain.test";
} // namespace

// Qt Test runs the private slots in the order they are declared, with cleanup after each test row.
// A slot ending in _data fills the rows for the slot of the same name.
class tst_TraceRouteDlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void layout();
    void fieldRanges_data();
    void fieldRanges();
    void chainMatchesTraceroute();
    void oneHopAway();
    void silentHop();
    void maximumHopCountOne();
    void addToMap_data();
    void addToMap();
    void closingDuringTrace();
    void unreachableHostEndsTheTrace();
    void startReplacesTheRunningTrace_data();
    void startReplacesTheRunningTrace();
    void help();

private:
    // The returned dialog keeps a pointer to m_prompts, so it has to be gone before this test
    // object is.
    std::unique_ptr<CTraceRouteDlg> MakeDialog(const QString &host, int timeOut, int maxHops);
    static QStringList Column(QTreeWidget *list, int column);
    void RequireChain();
    // Null when namespaces are not available or the chain could not be set up. The tests that use
    // no network run in either case.
    std::unique_ptr<CTraceChain> m_chain;
    // Holds the reason Create or Enter failed, kept from initTestCase until RequireChain reports
    // it.
    QString m_strChainError;
    CTestPrompts m_prompts;
};

// A chain that cannot be built is no failure here: layout, fieldRanges and help need none and
// should still run.
void tst_TraceRouteDlg::initTestCase()
{
    if (!TestPeers::CanUseNamespaces())
        return;
    m_chain = std::make_unique<CTraceChain>(QStringLiteral("trace"));
    // Enter is tried only after Create has succeeded. If either fails, the chain is dropped, so a
    // non-null m_chain means a chain that was both created and entered.
    if (!m_chain->Create(&m_strChainError) || !m_chain->Enter(&m_strChainError))
        m_chain.reset();
}

void tst_TraceRouteDlg::cleanupTestCase()
{
    m_chain.reset();
}

void tst_TraceRouteDlg::cleanup()
{
    // Assigned in place, so the address given to dialogs stays valid while the messages start
    // empty again. fieldRanges compares the whole message list and would otherwise see the row
    // before it.
    m_prompts = CTestPrompts();
    // A worker can outlive its dialog while it waits for an echo or a lookup. Waiting for both
    // counts to reach zero keeps a leftover from being counted in the next test.
    QTRY_COMPARE_WITH_TIMEOUT(CTraceThread::InstanceCount(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(CToolWorker::InstanceCount(), 0, 10000);
    // Done after every test, whether or not it silenced R2, so a test that fails halfway leaves no
    // silent router to the next one.
    if (m_chain)
        m_chain->SetSilent(CTraceChain::Node::R2, false, nullptr);
}

// Keeps two cases apart: a machine without namespaces gets the hint on how to run the tests, while
// a chain that should have worked but did not fails with its own error text.
void tst_TraceRouteDlg::RequireChain()
{
    REQUIRE_PROVIDED(TestPeers::CanUseNamespaces(),
                     "network namespaces are not available: run the tests as root through "
                     "scripts/run-tests.sh");
    if (!m_chain)
        QFAIL(qPrintable(m_strChainError));
}

std::unique_ptr<CTraceRouteDlg> tst_TraceRouteDlg::MakeDialog(const QString &host, int timeOut,
                                                              int maxHops)
{
    auto dialog = std::make_unique<CTraceRouteDlg>();
    // The host goes into the list before show, as in layout, where the host box already displays
    // it once the dialog is visible.
    dialog->m_arrHostList = {host.toStdString()};
    dialog->m_pPrompts = &m_prompts;
    dialog->show();
    // Typed after show, so these values replace whatever the dialog has put in its fields by then,
    // such as the 35 hops that layout finds.
    dialog->GetTimeOutEdit()->setText(QString::number(timeOut));
    dialog->GetMaxHopsEdit()->setText(QString::number(maxHops));
    return dialog;
}

// Reads one column from top to bottom. Comparing the result with a full list checks the number of
// rows as well as their text, and a list without rows gives an empty result.
QStringList tst_TraceRouteDlg::Column(QTreeWidget *list, int column)
{
    QStringList texts;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

void tst_TraceRouteDlg::layout()
{
    CTraceRouteDlg dialog;
    dialog.m_arrHostList = {"10.1.1.1"};
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("Trace Route"));
    QCOMPARE(dialog.GetHostBox()->currentText(), QString("10.1.1.1"));
    QCOMPARE(dialog.GetMaxHopsEdit()->text(), QString("35"));
    QTreeWidget *list = dialog.GetHopList();
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerItem()->text(column);
    QCOMPARE(headers, (QStringList{"Hop", "Avg", "Host", "Address", "Status"}));
    QStringList buttons;
    for (const char *name : {"help", "addtomap", "resolve", "start", "close"})
        buttons << dialog.findChild<QPushButton *>(name)->text();
    // The button texts are compared letter for letter, including the ampersands that mark the
    // keyboard shortcuts.
    QCOMPARE(buttons, (QStringList{"Help", "Add to Map", "&Resolve Adrress", "&Start", "Close"}));
    QVERIFY(dialog.findChild<QPushButton *>("start")->isDefault());
}

void tst_TraceRouteDlg::fieldRanges_data()
{
    QTest::addColumn<QString>("maxHops");
    // The nearest values outside the accepted range of 1 to 250, one on each side.
    QTest::newRow("0") << "0";
    QTest::newRow("251") << "251";
}

void tst_TraceRouteDlg::fieldRanges()
{
    QFETCH(QString, maxHops);
    // The dialog starts with a valid hop count, so the value typed next is the only thing OnStart
    // can object to. No chain is needed, as no trace may begin.
    auto dialog = MakeDialog("10.1.1.1", 200, 35);
    dialog->GetMaxHopsEdit()->setText(maxHops);
    dialog->OnStart();
    QCOMPARE(m_prompts.Messages(), QStringList{"Please enter an integer between 1 and 250."});
    QVERIFY(!dialog->IsRunning());
}

void tst_TraceRouteDlg::chainMatchesTraceroute()
{
    RequireChain();
    auto dialog = MakeDialog(m_chain->Far(), 1000, 35);
    dialog->OnStart();
    QVERIFY(dialog->IsRunning());
    // overrideCursor returns null when no override is set, which is how the later check sees that
    // the wait cursor was taken away again.
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRunning(), 15000);
    QVERIFY(!QGuiApplication::overrideCursor());
    QTreeWidget *list = dialog->GetHopList();
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_HOP), (QStringList{"1", "2", "3"}));
    const QStringList addresses = Column(list, CTraceRouteDlg::COLUMN_ADDRESS);
    QCOMPARE(addresses, (QStringList{m_chain->Router1(), m_chain->Router2(), m_chain->Far()}));
    // On a local chain an average of 0 ms is normal, so zero is accepted. An empty or non-numeric
    // text leaves number false and fails, and toInt has to stand first because it sets number.
    for (const QString &avg : Column(list, CTraceRouteDlg::COLUMN_AVG)) {
        bool number = false;
        QVERIFY(avg.toInt(&number) >= 0 && number);
    }
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_STATUS), (QStringList{"", "", ""}));

    // The system's traceroute sees the same hops through the same chain.
    REQUIRE_PROVIDED(QFile::exists("/usr/sbin/traceroute") || QFile::exists("/usr/bin/traceroute"),
                     "traceroute is not installed (scripts/install-deps.sh)");
    QByteArray output;
    QString error;
    // ICMP echoes, numeric addresses and one probe per hop give one line with one address for each
    // hop, which can be compared with the dialog's column directly.
    QVERIFY2(m_chain->RunIn(CTraceChain::Node::Here, "traceroute",
                            {"-I", "-n", "-q", "1", "-w", "2", m_chain->Far()}, &error, &output),
             qPrintable(error));
    QStringList reference;
    // Takes the dotted address that follows a hop number. The heading line starts with a word and
    // is skipped; a hop shown as an asterisk is skipped too, which makes the reference shorter and
    // the comparison fail.
    const QRegularExpression hopLine(QStringLiteral("^\\s*\\d+\\s+(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
    for (const QByteArray &line : output.split('\n')) {
        const QRegularExpressionMatch match = hopLine.match(QString::fromLatin1(line));
        if (match.hasMatch())
            reference << match.captured(1);
    }
    QCOMPARE(addresses, reference);
}

// The hop limit of 35 is far above what is needed, so the single row shows that the trace stops
// once the host itself has answered.
void tst_TraceRouteDlg::oneHopAway()
{
    RequireChain();
    auto dialog = MakeDialog(m_chain->Router1(), 1000, 35);
    dialog->OnStart();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRunning(), 10000);
    QTreeWidget *list = dialog->GetHopList();
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_HOP), QStringList{"1"});
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_ADDRESS), QStringList{m_chain->Router1()});
}

void tst_TraceRouteDlg::silentHop()
{
    RequireChain();
    QString error;
    // R2 has to go on forwarding while it is silent: the plain echo and the last hop's echoes pass
    // through it to the far host.
    QVERIFY2(m_chain->SetSilent(CTraceChain::Node::R2, true, &error), qPrintable(error));
    auto dialog = MakeDialog(m_chain->Far(), 1000, 35);
    dialog->OnStart();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRunning(), 15000);
    QTreeWidget *list = dialog->GetHopList();
    // No row for the silent router; its time-out stands in the row before, and the far host
    // is the next row's number.
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_HOP), (QStringList{"1", "2"}));
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_ADDRESS),
             (QStringList{m_chain->Router1(), m_chain->Far()}));
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_STATUS), (QStringList{"timed out", ""}));
}

void tst_TraceRouteDlg::maximumHopCountOne()
{
    RequireChain();
    // The far host is three hops away. It can still answer the plain echo, but with a limit of 1
    // only the first router is reached and listed.
    auto dialog = MakeDialog(m_chain->Far(), 1000, 1);
    dialog->OnStart();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRunning(), 10000);
    QCOMPARE(Column(dialog->GetHopList(), CTraceRouteDlg::COLUMN_ADDRESS),
             QStringList{m_chain->Router1()});
}

// The names can be in the list already when Add to Map is pressed, or still have to be found. Both
// ways must give the same devices.
void tst_TraceRouteDlg::addToMap_data()
{
    QTest::addColumn<bool>("resolveFirst");
    QTest::newRow("after Resolve Adrress") << true;
    QTest::newRow("names looked up by Add to Map") << false;
}

void tst_TraceRouteDlg::addToMap()
{
    QFETCH(bool, resolveFirst);
    RequireChain();
    REQUIRE_PROVIDED(g_privateHosts, "this run has no hosts file of its own (needs root)");
    auto dialog = MakeDialog(m_chain->Far(), 1000, 35);
    dialog->m_strDefaultCommunity = "public";
    // Nothing to add yet.
    dialog->OnAddToMap();
    // With an empty list the button has to leave the dialog open and not close it with an empty
    // result.
    QVERIFY(dialog->isVisible());
    dialog->OnStart();
    // Ignored while running.
    dialog->OnAddToMap();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRunning(), 10000);
    // Still empty after the trace, so neither of the two early calls, before and during it, has
    // left devices behind.
    QVERIFY(dialog->m_arrResult.empty());
    QTreeWidget *list = dialog->GetHopList();
    if (resolveFirst) {
        QTest::mouseClick(dialog->findChild<QPushButton *>("resolve"), Qt::LeftButton);
        // The names arrive some time after the click, so the column is polled. The far host is not
        // in the hosts file and its cell stays empty.
        QTRY_COMPARE(Column(list, CTraceRouteDlg::COLUMN_HOST),
                     (QStringList{ROUTER1_NAME, ROUTER2_NAME, ""}));
    }
    QTest::mouseClick(dialog->findChild<QPushButton *>("addtomap"), Qt::LeftButton);
    // Polled as well, because in the second row the names must be looked up before the dialog can
    // close.
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // Each device becomes one text of type, address, name and community, so a single comparison
    // covers the fields, the number of devices and their order. In the far host's text the address
    // stands twice, the second time in place of the name.
    QStringList made;
    for (const CRefPtr<CDeviceItem> &device : dialog->m_arrResult)
        made << QStringLiteral("%1 %2 %3 %4")
                    .arg(device->m_nType)
                    .arg(QString::fromStdString(device->m_strAddress),
                         QString::fromStdString(device->m_strHostName),
                         QString::fromStdString(device->m_strCommunity));
    // Routers in hop order; the far host has no name and is named by its address.
    // Each starts with the program's default community.
    QCOMPARE(made,
             (QStringList{QStringLiteral("3 %1 %2 public").arg(m_chain->Router1(), ROUTER1_NAME),
                          QStringLiteral("3 %1 %2 public").arg(m_chain->Router2(), ROUTER2_NAME),
                          QStringLiteral("3 %1 %1 public").arg(m_chain->Far())}));
}

void tst_TraceRouteDlg::closingDuringTrace()
{
    RequireChain();
    QString error;
    QVERIFY2(m_chain->SetSilent(CTraceChain::Node::R2, true, &error), qPrintable(error));
    // The long time-out of 2000 ms gives the click on Close time to arrive while the echo to R2 is
    // still waiting.
    auto dialog = MakeDialog(m_chain->Far(), 2000, 35);
    dialog->OnStart();
    // The first row is in; the echo to the silent router is waiting.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->GetHopList()->topLevelItemCount(), 1, 10000);
    QTest::mouseClick(dialog->findChild<QPushButton *>("close"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!QGuiApplication::overrideCursor());
    // The trace stops before its next echo and tells the closed dialog nothing more.
    QTRY_COMPARE_WITH_TIMEOUT(CTraceThread::InstanceCount(), 0, 6000);
    // The dialog is closed but not yet destroyed, so its list can show whether anything came late.
    // An empty status means that the waiting echo's "timed out" was not delivered.
    QCOMPARE(dialog->GetHopList()->topLevelItemCount(), 1);
    QCOMPARE(dialog->GetHopList()->topLevelItem(0)->text(CTraceRouteDlg::COLUMN_STATUS), QString());
    dialog.reset();
}

// Behind R2 lies a network it has no way to: R2 answers with "host unreachable", and its rate
// limit lets only two such reports out, the plain echo's and the first echo of hop 2. The
// trace ends at that hop with the words shown, without waiting out 33 more hops.
void tst_TraceRouteDlg::unreachableHostEndsTheTrace()
{
    RequireChain();
    const QString net9 = QStringLiteral("10.197.9.0/24");
    QString error;
    // Set before the first change, because a failing QVERIFY2 returns from the test at once.
    // Errors are ignored here, as some of the entries may not have been added yet.
    const auto undo = qScopeGuard([&] {
        m_chain->RunIn(CTraceChain::Node::R1, "ip", {"route", "del", net9}, nullptr);
        m_chain->RunIn(CTraceChain::Node::R2, "ip", {"route", "del", "unreachable", net9}, nullptr);
        m_chain->RunIn(CTraceChain::Node::R2, "nft", {"delete", "table", "inet", "ratelimit"},
                       nullptr);
    });
    // R1 has to send this network on to R2, or the echoes would not reach the router whose answer
    // is being tested.
    QVERIFY2(m_chain->RunIn(CTraceChain::Node::R1, "ip",
                            {"route", "add", net9, "via", m_chain->Router2()}, &error),
             qPrintable(error));
    QVERIFY2(
        m_chain->RunIn(CTraceChain::Node::R2, "ip", {"route", "add", "unreachable", net9}, &error),
        qPrintable(error));
    QVERIFY2(m_chain->RunIn(CTraceChain::Node::R2, "nft", {"-f", "-"}, &error, nullptr,
                            "table inet ratelimit {\n  chain output {\n"
                            "    type filter hook output priority 0; policy accept;\n"
                            "    icmp type destination-unreachable limit rate over 1/hour burst 2 "
                            "packets drop\n  }\n}\n"),
             qPrintable(error));
    auto dialog = MakeDialog(QStringLiteral("10.197.9.9"), 500, 35);
    dialog->OnStart();
    // Waiting out the other 33 hops at 500 ms each would take 16.5 seconds, so the 5 second limit
    // also proves that the trace ended early.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRunning(), 5000);
    QTreeWidget *list = dialog->GetHopList();
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_HOP), (QStringList{"1", "2"}));
    // Unlike a silent router, the unreachable hop gets a row of its own. Its address is blank and
    // the words stand in its status, not in the row of R1.
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_ADDRESS), (QStringList{m_chain->Router1(), ""}));
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_STATUS), (QStringList{"", "host unreachable"}));
}

void tst_TraceRouteDlg::startReplacesTheRunningTrace_data()
{
    QTest::addColumn<bool>("duringLookup");
    QTest::newRow("during a trace") << false;
    // The name server (a socket of the test's own in this namespace) never answers.
    QTest::newRow("during a name lookup") << true;
}

void tst_TraceRouteDlg::startReplacesTheRunningTrace()
{
    QFETCH(bool, duringLookup);
    RequireChain();
    QString error;
    // Opened for both rows but bound only for the lookup one. It is declared before the dialog, so
    // the dialog is destroyed first and the server stays open until then.
    const int silentServer = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto closeServer = qScopeGuard([silentServer] { ::close(silentServer); });
    std::unique_ptr<CTraceRouteDlg> dialog;
    if (duringLookup) {
        // A bound socket that nobody reads swallows the queries, so the lookup hangs. With nothing
        // on the port, the system would refuse them and the lookup could fail at once.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        REQUIRE_PROVIDED(
            silentServer >= 0 &&
                ::bind(silentServer, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0,
            "port 53 in the test's namespace: run the tests as root");
        dialog = MakeDialog(QStringLiteral("far.slow.test"), 1000, 35);
        dialog->OnStart();
        // Gives the lookup time to begin. Still running after 300 ms, it is waiting and has not
        // failed right away.
        QTest::qWait(300);
        QVERIFY(dialog->IsRunning());
    } else {
        QVERIFY2(m_chain->SetSilent(CTraceChain::Node::R2, true, &error), qPrintable(error));
        dialog = MakeDialog(m_chain->Far(), 2000, 35);
        dialog->OnStart();
        // The first row is in; the echo to the silent router is waiting.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->GetHopList()->topLevelItemCount(), 1, 10000);
    }
    dialog->GetHostBox()->setEditText(m_chain->Router1());
    QTest::mouseClick(dialog->findChild<QPushButton *>("start"), Qt::LeftButton);
    QVERIFY(dialog->IsRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRunning(), 4000);
    // Only the new trace's row: nothing of the old one came after the Start.
    QTreeWidget *list = dialog->GetHopList();
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_ADDRESS), QStringList{m_chain->Router1()});
    // Longer than the old echo's 2000 ms time-out, so a late report from the replaced trace would
    // have arrived by now, as an extra row or as "timed out" in the new row's status.
    QTest::qWait(2500);
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_ADDRESS), QStringList{m_chain->Router1()});
    QCOMPARE(Column(list, CTraceRouteDlg::COLUMN_STATUS), QStringList{""});
}

void tst_TraceRouteDlg::help()
{
    CTraceRouteDlg dialog;
    ToolDialogChecks::CheckHelpTopic(dialog, 2);
}

// Gives this program a hosts file of its own, with the routers' names, in a mount namespace
// of its own: made before any thread starts, so every thread of the program sees it.
static void UsePrivateHostsFile(const QString &folder)
{
    if (!TestPeers::CanUseNamespaces())
        return;
    // The present entries are copied so that names such as localhost still resolve. If the file
    // cannot be read, the new one holds just the two routers.
    QFile current("/etc/hosts");
    QByteArray hosts;
    if (current.open(QIODevice::ReadOnly))
        hosts = current.readAll();
    // The leading newline keeps the first router off the last existing line when that line has no
    // end of its own.
    hosts += "\n10.197.1.1\t" + QByteArray(ROUTER1_NAME) + "\n10.197.2.2\t" +
             QByteArray(ROUTER2_NAME) + "\n";
    const QString path = folder + "/hosts";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(hosts) != hosts.size())
        return;
    // Closing flushes the buffered text to disk, so the file is complete before it is mounted.
    file.close();
    // The new namespace starts with the old one's propagation settings. Making everything under
    // the root private keeps the coming bind mount from spreading to the rest of the system.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return;
    g_privateHosts =
        mount(QFile::encodeName(path).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

int main(int argc, char **argv)
{
    // A writable array, because mkdtemp puts the real name over the X characters.
    char folder[] = "/tmp/tst_traceroutedlg.XXXXXX";
    if (mkdtemp(folder))
        UsePrivateHostsFile(QString::fromLocal8Bit(folder));
    const int status = TestMain::Run<tst_TraceRouteDlg, QApplication>(argc, argv);
    // The mount is released before its source file is removed, and the file before the folder, as
    // rmdir takes only an empty one. The status was saved earlier, so this tidying cannot change
    // the exit code.
    if (g_privateHosts)
        umount("/etc/hosts");
    QFile::remove(QString::fromLocal8Bit(folder) + "/hosts");
    rmdir(folder);
    return status;
}

#include "tst_traceroutedlg.moc"
