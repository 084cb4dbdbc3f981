/*
 * Saves a device's SNMP settings, then checks the table row, the raw bytes of the database file
 * and the objects filled by loading. Each test starts from the bare item that Device() builds and
 * sets only the fields it is about. The fresh directory made by init() is both the configuration
 * home and the place of the database, so nothing saved in one test or data row reaches the next.
 * The database is closed before QueryRows reads the file by its path.
 */
#include "history/HistoryDatabase.h"
#include "monitor/DeviceItem.h"
#include "monitor/DeviceSnmpSettings.h"
#include "platform/SecretStore.h"
#include "tests/common/TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A device's SNMP version and v3 user kept beside the map: the row in the history database
// (never a pass phrase), the pass phrases in the secret store (here its private file).
class tst_DeviceSnmpSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row of roundTrip.
    void init();
    void roundTrip_data();
    void roundTrip();
    void backToVersionOne();
    void databaseWithoutTable();

private:
    // Owns the directory on disk: replacing or destroying the pointer deletes it with the database
    // inside.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_strPath;
};

namespace {

// The id 12 is the key under which the row is found again, so a second item built here loads what
// the first one saved.
CDeviceItem Device()
{
    CDeviceItem device;
    device.m_nDeviceId = 12;
    device.m_strHostName = "agent";
    device.m_strAddress = "127.0.0.1";
    device.m_strCommunity = "public";
    return device;
}

} // namespace

void tst_DeviceSnmpSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Has to be set before the first save, since the pass phrases must land in this directory and
    // not in the real user's configuration.
    qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
    // Without a session bus address the pass phrases go to the private file, whatever desktop the
    // test runs on.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    m_strPath = (m_dir->path() + "/map.mdb").toStdString();
    QFile file(QString::fromStdString(m_strPath));
    QVERIFY(file.open(QIODevice::WriteOnly)); // an empty file is an empty database
}

void tst_DeviceSnmpSettings::roundTrip_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("row");
    // Version numbers are shifted: 0 is version 1, 1 is v2c and 3 is v3. For v2c the level and
    // auth columns are not applied, so SHA and AES in the row are the defaults of CSnmpSecurity.
    QTest::newRow("v2c") << 1 << 0 << 0 << "12|1||0|SHA|AES|";
    QTest::newRow("v3 SHA-256 authPriv")
        << 3 << 2 << int(SnmpAuthProtocol::Sha256) << "12|3|kt-user|2|SHA-256|AES|";
    QTest::newRow("v3 SHA-512 authNoPriv")
        << 3 << 1 << int(SnmpAuthProtocol::Sha512) << "12|3|kt-user|1|SHA-512|AES|";
}

void tst_DeviceSnmpSettings::roundTrip()
{
    QFETCH(int, version);
    QFETCH(int, level);
    QFETCH(int, auth);
    QFETCH(QString, row);
    CDeviceItem device = Device();
    CSnmpSecurity &s = device.m_snmpSecurity;
    s.m_nVersion = version;
    if (version == 3) {
        s.m_strUser = "kt-user";
        s.m_level = SnmpSecurityLevel(level);
        s.m_auth = SnmpAuthProtocol(auth);
        s.m_strAuthPass = "the-auth-pass-phrase";
        // With authNoPriv the privacy pass phrase stays empty, and the comparison after loading
        // then expects it empty too.
        if (s.UsesPriv())
            s.m_strPrivPass = "the-priv-pass-phrase";
    }
    {
        // The inner scope ends this connection, so the later load cannot be served from anything
        // the object still holds.
        CHistoryDatabase database;
        QVERIFY(database.Open(m_strPath));
        std::string error;
        QVERIFY2(DeviceSnmpSettings::Save(database, device, &error), error.c_str());
        database.Close();
    }
    QCOMPARE(QueryRows(m_strPath, "SELECT * FROM snmpsecurity"), QStringList{row});
    // No pass phrase in the database, in any form it is stored.
    QFile file(QString::fromStdString(m_strPath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both pass phrases end in this text, so one search covers the two of them.
    QVERIFY(!file.readAll().contains("pass-phrase"));

    CHistoryDatabase database;
    QVERIFY(database.Open(m_strPath));
    // Starts with default security settings, so whatever matches below must have come from the row
    // and the secret store.
    CDeviceItem loaded = Device();
    // The result counts the devices for which a row was found.
    QCOMPARE(DeviceSnmpSettings::Load(database, loaded), 1);
    const CSnmpSecurity &l = loaded.m_snmpSecurity;
    QCOMPARE(l.m_nVersion, version);
    QCOMPARE(l.m_strUser, s.m_strUser);
    QCOMPARE(int(l.m_level), int(s.m_level));
    QCOMPARE(int(l.m_auth), int(s.m_auth));
    QCOMPARE(l.m_strAuthPass, s.m_strAuthPass);
    QCOMPARE(l.m_strPrivPass, s.m_strPrivPass);

    // A copy for the poll thread carries them along.
    const CDeviceItem copy(loaded);
    QCOMPARE(copy.m_snmpSecurity.m_strAuthPass, s.m_strAuthPass);

    // A whole map at once, as it is opened: the same for the device with a row, version 1
    // with its own community for one without.
    CDeviceItem again = Device();
    CDeviceItem other = Device();
    other.m_nDeviceId = again.m_nDeviceId + 1;
    other.m_strCommunity = "other-community";
    // Set to a wrong version on purpose: the load has to put a device without a row back to 0, not
    // leave it as it was.
    other.m_snmpSecurity.m_nVersion = 3;
    // Two devices go in, but only id 12 has a row, so the count is 1 and not 2.
    QCOMPARE(DeviceSnmpSettings::LoadAll(database, {&again, &other}), 1);
    QCOMPARE(again.m_snmpSecurity.m_nVersion, version);
    QCOMPARE(again.m_snmpSecurity.m_strUser, s.m_strUser);
    QCOMPARE(int(again.m_snmpSecurity.m_priv), int(s.m_priv));
    QCOMPARE(again.m_snmpSecurity.m_strPrivPass, s.m_strPrivPass);
    QCOMPARE(other.m_snmpSecurity.m_nVersion, 0);
    QCOMPARE(other.m_snmpSecurity.m_strCommunity, std::string("other-community"));
}

// Default settings are stored as no row at all: saving them over a v3 row must delete it, not
// write a row with version 0.
void tst_DeviceSnmpSettings::backToVersionOne()
{
    CDeviceItem device = Device();
    device.m_snmpSecurity.m_nVersion = 3;
    device.m_snmpSecurity.m_strUser = "kt-user";
    device.m_snmpSecurity.m_level = SnmpSecurityLevel::AuthNoPriv;
    device.m_snmpSecurity.m_strAuthPass = "the-auth-pass-phrase";
    CHistoryDatabase database;
    QVERIFY(database.Open(m_strPath));
    QVERIFY(DeviceSnmpSettings::Save(database, device));
    // A default object has version 0 and no user, which is what turns the second save into a
    // removal.
    device.m_snmpSecurity = CSnmpSecurity();
    QVERIFY(DeviceSnmpSettings::Save(database, device));
    database.Close();
    QVERIFY(QueryRows(m_strPath, "SELECT * FROM snmpsecurity").isEmpty());
    QVERIFY(database.Open(m_strPath));
    CDeviceItem loaded = Device();
    // Returns 0 because no row is left, and the device keeps version 0.
    QCOMPARE(DeviceSnmpSettings::Load(database, loaded), 0);
    QCOMPARE(loaded.m_snmpSecurity.m_nVersion, 0);
}

void tst_DeviceSnmpSettings::databaseWithoutTable()
{
    // A map's database from before the table: every device reads as version 1.
    CHistoryDatabase database;
    QVERIFY(database.Open(m_strPath));
    CDeviceItem device = Device();
    // Starts from v2c so that the 0 checked below shows a reset by the load and not just the
    // initial value.
    device.m_snmpSecurity.m_nVersion = 1;
    QCOMPARE(DeviceSnmpSettings::Load(database, device), 0);
    QCOMPARE(device.m_snmpSecurity.m_nVersion, 0);
}

QTEST_GUILESS_MAIN(tst_DeviceSnmpSettings)
#include "tst_devicesnmpsettings.moc"
