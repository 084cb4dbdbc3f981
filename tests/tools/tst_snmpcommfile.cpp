// The saved commands of the SNMP Command tool (snmpcomm.ini) and the SNMP object catalogue
// (snmpconf.ini), on the profile file they share.

#include "platform/ProfileFile.h"
#include "tools/SnmpCommFile.h"
#include "tools/SnmpConfFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Platform::CProfileFile;

namespace {

// The file is opened without text mode, so carriage returns reach the comparisons unchanged. A
// file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Old contents are dropped, and the bytes go in as given, so a test chooses its own line ends. The
// QFile destructor flushes and closes the file before the code under test opens the same path.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class tst_SnmpCommFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savedCommandRoundTrip();
    void savingAnExistingNameKeepsTheCount();
    void handWrittenFileIgnoresCaseAndSkipsBadLines_data();
    void handWrittenFileIgnoresCaseAndSkipsBadLines();
    void commandWithoutGoodLinesKeepsTheList();
    void longNamesAndDamagedCountsAreBounded();
    void profileKeysKeepTheirPlace();
    void lineBreaksNeverMakeLinesOfTheirOwn();
    void catalogueNamesByScanningLines();
    void catalogueWrites();

private:
    QTemporaryDir m_dir;
    QString m_strPath;
};

// Qt Test runs this before each test function and each data row. The folder is shared by all of
// them, so removing snmpcomm.ini is what gives each its clean start. The catalogue tests use other
// file names, which are not removed here.
void tst_SnmpCommFile::init()
{
    QVERIFY(m_dir.isValid());
    m_strPath = m_dir.filePath(QStringLiteral("snmpcomm.ini"));
    QFile::remove(m_strPath);
}

void tst_SnmpCommFile::savedCommandRoundTrip()
{
    const CSnmpCommFile file(m_strPath.toStdString());
    QVERIFY(file.ReadCommandNames().empty()); // no file yet
    // The order matters: LoadCommand must give the objects back in the order of their numbered
    // lines.
    const std::vector<CSnmpCommandObject> objects{{"ifDescr", "1.3.6.1.2.1.2.2.1.2"},
                                                  {"ifType", "1.3.6.1.2.1.2.2.1.3"}};
    // The last argument is true for a name that is not listed yet: the name goes under [Command]
    // with the next number, and count rises, here from nothing to 1 and then to 2.
    QCOMPARE(file.SaveCommand("Interfaces", objects, 0, true), 1);
    QCOMPARE(file.SaveCommand("System", {{"sysName", "1.3.6.1.2.1.1.5.0"}}, 1, true), 1);
    // The comparison is byte for byte, so it also fixes the key spelling: "count" in the list of
    // names, but "Count" in a command's own section, with Get after the numbered lines.
    QCOMPARE(ReadAll(m_strPath), QByteArray("[Command]\r\n"
                                            "count=2\r\n"
                                            "1=Interfaces\r\n"
                                            "2=System\r\n"
                                            "\r\n"
                                            "[Interfaces]\r\n"
                                            "Count=2\r\n"
                                            "1=ifDescr,1.3.6.1.2.1.2.2.1.2\r\n"
                                            "2=ifType,1.3.6.1.2.1.2.2.1.3\r\n"
                                            "Get=0\r\n"
                                            "\r\n"
                                            "[System]\r\n"
                                            "Count=1\r\n"
                                            "1=sysName,1.3.6.1.2.1.1.5.0\r\n"
                                            "Get=1\r\n"));

    QCOMPARE(file.ReadCommandNames(), (std::vector<std::string>{"Interfaces", "System"}));
    std::vector<CSnmpCommandObject> loaded;
    // The start value -1 is neither of the saved modes, so the 0 below can only have come from
    // LoadCommand.
    int getMode = -1;
    // The section was written as [Interfaces]; section names are found whatever their case.
    QCOMPARE(file.LoadCommand("interfaces", loaded, getMode), 2);
    QCOMPARE(loaded, objects);
    QCOMPARE(getMode, 0);
    QCOMPARE(file.LoadCommand("SYSTEM", loaded, getMode), 1);
    QCOMPARE(getMode, 1);
}

void tst_SnmpCommFile::savingAnExistingNameKeepsTheCount()
{
    const CSnmpCommFile file(m_strPath.toStdString());
    QCOMPARE(file.SaveCommand("Routes", {{"a", "1.1"}, {"b", "1.2"}, {"c", "1.3"}}, 0, true), 1);
    QCOMPARE(file.SaveCommand("Routes", {{"d", "1.4"}}, 1, false), 1);
    QCOMPARE(ReadAll(m_strPath), QByteArray("[Command]\r\ncount=1\r\n1=Routes\r\n\r\n"
                                            "[Routes]\r\nCount=1\r\n1=d,1.4\r\nGet=1\r\n"));
}

// Here good is the number of object lines that LoadCommand should accept, and getMode is the value
// it should report, which is 0 where the section has no Get key.
void tst_SnmpCommFile::handWrittenFileIgnoresCaseAndSkipsBadLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("good");
    QTest::addColumn<int>("getMode");

    // Of four listed names two remain: the empty one and the one-character "x" are left out, and "
    // Spaced " loses its blanks. "Spaced" has no section here and is still listed, so names are
    // not checked against sections. In [ROUTES] the line without a comma is skipped, which leaves
    // 2 of 3.
    QTest::newRow("upper-case sections and keys, LF line ends")
        << QByteArray("[COMMAND]\nCOUNT=4\n1=Routes\n2=x\n3=\n4= Spaced \n"
                      "[ROUTES]\nCOUNT=3\n1=ipRouteDest,1.3.6.1.2.1.4.21.1.1\n"
                      "2=no comma here\n3=ipRouteNextHop,1.3.6.1.2.1.4.21.1.7\nGET=1\n")
        << QStringList{"Routes", "Spaced"} << 2 << 1;
    QTest::newRow("quoted value, blanks around the equals sign, comment")
        << QByteArray("; saved commands\r\n[command]\r\n count = 1 \r\n1 = \"Routes\"\r\n"
                      "[routes]\r\ncount=1\r\n1=ipRouteDest,1.3.6.1.2.1.4.21.1.1\r\n")
        << QStringList{"Routes"} << 1 << 0;
    // A count is only an upper limit. Numbers with no line are passed over, so count=3 gives one
    // name and count=5 gives two objects.
    QTest::newRow("count larger than the lines")
        << QByteArray(
               "[Command]\r\ncount=3\r\n1=Routes\r\n[Routes]\r\ncount=5\r\n"
               "1=ipRouteDest,1.3.6.1.2.1.4.21.1.1\r\n2=ipRouteNextHop,1.3.6.1.2.1.4.21.1.7\r\n")
        << QStringList{"Routes"} << 2 << 0;
}

void tst_SnmpCommFile::handWrittenFileIgnoresCaseAndSkipsBadLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QFETCH(int, good);
    QFETCH(int, getMode);
    WriteAll(m_strPath, bytes);
    const CSnmpCommFile file(m_strPath.toStdString());
    QStringList read;
    for (const std::string &name : file.ReadCommandNames())
        read << QString::fromStdString(name);
    QCOMPARE(read, names);
    std::vector<CSnmpCommandObject> objects;
    int mode = -1;
    QCOMPARE(file.LoadCommand("Routes", objects, mode), good);
    QCOMPARE(static_cast<int>(objects.size()), good);
    // Each row expects at least one good line, and the size check above ends the test when it
    // fails, so front() is not called on an empty list.
    QCOMPARE(objects.front(), (CSnmpCommandObject{"ipRouteDest", "1.3.6.1.2.1.4.21.1.1"}));
    QCOMPARE(mode, getMode);
}

// With no usable line LoadCommand returns 0 and leaves the caller's list alone, but it still
// stores the mode: 0 becomes 1 here. A caller must therefore go by the returned count to know
// whether the list was replaced.
void tst_SnmpCommFile::commandWithoutGoodLinesKeepsTheList()
{
    WriteAll(m_strPath, "[Empty]\r\nCount=2\r\n1=nocomma\r\n2=\r\nGet=1\r\n");
    std::vector<CSnmpCommandObject> objects{{"kept", "1.2.3"}};
    int mode = 0;
    QCOMPARE(CSnmpCommFile(m_strPath.toStdString()).LoadCommand("Empty", objects, mode), 0);
    QCOMPARE(objects, (std::vector<CSnmpCommandObject>{{"kept", "1.2.3"}}));
    QCOMPARE(mode, 1);
}

// The first count is the largest 32-bit int and the second does not fit in one, so reading must
// not depend on walking up to the stated count. The single line present in each section is still
// found.
void tst_SnmpCommFile::longNamesAndDamagedCountsAreBounded()
{
    const QByteArray longName(400, 'n');
    const QByteArray longLine = "obj," + QByteArray(2000, '1');
    WriteAll(m_strPath, "[Command]\r\ncount=2147483647\r\n1=" + longName + "\r\n[" + longName +
                            "]\r\ncount=99999999999\r\n1=" + longLine + "\r\n");
    const CSnmpCommFile file(m_strPath.toStdString());
    const std::vector<std::string> names = file.ReadCommandNames();
    QCOMPARE(names.size(), std::size_t(1));
    QCOMPARE(names.front().size(), SNMP_COMMAND_MAX_NAME);
    std::vector<CSnmpCommandObject> objects;
    int mode = 0;
    // The full 400-character name still finds its section, although ReadCommandNames returns the
    // name cut to SNMP_COMMAND_MAX_NAME.
    QCOMPARE(file.LoadCommand(longName.toStdString(), objects, mode), 1);
    // The added 1 is the comma that splits the line. "obj," and 2000 digits make 2004 characters,
    // and the whole line is cut to the limit, not the object identifier alone.
    QCOMPARE(objects.front().m_strName.size() + 1 + objects.front().m_strOid.size(),
             SNMP_COMMAND_MAX_LINE);
}

void tst_SnmpCommFile::profileKeysKeepTheirPlace()
{
    WriteAll(m_strPath, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    CProfileFile file(m_strPath.toStdString());
    // Matching ignores case, but the line is rewritten with the caller's spelling, so x=1 becomes
    // X=3.
    QCOMPARE(file.WriteString("a", "X", "3"), 1); // replaced in place
    QCOMPARE(file.WriteString("A", "z", "4"), 1); // after the last key, before the blank line
    QCOMPARE(file.WriteInt("C", "n", -5), 1);     // a new section at the end
    QCOMPARE(ReadAll(m_strPath),
             QByteArray("[A]\r\nX=3\r\nz=4\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nn=-5\r\n"));
    QCOMPARE(file.DeleteSection("b"), 1);
    // The blank lines after a section's keys go with it.
    QCOMPARE(ReadAll(m_strPath), QByteArray("[A]\r\nX=3\r\nz=4\r\n\r\n[C]\r\nn=-5\r\n"));
    // A second object reads the value, so it has to come from the disk and not from anything the
    // first object holds.
    QCOMPARE(CProfileFile(m_strPath.toStdString()).GetInt("c", "N", 0), -5);
    QCOMPARE(file.GetString("B", "y", "gone", 10), std::string("gone"));
}

// Text is cut at its first line break, so the name becomes "Evil". The object line is joined
// before it is cut: "a\n2=x,1" and its identifier leave just "a", without a comma. Get=0 comes
// from the argument, not from the "Get=1" inside the text.
void tst_SnmpCommFile::lineBreaksNeverMakeLinesOfTheirOwn()
{
    const CSnmpCommFile file(m_strPath.toStdString());
    QCOMPARE(
        file.SaveCommand("Evil\r\n[Command]\r\ncount=99", {{"a\n2=x,1", "1.2\r\nGet=1"}}, 0, true),
        1);
    QCOMPARE(ReadAll(m_strPath), QByteArray("[Command]\r\ncount=1\r\n1=Evil\r\n\r\n"
                                            "[Evil]\r\nCount=1\r\n1=a\r\nGet=0\r\n"));
    // A section name that would end early is refused.
    QCOMPARE(CProfileFile(m_strPath.toStdString()).WriteString("a]b", "k", "v"), 0);
}

void tst_SnmpCommFile::catalogueNamesByScanningLines()
{
    const QString path = m_dir.filePath(QStringLiteral("snmpconf.ini"));
    // Four names are expected. Blanks before the bracket and text after it do no harm. "[unclosed"
    // has no closing bracket, "] [" has them in the wrong order, and "[last]" counts even without
    // a line end.
    WriteAll(path, "[sysUpTime]\r\nobj=1.3.6.1.2.1.1.3.0\r\ndes=Time since start\r\n"
                   "  [ifInOctets] trailing\r\nobj = 1.3.6.1.2.1.2.2.1.10.1\r\n"
                   "note [inside] a line\r\n"
                   "[unclosed\r\n"
                   "] [\r\n"
                   "[" +
                       QByteArray(300, 'x') +
                       "]\r\n"
                       "[last]");
    const CSnmpConfFile file(path.toStdString());
    const std::vector<CSnmpConfEntry> entries = file.ReadAll();
    QCOMPARE(entries.size(), std::size_t(4));
    QCOMPARE(entries[0], (CSnmpConfEntry{"sysUpTime", "1.3.6.1.2.1.1.3.0", "Time since start"}));
    QCOMPARE(entries[1], (CSnmpConfEntry{"ifInOctets", "1.3.6.1.2.1.2.2.1.10.1", "no comments"}));
    // Scanned by hand: a bracketed name inside a line counts, though no section has it.
    QCOMPARE(entries[2], (CSnmpConfEntry{"inside", "1.0.0", "no comments"}));
    // The 300-character name is past the characters looked at, so its "]" is never seen.
    QCOMPARE(entries[3].m_strName, std::string("last"));
    QVERIFY(CSnmpConfFile(m_dir.filePath("missing.ini").toStdString()).ReadAll().empty());
}

// Writing to "IFSPEED" updates the existing section, which keeps its heading and the place of its
// obj line. In the description, carriage return and line feed each become a blank, which is why
// two stand before "interface's". A missing description is read as "no comments", and that text is
// not written to the file.
void tst_SnmpCommFile::catalogueWrites()
{
    const QString path = m_dir.filePath(QStringLiteral("snmpconf-written.ini"));
    QFile::remove(path);
    const CSnmpConfFile file(path.toStdString());
    QCOMPARE(file.WriteObjectId("ifSpeed", "1.3.6.1.2.1.2.2.1.5.1"), 1);
    QCOMPARE(file.WriteDescription("ifSpeed", "An estimate of the\r\ninterface's bandwidth"), 1);
    QCOMPARE(file.WriteObjectId("sysName", "1.3.6.1.2.1.1.5.0"), 1);
    QCOMPARE(file.WriteObjectId("IFSPEED", "1.3.6.1.2.1.2.2.1.5.2"), 1);
    QCOMPARE(ReadAll(path), QByteArray("[ifSpeed]\r\nobj=1.3.6.1.2.1.2.2.1.5.2\r\n"
                                       "des=An estimate of the  interface's bandwidth\r\n\r\n"
                                       "[sysName]\r\nobj=1.3.6.1.2.1.1.5.0\r\n"));
    QCOMPARE(file.ReadObjectNames(), (std::vector<std::string>{"ifSpeed", "sysName"}));
    QCOMPARE(file.ReadDescription("sysName"), std::string("no comments"));
    QCOMPARE(file.ReadObjectId("ifspeed"), std::string("1.3.6.1.2.1.2.2.1.5.2"));
}

// These tests need no windows, so the program runs with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(tst_SnmpCommFile)
#include "tst_snmpcommfile.moc"
