// The SNMP Command tool: saved commands through snmpcomm.ini, get, get-next and get-bulk
// Execute against real agents (the driver's on loopback, one with several interfaces in a
// namespace of the test's own) cross-checked with net-snmp's tools, the objects list, the
// results' menu and an agent that stops answering.

#include "snmp/MibViewer.h"
#include "snmp/SnmpEng.h"
#include "tests/common/TestPeers.h"
#include "tests/common/TestPrompts.h"
#include "tests/ifviewer/InterfaceAgent.h"
#include "tests/ifviewer/NetSnmpText.h"
#include "tools/ResultListMenu.h"
#include "tools/SnmpCommFile.h"
#include "tools/SnmpCommandDlg.h"
#include "tools/SnmpCommandWorker.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// A missing or unreadable file gives an empty array instead of an error. Comparisons with expected
// text then fail by themselves, and resultMenu can poll for a file that another process has yet to
// write.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text is written byte for byte, so the caller chooses between "\n" and "\r\n". The file is
// closed when the function returns, before a dialog reads it. A failed QVERIFY leaves just this
// helper; the calling test runs on.
void WriteAll(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// One string per row, the two columns joined by two blanks. AsRows builds the same form from
// net-snmp's output, so the two lists compare directly. A test passes the earlier row count as
// "from" to see just the rows of its latest Execute.
QStringList Rows(QTreeWidget *list, int from = 0)
{
    QStringList rows;
    for (int i = from; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + "  " + list->topLevelItem(i)->text(1);
    return rows;
}

// "snmpgetnext -On" lines as the dialog's rows.
QStringList AsRows(const QStringList &lines)
{
    QStringList rows;
    for (const QString &line : lines) {
        // For a line ".1.3.6.1.2.1.2.2.1.2.1 = STRING: lo" the left part loses its leading dot,
        // which the dialog does not show, and the value starts three characters after the position
        // found, behind " = ".
        const qsizetype equals = line.indexOf(" = ");
        rows << line.left(equals).mid(1) + "  " + ViewerTextOf(line.mid(equals + 3), 0);
    }
    return rows;
}

// The settings the table's rows name: the agent's "public" in v2c, or its v3 user.
CSnmpSecurity BulkSecurity(const QString &version)
{
    // m_nVersion is not the number in the name: version 1 is 0 and 2c is 1, while v3 is 3, as the
    // rows of getBulkOnlyBeyondVersion1_data show. A string other than "3" or "2c" gives version
    // 1.
    if (version == "3")
        return CInterfaceAgent::V3UserSecurity();
    CSnmpSecurity security;
    security.m_nVersion = version == "2c" ? 1 : 0;
    security.m_strCommunity = CInterfaceAgent::COMMUNITY;
    return security;
}

// "snmpbulkget -On" with the same version and credentials, its lines.
QStringList SnmpBulkGet(const QString &version, const QString &address, int nonRepeaters,
                        int maxRepetitions, const QStringList &oids)
{
    // With "-r 0" the tool asks once and gives up after two seconds. If it cannot start or gets no
    // answer, the list comes back empty or short and the caller's comparison with the dialog's
    // rows reports it.
    QStringList arguments = CInterfaceAgent::NetSnmpOptions(BulkSecurity(version));
    arguments << "-On" << "-t" << "2" << "-r" << "0" << QStringLiteral("-Cn%1").arg(nonRepeaters)
              << QStringLiteral("-Cr%1").arg(maxRepetitions) << address;
    arguments += oids;
    QProcess process;
    process.start(QStringLiteral("snmpbulkget"), arguments);
    process.waitForFinished(20000);
    QStringList lines;
    // The output ends with a line break, so the split leaves an empty last piece. It must be
    // dropped, or AsRows would make a row out of it.
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << QString::fromLatin1(line).trimmed();
    }
    return lines;
}

// A macro and not a function, because QFAIL and QSKIP return from the function they stand in, and
// that has to be the test itself. A missing agent fails the run under CI but skips the test on a
// developer's machine. The do-while makes it one statement.
#define REQUIRE_DRIVER_AGENT()                                                                     \
    do {                                                                                           \
        if (TestPeers::SnmpAgent().isEmpty()) {                                                    \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL("the SNMP agent is not running");                                            \
            QSKIP("the SNMP agent is not running: run the tests through scripts/test-session.sh"); \
        }                                                                                          \
    } while (0)

} // namespace

// Qt Test uses one object for the whole run, so the directory and the recorded prompts are shared
// by the tests, and init resets them before each test function and each data row. A slot ending in
// _data fills the table for the test of the same name.
class tst_SnmpCommandDlg : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void savedCommandRoundTrip();
    void refusedNamesKeepTheList_data();
    void refusedNamesKeepTheList();
    void handWrittenCommandsLoad();
    void saveWritesWhatTheDialogShows_data();
    void saveWritesWhatTheDialogShows();
    void getNextWalksIfTableLikeSnmpgetnext();
    void getBulkEqualsSnmpbulkget_data();
    void getBulkEqualsSnmpbulkget();
    void getBulkOnlyBeyondVersion1_data();
    void getBulkOnlyBeyondVersion1();
    void getOfAMissingObjectShowsTheEnginesText();
    void nothingWithoutHostOrCommunity();
    void unknownHostSaysSo();
    void silentAgentKeepsTheDialogResponsive();
    void objectsFromTheBrowserAndRemoved();
    void resultMenu();

private:
    // Opens a dialog on the shared directory with its prompts recorded in m_prompts. A second call
    // within one test shows what a reopened dialog reads back from snmpcomm.ini.
    std::unique_ptr<CSnmpCommandDlg> NewDialog();
    // rowsBefore is the number of result rows already listed and added the number this press must
    // append; results pile up over several presses. A failed check ends just the helper, so the
    // test goes on to its own comparisons.
    void Execute(CSnmpCommandDlg &dialog, int rowsBefore, int added);

    // Stands in for the program's directory; snmpcomm.ini is written to and read from here.
    QTemporaryDir m_program;
    // Collects the message texts and help topics the dialog would show. Dialogs keep a pointer to
    // it, so it has to outlive them.
    CTestPrompts m_prompts;
};

void tst_SnmpCommandDlg::init()
{
    QVERIFY(m_program.isValid());
    // A file left by the preceding test or data row would fill the next dialog with its commands.
    // The result is not checked, since there is often no file to remove.
    QFile::remove(m_program.filePath("snmpcomm.ini"));
    // Assigned in place, so the member's address stays the same and just the recorded messages and
    // topics start afresh.
    m_prompts = CTestPrompts();
}

std::unique_ptr<CSnmpCommandDlg> tst_SnmpCommandDlg::NewDialog()
{
    auto dialog = std::make_unique<CSnmpCommandDlg>(m_program.path().toStdString() + "/");
    // Set before the dialog is shown and used, so a refused name or a bad host is recorded instead
    // of opening a message box that would stop the test.
    dialog->m_pPrompts = &m_prompts;
    dialog->show();
    return dialog;
}

void tst_SnmpCommandDlg::Execute(CSnmpCommandDlg &dialog, int rowsBefore, int added)
{
    QTest::mouseClick(dialog.findChild<QPushButton *>("button1107"), Qt::LeftButton);
    // The click marks the dialog as executing before it returns, so this wait cannot pass ahead of
    // the request. QTRY keeps the event loop turning, which lets the worker's results reach the
    // list. If the click starts nothing, the wait ends at once and the row count below fails.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsExecuting(), 10000);
    QCOMPARE(dialog.GetResultList()->topLevelItemCount(), rowsBefore + added);
}

void tst_SnmpCommandDlg::savedCommandRoundTrip()
{
    {
        // The first dialog lives in a block of its own, so it is gone before the file is compared
        // and the second dialog opens.
        auto dialog = NewDialog();
        QCOMPARE(dialog->GetCommandCombo()->count(), 0); // no file yet
        QCOMPARE(dialog->findChild<QLineEdit *>("edit1104")->text(), QStringLiteral("public"));
        QCOMPARE(dialog->findChild<QLineEdit *>("edit1109")->text(), QStringLiteral("200"));
        QVERIFY(dialog->findChild<QRadioButton *>("radio1106")->isChecked());
        dialog->AddObject("ifDescr", "1.3.6.1.2.1.2.2.1.2");
        dialog->AddObject("ifType", "1.3.6.1.2.1.2.2.1.3");
        dialog->GetCommandCombo()->setEditText("Interfaces");
        QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
        QCOMPARE(dialog->GetCommandCombo()->count(), 1);
        // Saved again under the same name: no second entry, no second count.
        QTest::mouseClick(dialog->findChild<QRadioButton *>("radio1105"), Qt::LeftButton);
        // The first save left Get Next on. This one stores the command with Get (radio1105), and
        // the third save below puts Get Next back, so the Get=0 expected in the file also proves
        // that an existing section is overwritten.
        dialog->GetCommandCombo()->setEditText("Interfaces");
        QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
        QCOMPARE(dialog->GetCommandCombo()->count(), 1);
        QTest::mouseClick(dialog->findChild<QRadioButton *>("radio1106"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
        // The same two rows go under a second name. It sorts before the first, which tells the
        // order in the box from the order in the file.
        dialog->GetCommandCombo()->setEditText("Addresses");
        QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
        // Sorted.
        QCOMPARE(dialog->GetCommandCombo()->itemText(0), QStringLiteral("Addresses"));
        QCOMPARE(dialog->GetCommandCombo()->itemText(1), QStringLiteral("Interfaces"));
    }
    // The file keeps the order of saving, Interfaces then Addresses, although the box sorts them.
    // Each object is a "name,identifier" line numbered from 1, Get=0 stands for Get Next, and a
    // blank line separates the sections but does not follow the last. The whole file is compared,
    // so a change in layout or letter case shows here.
    QCOMPARE(ReadAll(m_program.filePath("snmpcomm.ini")),
             QByteArray("[Command]\r\ncount=2\r\n1=Interfaces\r\n2=Addresses\r\n\r\n"
                        "[Interfaces]\r\nCount=2\r\n1=ifDescr,1.3.6.1.2.1.2.2.1.2\r\n"
                        "2=ifType,1.3.6.1.2.1.2.2.1.3\r\nGet=0\r\n\r\n"
                        "[Addresses]\r\nCount=2\r\n1=ifDescr,1.3.6.1.2.1.2.2.1.2\r\n"
                        "2=ifType,1.3.6.1.2.1.2.2.1.3\r\nGet=0\r\n"));

    // Opened again: the first command in sorted order, its rows and Get Next.
    auto dialog = NewDialog();
    QCOMPARE(dialog->GetCommandCombo()->currentText(), QStringLiteral("Addresses"));
    QCOMPARE(Rows(dialog->GetObjectList()),
             (QStringList{"ifDescr  1.3.6.1.2.1.2.2.1.2", "ifType  1.3.6.1.2.1.2.2.1.3"}));
    QVERIFY(dialog->findChild<QRadioButton *>("radio1106")->isChecked());
    QCOMPARE(dialog->GetMode(), 0);
}

void tst_SnmpCommandDlg::refusedNamesKeepTheList_data()
{
    // An empty message means the name is accepted and the save goes through without a prompt.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("the list's own section") << "Command" << SNMP_COMMAND_RESERVED_NAME_TEXT;
    // Commands are stored as sections next to [Command], so a command of that name would overwrite
    // the list itself. Section names are matched without regard to case, hence the second row.
    QTest::newRow("in other letters, blanks around")
        << " COMMAND " << SNMP_COMMAND_RESERVED_NAME_TEXT;
    // The bracket would end the section's header early: "[Routes]x]" reads as section "Routes".
    QTest::newRow("a closing bracket") << "Routes]x" << SNMP_COMMAND_BRACKET_NAME_TEXT;
    // This one is saved, but onto the stored command: the list keeps the spelling "Interfaces" and
    // its count of 1.
    QTest::newRow("the same command in other letters") << "interfaces"
                                                       << "";
}

void tst_SnmpCommandDlg::refusedNamesKeepTheList()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    auto dialog = NewDialog();
    dialog->AddObject("ifDescr", "1.3.6.1.2.1.2.2.1.2");
    dialog->GetCommandCombo()->setEditText("Interfaces");
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
    // The file with one good command, taken before the doubtful name is tried, so that a refusal
    // can be shown to leave it unchanged byte for byte.
    const QByteArray before = ReadAll(m_program.filePath("snmpcomm.ini"));
    dialog->GetCommandCombo()->setEditText(name);
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
    QCOMPARE(m_prompts.Messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialog->GetCommandCombo()->count(), 1);
    // The list still names every command, each with its section.
    const QByteArray after = ReadAll(m_program.filePath("snmpcomm.ini"));
    // Holds for refused and accepted names alike. The comparison of the whole file is kept for
    // refusals, because an accepted name may write its section again.
    QVERIFY(after.startsWith("[Command]\r\ncount=1\r\n1=Interfaces\r\n"));
    if (!message.isEmpty())
        QCOMPARE(after, before);
    // Destroys the old dialog first; the assignment alone would open the new one while the old
    // still exists.
    dialog.reset();
    dialog = NewDialog();
    QCOMPARE(dialog->GetCommandCombo()->count(), 1);
    QCOMPARE(Rows(dialog->GetObjectList()), QStringList{"ifDescr  1.3.6.1.2.1.2.2.1.2"});
}

void tst_SnmpCommandDlg::handWrittenCommandsLoad()
{
    // Differs from what the dialog writes in many ways: bare "\n" line ends, keys in capitals,
    // sections in other letters than the list's names, object lines without a comma, and a listed
    // name "x" that has no section.
    WriteAll(m_program.filePath("snmpcomm.ini"),
             "[COMMAND]\nCOUNT=3\n1=x\n2=Zulu\n3=system\n"
             "[SYSTEM]\nCOUNT=3\n1=sysName,1.3.6.1.2.1.1.5.0\n2=no comma\n"
             "3=sysLocation,1.3.6.1.2.1.1.6.0\nGET=1\n"
             "[zulu]\ncount=1\n1=nothing good\n");
    auto dialog = NewDialog();
    QCOMPARE(dialog->GetCommandCombo()->count(), 2); // "x" is skipped
    // The sort goes by character code, where capitals come before small letters, so "Zulu"
    // precedes "system" and is the command the dialog opens with.
    QCOMPARE(dialog->GetCommandCombo()->currentText(), QStringLiteral("Zulu"));
    // The one line of [zulu] has no comma and gives no row.
    QVERIFY(dialog->GetObjectList()->topLevelItemCount() == 0);
    dialog->LoadCommand("system");
    QCOMPARE(Rows(dialog->GetObjectList()),
             (QStringList{"sysName  1.3.6.1.2.1.1.5.0", "sysLocation  1.3.6.1.2.1.1.6.0"}));
    QVERIFY(dialog->findChild<QRadioButton *>("radio1105")->isChecked());
    // A command without good lines leaves the rows as they were.
    dialog->LoadCommand("Zulu");
    QCOMPARE(dialog->GetObjectList()->topLevelItemCount(), 2);
    // The mode changes even though the rows do not: [zulu] has no Get line, which counts as Get
    // Next, and that replaces the Get that "system" had chosen.
    QVERIFY(dialog->findChild<QRadioButton *>("radio1106")->isChecked());
}

void tst_SnmpCommandDlg::saveWritesWhatTheDialogShows_data()
{
    // Enter matters because an editable QComboBox that finds the typed text among its items emits
    // its activated signals, just as for a pick from the list. Without care the stored command
    // would be loaded over the user's changes.
    QTest::addColumn<bool>("pressEnter"); // Enter in the box after typing, before Save
    QTest::newRow("typed, then Save") << false;
    QTest::newRow("typed, Enter, then Save") << true;
}

// The user changes the stored command's rows and mode and types its name into the box: Save
// writes what the dialog shows. Only a name picked from the list loads the stored one.
void tst_SnmpCommandDlg::saveWritesWhatTheDialogShows()
{
    QFETCH(bool, pressEnter);
    WriteAll(m_program.filePath("snmpcomm.ini"),
             "[Command]\r\ncount=2\r\n1=Interfaces\r\n2=Addresses\r\n\r\n"
             "[Interfaces]\r\nCount=2\r\n1=ifDescr,1.3.6.1.2.1.2.2.1.2\r\n"
             "2=ifType,1.3.6.1.2.1.2.2.1.3\r\nGet=0\r\n\r\n"
             "[Addresses]\r\nCount=1\r\n1=ipAdEntAddr,1.3.6.1.2.1.4.20.1.1\r\nGet=0\r\n");
    auto dialog = NewDialog();
    // The keys below go to the box's line edit, so the window has to be up first.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QComboBox *combo = dialog->GetCommandCombo();
    QCOMPARE(combo->currentText(), QStringLiteral("Addresses"));
    // From here the dialog differs from both stored commands: it has the row of Addresses plus
    // sysName, and Get instead of Get Next.
    dialog->AddObject("sysName", "1.3.6.1.2.1.1.5.0");
    QTest::mouseClick(dialog->findChild<QRadioButton *>("radio1105"), Qt::LeftButton);
    // The box still reads "Addresses"; with its text selected, the first key replaces it. The name
    // is typed key by key to take the path of a real user, which setEditText would bypass.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "Interfaces");
    if (pressEnter)
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
    const QStringList shown{"ipAdEntAddr  1.3.6.1.2.1.4.20.1.1", "sysName  1.3.6.1.2.1.1.5.0"};
    QCOMPARE(Rows(dialog->GetObjectList()), shown);
    QVERIFY(dialog->findChild<QRadioButton *>("radio1105")->isChecked());
    QCOMPARE(combo->count(), 2);
    const QByteArray saved = ReadAll(m_program.filePath("snmpcomm.ini"));
    // The two rows stored under Interfaces are replaced by the two shown, and Get=0 becomes Get=1.
    // The file's text is printed on failure.
    QVERIFY2(saved.contains("[Interfaces]\r\nCount=2\r\n1=ipAdEntAddr,1.3.6.1.2.1.4.20.1.1\r\n"
                            "2=sysName,1.3.6.1.2.1.1.5.0\r\nGet=1\r\n"),
             saved.constData());

    // Picking a name from the list loads it.
    combo->setCurrentIndex(combo->findText("Addresses"));
    // setCurrentIndex from code does not emit textActivated, so the signal of a user's pick is
    // sent by hand. One row comes back, not two, which also shows that saving as Interfaces left
    // the section of Addresses alone.
    emit combo->textActivated(QStringLiteral("Addresses"));
    QCOMPARE(Rows(dialog->GetObjectList()), QStringList{"ipAdEntAddr  1.3.6.1.2.1.4.20.1.1"});
}

void tst_SnmpCommandDlg::getNextWalksIfTableLikeSnmpgetnext()
{
    CInterfaceAgent agent(20);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    auto dialog = NewDialog();
    dialog->SetHost(agent.Address().toStdString());
    dialog->findChild<QLineEdit *>("edit1109")->setText("1000");
    const QStringList columns{"1.3.6.1.2.1.2.2.1.1", "1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.3"};
    dialog->AddObject("ifIndex", columns[0]);
    dialog->AddObject("ifDescr", columns[1]);
    dialog->AddObject("ifType", columns[2]);

    // Four rows and one step past the table's end, each press one row of three columns.
    QStringList asked = columns;
    // The first press asks for the columns themselves and each later one continues from the
    // identifiers last received. On the fifth press the ifIndex column is used up, and get-next
    // runs on into the first ifDescr row; the dialog must follow as snmpgetnext does.
    for (int press = 0; press < 5; ++press) {
        const int before = dialog->GetResultList()->topLevelItemCount();
        Execute(*dialog, before, 3);
        const QStringList expected = AsRows(agent.SnmpGetNext(asked));
        QCOMPARE(Rows(dialog->GetResultList(), before), expected);
        asked.clear();
        // The identifier ends at the first double blank. Taking that section alone keeps blanks
        // inside a value from mattering.
        for (const QString &row : expected)
            asked << row.section("  ", 0, 0);
    }
    // Three rows arrive per press, so ifDescr is at index 1 for the first interface and at 1 + 3 =
    // 4 for the second.
    QCOMPARE(dialog->GetResultList()->topLevelItem(1)->text(1), QStringLiteral("lo"));
    QCOMPARE(dialog->GetResultList()->topLevelItem(4)->text(1), QStringLiteral("ifb0"));
    QVERIFY(m_prompts.Messages().isEmpty());
    // The wait cursor set while executing has been taken off again; one left behind would stay
    // over the whole program.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void tst_SnmpCommandDlg::getBulkEqualsSnmpbulkget_data()
{
    QTest::addColumn<QString>("version");
    // With -1 the fields are left alone, so maxRepetitions in that row has to be the number the
    // dialog opens with, 10, for the expected count to come out right.
    QTest::addColumn<int>("nonRepeaters"); // -1: the dialog's own numbers, as it opens
    QTest::addColumn<int>("maxRepetitions");
    QTest::addColumn<QStringList>("objects");
    const QStringList columns{"1.3.6.1.2.1.2.2.1.1", "1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.3"};
    QTest::newRow("v2c, as it opens: 0 and 10") << "2c" << -1 << 10 << QStringList{columns[1]};
    QTest::newRow("v2c, three columns") << "2c" << 0 << 3 << columns;
    // sysName is asked without its ".0", because get-bulk answers with the object that follows the
    // identifier. It is the one non-repeater and gives one row; the two columns repeat four times,
    // so 1 + 2 * 4 = 9 rows are expected.
    QTest::newRow("v2c, sysName once, then the columns")
        << "2c" << 1 << 4 << (QStringList{"1.3.6.1.2.1.1.5"} + columns.mid(1));
    QTest::newRow("v3 SHA-256/AES authPriv, as it opens") << "3" << -1 << 10
                                                          << QStringList{columns[2]};
    QTest::newRow("v3 SHA-256/AES authPriv, two columns")
        << "3" << 0 << 4 << columns.mid(0, 2);
}

// One Execute in get-bulk mode lists every object of the agent's one reply, as the other
// modes list theirs, and the same objects net-snmp's snmpbulkget gets with the same numbers.
void tst_SnmpCommandDlg::getBulkEqualsSnmpbulkget()
{
    // Takes one command through its whole life: execute, compare with snmpbulkget, execute again,
    // save, reopen, and fail on wrong credentials. The later steps rely on the section named
    // "Bulk" saved on the way.
    QFETCH(QString, version);
    QFETCH(int, nonRepeaters);
    QFETCH(int, maxRepetitions);
    QFETCH(QStringList, objects);
    CInterfaceAgent agent(22);
    REQUIRE_INTERFACE_AGENT(agent, agent.VersionLimitedConfig());
    auto dialog = NewDialog();
    dialog->SetHost(agent.Address().toStdString());
    dialog->SetSecurity(BulkSecurity(version));
    dialog->findChild<QLineEdit *>("edit1109")->setText("2000");
    // Checked for every data row, since the rows with -1 rely on these opening numbers.
    QCOMPARE(dialog->findChild<QLineEdit *>("editNonRepeaters")->text(), QStringLiteral("0"));
    QCOMPARE(dialog->findChild<QLineEdit *>("editMaxRepetitions")->text(), QStringLiteral("10"));
    if (nonRepeaters >= 0) {
        dialog->findChild<QLineEdit *>("editNonRepeaters")->setText(QString::number(nonRepeaters));
        dialog->findChild<QLineEdit *>("editMaxRepetitions")
            ->setText(QString::number(maxRepetitions));
    }
    for (const QString &oid : objects)
        dialog->AddObject("object", oid);
    auto *bulk = dialog->findChild<QRadioButton *>("radioGetBulk");
    QVERIFY(bulk->isEnabled());
    QTest::mouseClick(bulk, Qt::LeftButton);
    QCOMPARE(dialog->GetMode(), int(CSnmpCommandDlg::MODE_GET_BULK));

    // Objects after the non-repeaters are repeated, so three columns with 0 and 3 give 0 + 3 * 3 =
    // 9 rows. std::max turns the marker -1 into 0, the number the dialog opens with.
    const int repeaters = int(objects.size()) - std::max(nonRepeaters, 0);
    const int expected = std::max(nonRepeaters, 0) + repeaters * maxRepetitions;
    Execute(*dialog, 0, expected);
    const QStringList reference =
        SnmpBulkGet(version, agent.Address(), std::max(nonRepeaters, 0), maxRepetitions, objects);
    // The order counts as well: the rows have to stand as the reply carries them, one repetition
    // after another across the columns.
    QCOMPARE(Rows(dialog->GetResultList()), AsRows(reference));
    // Each Execute asks the object rows again.
    Execute(*dialog, expected, expected);
    // Unlike Get Next, the second press does not continue where the first ended, so its rows equal
    // the same reference.
    QCOMPARE(Rows(dialog->GetResultList(), expected), AsRows(reference));
    QVERIFY(m_prompts.Messages().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());

    // Saved, the command keeps its mode; opened again it is a get-bulk again, unless the
    // device speaks version 1.
    dialog->GetCommandCombo()->setEditText("Bulk");
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1111"), Qt::LeftButton);
    QVERIFY(ReadAll(m_program.filePath("snmpcomm.ini")).contains("\r\nGet=2\r\n"));
    dialog = NewDialog();
    // A new dialog has not been told the device's version, so the stored get-bulk shows as Get
    // Next for now. The choice is kept, and SetSecurity below puts it into effect once the version
    // allows it.
    QVERIFY(dialog->findChild<QRadioButton *>("radio1106")->isChecked());
    dialog->SetSecurity(BulkSecurity(version));
    QVERIFY(dialog->findChild<QRadioButton *>("radioGetBulk")->isChecked());
    QCOMPARE(dialog->GetMode(), int(CSnmpCommandDlg::MODE_GET_BULK));

    // A wrong pass phrase (v3) or community (v2c): one row per object with the reason.
    CSnmpSecurity wrong = BulkSecurity(version);
    // For v2c the settings in "wrong" keep the right community, and just the dialog's own is
    // changed. The failure expected below therefore also shows that the dialog's community is the
    // one sent.
    if (version == "3")
        wrong.m_strAuthPass = "not-the-pass-phrase";
    else
        dialog->SetCommunity("not-the-community");
    dialog->SetHost(agent.Address().toStdString());
    dialog->findChild<QLineEdit *>("edit1109")->setText("1000");
    dialog->SetSecurity(wrong);
    // A failed request gives one row per object and not one per repetition: the three columns give
    // 3 rows here, where the good request gave 9. The reopened dialog has its objects from the
    // file and no results yet, hence the 0.
    Execute(*dialog, 0, int(objects.size()));
    for (const QString &row : Rows(dialog->GetResultList())) {
        // The two versions fail differently. A v3 agent reports the failed authentication, while a
        // wrong community gets no reply at all, so the dialog shows the time-out's text.
        QVERIFY2(row.contains(version == "3" ? "authentication failure"
                                             : "Interrupted function call"),
                 qPrintable(row));
    }
}

void tst_SnmpCommandDlg::getBulkOnlyBeyondVersion1_data()
{
    // These are the numbers m_nVersion takes, so 1 stands for v2c and 0 for version 1. The label
    // text checks the translation, and that the user name appears for v3 alone though the test
    // sets it for all rows.
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<QString>("shown");
    QTest::newRow("v1") << 0 << false << "SNMP version: 1 (no Get Bulk)";
    QTest::newRow("v2c") << 1 << true << "SNMP version: 2c";
    QTest::newRow("v3") << 3 << true << "SNMP version: 3, user \"kt-noauth\", noAuthNoPriv";
}

// Version 1 has no GetBulk: the choice is off and says why, and a command saved as a
// get-bulk opens as a get-next; the engine asked for one anyway says so for every object.
void tst_SnmpCommandDlg::getBulkOnlyBeyondVersion1()
{
    QFETCH(int, version);
    QFETCH(bool, bulk);
    QFETCH(QString, shown);
    // Get=2 is the stored form of get-bulk. With version 1 this choice has to give way to Get
    // Next, while the other versions take it up.
    WriteAll(m_program.filePath("snmpcomm.ini"),
             "[Command]\r\ncount=1\r\n1=Bulk\r\n\r\n"
             "[Bulk]\r\nCount=1\r\n1=ifDescr,1.3.6.1.2.1.2.2.1.2\r\nGet=2\r\n");
    auto dialog = NewDialog();
    CSnmpSecurity security;
    security.m_nVersion = version;
    security.m_strUser = "kt-noauth";
    dialog->SetSecurity(security);
    auto *button = dialog->findChild<QRadioButton *>("radioGetBulk");
    QCOMPARE(button->isEnabled(), bulk);
    QCOMPARE(dialog->findChild<QLineEdit *>("editMaxRepetitions")->isEnabled(), bulk);
    QCOMPARE(dialog->findChild<QLabel *>("labelVersion")->text(), shown);
    // The two radio buttons and GetMode have to agree, or Execute would send something other than
    // what the dialog shows.
    QCOMPARE(button->isChecked(), bulk);
    QCOMPARE(dialog->findChild<QRadioButton *>("radio1106")->isChecked(), !bulk);
    QCOMPARE(dialog->GetMode(), bulk ? 2 : 0);
    if (!bulk)
        QCOMPARE(button->toolTip(), QLatin1String(CSnmpEng::NO_BULK_IN_V1));

    CSnmpEng engine;
    // Needs no agent: the requests below are turned down inside the engine. That is why the real
    // get-bulk is not tried here for v2c and v3.
    QVERIFY(engine.Init("127.0.0.1", "public", 200));
    engine.SetSecurity(security);
    std::vector<CSnmpEngAnswer> answers;
    if (!bulk) {
        // The refusal returns 0 and still fills one answer per identifier asked, 2 here and not 2
        // * 10, so a caller can list a reason beside each object.
        QCOMPARE(engine.GetBulkObjects({"1.3.6.1.2.1.1.5", "1.3.6.1.2.1.1.6"}, 0, 10, answers), 0);
        QCOMPARE(answers.size(), size_t(2));
        for (const CSnmpEngAnswer &answer : answers)
            QCOMPARE(answer.strValue, std::string(CSnmpEng::NO_BULK_IN_V1));
        QCOMPARE(answers[1].strOid, std::string("1.3.6.1.2.1.1.6"));
    }
    // An identifier that cannot be sent is refused before anything goes out.
    QCOMPARE(engine.GetBulkObjects({"1.3.x"}, 0, 10, answers), 0);
    // In the version 1 row the vector still held two answers, so a size of 1 shows that the engine
    // empties it before filling it.
    QCOMPARE(answers.size(), size_t(1));
    QCOMPARE(answers[0].bGood, 0);
}

void tst_SnmpCommandDlg::getOfAMissingObjectShowsTheEnginesText()
{
    REQUIRE_DRIVER_AGENT();
    auto dialog = NewDialog();
    dialog->SetHost(TestPeers::SnmpAgent().toStdString());
    QTest::mouseClick(dialog->findChild<QRadioButton *>("radio1105"), Qt::LeftButton);
    dialog->AddObject("sysName", "1.3.6.1.2.1.1.5.0");
    // Asked together with an object that exists, to show that the error stays in its own row and
    // the good value is still listed.
    dialog->AddObject("missing", "1.3.6.1.2.1.1.99.0");
    Execute(*dialog, 0, 2);
    QCOMPARE(Rows(dialog->GetResultList()),
             (QStringList{"1.3.6.1.2.1.1.5.0  test-agent",
                          "1.3.6.1.2.1.1.99.0  Error SNMP: Resource unavailable"}));
    // Get mode asks the objects again every time.
    Execute(*dialog, 2, 2);
    // Row 2 is the first of the second press. It has the same identifier as row 0, where Get Next
    // would have moved on.
    QCOMPARE(dialog->GetResultList()->topLevelItem(2)->text(0),
             QStringLiteral("1.3.6.1.2.1.1.5.0"));
}

void tst_SnmpCommandDlg::nothingWithoutHostOrCommunity()
{
    auto dialog = NewDialog();
    dialog->AddObject("sysName", "1.3.6.1.2.1.1.5.0");
    // Called directly and not by a click, so the dialog's own checks are tested whatever state the
    // button is in. The second call has a host but an empty community.
    dialog->OnExecute(); // no host
    dialog->SetHost("127.0.0.1");
    dialog->SetCommunity("");
    dialog->OnExecute();
    QCOMPARE(dialog->IsExecuting(), 0);
    // Gives a request started by mistake time to add a row or a message before both are checked to
    // be empty.
    QTest::qWait(100);
    QCOMPARE(dialog->GetResultList()->topLevelItemCount(), 0);
    QVERIFY(m_prompts.Messages().isEmpty());
    // Help and F1: topic 4.
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1148"), Qt::LeftButton);
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    QCOMPARE(m_prompts.HelpTopics(), (QList<int>{4, 4}));
}

void tst_SnmpCommandDlg::unknownHostSaysSo()
{
    auto dialog = NewDialog();
    // Names under ".test" are reserved and do not resolve in the public DNS, so the look-up fails
    // without depending on a real host.
    dialog->SetHost("no-such-agent.test");
    dialog->AddObject("sysName", "1.3.6.1.2.1.1.5.0");
    dialog->OnExecute();
    // Waited for, as the message may come after OnExecute has returned. By then the dialog is out
    // of its executing state and no result row has been added.
    QTRY_COMPARE(m_prompts.Messages(), QStringList{"Community or Address is not right"});
    QCOMPARE(dialog->IsExecuting(), 0);
    QCOMPARE(dialog->GetResultList()->topLevelItemCount(), 0);
}

void tst_SnmpCommandDlg::silentAgentKeepsTheDialogResponsive()
{
    CInterfaceAgent agent(21);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    // The agent stays in place but stops answering, so the request has to run into its time-out.
    // The agent is set going again at the end.
    agent.Pause(true);
    auto dialog = NewDialog();
    dialog->SetHost(agent.Address().toStdString());
    dialog->findChild<QLineEdit *>("edit1109")->setText("700");
    dialog->AddObject("ifDescr", "1.3.6.1.2.1.2.2.1.2");
    dialog->AddObject("ifType", "1.3.6.1.2.1.2.2.1.3");
    dialog->OnExecute();
    // Checked with no event loop in between: the state, the wait cursor and the disabled button
    // are all in place when OnExecute returns, so a second press cannot start another request.
    QCOMPARE(dialog->IsExecuting(), 1);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QVERIFY(!dialog->findChild<QPushButton *>("button1107")->isEnabled());
    // The timer runs in the dialog's thread and ticks just while that thread's event loop turns.
    // Five ticks take about 100 ms, and the dialog still executing afterwards shows that they came
    // during the wait and not after it.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    QTRY_VERIFY(ticks >= 5);
    QCOMPARE(dialog->IsExecuting(), 1);
    // Each row shows the time-out's text with the identifier that was asked.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsExecuting(), 5000);
    QCOMPARE(Rows(dialog->GetResultList()),
             (QStringList{"1.3.6.1.2.1.2.2.1.2  Error10004: Interrupted function call",
                          "1.3.6.1.2.1.2.2.1.3  Error10004: Interrupted function call"}));
    QVERIFY(!QGuiApplication::overrideCursor());

    // Closed while it waits: at once, and the worker goes by itself.
    dialog->OnExecute();
    QCOMPARE(dialog->IsExecuting(), 1);
    // Closing must take the wait cursor off itself, since the worker is still waiting and no
    // result will reach this dialog to do it.
    dialog->reject();
    QVERIFY(!QGuiApplication::overrideCursor());
    dialog.reset();
    // The worker outlives the dialog, so it must not touch it once its wait ends. The count
    // falling to zero shows that it finishes and is destroyed without an owner.
    QTRY_COMPARE_WITH_TIMEOUT(CSnmpCommandWorker::InstanceCount(), 0, 5000);
    agent.Pause(false);
}

void tst_SnmpCommandDlg::objectsFromTheBrowserAndRemoved()
{
    auto dialog = NewDialog();
    // Without a host there is no agent to browse.
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1101"), Qt::LeftButton);
    QVERIFY(!dialog->GetMibBrowser());
    dialog->SetHost("127.0.0.1");
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1101"), Qt::LeftButton);
    auto *browser = qobject_cast<CMibViewer *>(dialog->GetMibBrowser());
    QVERIFY(browser);
    QCOMPARE(browser->windowTitle(), QStringLiteral("MIB Viewer - 127.0.0.1"));
    // A second press while the browser is open must bring back the same window and not create
    // another.
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1101"), Qt::LeftButton);
    QCOMPARE(dialog->GetMibBrowser(), browser);
    // OK in the browser hands the object over; the dialog forgets the browser.
    emit browser->MibObject("ifDescr", "1.3.6.1.2.1.2.2.1.2");
    QCOMPARE(Rows(dialog->GetObjectList()), QStringList{"ifDescr  1.3.6.1.2.1.2.2.1.2"});
    QVERIFY(!dialog->GetMibBrowser());
    browser->close();

    dialog->AddObject("ifType", "1.3.6.1.2.1.2.2.1.3");
    dialog->GetObjectList()->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1103"), Qt::LeftButton);
    QCOMPARE(Rows(dialog->GetObjectList()), QStringList{"ifType  1.3.6.1.2.1.2.2.1.3"});
    // The removed row took the selection with it, so this press finds nothing selected and must
    // leave the last row alone.
    QTest::mouseClick(dialog->findChild<QPushButton *>("button1103"), Qt::LeftButton);
    QCOMPARE(dialog->GetObjectList()->topLevelItemCount(), 1); // nothing selected
}

void tst_SnmpCommandDlg::resultMenu()
{
    auto dialog = NewDialog();
    QTreeWidget *list = dialog->GetResultList();
    CResultListMenu *menu = dialog->GetResultMenu();
    // Builds a fresh menu on each call, because the entries are enabled from the list's state at
    // that moment. The menu has no parent, so the unique_ptr has to delete it.
    auto enabled = [&] {
        std::unique_ptr<QMenu> popup(menu->CreateMenu(nullptr));
        QStringList on;
        for (QAction *action : popup->actions()) {
            if (action->isEnabled())
                on << action->text();
        }
        return on;
    };
    QCOMPARE(enabled(), QStringList{"Select &All"});
    // Creating an item with the list as its parent appends it, which gives three result rows
    // without an agent.
    for (const char *row : {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0", "1.3.6.1.2.1.1.4.0"}) {
        auto *item = new QTreeWidgetItem(list);
        item->setText(0, row);
        item->setText(1, "v");
    }
    // Copy is the entry left out: it needs a selection. After SelectAll it joins the others, which
    // makes five.
    QCOMPARE(enabled(), (QStringList{"&Save as", "&Clear", "&Print", "Select &All"}));
    menu->SelectAll();
    QCOMPARE(enabled().size(), 5);
    // With one of three rows deselected, Copy has to take the other two. Each line ends in "\r\n",
    // the last one too.
    list->topLevelItem(0)->setSelected(false);
    menu->Copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("1.3.6.1.2.1.1.6.0  v\r\n1.3.6.1.2.1.1.4.0  v\r\n"));

    QTemporaryDir dir;
    // Replaces the file dialog, which would wait for a user.
    menu->m_fnGetSavePath = [&](QWidget *) { return dir.filePath("rows.txt"); };
    menu->SaveAs();
    // The first row is still deselected here, yet saving writes all three; the selection counts
    // for Copy and not for Save or Print.
    const QByteArray all(
        "1.3.6.1.2.1.1.5.0  v\r\n1.3.6.1.2.1.1.6.0  v\r\n1.3.6.1.2.1.1.4.0  v\r\n");
    QCOMPARE(ReadAll(dir.filePath("rows.txt")), all);

    const QString script = dir.filePath("print.sh");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/printed.txt\"\n");
    // Closed before it is run: the text must be on disk, and Linux refuses to execute a file that
    // is still open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    // Names the program Print runs with the path of the text to print. It is removed again below
    // so that it does not stay in the test process's environment.
    qputenv("KORRIMAT_PRINT", script.toLocal8Bit());
    menu->Print();
    QVERIFY(QString::fromStdString(menu->m_strLastPrintPath).endsWith("/commrouter.txt"));
    // The script runs as a process of its own, so its file is polled for; until the copy is
    // complete, ReadAll gives an empty or shorter text.
    QTRY_COMPARE(ReadAll(dir.filePath("printed.txt")), all);
    qunsetenv("KORRIMAT_PRINT");

    int opened = 0;
    // Takes the place of showing the menu, which would wait for a choice, and counts the requests
    // instead.
    menu->m_fnShowMenu = [&](QMenu *) { ++opened; };
    // Qt sends a mouse's context event to the viewport under the pointer but a keyboard's to the
    // focused list itself. Both ways have to open the menu, hence the two events and the count of
    // 2.
    QContextMenuEvent onRows(QContextMenuEvent::Mouse, QPoint(5, 5),
                             list->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->viewport(), &onRows);
    QContextMenuEvent fromKeys(QContextMenuEvent::Keyboard, QPoint(0, 0),
                               list->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(list, &fromKeys);
    QCOMPARE(opened, 2);
    menu->Clear();
    QCOMPARE(list->topLevelItemCount(), 0);
}

// Builds the main function with a QApplication, since the tests use widgets, and runs the private
// slots in their order of declaration.
QTEST_MAIN(tst_SnmpCommandDlg)
#include "tst_snmpcommanddlg.moc"
