// Dovrik's windows under the offscreen platform, against an agent with several interfaces in
// a namespace of the test's own: the start-up cases, the icon panel and its colours as links
// go down, the data dialog against net-snmp's reading, New Host, options, placement, and an
// agent that stops answering.

#include "InterfaceAgent.h"
#include "NetSnmpText.h"
#include "ifviewer/HostDlg.h"
#include "ifviewer/InterfaceDataDlg.h"
#include "ifviewer/InterfaceViewerApp.h"
#include "ifviewer/InterfaceViewerDlg.h"
#include "ifviewer/InterfaceWorker.h"
#include "ifviewer/OptionsDlg.h"
#include "ifviewer/ViewerSettings.h"
#include "platform/Registry.h"
#include "tests/common/TestPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using Platform::CRegistry;
using Platform::RegHive;

namespace {

// Drives the viewer's windows as a user would and checks what they show, store and send. A typical
// test writes its settings, starts an agent, opens a window and waits for GetLoadCount, since the
// table is loaded on a worker and arrives through the event loop. It then compares labels, painted
// squares and dialog rows with the agent's state. Dialogs are answered through replaceable
// functions or by timers that run inside their modal loops. Settings go through one registry
// folder, which init clears before each test, so they have to be written before the window is
// created.
QColor SquareColour(CInterfaceViewerDlg &window, int position)
{
    CInterfaceIconList *list = window.GetIconList();
    // The list lays its items out lazily, after the load's reset.
    list->doItemsLayout();
    const QImage image = list->viewport()->grab().toImage();
    // A corner of the square: the artwork never covers it.
    const QRect square = list->SquareRect(position);
    // The grabbed image counts device pixels, the square logical ones. At a ratio of 2 a square at
    // (10, 20) is sampled at (22, 42).
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor((square.topLeft() + QPoint(1, 1)) * ratio);
}

// A file that cannot be opened gives an empty array, so a caller can poll for a file another
// process has yet to write.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colours as painted: green for an interface whose two states are up, red for one where
// neither is.
const QColor GREEN(0, 255, 0);
const QColor ORANGE(255, 144, 0);
const QColor RED(255, 0, 0);

} // namespace

// Keeps what the window tests share: the settings folder and the recorder of messages and help
// requests. Agents and windows belong to the single tests.
class tst_DovrikWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void startUp_data();
    void startUp();
    void panelShowsTheAgentsInterfaces();
    void downLinkTurnsRedWithinOneRound();
    void dataDialogEqualsNetSnmp();
    void dataDialogMenu();
    void dataDialogFollowsTheAgent();
    void firstWindowShowsAPanel_data();
    void firstWindowShowsAPanel();
    void moreRowsThanIfNumber();
    void silentAgentLeavesTheWindowResponsive();
    void newHost();
    void optionsRestartThePolls();
    void placementAndPollingAreKept();
    void programStartsAsKastrelStartsIt();

private:
    std::unique_ptr<CInterfaceViewerDlg> OpenWindow(const CInterfaceAgent &agent, int timeout);
    // Goes straight to the registry, past CViewerSettings, so a test can leave values as an
    // earlier run would have stored them.
    void WriteSetting(const char *name, uint32_t value)
    {
        CRegistry::SetDword(RegHive::CurrentUser, CViewerSettings::SETTINGS_KEY, name, value);
    }

    QTemporaryDir m_config;
    // Windows hold a pointer to this recorder, so it is a member and outlives the windows, which
    // are local to the tests.
    CTestPrompts m_prompts;
};

// Keeps the tests away from the user's own settings. The viewer started as a separate process in
// the last test inherits the variable and so reads the same registry.
void tst_DovrikWindow::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

// QtTest calls this before every test function and every data row. The recorder is reset in place,
// and removing the file takes away all stored settings, which the count of six in startUp and the
// "first start" row rely on.
void tst_DovrikWindow::init()
{
    m_prompts = CTestPrompts();
    QFile::remove(m_config.filePath("Korrimat/HKEY_CURRENT_USER.reg"));
}

// Stores the size, opens the window and hands it to the caller, who owns it. The load is not
// finished on return. Callers declare the window after the agent, so it is destroyed first.
std::unique_ptr<CInterfaceViewerDlg> tst_DovrikWindow::OpenWindow(const CInterfaceAgent &agent,
                                                                  int timeout)
{
    // Room for every icon in one row.
    WriteSetting("WinSize", 0x00C801E0);
    auto window = std::make_unique<CInterfaceViewerDlg>(agent.Address().toStdString(), "public",
                                                        timeout, "/nonexistent/");
    // Set before show(), so a message raised from then on is recorded and no modal box holds up
    // the test.
    window->m_pPrompts = &m_prompts;
    window->show();
    // Only a warning: QVERIFY returns without a value and cannot be used in a function that
    // returns one.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("the viewer's window was not exposed");
    return window;
}

void tst_DovrikWindow::startUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("dialogAnswer"); // -1: no dialog expected
    QTest::addColumn<QString>("dialogHost");
    QTest::addColumn<int>("started");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("community");
    QTest::addColumn<int>("timeout");

    QTest::newRow("- : the registry's agent, 1000 ms")
        << QStringList{"-"} << -1 << "" << 1 << "10.1.1.1"
        << "kastrel" << 1000;
    QTest::newRow("-0 : 1000 ms") << QStringList{"-0"} << -1 << "" << 1 << "10.1.1.1"
                                  << "kastrel" << 1000;
    QTest::newRow("-250\" : 250 ms") << QStringList{"-250\""} << -1 << "" << 1 << "10.1.1.1"
                                     << "kastrel" << 250;
    QTest::newRow("no - : the host dialog, written back")
        << QStringList{} << int(QDialog::Accepted) << "10.2.2.2" << 1 << "10.2.2.2"
        << "kastrel" << 100;
    QTest::newRow("no - , cancelled: the program ends")
        << QStringList{} << int(QDialog::Rejected) << "10.2.2.2" << 0 << "10.1.1.1"
        << "kastrel" << 100;
    QTest::newRow("no - , empty host: the program ends")
        << QStringList{} << int(QDialog::Accepted) << "" << 0 << "10.1.1.1"
        << "kastrel" << 100;
}

void tst_DovrikWindow::startUp()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, dialogAnswer);
    QFETCH(QString, dialogHost);
    QFETCH(int, started);
    QFETCH(QString, host);
    QFETCH(QString, community);
    QFETCH(int, timeout);
    // What Kastrel leaves for the viewer.
    CViewerSettings::SetText("PREHOST", "10.1.1.1");
    CViewerSettings::SetText("PRECOMMU", "kastrel");

    auto *app = qobject_cast<CInterfaceViewerApp *>(QCoreApplication::instance());
    QVERIFY(app);
    int asked = 0;
    // Stands in for the modal run of the dialog. It refers to local variables of this test.
    app->m_fnRunHostDialog = [&](CHostDlg &dialog) {
        ++asked;
        // Offered the registry's values and the default time-out.
        [&] {
            QCOMPARE(dialog.findChild<QLineEdit *>("editHost")->text(), QStringLiteral("10.1.1.1"));
            QCOMPARE(dialog.findChild<QLineEdit *>("editCommunity")->text(),
                     QStringLiteral("kastrel"));
            QCOMPARE(dialog.findChild<QLineEdit *>("editTimeout")->text(), QStringLiteral("100"));
        }();
        dialog.findChild<QLineEdit *>("editHost")->setText(dialogHost);
        if (dialogAnswer == QDialog::Accepted)
            dialog.accept();
        // Accepted is passed on only when the dialog's own accept() has set that result; a dialog
        // that refuses its input counts as cancelled.
        return dialog.result() == QDialog::Accepted ? dialogAnswer : int(QDialog::Rejected);
    };
    QCOMPARE(app->InitInstance(arguments), started);
    // -1 stands for no dialog. Rejected is 0 and Accepted 1, so both of these expect exactly one.
    QCOMPARE(asked, dialogAnswer < 0 ? 0 : 1);
    if (started) {
        CInterfaceViewerDlg *window = app->GetMainWindow();
        QVERIFY(window);
        QCOMPARE(QString::fromStdString(window->GetHost()), host);
        QCOMPARE(QString::fromStdString(window->GetCommunity()), community);
        QCOMPARE(window->GetTimeout(), timeout);
        QCOMPARE(window->windowTitle(), "SNMP Interface - " + host);
        // Every setting exists afterwards.
        QCOMPARE(
            CRegistry::EnumValueNames(RegHive::CurrentUser, CViewerSettings::SETTINGS_KEY).size(),
            std::size_t(6));
    }
    QCOMPARE(QString::fromStdString(CViewerSettings::GetText("PREHOST", {})), host);
    // Still 100 in every row: a time-out from the command line, such as 250, holds for that run
    // and is not stored.
    QCOMPARE(CViewerSettings::GetDword("TimeOut", 0), 100u);
    // The application object outlives this test, so the function with its references to local
    // variables must not stay behind.
    app->m_fnRunHostDialog = nullptr;
    // Closing writes the placement; what follows starts afresh.
    if (app->GetMainWindow())
        app->GetMainWindow()->reject();
}

void tst_DovrikWindow::panelShowsTheAgentsInterfaces()
{
    CInterfaceAgent agent(5);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    // The high word is the period in seconds, the low word whether monitoring is on.
    WriteSetting("PollOpt", 0x00010000); // monitoring off: the load alone
    auto window = OpenWindow(agent, 1000);
    QTRY_COMPARE(window->GetLoadCount(), 1);
    QCOMPARE(window->IsBusy(), 0);
    QCOMPARE(window->GetInterfaceCount(), 4);
    const QStringList labels{"lo", "ifb0", "ifb1", CInterfaceAgent::INNER_LINK};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(window->GetInterfaceLabel(i), labels[i]);
        // The view's model must give the same text as the window's own accessor.
        QCOMPARE(window->GetIconList()->model()->index(i, 0).data().toString(), labels[i]);
        QCOMPARE(SquareColour(*window, i), GREEN);
    }
    QCOMPARE(window->GetInterfaces()[0].m_nType, 24);
    QCOMPARE(window->windowTitle(), "SNMP Interface - " + agent.Address());
    QVERIFY(m_prompts.Messages().isEmpty());

    // F1 and the Help command: topic 2.
    QTest::keyClick(window.get(), Qt::Key_F1);
    window->GetCommand(CInterfaceViewerDlg::ID_HELP)->trigger();
    QCOMPARE(m_prompts.HelpTopics(), (QList<int>{2, 2}));
    // The MIB browser for the same agent, one at a time, forgotten when it closes.
    QAction *browse = window->GetCommand(CInterfaceViewerDlg::ID_MIB_BROWSER);
    QVERIFY(browse->isEnabled());
    browse->trigger();
    // A QPointer turns null when the widget is destroyed, so the comparison after the second
    // trigger also proves that the first browser is still alive.
    QPointer<QWidget> browser = window->GetMibBrowser();
    QVERIFY(browser);
    QCOMPARE(browser->windowTitle(), "MIB Viewer - " + agent.Address());
    browse->trigger();
    QCOMPARE(window->GetMibBrowser(), browser.data());
    browser->close();
    // Retried because the window may let go of the browser only after events have run.
    QTRY_VERIFY(!window->GetMibBrowser());
    // Without a way to open one, the command is greyed.
    CInterfaceViewerDlg bare("127.0.0.1", "public", 100, "/nonexistent/");
    bare.m_fnMibBrowser = nullptr;
    bare.show();
    QVERIFY(!bare.GetCommand(CInterfaceViewerDlg::ID_MIB_BROWSER)->isEnabled());
    bare.reject();
}

void tst_DovrikWindow::downLinkTurnsRedWithinOneRound()
{
    CInterfaceAgent agent(6);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    WriteSetting("PollOpt", 0x00010001); // every second
    auto window = OpenWindow(agent, 1000);
    QTRY_COMPARE(window->GetLoadCount(), 1);
    QCOMPARE(SquareColour(*window, 2), GREEN);

    QVERIFY(agent.SetLink("ifb1", false));
    // The agent itself reads its links again only every few seconds.
    QTRY_COMPARE_WITH_TIMEOUT(agent.SnmpGet("1.3.6.1.2.1.2.2.1.8.3"), QStringLiteral("INTEGER: 2"),
                              15000);
    // One round: every interface once, a second apart.
    QTRY_COMPARE_WITH_TIMEOUT(SquareColour(*window, 2), RED, 4 * 1000 + 1500);
    // The neighbour keeps its colour, so the new status went to the right position.
    QCOMPARE(SquareColour(*window, 1), GREEN);
    QCOMPARE(window->GetInterfaces()[2].m_nAdminStatus, 2);
    QCOMPARE(window->GetInterfaces()[2].m_nOperStatus, 2);

    QVERIFY(agent.SetLink("ifb1", true));
    // This limit covers the agent's delay and a polling round together, hence the longer time.
    QTRY_COMPARE_WITH_TIMEOUT(SquareColour(*window, 2), GREEN, 15000);
}

void tst_DovrikWindow::dataDialogEqualsNetSnmp()
{
    CInterfaceAgent agent(7);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    WriteSetting("PollOpt", 0x00010000);
    auto window = OpenWindow(agent, 1000);
    QTRY_COMPARE(window->GetLoadCount(), 1);

    // A double click opens the dialog of that interface.
    QString shownTitle;
    int shownRows = 0;
    QTimer watcher;
    // The dialog runs its own event loop inside the double click, so the test function stands
    // still meanwhile. The timer fires in that loop, notes what is shown and closes the dialog;
    // before it opens, the timer finds no modal widget and returns.
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<CInterfaceDataDlg *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shownTitle = dialog->windowTitle();
        shownRows = dialog->GetList()->topLevelItemCount();
        dialog->accept();
    });
    watcher.start(10);
    CInterfaceIconList *list = window->GetIconList();
    list->doItemsLayout();
    int clicks = 0;
    connect(list, &QListView::doubleClicked, this, [&] { ++clicks; });
    const QPoint centre = list->visualRect(list->model()->index(2, 0)).center();
    // The press that comes before the double click, as a mouse sends it.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    // The dialog has closed again when mouseDClick returns, so the signal count and the noted
    // values are final here.
    QCOMPARE(clicks, 1);
    QCOMPARE(shownTitle, QStringLiteral("SNMP Interface Data"));
    QCOMPARE(shownRows, 22);

    // ifb1 carries no traffic of ours, so its counters hold still between the two reads, or
    // grow by what the kernel counts by itself.
    const CInterfaceItem &item = window->GetInterfaces()[2];
    CInterfaceDataDlg dialog(item);
    QTreeWidget *rows = dialog.GetList();
    QCOMPARE(rows->headerItem()->text(0), QStringLiteral("Object name"));
    QCOMPARE(rows->headerItem()->text(1), QStringLiteral("Value"));
    const QStringList names{
        "ifIndex",       "ifDescr",        "ifType",          "ifMtu",         "ifSpeed",
        "ifPhysAddress", "ifAdminStatus",  "ifOperStatus",    "ifLastChange",  "ifInOctets",
        "ifInUcastPkts", "ifInNUcastPkts", "ifInDiscards",    "ifInErrors",    "ifInUnknownProtos",
        "ifOutOctets",   "ifOutUcastPkts", "ifOutNUcastPkts", "ifOutDiscards", "ifOutErrors",
        "ifOutQLen",     "ifSpecific"};
    QCOMPARE(rows->topLevelItemCount(), 22);
    for (int column = 1; column <= 22; ++column) {
        QCOMPARE(rows->topLevelItem(column - 1)->text(0), names[column - 1]);
        // Columns count from 1 and rows from 0: column 8, ifOperStatus, is item 7 of the list.
        const QString netSnmp =
            agent.SnmpGet(QStringLiteral("1.3.6.1.2.1.2.2.1.%1.%2").arg(column).arg(item.m_nIndex));
        const QString shown = rows->topLevelItem(column - 1)->text(1);
        // A stray packet counted between the two reads: a counter may only have grown.
        if (column >= 10 && column <= 20 && shown != ViewerTextOf(netSnmp, column))
            QVERIFY2(shown.toULongLong() <= ViewerTextOf(netSnmp, column).toULongLong(),
                     qPrintable(names[column - 1]));
        else
            QCOMPARE(shown, ViewerTextOf(netSnmp, column));
    }
}

// Needs no agent: the item is filled by hand, and the columns left out must still give rows.
void tst_DovrikWindow::dataDialogMenu()
{
    CInterfaceItem item;
    item.m_nIndex = 2;
    item.SetColumn(2, "eth0");
    item.SetColumn(3, "6");
    item.SetColumn(7, "1");
    item.SetColumn(8, "2");
    CInterfaceDataDlg dialog(item);
    QTreeWidget *list = dialog.GetList();
    auto enabled = [&] {
        // CreateMenu gets no parent, so the menu belongs to the caller and the unique_ptr frees
        // it. A new one is built for each call because its commands depend on the selection and on
        // the rows present.
        std::unique_ptr<QMenu> menu(dialog.CreateMenu(nullptr));
        QStringList on;
        for (QAction *action : menu->actions()) {
            if (action->isEnabled())
                on << action->text();
        }
        return on;
    };
    QCOMPARE(enabled(), (QStringList{"&Save as", "&Clear", "&Print"}));
    list->topLevelItem(1)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    QCOMPARE(enabled(), (QStringList{"&Save as", "&Clear", "&Print", "Cop&y"}));

    dialog.Copy();
    // Each selected row is its name, two blanks, its value and a line end of CR and LF. Type 6 is
    // copied by its name, as the list shows it.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("ifDescr  eth0\r\nifType  ethernet-csmacd\r\n"));

    QTemporaryDir dir;
    // The chosen name has no extension; the file is looked for as data.txt below, so SaveAs has to
    // add it.
    dialog.m_fnGetSavePath = [&](QWidget *) { return dir.filePath("data"); };
    dialog.SaveAs();
    const QByteArray saved = ReadAll(dir.filePath("data.txt"));
    QVERIFY(saved.startsWith("ifIndex  2\r\nifDescr  eth0\r\n"));
    QVERIFY(saved.contains("\r\nifAdminStatus  Up\r\nifOperStatus  Down\r\n"));
    // One line end for each row, the empty ones included, and none besides.
    QCOMPARE(saved.count("\r\n"), 22);

    // The printing program gets the rows in InterfaceData.txt.
    const QString script = dir.filePath("print.sh");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script copies the file it is given to printed.txt in its own folder, where the test can
    // read it.
    file.write("#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/printed.txt\"\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    qputenv("KORRIMAT_PRINT", script.toLocal8Bit());
    dialog.Print();
    QVERIFY(QString::fromStdString(dialog.m_strLastPrintPath).endsWith("/InterfaceData.txt"));
    // The print program runs beside the test, so the copy may be missing or incomplete at first.
    // It must end up equal to the saved file, byte for byte.
    QTRY_COMPARE(ReadAll(dir.filePath("printed.txt")), saved);
    qunsetenv("KORRIMAT_PRINT");

    // A right click on the rows opens the menu; on the header nothing.
    int opened = 0;
    // Counts the menu instead of popping it up, which would wait for a choice.
    dialog.m_fnShowMenu = [&](QMenu *) { ++opened; };
    dialog.show();
    // A context menu event carries the position in the widget and on the screen. Both are given to
    // match, as a real click would have them.
    QContextMenuEvent onRows(QContextMenuEvent::Mouse, QPoint(5, 5),
                             list->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->viewport(), &onRows);
    QContextMenuEvent onHeader(QContextMenuEvent::Mouse, QPoint(5, 5),
                               list->header()->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->header()->viewport(), &onHeader);
    QCOMPARE(opened, 1);

    dialog.Clear();
    QCOMPARE(list->topLevelItemCount(), 0);
    // With no rows left, saving, clearing and printing are disabled too.
    QCOMPARE(enabled(), QStringList());
}

// The dialog stays open while a link goes down, and its status row must change without the user
// doing anything.
void tst_DovrikWindow::dataDialogFollowsTheAgent()
{
    CInterfaceAgent agent(14);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    WriteSetting("PollOpt", 0x00010000); // monitoring off: only the open dialog reads
    auto window = OpenWindow(agent, 1000);
    QTRY_COMPARE(window->GetLoadCount(), 1);
    QCOMPARE(window->GetInterfaces()[2].m_nOperStatus, 1);
    QStringList seen;
    bool linkDown = false;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<CInterfaceDataDlg *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const QString oper = dialog->GetList()->topLevelItem(7)->text(1);
        // Only changes are noted, so any number of ticks with the same text gives one entry.
        if (seen.isEmpty() || seen.last() != oper)
            seen << oper;
        // The link is taken down once, and only after the first text has been noted. Otherwise the
        // dialog might never be seen with Up.
        if (!linkDown) {
            linkDown = true;
            QVERIFY(agent.SetLink("ifb1", false));
        }
        if (oper == QStringLiteral("Down"))
            dialog->accept();
    });
    watcher.start(50);
    // OnInterfaceData returns only when the dialog has closed. If Down never appears, this closes
    // it after 15 s, and the comparison of seen then fails instead of the test hanging.
    QTimer::singleShot(15000, this, [] {
        if (auto *dialog = qobject_cast<CInterfaceDataDlg *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    window->OnInterfaceData(2);
    QCOMPARE(seen, (QStringList{"Up", "Down"}));
    // The window keeps what the dialog read.
    QCOMPARE(window->GetInterfaces()[2].m_nOperStatus, 2);
    QCOMPARE(SquareColour(*window, 2), RED);
    QVERIFY(agent.SetLink("ifb1", true));
}

// Both rows must end at 480 by 200: the size that earlier starts stored is treated as if the user
// had never chosen one.
void tst_DovrikWindow::firstWindowShowsAPanel_data()
{
    QTest::addColumn<int>("stored"); // -1: nothing stored
    QTest::newRow("first start") << -1;
    QTest::newRow("the size earlier starts wrote") << int(CViewerSettings::OLD_DEFAULT_WINSIZE);
}

void tst_DovrikWindow::firstWindowShowsAPanel()
{
    QFETCH(int, stored);
    CInterfaceAgent agent(15);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    WriteSetting("PollOpt", 0x00010000);
    if (stored >= 0)
        WriteSetting("WinSize", uint32_t(stored));
    // Built here and not by OpenWindow, which would store a WinSize of its own and hide the case
    // under test.
    CInterfaceViewerDlg window(agent.Address().toStdString(), "public", 1000, "/nonexistent/");
    window.m_pPrompts = &m_prompts;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.GetLoadCount(), 1);
    QCOMPARE(window.size(), QSize(480, 200));
    // Every interface in sight, without scrolling.
    CInterfaceIconList *list = window.GetIconList();
    list->doItemsLayout();
    QVERIFY(!list->verticalScrollBar()->isVisible());
    // Each icon's rectangle must lie wholly inside the visible area, not just touch it.
    for (int i = 0; i < window.GetInterfaceCount(); ++i)
        QVERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(i, 0))));
    window.reject();
}

// The agent has four rows but reports three, so the panel must stop at position 2 and the polls
// must turn back there.
void tst_DovrikWindow::moreRowsThanIfNumber()
{
    CInterfaceAgent agent(8);
    REQUIRE_INTERFACE_AGENT(agent, QStringLiteral("override 1.3.6.1.2.1.2.1.0 integer 3\n"));
    WriteSetting("PollOpt", 0x00010001);
    auto window = OpenWindow(agent, 1000);
    QTRY_COMPARE(window->GetLoadCount(), 1);
    QCOMPARE(window->GetInterfaceCount(), 3);
    QCOMPARE(window->GetInterfaceLabel(2), QStringLiteral("ifb1"));
    // The polls go round the three.
    QTRY_COMPARE_WITH_TIMEOUT(window->GetPollPosition(), 2, 5000);
    // From 2 the position returns to 0. At one poll a second, 5 s is enough for a round of three.
    QTRY_COMPARE_WITH_TIMEOUT(window->GetPollPosition(), 0, 5000);
}

void tst_DovrikWindow::silentAgentLeavesTheWindowResponsive()
{
    CInterfaceAgent agent(9);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    WriteSetting("PollOpt", 0x00010001);
    // The time-out of 2500 ms is longer than the checks of the busy state below take, so the
    // reload is still waiting when they run.
    auto window = OpenWindow(agent, 2500);
    QTRY_COMPARE(window->GetLoadCount(), 1);
    QCOMPARE(window->GetInterfaceCount(), 4);
    // Counts the window's own worker and any others still alive, so the end of the test looks for
    // a drop and not for 0.
    const int before = CInterfaceWorker::InstanceCount();
    agent.Pause(true);

    // Polls now wait for nothing; the window keeps painting and the last values stay.
    QTest::qWait(3000);
    QCOMPARE(window->GetInterfaceCount(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(SquareColour(*window, i), GREEN);

    // A reload waits on the worker with the wait cursor; events still run meanwhile.
    window->LoadTable();
    QCOMPARE(window->IsBusy(), 1);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    // Five ticks need about 100 ms, far less than the time-out, so the load must still be busy
    // afterwards. That the ticks arrive shows that the event loop is not blocked.
    QTRY_VERIFY(ticks >= 5);
    QCOMPARE(window->IsBusy(), 1);
    QCOMPARE(window->GetInterfaceCount(), 4);

    // Closing while the worker waits returns at once; the worker goes by itself.
    window->reject();
    // The override cursor belongs to the application, not to the window, and would stay if closing
    // did not take it back.
    QVERIFY(!QGuiApplication::overrideCursor());
    // Destroys the window while its worker may still be inside a request; nothing of that request
    // may come back to it.
    window.reset();
    agent.Pause(false);
    QTRY_VERIFY_WITH_TIMEOUT(CInterfaceWorker::InstanceCount() < before, 10000);
}

void tst_DovrikWindow::newHost()
{
    CInterfaceAgent agent(10);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    // A second agent at another address that reports one interface, so a change of host shows in
    // the count, the title and the poll position.
    CInterfaceAgent fewer(11);
    REQUIRE_INTERFACE_AGENT(fewer, QStringLiteral("override 1.3.6.1.2.1.2.1.0 integer 1\n"));
    WriteSetting("PollOpt", 0x00010001);
    auto window = OpenWindow(agent, 1000);
    QTRY_COMPARE(window->GetLoadCount(), 1);
    // Polling has gone past the first interface.
    QTRY_COMPARE_WITH_TIMEOUT(window->GetPollPosition(), 3, 5000);

    QString host;
    // Refers to host, so the same function gives a bad name first and a good address later. The
    // 700 ms must take effect only with the good one.
    window->m_fnRunHostDialog = [&](CHostDlg &dialog) {
        dialog.findChild<QLineEdit *>("editHost")->setText(host);
        dialog.findChild<QLineEdit *>("editTimeout")->setText("700");
        dialog.accept();
        return dialog.result();
    };
    // An unknown name: the message, and nothing changes.
    host = QStringLiteral("no-such-agent.test");
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(m_prompts.Messages(), QStringList{"Community or Address is not right"});
    QCOMPARE(window->GetInterfaceCount(), 4);
    QCOMPARE(QString::fromStdString(window->GetHost()), agent.Address());

    host = fewer.Address();
    window->GetCommand(CInterfaceViewerDlg::ID_FILE_NEW)->trigger();
    // The count goes from 1 to 2: the refused host did not cause a load.
    QTRY_COMPARE(window->GetLoadCount(), 2);
    QCOMPARE(window->GetInterfaceCount(), 1);
    QCOMPARE(window->windowTitle(), "SNMP Interface - " + fewer.Address());
    QCOMPARE(window->GetTimeout(), 700);
    QCOMPARE(QString::fromStdString(CViewerSettings::GetText("PREHOST", {})), fewer.Address());
    // A time-out entered in the dialog is stored, unlike one from the command line.
    QCOMPARE(CViewerSettings::GetDword("TimeOut", 0), 700u);
    // The poll position was beyond the one interface: it starts again at the first.
    QTRY_COMPARE_WITH_TIMEOUT(window->GetPollPosition(), 0, 3000);
    QCOMPARE(SquareColour(*window, 0), GREEN);
}

void tst_DovrikWindow::optionsRestartThePolls()
{
    CInterfaceAgent agent(12);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    WriteSetting("PollOpt", 0x00010001);
    auto window = OpenWindow(agent, 1000);
    QTRY_COMPARE(window->GetLoadCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(window->GetPollPosition(), 1, 3000);

    // Off: the frequency field is greyed and polling stops.
    window->m_fnRunOptions = [](COptionsDlg &dialog) {
        auto *check = dialog.findChild<QCheckBox *>("checkMonitor");
        auto *period = dialog.findChild<QLineEdit *>("editPeriod");
        // Wrapped in a void lambda because QVERIFY's plain return does not fit a function that
        // returns the dialog's result.
        [&] { QVERIFY(period->isEnabled()); }();
        check->setChecked(false);
        [&] { QVERIFY(!period->isEnabled()); }();
        dialog.accept();
        return dialog.result();
    };
    window->GetCommand(CInterfaceViewerDlg::ID_PROGRAM_OPTIONS)->trigger();
    QCOMPARE(window->IsMonitoring(), 0);
    // Read after monitoring has stopped; 2.5 s is more than two of the old periods, so a timer
    // still running would have moved it.
    const int stopped = window->GetPollPosition();
    QTest::qWait(2500);
    QCOMPARE(window->GetPollPosition(), stopped);

    // On again with a period out of range: refused; then 2 s.
    CTestPrompts refusals;
    // The first accept() is refused and leaves the dialog unaccepted with its message in refusals;
    // the second, with 2, passes. The single message compared below shows that only the first was
    // refused.
    window->m_fnRunOptions = [&](COptionsDlg &dialog) {
        dialog.m_pPrompts = &refusals;
        dialog.findChild<QCheckBox *>("checkMonitor")->setChecked(true);
        dialog.findChild<QLineEdit *>("editPeriod")->setText("0");
        dialog.accept();
        dialog.findChild<QLineEdit *>("editPeriod")->setText("2");
        dialog.accept();
        return dialog.result();
    };
    window->GetCommand(CInterfaceViewerDlg::ID_PROGRAM_OPTIONS)->trigger();
    QCOMPARE(refusals.Messages(), QStringList{"Please enter an integer between 1 and 2147483647."});
    QCOMPARE(window->IsMonitoring(), 1);
    QCOMPARE(window->GetPeriod(), 2);
    // With a period of 2 s the next step comes within the 4 s allowed. The position only has to
    // differ from where it stopped.
    QTRY_VERIFY_WITH_TIMEOUT(window->GetPollPosition() != stopped, 4000);
}

void tst_DovrikWindow::placementAndPollingAreKept()
{
    WriteSetting("WinPos", 0x00780064);  // left 100, top 120
    WriteSetting("WinSize", 0x00C80190); // 400 by 200
    WriteSetting("PollOpt", 0x00070000); // off, 7 s
    {
        // The inner block destroys the window before the registry is read, so the values checked
        // below are those a closed viewer leaves.
        CInterfaceViewerDlg window("127.0.0.1", "public", 200, "/nonexistent/");
        window.m_pPrompts = &m_prompts;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), QRect(100, 120, 400, 200));
        QCOMPARE(window.IsMonitoring(), 0);
        QCOMPARE(window.GetPeriod(), 7);
        window.setGeometry(130, 140, 500, 260);
        window.m_fnRunOptions = [](COptionsDlg &dialog) {
            // Only monitoring is switched on; the period field is not touched and must still be 7
            // when it is stored.
            dialog.findChild<QCheckBox *>("checkMonitor")->setChecked(true);
            dialog.accept();
            return dialog.result();
        };
        window.OnOptions();
        window.GetCommand(CInterfaceViewerDlg::ID_APP_EXIT)->trigger();
        QVERIFY(!window.isVisible());
    }
    // The window ended at left 130 (0x82), top 140 (0x8C), 500 wide (0x1F4) and 260 high (0x104).
    // The low word holds left or width, the high word top or height.
    QCOMPARE(CViewerSettings::GetDword("WinPos", 0), 0x008C0082u);
    QCOMPARE(CViewerSettings::GetDword("WinSize", 0), 0x010401F4u);
    // The high word still holds 7 s, and the low word has gone from 0 to 1.
    QCOMPARE(CViewerSettings::GetDword("PollOpt", 0), 0x00070001u);
}

// Runs the real program as a separate process. Host and community reach it through the registry,
// the time-out through the command line.
void tst_DovrikWindow::programStartsAsKastrelStartsIt()
{
    CInterfaceAgent agent(13);
    REQUIRE_INTERFACE_AGENT(agent, QString());
    // What Kastrel's SNMP Interface command writes before it starts the viewer.
    CViewerSettings::SetText("PREHOST", agent.Address().toStdString());
    CViewerSettings::SetText("PRECOMMU", "public");
    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The line the test looks for is a debug message of this category, so the category is switched
    // on.
    environment.insert("QT_LOGGING_RULES", "dovrik.window.debug=true");
    viewer.setProcessEnvironment(environment);
    // Qt's messages usually go to the error channel, so both channels are read as one.
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(QStringLiteral(DOVRIK_PROGRAM), {"-750"});
    QVERIFY(viewer.waitForStarted());
    QByteArray output;
    // readAll() takes away what it returns, so each retry adds the new part to what was already
    // read.
    QTRY_VERIFY_WITH_TIMEOUT((output += viewer.readAll()).contains("loaded "), 15000);
    viewer.terminate();
    viewer.waitForFinished(5000);
    // One line confirms all three inputs: the address and the community from the registry and the
    // 750 ms from the argument.
    QVERIFY2(output.contains("loaded 4 interfaces from " + agent.Address().toLatin1() +
                             " (community public, time-out 750 ms)"),
             output.constData());
}

// Written out because the tests need CInterfaceViewerApp as the application object: startUp casts
// the running instance to it.
int main(int argc, char *argv[])
{
    // Must come before the application is constructed, which is when Qt picks its platform. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CInterfaceViewerApp app(argc, argv);
    // Declared after the application, so the test object is destroyed while the application still
    // exists.
    tst_DovrikWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dovrikwindow.moc"
