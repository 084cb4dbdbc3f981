// The interface viewer's core: its command line and settings, the type and colour tables,
// the data rows, and the ifTable load and status polls against an agent with several
// interfaces, on the viewer's worker.

#include "InterfaceAgent.h"
#include "NetSnmpText.h"
#include "ifviewer/InterfaceItem.h"
#include "ifviewer/InterfaceTable.h"
#include "ifviewer/InterfaceTypes.h"
#include "ifviewer/InterfaceWorker.h"
#include "ifviewer/ViewerSettings.h"
#include "platform/Registry.h"
#include "snmp/SnmpEng.h"
#include "tests/common/TestPeers.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using Platform::CRegistry;
using Platform::RegHive;

// Checks the viewer's core without a window, partly against constants and partly against a live
// agent. Command lines, registry values, type numbers and column texts go in as fixed input and
// come back as values the tests spell out. For the table, a test starts an agent, opens a CSnmpEng
// session to it, lets CInterfaceTable fill CInterfaceItem objects and compares them with
// net-snmp's reading or with a state the test has set up. Agents, sessions and items are local to
// their test; the settings folder is shared, and initTestCase must set it before the registry is
// used.
class tst_DovrikCore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void defaultsFillOnlyWhatIsMissing();
    void typeNamesIconsAndColours();
    void leadingNumbers_data();
    void leadingNumbers();
    void dataRowsFormat();
    void numbersIgnoreTheLocale();
    void loadEqualsNetSnmp();
    void loadReadsIfXTableInV2c();
    void loadStopsAtIfNumber();
    void statusPollFollowsTheLink();
    void silentAgentKeepsTheOldStatus();
    void workerStopsWhileAJobWaits();

private:
    // Holds the registry of this run. As a member it lasts until the last test is done, and
    // QTemporaryDir then removes the folder.
    QTemporaryDir m_config;
};

// QtTest runs this before the first test and runs none of the tests if it fails, so they cannot
// fall back on the settings of the user who starts them.
void tst_DovrikCore::initTestCase()
{
    // A registry of this test's own.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

// Each row gives the arguments, the expected return value (1 when an argument with a dash was
// found, else 0) and the expected time-out. A number that is missing, zero, negative or too large
// gives 1000, and quotes after the digits are dropped, so -250" gives 250. In the row with x
// first, the dash argument is found in second place.
void tst_DovrikCore::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("dash");
    QTest::addColumn<int>("timeout");
    QTest::newRow("dash alone: 1000 ms") << QStringList{"-"} << 1 << 1000;
    QTest::newRow("-0: 1000 ms") << QStringList{"-0"} << 1 << 1000;
    QTest::newRow("trailing quote") << QStringList{"-250\""} << 1 << 250;
    QTest::newRow("as Kastrel starts it") << QStringList{"-750"} << 1 << 750;
    QTest::newRow("quotes and words after the dash") << QStringList{"x", "-40\"\""} << 1 << 40;
    QTest::newRow("negative: 1000 ms") << QStringList{"--5"} << 1 << 1000;
    QTest::newRow("beyond the host dialog's range") << QStringList{"-99999999999"} << 1 << 1000;
    QTest::newRow("no dash: the host dialog") << QStringList{"250"} << 0 << -1;
    QTest::newRow("nothing: the host dialog") << QStringList{} << 0 << -1;
}

void tst_DovrikCore::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, dash);
    QFETCH(int, timeout);
    std::vector<std::string> args;
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());
    // The rows without a dash expect -1, the value set here, so a parser that put a default
    // time-out there would fail them.
    int parsed = -1;
    QCOMPARE(CViewerSettings::ParseCommandLine(args, parsed), dash);
    QCOMPARE(parsed, timeout);
}

// Seeds two of the six settings, lets WriteDefaults add the rest and checks that the seeded ones
// survive.
void tst_DovrikCore::defaultsFillOnlyWhatIsMissing()
{
    const char *key = CViewerSettings::SETTINGS_KEY;
    CRegistry::SetString(RegHive::CurrentUser, key, "PREHOST", "10.1.2.3");
    // Written in lower case and read back below as PollOpt. The high word 0x000A is a period of 10
    // seconds and the low word 0 means monitoring is off.
    CRegistry::SetDword(RegHive::CurrentUser, key, "pollopt", 0x000A0000);
    QCOMPARE(CViewerSettings::WriteDefaults(), 1);
    uint32_t value = 0;
    std::string text;
    QVERIFY(CRegistry::GetDword(RegHive::CurrentUser, key, "WinPos", value));
    // Two words of 0x32, so both coordinates are 50.
    QCOMPARE(value, 0x00320032u);
    QVERIFY(CRegistry::GetDword(RegHive::CurrentUser, key, "WinSize", value));
    QCOMPARE(value, 0x00C801E0u); // 480 by 200
    QVERIFY(CRegistry::GetDword(RegHive::CurrentUser, key, "TimeOut", value));
    QCOMPARE(value, 100u);
    QVERIFY(CRegistry::GetDword(RegHive::CurrentUser, key, "PollOpt", value));
    QCOMPARE(value, 0x000A0000u); // kept, whatever its letter case
    QVERIFY(CRegistry::GetString(RegHive::CurrentUser, key, "PREHOST", text));
    QCOMPARE(text, std::string("10.1.2.3"));
    QVERIFY(CRegistry::GetString(RegHive::CurrentUser, key, "PRECOMMU", text));
    QCOMPARE(text, std::string("public"));
    // Six names: WinPos, WinSize, TimeOut, PollOpt, PREHOST and PRECOMMU. A seventh would mean
    // that pollopt and PollOpt were kept as two values.
    QCOMPARE(CRegistry::EnumValueNames(RegHive::CurrentUser, key).size(), std::size_t(6));
    // Strings are read with at most 259 characters.
    CViewerSettings::SetText("PREHOST", std::string(400, 'h'));
    QCOMPARE(CViewerSettings::GetText("PREHOST", {}).size(), CViewerSettings::TEXT_MAX);
}

// Numbers 0 and 32 have names while -1 and 33 lie outside the table, where InterfaceTypeNameAt
// gives null. InterfaceTypeName gives a text there too: the number itself, as 117 shows.
void tst_DovrikCore::typeNamesIconsAndColours()
{
    QCOMPARE(InterfaceTypeName(0), std::string("none"));
    QCOMPARE(InterfaceTypeName(6), std::string("ethernet-csmacd"));
    QCOMPARE(InterfaceTypeName(18), std::string("ds1(T-1)"));
    QCOMPARE(InterfaceTypeName(24), std::string("softwareLoopback"));
    QCOMPARE(InterfaceTypeName(32), std::string("frame-relay"));
    QVERIFY(InterfaceTypeNameAt(33) == nullptr);
    QVERIFY(InterfaceTypeNameAt(-1) == nullptr);
    QCOMPARE(InterfaceTypeName(117), std::string("117"));

    // 137 is the picture shared by types that have none of their own. Having a name is not enough
    // to get another one: 0 is named "none" and 8 is in the names too, yet both give 137.
    QCOMPARE(InterfaceTypeIcon(1), 136);
    QCOMPARE(InterfaceTypeIcon(6), 141);
    QCOMPARE(InterfaceTypeIcon(24), 155);
    QCOMPARE(InterfaceTypeIcon(26), 146);
    QCOMPARE(InterfaceTypeIcon(8), 137); // listed in the names, no picture of its own
    QCOMPARE(InterfaceTypeIcon(117), 137);
    QCOMPARE(InterfaceTypeIcon(0), 137);
    QCOMPARE(InterfaceIconNumbers().size(), std::size_t(24));

    // The administrative state comes first, the operational state second. With both at 1 the
    // colour is green, with one of them at 1 orange, with neither red. The numbers hold blue,
    // green and red from high to low byte, so 0x000090FF is red 255, green 144, blue 0.
    QCOMPARE(InterfaceStatusColour(1, 1), 0x0000FF00u);
    QCOMPARE(InterfaceStatusColour(1, 2), 0x000090FFu); // orange 255, 144, 0
    QCOMPARE(InterfaceStatusColour(2, 1), 0x000090FFu);
    QCOMPARE(InterfaceStatusColour(2, 2), 0x000000FFu);
    QCOMPARE(InterfaceStatusColour(0, 7), 0x000000FFu); // not polled yet, lower-layer down
}

// The integer and the real reading of the same text may differ. 4294967295 is held at 2147483647
// as an int but is exact as a double; 12.5e1x gives 12, because the integer stops at the point,
// and 125, because the real takes the exponent. In 7e no digits follow the e, so it is left out.
// Error10004 gives 0: digits count only at the start, after blanks and a sign.
void tst_DovrikCore::leadingNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("integer");
    QTest::addColumn<double>("real");
    QTest::newRow("plain") << QByteArray("1500") << 1500 << 1500.0;
    QTest::newRow("unsigned above int") << QByteArray("4294967295") << 2147483647 << 4294967295.0;
    QTest::newRow("blank and sign") << QByteArray("  -3 rest") << -3 << -3.0;
    QTest::newRow("error text") << QByteArray("Error10004: Interrupted function call\r\n") << 0
                                << 0.0;
    QTest::newRow("time ticks") << QByteArray("2 days 01:00:00") << 2 << 2.0;
    QTest::newRow("fraction") << QByteArray("12.5e1x") << 12 << 125.0;
    QTest::newRow("cut exponent") << QByteArray("7e") << 7 << 7.0;
    QTest::newRow("empty") << QByteArray("") << 0 << 0.0;
}

// Both functions take a zero-terminated text, which constData() provides also for the empty row.
// QCOMPARE allows doubles a tiny relative difference.
void tst_DovrikCore::leadingNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, integer);
    QFETCH(double, real);
    QCOMPARE(CInterfaceItem::LeadingInt(text.constData()), integer);
    QCOMPARE(CInterfaceItem::LeadingDouble(text.constData()), real);
}

// Fills an item by hand and checks the name, the order and the text of all its rows.
void tst_DovrikCore::dataRowsFormat()
{
    CInterfaceItem item;
    item.m_nIndex = 3;
    // Every column from 2 on first gets a number with a fraction, such as 4000.4 for column 4,
    // where the row must read 4000: numeric columns show whole numbers. Column 1 is left out
    // because the index is set directly above.
    for (int column = 2; column <= IF_COLUMN_COUNT; ++column)
        item.SetColumn(column, QByteArray::number(column * 1000 + 0.4, 'f', 1).constData());
    // The columns that are not plain numbers are overwritten here: texts that must come through as
    // they are, the type, which has no name for 117 and stays a number, and the two states, which
    // turn into Up and Down.
    item.SetColumn(2, "eth0");
    item.SetColumn(3, "117");
    item.SetColumn(6, "00a0c914c829");
    item.SetColumn(7, "1");
    item.SetColumn(8, "2");
    item.SetColumn(9, "0 days 00:00:03");
    item.SetColumn(22, "0.0");
    const auto rows = InterfaceDataRows(item);
    QCOMPARE(rows.size(), std::size_t(IF_COLUMN_COUNT));
    const std::vector<std::pair<std::string, std::string>> expected{
        {"ifIndex", "3"},
        {"ifDescr", "eth0"},
        {"ifType", "117"},
        {"ifMtu", "4000"},
        {"ifSpeed", "5000"},
        {"ifPhysAddress", "00a0c914c829"},
        {"ifAdminStatus", "Up"},
        {"ifOperStatus", "Down"},
        {"ifLastChange", "0 days 00:00:03"},
        {"ifInOctets", "10000"},
        {"ifInUcastPkts", "11000"},
        {"ifInNUcastPkts", "12000"},
        {"ifInDiscards", "13000"},
        {"ifInErrors", "14000"},
        {"ifInUnknownProtos", "15000"},
        {"ifOutOctets", "16000"},
        {"ifOutUcastPkts", "17000"},
        {"ifOutNUcastPkts", "18000"},
        {"ifOutDiscards", "19000"},
        {"ifOutErrors", "20000"},
        {"ifOutQLen", "21000"},
        {"ifSpecific", "0.0"},
    };
    QCOMPARE(rows, expected);
}

// Values and data rows are fixed texts: a decimal comma in the user's locale changes neither.
void tst_DovrikCore::numbersIgnoreTheLocale()
{
    const char *comma = TestPeers::DecimalCommaLocale();
    REQUIRE_PROVIDED(comma, "no locale with a decimal comma is installed (the install step "
                            "generates de_DE.UTF-8)");
    // Both locales have to change: this one governs the C library's number functions, QLocale's
    // default governs Qt's.
    std::setlocale(LC_NUMERIC, comma);
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CInterfaceItem item;
    item.SetColumn(5, "1000000000");
    item.SetColumn(10, "12.5");
    // Parsing must stop at the comma and give 12. A reading that followed the locale would give
    // 12.5.
    const double comma5 = CInterfaceItem::LeadingDouble("12,5");
    const auto rows = InterfaceDataRows(item);
    // The locales go back before the first comparison, because a failing QCOMPARE returns at once
    // and would leave the decimal comma to the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);
    // Row 4 is column 5, ifSpeed. German number formatting could have put points between the
    // groups of three digits.
    QCOMPARE(rows[4].second, std::string("1000000000"));
    QCOMPARE(rows[9].second, std::string("12"));
    // The first counter is column 10. The item keeps the fraction, and only the row text above,
    // 12, drops it.
    QCOMPARE(item.m_dCounters[0], 12.5);
    QCOMPARE(comma5, 12.0);
}

// An agent read in version 2c: the same 22 columns, then each interface's name, alias and
// 64-bit octet counters from ifXTable, equal to net-snmp's reading (the counters of the quiet
// interfaces).
void tst_DovrikCore::loadReadsIfXTableInV2c()
{
    CInterfaceAgent agent(13);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    CSnmpEng session;
    QCOMPARE(session.Init(agent.Address().toLatin1().constData(), "public", 1000), 1);
    CSnmpSecurity security;
    // The number 1 stands for version 2c here; a default CSnmpSecurity, used at the end of this
    // test, stands for version 1.
    security.m_nVersion = 1;
    session.SetSecurity(security);
    std::vector<CInterfaceItem> items;
    QCOMPARE(CInterfaceTable::LoadTable(session, items), 4);
    QCOMPARE(items.size(), std::size_t(4));
    const QStringList names{"lo", "ifb0", "ifb1", CInterfaceAgent::INNER_LINK};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CInterfaceItem &item = items[i];
        QVERIFY(item.m_bExtended);
        QCOMPARE(QString::fromStdString(item.m_strDescription), names[int(i)]);
        QCOMPARE(QString::fromStdString(item.m_strName), names[int(i)]);
        // The whole text has to be a decimal number, so an empty value or an error text fails
        // here.
        bool bNumber = false;
        QString::fromStdString(item.m_strHCInOctets).toULongLong(&bNumber);
        QVERIFY2(bNumber, item.m_strHCInOctets.c_str());
        const auto rows = InterfaceDataRows(item);
        // The extended rows follow the 22 of ifTable: ifName is at position 22, ifHCInOctets at
        // 24, and there are 26 in all.
        QCOMPARE(rows.size(), std::size_t(IF_COLUMN_COUNT + 4));
        QCOMPARE(rows[IF_COLUMN_COUNT].first, std::string("ifName"));
        QCOMPARE(rows[IF_COLUMN_COUNT + 2].first, std::string("ifHCInOctets"));
        // Only ifb0 is compared by value, since none of the test's traffic runs over it. On the
        // veth the requests themselves would move the counter between the two readings.
        if (names[int(i)] == "ifb0") {
            // The last two numbers are the column, 6 for ifHCInOctets, and the interface's index.
            const QString oid = QStringLiteral("1.3.6.1.2.1.31.1.1.1.6.%1").arg(item.m_nIndex);
            // Version 1 carries no Counter64: net-snmp's reading in 2c, its value alone.
            QProcess get;
            get.start("snmpget", {"-v2c", "-c", "public", "-Oqv", agent.Address(), oid});
            QVERIFY(get.waitForFinished(10000));
            QCOMPARE(QString::fromStdString(item.m_strHCInOctets),
                     QString::fromLatin1(get.readAllStandardOutput()).trimmed());
        }
    }
    // Version 1 reads ifTable alone, as before.
    session.SetSecurity(CSnmpSecurity());
    // The vector still holds the four extended items, so this also shows that a load replaces them
    // and leaves no extended data behind.
    QCOMPARE(CInterfaceTable::LoadTable(session, items), 4);
    QVERIFY(!items[0].m_bExtended);
    QCOMPARE(InterfaceDataRows(items[0]).size(), std::size_t(IF_COLUMN_COUNT));
}

// Reads the table once through the viewer and then value by value through net-snmp's own tool. The
// viewer's reading comes first, which is why a counter that differs has to be the smaller one on
// the viewer's side.
void tst_DovrikCore::loadEqualsNetSnmp()
{
    CInterfaceAgent agent(1);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    CSnmpEng session;
    QCOMPARE(session.Init(agent.Address().toLatin1().constData(), "public", 1000), 1);
    std::vector<CInterfaceItem> items;
    QCOMPARE(CInterfaceTable::LoadTable(session, items), 4);
    QCOMPARE(items.size(), std::size_t(4));
    const QStringList names{"lo", "ifb0", "ifb1", CInterfaceAgent::INNER_LINK};
    for (std::size_t i = 0; i < items.size(); ++i) {
        QCOMPARE(QString::fromStdString(items[i].m_strDescription), names[int(i)]);
        // Every value of the quiet interfaces, the counters included; the veth carries our
        // own requests, so its counters move between the two reads.
        const auto rows = InterfaceDataRows(items[i]);
        for (int column = 1; column <= IF_COLUMN_COUNT; ++column) {
            // Columns 10 to 20 are the counters, from ifInOctets to ifOutErrors. The other columns
            // of the veth are still compared.
            const bool moving =
                names[int(i)] == CInterfaceAgent::INNER_LINK && column >= 10 && column <= 20;
            if (moving)
                continue;
            // A column number and an index complete the identifier: 1.3.6.1.2.1.2.2.1.8.3 is
            // ifOperStatus of interface 3. The rows count from 0, so column 8 is rows[7].
            const QString oid =
                QStringLiteral("1.3.6.1.2.1.2.2.1.%1.%2").arg(column).arg(items[i].m_nIndex);
            const QString viewer = QString::fromStdString(rows[column - 1].second);
            const QString netSnmp = ViewerTextOf(agent.SnmpGet(oid), column);
            // The kernel may still count a stray packet on a quiet interface between the two
            // reads: a counter may only have grown.
            if (column >= 10 && column <= 20 && viewer != netSnmp)
                QVERIFY2(viewer.toULongLong() <= netSnmp.toULongLong(), qPrintable(oid));
            else
                QCOMPARE(viewer, netSnmp);
        }
    }
    QCOMPARE(items[0].m_nType, 24);
    QVERIFY(!items[3].m_strPhysAddress.empty());
}

// The load must trust ifNumber over the rows it could still reach, here 2 of 4.
void tst_DovrikCore::loadStopsAtIfNumber()
{
    CInterfaceAgent agent(2);
    REQUIRE_INTERFACE_AGENT(agent, QStringLiteral("override 1.3.6.1.2.1.2.1.0 integer 2\n"));
    // The agent has four rows but says two.
    QCOMPARE(agent.SnmpGet("1.3.6.1.2.1.2.1.0"), QStringLiteral("INTEGER: 2"));
    // Asks for what follows row 3 of ifDescr. An answer still inside column 2 proves that a fourth
    // row exists; without it the load could stop at two simply because the table had ended.
    const QStringList next = agent.SnmpGetNext({"1.3.6.1.2.1.2.2.1.2.3"});
    QCOMPARE(next.size(), 1);
    QVERIFY2(next.front().startsWith(".1.3.6.1.2.1.2.2.1.2."), qPrintable(next.front()));
    CSnmpEng session;
    QCOMPARE(session.Init(agent.Address().toLatin1().constData(), "public", 1000), 1);
    std::vector<CInterfaceItem> items;
    QCOMPARE(CInterfaceTable::LoadTable(session, items), 2);
    QCOMPARE(items.size(), std::size_t(2));
    QCOMPARE(items[0].m_strDescription, std::string("lo"));
    QCOMPARE(items[1].m_strDescription, std::string("ifb0"));
    // The last accepted row must be complete: its status is filled in, and so is ifSpecific, the
    // last of the 22 columns.
    QCOMPARE(items[1].m_nAdminStatus, 1);
    QVERIFY(!items[1].m_strSpecific.empty());
}

void tst_DovrikCore::statusPollFollowsTheLink()
{
    CInterfaceAgent agent(3);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    CSnmpEng session;
    QCOMPARE(session.Init(agent.Address().toLatin1().constData(), "public", 1000), 1);
    std::vector<CInterfaceItem> items;
    QCOMPARE(CInterfaceTable::LoadTable(session, items), 4);
    // A reference into items, valid because the vector is not loaded again in this test.
    CInterfaceItem &ifb1 = items[2];
    QCOMPARE(InterfaceStatusColour(ifb1.m_nAdminStatus, ifb1.m_nOperStatus), IF_COLOUR_UP);
    QVERIFY(agent.SetLink("ifb1", false));
    // The agent keeps its interface readings for a few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(
        (CInterfaceTable::ApplyStatus(ifb1, CInterfaceTable::PollStatus(session, ifb1.m_nIndex)),
         InterfaceStatusColour(ifb1.m_nAdminStatus, ifb1.m_nOperStatus)),
        IF_COLOUR_DOWN, 15000);
    // Red needs both states away from 1. With only one of them changed the square would be orange.
    QCOMPARE(ifb1.m_nAdminStatus, 2);
    QCOMPARE(ifb1.m_nOperStatus, 2);
}

void tst_DovrikCore::silentAgentKeepsTheOldStatus()
{
    CInterfaceAgent agent(4);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    CSnmpEng session;
    // A time-out of 200 ms keeps the unanswered requests below short.
    QCOMPARE(session.Init(agent.Address().toLatin1().constData(), "public", 200), 1);
    std::vector<CInterfaceItem> items;
    QCOMPARE(CInterfaceTable::LoadTable(session, items), 4);
    agent.Pause(true);
    // A copy, because the failing load further down empties items.
    CInterfaceItem kept = items[1];
    const CInterfaceTable::CStatus status = CInterfaceTable::PollStatus(session, kept.m_nIndex);
    // Both flags at 0 tell ApplyStatus that nothing was read, so it leaves the states of the item
    // at 1 instead of storing what a failed request left.
    QCOMPARE(status.bAdminRead, 0);
    QCOMPARE(status.bOperRead, 0);
    CInterfaceTable::ApplyStatus(kept, status);
    QCOMPARE(kept.m_nAdminStatus, 1);
    QCOMPARE(kept.m_nOperStatus, 1);
    // A load from a silent agent finds nothing, after one time-out.
    QElapsedTimer clock;
    clock.start();
    // The vector enters with four items and must come back empty: a failed load does not keep the
    // previous table.
    QCOMPARE(CInterfaceTable::LoadTable(session, items), 0);
    QVERIFY(items.empty());
    agent.Pause(false);
}

// Queues one job that completes, to show that reports arrive, and one that is still running when
// the worker is stopped.
void tst_DovrikCore::workerStopsWhileAJobWaits()
{
    // The counts below are absolute, so no worker may be left over from an earlier test.
    QCOMPARE(CInterfaceWorker::InstanceCount(), 0);
    QObject target;
    std::shared_ptr<CInterfaceWorker> worker = CInterfaceWorker::Create(&target);
    // Atomic because the job raises it on the worker's thread while the test reads it. The reports
    // run from the test's event loop, so a plain int does for them.
    std::atomic<int> started{0};
    int reported = 0;
    worker->Queue([&](std::unique_ptr<CSnmpEng> &session) -> CInterfaceWorker::Report {
        // The job creates the session in place through the reference, and the worker keeps it for
        // later jobs.
        session = std::make_unique<CSnmpEng>();
        return [&] { ++reported; };
    });
    QTRY_COMPARE(reported, 1);
    worker->Queue([&](std::unique_ptr<CSnmpEng> &session) -> CInterfaceWorker::Report {
        ++started;
        QThread::msleep(300);
        return [&] { ++reported; };
    });
    // Waits until the second job is really inside its 300 ms sleep; stopping earlier could catch
    // it still in the queue.
    QTRY_COMPARE(started.load(), 1);
    // Returns at once; the job's report never comes; once let go, the worker and its session go.
    worker->Stop();
    worker = nullptr;
    // The count reaches 0 only after the sleeping job has ended. The wait also keeps started alive
    // for that job, which refers to it.
    QTRY_COMPARE(CInterfaceWorker::InstanceCount(), 0);
    // Runs the event loop a little longer, so a report that was wrongly posted would arrive and
    // raise the count to 2.
    QTest::qWait(50);
    QCOMPARE(reported, 1);
}

// Creates a QCoreApplication: the worker's reports need an event loop, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(tst_DovrikCore)
#include "tst_dovrikcore.moc"
