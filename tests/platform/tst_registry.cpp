/*
 * Checks CRegistry against real hive files in a temporary directory: some tests write through the
 * class and compare the bytes on disk, others put a file or system data there and compare the
 * answers. init() points the environment into that directory, so it has to run before the first
 * registry call of a test, and child processes inherit the same setting and share the hive.
 * Expected warnings are announced before the call that logs them. Started with --helper, the
 * program runs no tests but acts as a second process, whose exit code tells the parent test how it
 * went.
 */
#include "platform/Registry.h"
#include "tests/common/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Platform;

namespace {

constexpr RegHive HKCU = RegHive::CurrentUser;
constexpr RegHive HKLM = RegHive::LocalMachine;
const std::string kSettings = "Software\\Korrimat\\Kastrel\\Settings";
const std::string kTcpip = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
const std::string kLinkage = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Linkage";
// Serves as user id and as group id alike, for the helper that gives up its rights and for the
// file owner in rewriteKeepsModeAndOwner().
constexpr uid_t kNobody = 65534;

// Expects text with bare line feeds; text that already has CR LF would come out with a doubled CR.
// The parameter is a copy, so the caller's text stays as it was.
QByteArray Lf(QByteArray text, bool crlf)
{
    return crlf ? text.replace("\n", "\r\n") : text;
}

// The routing table prints each address as the host-order hex of its network-order word.
QByteArray RouteHex(const char *dotted)
{
    in_addr a;
    inet_pton(AF_INET, dotted, &a);
    return QByteArray::number(uint(a.s_addr), 16).rightJustified(8, '0').toUpper();
}

// Modes of this program run as a second process by the tests.
int RunHelper(int argc, char **argv)
{
    // main() has checked that argc is at least 3, so argv[2] exists. Exit code 1 means an unknown
    // mode or a wrong number of arguments; the other codes belong to single steps, so a failing
    // parent test can tell them apart.
    const std::string mode = argv[2];
    if (mode == "write" && argc == 5) {
        const std::string prefix = argv[3];
        const int count = atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            // The number doubles as name suffix and value, for example p7 holds 7, so the parent
            // can check the content without a list of its own.
            if (!CRegistry::SetDword(HKCU, kSettings, prefix + std::to_string(i), uint32_t(i)))
                return 2;
        }
        return 0;
    }
    if (mode == "as-nobody" && argc == 3) {
        // The order counts: once setuid() has given up root, the process may no longer change its
        // groups. The supplementary groups go too, since one of them could still grant access to
        // the file.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return 3;
        uint32_t value = 0;
        // Success is the error here: the hive belongs to another user with mode 0600, so a read
        // that works means the set-up is wrong.
        if (CRegistry::GetDword(HKCU, kSettings, "WinPos", value))
            return 4;
        // The write has to fail as well, even though the directory would let this user put a new
        // file in place of the old one.
        if (CRegistry::SetDword(HKCU, kSettings, "WinPos", 7))
            return 5;
        return 0;
    }
    return 1;
}

} // namespace

// QtTest runs the private slots in the order declared, takes the rows of a test from the slot with
// the same name plus _data, and calls init() and cleanup() around each row. Tests therefore start
// with an empty directory and must not count on values left by an earlier one.
class tst_Registry : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void handWrittenFileKeepsItsContent_data();
    void handWrittenFileKeepsItsContent();
    void damagedLinesAreKeptAndReported_data();
    void damagedLinesAreKeptAndReported();
    void unusableFileIsNeverReplaced_data();
    void unusableFileIsNeverReplaced();
    void unreadableFileIsNeverReplaced();
    void rewriteKeepsModeAndOwner();
    void concurrentWritersLoseNothing();
    void changeByAnotherWriterIsSeen_data();
    void changeByAnotherWriterIsSeen();
    void keysAndNamesIgnoreCase();
    void enumeration();
    void deleteValue();
    void rejectedWrites_data();
    void rejectedWrites();
    void systemHiveNames_data();
    void systemHiveNames();
    void systemHiveInterfaces();
    void writeToSystemHiveCreatesTheFile();
    void hiveFileReplacesSystemAnswers();

private:
    QString Path(const QString &name) const { return m_dir->path() + '/' + name; }
    // The file names and the Korrimat folder must match what CRegistry builds below
    // XDG_CONFIG_HOME; otherwise the hand-written files would go unread.
    QString HivePath(RegHive hive) const
    {
        return Path(hive == HKCU ? "Korrimat/HKEY_CURRENT_USER.reg"
                                 : "Korrimat/HKEY_LOCAL_MACHINE.reg");
    }
    QByteArray ReadFile(const QString &path) const;
    void WriteFile(const QString &path, const QByteArray &data) const;
    // A fresh file, so the registry reads it anew.
    void RewriteHive(RegHive hive) const;

    // Owns the directory of the current test row; destroying it deletes the hive files and the
    // fake system files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A file that cannot be opened gives an empty array, just like an empty file, so a test that cares
// about the difference asks QFile::exists().
QByteArray tst_Registry::ReadFile(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// By default a failed check in here marks the test as failed but returns from this helper alone,
// so the calling test carries on.
void tst_Registry::WriteFile(const QString &path, const QByteArray &data) const
{
    // QFile does not create folders, and paths such as net/eth0/ifindex need two of them.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

void tst_Registry::RewriteHive(RegHive hive) const
{
    const QByteArray data = ReadFile(HivePath(hive));
    // The content must already be in memory at this point. Removing the file first makes
    // WriteFile() create a new one rather than truncate the old one.
    QVERIFY(QFile::remove(HivePath(hive)));
    WriteFile(HivePath(hive), data);
}

void tst_Registry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The environment belongs to the whole process, so the value from the previous row must be
    // replaced before the registry is used again.
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
    // The system hive reads only what a test gives it.
    qputenv("KORRIMAT_HOSTNAME", "testhost");
    // None of these three paths exists yet. A test that wants resolver, route or interface data
    // writes it; for the others the system has nothing to tell.
    qputenv("KORRIMAT_RESOLV_CONF", Path("resolv.conf").toLocal8Bit());
    qputenv("KORRIMAT_PROC_ROUTE", Path("route").toLocal8Bit());
    qputenv("KORRIMAT_SYS_NET", Path("net").toLocal8Bit());
}

void tst_Registry::cleanup()
{
    // Runs after failed rows too, so a broken test leaves no directory behind.
    m_dir.reset();
}

void tst_Registry::roundTrip_data()
{
    // Picks the setter and the getter in roundTrip(). A row fills the value column of its type and
    // leaves the others at zero or empty.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint>("dword");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("list");
    QTest::addColumn<QByteArray>("line"); // as the file must hold it

    // The line feed at the end of the expected line is part of the check: nothing may follow the
    // value. 12 is written as eight lower-case hex digits, 0000000c.
    QTest::newRow("dword") << "dword" << QByteArray("TimeOut") << 12u << QByteArray()
                           << QByteArrayList() << QByteArray("\"TimeOut\"=dword:0000000c\n");
    QTest::newRow("dword all bits") << "dword" << QByteArray("Max") << 0xFFFFFFFFu << QByteArray()
                                    << QByteArrayList() << QByteArray("\"Max\"=dword:ffffffff\n");
    // Backslash and quote each get a backslash in front, so C:\dir "x" is stored as C:\\dir \"x\".
    QTest::newRow("string with escapes")
        << "string" << QByteArray("Path") << 0u << QByteArray("C:\\dir \"x\"") << QByteArrayList()
        << QByteArray("\"Path\"=\"C:\\\\dir \\\"x\\\"\"\n");
    // These bytes are not valid UTF-8. They must reach the file unchanged, which a detour through
    // QString would not ensure.
    QTest::newRow("string non-ASCII bytes")
        << "string" << QByteArray("Voice") << 0u << QByteArray("caf\xe9 \xff\x01")
        << QByteArrayList() << QByteArray("\"Voice\"=\"caf\xe9 \xff\x01\"\n");
    // An empty string is a value of its own: the getter has to succeed and return "", not report
    // the value as missing.
    QTest::newRow("empty string") << "string" << QByteArray("MAILTO") << 0u << QByteArray("")
                                  << QByteArrayList() << QByteArray("\"MAILTO\"=\"\"\n");
    // A quoted string cannot hold a line break, so it goes as hex(1): a, LF, b, NUL.
    QTest::newRow("string with line feed")
        << "string" << QByteArray("Multi") << 0u << QByteArray("a\nb") << QByteArrayList()
        << QByteArray("\"Multi\"=hex(1):61,0a,62,00\n");
    // The empty name stands for the default value of the key, written as an unquoted @. The
    // leading line feed in the expectation pins it to the start of a line.
    QTest::newRow("default value") << "string" << QByteArray("") << 0u << QByteArray("x")
                                   << QByteArrayList() << QByteArray("\n@=\"x\"\n");
    QTest::newRow("name with escapes")
        << "dword" << QByteArray("a\"b\\c") << 1u << QByteArray() << QByteArrayList()
        << QByteArray("\"a\\\"b\\\\c\"=dword:00000001\n");
    // a b NUL  c e9 NUL  NUL (end of list)
    QTest::newRow("list") << "list" << QByteArray("Bind") << 0u << QByteArray()
                          << QByteArrayList{"ab", "c\xe9"}
                          << QByteArray("\"Bind\"=hex(7):61,62,00,63,e9,00,00\n");
    // Without strings just the NUL that ends the list remains, so one 00 byte tells an empty list
    // from a missing value.
    QTest::newRow("empty list") << "list" << QByteArray("None") << 0u << QByteArray()
                                << QByteArrayList() << QByteArray("\"None\"=hex(7):00\n");
    // 30 bytes of "x" plus NULs: the line breaks after 21 bytes and goes on indented.
    QTest::newRow("long list continues")
        << "list" << QByteArray("Long") << 0u << QByteArray()
        << QByteArrayList{QByteArray(30, 'x'), "\"\\"}
        << QByteArray("\"Long\"=hex(7):78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,78,"
                      "78,78,\\\n  78,78,78,78,78,78,78,78,78,00,22,5c,00,00\n");
}

void tst_Registry::roundTrip()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, name);
    QFETCH(uint, dword);
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, list);
    QFETCH(QByteArray, line);

    std::vector<std::string> strings;
    for (const QByteArray &s : list)
        strings.push_back(s.toStdString());
    const std::string n = name.toStdString();
    if (type == "dword")
        QVERIFY(CRegistry::SetDword(HKCU, kSettings, n, dword));
    else if (type == "string")
        QVERIFY(CRegistry::SetString(HKCU, kSettings, n, text.toStdString()));
    else
        QVERIFY(CRegistry::SetStringList(HKCU, kSettings, n, strings));

    const QByteArray file = ReadFile(HivePath(HKCU));
    // The file must begin with the header and a single blank line, followed by the section spelled
    // as in kSettings.
    QVERIFY2(
        file.startsWith("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korrimat\\Kastrel\\Settings]"),
        file.constData());
    QVERIFY2(file.contains(line), file.constData());

    // Without this the getters below could answer from what the setters left in memory, and a
    // fault in reading the text would go unnoticed.
    RewriteHive(HKCU);
    uint32_t d = 0;
    std::string s;
    std::vector<std::string> l;
    // All three getters run on each row, and just the one of the stored type may succeed. The
    // string with a line feed is the telling case: it lies in the file as hex(1), yet must come
    // back as a string and not as a list.
    QCOMPARE(CRegistry::GetDword(HKCU, kSettings, n, d), type == "dword");
    QCOMPARE(CRegistry::GetString(HKCU, kSettings, n, s), type == "string");
    QCOMPARE(CRegistry::GetStringList(HKCU, kSettings, n, l), type == "list");
    if (type == "dword")
        QCOMPARE(d, dword);
    else if (type == "string")
        QCOMPARE(QByteArray::fromStdString(s), text);
    else
        QCOMPARE(l, strings);
}

void tst_Registry::handWrittenFileKeepsItsContent_data()
{
    // The same text runs with both line endings, since new lines must follow the ending the file
    // already uses.
    QTest::addColumn<bool>("crlf");
    QTest::newRow("LF") << false;
    QTest::newRow("CR LF") << true;
}

void tst_Registry::handWrittenFileKeepsItsContent()
{
    QFETCH(bool, crlf);
    // Mixes what the class can answer with what it merely has to carry along: a comment, types
    // without a getter, a continued line, and extra blanks around an equals sign.
    const QByteArray input = "REGEDIT4\n"
                             "\n"
                             "; written by hand\n"
                             "[HKEY_CURRENT_USER\\Software\\Korrimat\\Kastrel\\Settings]\n"
                             "\"WinPos\"=dword:00320032\n"
                             "\"Binary\"=hex:01,02,03\n"
                             "\"Expand\"=hex(2):25,50,41,54,48,25,00\n"
                             "\"List\"=hex(7):61,6c,70,68,61,00,62,\\\n"
                             "  65,74,61,00,00\n"
                             "\"Width\"=hex(4):80,02,00,00\n"
                             "@=\"default\"\n"
                             "\"PREHOST\"  =  \"local1\"\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Software\\Korrimat\\Zentaro\\Settings]\n"
                             "\"PRECOMMU\"=\"public\"\n";
    WriteFile(HivePath(HKCU), Lf(input, crlf));

    uint32_t d = 0;
    std::string s;
    std::vector<std::string> l;
    QVERIFY(CRegistry::GetDword(HKCU, kSettings, "WinPos", d));
    QCOMPARE(d, 0x00320032u);
    QVERIFY(CRegistry::GetDword(HKCU, kSettings, "Width", d));
    // hex(4) holds a dword with its low byte first: 80,02,00,00 is 0x00000280, which is 640.
    QCOMPARE(d, 640u);
    QVERIFY(CRegistry::GetStringList(HKCU, kSettings, "List", l));
    // The backslash joins the two lines before the bytes are split at the NULs: 61,6c,70,68,61,00
    // gives alpha, 62 and then 65,74,61,00 give beta, and the last 00 ends the list.
    QCOMPARE(l, (std::vector<std::string>{"alpha", "beta"}));
    QVERIFY(CRegistry::GetString(HKCU, kSettings, "", s));
    QCOMPARE(s, "default");
    QVERIFY(CRegistry::GetString(HKCU, kSettings, "PREHOST", s));
    QCOMPARE(s, "local1");
    // A hex(2) value is not passed off as a plain string, and three bytes of plain hex are not a
    // dword.
    QVERIFY(!CRegistry::GetString(HKCU, kSettings, "Expand", s));
    QVERIFY(!CRegistry::GetDword(HKCU, kSettings, "Binary", d));
    // Enumeration follows the order of the file and includes values no getter accepts, with the
    // default value as an empty name.
    QCOMPARE(
        CRegistry::EnumValueNames(HKCU, kSettings),
        (std::vector<std::string>{"WinPos", "Binary", "Expand", "List", "Width", "", "PREHOST"}));

    // Three kinds of change in a row: a value replaced where it stands, a value added to an
    // existing section, and a value whose section does not exist yet.
    QVERIFY(CRegistry::SetDword(HKCU, kSettings, "WinPos", 0x10));
    QVERIFY(
        CRegistry::SetString(HKCU, "Software\\Korrimat\\Zentaro\\Settings", "PREHOST", "10.1.2.3"));
    QVERIFY(CRegistry::SetString(HKCU, "Software\\Korrimat\\Kastrel\\Recent File List", "File1",
                                 "/tmp/a.ksm"));
    // The expectation is the input with those three edits, so a comment, blank or unknown value
    // that got reformatted would fail the final comparison.
    QByteArray expected = input;
    expected.replace("dword:00320032", "dword:00000010");
    expected += "\"PREHOST\"=\"10.1.2.3\"\n"
                "\n"
                "[HKEY_CURRENT_USER\\Software\\Korrimat\\Kastrel\\Recent File List]\n"
                "\"File1\"=\"/tmp/a.ksm\"\n"
                "\n";
    // The conversion covers the appended lines too, so with CR LF input they must also end in CR
    // LF.
    QCOMPARE(ReadFile(HivePath(HKCU)), Lf(expected, crlf));
}

void tst_Registry::damagedLinesAreKeptAndReported_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("addedHeader"); // what a rewrite puts in front

    // Each damaged line sits between two good ones. Before shows that the section was entered,
    // After that reading resumes right behind the damage.
    const QByteArray head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n"
                            "\"Before\"=dword:00000001\n";
    const QByteArray tail = "\"After\"=dword:00000002\n";
    // No row made here expects an added header, as head already starts with one.
    const auto row = [&](const char *name, const QByteArray &damaged) {
        QTest::newRow(name) << head + damaged + '\n' + tail << QByteArray();
    };
    row("free text", "this is no registry line");
    // One digit more than a dword has: 0x123456789 needs 33 bits. It must be refused rather than
    // cut to 32 bits.
    row("dword with nine digits", "\"Count\"=dword:123456789");
    row("dword not hex", "\"Count\"=dword:xyz");
    row("unterminated string", "\"Name\"=\"open");
    row("unterminated name", "\"Name=dword:00000001");
    row("no equals sign", "\"Name\" dword:00000001");
    row("bad hex byte", "\"Bytes\"=hex:01,zz");
    // The backslash promises more bytes, but the next line is the After value. That line must
    // still count as a value and not be swallowed as a continuation.
    row("hex continued by a value", "\"List\"=hex(7):61,00,\\");
    row("deletion marker", "\"Gone\"=-");
    // The length is given because the text contains a NUL, at which the constructor would
    // otherwise stop.
    row("binary junk", QByteArray("\x01\x02\xff\x00zz\x80", 7));
    // X follows a broken section line, so it belongs to no key; the test asks for it under
    // Software\Other and must not find it.
    QTest::newRow("key without bracket")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other\n\"X\"=dword:00000005\n"
           "[HKEY_CURRENT_USER\\Software\\Test]\n\"Before\"=dword:00000001\n" +
               tail
        << QByteArray();
    // The value below the deletion line says 9 and the one in the proper section 1. Reading 1
    // shows that the former was not taken into the key.
    QTest::newRow("key deletion")
        << "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Test]\n\"Before\"=dword:00000009\n"
           "[HKEY_CURRENT_USER\\Software\\Test]\n\"Before\"=dword:00000001\n" +
               tail
        << QByteArray();
    QTest::newRow("value outside any key")
        << "REGEDIT4\n\"Before\"=dword:00000009\n\n[HKEY_CURRENT_USER\\Software\\Test]\n"
           "\"Before\"=dword:00000001\n" +
               tail
        << QByteArray();
    // The file ends in the middle of a continued value and without a line feed, so the rewrite has
    // to add one.
    QTest::newRow("hex continued past the end")
        << head + tail + "\"Last\"=hex(7):61,\\" << QByteArray();
    // A file without the header is still read, and the first write puts the header and a blank
    // line in front.
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\Software\\Test]\n"
                                             "\"Before\"=dword:00000001\n") +
                                      tail
                               << QByteArray("REGEDIT4\n\n");
}

void tst_Registry::damagedLinesAreKeptAndReported()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, addedHeader);
    WriteFile(HivePath(HKCU), input);
    const std::string key = "Software\\Test";

    // Must come before the first read, which is what logs the warning. If no such message appears,
    // QtTest fails the row.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line \\d+: .*kept as it is"));
    uint32_t d = 0;
    QVERIFY(CRegistry::GetDword(HKCU, key, "Before", d));
    QCOMPARE(d, 1u);
    QVERIFY(CRegistry::GetDword(HKCU, key, "After", d));
    QCOMPARE(d, 2u);
    QVERIFY(!CRegistry::GetDword(HKCU, key, "Count", d));
    QVERIFY(!CRegistry::GetDword(HKCU, "Software\\Other", "X", d));

    QVERIFY(CRegistry::SetDword(HKCU, key, "Before", 3));
    QByteArray expected = input;
    // The search text includes the number 1, so the stray Before lines that say 9 stay in the
    // expectation as they were.
    expected.replace("\"Before\"=dword:00000001", "\"Before\"=dword:00000003");
    if (!expected.endsWith('\n'))
        expected += '\n';
    QCOMPARE(ReadFile(HivePath(HKCU)), addedHeader + expected);
}

void tst_Registry::unusableFileIsNeverReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory") << "directory";
    QTest::newRow("UTF-16 text") << "utf16";
    QTest::newRow("too large") << "large";
}

void tst_Registry::unusableFileIsNeverReplaced()
{
    QFETCH(QString, kind);
    const QString path = HivePath(HKCU);
    QByteArray content;
    if (kind == "directory") {
        // A folder in the place of the hive file can be neither read nor overwritten as a file.
        QVERIFY(QDir().mkpath(path));
    } else {
        // The UTF-16 sample needs its length of 8, as each of its letters is followed by a NUL.
        // The large one is well-formed registry text of 16777229 bytes, so its size is the one
        // reason to refuse it.
        if (kind == "utf16")
            content = QByteArray("\xff\xfeR\0E\0G\0", 8);
        else
            content = "REGEDIT4\n\n; " + QByteArray(16 * 1024 * 1024, 'x') + '\n';
        WriteFile(path, content);
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left as it is"));
    uint32_t d = 0;
    QVERIFY(!CRegistry::GetDword(HKCU, kSettings, "WinPos", d));
    // The read and the write warn in different words: the first leaves the file alone, the second
    // says that the change was dropped.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not changed"));
    QVERIFY(!CRegistry::SetDword(HKCU, kSettings, "WinPos", 1));
    // The return value is not enough; the path must still hold the same folder or the same bytes.
    if (kind == "directory")
        QVERIFY(QFileInfo(path).isDir());
    else
        QVERIFY(ReadFile(path) == content);
}

void tst_Registry::unreadableFileIsNeverReplaced()
{
    // The file is valid before access is taken away, so a refusal later on can come from the
    // permissions alone.
    QVERIFY(CRegistry::SetDword(HKCU, kSettings, "WinPos", 1));
    const QByteArray before = ReadFile(HivePath(HKCU));
    if (geteuid() == 0) {
        // Root reads everything, so the refusal is shown by a process that cannot.
        QVERIFY(chmod(m_dir->path().toLocal8Bit(), 0777) == 0);
        // With both folders open to everybody the child could replace the file. Refusing to do so
        // is then the registry's own decision and not the work of the folder's mode.
        QVERIFY(chmod(Path("Korrimat").toLocal8Bit(), 0777) == 0);
        QVERIFY(chmod(HivePath(HKCU).toLocal8Bit(), 0600) == 0);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--helper", "as-nobody"});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray errors = child.readAllStandardError();
        // Code 0 means that the read and the write were both refused. 3 means the rights could not
        // be dropped, 4 that the read worked, 5 that the write did.
        QVERIFY2(child.exitCode() == 0, errors.constData());
        QVERIFY2(errors.contains("Permission denied"), errors.constData());
    } else {
        QVERIFY(chmod(HivePath(HKCU).toLocal8Bit(), 0) == 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Permission denied"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not changed"));
        QVERIFY(!CRegistry::SetDword(HKCU, kSettings, "WinPos", 7));
        // The mode has to be restored first, or ReadFile() below would return an empty array and
        // the comparison would fail.
        QVERIFY(chmod(HivePath(HKCU).toLocal8Bit(), 0600) == 0);
    }
    QCOMPARE(ReadFile(HivePath(HKCU)), before);
}

void tst_Registry::rewriteKeepsModeAndOwner()
{
    QVERIFY(CRegistry::SetDword(HKCU, kSettings, "WinPos", 1));
    const QByteArray path = HivePath(HKCU).toLocal8Bit();
    struct stat st;
    QVERIFY(stat(path, &st) == 0);
    // A newly created hive is private to its user. The mask drops the file type bits, which
    // st_mode holds as well.
    QCOMPARE(st.st_mode & 07777, 0600u);
    // Root can give the file to another user and so check that the owner survives a rewrite. An
    // ordinary user cannot, and compares with its own id.
    const uid_t owner = geteuid() == 0 ? kNobody : geteuid();
    // 0640 differs from the mode of a new file, so a rewrite that forgot to carry the mode over
    // would show up as 0600.
    QVERIFY(chmod(path, 0640) == 0);
    if (geteuid() == 0)
        QVERIFY(chown(path, kNobody, kNobody) == 0);

    QVERIFY(CRegistry::SetDword(HKCU, kSettings, "WinPos", 2));
    QVERIFY(stat(path, &st) == 0);
    QCOMPARE(st.st_mode & 07777, 0640u);
    QCOMPARE(st.st_uid, owner);
    // Makes sure that the file was really written again; otherwise the mode and owner checks would
    // prove nothing.
    QVERIFY(ReadFile(HivePath(HKCU)).contains("dword:00000002"));
}

void tst_Registry::concurrentWritersLoseNothing()
{
    // Two processes and two threads write this many values each, so 240 must be there at the end.
    // Names differ by prefix, so a missing one means that one writer overwrote the work of
    // another.
    constexpr int kCount = 60;
    const QStringList processPrefixes = {"p", "q"};
    const std::vector<std::string> threadPrefixes = {"s", "t"};

    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString &prefix : processPrefixes) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->start(QCoreApplication::applicationFilePath(),
                               {"--helper", "write", prefix, QString::number(kCount)});
        // The children must be running before the threads begin, or the writers might not overlap.
        QVERIFY(children.back()->waitForStarted());
    }
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (const std::string &prefix : threadPrefixes) {
        // The threads count failures instead of using QVERIFY, which would merely return from the
        // lambda. The counter is atomic because both threads may raise it.
        threads.emplace_back([&failures, prefix] {
            for (int i = 0; i < kCount; ++i) {
                uint32_t d = 0;
                // p0 may not be written yet, so the result is ignored; the call is there to make
                // reads and writes meet.
                CRegistry::GetDword(HKCU, kSettings, "p0", d); // readers run alongside
                if (!CRegistry::SetDword(HKCU, kSettings, prefix + std::to_string(i), uint32_t(i)))
                    ++failures;
            }
        });
    }
    // No check that can return may stand between starting the threads and this loop: destroying a
    // thread that has not been joined ends the program.
    for (std::thread &t : threads)
        t.join();
    for (auto &child : children) {
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitCode(), 0);
    }
    QCOMPARE(failures.load(), 0);

    std::vector<std::string> prefixes = threadPrefixes;
    for (const QString &p : processPrefixes)
        prefixes.push_back(p.toStdString());
    for (const std::string &prefix : prefixes) {
        for (int i = 0; i < kCount; ++i) {
            // Starts with a number that no writer stores, so a getter that reports success without
            // filling it in cannot pass.
            uint32_t d = ~0u;
            const std::string name = prefix + std::to_string(i);
            QVERIFY2(CRegistry::GetDword(HKCU, kSettings, name, d), name.c_str());
            QCOMPARE(d, uint32_t(i));
        }
    }
    // The exact count also rules out values that were stored twice or under a damaged name.
    QCOMPARE(CRegistry::EnumValueNames(HKCU, kSettings).size(), prefixes.size() * kCount);
}

void tst_Registry::changeByAnotherWriterIsSeen_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced file") << false;
    QTest::newRow("same file, same size") << true;
}

void tst_Registry::changeByAnotherWriterIsSeen()
{
    QFETCH(bool, inPlace);
    QVERIFY(CRegistry::SetDword(HKCU, kSettings, "WinPos", 1));
    uint32_t d = 0;
    // This read gives the registry the chance to keep the content in memory, so the second read
    // has to notice that it is out of date.
    QVERIFY(CRegistry::GetDword(HKCU, kSettings, "WinPos", d));
    QCOMPARE(d, 1u);

    QByteArray data = ReadFile(HivePath(HKCU));
    data.replace("dword:00000001", "dword:00000002");
    if (inPlace) {
        QFile f(HivePath(HKCU));
        // Opened without truncation and with text of equal length, so the file keeps its identity
        // and its size; neither can give the change away. f closes at the end of the block, which
        // flushes the data before the next read.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(data), data.size());
    } else {
        QVERIFY(QFile::remove(HivePath(HKCU)));
        WriteFile(HivePath(HKCU), data);
    }
    QVERIFY(CRegistry::GetDword(HKCU, kSettings, "WinPos", d));
    QCOMPARE(d, 2u);
}

void tst_Registry::keysAndNamesIgnoreCase()
{
    QVERIFY(CRegistry::SetDword(HKCU, kSettings, "WinPos", 1));
    uint32_t d = 0;
    QVERIFY(CRegistry::GetDword(HKCU, "SOFTWARE\\korrimat\\KASTREL\\settings", "winpos", d));
    QCOMPARE(d, 1u);
    // One backslash at the start and one at the end of a key are tolerated, unlike an empty part
    // in the middle, which rejectedWrites() covers.
    QVERIFY(CRegistry::GetDword(HKCU, "\\" + kSettings + "\\", "WinPos", d));

    // Writing in another spelling must update the existing value and leave the spelling of key and
    // name in the file alone.
    QVERIFY(CRegistry::SetDword(HKCU, "software\\KORRIMAT\\kastrel\\SETTINGS", "WINPOS", 2));
    // The new key takes over the spelling of the parts that exist already: software\KORRIMAT is
    // written as Software\Korrimat, and the rest as given.
    QVERIFY(CRegistry::SetString(HKCU, "software\\KORRIMAT\\Zentaro\\Settings", "PREHOST", "h"));
    QCOMPARE(ReadFile(HivePath(HKCU)),
             QByteArray("REGEDIT4\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Korrimat\\Kastrel\\Settings]\n"
                        "\"WinPos\"=dword:00000002\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software\\Korrimat\\Zentaro\\Settings]\n"
                        "\"PREHOST\"=\"h\"\n"
                        "\n"));
}

void tst_Registry::enumeration()
{
    // Holds the Settings key in two sections, one path in two spellings, and a value as both a and
    // A, so that the lists below must merge them.
    WriteFile(HivePath(HKCU), "REGEDIT4\n\n"
                              "[HKEY_CURRENT_USER\\Software]\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Korrimat\\Kastrel\\Settings]\n"
                              "\"B\"=dword:00000001\n"
                              "\"a\"=\"x\"\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Korrimat\\Zentaro\\Settings]\n\n"
                              "[HKEY_CURRENT_USER\\software\\KORRIMAT\\kastrel\\Recent File List]\n"
                              "\"File1\"=\"f\"\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Korrimat\\Kastrel\\Settings]\n"
                              "\"A\"=dword:00000002\n"
                              "\"C\"=dword:00000003\n");
    using Names = std::vector<std::string>;
    // The empty key is the root of the hive. Its five sections start with the same part in two
    // spellings, which must give one entry.
    QCOMPARE(CRegistry::EnumKeys(HKCU, ""), Names{"Software"});
    QCOMPARE(CRegistry::EnumKeys(HKCU, "software\\korrimat"), (Names{"Kastrel", "Zentaro"}));
    QCOMPARE(CRegistry::EnumKeys(HKCU, "Software\\Korrimat\\Kastrel"),
             (Names{"Settings", "Recent File List"}));
    QCOMPARE(CRegistry::EnumKeys(HKCU, kSettings), Names{});
    QCOMPARE(CRegistry::EnumKeys(HKCU, "Software\\Nowhere"), Names{});
    // A in the second section is the same value as a, so it keeps the first spelling and place
    // while C is appended.
    QCOMPARE(CRegistry::EnumValueNames(HKCU, kSettings), (Names{"B", "a", "C"}));
    QCOMPARE(CRegistry::EnumValueNames(HKCU, "Software\\Korrimat"), Names{});

    // Of two sections of one key the later line wins, as an import would have it.
    uint32_t d = 0;
    QVERIFY(CRegistry::GetDword(HKCU, kSettings, "a", d));
    QCOMPARE(d, 2u);

    // This key has no section of its own; it exists because other keys lie below it.
    QVERIFY(CRegistry::KeyExists(HKCU, "Software\\Korrimat"));
    QVERIFY(CRegistry::KeyExists(HKCU, "Software\\Korrimat\\Zentaro\\Settings"));
    QVERIFY(!CRegistry::KeyExists(HKCU, "Software\\Korrimat\\Zentaro\\Settings\\More"));
    // Parts of a key are compared whole: Korr is the start of Korrimat but not a key.
    QVERIFY(!CRegistry::KeyExists(HKCU, "Software\\Korr"));
    QVERIFY(CRegistry::CreateKey(HKCU, "Software\\Korrimat\\Dovrik"));
    QVERIFY(CRegistry::KeyExists(HKCU, "software\\korrimat\\dovrik"));
    // A key without values is stored as an empty section, set off by a blank line on both sides.
    QVERIFY(ReadFile(HivePath(HKCU))
                .endsWith("\n\n[HKEY_CURRENT_USER\\Software\\Korrimat\\Dovrik]\n\n"));
}

void tst_Registry::deleteValue()
{
    QVERIFY(CRegistry::SetDword(HKCU, kSettings, "WinPos", 1));
    QVERIFY(CRegistry::SetString(HKCU, kSettings, "VOICE", "en"));
    // Deleting ignores case like the other calls, and the neighbour VOICE must survive it.
    QVERIFY(CRegistry::DeleteValue(HKCU, kSettings, "winpos"));
    uint32_t d = 0;
    std::string s;
    QVERIFY(!CRegistry::GetDword(HKCU, kSettings, "WinPos", d));
    QVERIFY(CRegistry::GetString(HKCU, kSettings, "VOICE", s));
    // Deleting what is not there reports false, whether the value or the whole key is missing.
    QVERIFY(!CRegistry::DeleteValue(HKCU, kSettings, "WinPos"));
    QVERIFY(!CRegistry::DeleteValue(HKCU, "Software\\Nowhere", "WinPos"));
    QVERIFY(!ReadFile(HivePath(HKCU)).contains("WinPos"));
}

void tst_Registry::rejectedWrites_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("strings");

    const QByteArray key = QByteArray::fromStdString(kSettings);
    // A line feed would split the section line in two, and the rest would be read as a line of its
    // own.
    QTest::newRow("line feed in key")
        << "dword" << QByteArray("Software\nX") << QByteArray("N") << QByteArrayList();
    QTest::newRow("empty key part")
        << "dword" << QByteArray("Software\\\\X") << QByteArray("N") << QByteArrayList();
    QTest::newRow("line feed in name") << "dword" << key << QByteArray("a\nb") << QByteArrayList();
    QTest::newRow("NUL in string")
        << "string" << key << QByteArray("N") << QByteArrayList{QByteArray("a\0b", 3)};
    // In the stored form an empty string looks like the end of the list: a, empty, b would be
    // 61,00,00,62,00,00, and reading would stop after a.
    QTest::newRow("empty string in list")
        << "list" << key << QByteArray("N") << QByteArrayList{"a", "", "b"};
    QTest::newRow("NUL in list") << "list" << key << QByteArray("N")
                                 << QByteArrayList{QByteArray("a\0b", 3)};
}

void tst_Registry::rejectedWrites()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, strings);
    std::vector<std::string> list;
    for (const QByteArray &s : strings)
        list.push_back(s.toStdString());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be stored|not stored"));
    // Starts as true, so the check below depends on the setter reporting false. Rows of type
    // string must supply one string, as list[0] is read.
    bool stored = true;
    if (type == "dword")
        stored = CRegistry::SetDword(HKCU, key.toStdString(), name.toStdString(), 1);
    else if (type == "string")
        stored = CRegistry::SetString(HKCU, key.toStdString(), name.toStdString(), list[0]);
    else
        stored = CRegistry::SetStringList(HKCU, key.toStdString(), name.toStdString(), list);
    QVERIFY(!stored);
    // The refusal must come before anything is written, so not even an empty hive file may appear.
    QVERIFY(!QFile::exists(HivePath(HKCU)));
}

void tst_Registry::systemHiveNames_data()
{
    QTest::addColumn<QByteArray>("hostName");
    QTest::addColumn<QByteArray>("resolvConf"); // empty: no file
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<QByteArray>("nameServers");

    // The host name is split at its first dot, and the domain found there wins over the search
    // line.
    QTest::newRow("domain from the host name")
        << QByteArray("alpha.example.test")
        << QByteArray("nameserver 10.0.0.1\nsearch other.test\n") << QByteArray("alpha")
        << QByteArray("example.test") << QByteArray("10.0.0.1");
    // Without a dot in the host name the first search entry is the domain. The addresses are
    // joined by commas, and ::1 is dropped.
    QTest::newRow("domain from search, IPv4 servers only")
        << QByteArray("beta")
        << QByteArray("# resolver\nnameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver ::1\n"
                      "options edns0\nsearch corp.test lab.test\n")
        << QByteArray("beta") << QByteArray("corp.test") << QByteArray("10.0.0.1,10.0.0.2");
    // The last of the two lines counts and loses its final dot. Without a nameserver line the
    // value still exists, as an empty string.
    QTest::newRow("the later of search and domain")
        << QByteArray("gamma") << QByteArray("search a.test\ndomain b.test.\n")
        << QByteArray("gamma") << QByteArray("b.test") << QByteArray("");
    QTest::newRow("no resolver file") << QByteArray("delta") << QByteArray() << QByteArray("delta")
                                      << QByteArray("") << QByteArray("");
}

void tst_Registry::systemHiveNames()
{
    QFETCH(QByteArray, hostName);
    QFETCH(QByteArray, resolvConf);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, domain);
    QFETCH(QByteArray, nameServers);
    qputenv("KORRIMAT_HOSTNAME", hostName);
    if (!resolvConf.isEmpty())
        WriteFile(Path("resolv.conf"), resolvConf);

    std::string s;
    QVERIFY(CRegistry::GetString(HKLM, kTcpip, "Hostname", s));
    QCOMPARE(QByteArray::fromStdString(s), host);
    QVERIFY(CRegistry::GetString(HKLM, kTcpip, "Domain", s));
    QCOMPARE(QByteArray::fromStdString(s), domain);
    QVERIFY(CRegistry::GetString(HKLM, kTcpip, "NameServer", s));
    QCOMPARE(QByteArray::fromStdString(s), nameServers);
    // Reading the system answers must not create the hive file, because from then on the file
    // alone would answer.
    QVERIFY(!QFile::exists(HivePath(HKLM)));
}

void tst_Registry::systemHiveInterfaces()
{
    // Interfaces in index order, those without one last; the loopback is left out by name and by
    // type.
    WriteFile(Path("net/eth0/ifindex"), "3\n");
    // The indexes run against the alphabet, so wlan0 (2) before eth0 (3) shows sorting by number.
    // dummy0 gets no ifindex file, and tun0 will appear in the routing table alone.
    WriteFile(Path("net/wlan0/ifindex"), "2\n");
    WriteFile(Path("net/lo/ifindex"), "1\n");
    WriteFile(Path("net/lo2/type"), "772\n");
    WriteFile(Path("net/dummy0/type"), "1\n");
    // Covers what must be sorted out: a route to a network rather than a default one, a route
    // whose flags 0002 lack the bit for being up, a name with a backslash, which would split a
    // key, and a line that is no route.
    WriteFile(
        Path("route"),
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t" +
            RouteHex("192.168.2.1") +
            "\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
            "eth0\t" +
            RouteHex("192.168.2.0") +
            "\t00000000\t0001\t0\t0\t0\tFFFFFF00\t0\t0\t0\n"
            "wlan0\t00000000\t" +
            RouteHex("10.0.0.254") +
            "\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
            "wlan0\t00000000\t" +
            RouteHex("10.0.0.1") +
            "\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
            "wlan0\t00000000\t" +
            RouteHex("10.0.0.9") +
            "\t0002\t0\t0\t10\t00000000\t0\t0\t0\n"
            "tun0\t00000000\t" +
            RouteHex("172.16.0.1") +
            "\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
            "bad\\if\t00000000\t" +
            RouteHex("172.16.0.2") +
            "\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
            "junk line\n");

    using List = std::vector<std::string>;
    List bind;
    QVERIFY(CRegistry::GetStringList(HKLM, kLinkage, "Bind", bind));
    QCOMPARE(bind,
             (List{"\\Device\\wlan0", "\\Device\\eth0", "\\Device\\dummy0", "\\Device\\tun0"}));
    // The key as discovery builds it from the Bind entry.
    const auto gateways = [](const std::string &device) {
        // The device comes with its leading backslash, so "\\eth0" gives
        // Services\eth0\Parameters\TCPIP. The return value is ignored, as an interface without a
        // gateway gives an empty list here either way.
        List list;
        CRegistry::GetStringList(
            HKLM, "SYSTEM\\CurrentControlSet\\Services" + device + "\\Parameters\\TCPIP",
            "DefaultGateway", list);
        return list;
    };
    QCOMPARE(gateways("\\eth0"), List{"192.168.2.1"});
    QCOMPARE(gateways("\\wlan0"), (List{"10.0.0.1", "10.0.0.254"}));
    QCOMPARE(gateways("\\tun0"), List{"172.16.0.1"});
    QCOMPARE(gateways("\\dummy0"), List{});
    // The key exists even though dummy0 has no gateway to report.
    QVERIFY(CRegistry::KeyExists(HKLM,
                                 "SYSTEM\\CurrentControlSet\\Services\\dummy0\\Parameters\\Tcpip"));
    // The interfaces follow Tcpip in the same order as in Bind, and again without the loopback and
    // the name with a backslash.
    QCOMPARE(CRegistry::EnumKeys(HKLM, "SYSTEM\\CurrentControlSet\\Services"),
             (List{"Tcpip", "wlan0", "eth0", "dummy0", "tun0"}));
}

void tst_Registry::writeToSystemHiveCreatesTheFile()
{
    WriteFile(Path("resolv.conf"), "nameserver 10.0.0.1\n");
    QVERIFY(!QFile::exists(HivePath(HKLM)));
    // The value has nothing to do with the network keys, yet this first write also saves the
    // current system answers in the new file.
    QVERIFY(CRegistry::SetDword(HKLM, "SOFTWARE\\Korrimat", "Installed", 1));
    QVERIFY(QFile::exists(HivePath(HKLM)));

    // What was read before stays, and from now on the file alone answers.
    WriteFile(Path("resolv.conf"), "nameserver 10.9.9.9\n");
    std::string s;
    QVERIFY(CRegistry::GetString(HKLM, kTcpip, "NameServer", s));
    // The resolver file now names another server, so the old address shows that the answer comes
    // from the hive file.
    QCOMPARE(s, "10.0.0.1");
    uint32_t d = 0;
    QVERIFY(CRegistry::GetDword(HKLM, "SOFTWARE\\Korrimat", "Installed", d));
    QCOMPARE(d, 1u);
    QVERIFY(ReadFile(HivePath(HKLM))
                .contains(
                    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters]\n"
                    "\"Hostname\"=\"testhost\"\n"));
}

void tst_Registry::hiveFileReplacesSystemAnswers()
{
    // Gives the system an address of its own, so the test can tell which source replied.
    WriteFile(Path("resolv.conf"), "nameserver 10.0.0.1\n");
    WriteFile(HivePath(HKLM),
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters]\n"
              "\"NameServer\"=\"10.5.5.5,10.6.6.6\"\n");
    std::string s;
    QVERIFY(CRegistry::GetString(HKLM, kTcpip, "NameServer", s));
    QCOMPARE(s, "10.5.5.5,10.6.6.6");
    // The host name is set in the environment, but values missing from the hive file are not
    // filled in from the system; the file replaces those answers as a whole.
    QVERIFY(!CRegistry::GetString(HKLM, kTcpip, "Hostname", s));
    std::vector<std::string> l;
    QVERIFY(!CRegistry::GetStringList(HKLM, kLinkage, "Bind", l));
}

int main(int argc, char **argv)
{
    // Decided before the test runner starts, so a helper run executes no tests and its exit code
    // comes from RunHelper() alone.
    if (argc >= 3 && std::string(argv[1]) == "--helper")
        return RunHelper(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return TestMain::Run<tst_Registry, QCoreApplication>(argc, argv, {.offscreen = false});
}

#include "tst_registry.moc"
