#include "snmp/AsnTags.h"
#include "snmp/MibViewer.h"
#include "tests/common/TestPeers.h"
#include "tests/snmp/MibTestFiles.h"

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUdpSocket>

namespace {

constexpr char SILENT_AGENT[] = "127.0.0.29"; // this test's own: tests run side by side

// The browser with its message boxes and help program caught.
class CTestViewer : public CMibViewer
{
public:
    // Holds the texts in the order they came. Tests compare the whole list, so an unexpected extra
    // message fails them too.
    QStringList m_messages;
    QList<int> m_helpTopics;

    // The widgets are found by object name, here and in the tests below. A name changed in the
    // browser gives a null pointer, not a compile error.
    QTreeWidget *List() const { return findChild<QTreeWidget *>(QStringLiteral("list")); }
    QTreeView *Tree() const { return findChild<QTreeView *>(QStringLiteral("tree")); }
    QString Caption() const { return findChild<QLabel *>(QStringLiteral("caption"))->text(); }
    QString Description() const
    {
        return findChild<QPlainTextEdit *>(QStringLiteral("description"))->toPlainText();
    }
    // The rows as "name|identifier|value".
    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = List()->topLevelItem(i);
            rows << item->text(0) + '|' + item->text(1) + '|' + item->text(2);
        }
        return rows;
    }
    // Selects the node of the name and waits until its walk is over.
    bool Browse(const char *name)
    {
        // The root stands for an unknown name. Returning false at this point keeps a misspelt or
        // missing node from passing as a walk without results.
        const MIBITEM item = FindItem(name);
        if (item == MIB_TREE_ROOT)
            return false;
        // A walk is already marked as running when SelectItem returns, so the wait below cannot
        // succeed before the walk has begun. For a folder there is nothing to wait for.
        SelectItem(item);
        return QTest::qWaitFor([this] { return !IsWalking(); }, 20000);
    }
    QTreeWidgetItem *Row(const QString &name) const
    {
        // Matches the whole text of the name column, so an instance needs its suffix: "sysName.0",
        // not "sysName". Null means that no such row exists.
        const auto found = List()->findItems(name, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    void DoubleClick(QTreeWidgetItem *item)
    {
        QWidget *viewport = List()->viewport();
        // visualItemRect is given in viewport coordinates, so the mouse events go to the viewport
        // and not to the list widget around it.
        const QPoint centre = List()->visualItemRect(item).center();
        // An item view takes a double click only on the item the press before it hit.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, centre);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, centre);
    }

protected:
    // Both overrides replace something that would block or leave the test: a message box waiting
    // for a click, and a separate help program.
    void ShowMessage(const QString &text) override { m_messages << text; }
    void StartHelp(int topic) override { m_helpTopics << topic; }
};

// A shown browser on the program's mib.txt and the test agent; it deletes itself on close.
QPointer<CTestViewer> OpenViewer(const char *community = "public", const char *host = "127.0.0.1",
                                 unsigned long timeout = 1000, const QString &mibFile = {},
                                 const CSnmpSecurity &security = {})
{
    static std::string s_community;
    s_community = community;
    auto *viewer = new CTestViewer;
    viewer->m_pszCommunity = s_community.c_str();
    viewer->m_dwTimeout = timeout;
    viewer->m_security = security;
    viewer->m_strTitle = "test-agent";
    viewer->m_strHost = host;
    viewer->m_strMibFile =
        (mibFile.isEmpty() ? MibTestFiles::ProgramMibFile() : mibFile).toStdString();
    viewer->m_strProgramDir = "/nonexistent/";
    viewer->Create(nullptr);
    viewer->show();
    return viewer;
}

// Takes the pointer by reference because it turns null when the browser deletes itself. The wait
// keeps the event loop turning so that a deferred deletion can happen, and it accepts a viewer
// that is already gone.
void CloseViewer(QPointer<CTestViewer> &viewer)
{
    if (viewer)
        viewer->close();
    QTRY_VERIFY(viewer.isNull());
}

// An octet string as the engine shows it: all hex when it starts with a zero octet,
// otherwise printable characters as they are and the rest in hex.
QString EngineText(const QByteArray &octets)
{
    // The printable range ends at 0x7A, the letter z, so braces, the bar and the tilde come out as
    // hex. The octets 02 42 ac give "02Bac", while 00 42 ac, starting with zero, give "0042ac". As
    // a bar becomes "7c", such text cannot upset the splitting of rows at bars.
    QString text;
    if (!octets.isEmpty() && octets[0] == 0)
        return QString::fromLatin1(octets.toHex());
    for (char c : octets) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 0x20 && u <= 0x7A) || u == '\r' || u == '\n')
            text += QChar(u);
        else
            text += QStringLiteral("%1").arg(u, 2, 16, QChar('0'));
    }
    return text;
}

// Turns hundredths of a second into days and a clock time, dropping the fraction. 9012345 ticks
// are 90123 seconds: one day of 86400 and 3723 left over, hence "1 day 01:02:03". Only exactly one
// day takes the singular; zero gives "0 days 00:00:00".
QString TicksText(quint64 ticks)
{
    const quint64 seconds = ticks / 100;
    const quint64 days = seconds / 86400;
    const quint64 rest = seconds % 86400;
    return (days == 1 ? QStringLiteral("1 day ") : QStringLiteral("%1 days ").arg(days)) +
           QStringLiteral("%1:%2:%3")
               .arg(rest / 3600, 2, 10, QChar('0'))
               .arg(rest % 3600 / 60, 2, 10, QChar('0'))
               .arg(rest % 60, 2, 10, QChar('0'));
}

struct CWalked
{
    // Already converted to the browser's form, so it can be compared with a row's third column
    // directly.
    QString m_strValue;
    // Marks values that keep rising while the tests run and so cannot be compared for equality.
    bool m_bCounter = false;
};

// net-snmp's walk of a subtree, identifier to value as the browser shows it.
QMap<QString, CWalked> SnmpWalk(const QString &objId,
                                const QStringList &options = {"-v1", "-c", "public"})
{
    QProcess process;
    process.start(QStringLiteral("snmpwalk"),
                  options + QStringList{"-On", "-Ox", "-Oe", "-Ot", "127.0.0.1", objId});
    process.waitForFinished(20000);
    QStringList lines;
    for (const QString &line :
         QString::fromLatin1(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('.') || lines.isEmpty())
            lines << line;
        else
            lines.last() += ' ' + line; // the rest of a long hex string
    }
    QMap<QString, CWalked> walked;
    for (const QString &line : lines) {
        const QString id = line.section(QStringLiteral(" = "), 0, 0).mid(1);
        const QString typed = line.section(QStringLiteral(" = "), 1).trimmed();
        const QString type = typed.section(QStringLiteral(": "), 0, 0);
        const QString value = typed.section(QStringLiteral(": "), 1).trimmed();
        CWalked entry;
        if (type == QStringLiteral("Hex-STRING"))
            entry.m_strValue = EngineText(QByteArray::fromHex(value.toLatin1()));
        else if (typed == QStringLiteral("\"\""))
            entry.m_strValue = QString();
        else if (type == QStringLiteral("OID"))
            entry.m_strValue = value.mid(1);
        else if (!typed.contains(':'))
            entry.m_strValue = TicksText(typed.toULongLong()); // -Ot leaves ticks untyped
        else
            entry.m_strValue = value;
        entry.m_bCounter = type.startsWith(QStringLiteral("Counter"));
        walked[id] = entry;
    }
    return walked;
}

// Fetches a single value past the browser, as a second opinion on what the agent holds. All double
// quotes are removed, so it suits only values that contain none.
QString SnmpGet(const char *objId)
{
    QProcess process;
    process.start(QStringLiteral("snmpget"),
                  {"-v1", "-c", "public", "-Oqv", "127.0.0.1", QString::fromLatin1(objId)});
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().remove('"');
}

// Answers the next modal dialog: sets its value text when given, then presses OK.
void AnswerValueDialog(const QString *newValue, bool *readOnly)
{
    // The dialog runs its own event loop inside the double click, so this has to be queued
    // beforehand and fires once that loop turns. Both pointers refer to the caller's locals, which
    // stay alive because the double click returns only after the dialog has closed.
    QTimer::singleShot(0, [newValue, readOnly] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        auto *value = dialog->findChild<QPlainTextEdit *>(QStringLiteral("value"));
        QVERIFY(value);
        *readOnly = value->isReadOnly();
        if (newValue)
            value->setPlainText(*newValue);
        // Queued, so the dialog closes after this function has finished with it. The slot is
        // called by name because the dialog is known here only as a QWidget.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

} // namespace

class TestMibViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderListsChildren();
    void scalarObject();
    void objectColumnFits();
    void interfaceTableMatchesSnmpwalk_data();
    void interfaceTableMatchesSnmpwalk();
    void newSelectionDropsTheOldWalk();
    void folderRowOpensFolder();
    void reloadDuringWalk();
    void setThroughValueDialog();
    void readOnlyValueSendsNothing();
    void okHandsObjectToOwner_data();
    void okHandsObjectToOwner();
    void okOnEmptyListJustCloses();
    void closeBoxTellsOwner();
    void missingMibFile();
    void unknownHost();
    void help();
    void splittersKeepPanes();
    void closingDuringWalk();
};

void TestMibViewer::initTestCase()
{
    REQUIRE_MIB_INPUT(MibTestFiles::ProgramMibFile(), "build/bin/mib.txt");
}

void TestMibViewer::folderListsChildren()
{
    // Checked before a viewer is opened, so that a missing agent is reported as such and not as a
    // failed comparison.
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    QCOMPARE(viewer->windowTitle(), QStringLiteral("MIB Viewer - test-agent"));
    // The start node is system, a folder: its children by name and identifier, no values.
    QTRY_COMPARE(viewer->Caption(), QStringLiteral("Contents of system"));
    const QStringList rows = viewer->Rows();
    // The rows come from the MIB file's tree and not from the agent, so their number is fixed:
    // numbers 1 to 7 under system. Each ends in a bare bar because a folder's children have no
    // value.
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.first(), QStringLiteral("sysDescr|1.3.6.1.2.1.1.1|"));
    QCOMPARE(rows.last(), QStringLiteral("sysServices|1.3.6.1.2.1.1.7|"));
    QVERIFY(viewer->m_messages.isEmpty());
    CloseViewer(viewer);
}

void TestMibViewer::scalarObject()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    QVERIFY(viewer->Browse("sysName"));
    // A scalar has a single instance, numbered 0, which is added to both the name and the
    // identifier.
    QCOMPARE(viewer->Rows(), QStringList{"sysName.0|1.3.6.1.2.1.1.5.0|test-agent"});
    QCOMPARE(viewer->Caption(), QStringLiteral("Contents of sysName"));
    // The MIB reader keeps the quotes around a description, and the box shows them as they are.
    QVERIFY(viewer->Description().startsWith('"'));
    // The walk notes on the node which type the agent answered with, so this holds only once
    // Browse has waited for the end.
    QCOMPARE(viewer->GetItemData(viewer->FindItem("sysName"))->m_nValueType, int(ASN_OCTET_STR));
    CloseViewer(viewer);
}

void TestMibViewer::objectColumnFits()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    // Instance names with an address in them are far wider than the column's first width.
    QVERIFY(viewer->Browse("ipAdEntNetMask"));
    QVERIFY2(viewer->Row(QStringLiteral("ipAdEntNetMask.127.0.0.1")),
             qPrintable(viewer->Rows().join(' ')));
    QVERIFY(viewer->List()->columnWidth(0) > 100);
    QVERIFY(viewer->List()->columnWidth(0) >=
            static_cast<QAbstractItemView *>(viewer->List())->sizeHintForColumn(0));
    // A folder of short names: the column keeps at least its first width.
    QVERIFY(viewer->Browse("system"));
    QVERIFY(viewer->List()->columnWidth(0) >= 100);
    CloseViewer(viewer);
}

// In version 1 with get-next, and in version 3 (authPriv, the test driver's SHA/AES user) on
// GetBulk.
void TestMibViewer::interfaceTableMatchesSnmpwalk_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("version");
    QTest::newRow("v1") << QStringList{"-v1", "-c", "public"} << 0;
    QTest::newRow("v3 SHA/AES authPriv") << QStringList{"-v3",
                                                        "-l",
                                                        "authPriv",
                                                        "-u",
                                                        "kt-sha-aes",
                                                        "-a",
                                                        "SHA",
                                                        "-A",
                                                        "kt-auth-sha1-pass",
                                                        "-x",
                                                        "AES",
                                                        "-X",
                                                        "kt-priv-sha1-pass"}
                                         << 3;
}

void TestMibViewer::interfaceTableMatchesSnmpwalk()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QFETCH(QStringList, options);
    QFETCH(int, version);
    CSnmpSecurity security;
    security.m_nVersion = version;
    if (version == 3) {
        security.m_strUser = "kt-sha-aes";
        security.m_level = SnmpSecurityLevel::AuthPriv;
        security.m_strAuthPass = "kt-auth-sha1-pass";
        security.m_strPrivPass = "kt-priv-sha1-pass";
    }
    // Other tests add and remove links in this namespace while they run, and the agent lists
    // every link: a comparison counts only when the agent's rows stayed the same all along.
    QMap<QString, CWalked> walked;
    QMap<QString, QString> listed;
    bool stable = false;
    for (int attempt = 0; attempt < 5 && !stable; ++attempt) {
        walked = SnmpWalk(QStringLiteral("1.3.6.1.2.1.2.2"), options);
        QVERIFY(!walked.isEmpty());
        listed.clear();
        QPointer<CTestViewer> viewer = OpenViewer("public", "127.0.0.1", 1000, {}, security);
        // Every column of ifEntry, one walk each.
        for (MIBITEM column : viewer->GetChildItems(viewer->FindItem("ifEntry"))) {
            const std::string name = viewer->GetItemText(column);
            QVERIFY(viewer->Browse(name.c_str()));
            for (const QString &row : viewer->Rows()) {
                const QStringList parts = row.split('|');
                QVERIFY2(parts[0].startsWith(QString::fromStdString(name) + '.'), qPrintable(row));
                QCOMPARE(parts[0].mid(int(name.size())),
                         parts[1].mid(int(viewer->GetItemData(column)->m_strObjID.size())));
                listed[parts[1]] = parts[2];
            }
        }
        CloseViewer(viewer);
        stable = SnmpWalk(QStringLiteral("1.3.6.1.2.1.2.2"), options).keys() == walked.keys();
    }
    QVERIFY2(stable, "the agent's interfaces kept changing");
    QCOMPARE(listed.keys(), walked.keys());
    for (auto it = walked.cbegin(); it != walked.cend(); ++it) {
        if (it->m_bCounter) {
            // Loopback traffic, ours included, moves counters between the two walks.
            QVERIFY2(listed[it.key()].toULongLong() >= it->m_strValue.toULongLong(),
                     qPrintable(it.key()));
        } else {
            QCOMPARE(listed[it.key()], it->m_strValue);
        }
    }
}

void TestMibViewer::newSelectionDropsTheOldWalk()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    // A long walk, then another node at once: nothing of the first reaches the list.
    viewer->SelectItem(viewer->FindItem("ifDescr"));
    // Makes sure the first walk is still running when the next node is chosen; otherwise the test
    // would prove nothing.
    QVERIFY(viewer->IsWalking());
    QVERIFY(viewer->Browse("sysName"));
    // Leaves time for late answers of the dropped walk to arrive, so the list is checked after
    // they could have done harm.
    QTest::qWait(300);
    QCOMPARE(viewer->Rows(), QStringList{"sysName.0|1.3.6.1.2.1.1.5.0|test-agent"});
    CloseViewer(viewer);
}

void TestMibViewer::folderRowOpensFolder()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    QVERIFY(viewer->Browse("interfaces"));
    QCOMPARE(viewer->Rows(),
             (QStringList{"ifNumber|1.3.6.1.2.1.2.1|", "ifTable|1.3.6.1.2.1.2.2|"}));
    // Opening a folder takes no request to the agent, so selection and rows are checked straight
    // after the double click without waiting.
    viewer->DoubleClick(viewer->Row(QStringLiteral("ifTable")));
    QCOMPARE(viewer->GetSelectedItem(), viewer->FindItem("ifTable"));
    QCOMPARE(viewer->Rows(), QStringList{"ifEntry|1.3.6.1.2.1.2.2.1|"});
    CloseViewer(viewer);
}

void TestMibViewer::reloadDuringWalk()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    viewer->SelectItem(viewer->FindItem("ifDescr"));
    QVERIFY(viewer->IsWalking());
    // A fresh tree while the walk runs: its rows and its value type go with the old tree.
    viewer->InitialTree();
    QCOMPARE(viewer->Caption(), QStringLiteral("Contents of system"));
    // Rows of the old walk that still came in would be added to the seven children of system, so
    // the count after the wait gives them away.
    QTest::qWait(500);
    QCOMPARE(viewer->Rows().size(), 7);
    // The node is looked up by name again, because item numbers taken before the reload belong to
    // the old tree. A full walk afterwards shows that the dropped one left nothing blocked.
    QVERIFY(viewer->Browse("ifDescr"));
    QVERIFY(!viewer->Rows().isEmpty());
    CloseViewer(viewer);
}

// Changes a value on the agent through the dialog. The viewer is opened with the private
// community, since the change must be accepted by the agent and not just by the window.
void TestMibViewer::setThroughValueDialog()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer("private");
    QVERIFY(viewer->Browse("sysContact"));
    QTreeWidgetItem *row = viewer->Row(QStringLiteral("sysContact.0"));
    QVERIFY(row);
    QCOMPARE(row->icon(0).isNull(), false);
    // The time in milliseconds makes the text new in each run, so a value left on the agent by an
    // earlier run cannot pass for this one.
    const QString contact =
        QStringLiteral("browser@test %1").arg(QDateTime::currentMSecsSinceEpoch());
    // Starts with the value that fails the check below, so the test also fails if the dialog never
    // opened.
    bool readOnly = true;
    AnswerValueDialog(&contact, &readOnly);
    viewer->DoubleClick(row);
    QVERIFY(!readOnly);
    // The row shows what the agent answered.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->Row(QStringLiteral("sysContact.0"))->text(2), contact, 5000);
    // The row alone would not prove the change; the agent is asked once more by a separate
    // program.
    QCOMPARE(SnmpGet("1.3.6.1.2.1.1.4.0"), contact);
    CloseViewer(viewer);
}

void TestMibViewer::readOnlyValueSendsNothing()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    // Opened with the community used for setting, so it is the MIB file's read-only access that
    // locks the field and not a lack of rights.
    QPointer<CTestViewer> viewer = OpenViewer("private");
    QVERIFY(viewer->Browse("sysDescr"));
    const QStringList rows = viewer->Rows();
    QCOMPARE(rows.size(), 1);
    bool readOnly = false;
    AnswerValueDialog(nullptr, &readOnly);
    viewer->DoubleClick(viewer->Row(QStringLiteral("sysDescr.0")));
    QVERIFY(readOnly);
    // Pressing OK on an unchangeable value must start no request. The wait and the second look at
    // the rows catch one that shows up late.
    QVERIFY(!viewer->IsWalking());
    QTest::qWait(300);
    QCOMPARE(viewer->Rows(), rows);
    CloseViewer(viewer);
}

void TestMibViewer::okHandsObjectToOwner_data()
{
    QTest::addColumn<int>("selectedRow");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("objId");
    QTest::newRow("no row selected: the first") << -1 << "sysDescr"
                                                << "1.3.6.1.2.1.1.1";
    // Row numbers start at 0, so row 4 is the fifth child of system, number 5 in the MIB.
    QTest::newRow("the selected row") << 4 << "sysName"
                                      << "1.3.6.1.2.1.1.5";
}

void TestMibViewer::okHandsObjectToOwner()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QFETCH(int, selectedRow);
    QFETCH(QString, name);
    QFETCH(QString, objId);
    QPointer<CTestViewer> viewer = OpenViewer();
    QTRY_COMPARE(viewer->Rows().size(), 7);
    if (selectedRow >= 0)
        viewer->List()->setCurrentItem(viewer->List()->topLevelItem(selectedRow));
    // Read before the click, because the browser and its description box are gone once OK has been
    // handled.
    const QString description = viewer->Description();
    QSignalSpy objects(viewer.data(), &CMibViewer::MibObject);
    QSignalSpy descriptions(viewer.data(), &CMibViewer::MibDescription);
    QSignalSpy closed(viewer.data(), &CMibViewer::MibClosed);
    QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
    // Checked without waiting: the signals are sent while the click is being handled, once each,
    // and the recorded arguments do not depend on the viewer staying alive.
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects[0][0].toString(), name);
    QCOMPARE(objects[0][1].toString(), objId);
    QCOMPARE(descriptions.size(), 1);
    QCOMPARE(descriptions[0][0].toString(), name);
    // The description box holds the selected node's, system's here.
    QCOMPARE(descriptions[0][1].toString(), description);
    // An owner hears either of a chosen object or of a closed window, not both. This is the OK
    // side; closeBoxTellsOwner checks the other.
    QCOMPARE(closed.size(), 0);
    QTRY_VERIFY(viewer.isNull());
}

void TestMibViewer::okOnEmptyListJustCloses()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    // The agent is no bridge: the walk finds nothing.
    QVERIFY(viewer->Browse("dot1dBaseNumPorts"));
    // Browse returned true, so the node exists and its walk has ended; the list is empty because
    // of the agent, not because the answer is still on its way.
    QCOMPARE(viewer->Rows(), QStringList());
    QSignalSpy objects(viewer.data(), &CMibViewer::MibObject);
    QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
    QTRY_VERIFY(viewer.isNull());
    // The spy keeps its own record, so it can still be read after the viewer has been deleted.
    QCOMPARE(objects.size(), 0);
}

// Closing by the window's close box or by Escape reports MibClosed with the identifier of the
// current row, and no object. Without a current row the identifier is empty.
void TestMibViewer::closeBoxTellsOwner()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the SNMP agent");
    QPointer<CTestViewer> viewer = OpenViewer();
    QTRY_COMPARE(viewer->Rows().size(), 7);
    {
        QSignalSpy closed(viewer.data(), &CMibViewer::MibClosed);
        QSignalSpy objects(viewer.data(), &CMibViewer::MibObject);
        // The third row is number 3 under system, so the owner should receive 1.3.6.1.2.1.1.3.
        viewer->List()->setCurrentItem(viewer->List()->topLevelItem(2));
        viewer->close();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0][0].toString(), QStringLiteral("1.3.6.1.2.1.1.3"));
        QCOMPARE(objects.size(), 0);
    }
    QTRY_VERIFY(viewer.isNull());

    // The same pointer may be reused because the first viewer is known to be deleted. No row is
    // made current this time.
    viewer = OpenViewer();
    QSignalSpy closed(viewer.data(), &CMibViewer::MibClosed);
    QTest::keyClick(viewer.data(), Qt::Key_Escape);
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed[0][0].toString(), QString());
    QTRY_VERIFY(viewer.isNull());
}

void TestMibViewer::missingMibFile()
{
    QTemporaryDir dir;
    QPointer<CTestViewer> viewer =
        OpenViewer("public", "127.0.0.1", 1000, dir.filePath(QStringLiteral("mib.txt")));
    // Exactly one message, already there when OpenViewer returns. The double quotes are part of
    // the text.
    QCOMPARE(viewer->m_messages, QStringList{"\"Load Mib failed\""});
    // Only the nine built-in nodes, iso at the top.
    QCOMPARE(viewer->GetNodeCount(), size_t(10));
    // The root counts among the ten nodes but is not shown, so the view has one top row.
    QAbstractItemModel *model = viewer->Tree()->model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("iso"));
    CloseViewer(viewer);
}

void TestMibViewer::unknownHost()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "the name server");
    // The host name must be one the test name server does not know. The message arrives only after
    // the lookup has failed, hence the long wait.
    QPointer<CTestViewer> viewer = OpenViewer("public", "no-such-agent.test");
    QTRY_COMPARE_WITH_TIMEOUT(viewer->m_messages, QStringList{"Community or Address is not right"},
                              10000);
    // Browsing the file still works; walks list nothing.
    QVERIFY(viewer->Browse("sysName"));
    QCOMPARE(viewer->Rows(), QStringList());
    CloseViewer(viewer);
}

// The button and the F1 key must ask for the same topic, once each. No agent is needed, as nothing
// is read from one.
void TestMibViewer::help()
{
    QPointer<CTestViewer> viewer = OpenViewer();
    QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("help")), Qt::LeftButton);
    QTest::keyClick(viewer.data(), Qt::Key_F1);
    QCOMPARE(viewer->m_helpTopics, (QList<int>{MIB_HELP_TOPIC, MIB_HELP_TOPIC}));
    CloseViewer(viewer);
}

void TestMibViewer::splittersKeepPanes()
{
    QPointer<CTestViewer> viewer = OpenViewer();
    auto *panes = viewer->findChild<QSplitter *>(QStringLiteral("paneSplitter"));
    auto *list = viewer->findChild<QSplitter *>(QStringLiteral("listSplitter"));
    // The next check multiplies by three to stay in whole numbers: a difference below 12 lets the
    // tree be less than 4 pixels off. With 600 pixels in all, widths from 197 to 203 pass.
    QVERIFY(panes && list);
    // A third of the width for the tree at first.
    QVERIFY(qAbs(panes->sizes()[0] * 3 - (panes->sizes()[0] + panes->sizes()[1])) < 12);
    // Neither splitter comes closer than 41 pixels to either side.
    for (QSplitter *splitter : {panes, list}) {
        // Measured once, as moving the handle only shifts width from one pane to the other. Both
        // moves aim 5 pixels from an edge, well inside the forbidden 41, so the splitter itself
        // has to hold the handle back.
        const int total = splitter->sizes()[0] + splitter->sizes()[1];
        QMetaObject::invokeMethod(splitter, [splitter] {
            struct CMover : QSplitter
            {
                using QSplitter::moveSplitter;
            };
            static_cast<CMover *>(splitter)->moveSplitter(5, 1);
        });
        QVERIFY(splitter->sizes()[0] >= 41);
        QMetaObject::invokeMethod(splitter, [splitter, total] {
            struct CMover : QSplitter
            {
                using QSplitter::moveSplitter;
            };
            static_cast<CMover *>(splitter)->moveSplitter(total - 5, 1);
        });
        QVERIFY(splitter->sizes()[1] >= 41);
    }
    CloseViewer(viewer);
}

void TestMibViewer::closingDuringWalk()
{
    // Bound but never read, so requests vanish without any answer. It stays open for the whole
    // test, so that the worker's request runs into its timeout of 3000 ms.
    QUdpSocket silent;
    REQUIRE_PROVIDED(silent.bind(QHostAddress(QString::fromLatin1(SILENT_AGENT)), 161),
                     "port 161 on 127.0.0.9: run the tests through scripts/run-tests.sh");
    // The walk waits for an agent that never answers; closing does not wait for it.
    QPointer<CTestViewer> viewer = OpenViewer("public", SILENT_AGENT, 3000);
    viewer->SelectItem(viewer->FindItem("sysName"));
    // Closing has to happen with a request outstanding. The clock starts after this, so it
    // measures the closing alone: under 1000 ms, well short of the timeout. The final wait of 3500
    // ms outlasts that timeout, so the worker can finish while the test is still running.
    QVERIFY(viewer->IsWalking());
    QElapsedTimer timer;
    timer.start();
    CloseViewer(viewer);
    QVERIFY(timer.elapsed() < 1000);
    // The worker ends on its own once its request has run out.
    QTest::qWait(3500);
}

// Widgets need a full application object, so unlike the reader's tests this program needs a
// display or an offscreen platform.
QTEST_MAIN(TestMibViewer)
#include "tst_mibviewer.moc"
