// A device set up through the property sheet, with an SNMP object in Change mode and a
// maximum, monitored against the test agent's settable reading: while the reading stays,
// nothing is told; when it jumps, exactly one limit notification reaches the log window, the
// history and the SMTP test server.
#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "devicesettings/ItemPropertyGeneral.h"
#include "devicesettings/ItemPropertySheet.h"
#include "devicesettings/SnmpPropertyPage.h"
#include "devicesettings/SnmpSettingsDlg.h"
#include "history/KastrelDoc.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "monitor/DeviceItem.h"
#include "monitor/MailSender.h"
#include "monitor/MapMonitor.h"
#include "platform/Settings.h"
#include "snmp/SnmpEng.h"
#include "tests/common/ScriptPeer.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"
#include "tests/common/TestPrompts.h"
#include "tests/common/WhenOpenDialog.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <functional>

using Platform::CSettings;

namespace {

constexpr uint32_t TEST_TIMEOUT_MS = 750;
// Upper bound for the waits on polls. A wait ends as soon as its condition holds, so a generous
// limit costs time only on failure.
constexpr int RUN_LIMIT_MS = 60000;
constexpr int MAIL_LIMIT_MS = 30000;
// The same OID stands under [settable.0] in the catalogue written by initTestCase; the two must
// stay equal.
const char *const SETTABLE_OID = "1.3.6.1.4.1.8072.9999.1.0";
const std::string MAIL_TO = "noc@kastrel.test";
const std::string MAIL_FROM = "kastrel@kastrel.test";
// Built from the object's catalogue name and the maximum of 100 entered in the dialog; changing
// either one changes this text.
const QString SENTENCE = QStringLiteral("The value of settable.0 is greater than 100.00");

// Sets the agent's reading through a fresh engine, using the community "private", while the device
// under test reads with "public". True only if both Init and SetObject succeed.
bool SetSettable(int value)
{
    CSnmpEng engine;
    if (!engine.Init(TestPeers::SnmpAgent().toLatin1().constData(), "private", 2000))
        return false;
    // SetObject gets writable buffers, so the constant OID and the number, as decimal text, are
    // copied into local arrays first.
    char oid[500];
    std::strcpy(oid, SETTABLE_OID);
    char text[1024];
    std::snprintf(text, sizeof text, "%d", value);
    int type = 0x02;
    return engine.SetObject(oid, text, &type) == 1;
}

// Returns the log's lines from top to bottom. Empty blocks are left out, since even an empty
// document has one.
QStringList LogTexts(const QPlainTextEdit *log)
{
    QStringList lines;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next())
        if (!block.text().isEmpty())
            lines << block.text();
    return lines;
}

// Reads the messages the SMTP server has stored, one JSON file each, sorted by file name. The
// folder is read anew at each call, so the function can be polled.
QList<QJsonObject> Mails(const QString &folder)
{
    QList<QJsonObject> messages;
    QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            messages << QJsonDocument::fromJson(file.readAll()).object();
    }
    return messages;
}

} // namespace

class tst_DeviceThresholds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void limitCrossingIsToldOnce();

private:
    // Members are destroyed in reverse order: m_services goes before the prompts it points to, and
    // m_sink before the folder it writes into.
    QTemporaryDir m_program;
    QTemporaryDir m_mail;
    CScriptPeer m_sink;
    CTestPrompts m_prompts;
    CKastrelServices m_services;
};

// Checks the outside needs first, then builds the program folder, starts the mail server and
// stores the settings. The test relies on all of it.
void tst_DeviceThresholds::initTestCase()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the test SNMP agent");
    REQUIRE_PROVIDED(CScriptPeer::HasPythonModule(QStringLiteral("aiosmtpd")),
                     "/usr/bin/python3 with python3-aiosmtpd is not installed");
    const QString program = m_program.path() + QLatin1Char('/');
    // The document is later opened on this folder, with the history database under data/.
    QVERIFY(QDir().mkpath(program + QStringLiteral("data")));
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                        program + QStringLiteral("data/Sklarin.mdb")));
    QFile conf(program + QStringLiteral("snmpconf.ini"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[sysUpTime.0]\r\nobj=1.3.6.1.2.1.1.3.0\r\n"
               "[settable.0]\r\nobj=1.3.6.1.4.1.8072.9999.1.0\r\ndes=A reading the test sets\r\n");
    conf.close();

    const QString mailDir = m_mail.path() + QStringLiteral("/mail");
    const QString portFile = m_mail.path() + QStringLiteral("/sink.port");
    QVERIFY(QDir().mkpath(mailDir));
    // The script is told the port file and Start is given the same path; m_nPort is read only
    // after Start has succeeded.
    QVERIFY(m_sink.Start(QStringLiteral(KORRIMAT_MAIL_SCRIPTS "/smtp_sink.py"),
                         {QStringLiteral("0"), portFile, mailDir}, portFile));
    m_services.mailTransport.nPort = m_sink.m_nPort;
    CSettings::SetSetting(CSettings::TimeOut, TEST_TIMEOUT_MS);
    CSettings::SetSetting(CSettings::PollOpt, 1u << 16);
    QVERIFY(CSettings::SetMailSettings("127.0.0.1", MAIL_TO, MAIL_FROM));
    // The start value is already far above the maximum of 100. In Change mode the difference
    // between polls counts, so a steady 1000 must stay silent, while 1000 to 1500 is a change of
    // 500.
    QVERIFY(SetSettable(1000));

    m_prompts.m_bWarnOnMessage = true;
    m_services.pPrompts = &m_prompts;
}

// Puts the agent back to 1000, since the test leaves it at 1500 and the agent outlives this
// process's engines.
void tst_DeviceThresholds::cleanupTestCase()
{
    SetSettable(1000);
}

void tst_DeviceThresholds::limitCrossingIsToldOnce()
{
    // Declared before the frame and captured by reference below, so it outlives the view that may
    // call fnAddHost.
    CDeviceSheetHooks hooks;
    hooks.strServicesPath = m_program.filePath("services.ini").toStdString();
    hooks.strSnmpConfPath = m_program.filePath("snmpconf.ini").toStdString();
    // Ticking a mail box asks for the mail settings while the server is the default; here it is
    // set, so a call means the settings were lost.
    hooks.fnMailAddressDialog = [](QWidget *) { QFAIL("the mail settings are set"); };
    m_services.fnAddHost = [&hooks](QWidget *parent, uint32_t &colour) {
        return RunAddDeviceSheet(parent, colour, hooks);
    };

    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    QVERIFY(document->OnNewDocument("New Map1"));
    auto *view = new CKastrelView(std::move(document), frame.get(), m_services);
    view->SetTitle(QStringLiteral("New Map1"));
    // Turns speech into a warning in the test output, so nothing is spoken aloud.
    view->SetSpeaker([](const std::string &text) { qWarning("spoken: %s", text.c_str()); });
    auto *child = new CChildFrame;
    child->SetView(view);
    frame->GetMdiArea()->addSubWindow(child);
    child->resize(500, 300);
    child->show();
    frame->GetMdiArea()->setActiveSubWindow(child);
    QTRY_VERIFY(view->IsStartedUp());
    // Declared after the objects it depends on, so on any later return, a failed check included,
    // the frame closes before hooks goes out of scope.
    const auto closeFrame = qScopeGuard([&frame] { frame.reset(); });
    if (!view->GetCanvas()->GetEditMode())
        view->GetCommand(ID_MODIFY_MAP)->trigger();

    // Add Host: name, address and community on the General page; on the SNMP page the
    // catalogue's settable.0, checked, in Change mode with a maximum of 100 told by mail.
    const QString agent = TestPeers::SnmpAgent();
    // A failed check inside the step returns from the lambda, not from the test. The flag stays
    // false then, and the check after the command stops the test.
    bool setUp = false;
    // Must be queued before the command is triggered: the trigger blocks in the modal sheet until
    // this step closes it.
    WhenOpenDialog<CItemPropertySheet>([&](CItemPropertySheet *sheet) {
        CItemPropertyGeneral *general = sheet->General();
        QTest::keyClicks(general->HostNameEdit(), "agent");
        QTest::keyClicks(general->AddressEdit(), agent);
        general->CommunityEdit()->setText("public");
        sheet->Tabs()->setCurrentIndex(2);
        QTreeWidget *list = sheet->Snmp()->List();
        const auto rows = list->findItems(QStringLiteral("settable.0"), Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        list->setCurrentItem(rows.first());
        QTest::mouseClick(sheet->Snmp()->ToggleButton(), Qt::LeftButton);
        QCOMPARE(rows.first()->checkState(0), Qt::Checked);
        // Queued before the click for the same reason. Its timer ignores the sheet, which is modal
        // but of another type, until the settings dialog is on top.
        WhenOpenDialog<CSnmpSettingsDlg>([](CSnmpSettingsDlg *dialog) {
            dialog->ModeGroup()->button(SNMP_MODE_CHANGE)->click();
            dialog->ConditionGroup()->button(1)->click();
            dialog->MaximumEdit()->setText("100");
            dialog->MailBox()->click();
            dialog->accept();
        });
        QTest::mouseClick(sheet->Snmp()->NotificationButton(), Qt::LeftButton);
        setUp = true;
        sheet->accept();
    });
    view->GetCommand(ID_ADD_HOST)->trigger();
    QVERIFY(setUp);
    CDeviceItem *device = view->GetCanvas()->GetDeviceByName("agent");
    QVERIFY(device);
    QCOMPARE(device->GetSnmpObjectCount(), 1);
    const CSnmpObjectEntry *object = device->GetSnmpObject(0);
    // The device must hold what the two dialogs were given before monitoring can prove anything
    // about limits.
    QCOMPARE(std::string(object->szOid), std::string(SETTABLE_OID));
    QCOMPARE(object->nDataMode, SNMP_MODE_CHANGE);
    QCOMPARE(object->fMaximum, 100.0f);
    QCOMPARE(object->m_nNotifyCondition, 1);
    QCOMPARE(object->m_nNotifyMethods, NOTIFY_MAIL);

    const std::string db = view->GetDocument()->GetDatabasePath();
    // Queries the database at each call. The order by rowid makes positions in the list stand for
    // time, which first(), last() and indexOf below rely on.
    auto readings = [&db] {
        return QueryRows(db, "select snmpvalue from snmpdata where objname = 'settable.0' "
                             "order by rowid");
    };
    // The command is a switch: this trigger starts monitoring and the second one below stops it.
    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(view->GetMonitor()->IsMonitoring());
    // The steady reading: several polls, no notification.
    QTRY_VERIFY_WITH_TIMEOUT(readings().size() >= 3, RUN_LIMIT_MS);
    // Three readings of 1000 allow two comparisons, both with a change of 0, so neither log nor
    // mail may have anything.
    QVERIFY(!LogTexts(frame->GetLogBar()->GetLogText()).join('\n').contains("The value of"));
    QVERIFY(Mails(m_mail.path() + "/mail").isEmpty());

    // The jump, then the new reading stays.
    QVERIFY(SetSettable(1500));
    QTRY_VERIFY_WITH_TIMEOUT(readings().contains(QStringLiteral("1500")), RUN_LIMIT_MS);
    // Position of the first jumped row. Waiting for jumpedAt + 3 rows gives the jump two further
    // polls: with the jump at index 3, six rows. A repeated notification would show up in them.
    const int jumpedAt = int(readings().indexOf(QStringLiteral("1500")));
    QTRY_VERIFY_WITH_TIMEOUT(readings().size() >= jumpedAt + 3, RUN_LIMIT_MS);
    view->GetCommand(ID_MONITOR)->trigger();
    // Waits until the monitor has come to rest, so the history and the log are complete when they
    // are read.
    QTRY_VERIFY_WITH_TIMEOUT(view->GetMonitor()->IsReady(), RUN_LIMIT_MS);

    // The history: every reading a row, the steady ones and the jumped ones.
    const QStringList values = readings();
    QVERIFY2(values.first() == "1000" && values.last() == "1500", qPrintable(values.join(',')));

    // The log window: the sentence once.
    const QStringList log = LogTexts(frame->GetLogBar()->GetLogText());
    // Comparing the filtered lines with a list of one checks the number and the exact text
    // together.
    QCOMPARE(log.filter(QStringLiteral("The value of")), QStringList{SENTENCE});

    // The mail: one, with the sentence.
    QTRY_COMPARE_WITH_TIMEOUT(Mails(m_mail.path() + "/mail").size(), 1, MAIL_LIMIT_MS);
    // Waits until no sender is left at work; only then does the count at the end prove that no
    // second mail was on its way.
    QTRY_COMPARE_WITH_TIMEOUT(CMailSender::InstanceCount(), 0, MAIL_LIMIT_MS);
    const QJsonObject mail = Mails(m_mail.path() + "/mail").first();
    QVERIFY2(mail.value("content").toString().contains(SENTENCE),
             qPrintable(mail.value("content").toString()));
    QCOMPARE(Mails(m_mail.path() + "/mail").size(), 1);
}

int main(int argc, char **argv)
{
    return TestMain::Run<tst_DeviceThresholds, QApplication>(argc, argv, {.ownSettings = true});
}

#include "tst_devicethresholds.moc"
