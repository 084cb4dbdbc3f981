/*
 * Drives the Finger dialog with simulated clicks and keys and compares what it shows. initTestCase
 * starts one efingerd that stays up for the whole run; the silent server belongs to the one test
 * that uses it. A click on Start queues a job, so the tests wait for GetPendingJobs to reach 0
 * before they read the output. After each test, cleanup waits until no worker is left, so that
 * none runs on into the next.
 */
#include "tests/common/TestPeers.h"
#include "tests/tools/FingerPeer.h"
#include "tools/FingerDlg.h"
#include "tools/ToolWorker.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

// The Finger dialog against efingerd on loopback: answers one below the other, failures as
// lines, and a dialog that stays usable while a server keeps it waiting.
class tst_FingerDlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void layout();
    void twoStartsShowBothAnswers();
    void failuresAreLines();
    void closingWhileTheServerIsSilent();
    void help();

private:
    // Stays null when the tools are missing, so a test that queries it must check HaveTools first.
    std::unique_ptr<CFingerPeer> m_efingerd;
};

namespace {
constexpr const char *EFINGERD_ADDRESS = "127.0.14.1";
constexpr const char *SILENT_ADDRESS = "127.0.14.2";
} // namespace

void tst_FingerDlg::initTestCase()
{
    // Returns instead of skipping: a skip in initTestCase would skip every test, also those that
    // need no server.
    if (!CFingerPeer::HaveTools())
        return;
    m_efingerd = std::make_unique<CFingerPeer>();
    QString error;
    // The scripts end their lines with CR LF, while the dialog is expected to show plain LF.
    QVERIFY2(m_efingerd->StartEfingerd(
                 EFINGERD_ADDRESS, "#!/bin/sh\nprintf 'Users here:\\r\\nalice\\r\\n'\n",
                 "#!/bin/sh\nprintf 'Login: %s\\r\\n\\033[2JPlan: <b>none</b>\\r\\n' \"$3\"\n",
                 "#!/bin/sh\nprintf 'No such user\\r\\n'\n", &error),
             qPrintable(error));
}

void tst_FingerDlg::cleanup()
{
    // The 10 seconds exceed the 8 second sleep of the silent server, so even a worker that waits
    // for the server's end is gone in time.
    QTRY_COMPARE_WITH_TIMEOUT(CToolWorker::InstanceCount(), 0, 10000);
}

void tst_FingerDlg::layout()
{
    CFingerDlg dialog;
    // Nothing is started here, so the address is just text and is not contacted.
    dialog.SetHost("10.1.2.3");
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("Finger"));
    QCOMPARE(dialog.GetHostEdit()->text(), QString("10.1.2.3"));
    QVERIFY(dialog.GetAccountEdit()->text().isEmpty());
    QVERIFY(dialog.GetOutputEdit()->isReadOnly());
    QVERIFY(dialog.GetStartButton()->isDefault());
}

void tst_FingerDlg::twoStartsShowBothAnswers()
{
    REQUIRE_PROVIDED(CFingerPeer::HaveTools(), "efingerd, socat or root are missing");
    CFingerDlg dialog;
    dialog.SetHost(EFINGERD_ADDRESS);
    dialog.show();
    // Both queued at once: the answers come in the order of the Starts.
    QTest::mouseClick(dialog.GetStartButton(), Qt::LeftButton);
    // Changed while the first job may still be waiting. The first answer must nevertheless be the
    // user list, so a job has to keep the account it was started with.
    dialog.GetAccountEdit()->setText("root");
    QTest::mouseClick(dialog.GetStartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.GetPendingJobs(), 0, 15000);
    // The empty lines come from efingerd, which ends each answer with one; the dialog adds no
    // separator.
    const QString expected =
        QStringLiteral("Users here:\nalice\n\nroot\nLogin: root\n\\x1B[2JPlan: <b>none</b>\n\n");
    QCOMPARE(QString::fromStdString(dialog.GetOutput()), expected);
    // The widget's text is compared as well, because a widget that read the answer as rich text
    // would swallow the <b> tags.
    QCOMPARE(dialog.GetOutputEdit()->toPlainText(), expected);
}

void tst_FingerDlg::failuresAreLines()
{
    REQUIRE_PROVIDED(
        !TestPeers::DnsServer().isEmpty(),
        "the test resolver is not running: run the tests through scripts/run-tests.sh");
    CFingerDlg dialog;
    dialog.SetHost("no-such-host.test");
    dialog.show();
    QTest::mouseClick(dialog.GetStartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.GetPendingJobs(), 0, 10000);
    // No peer listens on this address, so the connection is refused. The output must still hold
    // the line of the first failure.
    dialog.GetHostEdit()->setText("127.0.14.9");
    QTest::mouseClick(dialog.GetStartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.GetPendingJobs(), 0, 10000);
    QCOMPARE(dialog.GetOutputEdit()->toPlainText(),
             QString("Failed to resolve name no-such-host.test\nFailed to connect\n"));
}

void tst_FingerDlg::closingWhileTheServerIsSilent()
{
    REQUIRE_PROVIDED(CFingerPeer::HaveTools(), "efingerd, socat or root are missing");
    CFingerPeer silent;
    QString error;
    QVERIFY2(silent.StartProgram(SILENT_ADDRESS, "/bin/sleep 8", &error), qPrintable(error));
    // Held by pointer so that the test can destroy the dialog while the silent server is still up.
    auto dialog = std::make_unique<CFingerDlg>();
    dialog->SetHost(SILENT_ADDRESS);
    dialog->show();
    QTest::mouseClick(dialog->GetStartButton(), Qt::LeftButton);
    // The dialog goes on handling events while the read waits.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(20);
    // Five ticks take about 100 ms of running event loop. The job still pending afterwards shows
    // that they came during the wait and not after it.
    QTRY_VERIFY(ticks >= 5);
    QCOMPARE(dialog->GetPendingJobs(), 1);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::mouseClick(dialog->findChild<QPushButton *>("close"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    // Destroys the dialog with its job unfinished. The override cursor belongs to the whole
    // application, so one left behind would stay over every other window.
    dialog.reset();
    QVERIFY(!QGuiApplication::overrideCursor());
}

void tst_FingerDlg::help()
{
    CFingerDlg dialog;
    QList<int> topics;
    dialog.m_fnHelp = [&topics](int topic) { topics << topic; };
    dialog.show();
    // The window has to be on screen before the click and the key press are sent to it.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QPushButton *>("help"), Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_F1);
    QCOMPARE(topics, (QList<int>{11, 11}));
}

QTEST_MAIN(tst_FingerDlg)
#include "tst_fingerdlg.moc"
