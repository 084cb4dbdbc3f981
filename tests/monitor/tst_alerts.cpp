/*
 * Checks the alert rules in two stages. The first tests feed made-up results to the tracker, the
 * limit checks and the stored settings, partly with a simulated clock and without a network. The
 * later ones build a rig of document, device list, notifier and monitor, poll a real host whose
 * echoes are dropped, delayed or silenced, and compare the device's colour, the log, the history
 * rows and the mails received. The test network and mail server are set up once, by the first test
 * that needs them, and then shared. Mail is emptied before each test and the host's filters are
 * removed after it.
 */
#include "history/DeviceAlerts.h"
#include "history/HistoryRecordset.h"
#include "history/KastrelDoc.h"
#include "monitor/AlertTracker.h"
#include "monitor/DeviceItem.h"
#include "monitor/MailSender.h"
#include "monitor/MapMonitor.h"
#include "monitor/SnmpObjectPoll.h"
#include "platform/Registry.h"
#include "tests/common/DeviceListView.h"
#include "tests/common/SmtpSink.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestMapDocument.h"
#include "tests/common/TestNetwork.h"
#include "tests/common/TestPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Lets QTest::addColumn and QFETCH carry whole settings. It has to stand at global scope and
// before the first use as a column type.
Q_DECLARE_METATYPE(CAlertSettings)

using Platform::CRegistry;
using Platform::RegHive;

// Alerts a person can trust: the decisions alone (confirmation, degraded, flapping,
// reminders), then real echoes to host B of a test network, through nft loss and a slow
// answerer of our own, with the notices mailed to the SMTP test server.

namespace {

// The key that programOptions reads directly, and under which the network tests store the mail
// server and addresses.
constexpr const char *SETTINGS_KEY = "Software\\Korrimat\\Kastrel\\Settings";
// Also the key under which the tracker and the monitor's acknowledgement know the device.
constexpr const char *DEVICE_NAME = "router-2";

// Arguments follow the order of the values array. They pass through EffectiveAlertSettings, so a 0
// may come out as a default: nine zeros give 1, 0, 0, 1, 2, 1, 0, 0, 0, which is one echo, one
// check to confirm Down, a retry value of 2 and one check to confirm Up.
CAlertSettings Settings(int echo, int loss, int latency, int confirmDown, int retry, int confirmUp,
                        int flapChanges, int flapMinutes, int remind)
{
    CAlertSettings settings;
    settings.values = {echo,      loss,        latency,     confirmDown, retry,
                       confirmUp, flapChanges, flapMinutes, remind};
    return EffectiveAlertSettings(settings, NoAlertOverrides());
}

// One letter per decision: C a confirmed change, d/u what the map shows (g: degraded),
// r a confirming check asked for, q quiet, then the notices (D degraded, N no longer, F
// flapping, S settled, R reminder).
QString Summary(const CAlertDecision &decision)
{
    // The letters keep a fixed order, so the expected strings can be compared as text. A confirmed
    // Down that also starts flapping reads CdFq; a degraded device with its first notice reads
    // ugD.
    QString text;
    if (decision.bChange)
        text += 'C';
    text += decision.bShowDown ? 'd' : 'u';
    if (decision.bShowDegraded)
        text += 'g';
    if (decision.bRetry)
        text += 'r';
    for (const CAlertNotice &notice : decision.notices) {
        switch (notice.eKind) {
        case CAlertNotice::Kind::Degraded:
            text += 'D';
            break;
        case CAlertNotice::Kind::NotDegraded:
            text += 'N';
            break;
        case CAlertNotice::Kind::Flapping:
            text += 'F';
            break;
        case CAlertNotice::Kind::Settled:
            text += 'S';
            break;
        case CAlertNotice::Kind::Reminder:
            text += 'R';
            break;
        }
    }
    if (decision.bQuiet)
        text += 'q';
    return text;
}

// Takes the place of the map window. The first device counts as the selected one, null if there is
// none, and the drawing and editing calls do nothing.
class CFakeMapView : public CDeviceListView
{
public:
    CDeviceItem *GetSelectedDevice() override
    {
        return devices.empty() ? nullptr : devices.front().get();
    }
    void RepaintHost(const CDeviceItem &) override {}
    void SetModifiedFlag() override {}
    void SwitchEditModeOff() override {}
};

// Records the log; mails go out for real, to the test server.
class CMailingNotifier : public IMapNotifier
{
public:
    std::vector<std::pair<uint32_t, std::string>> log;
    // Goes up with each DeviceChanged call, whether or not the state changed; PollOnce and the
    // monitoring tests use it to tell that a check has finished.
    int results = 0;

    void AddLogLine(uint32_t colour, const std::string &text) override
    {
        // The line announcing a check is left out, so log.front() is the first line that tells a
        // result. slowResponder relies on that.
        if (text.find(" Checking ") == std::string::npos)
            log.emplace_back(colour, text);
    }
    void DeviceChanged(CHistoryDatabase *, const CDeviceItem &) override { ++results; }
    void Speak(const std::string &) override {}
    CMailTransport GetMailTransport() const override { return transport; }

    CMailTransport transport;

    // Text and colour both have to match, so a sentence logged in the wrong colour counts as
    // missing.
    int Lines(const std::string &part, uint32_t colour) const
    {
        int n = 0;
        for (const auto &line : log)
            n += line.first == colour && line.second.find(part) != std::string::npos;
        return n;
    }
};

// One monitored device with all that surrounds it. Members are destroyed in reverse order, so the
// monitor goes before the document, notifier and view it points to, and the folder goes last. Keep
// that order when adding members.
struct CRig
{
    QTemporaryDir dir;
    CFakeMapView view;
    CMailingNotifier notifier;
    std::unique_ptr<CKastrelDoc> document;
    std::unique_ptr<CMapMonitor> monitor;

    // mailPort: where the test's mail server listens; 0: the program's port.
    CRig(const QString &address, int mailPort)
    {
        // A port of 0, as before the mail server is started, leaves the transport's default in
        // place.
        if (mailPort)
            notifier.transport.nPort = mailPort;
        document = OpenTestMapDocument(dir);
        auto device = std::make_unique<CDeviceItem>();
        device->m_strHostName = DEVICE_NAME;
        device->m_strAddress = address.toStdString();
        // The same number as in the queries of DeviceEvents and lossyLink.
        device->m_nDeviceId = 1;
        device->m_nNotifyCondition = NOTIFY_BOTH;
        device->m_nNotifyMethods = NOTIFY_MAIL;
        // Known up from an earlier run: no first report.
        device->m_crStatus = STATUS_GREEN;
        device->m_strLastResponse = "2027-01-01, 00:00:00";
        view.devices.push_back(std::move(device));
        monitor = std::make_unique<CMapMonitor>(&view, &notifier, document.get());
        monitor->SetActive(true);
        // Short, so that a silent host costs little time. Tests that expect slower answers raise
        // it after construction.
        monitor->SetTimeOut(300);
    }
    CDeviceItem &Device() { return *view.devices.front(); }

    // One check by the Poll command, waited for.
    bool PollOnce()
    {
        // Noted before Poll, since a quick result could otherwise arrive uncounted and leave the
        // wait hanging. Returns false if Poll refuses or no result comes within ten seconds.
        const int before = notifier.results;
        if (!monitor->Poll())
            return false;
        return QTest::qWaitFor([&] { return notifier.results > before; }, 10000);
    }

    // Returns one string per row, its fields joined by a space: 5 sent and 3 received read as "5
    // 3". A query that cannot be opened gives an empty list, just like one without rows.
    QStringList Rows(const std::string &sql)
    {
        // The rows are written on the history's own thread.
        document->FlushHistory(std::chrono::seconds(10));
        QStringList out;
        CHistoryRecordset rows;
        if (!rows.Open(document->GetDatabase(), sql))
            return out;
        for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext()) {
            QStringList fields;
            for (int i = 0; i < rows.GetFieldCount(); ++i)
                fields << QString::fromStdString(rows.GetFieldValue(i));
            out << fields.join(' ');
        }
        return out;
    }
    QStringList DeviceEvents()
    {
        return Rows("select event_des from eventdata where device_id = 1");
    }
};

} // namespace

// The slot order matters, because entering the test network moves the test thread for good. Tests
// that need this machine's own loopback come before those that call REQUIRE_ALERT_NETWORK.
class tst_Alerts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void tracker_data();
    void tracker();
    void atLimit_data();
    void atLimit();
    void degradedSentence();
    void thresholdNotice_data();
    void thresholdNotice();
    void effectiveSettings_data();
    void effectiveSettings();
    void deviceOverridesInHistory();
    void programOptions();
    // Before the tests that enter the test network: the agent runs on this loopback.
    void snmpLimitNamesTheDevice_data();
    void snmpLimitNamesTheDevice();

    void lossyLink_data();
    void lossyLink();
    void slowResponder();
    void confirmation_data();
    void confirmation();
    void flappingLink();
    void remindersUntilAcknowledged();

private:
    QStringList Mails(const QString &part) const;

    QTemporaryDir m_dir;
    CTestNetwork m_network{QStringLiteral("al")};
    // Its port stays 0 until the first network test starts it, which is how the macro knows
    // whether the set-up is still to be done.
    CSmtpSink m_sink;
};

void tst_Alerts::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before the first access to the settings, so that the values read and written follow this
    // folder and not the user's own.
    qputenv("XDG_CONFIG_HOME", QDir(m_dir.path()).absoluteFilePath("config").toLocal8Bit());
    QVERIFY(QDir().mkpath(m_dir.path() + "/config"));
}

void tst_Alerts::cleanupTestCase()
{
    m_network.Destroy();
}

void tst_Alerts::init()
{
    // Lets each test and each data row compare absolute numbers of mails.
    m_sink.Clear();
}

void tst_Alerts::cleanup()
{
    // Also undoes what a test left behind when a failed check made it return early. The results
    // are ignored, because the table often does not exist.
    if (m_network.IsCreated()) {
        m_network.ClearFilters();
        m_network.RunIn(CTestNetwork::Node::B, "nft", {"delete", "table", "ip", "kt_loss"});
        m_network.RunIn(CTestNetwork::Node::B, "sysctl",
                        {"-qw", "net.ipv4.icmp_echo_ignore_all=0"});
    }
}

// Matches part of a body. "is degraded" does not match "is no longer degraded", so the two notices
// can be counted apart.
QStringList tst_Alerts::Mails(const QString &part) const
{
    QStringList found;
    for (const QString &body : m_sink.Bodies()) {
        if (body.contains(part))
            found << body;
    }
    return found;
}

// Each expected word is the Summary of one check, in the order of the letters in checks; an
// acknowledgement gives "ack".
void tst_Alerts::tracker_data()
{
    QTest::addColumn<CAlertSettings>("settings");
    QTest::addColumn<QString>("checks"); // U up, G at a limit, D failed, A acknowledge
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("original: every check decides")
        << Settings(0, 0, 0, 0, 0, 0, 0, 0, 0) << "UDDU" << 1000 << "Cu Cd d Cu";
    // The single failure leaves the device shown as up and asks for a confirming check (ur). The
    // answer that follows ends the matter without a change.
    QTest::newRow("one-check outage with ConfirmDown 3")
        << Settings(0, 0, 0, 3, 2, 0, 0, 0, 0) << "UDUU" << 1000 << "Cu ur u u";
    // The first two failures each ask for another check; the third in a row confirms Down.
    QTest::newRow("real outage with ConfirmDown 3")
        << Settings(0, 0, 0, 3, 2, 0, 0, 0, 0) << "UDDDU" << 1000 << "Cu ur ur Cd Cu";
    // After the Down, the first answer still shows down and asks for a check (dr); the second
    // confirms Up.
    QTest::newRow("ConfirmUp 2") << Settings(0, 0, 0, 0, 0, 2, 0, 0, 0) << "UDUUU" << 1000
                                 << "Cu Cd dr Cu u";
    // ConfirmDown holds for degraded too: the first check at a limit asks again, the second gives
    // the notice, the third repeats nothing, and a good answer brings N.
    QTest::newRow("degraded after ConfirmDown checks at a limit")
        << Settings(5, 40, 0, 2, 2, 0, 0, 0, 0) << "UGGGU" << 1000 << "Cu ur ugD ug uN";
    // With one check to confirm, G is told at once. The failure then replaces degraded by Down,
    // with no N in between.
    QTest::newRow("a failed check is not degraded")
        << Settings(5, 40, 0, 0, 0, 0, 0, 0, 0) << "UGDU" << 1000 << "Cu ugD Cd Cu";
    // Three changes within one minute, at ten seconds a step. The first report at 0 s does not
    // count, so the changes at 10, 20 and 30 s make it flapping. The last change is at 40 s, and
    // the notice that it has settled comes at 100 s, a full minute later.
    QTest::newRow("flapping: one notice, quiet, one when settled")
        << Settings(0, 0, 0, 0, 0, 0, 3, 1, 0) << "UDUDUUUUUUU" << 10000
        << "Cu Cd Cu CdFq Cuq uq uq uq uq uq uS";
    // Thirty seconds a step, a reminder each minute. Down at 30 s is reminded at 90 s. The next
    // would be due at 150 s, but the acknowledgement after the check at 120 s keeps it back.
    QTest::newRow("reminders until acknowledged")
        << Settings(0, 0, 0, 0, 0, 0, 0, 0, 1) << "UDDDDADDU" << 30000 << "Cu Cd d dR d ack d d Cu";
}

// Plays the letters against a fresh tracker and joins the summaries. Time is simulated, so the
// rows that span minutes take no real time.
void tst_Alerts::tracker()
{
    QFETCH(CAlertSettings, settings);
    QFETCH(QString, checks);
    QFETCH(int, stepMs);
    QFETCH(QString, expected);

    CAlertTracker tracker;
    QStringList got;
    bool shownDown = false;
    bool first = true;
    uint32_t tick = 1000;
    for (QChar c : checks) {
        // An acknowledgement is no check: it neither moves the clock nor touches what is shown. It
        // has to succeed, so the row must have the device down at that point.
        if (c == 'A') {
            QVERIFY(tracker.Acknowledge(DEVICE_NAME));
            got << "ack";
            continue;
        }
        const EAlertCheck check = c == 'D'   ? EAlertCheck::Down
                                  : c == 'G' ? EAlertCheck::Degraded
                                             : EAlertCheck::Up;
        const CAlertDecision decision =
            tracker.OnCheck(DEVICE_NAME, settings, check, shownDown, first, tick);
        first = false;
        // The decision is fed back as the state shown, as the map would do. Without it the tracker
        // would see an unchanged device and report the same change again.
        shownDown = decision.bShowDown;
        got << Summary(decision);
        tick += uint32_t(stepMs);
    }
    QCOMPARE(got.join(' '), expected);
}

void tst_Alerts::atLimit_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("received");
    QTest::addColumn<double>("average");
    QTest::addColumn<int>("lossLimit");
    QTest::addColumn<int>("latencyLimit");
    QTest::addColumn<bool>("expected");

    // Two of five lost is 40%, and reaching the limit is enough. In the next row one of five is
    // 20%, which stays below it.
    QTest::newRow("2 of 5 lost, limit 40%") << 5 << 3 << 10.0 << 40 << 0 << true;
    QTest::newRow("1 of 5 lost, limit 40%") << 5 << 4 << 10.0 << 40 << 0 << false;
    // With no answer at all the check has failed, so it is not degraded, although the loss of 100%
    // is beyond the limit.
    QTest::newRow("every echo lost counts towards Down") << 5 << 0 << 0.0 << 40 << 100 << false;
    QTest::newRow("average 182 ms, limit 150") << 5 << 5 << 182.0 << 0 << 150 << true;
    QTest::newRow("average at the limit") << 3 << 3 << 150.0 << 0 << 150 << true;
    // A limit of 0 is off: neither 80% loss nor 900 ms counts.
    QTest::newRow("limits off") << 5 << 1 << 900.0 << 0 << 0 << false;
}

void tst_Alerts::atLimit()
{
    QFETCH(int, sent);
    QFETCH(int, received);
    QFETCH(double, average);
    QFETCH(int, lossLimit);
    QFETCH(int, latencyLimit);
    QFETCH(bool, expected);
    // The one average fills all three time fields, so the result cannot depend on which of them is
    // read.
    CEchoStats stats{sent, received, average, average, average};
    QCOMPARE(
        CMapMonitor::IsAtLimit(stats, Settings(sent, lossLimit, latencyLimit, 0, 0, 0, 0, 0, 0)),
        expected);
}

void tst_Alerts::degradedSentence()
{
    // Two of five echoes are missing, hence 40%. The average of 182.4 is told as whole
    // milliseconds, 182.
    const CEchoStats stats{5, 3, 170.0, 182.4, 190.0};
    QCOMPARE(CMapMonitor::DegradedSentence("router-2", stats),
             std::string("router-2 is degraded: 40% of 5 echoes lost, average 182 ms"));
}

void tst_Alerts::thresholdNotice_data()
{
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("remindMinutes");
    QTest::addColumn<QList<int>>("values");    // one reading every 30 s
    QTest::addColumn<QStringList>("expected"); // the sentence of each reading, "" none

    const QString original = "The value of ifInErrors.3 is greater than 100.00\r\n";
    const QString named = "router-2: the value of ifInErrors.3 is 512, greater than 100.00\r\n";
    // Without a notice structure, a value that stays beyond the limit is told at every second
    // reading, the first and the third here.
    QTest::newRow("original: every second evaluation")
        << false << 0 << QList<int>{512, 512, 512, 512} << QStringList{original, "", original, ""};
    QTest::newRow("named, with the value read")
        << true << 0 << QList<int>{512, 512, 512} << QStringList{named, "", named};
    // Readings come 30 s apart, so a reminder interval of one minute lets the ones at 0, 60 and
    // 120 s through and holds back those between.
    QTest::newRow("once per reminder interval") << true << 1 << QList<int>{512, 512, 512, 512, 512}
                                                << QStringList{named, "", named, "", named};
    // The 50 lies between 0 and 100 and gives no sentence. The next reading beyond the limit, 60 s
    // after the first, is told.
    QTest::newRow("back within the limit, then beyond it again")
        << true << 1 << QList<int>{512, 50, 512} << QStringList{named, "", named};
    // The minimum has its own wording, "less than", and the sentence carries the negative value as
    // read.
    QTest::newRow("below the minimum")
        << true << 0 << QList<int>{-3}
        << QStringList{"router-2: the value of ifInErrors.3 is -3, less than 0.00\r\n"};
}

void tst_Alerts::thresholdNotice()
{
    QFETCH(bool, named);
    QFETCH(int, remindMinutes);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, expected);

    // The entry lives outside the loop together with the time told, since both have to last from
    // one reading to the next for repeats to be held back.
    CSnmpObjectEntry object;
    CopyToField(object.szName, "ifInErrors.3");
    // Watches both limits, since the rows expect sentences for a value above the maximum and for
    // one below the minimum.
    object.m_nNotifyCondition = 3;
    object.fMinimum = 0;
    object.fMaximum = 100;
    // Zero means not told yet. The notice points to this variable, so each reading sees when the
    // last sentence was given.
    time32 told = 0;
    time32 now = 100000;
    QStringList got;
    for (int value : values) {
        CThresholdNotice notice;
        notice.pszHost = "router-2";
        notice.nRemindMinutes = remindMinutes;
        notice.pTimeTold = &told;
        notice.now = now;
        std::string sentence;
        // A null notice selects the sentence without device and value; otherwise the host, the
        // reading and the reminder interval come into play.
        CheckThreshold(sentence, object, float(value), named ? &notice : nullptr);
        got << QString::fromStdString(sentence);
        now += 30;
    }
    QCOMPARE(got, expected);
}

void tst_Alerts::effectiveSettings_data()
{
    QTest::addColumn<CAlertSettings>("program");
    QTest::addColumn<CAlertSettings>("device");
    QTest::addColumn<CAlertSettings>("expected");
    QTest::addColumn<bool>("original");

    CAlertSettings zero;
    // Already effective values, and they stay the same when Settings passes them through
    // EffectiveAlertSettings again.
    const CAlertSettings defaults = Settings(1, 0, 0, 1, 2, 1, 0, 0, 0);
    QTest::newRow("nothing set is the original behaviour")
        << zero << NoAlertOverrides() << defaults << true;
    // Starts from "no override" rather than from zeros, because a device's own 0 is a value: here
    // it switches off the program's 40% limit, while ConfirmDown, which the device leaves open,
    // keeps the program's 3.
    CAlertSettings device = NoAlertOverrides();
    device.Set(CAlertSettings::EchoCount, 5);
    device.Set(CAlertSettings::LossLimit, 0);
    CAlertSettings program = zero;
    program.Set(CAlertSettings::LossLimit, 40);
    program.Set(CAlertSettings::ConfirmDown, 3);
    QTest::newRow("a device's 0 turns the program's limit off")
        << program << device << Settings(5, 0, 0, 3, 2, 1, 0, 0, 0) << false;
    // An echo count of 1000000 comes out as 20. The 4 flap changes come out as 0, because no
    // number of minutes goes with them.
    CAlertSettings damaged = zero;
    damaged.Set(CAlertSettings::EchoCount, 1000000);
    damaged.Set(CAlertSettings::FlapChanges, 4);
    QTest::newRow("out of range is clamped; flapping needs both values")
        << damaged << NoAlertOverrides() << Settings(20, 0, 0, 1, 2, 1, 0, 0, 0) << false;
}

void tst_Alerts::effectiveSettings()
{
    QFETCH(CAlertSettings, program);
    QFETCH(CAlertSettings, device);
    QFETCH(CAlertSettings, expected);
    QFETCH(bool, original);
    const CAlertSettings effective = EffectiveAlertSettings(program, device);
    QCOMPARE(effective.values, expected.values);
    // A separate answer from the values: it tells whether any alert option is in use at all, and
    // snmpLimitNamesTheDevice shows that the wording and the colour depend on that.
    QCOMPARE(IsOriginalAlertBehaviour(effective), original);
}

// Follows the overrides through the database: saving none creates no table, saving some brings
// back the same values, and saving none again removes the row.
void tst_Alerts::deviceOverridesInHistory()
{
    CRig rig(QStringLiteral("127.0.0.1"), m_sink.m_nPort);
    CHistoryDatabase *database = rig.document->GetDatabase();
    QVERIFY(database);
    const QString tables = "select name from sqlite_master where type = 'table' and "
                           "name in ('devicealerts', 'echostats')";
    // A device without values of its own leaves the database as it was.
    QVERIFY(SaveDeviceAlerts(database, 1, NoAlertOverrides()));
    QVERIFY(rig.Rows(tables.toStdString()).isEmpty());
    QVERIFY(LoadDeviceAlerts(database).empty());

    CAlertSettings own = NoAlertOverrides();
    own.Set(CAlertSettings::EchoCount, 5);
    own.Set(CAlertSettings::LossLimit, 0);
    own.Set(CAlertSettings::RemindMinutes, 30);
    // Device 7 is not in the map; the overrides are stored by number alone.
    QVERIFY(SaveDeviceAlerts(database, 7, own));
    std::map<int, CAlertSettings> loaded = LoadDeviceAlerts(database);
    // Checked before the next line, where loaded[7] would add an empty entry if the row were
    // missing.
    QCOMPARE(loaded.size(), size_t(1));
    // The LossLimit of 0 has to come back as a value of its own and not as "not set", or the
    // program's limit would apply again.
    QCOMPARE(loaded[7].values, own.values);
    // Back to the program's values: the row goes.
    QVERIFY(SaveDeviceAlerts(database, 7, NoAlertOverrides()));
    QVERIFY(LoadDeviceAlerts(database).empty());
}

void tst_Alerts::programOptions()
{
    // Nothing written reads as all 0: the original behaviour.
    QCOMPARE(ReadProgramAlertSettings().values, CAlertSettings{}.values);
    CAlertSettings settings;
    settings.Set(CAlertSettings::ConfirmDown, 3);
    WriteProgramAlertSettings(settings);
    uint32_t value = 0;
    // Looks past ReadProgramAlertSettings at the stored value itself, so a mistake made alike in
    // reading and writing would still show.
    QVERIFY(CRegistry::GetDword(RegHive::CurrentUser, SETTINGS_KEY, "ConfirmDown", value));
    QCOMPARE(value, 3u);
    // Values that stay 0 are not written at all.
    QVERIFY(!CRegistry::GetDword(RegHive::CurrentUser, SETTINGS_KEY, "EchoCount", value));
    QCOMPARE(ReadProgramAlertSettings().values, settings.values);
    // Writing zeros has to undo the 3 stored above, and it leaves the later tests without program
    // options.
    WriteProgramAlertSettings(CAlertSettings{});
    QCOMPARE(ReadProgramAlertSettings().values, CAlertSettings{}.values);
}

void tst_Alerts::snmpLimitNamesTheDevice_data()
{
    QTest::addColumn<bool>("alerts");
    QTest::newRow("original: the Part's sentence, green") << false;
    QTest::newRow("alerts in use: named with the value, yellow") << true;
}

// Polls a fixed reading of 25 against a maximum of 20 three times, once with alert options and
// once without, and compares colour, wording and number of sentences.
void tst_Alerts::snmpLimitNamesTheDevice()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    QFETCH(bool, alerts);
    CRig rig(TestPeers::SnmpAgent(), m_sink.m_nPort);
    CSnmpObjectSettings limits{};
    limits.m_nNotifyCondition = 1; // greater than the maximum
    limits.fMinimum = 0;
    limits.fMaximum = 20;
    rig.Device().m_strCommunity = "public";
    // The agent's first answer may take longer than an echo.
    rig.monitor->SetTimeOut(2000);
    // The test agent's fixed reading: 25.
    rig.Device().AddSnmpObject("1.3.6.1.4.1.8072.9999.2.0", "fixedReading.0", limits);
    // The reminder interval of 30 minutes is enough to count as alerts in use; all other values
    // stay at their defaults.
    if (alerts)
        rig.monitor->SetAlertSettings(Settings(0, 0, 0, 0, 0, 0, 0, 0, 30));
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, alerts ? STATUS_YELLOW : STATUS_GREEN);
    int named = 0, original = 0;
    for (const auto &line : rig.notifier.log) {
        // A comparison adds 1 or 0, and the whole line has to match, its line end included.
        named +=
            line.second == "router-2: the value of fixedReading.0 is 25, greater than 20.00\r\n";
        original += line.second == "The value of fixedReading.0 is greater than 20.00\r\n";
    }
    QCOMPARE(named, alerts ? 1 : 0);
    QCOMPARE(original, alerts ? 0 : 1);
    // Still beyond the limit at the next check: the original alternates, the reminder
    // interval has not passed.
    QVERIFY(rig.PollOnce());
    QVERIFY(rig.PollOnce());
    int sentences = 0;
    for (const auto &line : rig.notifier.log)
        sentences += line.second.find("fixedReading.0") != std::string::npos;
    // Three checks: without alerts the first and third are told, which makes 2; with them the
    // first alone, since 30 minutes have not passed.
    QCOMPARE(sentences, alerts ? 1 : 2);
}

// The network tests share one test network, entered once; the mail server runs in A.
#define REQUIRE_ALERT_NETWORK()                                                                    \
    do {                                                                                           \
        REQUIRE_TEST_NETWORK(m_network);                                                           \
        if (!m_sink.m_nPort) {                                                                     \
            QString error_;                                                                        \
            QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error_), qPrintable(error_));         \
            REQUIRE_PROVIDED(CScriptPeer::HasPythonModule("aiosmtpd"),                             \
                             "/usr/bin/python3 with python3-aiosmtpd is not installed");           \
            QVERIFY(m_sink.Start(m_dir.path()));                                                   \
            QVERIFY(CRegistry::SetString(RegHive::CurrentUser, SETTINGS_KEY, "MAILSERVER",         \
                                         "127.0.0.1"));                                            \
            QVERIFY(                                                                               \
                CRegistry::SetString(RegHive::CurrentUser, SETTINGS_KEY, "MAILTO", "ops@x.test")); \
            QVERIFY(CRegistry::SetString(RegHive::CurrentUser, SETTINGS_KEY, "MAILFROM",           \
                                         "kastrel@x.test"));                                       \
        }                                                                                          \
    } while (0)

void tst_Alerts::lossyLink_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("echoes");
    QTest::addColumn<int>("lossLimit");
    QTest::addColumn<QString>("sentence");

    // The rule counts packets and drops numbers 0 and 1 of every five. Five echoes therefore lose
    // exactly two wherever the count stands, also at the second check.
    QTest::newRow("numgen inc: exactly 2 of every 5 lost")
        << "numgen inc mod 5 < 2" << 5 << 40 << "is degraded: 40% of 5 echoes lost";
    // About 40% lost of 20 echoes: none lost has a chance of 1 in 27,000 and all lost (a
    // failed check, not a degraded one) of 1 in 90 million.
    QTest::newRow("numgen random: about 40% lost")
        << "numgen random mod 10 < 4" << 20 << 10 << "is degraded: ";
}

// Drops echo requests on their way into host B, follows the device into the degraded state and
// back, and checks that each turn is told once.
void tst_Alerts::lossyLink()
{
    // The first test to get here enters node A and starts the mail server there, so the server and
    // the later polls share one namespace. Later tests find the port set and skip that part.
    REQUIRE_ALERT_NETWORK();
    QFETCH(QString, rule);
    QFETCH(int, echoes);
    QFETCH(int, lossLimit);
    QFETCH(QString, sentence);

    QString error;
    // Filters nothing but echo requests and accepts everything else. nft reads the rules from its
    // standard input.
    const QByteArray rules = "table ip kt_loss {\n"
                             "  chain in {\n"
                             "    type filter hook input priority 0; policy accept;\n"
                             "    icmp type echo-request " +
                             rule.toLatin1() +
                             " drop\n"
                             "  }\n"
                             "}\n";
    QVERIFY2(m_network.RunIn(CTestNetwork::Node::B, "nft", {"-f", "-"}, &error, rules),
             qPrintable(error));

    CRig rig(m_network.HostB(), m_sink.m_nPort);
    // ConfirmDown is left at its default of one check, so the first check at the limit already
    // turns the device orange.
    rig.monitor->SetAlertSettings(Settings(echoes, lossLimit, 0, 0, 0, 0, 0, 0, 0));
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, STATUS_ORANGE);
    QCOMPARE(rig.notifier.Lines(sentence.toStdString(), LOG_COLOUR_DEGRADED), 1);
    // Mail goes out beside the polling, so it is waited for, whereas the log line above is there
    // when PollOnce returns.
    QTRY_COMPARE_WITH_TIMEOUT(Mails(sentence).size(), 1, 10000);
    // The answer still counts as up: no event row, no Down mail.
    QVERIFY(rig.DeviceEvents().isEmpty());
    QVERIFY(Mails("is down").isEmpty());
    // The check's figures for the graph panel.
    const QStringList figures =
        rig.Rows("select sent, received from echostats where device_id = 1");
    QCOMPARE(figures.size(), 1);
    // Just the number sent is compared, since the random row loses a different number each time.
    QVERIFY(figures.first().startsWith(QString::number(echoes) + ' '));

    // The same again is no news.
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, STATUS_ORANGE);

    // With the rule gone the echoes arrive again, and the next check has to end the degraded
    // state.
    QVERIFY(m_network.RunIn(CTestNetwork::Node::B, "nft", {"delete", "table", "ip", "kt_loss"}));
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, STATUS_GREEN);
    QCOMPARE(rig.notifier.Lines("router-2 is no longer degraded", LOG_COLOUR_NOTICE), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Mails("is no longer degraded").size(), 1, 10000);
    // Still one, after two checks at the limit: the second sent nothing.
    QCOMPARE(Mails("is degraded").size(), 1);
}

// Replaces the kernel's echo answers in host B by a script that waits 180 ms, so that the latency
// limit is reached without any loss.
void tst_Alerts::slowResponder()
{
    REQUIRE_ALERT_NETWORK();
    QString error;
    // Without this the kernel would answer first and the average would stay far below the limit.
    QVERIFY2(m_network.RunIn(CTestNetwork::Node::B, "sysctl",
                             {"-qw", "net.ipv4.icmp_echo_ignore_all=1"}, &error),
             qPrintable(error));
    // The answerer runs in B: started from a thread that is there.
    QVERIFY2(m_network.Enter(CTestNetwork::Node::B, &error), qPrintable(error));
    CScriptPeer answerer;
    const QString ready = m_dir.path() + "/slow.ready";
    // A file left by an earlier start would make the answerer seem ready before it is.
    QFile::remove(ready);
    const bool started = answerer.Start(QStringLiteral(KORRIMAT_MAIL_SCRIPTS "/slow_echo.py"),
                                        {"180", ready}, ready);
    // The way back to A comes before the result of the start is checked; otherwise a failed start
    // would leave the thread in B for the tests that follow.
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    QVERIFY(started);

    CRig rig(m_network.HostB(), m_sink.m_nPort);
    // The rig's 300 ms would leave little room above the 180 ms delay, and a late echo would count
    // as lost.
    rig.monitor->SetTimeOut(1000);
    // Three echoes with a limit of 150 ms and no loss limit, so the time alone decides.
    rig.monitor->SetAlertSettings(Settings(3, 0, 150, 0, 0, 0, 0, 0, 0));
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, STATUS_ORANGE);
    QCOMPARE(rig.notifier.Lines("router-2 is degraded: 0% of 3 echoes lost, average ",
                                LOG_COLOUR_DEGRADED),
             1);
    // The answerer's delay, and a little more for the way through the router.
    const QRegularExpression average(QStringLiteral("average (\\d+) ms"));
    const QRegularExpressionMatch match =
        average.match(QString::fromStdString(rig.notifier.log.front().second));
    QVERIFY(match.hasMatch());
    QVERIFY2(match.captured(1).toInt() >= 180 && match.captured(1).toInt() < 400,
             qPrintable(match.captured(0)));
    QTRY_COMPARE_WITH_TIMEOUT(Mails("is degraded: 0% of 3 echoes lost").size(), 1, 10000);

    // The kernel answers again, at once: within the limit.
    answerer.m_process.kill();
    // The script has to be gone before the kernel answers again, or late answers could mix with
    // quick ones in the next check.
    answerer.m_process.waitForFinished();
    QVERIFY(m_network.RunIn(CTestNetwork::Node::B, "sysctl",
                            {"-qw", "net.ipv4.icmp_echo_ignore_all=0"}));
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, STATUS_GREEN);
    QTRY_COMPARE_WITH_TIMEOUT(Mails("is no longer degraded").size(), 1, 10000);
}

void tst_Alerts::confirmation_data()
{
    QTest::addColumn<bool>("realOutage");
    QTest::addColumn<bool>("pollAll");
    QTest::newRow("an outage of one check: nobody is told") << false << false;
    QTest::newRow("a real outage: one mail, one row") << true << false;
    QTest::newRow("every device each period: one-check outage") << false << true;
    QTest::newRow("every device each period: real outage") << true << true;
}

// Starts monitoring against a silent host with three checks needed for Down. Either the host
// answers again before the second check, and nothing is told, or it stays silent and is told once.
void tst_Alerts::confirmation()
{
    REQUIRE_ALERT_NETWORK();
    QFETCH(bool, realOutage);
    QFETCH(bool, pollAll);
    constexpr int CONFIRM_DOWN = 3;
    constexpr int RETRY_SECONDS = 1;

    CRig rig(m_network.HostB(), m_sink.m_nPort);
    rig.monitor->SetAlertSettings(Settings(0, 0, 0, CONFIRM_DOWN, RETRY_SECONDS, 0, 0, 0, 0));
    // Silenced before monitoring starts, so that the very first check fails.
    QVERIFY(m_network.SetEchoSilent(true));
    QElapsedTimer clock;
    clock.start();
    // A long period: only the confirming checks come soon.
    rig.monitor->ToggleMonitor(600, pollAll);
    // The first failure has been counted, but the confirming check is still up to a second away,
    // which leaves time to let the host answer again.
    QTRY_COMPARE_WITH_TIMEOUT(rig.notifier.results, 1, 5000);
    // Not confirmed yet: the map shows what it showed.
    QCOMPARE(rig.Device().m_crStatus, STATUS_GREEN);
    if (!realOutage) {
        QVERIFY(m_network.SetEchoSilent(false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.notifier.results, 2, 5000);
        // Twice the spacing, long enough for a confirming check asked for by mistake to show in
        // the count.
        QTest::qWait(2 * RETRY_SECONDS * 1000);
        QCOMPARE(rig.notifier.results, 2); // no further confirming check
        QCOMPARE(rig.Device().m_crStatus, STATUS_GREEN);
        QVERIFY(rig.DeviceEvents().isEmpty());
        QVERIFY(m_sink.Bodies().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(rig.Device().m_crStatus, STATUS_RED, 10000);
        const qint64 elapsed = clock.elapsed();
        // Down has to come with the third result, neither sooner nor after an extra check.
        QCOMPARE(rig.notifier.results, CONFIRM_DOWN);
        // Two spacings after the first failed check, plus three time-outs.
        QVERIFY2(elapsed >= (CONFIRM_DOWN - 1) * RETRY_SECONDS * 1000 &&
                     elapsed < (CONFIRM_DOWN + 2) * RETRY_SECONDS * 1000,
                 qPrintable(QString::number(elapsed)));
        QCOMPARE(rig.DeviceEvents(), QStringList{"Down"});
        QTRY_COMPARE_WITH_TIMEOUT(Mails("router-2 is down since").size(), 1, 10000);
        // Gives a second mail or row for the same outage the time to appear before both are
        // counted again.
        QTest::qWait(2 * RETRY_SECONDS * 1000);
        QCOMPARE(rig.DeviceEvents(), QStringList{"Down"});
        QCOMPARE(m_sink.Bodies().size(), 1);
    }
    // One echo per check: no figures table, and the database stays as it was.
    QVERIFY(rig.Rows("select name from sqlite_master where name in ('devicealerts', "
                     "'echostats')")
                .isEmpty());
    // Monitoring is stopped and the last check waited for, so that none is running when the rig is
    // destroyed.
    rig.monitor->StopMonitoring();
    QVERIFY(m_network.SetEchoSilent(false));
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->IsReady(), 5000);
}

// Silences the host at every other check, then leaves it answering, and checks that flapping holds
// back mail but not history rows.
void tst_Alerts::flappingLink()
{
    REQUIRE_ALERT_NETWORK();
    CRig rig(m_network.HostB(), m_sink.m_nPort);
    uint32_t tick = 1000;
    // The monitor takes its time from this variable, so the flap window of one minute passes
    // without a real wait.
    rig.monitor->SetTickSource([&tick] { return tick; });
    rig.monitor->SetAlertSettings(Settings(0, 0, 0, 0, 0, 0, 3, 1, 0));
    // Toggled every check five times, then stable; ten seconds between checks.
    const QString link = "DUDUDUUUUUUU";
    for (int i = 0; i < link.size(); ++i) {
        QVERIFY(m_network.SetEchoSilent(link[i] == 'D'));
        QVERIFY(rig.PollOnce());
        if (i == 2)
            QVERIFY(rig.Device().m_bFlapping);
        // Moved on after each check, so check i sees the time 1000 + 10000 * i.
        tick += 10000;
    }
    QVERIFY(!rig.Device().m_bFlapping);
    // Every change is in the history all the same.
    QCOMPARE(rig.DeviceEvents(), QStringList({"Down", "Up", "Down", "Up", "Down", "Up"}));
    QCOMPARE(
        rig.notifier.Lines("router-2 is flapping (3 changes in 1 minutes)", LOG_COLOUR_DEGRADED),
        1);
    // Down, Up, flapping, then the state it settled in: nothing between.
    QTRY_COMPARE_WITH_TIMEOUT(m_sink.Bodies().size(), 4, 10000);
    QCOMPARE(Mails("is flapping").size(), 1);
    QCOMPARE(Mails("router-2 is down since").size(), 1);
    QCOMPARE(Mails("router-2 is up since").size(), 2);
    // A late fifth mail would arrive during this pause and break the count below.
    QTest::qWait(500);
    QCOMPARE(m_sink.Bodies().size(), 4);
}

// Moves a simulated clock through one outage with a reminder, an acknowledgement and a second
// outage, with a reminder interval of one minute.
void tst_Alerts::remindersUntilAcknowledged()
{
    REQUIRE_ALERT_NETWORK();
    CRig rig(m_network.HostB(), m_sink.m_nPort);
    uint32_t tick = 1000;
    rig.monitor->SetTickSource([&tick] { return tick; });
    rig.monitor->SetAlertSettings(Settings(0, 0, 0, 0, 0, 0, 0, 0, 1));
    // The device is up, so there is nothing to acknowledge yet.
    QVERIFY(!rig.monitor->CanAcknowledge(DEVICE_NAME));
    QVERIFY(m_network.SetEchoSilent(true));
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, STATUS_RED);
    tick += 30000;
    QVERIFY(rig.PollOnce()); // within the interval: quiet
    // Now 61 s after the Down was told, just past the interval; the check before was at 30 s.
    tick += 31000;
    QVERIFY(rig.PollOnce()); // a minute on: told again
    QCOMPARE(rig.notifier.Lines("router-2 is still down since", LOG_COLOUR_ALARM), 1);
    // The Down itself and one reminder; the check at 30 s sent nothing.
    QTRY_COMPARE_WITH_TIMEOUT(m_sink.Bodies().size(), 2, 10000);
    QCOMPARE(Mails("router-2 is still down since").size(), 1);

    QVERIFY(rig.monitor->CanAcknowledge(DEVICE_NAME));
    // Returns the number of devices acknowledged. Afterwards the same outage cannot be
    // acknowledged again.
    QCOMPARE(rig.monitor->Acknowledge(DEVICE_NAME), 1);
    QVERIFY(!rig.monitor->CanAcknowledge(DEVICE_NAME));
    // A reminder would be due again by now, so the unchanged count below comes from the
    // acknowledgement.
    tick += 61000;
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.notifier.Lines("router-2 is still down since", LOG_COLOUR_ALARM), 1);

    // Up ends the acknowledgement: the next outage is told and reminded again.
    QVERIFY(m_network.SetEchoSilent(false));
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.Device().m_crStatus, STATUS_GREEN);
    QVERIFY(m_network.SetEchoSilent(true));
    QVERIFY(rig.PollOnce());
    // The second outage began at the check just before, so 61 s later its own first reminder is
    // due, which makes two in all.
    tick += 61000;
    QVERIFY(rig.PollOnce());
    QCOMPARE(rig.notifier.Lines("router-2 is still down since", LOG_COLOUR_ALARM), 2);
    QCOMPARE(rig.DeviceEvents(), QStringList({"Down", "Up", "Down"}));
}

int main(int argc, char **argv)
{
    // No widgets are used, so a core application is enough; its event loop drives the waits.
    return TestMain::Run<tst_Alerts, QCoreApplication>(argc, argv);
}

#include "tst_alerts.moc"
