/*
 * Runs a single poll through the real poll thread and checks its outcome twice: first as the
 * callbacks delivered it, then as rows read back from a database. The view only collects: each
 * callback copies what it is given into a member, and the test compares those members once one
 * result has been counted. Readings pass through the view unchanged into WriteRecord, so the
 * database half depends on the poll half having gathered both of them.
 */
#include "history/HistoryDatabase.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"
#include "monitor/DeviceItem.h"
#include "monitor/PollThread.h"
#include "tests/common/TestPeers.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>

// One whole poll of a device on loopback: echo, a DNS, an SNMP, a refused and a listening
// service, two SNMP objects; what the view receives goes into a real history database.
class CCollectingView : public QObject, public IPollTarget
{
public:
    uint32_t responseTime = 0;
    uint32_t status = 0;
    std::vector<int> servicesUp;
    std::vector<std::string> failures;
    std::vector<CSnmpReading> readings;
    std::vector<std::pair<int, std::string>> notifications;
    int results = 0;

    // The time-out is handed back through the reference, one second here.
    void OnPollTimeout(uint32_t &timeoutMs) override { timeoutMs = 1000; }
    void OnPollResult(CProbeResult &result) override
    {
        // Status and service states are read from the device the result points to; only the
        // response time is in the result itself.
        const CDeviceItem &device = *result.pDevice;
        responseTime = result.dwResponseTime;
        status = device.m_crStatus;
        // Appends without clearing, so a second result would leave eight entries and fail the
        // comparison with four.
        for (int i = 0; i < device.GetServiceCount(); ++i)
            servicesUp.push_back(device.GetService(i)->m_bIsUp);
        ++results;
    }
    void OnPollSnmpReading(const CSnmpReading &reading) override { readings.push_back(reading); }
    void OnPollNotification(const CPollNotification &notification) override
    {
        notifications.emplace_back(notification.nMethod, notification.strText);
    }
    void OnPollServiceFailure(const char *text) override { failures.emplace_back(text); }
};

class tst_PollCycle : public QObject
{
    Q_OBJECT
private slots:
    void fullPollIntoHistory();
};

void tst_PollCycle::fullPollIntoHistory()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The test SNMP agent");
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    QTcpServer listening;
    // No port is given, so the system picks a free one.
    QVERIFY(listening.listen(QHostAddress::LocalHost));
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const int refused = probe.serverPort();
    // The probe server exists only to obtain a port number; once it is closed, a connection to
    // that port is refused.
    probe.close();

    CDeviceItem device;
    device.m_nDeviceId = 12;
    device.m_strHostName = "loopback";
    device.m_strAddress = "127.0.0.1";
    device.m_strCommunity = "public";
    device.AddService("domain", 53, 1);
    device.AddService("snmp", 161, 1);
    device.AddService("refused", refused, 1);
    device.AddService("listening", listening.serverPort(), 1);
    CSnmpObjectSettings above{};
    above.m_nNotifyCondition = NOTIFY_BOTH;
    above.m_nNotifyMethods = NOTIFY_MAIL;
    above.fMinimum = 10;
    above.fMaximum = 20;
    // The test agent's fixed reading is 25: above the maximum.
    device.AddSnmpObject("1.3.6.1.4.1.8072.9999.2.0", "fixedReading.0", above);
    // All zero: no limits and no notification settings, so this object yields a reading and
    // nothing else.
    CSnmpObjectSettings quiet{};
    device.AddSnmpObject("1.3.6.1.2.1.1.5.0", "sysName.0", quiet);

    CCollectingView view;
    const auto thread = CPollThread::Create(&view, &view);
    thread->QueueDevice(device);
    // The UDP probes wait at least four seconds when an agent stays silent; these answer.
    QTRY_COMPARE_WITH_TIMEOUT(view.results, 1, 30000);
    thread->Stop();

    QCOMPARE(view.status, STATUS_YELLOW);
    QVERIFY(view.responseTime != POLL_NO_RESPONSE);
    // Same order as the AddService calls: only the third, the refused port, is down.
    QCOMPARE(view.servicesUp, (std::vector<int>{1, 1, 0, 1}));
    QCOMPARE(view.failures.size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(view.failures[0]),
             "Port " + QByteArray::number(refused) +
                 " is inactive, Error10061: Connection refused\r\n");

    // The limit of 20 is printed with two decimals.
    const std::string sentence = "The value of fixedReading.0 is greater than 20.00\r\n";
    // One exceeded limit gives two notifications with the same sentence, method 2 before method 1.
    QCOMPARE(view.notifications.size(), size_t(2));
    QCOMPARE(view.notifications[0], std::make_pair(2, sentence));
    QCOMPARE(view.notifications[1], std::make_pair(1, sentence));

    // The readings are written to a fresh database made from the template.
    QTemporaryDir dir;
    // QFile::copy does not overwrite, so the target must not exist yet; the new directory ensures
    // that.
    const QString path = dir.filePath(QStringLiteral("map.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), path));
    // Declared after the directory, so it is destroyed before the directory is removed.
    CHistoryDatabase db;
    QVERIFY(db.Open(path.toStdString()));
    QCOMPARE(view.readings.size(), size_t(2));
    for (const CSnmpReading &reading : view.readings)
        QVERIFY(WriteRecord(db, reading));
    CHistoryRecordset rows;
    QVERIFY(rows.Open(&db, "select device_id, snmpvalue, objname, result, datatype from snmpdata"
                           " order by objname"));
    QCOMPARE(rows.GetRecordCount(), 2);
    // Sorting by objname puts fixedReading.0 before sysName.0.
    rows.MoveFirst();
    QCOMPARE(rows.GetFieldInt(0), 12);
    QCOMPARE(rows.GetFieldValue(1), std::string("25"));
    QCOMPARE(rows.GetFieldValue(2), std::string("fixedReading.0"));
    QCOMPARE(rows.GetFieldInt(3), 1);
    QCOMPARE(rows.GetFieldInt(4), 2);
    rows.MoveNext();
    QCOMPARE(rows.GetFieldValue(1), std::string("test-agent"));
    QCOMPARE(rows.GetFieldInt(4), 4);
}

QTEST_GUILESS_MAIN(tst_PollCycle)
#include "tst_pollcycle.moc"
