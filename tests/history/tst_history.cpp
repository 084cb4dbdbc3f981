/*
 * Runs the history layer against real SQLite files in one temporary directory: statement texts,
 * bound records, record sets, transactions, documents that open and save a map with its database,
 * and a writer process that gets killed. initTestCase lays out a program folder with the template
 * once; a test then works on a fresh copy through OpenFresh, or lets a CKastrelDoc create or find
 * its database by path. Databases and documents that are given m_handler put their messages into
 * m_messages, which init empties, so a test can compare the whole list. The directory lives as
 * long as the test object, so files of one test are still there for the next, and names must
 * differ wherever leftovers would matter.
 */
#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryMessages.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"
#include "history/HistoryTransaction.h"
#include "history/HistoryWriter.h"
#include "history/KastrelDoc.h"
#include "platform/MapLock.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestPeers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <type_traits>

// One write of a test's history: a record, a deletion or a statement text.
using HistoryStep = std::function<int(CHistoryDatabase &database)>;
using HistorySteps = QList<HistoryStep>;
// QTest::addColumn and QFETCH carry table cells as QVariant, which accepts a type of our own only
// after this declaration.
Q_DECLARE_METATYPE(HistoryStatement)
Q_DECLARE_METATYPE(HistorySteps)

namespace {

// Copies by the array's own length, so a NUL in the middle survives. The executeFailure row with a
// NUL inside depends on that.
std::string Str(const QByteArray &bytes)
{
    // A conversion through constData() alone would end at the first NUL and quietly turn such a
    // statement into a valid one.
    return bytes.toStdString();
}

// 2026-12-18, 13:10:25 UTC.
constexpr std::time_t SOME_TIME = 1797599425;

// Every row of a query, fields joined by '|'.
QStringList Rows(CHistoryDatabase *database, const std::string &sql)
{
    // Reads through CHistoryRecordset, the class under test, so a fault there shows in nearly
    // every test of this suite.
    CHistoryRecordset rs;
    // A failed query gives one marker row instead of an empty list, which would look the same as a
    // query that found nothing.
    if (!rs.Open(database, sql))
        return {QStringLiteral("<query failed>")};
    QStringList rows;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        // A NULL field reads as an empty text here, so "a||b" may stand for either; tests that
        // care about the difference ask IsFieldNull.
        QStringList fields;
        for (int i = 0; i < rs.GetFieldCount(); ++i)
            fields << QString::fromStdString(rs.GetFieldValue(i));
        rows << fields.join('|');
    }
    return rows;
}

// Writes the record's row at once, on this thread, as the document's database holds it; 0
// without one.
template<typename Record>
int WriteNow(CKastrelDoc &doc, const Record &record)
{
    // Skips the queue behind doc.WriteHistory, so the row can be queried as soon as this returns;
    // rows sent through WriteHistory need a FlushHistory first.
    return doc.GetDatabase() ? WriteRecord(*doc.GetDatabase(), record) : 0;
}

// For queries that should give one row. No rows come back as an empty text and several are joined
// by ';', so an unexpected second row appears in the failure output as "a;b" instead of being
// dropped.
QString One(CHistoryDatabase *database, const std::string &sql)
{
    const QStringList rows = Rows(database, sql);
    return rows.size() == 1 ? rows.first() : rows.join(';');
}

} // namespace

// Qt Test calls the private slots in the order of declaration. It calls initTestCase once, init
// before every test and every data row, and each slot ending in _data to fill the table of the
// test with the same name. A helper must therefore stay outside the slots section, or it would be
// run as a test.
class tst_History : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void templateTables_data();
    void templateTables();
    void openSetsDurableJournal();
    void quoteSqlText_data();
    void quoteSqlText();
    void statementTexts_data();
    void statementTexts();
    void statementsRoundTrip_data();
    void statementsRoundTrip();
    void hostileNamesStayInsideLiterals_data();
    void hostileNamesStayInsideLiterals();
    void valueBytesKeptExactly();
    void numbersIgnoreLocale();
    void recordsetWalk();
    void recordsetNumberFormsAsTheEngine();
    void forwardOnlyReadsAsOpen_data();
    void forwardOnlyReadsAsOpen();
    void forwardOnlyWalk();
    void parseHistoryTime_data();
    void parseHistoryTime();
    void boundValues();
    void recordsWriteTheirRows_data();
    void recordsWriteTheirRows();
    void transactionCommitsOrRollsBack_data();
    void transactionCommitsOrRollsBack();
    void executeFailure_data();
    void executeFailure();
    void queryOnlyReads();

    void databasePathForMap_data();
    void databasePathForMap();
    void openFailure_data();
    void openFailure();
    void outOfMemoryMessage();
    void newMapTwiceStartsEmpty();
    void newMapsOfTwoProgramsKeepApart();
    void openRemovesWhatAKilledSaveLeft();
    void newMapTitleStaysInDataFolder();
    void openMapCreatesMissingDatabase();
    void openMapUsesExistingDatabase();
    void idleCheckpointFoldsWalIntoFile();
    void saveAsCarriesHistory();
    void saveAsReplacesDatabaseThere();
    void saveAsOntoSameDatabaseKeepsHistory();
    void saveAsFailureKeepsDocument();

    void killedWriterLosesNoCommittedRow();
    void writerKeepsRowsThroughFailures_data();
    void writerKeepsRowsThroughFailures();

private:
    // A program directory with the built template in data/.
    std::string ProgramDir() const { return m_dir.path().toStdString() + "/prog/"; }
    // A map and its database are both named through this: a document opened on Path("idle.ksm")
    // keeps its history in Path("idle.mdb").
    std::string Path(const char *name) const { return m_dir.path().toStdString() + "/" + name; }
    // A fresh copy of the template, open.
    void OpenFresh(CHistoryDatabase &database, const char *name = "fresh.mdb");
    // Leaves the file as a crash would: committed rows in the WAL, nothing checkpointed.
    void CrashWithRowsInWal(const std::string &path, int rows);
    static QString IntegrityCheck(const std::string &path);

    // Deleted with everything in it when the test object goes. The tests share it, which is why
    // each document test uses map names of its own.
    QTemporaryDir m_dir;
    QStringList m_messages;
    // What the program hands to each database it opens; here it collects the messages.
    HistoryMessageHandler m_handler = [this](const std::string &text) {
        m_messages << QString::fromStdString(text);
    };
};

// Qt Test runs no test function when this one fails, so a missing template is reported once
// instead of by every test.
void tst_History::initTestCase()
{
    // Expected texts such as "2026-12-18, 13:10:25" for SOME_TIME are UTC. Without a fixed zone
    // they would shift with the machine the tests run on; tzset makes the C library take up the
    // changed variable.
    qputenv("TZ", "UTC");
    tzset();
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo::exists(HISTORY_TEMPLATE_PATH));
    QVERIFY(QDir().mkpath(m_dir.filePath("prog/data")));
    // Documents look for the template as data/Sklarin.mdb below the program directory they are
    // given. openFailure shows the message for a directory without it.
    QVERIFY(QFile::copy(HISTORY_TEMPLATE_PATH, m_dir.filePath("prog/data/Sklarin.mdb")));
}

void tst_History::init()
{
    // Emptied for each data row too, so a message from one row cannot fail the comparison in the
    // next.
    m_messages.clear();
}

// Gives the caller a database with the template's tables and no rows of its own. The handler, if
// there is one, was set when the object was constructed and stays in use.
void tst_History::OpenFresh(CHistoryDatabase &database, const char *name)
{
    const std::string path = Path(name);
    std::string error;
    // The default name is used again by one test after another, so what the previous one left
    // under it has to go before the template is copied in.
    QVERIFY(RemoveDatabaseFiles(path, &error));
    QVERIFY2(CopyFileExclusive(HISTORY_TEMPLATE_PATH, path, &error), error.c_str());
    QVERIFY2(database.Open(path), database.GetLastErrorText().c_str());
}

// Needs an existing history database at path, since it writes into eventdata. It adds the rows,
// copies the database and its WAL while the connection is still open, and then puts the copies in
// the place of the originals. Copying after the close would not do: SQLite folds the WAL into the
// file and removes it when the last connection closes.
void tst_History::CrashWithRowsInWal(const std::string &path, int rows)
{
    const QString file = QString::fromStdString(path);
    {
        CHistoryDatabase database(m_handler);
        QVERIFY(database.Open(path));
        for (int i = 0; i < rows; ++i)
            QVERIFY(WriteRecord(database, CStatusChange{1, "old", "Down", "2001-01-01, 00:00:00"}));
        // Copies taken while the connection is open are what a crash leaves behind.
        QFile::remove(file + ".crash");
        // Copies of an earlier call would make QFile::copy fail, as it does not overwrite.
        QFile::remove(file + ".crash-wal");
        QVERIFY(QFile::copy(file, file + ".crash"));
        QVERIFY(QFile::copy(file + "-wal", file + ".crash-wal"));
    }
    // By now the connection is closed and the original has taken in its WAL. It is dropped in
    // favour of the copies, in which the rows are still waiting in the WAL.
    QFile::remove(file);
    QFile::remove(file + "-wal");
    // The shared-memory file is an index of the old WAL and must not meet the copied one. SQLite
    // builds a new index from the WAL at the next open.
    QFile::remove(file + "-shm");
    QVERIFY(QFile::rename(file + ".crash", file));
    QVERIFY(QFile::rename(file + ".crash-wal", file + "-wal"));
    // Guards the set-up itself: with an empty WAL, the tests built on this helper would pass
    // without testing recovery.
    QVERIFY(QFileInfo(file + "-wal").size() > 0);
}

// Returns "ok" for a sound database and otherwise the text of the problem. When the open fails it
// returns that error, so a comparison with "ok" shows the cause. It uses a connection of its own,
// closed again on return.
QString tst_History::IntegrityCheck(const std::string &path)
{
    CHistoryDatabase database;
    if (!database.Open(path))
        return QString::fromStdString(database.GetLastErrorText());
    return One(&database, "PRAGMA integrity_check");
}

void tst_History::templateTables_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("columns");
    // The order matters: some inserts give no column list.
    QTest::newRow("eventdata") << QByteArray("eventdata")
                               << "device_id|sevice|event_des|event_time";
    QTest::newRow("datasrc") << QByteArray("datasrc") << "device_id|device_name";
    QTest::newRow("performdata") << QByteArray("performdata") << "device_id|rtt|poll_time";
    QTest::newRow("snmpdata") << QByteArray("snmpdata")
                              << "device_id|snmpvalue|poll_time|objname|result|datatype";
    QTest::newRow("persettings") << QByteArray("persettings")
                                 << "s_date|e_date|itemname|device_id|fmin|fmax|autom";
}

void tst_History::templateTables()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, columns);
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    QCOMPARE(Rows(&database, "select name from pragma_table_info('" + Str(table) + "')").join('|'),
             columns);
    // Catches a table that was added to the template without a row in the data function above.
    QCOMPARE(One(&database, "select count(*) from sqlite_master where type = 'table'"),
             QStringLiteral("5"));
}

void tst_History::openSetsDurableJournal()
{
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    QCOMPARE(One(&database, "select * from pragma_journal_mode"), QStringLiteral("wal"));
    // The journal mode is stored in the file, but synchronous belongs to a connection, so it has
    // to be asked on the very connection that Open set up. With FULL, SQLite syncs the WAL at each
    // commit.
    QCOMPARE(One(&database, "select * from pragma_synchronous"), QStringLiteral("2")); // FULL
    QCOMPARE(One(&database, "select * from pragma_journal_size_limit"),
             QString::number(HISTORY_JOURNAL_SIZE_LIMIT));
    // The graphs read a device's rows of a time range through these.
    QCOMPARE(Rows(&database, "select name from sqlite_master where type = 'index' order by name"),
             QStringList({"eventdata_device_time", "performdata_device_time",
                          "snmpdata_device_object_time"}));
    // The plan names the index a query uses. If the query or the index changed so that SQLite had
    // to scan the whole table, the name would be missing from the plan and this would fail,
    // although the query still gave the right rows.
    QVERIFY(One(&database, "explain query plan " + ResponseSeriesQuery(3))
                .contains("performdata_device_time"));
}

void tst_History::quoteSqlText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("quoted");
    QTest::newRow("plain") << QByteArray("router-1") << QByteArray("router-1");
    QTest::newRow("two quotes") << QByteArray("O'Brien's hub") << QByteArray("O''Brien''s hub");
    // Each quote is doubled on its own: two in, four out.
    QTest::newRow("only quotes") << QByteArray("''") << QByteArray("''''");
    // SQL knows no backslash escape, so the quote behind a backslash still has to be doubled; a\'b
    // becomes a\''b.
    QTest::newRow("backslash is no escape") << QByteArray("a\\'b") << QByteArray("a\\''b");
    QTest::newRow("double quote untouched") << QByteArray("say \"hi\"") << QByteArray("say \"hi\"");
    // The length of 5 keeps the NUL and what follows it in the input: a, b, NUL, quote, c. The
    // result stops before the NUL, so the quote behind it does not appear.
    QTest::newRow("ends at NUL") << QByteArray("ab\0'c", 5) << QByteArray("ab");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_History::quoteSqlText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, quoted);
    // Passed with its length, because a view made from the bare pointer would end at the NUL
    // before QuoteSqlText had seen it.
    QCOMPARE(QByteArray::fromStdString(QuoteSqlText(std::string_view(text.data(), text.size()))),
             quoted);
}

void tst_History::statementTexts_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    // Compares the complete text, spaces and capitals included, so even a harmless change of
    // wording in a builder has to be repeated here.
    auto row = [](const char *name, const std::string &built, const char *expected) {
        QTest::newRow(name) << QByteArray::fromStdString(built) << QByteArray(expected);
    };
    row("event list", EventListQuery(7),
        "Select sevice,event_des, event_time from eventdata where device_id = 7");
    row("events of one subject", SubjectEventsQuery(7, "smtp"),
        "Select event_des, event_time from eventdata where device_id = 7 and sevice = 'smtp'");
    // Ordered by rowid, the order in which the samples were written, while the response series
    // below is ordered by its time text.
    row("snmp series", SnmpSeriesQuery(7, "ifInOctets.1"),
        "Select snmpvalue,poll_time, result, datatype, rowid from snmpdata where device_id = 7 "
        "and objname = 'ifInOctets.1' order by rowid");
    row("response series", ResponseSeriesQuery(7),
        "Select rtt,poll_time from performdata where device_id = 7 order by poll_time");
    row("graph settings", GraphSettingsQuery(7, "ICMP echo time"),
        "Select s_date,e_date, fmin, fmax, autom from persettings where device_id = 7 and "
        "itemname = 'ICMP echo time'");
    row("graph settings delete", GraphSettingsDeleteStatement(7, "http status"),
        "delete from persettings where device_id = 7 and itemname = 'http status'");
    // The two times go in as local time texts, an hour apart here, and the limits with six
    // decimals: 0.5 is written as 0.500000 and 100 as 100.000000.
    row("graph settings insert",
        GraphSettingsInsertStatement(SOME_TIME, SOME_TIME + 3600, "http status", 7, 0.5, 100, 0),
        "insert into persettings (s_date, e_date,itemname, device_id,fmin,fmax, autom) values ( "
        "'2026-12-18, 13:10:25', '2026-12-18, 14:10:25', 'http status', 7, 0.500000, 100.000000, "
        "0)");
}

void tst_History::statementTexts()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built, expected);
}

void tst_History::statementsRoundTrip_data()
{
    QTest::addColumn<HistorySteps>("writes");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("rows");
    const std::string t1 = "2026-12-18, 13:10:25";
    const std::string t2 = "2026-12-18, 13:11:00";
    // Turns a record or a finished statement text into a step, choosing between WriteRecord and
    // Execute at compile time by the argument's type. The record is captured by value because the
    // step runs later, in statementsRoundTrip, when the locals of this function are gone.
    auto b = [](auto record) -> HistoryStep {
        if constexpr (std::is_same_v<decltype(record), std::string>)
            return [record](CHistoryDatabase &database) { return database.Execute(record); };
        else
            return [record](CHistoryDatabase &database) { return WriteRecord(database, record); };
    };
    auto q = [](const std::string &s) { return QByteArray::fromStdString(s); };

    // The third change belongs to device 8 and must be missing from the list of device 7.
    QTest::newRow("status changes, event list")
        << HistorySteps{b(CStatusChange{7, "10.0.0.1", "Down", t1}),
                        b(CStatusChange{7, "http", "Up", t2}),
                        b(CStatusChange{8, "other", "Up", t2})}
        << q(EventListQuery(7))
        << QStringList{"10.0.0.1|Down|" + QString::fromStdString(t1),
                       "http|Up|" + QString::fromStdString(t2)};
    QTest::newRow("events of one subject")
        << HistorySteps{b(CStatusChange{7, "http", "Down", t1}),
                        b(CStatusChange{7, "smtp", "Down", t1}),
                        b(CStatusChange{7, "http", "Up", t2})}
        << q(SubjectEventsQuery(7, "http"))
        << QStringList{"Down|" + QString::fromStdString(t1), "Up|" + QString::fromStdString(t2)};
    // Both events have the same device and the same time, so the subject alone decides which one
    // goes.
    QTest::newRow("event delete takes only the selected one")
        << HistorySteps{b(CStatusChange{7, "http", "Down", t1}),
                        b(CStatusChange{7, "smtp", "Down", t1}),
                        [t1](CHistoryDatabase &database) {
                            return DeleteEvent(database, 7, "http", t1);
                        }}
        << q(EventListQuery(7)) << QStringList{"smtp|Down|" + QString::fromStdString(t1)};
    QTest::newRow("device placed")
        << HistorySteps{b(CDevicePlaced{7, "gate"})}
        << QByteArray("select device_id, device_name from datasrc") << QStringList{"7|gate"};
    // Written out of order, at +60, 0 and +30 seconds, and read back sorted. Sorting the time as
    // text works because the form puts the year first and gives every part a fixed width. The
    // sample of device 9 is filtered out, and the values come back with the four decimals they are
    // stored with.
    QTest::newRow("response series in time order")
        << HistorySteps{b(CResponseSample{7, 3, SOME_TIME + 60}),
                        b(CResponseSample{7, -1, SOME_TIME}), b(CResponseSample{9, 5, SOME_TIME}),
                        b(CResponseSample{7, 1.5, SOME_TIME + 30})}
        << q(ResponseSeriesQuery(7))
        << QStringList{"-1.0000|2026-12-18, 13:10:25", "1.5000|2026-12-18, 13:10:55",
                       "3.0000|2026-12-18, 13:11:25"};
    // The two samples are a minute apart, and the time text given to the delete matches the first
    // one exactly.
    QTest::newRow("delete one poll")
        << HistorySteps{b(CResponseSample{7, 3, SOME_TIME}),
                        b(CResponseSample{7, 4, SOME_TIME + 60}),
                        [](CHistoryDatabase &database) {
                            return DeletePerformanceSample(database, 7, "2026-12-18, 13:10:25");
                        }}
        << q(ResponseSeriesQuery(7)) << QStringList{"4.0000|2026-12-18, 13:11:25"};
    // "0012" must not turn into 12 on its way through the table. The last field of each expected
    // row is the rowid: the first two readings got 1 and 2, and the third belongs to another
    // object and is left out.
    QTest::newRow("snmp series keeps value text")
        << HistorySteps{b(CSnmpReading{7, "0012", t1, "ifInOctets.1", 1, 2}),
                        b(CSnmpReading{7, "No Respond", t2, "ifInOctets.1", 0, 0}),
                        b(CSnmpReading{7, "x", t2, "ifOutOctets.1", 1, 2})}
        << q(SnmpSeriesQuery(7, "ifInOctets.1"))
        << QStringList{"0012|" + QString::fromStdString(t1) + "|1|2|1",
                       "No Respond|" + QString::fromStdString(t2) + "|0|0|2"};
    // Both readings share device and time; the object name keeps "b" from being deleted with "a".
    QTest::newRow("delete one snmp sample")
        << HistorySteps{b(CSnmpReading{7, "1", t1, "a", 1, 2}),
                        b(CSnmpReading{7, "2", t1, "b", 1, 2}),
                        [t1](CHistoryDatabase &database) {
                            return DeleteSnmpSample(database, 7, "a", t1);
                        }}
        << QByteArray("select objname from snmpdata") << QStringList{"b"};
    // Saving settings is a delete followed by an insert. Without the delete, the query would
    // return two rows for the same item. The limits read back as the numbers -2.5 and 80.25,
    // without the zeros of the statement text.
    QTest::newRow("save graph settings replaces the row")
        << HistorySteps{b(GraphSettingsInsertStatement(SOME_TIME, SOME_TIME, "x", 7, 1, 2, 1)),
                        b(GraphSettingsDeleteStatement(7, "x")),
                        b(GraphSettingsInsertStatement(SOME_TIME, SOME_TIME + 60, "x", 7, -2.5,
                                                       80.25, 0))}
        << q(GraphSettingsQuery(7, "x"))
        << QStringList{"2026-12-18, 13:10:25|2026-12-18, 13:11:25|-2.5|80.25|0"};
}

void tst_History::statementsRoundTrip()
{
    QFETCH(HistorySteps, writes);
    QFETCH(QByteArray, query);
    QFETCH(QStringList, rows);
    CHistoryDatabase database(m_handler);
    // A new file for every data row lets rowids start at 1 again, which the SNMP series row counts
    // on.
    OpenFresh(database);
    for (const HistoryStep &write : writes)
        QVERIFY(write(database));
    QCOMPARE(Rows(&database, Str(query)), rows);
    // Catches a step that returned success and still reported a message.
    QCOMPARE(m_messages, QStringList());
}

void tst_History::hostileNamesStayInsideLiterals_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("host name with quotes") << QByteArray("O'Brien's hub");
    // Put into an insert without doubling its quote, this would close the literal and the value
    // list, and the rest would run as a statement of its own.
    QTest::newRow("statement breakout") << QByteArray("x'); drop table eventdata; --");
    // Put into a where clause unquoted, this would make the condition true for every row, which
    // the decoy event of the test would reveal.
    QTest::newRow("condition breakout") << QByteArray("x' or '1'='1");
    QTest::newRow("lone quote") << QByteArray("'");
    QTest::newRow("trailing backslash") << QByteArray("a\\");
    QTest::newRow("comment start") << QByteArray("/* '");
}

// Sends one name through the bound records and through the statements that carry it as quoted
// text, then reads it back with queries that compare against it. A name that escaped its literal
// would change the rows found, the rows deleted or the number of tables.
void tst_History::hostileNamesStayInsideLiterals()
{
    QFETCH(QByteArray, name);
    const std::string n = Str(name);
    const QString shown = QString::fromUtf8(name);
    const std::string t = "2026-12-18, 13:10:25";
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    // Same device and time as the event under test, but another subject. A condition widened by
    // the name would return it or delete it too.
    QVERIFY(WriteRecord(database, CStatusChange{1, "decoy", "Up", t}));
    QVERIFY(WriteRecord(database, CStatusChange{1, n, "Down", t}));
    QVERIFY(WriteRecord(database, CDevicePlaced{1, n}));
    QVERIFY(WriteRecord(database, CSnmpReading{1, n, t, n, 1, 4}));
    QVERIFY(database.Execute(GraphSettingsInsertStatement(SOME_TIME, SOME_TIME, n, 1, 0, 1, 1)));

    QCOMPARE(Rows(&database, SubjectEventsQuery(1, n)),
             QStringList{"Down|" + QString::fromStdString(t)});
    QCOMPARE(Rows(&database, EventListQuery(1)).size(), 2);
    QCOMPARE(One(&database, "select device_name from datasrc"), shown);
    // The name serves as value and as object name here; behind the time stand the result 1, the
    // data type 4 and the rowid 1.
    QCOMPARE(Rows(&database, SnmpSeriesQuery(1, n)),
             QStringList{shown + "|" + QString::fromStdString(t) + "|1|4|1"});
    QCOMPARE(Rows(&database, GraphSettingsQuery(1, n)).size(), 1);

    // The delete must take the event with the hostile name and leave the decoy.
    QVERIFY(DeleteEvent(database, 1, n, t));
    QCOMPARE(Rows(&database, EventListQuery(1)),
             QStringList{"decoy|Up|" + QString::fromStdString(t)});
    // Still the five tables of the template, so none was dropped by a name that got out of its
    // literal.
    QCOMPARE(One(&database, "select count(*) from sqlite_master where type = 'table'"),
             QStringLiteral("5"));
    QCOMPARE(m_messages, QStringList());
}

void tst_History::valueBytesKeptExactly()
{
    // An agent's octet string: not UTF-8, quotes and a control character.
    const std::string value("\xff\xfe'\x01 \x80''", 8);
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    QVERIFY(WriteRecord(database, CSnmpReading{1, value, "t", "ifDescr.1", 1, 4}));
    CHistoryRecordset rs;
    QVERIFY(rs.Open(&database, SnmpSeriesQuery(1, "ifDescr.1")));
    QCOMPARE(rs.GetRecordCount(), 1);
    // Compared as bytes. A conversion to QString would replace what is not UTF-8, and two
    // different values could then look equal.
    QCOMPARE(QByteArray::fromStdString(rs.GetFieldValue(0)), QByteArray::fromStdString(value));
}

void tst_History::numbersIgnoreLocale()
{
    const char *found = TestPeers::DecimalCommaLocale();
    REQUIRE_PROVIDED(found, "no locale with a decimal comma is installed (the install step "
                            "generates de_DE.UTF-8)");
    // printf writes its decimal point according to LC_NUMERIC. With a comma, 0.5 would go into the
    // statement as 0,500000, and SQL would read that as two values.
    std::setlocale(LC_NUMERIC, found);
    const HistoryStatement perf = StatementFor(CResponseSample{1, 1.5, SOME_TIME});
    const std::string settings =
        GraphSettingsInsertStatement(SOME_TIME, SOME_TIME, "x", 1, 0.5, 2, 0);
    // Set back before the comparisons, since each of them leaves the function when it fails and
    // would carry the comma into the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    // values holds the columns in the order of the insert: the device at 0 and the response time,
    // already formatted as text, at 1.
    QCOMPARE(perf.values.at(1), HistoryValue(std::string("1.5000")));
    QVERIFY2(settings.find("0.500000, 2.000000") != std::string::npos, settings.c_str());
}

// Reads rows through the record set, then binds each field to a plain SQLite statement and
// compares the integer, the double and the text that both sides make of it.
void tst_History::recordsetNumberFormsAsTheEngine()
{
    // The record set derives a text's numbers itself; they must be the engine's, to the bit.
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    // The recursion gives 20001 rows, for i from 0 to 20000, in five columns: a decimal text of
    // random digits, a text with four decimals, an integer, a real and a time text. Ten fixed rows
    // follow with the awkward forms, such as signs, blanks, exponents, hexadecimal, too many
    // digits, trailing letters and NULL.
    const std::string sql =
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < 20000) "
        "select printf('%s%s.%s', case when i % 7 = 0 then '-' else '' end, "
        "substr(abs(random()), 1, 1 + abs(random()) % 9), "
        "substr(abs(random()), 1, 1 + abs(random()) % 9)), "
        "printf('%.4f', (abs(random()) % 100000000) / 3.0), "
        "abs(random()) % 1000 - 500, (abs(random()) % 100000) / 7.0, "
        "strftime('%Y-%m-%d, %H:%M:%S', abs(random()) % 4000000000, 'unixepoch') from n "
        "union all values ('0012', '1.', 12, 1.5, NULL), ('+7.25', '.5', -3, -0.1, NULL), "
        "(' 3.5', '1e5', 0, 1e300, '12.5e3'), ('123456789012345678', '2026-12-18, 13:10:25', "
        "9223372036854775807, -2.5, '1.2.3'), ('1234567890.12345678', '99999999999999999999', "
        "-9223372036854775807 - 1, 0.0, '7E2x'), ('', 'text', 1, 3.0, '-12abc'), "
        "('1.5 ', '0x1A', 2, 2.0, '3.25e'), ('- 1', '1.5.', 3, 1.0, '+.5'), "
        "('-0.0', '-0', 4, -0.0, '0.000'), ('999999999.999999999', '-000123.4500', 5, 1e-300, "
        "'12:30')";
    CHistoryRecordset rs;
    QVERIFY(rs.Open(&database, sql));
    // The same rows straight from the engine, in the same order, for the texts that were
    // generated: the random ones are fixed by taking them from the record set.
    sqlite3 *db = nullptr;
    // A separate database in memory, so the comparison owes nothing to the way CHistoryDatabase
    // sets up a connection.
    QCOMPARE(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto closeDb = qScopeGuard([db] { sqlite3_close(db); });
    sqlite3_stmt *statement = nullptr;
    // The statement hands back what is bound to its first parameter, so the sqlite3_column
    // functions convert the value by the engine's own rules.
    QCOMPARE(sqlite3_prepare_v2(db, "select ?1, ?2, ?3", -1, &statement, nullptr), SQLITE_OK);
    const auto finalize = qScopeGuard([statement] { sqlite3_finalize(statement); });
    int rows = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++rows) {
        for (int i = 0; i < rs.GetFieldCount(); ++i) {
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            sqlite3_reset(statement);
            const std::string text = rs.GetFieldValue(i);
            // Bound as the field's own storage class.
            if (rs.IsFieldNull(i))
                sqlite3_bind_null(statement, 1);
            else if (i == 2)
                sqlite3_bind_int64(statement, 1, rs.GetFieldInt(i));
            else if (i == 3)
                sqlite3_bind_double(statement, 1, rs.GetFieldDouble(i));
            else
                sqlite3_bind_text(statement, 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
            // Names row, column and text in the failure output. The random values differ from run
            // to run, so a failure could not be traced without them.
            const QByteArray where = QByteArray::number(rows) + ":" + QByteArray::number(i) + " '" +
                                     QByteArray::fromStdString(text) + "'";
            QVERIFY2(rs.GetFieldInt(i) == sqlite3_column_int64(statement, 0), where);
            const double engine = sqlite3_column_double(statement, 0);
            const double ours = rs.GetFieldDouble(i);
            // Compared by their bits because == takes -0.0 and 0.0 as equal, and the fixed rows
            // contain both signs of zero.
            QVERIFY2(std::memcmp(&engine, &ours, sizeof ours) == 0, where);
            const auto *engineText =
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            // For NULL the engine returns a null pointer, where the record set returns an empty
            // text.
            QVERIFY2(text == std::string(engineText ? engineText : ""), where);
            QVERIFY2(rs.GetFieldText(i) == text, where);
        }
    }
    // 20001 generated rows and 10 fixed ones; a walk that ended early would otherwise pass
    // unnoticed.
    QCOMPARE(rows, 20011);
}

void tst_History::forwardOnlyReadsAsOpen_data()
{
    QTest::addColumn<QByteArray>("sql");
    // 2001 generated rows and two fixed ones in six columns. The fifth column is NULL in every
    // fifth generated row, and the sixth is a blob that begins with a zero byte, so its length
    // cannot be found by looking for a terminator.
    QTest::newRow("every storage class") << QByteArray(
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < 2000) "
        "select printf('%.4f', i / 3.0), i - 1000, i / 7.0, strftime('%Y-%m-%d, %H:%M:%S', "
        "i * 86400, 'unixepoch'), case when i % 5 = 0 then NULL else printf('x%d', i) end, "
        "x'00ff' from n union all values ('1.2.3', 9223372036854775807, 1e300, '', NULL, "
        "'7E2x'), (' 3.5', -9223372036854775807 - 1, -0.0, '12abc', '0x1A', 5)");
    QTest::newRow("no rows") << QByteArray("select * from datasrc");
}

// Walks two record sets over the same query in step. The one opened with Open serves as the
// reference for the one that fetches its rows while it walks.
void tst_History::forwardOnlyReadsAsOpen()
{
    // The same fields, in every form, as the rows read at Open.
    QFETCH(QByteArray, sql);
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    CHistoryRecordset all, forward;
    QVERIFY(all.Open(&database, sql.toStdString()));
    QVERIFY(forward.OpenForwardOnly(&database, sql.toStdString()));
    QVERIFY(forward.IsForwardOnly());
    // The number of rows is not known before the walk has reached the end, and -1 says so; 0 would
    // look like an empty result.
    QCOMPARE(forward.GetRecordCount(), -1);
    QCOMPARE(forward.GetFieldCount(), all.GetFieldCount());
    for (int i = 0; i < all.GetFieldCount(); ++i)
        QCOMPARE(forward.GetFieldName(i), all.GetFieldName(i));
    int rows = 0;
    for (; !all.IsEOF(); all.MoveNext(), forward.MoveNext(), ++rows) {
        QVERIFY(!forward.IsEOF());
        for (int i = 0; i < all.GetFieldCount(); ++i) {
            const QByteArray where = QByteArray::number(rows) + ":" + QByteArray::number(i);
            QVERIFY2(forward.IsFieldNull(i) == all.IsFieldNull(i), where);
            QVERIFY2(forward.GetFieldText(i) == all.GetFieldText(i), where);
            QVERIFY2(forward.GetFieldInt(i) == all.GetFieldInt(i), where);
            const double a = all.GetFieldDouble(i), f = forward.GetFieldDouble(i);
            QVERIFY2(std::memcmp(&a, &f, sizeof a) == 0, where);
            // The text again after the numbers: reading them leaves it as it was.
            QVERIFY2(forward.GetFieldValue(i) == all.GetFieldValue(i), where);
        }
    }
    // The loop follows the reference set, so this and the next check together show that the
    // forward walk ended after exactly as many rows.
    QCOMPARE(rows, all.GetRecordCount());
    QVERIFY(forward.IsEOF());
    // The end of the rows and a failed fetch both give IsEOF; HasFailed tells them apart, as
    // forwardOnlyWalk shows for the other case.
    QVERIFY(!forward.HasFailed());
    QCOMPARE(forward.GetFieldValue(0), std::string());
    QVERIFY(forward.IsFieldNull(0));
    QVERIFY(m_messages.isEmpty());
}

// Follows a forward-only set through its life: stepping, starting again, staying at the end,
// holding a snapshot while it is open, and failing at the start or half-way.
void tst_History::forwardOnlyWalk()
{
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    for (int i = 1; i <= 3; ++i)
        QVERIFY(WriteRecord(database, CDevicePlaced{i, "d" + std::to_string(i)}));
    const std::string sql = "select device_id from datasrc order by device_id";
    CHistoryRecordset rs;
    QVERIFY(rs.OpenForwardOnly(&database, sql));
    rs.MoveFirst(); // on the first row already
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(1));
    rs.MoveNext();
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(2));
    QCOMPARE(rs.GetFieldValue(1), std::string()); // no such field
    rs.MoveFirst();                               // runs the query again
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(1));
    // Three steps from the first of three rows lead just past the last one.
    rs.MoveNext();
    rs.MoveNext();
    rs.MoveNext();
    QVERIFY(rs.IsEOF());
    rs.MoveNext(); // stays at the end
    QVERIFY(rs.IsEOF());
    rs.Close();

    // The walk keeps its rows' state of the file from being checkpointed only until its end.
    sqlite3 *other = nullptr;
    // Checkpoints and inserts have to come from a second connection, to see what the open walk
    // does to others that use the file.
    QCOMPARE(sqlite3_open_v2(database.GetPath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    const auto closeOther = qScopeGuard([other] { sqlite3_close(other); });
    // A passive checkpoint copies as much of the WAL as the readers allow and does not wait for
    // them. It reports the frames in the WAL and the frames copied, and the two are equal when no
    // reader holds back the newest ones.
    const auto allCheckpointed = [other] {
        int log = 0, done = 0;
        sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
        return log == done;
    };
    QVERIFY(rs.OpenForwardOnly(&database, sql));
    rs.MoveNext();
    // In WAL mode a reader does not block a writer, so this succeeds during the walk. The new row
    // lies behind the snapshot that the walk is reading.
    QCOMPARE(sqlite3_exec(other, "insert into datasrc values (4, 'd4')", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QVERIFY(!allCheckpointed());
    // The walk goes on in its old snapshot: row 3, then the end, without the row 4 that was
    // inserted meanwhile.
    rs.MoveNext();
    rs.MoveNext();
    QVERIFY(rs.IsEOF());
    // Reaching the end is enough to let go of the snapshot; Close has not been called yet.
    QVERIFY(allCheckpointed());
    rs.MoveFirst();
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(1)); // and sees the newer rows when run again
    int rows = 1;
    for (rs.MoveNext(); !rs.IsEOF(); rs.MoveNext())
        ++rows;
    QCOMPARE(rows, 4);

    // Failures are reported with the same messages as Open's.
    QCOMPARE(rs.OpenForwardOnly(&database, "delete from datasrc"), 0);
    // Without a database the open just returns 0. The list below holds a single message, the one
    // for the delete.
    QCOMPARE(rs.OpenForwardOnly(nullptr, sql), 0);
    QVERIFY(!rs.IsOpen());
    QCOMPARE(m_messages, QStringList{"A query can only read."});
    m_messages.clear();
    // A failure on a later row ends the walk and says so (the rows come as the table holds
    // them, unsorted, so the failure is met on the second).
    QVERIFY(rs.OpenForwardOnly(&database, "select device_id, case when device_id = 2 then "
                                          "json('not json') else 1 end from datasrc"));
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(1));
    rs.MoveNext();
    QVERIFY(rs.IsEOF());
    QVERIFY(rs.HasFailed());
    QCOMPARE(m_messages.size(), 1);
    rs.Close();
    // Still four rows, so the delete that was refused above did not run.
    QCOMPARE(One(&database, "select count(*) from datasrc"), QStringLiteral("4"));
}

void tst_History::parseHistoryTime_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("written form") << QByteArray("2026-12-18, 13:10:25") << true;
    // Second 60 is accepted, since a clock may show it on a day with a leap second.
    QTest::newRow("leap second") << QByteArray("2016-12-31, 23:59:60") << true;
    QTest::newRow("no comma") << QByteArray("2026-12-18 13:10:25") << false;
    QTest::newRow("letter") << QByteArray("2026-12-1x, 13:10:25") << false;
    QTest::newRow("month 13") << QByteArray("2026-13-18, 13:10:25") << false;
    QTest::newRow("hour 24") << QByteArray("2026-12-18, 24:10:25") << false;
    QTest::newRow("trailing text") << QByteArray("2026-12-18, 13:10:25 ") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_History::parseHistoryTime()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    std::time_t time = 0;
    QCOMPARE(ParseHistoryTime(std::string_view(text.constData(), size_t(text.size())), time),
             valid);
    // A POSIX time has no value for second 60, so the leap second cannot come back as the same
    // text and is checked for acceptance alone.
    if (valid && !text.endsWith(":60"))
        QCOMPARE(QByteArray::fromStdString(FormatHistoryTime(time)), text);
    // Every written time reads back, across a year and in a zone with summer time.
    if (QTest::currentDataTag() != QByteArray("written form"))
        return;
    const QByteArray zone = qgetenv("TZ");
    // Puts the zone back even when a check in the loop leaves the function early; later tests
    // expect UTC.
    const auto restore = qScopeGuard([zone] {
        qputenv("TZ", zone);
        tzset();
    });
    // A POSIX rule that needs no zone files: one hour ahead of UTC, with summer time from the last
    // Sunday in March to the last Sunday in October.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    // The step of 1789 seconds is a little under half an hour, so every hour of the year is hit,
    // both clock changes included, while minutes and seconds keep shifting.
    for (std::time_t t = SOME_TIME; t < SOME_TIME + 366 * 86400; t += 1789) {
        const std::string written = FormatHistoryTime(t);
        std::time_t read = 0;
        QVERIFY(ParseHistoryTime(written, read));
        // Compares the texts and not the time values. In the hour that occurs twice in autumn one
        // text stands for two times, so read may differ from t by an hour and still be right.
        QCOMPARE(FormatHistoryTime(read), written);
    }
}

void tst_History::recordsetWalk()
{
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    // Row i gets the start time SOME_TIME + i and the lower limit i * 1.25, so the first row reads
    // "13:10:26" and 1.25.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(database.Execute(GraphSettingsInsertStatement(SOME_TIME + i, SOME_TIME, "item", i,
                                                              i * 1.25, 10, i % 2)));
    CHistoryRecordset rs;
    QVERIFY(rs.Open(&database, "select device_id, fmin, s_date, autom from persettings order by "
                               "device_id"));
    QCOMPARE(rs.GetRecordCount(), 3);
    QCOMPARE(rs.GetFieldCount(), 4);
    QCOMPARE(rs.GetFieldName(2), std::string("s_date"));
    QVERIFY(!rs.IsEOF());
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(1));
    QCOMPARE(rs.GetFieldDouble(1), 1.25);
    // The statement wrote 1.250000, but the column holds a number, so its text is the shortest
    // form.
    QCOMPARE(rs.GetFieldValue(1), std::string("1.25"));
    QCOMPARE(rs.GetFieldValue(2), std::string("2026-12-18, 13:10:26"));
    rs.MoveNext();
    rs.MoveNext();
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(3));
    rs.MoveNext();
    QVERIFY(rs.IsEOF());
    rs.MoveNext(); // stays at the end
    QVERIFY(rs.IsEOF());
    QCOMPARE(rs.GetFieldValue(0), std::string()); // past the end reads nothing
    rs.MoveFirst();
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(1));
    QCOMPARE(rs.GetFieldValue(9), std::string()); // no such field
    QVERIFY(rs.IsFieldNull(9));

    // Opens the same object a second time; the rows of the first query must be gone, and an empty
    // result stands at its end from the start.
    QVERIFY(rs.Open(&database, EventListQuery(1)));
    QCOMPARE(rs.GetRecordCount(), 0);
    QVERIFY(rs.IsEOF());
}

void tst_History::boundValues()
{
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    // Bound values are not part of the statement text, so the quote and the semicolon go in as
    // they are, without doubling.
    const std::string name = "it's; drop";
    QVERIFY(database.Execute("insert into datasrc values (?, ?)",
                             {std::int64_t(4), std::string(name)}));
    CHistoryRecordset rs;
    QVERIFY(rs.Open(&database, "select device_id from datasrc where device_name = ?",
                    {std::string(name)}));
    QCOMPARE(rs.GetRecordCount(), 1);
    QCOMPARE(rs.GetFieldInt(0), std::int64_t(4));
    // SQLite takes a parameter without a value as NULL, so a short list that was let through could
    // store a row with a gap. Execute has to refuse it and report one message.
    QVERIFY(!database.Execute("insert into datasrc values (?, ?)", {std::int64_t(4)}));
    QCOMPARE(m_messages.size(), 1);
}

// A record's row, its values bound, holds the values and storage classes the history views
// read ("1:" an integer, "3:" a text): the numbers of a response sample stay texts.
void tst_History::recordsWriteTheirRows_data()
{
    QTest::addColumn<HistoryStatement>("bound");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QByteArray>("table");
    const std::string t = "2026-12-18, 13:10:25";
    // Thirteen bytes cover the whole literal with its closing NUL. The row must end up holding
    // "up".
    const std::string withNul("up\0 and more", 13);
    auto row = [](const char *name, const HistoryStatement &bound, const QStringList &cells,
                  const char *table) {
        QTest::newRow(name) << bound << cells << QByteArray(table);
    };
    row("status change", StatementFor(CStatusChange{7, "O'Brien's hub", "Down", t}),
        {"1:7", "3:O'Brien's hub", "3:Down", "3:2026-12-18, 13:10:25"}, "eventdata");
    row("status text ends at NUL", StatementFor(CStatusChange{7, "http", withNul, t}),
        {"1:7", "3:http", "3:up", "3:2026-12-18, 13:10:25"}, "eventdata");
    row("device placed", StatementFor(CDevicePlaced{3, "gate's"}), {"1:3", "3:gate's"}, "datasrc");
    // The response time is rounded to four decimals before it is stored: 12.34567 becomes the text
    // 12.3457.
    row("response sample", StatementFor(CResponseSample{7, 12.34567, SOME_TIME}),
        {"1:7", "3:12.3457", "3:2026-12-18, 13:10:25"}, "performdata");
    row("response sample down", StatementFor(CResponseSample{7, -1, SOME_TIME}),
        {"1:7", "3:-1.0000", "3:2026-12-18, 13:10:25"}, "performdata");
    row("snmp reading", StatementFor(CSnmpReading{7, "it's 42", t, "sysUpTime.0", 1, 4}),
        {"1:7", "3:it's 42", "3:2026-12-18, 13:10:25", "3:sysUpTime.0", "1:1", "1:4"}, "snmpdata");
    // The digits stay a text, storage class 3, so the leading zeros are kept; the result and the
    // data type are stored as integers.
    row("snmp reading, number text", StatementFor(CSnmpReading{7, "0012", t, "ifInOctets.1", 0, 2}),
        {"1:7", "3:0012", "3:2026-12-18, 13:10:25", "3:ifInOctets.1", "1:0", "1:2"}, "snmpdata");
}

void tst_History::recordsWriteTheirRows()
{
    QFETCH(HistoryStatement, bound);
    QFETCH(QStringList, cells);
    QFETCH(QByteArray, table);
    // Reads through a plain statement to get at the storage class of each cell. The cells of all
    // rows go into one flat list, so a second row would make it longer and fail the comparison.
    auto rowOf = [&](CHistoryDatabase &database) {
        sqlite3_stmt *statement = nullptr;
        const std::string sql = "select * from " + table.toStdString();
        if (!database.Prepare(sql, {}, &statement) || !statement)
            return QStringList{};
        QStringList row;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto *text = sqlite3_column_text(statement, i);
                row << QString::number(sqlite3_column_type(statement, i)) + ':' +
                           QString::fromUtf8(reinterpret_cast<const char *>(text),
                                             sqlite3_column_bytes(statement, i));
            }
        }
        // Prepare leaves the statement to its caller, and an unfinalized one would keep SQLite
        // from closing the connection.
        sqlite3_finalize(statement);
        return row;
    };
    CHistoryDatabase byRecord;
    OpenFresh(byRecord, "by-record.mdb");
    QVERIFY(byRecord.Execute(bound.strSql, bound.values));
    QCOMPARE(rowOf(byRecord), cells);
}

void tst_History::transactionCommitsOrRollsBack_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("rows");
    QTest::newRow("committed rows stay") << true << true << 2;
    QTest::newRow("uncommitted rows are rolled back") << false << true << 0;
    QTest::newRow("closed database: nothing to begin") << true << false << 0;
}

void tst_History::transactionCommitsOrRollsBack()
{
    QFETCH(bool, commit);
    QFETCH(bool, open);
    QFETCH(int, rows);
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    {
        CHistoryDatabase closed(m_handler);
        // Lives in an inner block so that its destructor has run, and rolled back what was not
        // committed, before the rows are counted.
        CHistoryTransaction transaction(open ? &database : &closed);
        QCOMPARE(transaction.IsActive(), open);
        if (open) {
            QVERIFY(WriteRecord(database, CDevicePlaced{1, "a"}));
            QVERIFY(WriteRecord(database, CDevicePlaced{2, "b"}));
        }
        if (commit) {
            // Also reached with the closed database, where no transaction was begun; Commit still
            // returns 1 there.
            QCOMPARE(transaction.Commit(), 1);
            QVERIFY(!transaction.IsActive());
        }
        // Otherwise it goes uncommitted here.
    }
    QCOMPARE(One(&database, "select count(*) from datasrc"), QString::number(rows));
    // The lock is free again: another transaction begins.
    CHistoryTransaction next(&database);
    // SQLite does not nest transactions, so this one could not begin if the rollback or the commit
    // had left the first one open.
    QVERIFY(next.IsActive());
    QCOMPARE(m_messages, QStringList());
}

void tst_History::executeFailure_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("message");
    QTest::newRow("syntax") << QByteArray("insert into eventdata valuse(1)")
                            << R"(near "valuse": syntax error)";
    QTest::newRow("no such table")
        << QByteArray("insert into missing values(1)") << "no such table: missing";
    QTest::newRow("too many values") << QByteArray("insert into datasrc values( 1, 'a', 'b')")
                                     << "table datasrc has 2 columns but 3 values were supplied";
    // The whole text is refused before its first half has run, which the count of 0 in the test
    // confirms.
    QTest::newRow("second statement")
        << QByteArray("insert into datasrc values( 1, 'a'); insert into datasrc values( 2, 'b')")
        << "Only one statement can be executed at a time.";
    QTest::newRow("NUL inside") << QByteArray(
                                       "insert into datasrc values( 1, 'a')\0; delete from datasrc",
                                       59)
                                << "The statement contains a NUL character.";
}

void tst_History::executeFailure()
{
    QFETCH(QByteArray, sql);
    QFETCH(QString, message);
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    QCOMPARE(database.Execute(Str(sql)), 0);
    QCOMPARE(m_messages, QStringList{message});
    QCOMPARE(QString::fromStdString(database.GetLastErrorText()), message);
    // Nothing of the rejected text applied; the next statement runs normally.
    QCOMPARE(One(&database, "select count(*) from datasrc"), QStringLiteral("0"));
    // A rejected statement must not leave the connection in a state that blocks the next one.
    QVERIFY(WriteRecord(database, CDevicePlaced{3, "next"}));
    QCOMPARE(One(&database, "select device_name from datasrc"), QStringLiteral("next"));
}

void tst_History::queryOnlyReads()
{
    CHistoryDatabase database(m_handler);
    OpenFresh(database);
    QVERIFY(WriteRecord(database, CDevicePlaced{3, "keep"}));
    CHistoryRecordset rs;
    // The delete is a valid statement, so it is the record set that has to turn it down; the row
    // written above must survive.
    QCOMPARE(rs.Open(&database, "delete from datasrc"), 0);
    QCOMPARE(m_messages, QStringList{"A query can only read."});
    QCOMPARE(One(&database, "select count(*) from datasrc"), QStringLiteral("1"));
    QCOMPARE(rs.Open(nullptr, EventListQuery(1)), 0);
}

void tst_History::databasePathForMap_data()
{
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QByteArray>("database");
    QTest::newRow("extension") << QByteArray("/maps/lan.ksm") << QByteArray("/maps/lan.mdb");
    QTest::newRow("last dot only")
        << QByteArray("/maps/lan.v2.ksm") << QByteArray("/maps/lan.v2.mdb");
    QTest::newRow("no extension") << QByteArray("/maps/lan") << QByteArray("/maps/lan.mdb");
    // The last dot belongs to the folder, so there is no extension to replace and .mdb is
    // appended.
    QTest::newRow("dot in a folder name")
        << QByteArray("/srv/maps.d/lan") << QByteArray("/srv/maps.d/lan.mdb");
    QTest::newRow("relative") << QByteArray("lan.ksm") << QByteArray("lan.mdb");
    // Replacing the extension would give the path of the map itself, and map and history would
    // share one file. Appending keeps them apart.
    QTest::newRow("map named like its database")
        << QByteArray("/maps/lan.mdb") << QByteArray("/maps/lan.mdb.mdb");
}

void tst_History::databasePathForMap()
{
    QFETCH(QByteArray, map);
    QFETCH(QByteArray, database);
    QCOMPARE(QByteArray::fromStdString(DatabasePathForMap(Str(map))), database);
}

void tst_History::openFailure_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("message");
    const QString prefix = HISTORY_OPEN_FAILED;
    QTest::newRow("directory") << QByteArray("directory")
                               << prefix + "unable to open database file";
    QTest::newRow("garbage file") << QByteArray("garbage") << prefix + "file is not a database";
    QTest::newRow("template missing") << QByteArray("template")
                                      << prefix + "cannot read the template '" + m_dir.path() +
                                             "/noprog/data/Sklarin.mdb': No such file or directory";
}

// Each kind puts a different obstacle where the document expects its database: a folder of that
// name, a file that is no database, or nothing at all and no template to create one from.
void tst_History::openFailure()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, message);
    const QString base = m_dir.path() + "/fail-" + QString::fromLatin1(kind);
    std::string programDir = ProgramDir();
    if (kind == "directory") {
        QVERIFY(QDir().mkpath(base + ".mdb"));
    } else if (kind == "garbage") {
        QFile garbage(base + ".mdb");
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The file needs content, because SQLite takes an empty file for a new database and would
        // open it.
        garbage.write(QByteArray(4096, 'x'));
    } else {
        programDir = m_dir.path().toStdString() + "/noprog/";
    }
    CKastrelDoc doc(programDir, m_handler);
    QCOMPARE(doc.OnOpenDocument((base + ".ksm").toStdString()), 0);
    QCOMPARE(m_messages, QStringList{message});
    // After a failed open there is no half-open database to be had, and a write returns 0 instead
    // of reaching one.
    QVERIFY(!doc.GetDatabase());
    QCOMPARE(WriteNow(doc, CDevicePlaced{1, "x"}), 0);
}

void tst_History::outOfMemoryMessage()
{
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnNewDocument("Memory"));
    doc.CloseHistory();
    // The engine refuses every allocation beyond what it holds now.
    const sqlite3_int64 previous = sqlite3_hard_heap_limit64(-1);
    sqlite3_hard_heap_limit64(sqlite3_memory_used() + 1);
    const int opened = doc.OpenHistory();
    // The limit holds for the whole process, so it is lifted before the first comparison, which
    // could leave the function.
    sqlite3_hard_heap_limit64(previous);
    QCOMPARE(opened, 0);
    QCOMPARE(m_messages, QStringList{HISTORY_OPEN_NO_MEMORY});
    QVERIFY(!doc.GetDatabase());
    // The failure must not be final: with memory available again, the same document opens its
    // history.
    QVERIFY(doc.OpenHistory());
}

void tst_History::newMapTwiceStartsEmpty()
{
    std::string path;
    {
        CKastrelDoc doc(ProgramDir(), m_handler);
        QVERIFY(doc.OnNewDocument("New Map1"));
        path = doc.GetDatabasePath();
        QCOMPARE(path, ProgramDir() + "data/New Map1.mdb");
        QCOMPARE(doc.GetMapPath(), std::string());
        QCOMPARE(doc.IsNewMap(), 1);
        // The map is not saved before the document goes, so its database should go too. The copy
        // below depends on that, because QFile::copy does not overwrite an existing file.
        QVERIFY(WriteNow(doc, CDevicePlaced{1, "first"}));
    }
    // What a crash of the first map's program leaves: its database with rows in the WAL,
    // and its lock file.
    QVERIFY(QFile::copy(HISTORY_TEMPLATE_PATH, QString::fromStdString(path)));
    // A copy takes over the permissions of the template, which may be read-only, and the next step
    // has to write to it.
    QVERIFY(
        QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner));
    CrashWithRowsInWal(path, 5);
    {
        QFile lock(QString::fromStdString(path + ".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("999999\n" + QByteArray::fromStdString(Platform::CMapLock::HostName()) +
                   "\nKastrel\n");
    }

    CKastrelDoc second(ProgramDir());
    QVERIFY(second.OnNewDocument("New Map1"));
    // The same name as before and not one ending in "-2": a lock left by a dead program does not
    // reserve the name, unlike the open map in newMapsOfTwoProgramsKeepApart.
    QCOMPARE(second.GetDatabasePath(), path);
    // The five rows of the crash waited in a WAL of the same name. Had it stayed beside the new
    // database, they could have come back or damaged it.
    QCOMPARE(One(second.GetDatabase(), "select count(*) from eventdata"), QStringLiteral("0"));
    QCOMPARE(One(second.GetDatabase(), "select count(*) from datasrc"), QStringLiteral("0"));
    QCOMPARE(One(second.GetDatabase(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(m_messages, QStringList());
}

// A save killed half-way leaves its temporary files; the next open of the map takes them
// away, and a file of the user's own beside the map stays.
void tst_History::openRemovesWhatAKilledSaveLeft()
{
    // No map file exists at this path. OnOpenDocument still succeeds, as it does in the other
    // tests here that open a path without writing a map first.
    const std::string map = Path("killed.ksm");
    const QStringList left = {"killed.ksm.saving-Ab12Cd", "killed.mdb.saving-Zz99yY",
                              "killed.mdb.saving-Zz99yY-journal"};
    // Both come close to the pattern: one has the map's name with another ending, the other has
    // the right ending but belongs to another map.
    const QStringList kept = {"killed.ksm.backup", "other.ksm.saving-Ab12Cd"};
    for (const QString &name : left + kept) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnOpenDocument(map));
    for (const QString &name : left)
        QVERIFY2(!QFile::exists(m_dir.filePath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFile::exists(m_dir.filePath(name)), qPrintable(name));
}

// Two programs each with a new map of the same title: neither deletes the other's history.
void tst_History::newMapsOfTwoProgramsKeepApart()
{
    CKastrelDoc first(ProgramDir(), m_handler);
    QVERIFY(first.OnNewDocument("New Map3"));
    QVERIFY(WriteNow(first, CDevicePlaced{1, "first"}));
    // The first document is still open and holds its name, so the second has to move on to "New
    // Map3-2.mdb".
    CKastrelDoc second(ProgramDir(), m_handler);
    QVERIFY(second.OnNewDocument("New Map3"));
    QCOMPARE(first.GetDatabasePath(), ProgramDir() + "data/New Map3.mdb");
    QCOMPARE(second.GetDatabasePath(), ProgramDir() + "data/New Map3-2.mdb");
    QCOMPARE(One(first.GetDatabase(), "select device_name from datasrc"), QStringLiteral("first"));
    QCOMPARE(One(second.GetDatabase(), "select count(*) from datasrc"), QStringLiteral("0"));
    QCOMPARE(m_messages, QStringList());
}

void tst_History::newMapTitleStaysInDataFolder()
{
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnNewDocument("../../Map/1"));
    // Each slash of the title becomes an underscore, so the dots no longer lead out of the folder:
    // "../../Map/1" turns into ".._.._Map_1".
    QCOMPARE(doc.GetDatabasePath(), ProgramDir() + "data/.._.._Map_1.mdb");
    QVERIFY(doc.GetDatabase());
}

void tst_History::openMapCreatesMissingDatabase()
{
    const std::string map = Path("vanished.ksm");
    const std::string db = Path("vanished.mdb");
    std::string error;
    QVERIFY(CopyFileExclusive(HISTORY_TEMPLATE_PATH, db, &error));
    CrashWithRowsInWal(db, 5);
    // The database goes, its WAL stays behind.
    QVERIFY(QFile::remove(QString::fromStdString(db)));

    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnOpenDocument(map));
    QCOMPARE(doc.GetDatabasePath(), db);
    // The database was created just now, but the map was opened by its path, so it does not count
    // as new.
    QCOMPARE(doc.IsNewMap(), 0);
    // The orphaned WAL held five rows. They must not appear in the database created under the same
    // name.
    QCOMPARE(One(doc.GetDatabase(), "select count(*) from eventdata"), QStringLiteral("0"));
    QCOMPARE(One(doc.GetDatabase(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    QVERIFY(WriteNow(doc, CDevicePlaced{1, "fresh"}));
    QCOMPARE(m_messages, QStringList());
}

void tst_History::openMapUsesExistingDatabase()
{
    const std::string map = Path("existing.ksm");
    {
        CKastrelDoc doc(ProgramDir(), m_handler);
        QVERIFY(doc.OnOpenDocument(map));
        QVERIFY(WriteNow(doc, CDevicePlaced{1, "kept"}));
        doc.OnIdle();
    }
    // The first document has closed by now, so the row is read from the files and not from a
    // connection that is still open.
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnOpenDocument(map));
    QCOMPARE(One(doc.GetDatabase(), "select device_name from datasrc"), QStringLiteral("kept"));
}

void tst_History::idleCheckpointFoldsWalIntoFile()
{
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnOpenDocument(Path("idle.ksm")));
    for (int i = 0; i < 20; ++i)
        QVERIFY(WriteNow(doc, CResponseSample{1, double(i), SOME_TIME + i}));
    // The document stays open while the file is copied, so it is this call, and not the closing of
    // the connection, that moves the rows out of the WAL.
    doc.OnIdle();
    // The database file alone, without its WAL, now holds every row.
    const QString copy = QString::fromStdString(Path("idle-copy.mdb"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(QString::fromStdString(doc.GetDatabasePath()), copy));
    CHistoryDatabase database(m_handler);
    QVERIFY(database.Open(copy.toStdString()));
    QCOMPARE(One(&database, "select count(*) from performdata"), QStringLiteral("20"));
}

void tst_History::saveAsCarriesHistory()
{
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnNewDocument("New Map2"));
    // Rows still in the WAL must travel too.
    for (int i = 0; i < 50; ++i)
        QVERIFY(WriteNow(doc, CStatusChange{2, "O'Brien's hub", "Up", "t"}));
    const std::string map = Path("carried.ksm");
    QVERIFY(doc.OnSaveDocument(map));
    QCOMPARE(doc.GetMapPath(), map);
    // Saving the new map moves it from the data folder to the folder of the map, and the document
    // goes on with the database there.
    QCOMPARE(doc.GetDatabasePath(), Path("carried.mdb"));
    QCOMPARE(doc.IsNewMap(), 0);
    QCOMPARE(One(doc.GetDatabase(), "select count(*) from eventdata"), QStringLiteral("50"));
    QCOMPARE(One(doc.GetDatabase(), "select distinct sevice from eventdata"),
             QStringLiteral("O'Brien's hub"));

    // Saving again under the same name leaves the database alone.
    CHistoryDatabase *before = doc.GetDatabase();
    QVERIFY(WriteNow(doc, CDevicePlaced{2, "after"}));
    QVERIFY(doc.OnSaveDocument(map));
    // The same pointer shows that the second save did not replace the open database with another.
    QCOMPARE(doc.GetDatabase(), before);
    QCOMPARE(One(doc.GetDatabase(), "select device_name from datasrc"), QStringLiteral("after"));
    QCOMPARE(m_messages, QStringList());
}

void tst_History::saveAsReplacesDatabaseThere()
{
    const std::string target = Path("taken.ksm");
    {
        CKastrelDoc other(ProgramDir());
        QVERIFY(other.OnOpenDocument(target));
        QVERIFY(WriteNow(other, CDevicePlaced{9, "stranger"}));
    }
    CrashWithRowsInWal(Path("taken.mdb"), 3); // and a WAL of its own beside it
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnOpenDocument(Path("source.ksm")));
    QVERIFY(WriteNow(doc, CDevicePlaced{1, "mine"}));
    QVERIFY(doc.OnSaveDocument(target));
    // The row "stranger" was in the file that is replaced, and the three events counted next were
    // in its WAL. Neither may show up in the saved history.
    QCOMPARE(Rows(doc.GetDatabase(), "select device_name from datasrc"), QStringList{"mine"});
    QCOMPARE(One(doc.GetDatabase(), "select count(*) from eventdata"), QStringLiteral("0"));
    QCOMPARE(One(doc.GetDatabase(), "PRAGMA integrity_check"), QStringLiteral("ok"));
}

void tst_History::saveAsOntoSameDatabaseKeepsHistory()
{
    CKastrelDoc doc(ProgramDir(), m_handler);
    QVERIFY(doc.OnOpenDocument(Path("same.ksm")));
    QVERIFY(WriteNow(doc, CDevicePlaced{1, "still here"}));
    // Another extension, the same database name.
    QVERIFY(doc.OnSaveDocument(Path("same.map")));
    // Both map names lead to same.mdb, so source and target are one file. Clearing the target
    // before copying would destroy the history that is being saved.
    QCOMPARE(doc.GetDatabasePath(), Path("same.mdb"));
    QCOMPARE(One(doc.GetDatabase(), "select device_name from datasrc"),
             QStringLiteral("still here"));
}

void tst_History::saveAsFailureKeepsDocument()
{
    CKastrelDoc doc(ProgramDir(), m_handler);
    const std::string map = Path("stays.ksm");
    QVERIFY(doc.OnOpenDocument(map));
    QVERIFY(WriteNow(doc, CDevicePlaced{1, "stays"}));
    QCOMPARE(doc.OnSaveDocument(Path("no/such/folder/map.ksm")), 0);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(HISTORY_OPEN_FAILED), qPrintable(m_messages.first()));
    // A failed save leaves everything as it was: the map path, the database path and an open
    // database with its rows.
    QCOMPARE(doc.GetMapPath(), map);
    QCOMPARE(doc.GetDatabasePath(), Path("stays.mdb"));
    QVERIFY(doc.GetDatabase());
    QCOMPARE(One(doc.GetDatabase(), "select device_name from datasrc"), QStringLiteral("stays"));
}

void tst_History::killedWriterLosesNoCommittedRow()
{
    CHistoryDatabase database(m_handler);
    OpenFresh(database, "killed.mdb");
    // Closed so that the writer process has the file to itself, and its WAL is not folded in by a
    // connection of this test.
    database.Close();
    const std::string path = Path("killed.mdb");

    constexpr int rowsBeforeKill = 500;
    QProcess writer;
    // Keeps error texts of the writer out of the output that is parsed as row ids.
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    writer.start(HISTORY_WRITER_PATH, {QString::fromStdString(path), QStringLiteral("5")});
    QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
    QSet<qint64> reported;
    QByteArray pending;
    // Output arrives in pieces that may end within a number. Complete lines are taken and the rest
    // waits for its newline: from "12\n13\n1" come 12 and 13, and "1" stays pending. A last line
    // cut off by the kill is therefore not counted as reported.
    auto take = [&] {
        pending += writer.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            reported.insert(pending.left(end).toLongLong());
            pending.remove(0, end + 1);
        }
    };
    // Ends when enough rows are reported or when the writer stops by itself, which the next check
    // turns into a failure.
    while (reported.size() < rowsBeforeKill && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(5000);
        take();
    }
    QCOMPARE(writer.state(), QProcess::Running); // it is still writing when it dies
    writer.kill();                               // SIGKILL
    QVERIFY(writer.waitForFinished(5000));
    take(); // ids written before the kill that were still in the pipe
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    QVERIFY(reported.size() >= rowsBeforeKill);
    // The rows sit in the WAL that the writer never got to checkpoint.
    QVERIFY(QFileInfo(QString::fromStdString(path + "-wal")).size() > 0);

    // The first open after the kill, in which SQLite recovers the committed rows from the WAL.
    QVERIFY(database.Open(path));
    QCOMPARE(One(&database, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QSet<qint64> stored;
    CHistoryRecordset rs;
    QVERIFY(rs.Open(&database, "select rowid from performdata where device_id = 5"));
    for (; !rs.IsEOF(); rs.MoveNext())
        stored.insert(rs.GetFieldInt(0));
    // The writer prints an id after its insert has returned, so a reported id without a row would
    // be a committed row that was lost.
    const QSet<qint64> lost = reported - stored;
    QVERIFY2(lost.isEmpty(), qPrintable(QString::number(lost.size()) + " committed rows lost"));
    // At most the one row being inserted when the kill came is there unreported.
    QVERIFY(stored.size() - reported.size() <= 1);
    database.Close();
    // Asked once more after the close, by a new connection that reads what the first one left on
    // disk.
    QCOMPARE(IntegrityCheck(path), QStringLiteral("ok"));
}

void tst_History::writerKeepsRowsThroughFailures_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason");
    // The second column is a word that the reported error text has to contain.
    QTest::newRow("held by sqlite3 in an exclusive transaction") << "lock"
                                                                 << "locked";
    QTest::newRow("a full disk") << "full"
                                 << "full";
}

// While the database cannot take rows, writing them never waits: they are queued in order,
// the failure is told once, and every row arrives once the lock or the space is back.
void tst_History::writerKeepsRowsThroughFailures()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    // The interval is shared by all writers, so the guard below puts it back. At 50 milliseconds,
    // the wait of 300 further down covers several retries.
    CHistoryWriter::SetRetryInterval(std::chrono::milliseconds(50));
    auto restoreRetry =
        qScopeGuard([] { CHistoryWriter::SetRetryInterval(std::chrono::seconds(1)); });

    // Declared before the document, so it is destroyed after it: the database files are closed
    // before the disk goes away.
    CSmallDisk disk;
    QString folder = QString::fromStdString(m_dir.path().toStdString());
    if (cause == QLatin1String("full")) {
        REQUIRE_PROVIDED(CSmallDisk::CanMount(), "mounting a small disk needs root");
        QVERIFY2(disk.Mount(512 * 1024), qPrintable(disk.ErrorText()));
        folder = disk.Path();
    }
    const std::string map = (folder + QStringLiteral("/writer-") + cause + ".ksm").toStdString();
    CKastrelDoc doc(ProgramDir(), m_handler);
    QList<QPair<bool, QString>> states;
    doc.SetWriteStateHandler([&states](bool failing, const std::string &text) {
        states << qMakePair(failing, QString::fromStdString(text));
    });
    QVERIFY(doc.OnOpenDocument(map));
    QVERIFY(doc.WriteHistory(CDevicePlaced{1, "before"}));
    // Gets one row onto the disk before the trouble starts, so the failure meets a database that
    // has been working.
    QVERIFY(doc.FlushHistory(std::chrono::seconds(10)));

    QProcess holder;
    // End of input makes sqlite3 quit, so a check that fails half-way does not leave a process
    // behind that holds the lock.
    auto release = qScopeGuard([&holder] {
        holder.closeWriteChannel();
        holder.waitForFinished(5000);
    });
    if (cause == QLatin1String("lock")) {
        holder.start(QStringLiteral("sqlite3"), {QString::fromStdString(doc.GetDatabasePath())});
        REQUIRE_PROVIDED(holder.waitForStarted(), "sqlite3 (the sqlite3 package) is not installed");
        // The exclusive transaction keeps the writer out. Its own insert is rolled back later, and
        // "holder" must not be among the devices at the end.
        holder.write("BEGIN EXCLUSIVE;\ninsert into datasrc values(99, 'holder');\n");
        // Its output waits in a buffer: ask the database whether the lock is taken.
        QTRY_VERIFY_WITH_TIMEOUT(IsWriteLocked(doc.GetDatabasePath()), 20000);
    } else {
        QVERIFY2(disk.Fill(), qPrintable(disk.ErrorText()));
    }

    constexpr int ROWS = 40;
    // The row number goes into the time field, so the order of arrival can be read back. Each call
    // must succeed although the database cannot take the row at that moment.
    for (int i = 0; i < ROWS; ++i)
        QVERIFY(
            doc.WriteHistory(CStatusChange{2, "hub", i % 2 ? "Up" : "Down", std::to_string(i)}));
    QTRY_VERIFY_WITH_TIMEOUT(doc.IsHistoryFailing(), 20000);
    // The handler may be told a little later than the flag is set, so this waits as well.
    QTRY_COMPARE(states.size(), 1);
    QCOMPARE(states.first().first, true);
    QVERIFY2(states.first().second.contains(reason), qPrintable(states.first().second));
    // Still failing a while later: told once only, rows kept.
    QTest::qWait(300);
    QCOMPARE(states.size(), 1);
    QVERIFY(doc.IsHistoryFailing());

    if (cause == QLatin1String("lock")) {
        holder.write("ROLLBACK;\n.quit\n");
        QVERIFY(holder.waitForFinished(5000));
    } else {
        disk.Free();
    }
    // Waits until the queue is written out, which needs a retry to succeed now that the obstacle
    // is gone.
    QVERIFY(doc.FlushHistory(std::chrono::seconds(20)));
    QTRY_COMPARE(states.size(), 2);
    QCOMPARE(states.last().first, false);
    QVERIFY(!doc.IsHistoryFailing());
    QStringList expected;
    for (int i = 0; i < ROWS; ++i)
        expected << QString::number(i);
    // Rowids follow the order of insertion, so the list 0 to 39 shows that no row was lost,
    // doubled or moved ahead of another.
    QCOMPARE(Rows(doc.GetDatabase(), "select event_time from eventdata order by rowid"), expected);
    QCOMPARE(Rows(doc.GetDatabase(), "select device_name from datasrc"), QStringList{"before"});
    // The failure was reported to the write state handler alone; the message handler of the
    // document heard nothing.
    QCOMPARE(m_messages, QStringList());
}

// Sets up a core application without a window system, so the tests run without a display. The moc
// file is included below because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
