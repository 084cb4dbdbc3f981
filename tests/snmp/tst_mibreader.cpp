/*
 * Checks how MIB text becomes tokens, how names are looked up, and which tree nodes a MIB file
 * produces. A test writes a small text into one shared temporary folder, passes its path to
 * CFileParser or to BuildTree, and compares the tokens or nodes that come back. CTestTree supplies
 * the lookups by name that most of the tree checks use. The last two tests read the installed
 * standard modules, first whole and then randomly damaged, to show that reading ends in good time
 * with a normal result on input nobody prepared.
 */
#include "snmp/FileParser.h"
#include "snmp/MibTable.h"
#include "snmp/MibTree.h"
#include "tests/snmp/MibTestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tree with its reading members in reach.
class CTestTree : public CMibTree
{
public:
    using CMibTree::ExtractDepObjID;
    using CMibTree::LoadObjectFromFile;

    // The node of a name: its identifier, or "-" when the name has no node.
    QString ObjId(const char *name) const
    {
        // An unknown name makes FindItem return the root, which carries no data, so the null test
        // covers names that were never defined as well as definitions that were refused.
        const _TAGTreeData *data = GetItemData(FindItem(name));
        return data ? QString::fromStdString(data->m_strObjID) : QStringLiteral("-");
    }
    // Gives null for a name without a node, so callers test the pointer before reading fields
    // whenever the node is in question. The record belongs to the tree and must not be used after
    // it.
    const _TAGTreeData *Data(const char *name) const { return GetItemData(FindItem(name)); }
    QString Parent(const char *name) const
    {
        // The root's text is empty, so a top node such as iso gives an empty string here.
        return QString::fromStdString(GetItemText(GetParentItem(FindItem(name))));
    }
};

// What every test file starts with: mib-2 and the system and interfaces groups.
const QByteArray kPrologue = "mib-2 OBJECT IDENTIFIER ::= { mgmt 1 }\n"
                             "system OBJECT IDENTIFIER ::= { mib-2 1 }\n"
                             "interfaces OBJECT IDENTIFIER ::= { mib-2 2 }\n";

// The three blanks inside the quoted sentence are deliberate: objectTypeRecord expects them to
// come back as one. Changing the wording means changing the string expected there too.
const QByteArray kSysDescr = "sysDescr OBJECT-TYPE\n"
                             "    SYNTAX  DisplayString (SIZE (0..255))\n"
                             "    ACCESS  read-only\n"
                             "    STATUS  mandatory\n"
                             "    DESCRIPTION\n"
                             "            \"What the agent says   it is.\"\n"
                             "    ::= { system 1 }\n";

// Reads a file to its end and returns its tokens in order. A failure comes back as a one-entry
// list in angle brackets, so the caller's comparison prints the reason instead of a bare mismatch.
QStringList Tokens(const QString &path)
{
    CFileParser parser;
    QStringList tokens;
    if (!parser.Initialize(path.toLocal8Bit().constData()))
        return {QStringLiteral("<no file>")};
    std::string token;
    // GetToken returns the token's length, and 0 at the end of the file, which ends the loop. A
    // token can therefore never be empty.
    while (int n = parser.GetToken(token)) {
        // The returned length must agree with the string, or a caller relying on one of them would
        // see a different token from a caller relying on the other.
        if (n != int(token.size()))
            return {QStringLiteral("<length %1 of %2>").arg(n).arg(token.size())};
        tokens << QString::fromStdString(token);
    }
    parser.CloseFile();
    return tokens;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a _data partner runs
// once for each row the partner adds, and the row's name appears in the failure text.
class TestMibReader : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void longLineInPieces();
    void table();
    void builtInNodes();
    void definitions_data();
    void definitions();
    void objectTypeRecord();
    void startNode_data();
    void startNode();
    void extractDepObjID_data();
    void extractDepObjID();
    void standardModules();
    void damagedModules();

private:
    // Shared by all tests and removed with the test object. Rows of one test overwrite the same
    // file, so each must write its text before it reads.
    QTemporaryDir m_dir;
};

void TestMibReader::tokens_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("blanks and tabs separate")
        << QByteArray("  a \t b\t\tc  \n") << QStringList{"a", "b", "c"};
    QTest::newRow("empty and blank lines skipped")
        << QByteArray("\n\n   \n\t\nx\n\n") << QStringList{"x"};
    // Only white space splits tokens, so a brace touching a word stays part of it: "{system 1}"
    // gives the two tokens "{system" and "1}". The definition rows on braces further down depend
    // on this.
    QTest::newRow("braces need blanks") << QByteArray("{ system 1 } {system 1}")
                                        << QStringList{"{", "system", "1", "}", "{system", "1}"};
    QTest::newRow("comment line dropped whole")
        << QByteArray("a\n-- a comment with words\nb\n") << QStringList{"a", "b"};
    // Hyphens standing alone with words after them drop everything up to the line end, here "c"
    // and "d", and reading goes on with "e" on the next line.
    QTest::newRow("comment after a token drops the rest of the line")
        << QByteArray("a b -- c d\ne\n") << QStringList{"a", "b", "e"};
    // Here the hyphens are joined to the last word of the line, and that word is kept. A MIB text
    // ending a line this way hands the tree reader an extra token.
    QTest::newRow("single-word comment at line end is a token")
        << QByteArray("a --note\nb\n") << QStringList{"a", "--note", "b"};
    QTest::newRow("hyphens inside a token kept")
        << QByteArray("mib--2 x--\n") << QStringList{"mib--2", "x--"};
    // Files with Windows line ends must give the same tokens, otherwise the last name on each line
    // would carry a carriage return and never be found.
    QTest::newRow("carriage returns trimmed")
        << QByteArray("a b\r\nc\r\n") << QStringList{"a", "b", "c"};
    QTest::newRow("no final newline") << QByteArray("last") << QStringList{"last"};
    // The first GetToken already returns 0, so the list is empty. That differs from a file that
    // cannot be opened, for which Tokens returns its "<no file>" entry.
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestMibReader::tokens()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(Tokens(MibTestFiles::WriteFile(m_dir, QStringLiteral("tokens.txt"), text)), tokens);
}

// Shows that an over-long word is cut and nothing is lost: 3000 letters give pieces of 1199, 1199
// and 602. The blank after the third piece separates "tail" as usual, which makes four tokens.
void TestMibReader::longLineInPieces()
{
    // A line longer than 1199 characters is read in pieces of 1199, each a line of its own.
    const QByteArray text = QByteArray(3000, 'a') + " tail\n";
    const QStringList tokens = Tokens(MibTestFiles::WriteFile(m_dir, "long.txt", text));
    QCOMPARE(tokens.size(), 4);
    QCOMPARE(tokens[0].size(), MIB_LINE_SIZE - 1);
    QCOMPARE(tokens[1].size(), MIB_LINE_SIZE - 1);
    QCOMPARE(tokens[2], QString(3000 - 2 * (MIB_LINE_SIZE - 1), 'a'));
    QCOMPARE(tokens[3], QStringLiteral("tail"));

    // A parser whose file did not open must still be usable: GetToken returns 0 and clears the
    // caller's string, so the old text "stale" cannot be taken for a token.
    CFileParser parser;
    QCOMPARE(parser.Initialize("/nonexistent/mib.txt"), 0);
    std::string token = "stale";
    QCOMPARE(parser.GetToken(token), 0);
    QVERIFY(token.empty());
}

// Covers the name table on its own: 0 means not found, the first entry for a name wins, and upper
// and lower case are different names.
void TestMibReader::table()
{
    CMibTable table;
    // As 0 is the answer for an unknown name, it cannot serve as the stored value of a real entry.
    QCOMPARE(table.FindObjectData("system"), 0ul);
    table.AddObjectData("system", 7);
    table.AddObjectData("system", 8);
    table.AddObjectData("System", 9);
    QCOMPARE(table.FindObjectData("system"), 7ul);
    QCOMPARE(table.FindObjectData("System"), 9ul);
    // "ab" and "ba" share a bucket; names with bytes above 127 sum below zero.
    table.AddObjectData("ba", 3);
    // Where char is signed, each of these bytes counts as -23, so a sum over the name is -69. An
    // index taken from it must still land inside the table, and the name must be found again.
    table.AddObjectData("\xe9\xe9\xe9", 4);
    QCOMPARE(table.FindObjectData("ab"), 0ul);
    QCOMPARE(table.FindObjectData("ba"), 3ul);
    QCOMPARE(table.FindObjectData("\xe9\xe9\xe9"), 4ul);
    // The refused value 8 must not surface once 7 is gone: the name is simply unknown again and
    // can be added anew. "System" stays, so removal respects case too.
    table.RemoveObj("system");
    QCOMPARE(table.FindObjectData("system"), 0ul);
    QCOMPARE(table.FindObjectData("System"), 9ul);
    table.AddObjectData("system", 10);
    QCOMPARE(table.FindObjectData("system"), 10ul);
}

// A missing file makes BuildTree return 0, yet the tree is usable, because the nodes above every
// standard module are put in without any file.
void TestMibReader::builtInNodes()
{
    CTestTree tree;
    QCOMPARE(tree.BuildTree(m_dir.filePath("missing-mib.txt").toLocal8Bit().constData()), 0);
    // The root counts as a node, which makes ten. Item numbers of nodes read from a file therefore
    // begin at 10.
    QCOMPARE(tree.GetNodeCount(), size_t(1 + 9));
    const char *names[] = {"iso",  "org",          "dod",     "internet",   "directory",
                           "mgmt", "experimental", "private", "enterprises"};
    const char *ids[] = {"1",         "1.3",       "1.3.6",     "1.3.6.1",    "1.3.6.1.1",
                         "1.3.6.1.2", "1.3.6.1.3", "1.3.6.1.4", "1.3.6.1.4.1"};
    for (size_t i = 0; i < std::size(names); ++i) {
        QCOMPARE(tree.ObjId(names[i]), QString::fromLatin1(ids[i]));
        QCOMPARE(tree.Data(names[i])->m_bReadOnly, 1);
        QVERIFY(tree.Data(names[i])->m_strDescription.empty());
    }
    QCOMPARE(tree.Parent("iso"), QString());
    QCOMPARE(tree.Parent("enterprises"), QStringLiteral("private"));
    // The four are directory, mgmt, experimental and private. enterprises hangs one level lower,
    // under private.
    QCOMPARE(tree.GetChildItems(tree.FindItem("internet")).size(), size_t(4));
    // Neither system nor interfaces exists without a file, so there is no start node and the root
    // is returned in its place.
    QCOMPARE(tree.GetStartNode(), MIB_TREE_ROOT);
}

void TestMibReader::definitions_data()
{
    // Each row: the text after the prologue, then "name=identifier" for every name to check
    // ("-" when it must have no node).
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("sysDescr under system") << kSysDescr << QStringList{"sysDescr=1.3.6.1.2.1.1.1"};
    // The later text would move sysDescr to 1.3.6.1.2.1.1.9 and make it writable. The first
    // definition stands, so the order of modules in a joined file decides which one counts.
    QTest::newRow("second definition ignored")
        << kSysDescr + "sysDescr OBJECT-TYPE SYNTAX INTEGER ACCESS read-write ::= { system 9 }\n"
        << QStringList{"sysDescr=1.3.6.1.2.1.1.1"};
    QTest::newRow("second object identifier ignored")
        << QByteArray("system OBJECT IDENTIFIER ::= { mib-2 7 }\n")
        << QStringList{"system=1.3.6.1.2.1.1"};
    QTest::newRow("names differ by case")
        << QByteArray("sysname OBJECT IDENTIFIER ::= { system 50 }\n"
                      "sysName OBJECT IDENTIFIER ::= { system 5 }\n")
        << QStringList{"sysname=1.3.6.1.2.1.1.50", "sysName=1.3.6.1.2.1.1.5", "SYSNAME=-"};
    // The third comment line holds a complete access clause and closing braces. If it were read,
    // sysContact would end up at number 99 instead of 4.
    QTest::newRow("comment lines between clauses")
        << QByteArray("-- the contact\n"
                      "sysContact OBJECT-TYPE -- who looks after it\n"
                      "  SYNTAX DisplayString\n"
                      "  -- ACCESS read-write ::= { system 99 }\n"
                      "  ACCESS read-write\n"
                      "  ::= { system 4 }\n")
        << QStringList{"sysContact=1.3.6.1.2.1.1.4"};
    // Here the keyword is followed by FROM and the token before it is a module name. The reader
    // must get past this without creating nodes and still catch the real definition that follows.
    QTest::newRow("import list naming OBJECT-TYPE")
        << QByteArray("IMPORTS\n"
                      "    mgmt, NetworkAddress, IpAddress FROM RFC1155-SMI\n"
                      "    OBJECT-TYPE\n"
                      "            FROM RFC-1212;\n"
                      "ifNumber OBJECT-TYPE SYNTAX INTEGER ACCESS read-only\n"
                      "    ::= { interfaces 1 }\n")
        << QStringList{"ifNumber=1.3.6.1.2.1.2.1", "IpAddress=-", "FROM=-"};
    // "5}" arrives as a single token. It has to be accepted as number 5 and also as the end of the
    // definition, or sysServices would be swallowed.
    QTest::newRow("braces closed on the number")
        << QByteArray("sysName OBJECT IDENTIFIER ::= { system 5}\n"
                      "sysServices OBJECT IDENTIFIER ::= { system 7 }\n")
        << QStringList{"sysName=1.3.6.1.2.1.1.5", "sysServices=1.3.6.1.2.1.1.7"};
    // The opening brace is stricter than the closing one: "{system" is not taken as a brace plus a
    // parent, so sysName gets no node, while the next definition is unharmed.
    QTest::newRow("braces without blanks not recognised")
        << QByteArray("sysName OBJECT IDENTIFIER ::= {system 5}\n"
                      "sysServices OBJECT IDENTIFIER ::= { system 7 }\n")
        << QStringList{"sysName=-", "sysServices=1.3.6.1.2.1.1.7"};
    // Only one parent and one number make a node. internet2 lists a path of arcs and is left out,
    // although iso itself is known.
    QTest::newRow("several arcs not recognised")
        << QByteArray("internet2 OBJECT IDENTIFIER ::= { iso org(3) dod(6) 1 }\n"
                      "sysName OBJECT IDENTIFIER ::= { system 5 }\n")
        << QStringList{"internet2=-", "sysName=1.3.6.1.2.1.1.5"};
    QTest::newRow("unknown parent of an object identifier")
        << QByteArray("lost OBJECT IDENTIFIER ::= { nowhere 3 }\n"
                      "sysName OBJECT IDENTIFIER ::= { system 5 }\n")
        << QStringList{"lost=-", "sysName=1.3.6.1.2.1.1.5"};
    // The definition with the unknown parent ends at its braces: it takes neither the next
    // definition's identifier nor its node.
    QTest::newRow("unknown parent of an object type, both neighbours")
        << QByteArray("sysContact OBJECT-TYPE SYNTAX DisplayString ACCESS read-write\n"
                      "    ::= { system 4 }\n"
                      "lostObject OBJECT-TYPE SYNTAX INTEGER ACCESS read-only\n"
                      "    DESCRIPTION \"Under a parent nobody defined.\"\n"
                      "    ::= { nowhere 1 }\n"
                      "sysName OBJECT-TYPE SYNTAX DisplayString ACCESS read-write\n"
                      "    ::= { system 5 }\n")
        << QStringList{"sysContact=1.3.6.1.2.1.1.4", "lostObject=-", "sysName=1.3.6.1.2.1.1.5"};
    // With no closing quote the description runs on to the end of the file, so the definition
    // after it is lost as well, not just the one that holds the open quote.
    QTest::newRow("description that never closes")
        << QByteArray("sysName OBJECT-TYPE SYNTAX DisplayString DESCRIPTION \"open\n"
                      "  ::= { system 5 }\n"
                      "sysLocation OBJECT IDENTIFIER ::= { system 6 }\n")
        << QStringList{"sysName=-", "sysLocation=-"};
    QTest::newRow("keyword with no name before it")
        << QByteArray("OBJECT-TYPE SYNTAX INTEGER ::= { system 5 }\n"
                      "sysLocation OBJECT IDENTIFIER ::= { system 6 }\n")
        << QStringList{"sysLocation=1.3.6.1.2.1.1.6"};
    QTest::newRow("OBJECT not followed by IDENTIFIER")
        << QByteArray("x OBJECT-GROUP OBJECTS { sysName } ::= { system 88 }\n"
                      "sysLocation OBJECT IDENTIFIER ::= { system 6 }\n")
        << QStringList{"x=-", "sysLocation=1.3.6.1.2.1.1.6"};
    // Definitions are read in a single pass. The parent has to stand before its child, and a child
    // that came too early is not taken up again once the parent appears.
    QTest::newRow("parent defined later is unknown")
        << QByteArray("early OBJECT IDENTIFIER ::= { late 1 }\n"
                      "late OBJECT IDENTIFIER ::= { system 9 }\n")
        << QStringList{"early=-", "late=1.3.6.1.2.1.1.9"};
    // The parent's identifier has 13 characters, so with a dot and 495 digits the result would
    // have 509. The definition is refused whole rather than cut short, and reading goes on.
    QTest::newRow("identifier too long refused")
        << QByteArray("deep OBJECT IDENTIFIER ::= { system ") + QByteArray(495, '7') +
               " }\nsysName OBJECT IDENTIFIER ::= { system 5 }\n"
        << QStringList{"deep=-", "sysName=1.3.6.1.2.1.1.5"};
    QTest::newRow("file ends inside a definition")
        << QByteArray("sysName OBJECT-TYPE SYNTAX DisplayString ::= { system")
        << QStringList{"sysName=-"};
}

// BuildTree must return 1 for every row, the broken texts included: its result tells that the file
// was read, not that each definition was understood. What was understood shows only in the nodes.
void TestMibReader::definitions()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    CTestTree tree;
    const QString path =
        MibTestFiles::WriteFile(m_dir, QStringLiteral("defs.txt"), kPrologue + text);
    QCOMPARE(tree.BuildTree(path.toLocal8Bit().constData()), 1);
    for (const QString &entry : expected) {
        const QStringList parts = entry.split('=');
        QCOMPARE(tree.ObjId(parts[0].toLatin1().constData()), parts[1]);
    }
}

// Checks the fields stored for one object rather than its place in the tree: access, table flag,
// description and parent. The three objects differ in which clauses they carry.
void TestMibReader::objectTypeRecord()
{
    const QByteArray text = kPrologue + kSysDescr +
                            "ifTable OBJECT-TYPE\n"
                            "    SYNTAX  SEQUENCE OF IfEntry\n"
                            "    ACCESS  not-accessible\n"
                            "    STATUS  mandatory\n"
                            "    ::= { interfaces 2 }\n"
                            "sysContact OBJECT-TYPE SYNTAX DisplayString\n"
                            "    MAX-ACCESS read-write STATUS current\n"
                            "    DESCRIPTION \"\"\n"
                            "    ::= { system 4 }\n";
    CTestTree tree;
    QCOMPARE(tree.BuildTree(
                 MibTestFiles::WriteFile(m_dir, "record.txt", text).toLocal8Bit().constData()),
             1);

    // These pointers reach into the tree's own records, so all of them are read before the tree
    // goes out of scope and with no new build in between.
    const _TAGTreeData *descr = tree.Data("sysDescr");
    QVERIFY(descr);
    QCOMPARE(descr->m_strObjID, std::string("1.3.6.1.2.1.1.1"));
    QCOMPARE(descr->m_bReadOnly, 1);
    QCOMPARE(descr->m_bTable, 0);
    // Quotes kept, words separated by single blanks, one blank behind.
    QCOMPARE(descr->m_strDescription, std::string("\"What the agent says it is.\" "));
    QCOMPARE(tree.Parent("sysDescr"), QStringLiteral("system"));

    // SEQUENCE OF in the syntax sets the table flag. Access not-accessible counts as read-only,
    // and a missing DESCRIPTION leaves the text empty.
    const _TAGTreeData *table = tree.Data("ifTable");
    QVERIFY(table);
    QCOMPARE(table->m_bTable, 1);
    QCOMPARE(table->m_bReadOnly, 1);
    QVERIFY(table->m_strDescription.empty());

    // MAX-ACCESS works like ACCESS, so read-write clears the read-only flag. An empty description
    // is stored as two quotes and a blank, which keeps it apart from a missing one.
    const _TAGTreeData *contact = tree.Data("sysContact");
    QVERIFY(contact);
    QCOMPARE(contact->m_bReadOnly, 0);
    QCOMPARE(contact->m_strDescription, std::string("\"\" "));

    // Children keep the order of the file.
    const auto &children = tree.GetChildItems(tree.FindItem("system"));
    QCOMPARE(children.size(), size_t(2));
    QCOMPARE(tree.GetItemText(children[0]), std::string("sysDescr"));
    QCOMPARE(tree.GetItemText(children[1]), std::string("sysContact"));
}

// Both rows use the same text, in which both groups exist, so only the flag decides between
// 1.3.6.1.2.1.1 and 1.3.6.1.2.1.2.
void TestMibReader::startNode_data()
{
    QTest::addColumn<int>("selectSystem");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("startId");
    QTest::newRow("system") << 1 << kPrologue << "1.3.6.1.2.1.1";
    QTest::newRow("interfaces") << 0 << kPrologue << "1.3.6.1.2.1.2";
}

void TestMibReader::startNode()
{
    QFETCH(int, selectSystem);
    QFETCH(QByteArray, text);
    QFETCH(QString, startId);
    CTestTree tree;
    // Set before the build, so the choice is in place whether the tree picks its start node while
    // reading or when asked for it.
    tree.m_bSelectSystem = selectSystem;
    tree.BuildTree(MibTestFiles::WriteFile(m_dir, "start.txt", text).toLocal8Bit().constData());
    const _TAGTreeData *data = tree.GetItemData(tree.GetStartNode());
    QVERIFY(data);
    QCOMPARE(QString::fromStdString(data->m_strObjID), startId);
}

// The result is 1 only when both a parent and a number were found. With a parent alone it is 0,
// but the parent is still handed back, so callers must go by the result and not by the strings.
void TestMibReader::extractDepObjID_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("number");
    QTest::newRow("plain") << "::= { system 1 }" << 1 << "system"
                           << "1";
    QTest::newRow("no blanks before the brace") << "{system 12}" << 1 << "system"
                                                << "12";
    QTest::newRow("only a parent") << "::= { system }" << 0 << "system"
                                   << "";
    // Everything behind the parent is returned as the number, here two arcs with a blank between
    // them. That is no usable number, and the definitions row with several arcs shows that no node
    // comes of it.
    QTest::newRow("several arcs") << "{ iso org(3) dod(6) }" << 1 << "iso"
                                  << "org(3) dod(6)";
    QTest::newRow("empty") << "" << 0 << ""
                           << "";
}

void TestMibReader::extractDepObjID()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(QString, parent);
    QFETCH(QString, number);
    CTestTree tree;
    std::string outParent;
    std::string outNumber;
    QCOMPARE(tree.ExtractDepObjID(text.toLatin1().constData(), outParent, outNumber), result);
    QCOMPARE(QString::fromStdString(outParent), parent);
    QCOMPARE(QString::fromStdString(outNumber), number);
}

void TestMibReader::standardModules()
{
    const QString dir = MibTestFiles::StandardMibDir();
    REQUIRE_MIB_INPUT(dir, "the folder of standard MIB modules");
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QVERIFY(files.size() >= 50);
    // One module after another into one tree, as a concatenation would read.
    for (const QString &name : files) {
        // Each file gets a tree of its own, so parents defined in another module are unknown here
        // and their children are left out. That is why the next check asks only for the ten nodes
        // present without any file.
        CTestTree tree;
        QCOMPARE(tree.BuildTree(QDir(dir).filePath(name).toLocal8Bit().constData()), 1);
        QVERIFY2(tree.GetNodeCount() >= 10, qPrintable(name));
    }
    CTestTree tree;
    tree.BuildTree(QDir(dir).filePath("RFC1213-MIB.txt").toLocal8Bit().constData());
    QCOMPARE(tree.ObjId("sysDescr"), QStringLiteral("1.3.6.1.2.1.1.1"));
    // ifDescr and tcpConnState lie several levels deep, so their identifiers come out right only
    // if each table and entry above them was read first.
    QCOMPARE(tree.ObjId("ifDescr"), QStringLiteral("1.3.6.1.2.1.2.2.1.2"));
    QCOMPARE(tree.ObjId("tcpConnState"), QStringLiteral("1.3.6.1.2.1.6.13.1.1"));
    QCOMPARE(tree.Data("ifTable")->m_bTable, 1);
    QCOMPARE(tree.Data("sysContact")->m_bReadOnly, 0);
}

// Feeds broken modules to the reader. Nothing is asked of the nodes; the build only has to return
// 1 within ten seconds, without a crash or an endless loop.
void TestMibReader::damagedModules()
{
    const QString dir = MibTestFiles::StandardMibDir();
    REQUIRE_MIB_INPUT(dir, "the folder of standard MIB modules");
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.txt")}, QDir::Files);
    // A fixed seed, so a failure can be repeated; the seed is in the failure text.
    QRandomGenerator random(20031218);
    const QString path = m_dir.filePath(QStringLiteral("damaged.txt"));
    for (const QString &name : files) {
        QFile file(QDir(dir).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        // Even rounds cut the file at a random length, which can be 0. Odd rounds overwrite 1 to
        // 40 bytes at random places. Each round starts again from the undamaged text, so damage
        // does not add up.
        for (int round = 0; round < 6; ++round) {
            QByteArray text = original;
            if (round % 2 == 0) {
                text.truncate(int(random.bounded(quint32(text.size()))));
            } else {
                // bounded(40u) yields 0 to 39, hence the 1 added. Positions may repeat, so this is
                // the upper limit of changed bytes.
                const int flips = 1 + int(random.bounded(40u));
                for (int i = 0; i < flips; ++i)
                    text[int(random.bounded(quint32(text.size())))] = char(random.bounded(256u));
            }
            MibTestFiles::WriteFile(m_dir, QStringLiteral("damaged.txt"), text);
            CTestTree tree;
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(tree.BuildTree(path.toLocal8Bit().constData()), 1);
            QVERIFY2(timer.elapsed() < 10000, qPrintable(name));
        }
    }
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestMibReader)
#include "tst_mibreader.moc"
