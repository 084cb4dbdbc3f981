/*
 * Checks how SNMP objects are polled, compared with their limits and reported. Two tests call
 * CheckThreshold and LeadingNumber directly; the others build a CDeviceItem, attach objects with
 * their settings, run PollSnmpObjects and inspect what CRecordingContext collected. The previous
 * sample and the alarm latch live in the device's objects, so tests of change and rate poll the
 * same device twice. Between those polls the context's fixed clock is moved on and, for the
 * settable object, a new value is written to the agent. That value stays in the agent, outside any
 * one test.
 */
#include "history/HistoryStatements.h"
#include "monitor/DeviceItem.h"
#include "monitor/ProbeContext.h"
#include "monitor/SnmpObjectPoll.h"
#include "platform/Clock.h"
#include "snmp/SnmpEng.h"
#include "tests/common/TestPeers.h"

#include <QTest>

#include <arpa/inet.h>
#include <clocale>
#include <cstring>

// Qt Test keeps data rows as QVariant, which needs both vector types declared before addColumn and
// QFETCH use them.
Q_DECLARE_METATYPE(std::vector<float>)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// A reading's fields but its poll time, joined by '|'; the time must be a history time.
QByteArray Fields(const CSnmpReading &reading)
{
    std::time_t time = 0;
    // The poll time differs from run to run, so only its format is checked. A bad one is returned
    // as text, and the caller's comparison then fails showing it.
    if (!ParseHistoryTime(reading.strPollTime, time))
        return "bad poll time: " + QByteArray::fromStdString(reading.strPollTime);
    // A reading of 25 from device 7 becomes "7|25|fixedReading.0|1|2": id, value, name, result,
    // data type.
    return QByteArray::number(reading.nDeviceId) + '|' +
           QByteArray::fromStdString(reading.strValue) + '|' +
           QByteArray::fromStdString(reading.strObjectName) + '|' +
           QByteArray::number(reading.nResult) + '|' + QByteArray::number(reading.nDataType);
}

// The settable integer and the fixed one the test agent serves.
const char *const kSettableOid = "1.3.6.1.4.1.8072.9999.1.0";
const char *const kFixedOid = "1.3.6.1.4.1.8072.9999.2.0";

// Takes the place of the poll's surroundings: it keeps readings and notifications in the order
// they arrive and lets a test decide the time and the cancel state.
class CRecordingContext : public IProbeContext
{
public:
    bool cancelled = false;
    std::vector<CSnmpReading> readings;
    // Each pair is the notification method's number and its text.
    std::vector<std::pair<int, std::string>> notifications;

    bool IsCancelled() override { return cancelled; }
    // Dropped on purpose of the interface only: a service failure leaves no trace that a test here
    // could compare.
    void ReportServiceFailure(const char *) override {}
    void ReportSnmpReading(const CSnmpReading &reading) override { readings.push_back(reading); }
    void ReportNotification(const CPollNotification &notification) override
    {
        notifications.emplace_back(notification.nMethod, notification.strText);
    }
    const Platform::IClock &Clock() const override
    {
        // The caller gets a reference, for the fixed clock one to a member, so the context has to
        // outlive its use.
        return fixed ? static_cast<const Platform::IClock &>(clock) : Platform::SystemClock();
    }
    // From now on the readings are taken at this time.
    void SetNow(time_t now)
    {
        // There is no way back to the system clock; each further call only moves the fixed time.
        fixed = true;
        clock.Set(now);
    }

    bool fixed = false;
    Platform::CFixedClock clock;
};

// As the rows below show, condition 1 watches the maximum, 2 the minimum, 3 both and 0 neither.
// Mode 0 compares the reading itself, 1 its change since the previous sample, 2 its change per
// second. The methods are bits that are or-ed together.
CSnmpObjectSettings Settings(int condition, int methods, float minimum, float maximum, int mode)
{
    // The braces zero any field that is not assigned below.
    CSnmpObjectSettings s{};
    s.m_nNotifyCondition = condition;
    s.m_nNotifyMethods = methods;
    s.fMinimum = minimum;
    s.fMaximum = maximum;
    s.nDataMode = mode;
    return s;
}

// A device with id 7 at the test agent's address. The community defaults to "public" for reading,
// while SetSettable writes with "private".
CDeviceItem AgentDevice(const char *community = "public")
{
    CDeviceItem device;
    device.m_nDeviceId = 7;
    device.m_strHostName = "agent";
    device.m_strAddress = TestPeers::SnmpAgent().toStdString();
    // inet_addr takes only a numeric IPv4 address and returns it in network byte order; a host
    // name would give INADDR_NONE.
    device.m_dwAddress = inet_addr(device.m_strAddress.c_str());
    device.m_strCommunity = community;
    return device;
}

// Writes the agent's settable integer. False means that the engine did not start or that the set
// did not return 1, so callers wrap it in QVERIFY and stop before polling a stale value.
bool SetSettable(int value)
{
    CSnmpEng engine;
    if (!engine.Init(TestPeers::SnmpAgent().toLatin1().constData(), "private", 2000))
        return false;
    char oid[500];
    std::strcpy(oid, kSettableOid);
    char text[1024];
    std::snprintf(text, sizeof text, "%d", value);
    // 0x02 is the ASN.1 tag of INTEGER; the value itself travels as decimal text.
    int type = 0x02;
    return engine.SetObject(oid, text, &type) == 1;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name.
class tst_SnmpObjectPoll : public QObject
{
    Q_OBJECT
private slots:
    void threshold_data();
    void threshold();
    void numbersIgnoreLocale();
    void absoluteReadingAgainstAgent();
    void changeAndRate_data();
    void changeAndRate();
    void counter64ByVersion_data();
    void counter64ByVersion();
    void unreachableAgentRecordsFailure();
    void unresolvedHostRecordsNoRespond();
    void cancelDropsCollectedTexts();
};

// The values of a row go through one object in turn, so each expected sentence depends on the
// latch left by the values before it.
void tst_SnmpObjectPoll::threshold_data()
{
    QTest::addColumn<int>("condition");
    QTest::addColumn<std::vector<float>>("values");
    QTest::addColumn<std::vector<std::string>>("sentences");
    const std::string above = "The value of ifInOctets.2 is greater than 20.00\r\n";
    const std::string below = "The value of ifInOctets.2 is less than 10.00\r\n";
    // 25 is above 20 and sets the latch; the first 5 is below 10 but is swallowed and clears it;
    // the second 5 is reported.
    QTest::newRow("both: above, latched, below")
        << 3 << std::vector<float>{25, 5, 5} << std::vector<std::string>{above, "", below};
    // The second 25 is swallowed and clears the latch, so the third is reported again.
    QTest::newRow("staying above comes every second time")
        << 1 << std::vector<float>{25, 25, 25} << std::vector<std::string>{above, "", above};
    // Both comparisons are strict: 20 is not above 20 and 10 is not below 10.
    QTest::newRow("limits themselves are inside")
        << 3 << std::vector<float>{20, 10} << std::vector<std::string>{"", ""};
    // The unwatched 25 must not set the latch either, or the 5 after it would be swallowed.
    QTest::newRow("condition up only ignores above")
        << 2 << std::vector<float>{25, 5} << std::vector<std::string>{"", below};
    QTest::newRow("never") << 0 << std::vector<float>{25, 5} << std::vector<std::string>{"", ""};
}

void tst_SnmpObjectPoll::threshold()
{
    QFETCH(int, condition);
    QFETCH(std::vector<float>, values);
    QFETCH(std::vector<std::string>, sentences);
    // Declared outside the loop so that the latch carries from one value to the next; the braces
    // start it cleared.
    CSnmpObjectEntry object{};
    std::strcpy(object.szName, "ifInOctets.2");
    object.m_nNotifyCondition = condition;
    object.fMinimum = 10;
    object.fMaximum = 20;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string sentence;
        // The return value has to agree with the text: 1 with a sentence, 0 with none.
        const int produced = CheckThreshold(sentence, object, values[i]);
        QCOMPARE(sentence, sentences[i]);
        QCOMPARE(produced, sentences[i].empty() ? 0 : 1);
    }
}

// The sentence and the readings are fixed texts: a decimal comma neither shows in the one
// nor cuts the others short.
void tst_SnmpObjectPoll::numbersIgnoreLocale()
{
    const char *comma = TestPeers::DecimalCommaLocale();
    REQUIRE_PROVIDED(comma, "no locale with a decimal comma is installed (the install step "
                            "generates de_DE.UTF-8)");
    // This changes the whole process, so the results are gathered in variables first and compared
    // only once the locale is back.
    std::setlocale(LC_NUMERIC, comma);
    CSnmpObjectEntry object{};
    std::strcpy(object.szName, "load.1");
    object.m_nNotifyCondition = 3;
    object.fMinimum = 0.25f;
    object.fMaximum = 20;
    std::string above, below;
    CheckThreshold(above, object, 25);
    // The reading of 25 set the latch, which would swallow the next crossing; clearing it lets
    // 0.125 be reported at once.
    object.bAlarmLatched = 0;
    CheckThreshold(below, object, 0.125f);
    const double reading = LeadingNumber("12.75 percent");
    // Parsing stops at the comma even though the locale would accept it, leaving 12.
    const double commaReading = LeadingNumber("12,75");
    // Leading blanks, a sign and an exponent are all accepted: 3.5e1 is 35.
    const double blanks = LeadingNumber("  +3.5e1");
    // Must come before the first QCOMPARE, which returns from the function on failure and would
    // leave the comma locale to later tests.
    std::setlocale(LC_NUMERIC, "C");
    QCOMPARE(above, std::string("The value of load.1 is greater than 20.00\r\n"));
    QCOMPARE(below, std::string("The value of load.1 is less than 0.25\r\n"));
    QCOMPARE(reading, 12.75);
    QCOMPARE(commaReading, 12.0);
    QCOMPARE(blanks, 35.0);
    QCOMPARE(LeadingNumber("no number"), 0.0);
}

void tst_SnmpObjectPoll::absoluteReadingAgainstAgent()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    CDeviceItem device = AgentDevice();
    // Condition 3, limits 10..20: the fixed reading 25 is above the maximum.
    device.AddSnmpObject(kFixedOid, "fixedReading.0", Settings(3, 1 | 4, 10, 20, 0));
    // No dot in the name: neither read nor recorded.
    device.AddSnmpObject("1.3.6.1.2.1.1.6.0", "sysLocation", Settings(3, 0, 0, 1, 0));
    // Text values are recorded but never compared.
    device.AddSnmpObject("1.3.6.1.2.1.1.5.0", "sysName.0", Settings(3, 0, 0, 1, 0));
    device.AddSnmpObject("1.3.6.1.2.1.1.1.0", "sysDescr.0", Settings(3, 0, 0, 1, 0));

    CRecordingContext context;
    PollSnmpObjects(&context, device, 2000);

    // Four objects were added, and the one without a dot gives no reading.
    QCOMPARE(context.readings.size(), size_t(3));
    QCOMPARE(Fields(context.readings[0]), QByteArray("7|25|fixedReading.0|1|2"));
    QCOMPARE(Fields(context.readings[1]), QByteArray("7|test-agent|sysName.0|1|4"));
    // Log first, then e-mail, then speech: each with the one sentence.
    const std::string sentence = "The value of fixedReading.0 is greater than 20.00\r\n";
    // Two method bits, 1 and 4, give three notifications: the log entry, method 2, comes without
    // its bit being set.
    QCOMPARE(context.notifications.size(), size_t(3));
    QCOMPARE(context.notifications[0], std::make_pair(2, sentence));
    QCOMPARE(context.notifications[1], std::make_pair(1, sentence));
    QCOMPARE(context.notifications[2], std::make_pair(4, sentence));
    // The numeric reading became the previous sample, the text one did not.
    QCOMPARE(QByteArray(device.GetSnmpObject(0)->szPrevValue), QByteArray("25"));
    QCOMPARE(device.GetSnmpObject(0)->bAlarmLatched, 1);
    QCOMPARE(QByteArray(device.GetSnmpObject(2)->szPrevValue), QByteArray());
}

// Each limit lies half a unit to one side of the computed 10 or -10, so a wrong divisor or sign
// changes the outcome.
void tst_SnmpObjectPoll::changeAndRate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<float>("limit");
    QTest::addColumn<bool>("crossed");
    // Rate: 1000 then 1600 sixty seconds apart is 10 a second.
    QTest::newRow("rate 10/s above 9.5") << 2 << 1000 << 1600 << 60 << 9.5f << true;
    QTest::newRow("rate 10/s not above 10.5") << 2 << 1000 << 1600 << 60 << 10.5f << false;
    QTest::newRow("rate with no whole second compares nothing")
        << 2 << 1000 << 1600 << 0 << 0.0f << false;
    // Change: 50 then 40 compares -10.
    QTest::newRow("change -10 below -9.5") << 1 << 50 << 40 << 5 << -9.5f << true;
    QTest::newRow("change -10 not below -10.5") << 1 << 50 << 40 << 5 << -10.5f << false;
}

void tst_SnmpObjectPoll::changeAndRate()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    QFETCH(int, mode);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, seconds);
    QFETCH(float, limit);
    QFETCH(bool, crossed);

    CDeviceItem device = AgentDevice();
    // Rate rows watch the maximum, change rows the minimum.
    const CSnmpObjectSettings settings =
        mode == 2 ? Settings(1, 0, -1e9f, limit, 2) : Settings(2, 0, limit, 1e9f, 1);
    // No method bit is set, yet a crossing still shows up in the context, because the log entry
    // does not depend on the bits. The unwatched limit is set at 1e9 or -1e9, out of reach.
    device.AddSnmpObject(kSettableOid, "settable.0", settings);
    CRecordingContext context;

    // Any fixed time would do as long as it fits 32 bits, since the sample time is compared as
    // time32 below.
    const time_t start = 1'800'000'000;
    QVERIFY(SetSettable(first));
    context.SetNow(start);
    PollSnmpObjects(&context, device, 2000);
    // The first reading only sets the previous sample.
    QVERIFY(context.notifications.empty());
    QCOMPARE(device.GetSnmpObject(0)->timePrevSample, time32(start));

    // The same device is polled again because it holds the first sample, against which this value
    // is measured.
    QVERIFY(SetSettable(second));
    context.SetNow(start + seconds);
    PollSnmpObjects(&context, device, 2000);
    // In the row with zero seconds the value grows by 600 over a limit of 0, yet nothing may be
    // reported, as there is no time to divide by.
    QCOMPARE(!context.notifications.empty(), crossed);
    // The new value replaces the previous sample whether or not a limit was crossed.
    QCOMPARE(QByteArray(device.GetSnmpObject(0)->szPrevValue), QByteArray::number(second));
    QVERIFY(SetSettable(1000));
}

// A device read in version 2c or 3 (the test driver's v3 users): ifHCInOctets of loopback, a
// Counter64 our own requests make grow, is recorded as its number and watched in Change mode.
// In version 1 the agent refuses it (v1 has no Counter64), as before.
void tst_SnmpObjectPoll::counter64ByVersion_data()
{
    // The versions are SNMP's own message numbers: 0 is version 1, 1 is version 2c and 3 is
    // version 3. Level and auth are enums held as int and cast back in the test.
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("authPass");
    QTest::addColumn<QString>("privPass");
    QTest::addColumn<bool>("number");
    QTest::newRow("v1: refused") << 0 << "" << 0 << 0 << ""
                                 << "" << false;
    QTest::newRow("v2c") << 1 << "" << 0 << 0 << ""
                         << "" << true;
    QTest::newRow("v3 SHA-256/AES authPriv")
        << 3 << "kt-sha256-aes" << int(SnmpSecurityLevel::AuthPriv) << int(SnmpAuthProtocol::Sha256)
        << "kt-auth-sha256-pass"
        << "kt-priv-sha256-pass" << true;
    // At this level messages are authenticated but not encrypted, so the privacy passphrase stays
    // empty.
    QTest::newRow("v3 SHA authNoPriv") << 3 << "kt-sha-auth" << int(SnmpSecurityLevel::AuthNoPriv)
                                       << int(SnmpAuthProtocol::Sha1) << "kt-auth-only-pass"
                                       << "" << true;
}

void tst_SnmpObjectPoll::counter64ByVersion()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    QFETCH(int, version);
    QFETCH(QString, user);
    QFETCH(int, level);
    QFETCH(int, auth);
    QFETCH(QString, authPass);
    QFETCH(QString, privPass);
    QFETCH(bool, number);
    CDeviceItem device = AgentDevice();
    device.m_snmpSecurity.m_nVersion = version;
    device.m_snmpSecurity.m_strUser = user.toStdString();
    device.m_snmpSecurity.m_level = SnmpSecurityLevel(level);
    device.m_snmpSecurity.m_auth = SnmpAuthProtocol(auth);
    device.m_snmpSecurity.m_strAuthPass = authPass.toStdString();
    device.m_snmpSecurity.m_strPrivPass = privPass.toStdString();
    // Change mode, notified above -0.5: every change of a growing counter crosses it.
    device.AddSnmpObject("1.3.6.1.2.1.31.1.1.1.6.1", "ifHCInOctets.1",
                         Settings(1, 1, -1e9f, -0.5f, 1));
    CRecordingContext context;
    context.SetNow(1'800'000'000);
    PollSnmpObjects(&context, device, 2000);
    // Change mode needs a second sample; the sixty seconds do not divide the difference, as they
    // would in rate mode.
    context.SetNow(1'800'000'060);
    PollSnmpObjects(&context, device, 2000);
    // A refused request is recorded as well, so both polls leave a reading in every row.
    QCOMPARE(context.readings.size(), size_t(2));
    const CSnmpReading &second = context.readings[1];
    if (!number) {
        // A version 1 request of a Counter64 gets noSuchName from the agent, as before.
        QCOMPARE(QByteArray::fromStdString(second.strValue),
                 QByteArray("Error SNMP: Resource unavailable"));
        return;
    }
    QCOMPARE(QByteArray::fromStdString(second.strObjectName), QByteArray("ifHCInOctets.1"));
    QCOMPARE(second.nResult, 1);
    // 70 is 0x46, the SNMP tag of Counter64.
    QCOMPARE(second.nDataType, 70);
    bool bNumber = false;
    // The stored sample must parse as a whole 64-bit number above zero. The left side of && runs
    // first, so bNumber is set by the time it is read.
    QVERIFY(QByteArray(device.GetSnmpObject(0)->szPrevValue).toULongLong(&bNumber) > 0 && bNumber);
    // The log and the mail, each with the one sentence.
    QCOMPARE(context.notifications.size(), size_t(2));
    // Both notifications come from the second poll, the first having nothing to compare with. Even
    // an unchanged counter would cross the limit, since 0 is greater than -0.5.
    QCOMPARE(context.notifications[0].second,
             std::string("The value of ifHCInOctets.1 is greater than -0.50\r\n"));
}

void tst_SnmpObjectPoll::unreachableAgentRecordsFailure()
{
    // A loopback address where no agent listens: the read times out.
    CDeviceItem device;
    device.m_nDeviceId = 1;
    device.m_strAddress = "127.0.0.9";
    device.m_dwAddress = inet_addr("127.0.0.9");
    device.m_strCommunity = "public";
    // Both limits are watched and all three method bits are set, so the missing notifications come
    // from the failed read and not from the settings.
    device.AddSnmpObject("1.3.6.1.2.1.1.3.0", "sysUpTime.0", Settings(3, 7, 0, 1, 0));
    CRecordingContext context;
    PollSnmpObjects(&context, device, 300);
    QCOMPARE(context.readings.size(), size_t(1));
    // The error text takes the place of the value, line end included, and the result is 0 instead
    // of 1.
    QCOMPARE(Fields(context.readings[0]),
             QByteArray("1|Error10004: Interrupted function call\r\n|sysUpTime.0|0|5"));
    QVERIFY(context.notifications.empty());
}

// The numeric address is left unset and ".invalid" is a reserved domain that never resolves, so
// the poll has only a useless name. The outcome differs from a timeout: the value is "No Respond"
// and the data type 0, not 5.
void tst_SnmpObjectPoll::unresolvedHostRecordsNoRespond()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    CDeviceItem device;
    device.m_strAddress = "no-such-host.invalid";
    device.m_strCommunity = "public";
    device.AddSnmpObject("1.3.6.1.2.1.1.3.0", "sysUpTime.0", Settings(3, 7, 0, 1, 0));
    CRecordingContext context;
    PollSnmpObjects(&context, device, 300);
    QCOMPARE(context.readings.size(), size_t(1));
    QCOMPARE(Fields(context.readings[0]), QByteArray("0|No Respond|sysUpTime.0|0|0"));
}

void tst_SnmpObjectPoll::cancelDropsCollectedTexts()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    CDeviceItem device = AgentDevice();
    // The fixed reading 25 is above 20 and every method bit is set, so without the cancel this
    // object would give both a reading and notifications.
    device.AddSnmpObject(kFixedOid, "fixedReading.0", Settings(1, 7, 0, 20, 0));
    CRecordingContext context;
    // Set before the poll starts; the test shows that nothing is reported, not whether the agent
    // was asked.
    context.cancelled = true;
    PollSnmpObjects(&context, device, 2000);
    QVERIFY(context.readings.empty());
    QVERIFY(context.notifications.empty());
}

// Runs the tests under QCoreApplication, so no display is needed. The moc output is included
// afterwards because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_SnmpObjectPoll)
#include "tst_snmpobjectpoll.moc"
