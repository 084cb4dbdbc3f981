/*
 * Checks the device record end to end: its archive format, copying, reference counting, service
 * and SNMP object lists, notification texts and address lookup. The format tests share one
 * reference device, written down twice: MakeDevice() fills it through the API and ExpectedBytes()
 * spells out its archive bytes by hand. Store() and Load() carry a device to and from bytes, and
 * CompareStored() compares the fields that travel. A change of the stored layout therefore has to
 * be made in ExpectedBytes(), MakeDevice() and CompareStored() together. The remaining tests build
 * small devices or services of their own and check return values, list order and holder counts.
 */
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"
#include "tests/common/TestPeers.h"

#include <QTest>
#include <arpa/inet.h>
#include <ctime>

using Platform::CArchive;

namespace {

// QByteArray::fromHex() skips characters that are not hex digits, so callers may group digits with
// spaces, as snmpTextsCutOnLoad() does.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The stored form of the device MakeDevice() builds, field by field.
struct StoredDevice
{
    // Kept as three parts so that damagedCounts_data() can replace the four count bytes at the
    // start of services or snmp and leave the rest intact.
    QByteArray header, services, snmp;
    QByteArray All() const { return header + services + snmp; }
};

// Written out by hand and not produced by Store(), so a mistake made the same way in saving and
// loading still shows up against these bytes.
StoredDevice ExpectedBytes()
{
    StoredDevice s;
    // A short text is one length byte followed by its characters without a terminator: 0x14 is 20,
    // the length of the time text. Integers are four bytes, lowest first, so 7 becomes 07 00 00 00
    // and 1600000000, which is 0x5F5E1000, becomes 00 10 5e 5f. The address is in network order
    // already, so its bytes read 10, 0, 0, 25 from left to right.
    s.header = Hex("14") + "2026-12-18, 13:00:00"     // m_strLastResponse
               + Hex("07000000")                      // m_nDeviceId 7
               + Hex("02000000")                      // m_nType 2 Server
               + Hex("04") + "mail"                   // m_strHostName
               + Hex("09") + "10.0.0.25"              // m_strAddress
               + Hex("0a000019")                      // m_dwAddress 10.0.0.25, network order
               + Hex("06") + "public"                 // m_strCommunity
               + Hex("78563412")                      // m_dwDiscoveryFlags 0x12345678
               + Hex("ffff0000")                      // m_crStatus yellow 0x00FFFF
               + Hex("03000000")                      // m_nNotifyCondition 3 both
               + Hex("05000000")                      // m_nNotifyMethods 5 mail + speech
               + Hex("01000000")                      // m_bFastNetwork 1
               + Hex("00105e5f");                     // m_timeStatusSince 1600000000
    // The count comes first, then the services back to back with no separator. An entry's size
    // depends on its two texts: the first takes 26 bytes, the second 46, because only the second
    // has a last-up time. A reader that gets one length wrong misreads all that follows.
    s.services = Hex("02000000")                      // service count 2
                 + Hex("00")                          // 1: m_strLastUp empty
                 + Hex("01000000")                    //    m_bWasUp 1
                 + Hex("19000000")                    //    m_nPort 25
                 + Hex("04") + "smtp"                 //    m_strName
                 + Hex("64105e5f")                    //    m_timeChanged 1600000100
                 + Hex("01000000")                    //    m_nNotifyCondition 1 down
                 + Hex("07000000")                    //    m_nNotifyMethods 7
                 + Hex("14") + "2026-12-18, 12:00:00" // 2: m_strLastUp
                 + Hex("00000000")                    //    m_bWasUp 0
                 + Hex("50000000")                    //    m_nPort 80
                 + Hex("04") + "http"                 //    m_strName
                 + Hex("00000000")                    //    m_timeChanged 0
                 + Hex("00000000")                    //    m_nNotifyCondition 0 never
                 + Hex("02000000");                   //    m_nNotifyMethods 2 log
    // The limits are 32-bit floats, lowest byte first: -1.0 is 0xBF800000 and is stored as 00 00
    // 80 bf. Texts use the same length prefix as in the header, so 0x16 announces the 22
    // characters of the OID.
    s.snmp = Hex("01000000")                          // SNMP object count 1
             + Hex("16") + "1.3.6.1.2.1.2.2.1.10.2"   // szOid
             + Hex("0c") + "ifInOctets.2"             // szName
             + Hex("01000000")                        // m_nNotifyCondition 1 above maximum
             + Hex("02000000")                        // m_nNotifyMethods 2
             + Hex("8096184b")                        // fMaximum 10000000.0 (before the minimum)
             + Hex("000080bf")                        // fMinimum -1.0
             + Hex("02000000");                       // nDataMode 2 rate
    return s;
}

// The device of ExpectedBytes(), with some fields set that are not stored.
void MakeDevice(CDeviceItem &d)
{
    // Each value up to the status time has its counterpart in the header of ExpectedBytes(), in
    // the same order; change both together.
    d.m_strLastResponse = "2026-12-18, 13:00:00";
    d.m_nDeviceId = 7;
    d.m_nType = DEVICE_SERVER;
    d.m_strHostName = "mail";
    d.m_strAddress = "10.0.0.25";
    d.m_dwAddress = inet_addr("10.0.0.25");
    d.m_strCommunity = "public";
    d.m_dwDiscoveryFlags = 0x12345678;
    d.m_crStatus = STATUS_YELLOW;
    d.m_nNotifyCondition = NOTIFY_BOTH;
    d.m_nNotifyMethods = NOTIFY_MAIL | NOTIFY_SPEECH;
    d.m_bFastNetwork = 1;
    d.m_timeStatusSince = 1600000000;
    // Not part of the archive: loadExactBytes() expects the loaded device to have
    // DEVICE_NO_PERF_TICK here, while copyIsIndependent() expects a copy to take the value over.
    d.m_dwLastPerfTick = 1234;

    // The third argument ends up in m_bWasUp, which is stored. m_bIsUp, set below, is not, and is
    // back at 0 after loading.
    d.AddService("smtp", 25, 1);
    CServiceEntry *smtp = d.GetService(0);
    smtp->m_bIsUp = 1;
    smtp->m_timeChanged = 1600000100;
    smtp->m_nNotifyCondition = NOTIFY_DOWN;
    smtp->m_nNotifyMethods = 7;
    d.AddService("http", 80, 0);
    CServiceEntry *http = d.GetService(1);
    http->m_strLastUp = "2026-12-18, 12:00:00";
    // A new service entry is stamped with the current time, so this has to be reset for the bytes
    // to be the same on each run. The notify settings stay as AddService() left them; the expected
    // bytes have condition 0 and methods 2 for them.
    http->m_timeChanged = 0;

    // The limits are left at their defaults, which the expected bytes show as -1.0 and 10000000.0.
    CSnmpObjectSettings settings;
    settings.m_nNotifyCondition = NOTIFY_DOWN;
    settings.m_nNotifyMethods = NOTIFY_LOG;
    settings.nDataMode = SNMP_MODE_RATE;
    d.AddSnmpObject("1.3.6.1.2.1.2.2.1.10.2", "ifInOctets.2", settings);
    CSnmpObjectEntry *object = d.GetSnmpObject(0);
    // Sampling state of the running monitor: it is lost by storing and loading but kept by
    // copying. Nonzero values are needed here, or the copy test could not tell a copied field from
    // a fresh one.
    object->timePrevSample = 1600000200;
    CopyToField(object->szPrevValue, "4711");
    object->bAlarmLatched = 1;
}

// Takes a non-const device because the same Serialize() serves both directions; the way the
// archive was constructed decides whether it writes or reads.
QByteArray Store(CDeviceItem &d)
{
    CArchive ar;
    d.Serialize(ar);
    return QByteArray::fromStdString(ar.TakeBuffer());
}

// Loads bytes into a fresh device; returns the archive's error text, empty on success.
std::string Load(const QByteArray &bytes, CDeviceItem &d)
{
    // The archive gets pointer and size separately, so zero bytes inside the data do not end it.
    CArchive ar(bytes.constData(), static_cast<size_t>(bytes.size()));
    d.Serialize(ar);
    // Bytes left after a successful read mean that reader and format disagree about the length,
    // for example when a field is skipped at the end. That counts as an error here although the
    // archive itself reports none.
    if (!ar.IsFailed() && ar.Remaining() != 0)
        return "bytes left over";
    // Callers take an empty text as success, so a failure without a message must be given one.
    return ar.IsFailed() ? (ar.ErrorText().empty() ? "failed without a message" : ar.ErrorText())
                         : std::string();
}

// Every stored field of two devices, services and SNMP objects.
void CompareStored(const CDeviceItem &a, const CDeviceItem &b)
{
    // A failing QCOMPARE returns from this helper only, and the calling test goes on. A caller
    // that must stop then has to ask QTest::currentTestFailed(), as loadExactBytes() does.
    QCOMPARE(a.m_strLastResponse, b.m_strLastResponse);
    QCOMPARE(a.m_nDeviceId, b.m_nDeviceId);
    QCOMPARE(a.m_nType, b.m_nType);
    QCOMPARE(a.m_strHostName, b.m_strHostName);
    QCOMPARE(a.m_strAddress, b.m_strAddress);
    QCOMPARE(a.m_dwAddress, b.m_dwAddress);
    QCOMPARE(a.m_strCommunity, b.m_strCommunity);
    QCOMPARE(a.m_dwDiscoveryFlags, b.m_dwDiscoveryFlags);
    QCOMPARE(a.m_crStatus, b.m_crStatus);
    QCOMPARE(a.m_nNotifyCondition, b.m_nNotifyCondition);
    QCOMPARE(a.m_nNotifyMethods, b.m_nNotifyMethods);
    QCOMPARE(a.m_bFastNetwork, b.m_bFastNetwork);
    QCOMPARE(a.m_timeStatusSince, b.m_timeStatusSince);
    // The counts are compared before the loop, since a mismatch leaves the function here and keeps
    // b.GetService(i) from being asked for an entry it does not have.
    QCOMPARE(a.GetServiceCount(), b.GetServiceCount());
    for (int i = 0; i < a.GetServiceCount(); ++i) {
        const CServiceEntry *s = a.GetService(i), *t = b.GetService(i);
        QCOMPARE(s->m_strLastUp, t->m_strLastUp);
        QCOMPARE(s->m_bWasUp, t->m_bWasUp);
        QCOMPARE(s->m_nPort, t->m_nPort);
        QCOMPARE(s->m_strName, t->m_strName);
        QCOMPARE(s->m_timeChanged, t->m_timeChanged);
        QCOMPARE(s->m_nNotifyCondition, t->m_nNotifyCondition);
        QCOMPARE(s->m_nNotifyMethods, t->m_nNotifyMethods);
    }
    QCOMPARE(a.GetSnmpObjectCount(), b.GetSnmpObjectCount());
    for (int i = 0; i < a.GetSnmpObjectCount(); ++i) {
        const CSnmpObjectEntry *s = a.GetSnmpObject(i), *t = b.GetSnmpObject(i);
        // The texts are char arrays in the entry; wrapping them compares the contents up to the
        // terminator and not the array addresses.
        QCOMPARE(QByteArray(s->szOid), QByteArray(t->szOid));
        QCOMPARE(QByteArray(s->szName), QByteArray(t->szName));
        QCOMPARE(s->m_nNotifyCondition, t->m_nNotifyCondition);
        QCOMPARE(s->m_nNotifyMethods, t->m_nNotifyMethods);
        QCOMPARE(s->fMinimum, t->fMinimum);
        QCOMPARE(s->fMaximum, t->fMaximum);
        QCOMPARE(s->nDataMode, t->nDataMode);
    }
}

std::string TestCommunity()
{
    return "from-settings";
}

} // namespace

// Qt Test calls the private slots in the order of their declaration and runs a slot ending in
// _data first, to supply the rows for the slot of the same name. The class has no fields and every
// test makes its own objects, so no test depends on an earlier one.
class tst_DeviceItem : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void exactBytes();
    void loadExactBytes();
    void roundTripLongTexts();
    void truncatedAtEveryCut();
    void damagedCounts_data();
    void damagedCounts();
    void snmpTextsCutOnLoad();
    void copyIsIndependent();
    void assignmentReleasesTargetFirst();
    void refPtrHolders();
    void attachService();
    void serviceOperations();
    void snmpObjectOperations();
    void notifyText_data();
    void notifyText();
    void stateChange_data();
    void stateChange();
    void settersForceNewLookup();
    void resolveAddress_data();
    void resolveAddress();
    void resolveUnknownName();
};

void tst_DeviceItem::defaults()
{
    // Taken before the device is constructed, so it is a lower bound for the time stamps. The two
    // seconds allowed above it cover a clock tick between the two calls.
    const time32 before = static_cast<time32>(std::time(nullptr));
    CDeviceItem d;
    QCOMPARE(d.m_nRefCount, 1);
    QCOMPARE(d.m_crStatus, STATUS_GREY);
    QCOMPARE(d.m_dwAddress, 0xFFFFFFFFu);
    QCOMPARE(d.m_dwLastPerfTick, 0xFFFFFFFFu);
    QVERIFY(d.m_timeStatusSince >= before && d.m_timeStatusSince <= before + 2);
    QVERIFY(d.m_strCommunity.empty());

    CDeviceItem withSetting(TestCommunity());
    QCOMPARE(withSetting.m_strCommunity, std::string("from-settings"));

    CServiceEntry s;
    QCOMPARE(s.m_nPort, -1);
    QCOMPARE(s.m_nNotifyMethods, NOTIFY_LOG);
    QVERIFY(s.m_timeChanged >= before);

    CSnmpObjectEntry o;
    QCOMPARE(o.fMinimum, -1.0f);
    QCOMPARE(o.fMaximum, 10000000.0f);
    QCOMPARE(o.szPrevValue[0], '\0');
    QCOMPARE(QByteArray(DeviceTypeName(DEVICE_LANBOX)), QByteArray("Lanbox"));
    // Types outside the table, above or below, must give no name. An empty QByteArray equals a
    // null one, so the check accepts either a null pointer or an empty text.
    QCOMPARE(QByteArray(DeviceTypeName(9)), QByteArray());
    QCOMPARE(QByteArray(DeviceTypeName(-1)), QByteArray());
}

void tst_DeviceItem::exactBytes()
{
    CDeviceItem d;
    MakeDevice(d);
    // Compared as spaced hex so that a failure prints readable bytes and the differing one can be
    // looked up in ExpectedBytes().
    QCOMPARE(Store(d).toHex(' '), ExpectedBytes().All().toHex(' '));
}

void tst_DeviceItem::loadExactBytes()
{
    CDeviceItem d;
    QCOMPARE(Load(ExpectedBytes().All(), d), std::string());
    CDeviceItem original;
    MakeDevice(original);
    CompareStored(d, original);
    // Without this check the lines below could use GetService(0) or GetSnmpObject(0) on a device
    // that did not get its entries, and dereference null.
    if (QTest::currentTestFailed())
        return;
    // What is not stored starts over.
    QCOMPARE(d.m_nRefCount, 1);
    QCOMPARE(d.m_dwLastPerfTick, DEVICE_NO_PERF_TICK);
    QCOMPARE(d.GetService(0)->m_bIsUp, 0);
    QCOMPARE(d.GetService(1)->m_bIsUp, 0);
    const CSnmpObjectEntry *object = d.GetSnmpObject(0);
    QCOMPARE(object->timePrevSample, 0);
    QCOMPARE(object->szPrevValue[0], '\0');
    QCOMPARE(object->bAlarmLatched, 0);
}

void tst_DeviceItem::roundTripLongTexts()
{
    CDeviceItem d;
    MakeDevice(d);
    // The lengths pick the different prefix forms: up to 254 fits the single byte, 300 needs the
    // two-byte length after an ff, and 70000 exceeds 65535 and needs the four-byte one. The 254
    // characters used for the service name below are the largest length that is not itself the ff
    // marker.
    d.m_strHostName = std::string(300, 'h');       // word prefix
    d.m_strLastResponse = std::string(70000, 'r'); // long prefix
    d.m_strCommunity = std::string("a\0b", 3);     // bytes, not C strings
    d.GetService(1)->m_strName = std::string(254, 'n');
    CSnmpObjectSettings settings;
    // The minimum is above the maximum on purpose of the check: the two values differ, so limits
    // swapped on either side of the format would be noticed.
    settings.fMinimum = 0.5f;
    settings.fMaximum = -3.25f;
    // 499 characters is the most these fields keep, so both texts must come back whole;
    // snmpObjectOperations() covers longer ones.
    d.AddSnmpObject(std::string(499, '1'), std::string(499, 'x'), settings);

    CDeviceItem loaded;
    QCOMPARE(Load(Store(d), loaded), std::string());
    CompareStored(loaded, d);
}

void tst_DeviceItem::truncatedAtEveryCut()
{
    const QByteArray bytes = ExpectedBytes().All();
    // Runs from the empty chunk to one missing only its last byte; the whole chunk is left out
    // because it must load. Cuts that fall exactly between two fields or after a complete service
    // are included, where a reader could mistake the end of the data for the end of the record.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        CDeviceItem d;
        const std::string error = Load(bytes.left(cut), d);
        if (error.empty())
            QFAIL(qPrintable(
                QString("a chunk cut at %1 of %2 bytes loads").arg(cut).arg(bytes.size())));
    }
}

void tst_DeviceItem::damagedCounts_data()
{
    const StoredDevice s = ExpectedBytes();
    // Drops the four count bytes, so each row can put its own count in front of entries that are
    // otherwise undamaged.
    const QByteArray servicesAfterCount = s.services.mid(4);
    const QByteArray snmpAfterCount = s.snmp.mid(4);
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("service count 2^31-1")
        << s.header + Hex("ffffff7f") + servicesAfterCount + s.snmp;
    // Lowest byte first, this is 0x80000000, the smallest 32-bit signed number. Together with the
    // row above it covers both ends of the range.
    QTest::newRow("service count negative")
        << s.header + Hex("00000080") + servicesAfterCount + s.snmp;
    // A third service would be read out of the SNMP part. Taken field by field, its name length
    // falls on a '.' of the OID, 0x2e or 46, after which only three bytes remain for the four-byte
    // time, so the data runs out.
    QTest::newRow("service count 3 of 2")
        << s.header + Hex("03000000") + servicesAfterCount + s.snmp;
    QTest::newRow("SNMP count 2^31-1") << s.header + s.services + Hex("ffffff7f") + snmpAfterCount;
    QTest::newRow("SNMP count -1") << s.header + s.services + Hex("ffffffff") + snmpAfterCount;
    // Room for a million empty services, but more than any device may hold.
    QTest::newRow("service count over the limit")
        << s.header + Hex("01000100") + QByteArray(22 * 0x10001, '\0') + Hex("00000000");
}

void tst_DeviceItem::damagedCounts()
{
    QFETCH(QByteArray, bytes);
    CDeviceItem d;
    QVERIFY(!Load(bytes, d).empty());
    // A failed load may leave behind what was read before the error, but not more than the
    // reference device holds, two services and one SNMP object. This applies to the row with 65537
    // readable services as well.
    QVERIFY(d.GetServiceCount() <= 2);
    QVERIFY(d.GetSnmpObjectCount() <= 1);
}

void tst_DeviceItem::snmpTextsCutOnLoad()
{
    CDeviceItem plain;
    // An empty device supplies a valid header and a service count of 0, so only the SNMP part has
    // to be written by hand.
    QByteArray bytes = Store(plain);
    bytes.chop(4); // the SNMP object count 0
    const QByteArray oid(600, '7'), name(70000, 'N');
    // The prefixes read ff, then 0x0258 for 600, and ff ff ff, then 0x00011170 for 70000. The five
    // zero numbers at the end are condition, methods, maximum, minimum and data mode. Load() also
    // reports leftover bytes, so the reader has to consume each text in full even though it keeps
    // only 499 characters.
    bytes += Hex("01000000")                // one object
             + Hex("ff5802") + oid          // szOid, 600 characters
             + Hex("ffffff70110100") + name // szName, 70000 characters
             + Hex("00000000 00000000 00000000 00000000 00000000");
    CDeviceItem d;
    QCOMPARE(Load(bytes, d), std::string());
    QCOMPARE(d.GetSnmpObjectCount(), 1);
    QCOMPARE(QByteArray(d.GetSnmpObject(0)->szOid), oid.left(499));
    QCOMPARE(QByteArray(d.GetSnmpObject(0)->szName), name.left(499));
}

void tst_DeviceItem::copyIsIndependent()
{
    CDeviceItem original;
    MakeDevice(original);
    // A count other than 1 is needed to see that the copy starts with a single holder of its own
    // and does not inherit the original's.
    original.m_nRefCount = 3;

    CDeviceItem copy(original);
    QCOMPARE(copy.m_nRefCount, 1);
    QCOMPARE(copy.m_dwLastPerfTick, original.m_dwLastPerfTick);
    CompareStored(copy, original);
    // Fields that CompareStored() leaves out because they are not archived; a copy must carry them
    // too.
    QCOMPARE(copy.GetService(0)->m_bIsUp, 1);
    QCOMPARE(QByteArray(copy.GetSnmpObject(0)->szPrevValue), QByteArray("4711"));
    QCOMPARE(copy.GetSnmpObject(0)->bAlarmLatched, 1);
    for (int i = 0; i < copy.GetServiceCount(); ++i) {
        QVERIFY(copy.GetService(i) != original.GetService(i));
        QCOMPARE(copy.GetService(i)->m_nRefCount, 1);
    }
    QVERIFY(copy.GetSnmpObject(0) != original.GetSnmpObject(0));

    // Changes, removes and clears entries in the copy only. If the lists shared entries, the
    // original would show the new name, state or value below. RemoveService() goes by port, so the
    // renamed service is still found under 25.
    copy.GetService(0)->m_strName = "changed";
    copy.GetService(1)->m_bIsUp = 1;
    CopyToField(copy.GetSnmpObject(0)->szPrevValue, "99");
    copy.RemoveService(25);
    copy.RemoveAllSnmpObjects();
    QCOMPARE(original.GetServiceCount(), 2);
    QCOMPARE(original.GetService(0)->m_strName, std::string("smtp"));
    QCOMPARE(original.GetService(1)->m_bIsUp, 0);
    QCOMPARE(original.GetSnmpObjectCount(), 1);
    QCOMPARE(QByteArray(original.GetSnmpObject(0)->szPrevValue), QByteArray("4711"));
}

void tst_DeviceItem::assignmentReleasesTargetFirst()
{
    CDeviceItem source;
    MakeDevice(source);

    CDeviceItem target;
    // Stands for two outside holders. Assignment replaces the contents of the object, not who
    // holds it, so the count must still be 2 afterwards.
    target.m_nRefCount = 2;
    // Starts with one holder, this function; attaching adds the device as the second. Once the
    // assignment has dropped the old list the count is back to 1, and the final Release() gives up
    // the last holder.
    auto *held = new CServiceEntry; // also held by a list elsewhere
    held->m_nPort = 443;
    target.AttachService(CRefPtr<CServiceEntry>::Share(held));
    QCOMPARE(held->m_nRefCount, 2);
    target.AddSnmpObject("1.3.6.1.2.1.1.3.0", "sysUpTime.0", {});

    target = source;
    QCOMPARE(target.m_nRefCount, 2);
    QCOMPARE(held->m_nRefCount, 1);
    QVERIFY(!target.FindService(443));
    CompareStored(target, source);
    QVERIFY(target.GetService(0) != source.GetService(0));
    QVERIFY(target.GetSnmpObject(0) != source.GetSnmpObject(0));

    CDeviceItem &self = target;
    // Emptying the target first would destroy the very lists to be copied if source and target are
    // the same object, so self-assignment has to leave them alone.
    target = self;
    QCOMPARE(target.GetServiceCount(), 2);
    QCOMPARE(target.GetSnmpObjectCount(), 1);
    QCOMPARE(held->Release(), 0);
}

// Every way a pointer gets or gives up its holder leaves the count right, and the last
// holder's going deletes the record.
void tst_DeviceItem::refPtrHolders()
{
    // Counts its destructions in a variable outside the object, which can still be read after the
    // object is gone.
    struct CCounted : CRefObject
    {
        explicit CCounted(int *deaths)
            : m_pDeaths(deaths)
        {}
        ~CCounted() override { ++*m_pDeaths; }
        int *m_pDeaths;
    };
    int deaths = 0;
    {
        CRefPtr<CCounted> first = MakeRef<CCounted>(&deaths);
        // A plain pointer that holds nothing. It may be used only while one of the holders in this
        // block is alive, which first is until the closing brace.
        CCounted *raw = first.Get();
        QCOMPARE(raw->m_nRefCount, 1); // adopted: no second holder
        CRefPtr<CCounted> copy = first;
        QCOMPARE(raw->m_nRefCount, 2);
        // Moving hands the holder over: copy becomes empty and the count stays at 2, for first and
        // moved.
        CRefPtr<CCounted> moved = std::move(copy);
        QVERIFY(!copy);
        QCOMPARE(raw->m_nRefCount, 2);
        CRefPtr<CCounted> shared = CRefPtr<CCounted>::Share(raw);
        QCOMPARE(raw->m_nRefCount, 3);
        shared = moved; // the same object: neither gained nor lost
        QCOMPARE(raw->m_nRefCount, 3);
        shared = nullptr;
        moved = nullptr;
        QCOMPARE(raw->m_nRefCount, 1);
        QCOMPARE(deaths, 0);
        first = std::move(first); // self-move keeps the one holder
        QCOMPARE(raw->m_nRefCount, 1);
    }
    QCOMPARE(deaths, 1);

    // Adopting takes over the holder a raw owner had; nothing is added.
    auto *device = new CDeviceItem;
    // The service added here must outlive its device below, which works only because the device
    // holds it by count and does not own it outright.
    device->AddService("smtp", 25, 0);
    {
        CRefPtr<CDeviceItem> held = CRefPtr<CDeviceItem>::Adopt(device);
        QCOMPARE(held->m_nRefCount, 1);
        CRefPtr<CServiceEntry> service = CRefPtr<CServiceEntry>::Share(held->GetService(0));
        QCOMPARE(service->m_nRefCount, 2);
        held = nullptr; // the device goes; the service stays with its other holder
        QCOMPARE(service->m_nRefCount, 1);
        QCOMPARE(service->m_strName, std::string("smtp"));
    }
}

void tst_DeviceItem::attachService()
{
    // Created on the heap because the test ends the device through Release(), which deletes it at
    // zero; a local object must not be deleted that way.
    auto *device = new CDeviceItem;
    device->AddService("smtp", 25, 0);
    CServiceEntry *own = device->GetService(0);

    // Same port: the device's service takes the settings; the entry is not held.
    auto *same = new CServiceEntry;
    same->m_nPort = 25;
    same->m_strName = "other";
    same->m_nNotifyCondition = NOTIFY_BOTH;
    same->m_nNotifyMethods = NOTIFY_MAIL | NOTIFY_SPEECH;
    // Share() makes a temporary second holder for the call. When it is gone the count of same must
    // be 1 again, which proves that the device kept no reference. Only condition and methods are
    // taken over; the name stays "smtp".
    device->AttachService(CRefPtr<CServiceEntry>::Share(same));
    QCOMPARE(device->GetServiceCount(), 1);
    QCOMPARE(device->GetService(0), own);
    QCOMPARE(own->m_nNotifyCondition, NOTIFY_BOTH);
    QCOMPARE(own->m_nNotifyMethods, NOTIFY_MAIL | NOTIFY_SPEECH);
    QCOMPARE(own->m_strName, std::string("smtp"));
    QCOMPARE(same->m_nRefCount, 1);

    // New port: the entry itself is appended and gets a second holder.
    auto *fresh = new CServiceEntry;
    fresh->m_nPort = 110;
    device->AttachService(CRefPtr<CServiceEntry>::Share(fresh));
    QCOMPARE(device->GetServiceCount(), 2);
    QCOMPARE(device->GetService(1), fresh);
    QCOMPARE(fresh->m_nRefCount, 2);

    // Release() returns the number of holders left. After this call device and own must not be
    // used any more, whereas fresh and same are still held here and are released in turn.
    QCOMPARE(device->Release(), 0); // destroys the device, which releases its services
    QCOMPARE(fresh->m_nRefCount, 1);
    QCOMPARE(fresh->Release(), 0);
    QCOMPARE(same->Release(), 0);
}

void tst_DeviceItem::serviceOperations()
{
    CDeviceItem d;
    d.AddService("ftp", 21, 1);
    d.AddService("smtp", 25, 0);
    d.AddService("other name", 21, 0); // port present: unchanged
    d.AddService("http", 80, 1);
    d.AddService("pop3", 110, 0);
    // The ports now stand in the order 21, 25, 80, 110, 53, because the second 21 was ignored. New
    // services go to the end and are not sorted.
    d.AddService("dns", 53, 1);
    QCOMPARE(d.GetServiceCount(), 5);
    QCOMPARE(d.GetService(0)->m_strName, std::string("ftp"));
    QCOMPARE(d.GetService(0)->m_bWasUp, 1);
    QVERIFY(!d.GetService(-1));
    QVERIFY(!d.GetService(5));
    QCOMPARE(d.FindService(80), d.GetService(2));
    QVERIFY(!d.FindService(443));

    d.RemoveService(443); // nothing
    // Drops 25 and 110, which were added with 0 as the last argument. The others keep their order
    // and move up, so 80 goes from index 2 to 1 and 53 from 4 to 2; indexes and pointers taken
    // earlier may not be relied on.
    d.RemoveUnansweredServices();
    QCOMPARE(d.GetServiceCount(), 3);
    QCOMPARE(d.GetService(0)->m_nPort, 21);
    QCOMPARE(d.GetService(1)->m_nPort, 80);
    QCOMPARE(d.GetService(2)->m_nPort, 53);

    d.RemoveService(80);
    QCOMPARE(d.GetServiceCount(), 2);
    QCOMPARE(d.GetService(1)->m_nPort, 53);
    d.RemoveAllServices();
    QCOMPARE(d.GetServiceCount(), 0);
}

void tst_DeviceItem::snmpObjectOperations()
{
    CDeviceItem d;
    // Filled by position: after the first value come condition, methods, minimum, maximum and data
    // mode. The minimum precedes the maximum here, while the archive stores the maximum first.
    CSnmpObjectSettings settings{0xDEADBEEF, NOTIFY_BOTH, NOTIFY_SPEECH,
                                 1.5f,       99.0f,       SNMP_MODE_CHANGE};
    d.AddSnmpObject("1.3.6.1.2.1.1.5.0", "sysName.0", settings);
    d.AddSnmpObject("1.3.6.1.2.1.1.5.0", "again", {}); // present: unchanged
    d.AddSnmpObject("a.b", "lower", {});
    d.AddSnmpObject("A.B", "upper", {}); // letter case counts
    d.AddSnmpObject(std::string(600, '9'), std::string(600, 'n'), {});
    QCOMPARE(d.GetSnmpObjectCount(), 4);
    QCOMPARE(d.FindSnmpObject("A.B"), 2);
    QCOMPARE(d.FindSnmpObject("a.B"), -1);
    QVERIFY(!d.GetSnmpObject(4));
    QVERIFY(!d.GetSnmpObject(-1));

    const CSnmpObjectEntry *o = d.GetSnmpObject(0);
    QCOMPARE(QByteArray(o->szName), QByteArray("sysName.0"));
    QCOMPARE(o->m_nNotifyCondition, NOTIFY_BOTH);
    QCOMPARE(o->m_nNotifyMethods, NOTIFY_SPEECH);
    QCOMPARE(o->fMinimum, 1.5f);
    QCOMPARE(o->fMaximum, 99.0f);
    QCOMPARE(o->nDataMode, SNMP_MODE_CHANGE);
    QCOMPARE(o->timePrevSample, 0);
    QCOMPARE(o->bAlarmLatched, 0);

    const CSnmpObjectEntry *cut = d.GetSnmpObject(3);
    QCOMPARE(QByteArray(cut->szOid), QByteArray(499, '9'));
    QCOMPARE(QByteArray(cut->szName), QByteArray(499, 'n'));
    // The search must use the shortened OID: 550 nines cut to 499 equal the entry already present,
    // so nothing is added. Comparing the full text would append a duplicate on each call.
    d.AddSnmpObject(std::string(550, '9'), "same after the cut", {});
    QCOMPARE(d.GetSnmpObjectCount(), 4);

    d.RemoveAllSnmpObjects();
    QCOMPARE(d.GetSnmpObjectCount(), 0);
}

void tst_DeviceItem::notifyText_data()
{
    // Conditions are bits, 1 for down and 2 for up, so 3 asks for both. Methods are bits as well:
    // 1 mail, 2 log, 4 speech, and 7 is all three. The column method is the one being asked about,
    // methods is what the service has enabled. In the "log always" row methods is 0 and a text is
    // still expected.
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("methods");
    QTest::addColumn<int>("condition");
    QTest::addColumn<int>("isUp");
    QTest::addColumn<int>("wasUp");
    QTest::addColumn<QByteArray>("text");
    const QByteArray down = "A service smtp  in host mail is down\r\n";
    const QByteArray up = "A service smtp  in host mail is up\r\n";
    QTest::newRow("down, mail asked") << 1 << 1 << 1 << 0 << 1 << down;
    QTest::newRow("down, condition both") << 4 << 4 << 3 << 0 << 1 << down;
    QTest::newRow("up, condition up") << 1 << 1 << 2 << 1 << 0 << up;
    QTest::newRow("up, condition down only") << 1 << 1 << 1 << 1 << 0 << QByteArray();
    QTest::newRow("down, condition up only") << 1 << 1 << 2 << 0 << 1 << QByteArray();
    QTest::newRow("down, mail not asked") << 1 << 4 << 3 << 0 << 1 << QByteArray();
    QTest::newRow("log always") << 2 << 0 << 3 << 0 << 1 << down;
    QTest::newRow("no change, still up") << 2 << 7 << 3 << 1 << 1 << QByteArray();
    QTest::newRow("no change, still down") << 2 << 7 << 3 << 0 << 0 << QByteArray();
    QTest::newRow("condition never") << 2 << 7 << 0 << 0 << 1 << QByteArray();
}

void tst_DeviceItem::notifyText()
{
    QFETCH(int, method);
    QFETCH(int, methods);
    QFETCH(int, condition);
    QFETCH(int, isUp);
    QFETCH(int, wasUp);
    QFETCH(QByteArray, text);
    CServiceEntry s;
    s.m_strName = "smtp";
    s.m_nNotifyMethods = methods;
    s.m_nNotifyCondition = condition;
    s.m_bIsUp = isUp;
    s.m_bWasUp = wasUp;
    std::string out = "before\r\n"; // texts of several services are collected
    // The return value and the text must agree: 1 when a line was appended, 0 when out was left as
    // it was. A service reports only if its state changed, the condition covers the new state and
    // the method applies.
    QCOMPARE(s.GetNotifyText(out, "mail", method), text.isEmpty() ? 0 : 1);
    QCOMPARE(QByteArray::fromStdString(out), "before\r\n" + text);
}

void tst_DeviceItem::stateChange_data()
{
    QTest::addColumn<int>("isUp");
    QTest::addColumn<int>("wasUp");
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("went down") << 0 << 1 << QByteArray("Down");
    QTest::newRow("came up") << 1 << 0 << QByteArray("Up");
    QTest::newRow("still up") << 1 << 1 << QByteArray();
    QTest::newRow("still down") << 0 << 0 << QByteArray();
}

void tst_DeviceItem::stateChange()
{
    QFETCH(int, isUp);
    QFETCH(int, wasUp);
    QFETCH(QByteArray, word);
    CServiceEntry s;
    // 300 characters against the 249 expected in the record, so the subject has to be cut and not
    // rejected.
    s.m_strName = std::string(300, 's'); // longer than the subject column holds
    s.m_bIsUp = isUp;
    s.m_bWasUp = wasUp;
    CEventRecord record;
    QCOMPARE(s.GetStateChange(record), word.isEmpty() ? 0 : 1);
    // Without a change both fields must stay empty as in a new record, so a caller that gets 0
    // finds nothing half filled in.
    QCOMPARE(QByteArray::fromStdString(record.strStatus), word);
    QCOMPARE(record.strSubject, word.isEmpty() ? std::string() : std::string(249, 's'));
}

void tst_DeviceItem::settersForceNewLookup()
{
    CDeviceItem d;
    d.m_dwAddress = inet_addr("10.0.0.1");
    d.SetHostName("router");
    QCOMPARE(d.m_strHostName, std::string("router"));
    QCOMPARE(d.m_dwAddress, DEVICE_ADDRESS_UNRESOLVED);
    // Set again because SetHostName() has just cleared it; otherwise the last comparison would
    // pass even if SetAddress() did nothing.
    d.m_dwAddress = inet_addr("10.0.0.1");
    d.SetAddress("10.0.0.2");
    QCOMPARE(d.m_strAddress, std::string("10.0.0.2"));
    QCOMPARE(d.m_dwAddress, DEVICE_ADDRESS_UNRESOLVED);
}

void tst_DeviceItem::resolveAddress_data()
{
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("addressAfter");
    // The values carry the u suffix because a test row must supply exactly the type of its column,
    // and quint32 is an unsigned int.
    QTest::addColumn<quint32>("numeric"); // host order
    QTest::newRow("dotted") << QByteArray("mail") << QByteArray("10.1.2.3")
                            << QByteArray("10.1.2.3") << 0x0A010203u;
    // In this form the last number fills all remaining bytes, so 127.1 means 127.0.0.1. The text
    // itself is kept as typed.
    QTest::newRow("short dotted form")
        << QByteArray() << QByteArray("127.1") << QByteArray("127.1") << 0x7F000001u;
    QTest::newRow("empty address takes the host name")
        << QByteArray("192.168.7.9") << QByteArray() << QByteArray("192.168.7.9") << 0xC0A80709u;
    // This row and the next need a hosts file that maps localhost to 127.0.0.1. A name in either
    // field is replaced by the dotted address found, unlike a text that is already numeric.
    QTest::newRow("host name from the hosts file")
        << QByteArray("localhost") << QByteArray() << QByteArray("127.0.0.1") << 0x7F000001u;
    QTest::newRow("address text is a name")
        << QByteArray("mail") << QByteArray("localhost") << QByteArray("127.0.0.1") << 0x7F000001u;
    QTest::newRow("nothing to resolve")
        << QByteArray() << QByteArray() << QByteArray() << 0x0B0B0B0Bu;
}

void tst_DeviceItem::resolveAddress()
{
    QFETCH(QByteArray, hostName);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, addressAfter);
    QFETCH(quint32, numeric);
    CDeviceItem d;
    // The fields are set directly and not through SetHostName() and SetAddress(), which would
    // reset the numeric address as well.
    d.m_strHostName = hostName.toStdString();
    d.m_strAddress = address.toStdString();
    d.m_dwAddress = htonl(0x0B0B0B0B); // stays when there is nothing to resolve
    d.ResolveAddress();
    QCOMPARE(QByteArray::fromStdString(d.m_strAddress), addressAfter);
    // The device keeps network order, the table is written in host order; ntohl() makes the two
    // comparable on any machine.
    QCOMPARE(ntohl(d.m_dwAddress), numeric);
}

void tst_DeviceItem::resolveUnknownName()
{
    // The lookup leaves the hosts file and asks the name server: only the test resolver.
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    CDeviceItem d;
    d.m_strHostName = "no-such-host.invalid";
    // Replaces the value the constructor set, so the last comparison shows what the failed lookup
    // wrote. The address text, empty before, must keep the host name even though no number was
    // found for it.
    d.m_dwAddress = 0;
    d.ResolveAddress();
    QCOMPARE(d.m_strAddress, std::string("no-such-host.invalid"));
    QCOMPARE(d.m_dwAddress, DEVICE_ADDRESS_UNRESOLVED);
}

// Provides main() with a QCoreApplication, so no display is needed. The .moc file has to be
// included here because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_DeviceItem)
#include "tst_deviceitem.moc"
