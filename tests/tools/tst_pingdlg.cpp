/*
 * Drives the Ping dialog through its own fields and buttons and reads results from its list, its
 * counters and the recorded messages. Start leads to a lookup and then echoes, done by a worker
 * outside the GUI thread, so the tests poll for rows and for pending jobs to reach zero. Hosts
 * that answer are on loopback; the tests of waiting and cancelling enter a network namespace
 * before the first Start, because the worker inherits it. After each row cleanup waits for the
 * workers to end.
 */
#include "tests/common/TestNetwork.h"
#include "tests/common/TestPeers.h"
#include "tests/tools/ToolDialogChecks.h"
#include "tools/PingDlg.h"
#include "tools/ToolWorker.h"

#include "platform/Icmp.h"
#include "tests/common/TestPrompts.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

// The Ping dialog against real hosts: loopback, and a namespace host whose echoes are
// dropped. Names go to the tests' own resolver.
class tst_PingDlg : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layout();
    void pingRows_data();
    void pingRows();
    void unresolvableName();
    void fieldRanges_data();
    void fieldRanges();
    void silentHost();
    void startDuringRunStartsOver();
    void closingDuringEchoReturnsAtOnce_data();
    void closingDuringEchoReturnsAtOnce();
    void newRunDoesNotWaitForTheOldEchoes();
    void help();

private:
    std::unique_ptr<CPingDlg> MakeDialog(const QString &host, int count, int delay, int timeOut);
    static QStringList Row(QTreeWidget *list, int row);
    CTestPrompts m_prompts;
};

// Each row starts with no recorded messages, so the tests can compare the whole list or its size.
void tst_PingDlg::init()
{
    m_prompts = CTestPrompts();
}

// Runs after failed rows too, so a worker left over from one row cannot disturb the instance count
// of the next.
void tst_PingDlg::cleanup()
{
    // Every worker ends once its dialog is gone and its echo is over.
    QTRY_COMPARE_WITH_TIMEOUT(CToolWorker::InstanceCount(), 0, 10000);
}

// Sets the host list before show and the numbers after it, through the same edits a user types in.
// The dialog keeps a pointer to m_prompts, which as a member outlives every dialog made here.
// Delay and time-out are passed as they would be typed, without checks.
std::unique_ptr<CPingDlg> tst_PingDlg::MakeDialog(const QString &host, int count, int delay,
                                                  int timeOut)
{
    auto dialog = std::make_unique<CPingDlg>();
    dialog->m_arrHostList = {host.toStdString(), "second"};
    dialog->m_pPrompts = &m_prompts;
    dialog->show();
    dialog->GetCountEdit()->setText(QString::number(count));
    dialog->GetDelayEdit()->setText(QString::number(delay));
    dialog->GetTimeOutEdit()->setText(QString::number(timeOut));
    return dialog;
}

// Returns the cells in header order: address, host, time, status. The row must exist, so callers
// wait for the row count first.
QStringList tst_PingDlg::Row(QTreeWidget *list, int row)
{
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

// Builds the dialog directly, because MakeDialog would overwrite the default count of 3 and delay
// of 1. With two hosts in the list, the first one must be the selected one.
void tst_PingDlg::layout()
{
    CPingDlg dialog;
    dialog.m_arrHostList = {"10.1.1.1", "other"};
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("Ping"));
    QCOMPARE(dialog.GetHostBox()->count(), 2);
    QCOMPARE(dialog.GetHostBox()->currentText(), QString("10.1.1.1"));
    QCOMPARE(dialog.GetCountEdit()->text(), QString("3"));
    QCOMPARE(dialog.GetDelayEdit()->text(), QString("1"));
    QTreeWidget *list = dialog.GetResultList();
    QCOMPARE(list->headerItem()->text(0), QString("IP Address"));
    QCOMPARE(list->headerItem()->text(1), QString("Host"));
    QCOMPARE(list->headerItem()->text(2), QString("Time (ms)"));
    QCOMPARE(list->headerItem()->text(3), QString("Status"));
    QVERIFY(dialog.GetStartButton()->isDefault());
}

void tst_PingDlg::pingRows_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("hostText");

    // 127.0.0.1 has its name in the hosts file, 127.0.0.2 none in the test resolver.
    QTest::newRow("dotted with a reverse name") << "127.0.0.1" << 3 << "127.0.0.1"
                                                << "localhost";
    QTest::newRow("dotted without a reverse name") << "127.0.0.2" << 2 << "127.0.0.2"
                                                   << "";
    QTest::newRow("name keeps its text") << "kastrel-loopback" << 1 << "127.0.0.1"
                                         << "kastrel-loopback";
    // Ten is the largest count the field accepts.
    QTest::newRow("count 10") << "127.0.0.3" << 10 << "127.0.0.3"
                              << "";
}

void tst_PingDlg::pingRows()
{
    QFETCH(QString, host);
    QFETCH(int, count);
    QFETCH(QString, address);
    QFETCH(QString, hostText);
    REQUIRE_PROVIDED(Platform::IcmpLibraryAvailable(),
                     "no ICMP socket can be opened here (neither ping_group_range nor root)");
    // Dotted addresses need the resolver as well, since their Host column comes from a reverse
    // lookup.
    REQUIRE_PROVIDED(
        !TestPeers::DnsServer().isEmpty(),
        "the test resolver is not running: run the tests through scripts/run-tests.sh");

    // Delay 0: the further echoes go out as fast as the timer allows.
    auto dialog = MakeDialog(host, count, 0, 1000);
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    QTreeWidget *list = dialog->GetResultList();
    // The last row can appear before its job is counted as finished, so the pending jobs are
    // polled separately before the final state is checked.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), count, 20000);
    QTRY_COMPARE(dialog->GetPendingJobs(), 0);
    QVERIFY(!dialog->IsRunning());
    QCOMPARE(dialog->GetSent(), count);
    for (int row = 0; row < count; ++row) {
        const QStringList texts = Row(list, row);
        QCOMPARE(texts.at(0), address);
        QCOMPARE(texts.at(1), hostText);
        bool number = false;
        // toInt gives 0 for text that is no number, so the flag is what tells a real "0", common
        // on loopback, from a failure. The call stands first because it sets the flag.
        QVERIFY(texts.at(2).toInt(&number) >= 0 && number);
        QCOMPARE(texts.at(3), QString("Success"));
    }
    // No echo beyond the count, however long the timer would run.
    QTest::qWait(100);
    // With delay 0 an extra echo would have shown up within this wait.
    QCOMPARE(list->topLevelItemCount(), count);
    QVERIFY(m_prompts.Messages().isEmpty());
}

void tst_PingDlg::unresolvableName()
{
    REQUIRE_PROVIDED(
        !TestPeers::DnsServer().isEmpty(),
        "the test resolver is not running: run the tests through scripts/run-tests.sh");
    auto dialog = MakeDialog("no-such-host.test", 3, 0, 200);
    // The list owns this row. It stands for an earlier result and shows that a failed lookup does
    // not clear the list.
    auto *kept = new QTreeWidgetItem(dialog->GetResultList(), {"1.2.3.4", "kept", "0", "Failed"});
    Q_UNUSED(kept);
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    // The lookup runs in the background, so the message comes some time after the click.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts.Messages().size(), 1, 10000);
    QCOMPARE(m_prompts.Messages().constFirst(), QString("Can not resolve no-such-host.test"));
    // The list keeps its rows and nothing is sent.
    QTRY_COMPARE(dialog->GetPendingJobs(), 0);
    QCOMPARE(dialog->GetResultList()->topLevelItemCount(), 1);
    QCOMPARE(dialog->GetSent(), 0);
}

// The values lie just outside the ranges: 0 and 11 around 1 to 10, and 2147483648, one more than
// the largest 32-bit signed integer. An empty field has no number to compare, so it gets the
// message without a range.
void tst_PingDlg::fieldRanges_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("count 0") << "count"
                             << "0"
                             << "Please enter an integer between 1 and 10.";
    QTest::newRow("count 11") << "count"
                              << "11"
                              << "Please enter an integer between 1 and 10.";
    QTest::newRow("negative time-out") << "timeout"
                                       << "-1"
                                       << "Please enter an integer between 0 and 2147483647.";
    QTest::newRow("time-out beyond 31 bits") << "timeout"
                                             << "2147483648"
                                             << "Please enter an integer between 0 and 2147483647.";
    QTest::newRow("empty delay") << "delay"
                                 << ""
                                 << "Please enter an integer.";
}

void tst_PingDlg::fieldRanges()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    auto dialog = MakeDialog("127.0.0.1", 3, 1, 200);
    // The field column holds the object name of the edit, so a renamed edit fails here and not
    // with a null pointer below.
    auto *edit = dialog->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(value);
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    // No polling here: the fields are checked within the click itself, before any lookup or echo
    // is queued. One bad field gives exactly one message.
    QCOMPARE(m_prompts.Messages(), QStringList{message});
    QCOMPARE(dialog->GetPendingJobs(), 0);
    QCOMPARE(dialog->GetSent(), 0);
}

void tst_PingDlg::silentHost()
{
    CTestNetwork network(QStringLiteral("ping"));
    REQUIRE_TEST_NETWORK(network);
    QString error;
    // Host B stays reachable but drops echoes, so each one has to run into its 300 ms time-out.
    QVERIFY2(network.SetEchoSilent(true, &error), qPrintable(error));
    // The dialog's worker starts with its first Start and inherits this thread's namespace.
    QVERIFY2(network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    auto dialog = MakeDialog(network.HostB(), 2, 0, 300);
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    QTreeWidget *list = dialog->GetResultList();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 10000);
    // A timed-out echo still gets its row, with the time as 0, and Host stays empty as no name is
    // found for the address.
    for (int row = 0; row < 2; ++row)
        QCOMPARE(Row(list, row), (QStringList{network.HostB(), "", "0", "Failed"}));
    QTRY_COMPARE(dialog->GetPendingJobs(), 0);
    // The dialog and its worker have to be gone before the thread leaves the namespace, so the
    // whole run takes place inside it.
    dialog.reset();
    QTRY_COMPARE_WITH_TIMEOUT(CToolWorker::InstanceCount(), 0, 5000);
    network.Leave();
}

void tst_PingDlg::startDuringRunStartsOver()
{
    REQUIRE_PROVIDED(Platform::IcmpLibraryAvailable(),
                     "no ICMP socket can be opened here (neither ping_group_range nor root)");
    // A long delay keeps the first run going after its first row.
    auto dialog = MakeDialog("127.0.0.1", 5, 60, 1000);
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    QTreeWidget *list = dialog->GetResultList();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 10000);
    QVERIFY(dialog->IsRunning());
    dialog->GetHostBox()->setEditText("127.0.0.2");
    dialog->GetCountEdit()->setText("2");
    dialog->GetDelayEdit()->setText("0");
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 10000);
    QTRY_COMPARE(dialog->GetPendingJobs(), 0);
    // Checked again once no job is pending, so a late result of the first run would show up as a
    // third row.
    QCOMPARE(list->topLevelItemCount(), 2);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(list->topLevelItem(row)->text(0), QString("127.0.0.2"));
}

void tst_PingDlg::closingDuringEchoReturnsAtOnce_data()
{
    QTest::addColumn<bool>("keptAfterClose");
    QTest::addColumn<int>("timeOut");
    QTest::newRow("dialog destroyed at once") << false << 3000;
    QTest::newRow("dialog kept after close") << true << 3000;
    // Close cancels the echo: the worker does not wait out a time-out of ten minutes.
    QTest::newRow("long time-out, dialog destroyed") << false << 600000;
    QTest::newRow("long time-out, dialog kept") << true << 600000;
}

// Host B never answers, so the single echo is certainly still out when Close is clicked. The rows
// differ in whether the dialog is destroyed with the job pending or lives on to receive its
// result.
void tst_PingDlg::closingDuringEchoReturnsAtOnce()
{
    QFETCH(bool, keptAfterClose);
    QFETCH(int, timeOut);
    CTestNetwork network(QStringLiteral("pingclose"));
    REQUIRE_TEST_NETWORK(network);
    QString error;
    QVERIFY2(network.SetEchoSilent(true, &error), qPrintable(error));
    QVERIFY2(network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    auto dialog = MakeDialog(network.HostB(), 1, 0, timeOut);
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    // While the echo waits for its time-out the dialog keeps handling events.
    QTRY_VERIFY(dialog->GetSent() == 1);
    // Five ticks of 20 ms need about 100 ms of running event loop. If the echo blocked the GUI
    // thread, the ticks would stop.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(20);
    QTRY_VERIFY(ticks >= 5);
    QCOMPARE(dialog->GetResultList()->topLevelItemCount(), 0);
    QVERIFY(dialog->GetPendingJobs() > 0);
    // The override cursor is null when none is set, so this check has to come before its shape is
    // read.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Close goes at once; the worker ends by itself after its echo.
    QTest::mouseClick(dialog->findChild<QPushButton *>("close"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->IsRunning());
    // Six seconds is far below the ten-minute time-out, so in that row the job can finish only if
    // Close cancelled the echo.
    if (keptAfterClose) {
        // The closed run's echo still answers, but adds no row.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->GetPendingJobs(), 0, 6000);
        QCOMPARE(dialog->GetResultList()->topLevelItemCount(), 0);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
    // In the rows that skipped the block above, the job may still be pending here. Destroying the
    // dialog must not leave the application with a wait cursor.
    dialog.reset();
    QVERIFY(!QGuiApplication::overrideCursor());
    // The worker ends on its own after the dialog is gone; a ten-minute echo that was not
    // cancelled would keep it alive past this limit.
    QTRY_COMPARE_WITH_TIMEOUT(CToolWorker::InstanceCount(), 0, 6000);
    network.Leave();
}

// A run of echoes to a silent host, each waiting out a long time-out, then Start towards an
// answering one: its rows come at once, not after the old run's echoes; while one echo is
// out no other is queued behind it.
void tst_PingDlg::newRunDoesNotWaitForTheOldEchoes()
{
    CTestNetwork network(QStringLiteral("pingrun"));
    REQUIRE_TEST_NETWORK(network);
    QString error;
    QVERIFY2(network.SetEchoSilent(true, &error), qPrintable(error));
    QVERIFY2(network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    // Delay 0 makes the next echo due at once, so only the rule of one echo at a time holds the
    // other four back.
    auto dialog = MakeDialog(network.HostB(), 5, 0, 600000);
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    QTRY_VERIFY(dialog->GetSent() == 1);
    // Watches for about 300 ms. With no delay between echoes, a second one would have raised
    // either counter in that time.
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(30);
        // The lookup is done; only the one echo is waiting.
        QCOMPARE(dialog->GetPendingJobs(), 1);
        QCOMPARE(dialog->GetSent(), 1);
        QVERIFY(dialog->IsRunning());
    }
    // Host A answers although B is silent. Count and time-out are read afresh by the next Start,
    // so the new run is not bound to the old ten minutes.
    dialog->GetHostBox()->setEditText(network.HostA());
    dialog->GetCountEdit()->setText("2");
    dialog->GetTimeOutEdit()->setText("1000");
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    QTreeWidget *list = dialog->GetResultList();
    // Two rows within five seconds mean the old echo was given up, not waited for.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 5000);
    QTRY_COMPARE(dialog->GetPendingJobs(), 0);
    // Compares address and status only; the time varies from run to run and the host text is not
    // the point here.
    for (int row = 0; row < 2; ++row)
        QCOMPARE(Row(list, row).mid(0, 1) + Row(list, row).mid(3),
                 (QStringList{network.HostA(), "Success"}));
    dialog.reset();
    QTRY_COMPARE_WITH_TIMEOUT(CToolWorker::InstanceCount(), 0, 2000);
    network.Leave();
}

// The helper sets its own prompts object and takes it away again before returning, so the dialog,
// which lives longer, keeps no pointer to it.
void tst_PingDlg::help()
{
    CPingDlg dialog;
    ToolDialogChecks::CheckHelpTopic(dialog, 11);
}

QTEST_MAIN(tst_PingDlg)
#include "tst_pingdlg.moc"
