/*
 * Drives CMainFrame through its own methods and through simulated mouse and key input, and checks
 * its toolbars, prompts, commands, log bar, clipboard slot and stored placement. Before each test
 * init() points the settings store at a fresh temporary folder, so the frame built next starts
 * without values left by an earlier test. Most tests build their own frame on the stack; those
 * that look at visibility or layout show it and wait until it is exposed first. The data functions
 * name commands by number, which GetCommand() turns into the action to examine.
 */
#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "app/WindowPlacement.h"
#include "monitor/DeviceItem.h"
#include "platform/Settings.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPrompts.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>

using Platform::CSettings;

namespace {

// A device of the map with the given id; released by the holder.
struct DeviceHolder
{
    // The holder keeps the reference that comes with new and gives it back in its destructor. Use
    // one holder per device: a copy would release the same pointer twice.
    explicit DeviceHolder(int id)
        : device(new CDeviceItem)
    {
        device->m_nDeviceId = id;
    }
    ~DeviceHolder() { device->Release(); }
    CDeviceItem *device;
};

// Returns the command ids of a bar in display order, with 0 for a separator. The expected lists in
// toolBarsInOrder_data() use the same 0, so a missing or moved separator fails the comparison just
// like a wrong button.
QList<int> ToolBarIds(const QToolBar *bar)
{
    QList<int> ids;
    for (const QAction *action : bar->actions())
        ids << (action->isSeparator() ? 0 : action->data().toInt());
    return ids;
}

} // namespace

class tst_MainFrame : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Every test starts from an empty settings store.
        m_config.reset(new QTemporaryDir);
        // When a check in init() fails, Qt Test does not run the test function itself, so no test
        // goes on without its own folder.
        QVERIFY(m_config->isValid());
        // Must be set before a test builds its frame, because the variable decides where settings
        // are looked up. It stays set for the whole process until the next init() replaces it.
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    }

    void startsAsEmptyFrame()
    {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Veltrax"));
        auto *area = qobject_cast<QMdiArea *>(frame.centralWidget());
        // The frame's central widget has to be the MDI area itself; the cast gives null for
        // another widget type and the test stops here.
        QVERIFY(area);
        QVERIFY(area->subWindowList().isEmpty());
        QVERIFY(frame.GetActiveMapTitle().isEmpty());
        QCOMPARE(frame.HasClipboardObject(), 0);
    }

    void toolBarsInOrder_data()
    {
        QTest::addColumn<QString>("name");
        // The expected buttons from left to right, 0 standing for a separator: {57603, 0, 32772}
        // means save, a gap, then command 32772.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QSize>("iconSize");
        QTest::addColumn<bool>("shown");
        QTest::newRow("main toolbar")
            << QStringLiteral("MainToolBar")
            << QList<int>{57600, 57601, 57603, 0,     32772, 57634, 57637, 0,     32776, 32775,
                          32797, 0,     32773, 32817, 32808, 0,     32846, 32847, 32774}
            << QSize(16, 16) << true;
        QTest::newRow("drawing toolbar, hidden until edit mode")
            << QStringLiteral("DrawingToolBar")
            << QList<int>{32771, 32798, 32799, 32800, 32801, 32802, 0,
                          32831, 32830, 32834, 32836, 32838, 32835}
            << QSize(16, 15) << false;
    }
    // Compares the whole id list at once, so an extra, missing or reordered button fails. The
    // visibility check needs the frame to be shown, since a child of a hidden window does not
    // count as visible.
    void toolBarsInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, ids);
        QFETCH(QSize, iconSize);
        QFETCH(bool, shown);
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto *bar = frame.findChild<QToolBar *>(name);
        QVERIFY(bar);
        QCOMPARE(ToolBarIds(bar), ids);
        QCOMPARE(bar->iconSize(), iconSize);
        QCOMPARE(bar->isVisible(), shown);
        QCOMPARE(frame.toolBarArea(bar), Qt::TopToolBarArea);
        for (const QAction *action : bar->actions()) {
            // A separator is an action too, but it has no icon, prompt or tip to check.
            if (action->isSeparator())
                continue;
            // The action's text goes into the failure message, since the loop would otherwise not
            // tell which button failed.
            QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
            QVERIFY2(!action->statusTip().isEmpty(), qPrintable(action->text()));
            QVERIFY2(!action->toolTip().isEmpty(), qPrintable(action->text()));
        }
    }

    void toolBarDocking()
    {
        CMainFrame frame;
        // The main toolbar may be docked at any edge, while the drawing toolbar is held to the top
        // and the log bar to the bottom.
        QCOMPARE(frame.GetMainToolBar()->allowedAreas(), Qt::AllToolBarAreas);
        QCOMPARE(frame.GetDrawingToolBar()->allowedAreas(), Qt::TopToolBarArea);
        QCOMPARE(frame.GetLogBar()->allowedAreas(), Qt::BottomDockWidgetArea);
        QCOMPARE(frame.dockWidgetArea(frame.GetLogBar()), Qt::BottomDockWidgetArea);
    }

    void promptsAndTips_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        // The prompt is the action's status tip, shown in the status bar; the tip is the tooltip
        // at the button. They are separate columns because some commands have different words for
        // the two.
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("tip");
        QTest::newRow("copy") << 57634 << "&Copy"
                              << "Copy the selection and put it on the Clipboard"
                              << "Copy";
        QTest::newRow("paste") << 57637 << "&Paste"
                               << "Insert Clipboard contents"
                               << "Paste";
        QTest::newRow("mib browser: prompt and tip differ") << 32776 << "&Mib Browser"
                                                            << "MIBBrowse"
                                                            << "MIB Browser";
        QTest::newRow("ring: the tip as the program has it") << 32836 << "&Ring"
                                                             << "Ring Network"
                                                             << "Rign Network";
        QTest::newRow("select") << 32830 << "&Select"
                                << "Select Objects for grouping"
                                << "Select Objects";
        QTest::newRow("zoom out") << 32847 << "Zoom &Out"
                                  << "Zoom Out"
                                  << "Zoom Out";
    }
    void promptsAndTips()
    {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QString, prompt);
        QFETCH(QString, tip);
        CMainFrame frame;
        QAction *action = frame.GetCommand(id);
        QVERIFY(action);
        QCOMPARE(action->text(), text);
        QCOMPARE(action->statusTip(), prompt);
        QCOMPARE(action->toolTip(), tip);
    }

    void statusBarShowsPromptsThenReady()
    {
        // Checks three routes to the pane: its text at the start, a real pointer move over a
        // button, and a status tip sent by the action itself.
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QLabel *pane = frame.GetPromptPane();
        QCOMPARE(pane->text(), QStringLiteral("Ready"));
        QCOMPARE(pane->width(), CMainFrame::PROMPT_PANE_WIDTH);
        auto *second = frame.statusBar()->findChild<QLabel *>(QStringLiteral("SecondPane"));
        QVERIFY(second);
        QVERIFY(second->text().isEmpty());

        // Pointing at a toolbar button shows its prompt; leaving it shows "Ready" again.
        QWidget *newButton = frame.GetMainToolBar()->widgetForAction(frame.GetCommand(ID_FILE_NEW));
        // widgetForAction() gives null when the action is not on that bar, and the next line uses
        // the button's rectangle.
        QVERIFY(newButton);
        // The prompt comes through events that follow the move, so the result is awaited with
        // QTRY_COMPARE instead of being read at once.
        QTest::mouseMove(newButton, newButton->rect().center());
        QTRY_COMPARE(pane->text(), QStringLiteral("Create a new map"));
        QTest::mouseMove(frame.GetMdiArea(), frame.GetMdiArea()->rect().center());
        QTRY_COMPARE(pane->text(), QStringLiteral("Ready"));

        // showStatusText() sends its status tip event directly to the frame, so the pane can be
        // compared without waiting.
        frame.GetCommand(ID_PROGRAM_OPTIONS)->showStatusText(&frame);
        QCOMPARE(pane->text(), QStringLiteral("Change the program options"));
    }

    // A menu's prompt goes when the mouse leaves the entry, and when the menu closes.
    void menuPromptClears_data()
    {
        QTest::addColumn<bool>("closeMenu");
        // In this row the pointer moves off the entry while the menu is still open; in the other
        // the menu closes under a pointer that has not moved. Both have to end with "Ready".
        QTest::newRow("mouse leaves the menu") << false;
        QTest::newRow("menu closes") << true;
    }

    void menuPromptClears()
    {
        QFETCH(bool, closeMenu);
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QLabel *pane = frame.GetPromptPane();
        // The first entry of the menu bar has to be the menu that holds ID_FILE_OPEN, since that
        // action's geometry is asked from it below.
        QMenu *file = frame.menuBar()->actions().first()->menu();
        QVERIFY(file);
        // popup() returns at once, unlike exec(), so the test can go on and move the mouse over
        // the open menu.
        file->popup(frame.mapToGlobal(QPoint(10, 30)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        QAction *open = frame.GetCommand(ID_FILE_OPEN);
        // actionGeometry() is in the menu's own coordinates, which is also what mouseMove()
        // expects for a position in that widget.
        QTest::mouseMove(file, file->actionGeometry(open).center());
        QTRY_COMPARE(pane->text(), QStringLiteral("Open an existing map"));
        if (closeMenu) {
            file->hide();
        } else {
            // A point 50 pixels beyond the menu's lower right corner is outside every entry. The
            // second move then puts the pointer on the map area, away from the toolbar buttons,
            // whose prompts would replace "Ready".
            QTest::mouseMove(file, QPoint(file->width() + 50, file->height() + 50));
            QTest::mouseMove(frame.GetMdiArea(), frame.GetMdiArea()->rect().center());
        }
        QTRY_COMPARE(pane->text(), QStringLiteral("Ready"));
        // In the first row the menu may still be open here; hiding it again in the second row has
        // no effect.
        file->hide();
    }

    // At the default width both toolbars show every button: the drawing tools on a row of
    // their own, below the main toolbar.
    void drawingToolBarHasItsOwnRow()
    {
        CMainFrame frame;
        // The size is set explicitly so that the row layout and the room for buttons do not depend
        // on the size the frame picks for itself.
        frame.resize(640, 480);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowDrawingToolBar(true);
        QToolBar *main = frame.GetMainToolBar();
        QToolBar *drawing = frame.GetDrawingToolBar();
        // Showing the bar leads to a new layout, which may settle later, so visibility and
        // position are both polled.
        QTRY_VERIFY(drawing->isVisible());
        // QRect::bottom() is the last row inside the rectangle: a bar with top 20 and height 30
        // has bottom 49, and the next bar at top 50 passes the check.
        QTRY_VERIFY(drawing->geometry().top() >= main->geometry().bottom());
        for (QToolBar *bar : {main, drawing}) {
            for (QAction *action : bar->actions()) {
                if (action->isSeparator())
                    continue;
                // QToolBar hides buttons that do not fit and puts them behind its extension arrow.
                // Checking visibility and position inside the bar's rectangle therefore catches a
                // bar that is too narrow.
                QWidget *button = bar->widgetForAction(action);
                QVERIFY2(button && button->isVisible(), qPrintable(action->text()));
                QVERIFY2(bar->rect().contains(button->geometry()), qPrintable(action->text()));
            }
        }
    }

    void commandsThatNeedAMapStartDisabled_data()
    {
        QTest::addColumn<int>("id");
        // The expected state in a frame that has just been built and has no map open. The true
        // rows are the commands that must work without a map.
        QTest::addColumn<bool>("enabled");
        QTest::newRow("new map") << 57600 << true;
        QTest::newRow("open") << 57601 << true;
        QTest::newRow("program options") << 32774 << true;
        QTest::newRow("log manager") << 32790 << true;
        QTest::newRow("help") << 32791 << true;
        QTest::newRow("save") << 57603 << false;
        QTest::newRow("copy") << 57634 << false;
        QTest::newRow("monitor") << 32773 << false;
        QTest::newRow("snmp command") << 32797 << false;
        QTest::newRow("add host") << 32771 << false;
    }
    void commandsThatNeedAMapStartDisabled()
    {
        QFETCH(int, id);
        QFETCH(bool, enabled);
        CMainFrame frame;
        // Checked first because the next line dereferences the action; an unknown id then fails
        // cleanly at this point.
        QVERIFY(frame.GetCommand(id));
        QCOMPARE(frame.GetCommand(id)->isEnabled(), enabled);
    }

    void logManagerTogglesTheLogBar()
    {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The command and the log bar have to stay in step in both directions: triggering the
        // command shows or hides the bar, and a change of the bar's visibility updates the check
        // mark.
        QAction *command = frame.GetCommand(ID_VIEW_LOG_MANAGER);
        auto *view = frame.menuBar()->findChild<QMenu *>(QStringLiteral("ViewMenu"));
        QVERIFY(view);
        QVERIFY(view->actions().contains(command));
        QVERIFY(command->isCheckable());
        QVERIFY(command->isChecked());
        QVERIFY(frame.GetLogBar()->isVisible());

        // trigger() runs the connected slots before it returns, so the bar's new state can be
        // checked on the next line without waiting.
        command->trigger();
        QVERIFY(frame.GetLogBar()->isHidden());
        QVERIFY(!command->isChecked());
        command->trigger();
        QVERIFY(frame.GetLogBar()->isVisible());
        QVERIFY(command->isChecked());
        // Hiding the bar some other way clears the check mark as well.
        frame.GetLogBar()->hide();
        QVERIFY(!command->isChecked());
    }

    void helpFromTheFrameAndTheLogBar()
    {
        // Declared before the frame so that it is destroyed after it; the frame is handed its
        // address.
        CTestPrompts prompts;
        CMainFrame frame;
        frame.SetPrompts(&prompts);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The frame is made the active window before the key goes to it, as a key that works as a
        // shortcut depends on the active window.
        frame.activateWindow();
        QTest::keyClick(&frame, Qt::Key_F1);
        // The recorded topics add up over the test, so each comparison lists the earlier requests
        // too: F1 gives 1, the menu command a second 1, and the log bar's help tab 5.
        QCOMPARE(prompts.HelpTopics(), QList<int>{1});
        frame.GetCommand(ID_HELP_INDEX)->trigger();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(prompts.HelpTopics(), (QList<int>{1, 1}));
        // Changing the current tab in code emits the tab bar's signal as a click would, so
        // selecting the tab is enough to ask for help.
        frame.GetLogBar()->GetTabBar()->setCurrentIndex(CLogBar::TAB_HELP);
        QCOMPARE(prompts.HelpTopics(), (QList<int>{1, 1, 5}));
    }

    void drawingToolBarFollowsEditMode()
    {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY(frame.GetDrawingToolBar()->isHidden());
        frame.ShowDrawingToolBar(true);
        QVERIFY(frame.GetDrawingToolBar()->isVisible());
        frame.ShowDrawingToolBar(false);
        QVERIFY(frame.GetDrawingToolBar()->isHidden());
    }

    void mapActivationResetsTheLogBar()
    {
        CMainFrame frame;
        DeviceHolder device(7);
        // Gives the log bar a device first, so that the reset on activation is visible as a change
        // from 7 to -1.
        frame.OnSelectedDevice(nullptr, device.device);
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), 7);

        frame.OnMapActivated(true, QStringLiteral("New Map1"));
        QCOMPARE(frame.GetActiveMapTitle(), QStringLiteral("New Map1"));
        // -1 is the log bar's id for "no device".
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), -1);

        // The same map again: no reset.
        frame.OnSelectedDevice(nullptr, device.device);
        // Activating the map that is already active must keep the shown device, otherwise
        // returning to the same map would lose the user's selection.
        frame.OnMapActivated(true, QStringLiteral("New Map1"));
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), 7);

        // Deactivating a map that is not the active one changes nothing.
        frame.OnMapActivated(false, QStringLiteral("office.ksm"));
        QCOMPARE(frame.GetActiveMapTitle(), QStringLiteral("New Map1"));
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), 7);

        // The title has to match the active map for the deactivation to count; then both the title
        // and the shown device are cleared.
        frame.OnMapActivated(false, QStringLiteral("New Map1"));
        QVERIFY(frame.GetActiveMapTitle().isEmpty());
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), -1);
    }

    void selectedAndChangedDevices()
    {
        CMainFrame frame;
        DeviceHolder first(3), second(4);
        // A null device is a valid selection and means that none is selected.
        frame.OnSelectedDevice(nullptr, nullptr);
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), -1);
        // A change of a device that is not shown leaves the bar alone.
        frame.OnDeviceChanged(nullptr, first.device);
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), -1);
        frame.OnSelectedDevice(nullptr, first.device);
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), 3);
        // Device 4 changes while device 3 is shown, so the bar stays at 3; it takes a selection to
        // switch devices, as the last step shows.
        frame.OnDeviceChanged(nullptr, second.device);
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), 3);
        frame.OnSelectedDevice(nullptr, second.device);
        QCOMPARE(frame.GetLogBar()->GetDeviceId(), 4);
    }

    void logLinesReachTheLogBar()
    {
        CMainFrame frame;
        // The line comes in with "\r\n" and has to end up as a single line break in the text,
        // without a stray carriage return or an empty line.
        frame.OnLogLine(QStringLiteral("router1 is down since 2026-12-18, 10:00:00\r\n"),
                        CLogBar::COLOR_FAILURE);
        QCOMPARE(frame.GetLogBar()->GetLogText()->toPlainText(),
                 QStringLiteral("router1 is down since 2026-12-18, 10:00:00\n"));
    }

    void clipboardOwnsItsObject()
    {
        // Static, so the deleters can count in it without capturing anything. It keeps its value
        // between runs of the function and is therefore set to 0 again.
        static int destroyed = 0;
        destroyed = 0;
        {
            CMainFrame frame;
            QCOMPARE(frame.HasClipboardObject(), 0);
            // The slot carries its own deleter, because the frame holds the object as a void
            // pointer and does not know its type. The deleter frees the int and then counts.
            frame.SetClipboardSlot(CMainFrame::ClipboardSlot(
                new int(1), [](void *p) { delete static_cast<int *>(p), ++destroyed; }));
            QCOMPARE(frame.HasClipboardObject(), 1);
            // A new object replaces the old one, which goes.
            frame.SetClipboardSlot(CMainFrame::ClipboardSlot(
                new int(2), [](void *p) { delete static_cast<int *>(p), ++destroyed; }));
            QCOMPARE(destroyed, 1);
            QCOMPARE(*static_cast<int *>(frame.GetClipboardSlot().get()), 2);
        }
        // The frame is gone at the end of the block and has taken the second object with it: one
        // deletion for the replacement, one for the destructor.
        QCOMPARE(destroyed, 2);
    }

    void placementSavedWhenTheFrameGoes()
    {
        // Declared outside the block because the placement is stored when the frame is destroyed,
        // and the comparison comes after that.
        QRect placed;
        {
            CMainFrame frame;
            // move() places the window with its decorations, while geometry() leaves them out. The
            // position is therefore read back below instead of being taken as 120, 80; the size
            // 700 by 500 is already that of the client area.
            frame.move(120, 80);
            frame.resize(700, 500);
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            // The client rectangle is what the next start restores.
            placed = frame.geometry();
        }
        int found = 0;
        // x and y are packed into one stored number, as are width and height. The found flag tells
        // a stored value from one that was missing.
        QCOMPARE(CSettings::GetSetting(CSettings::WinPos, &found),
                 PackHalves(placed.x(), placed.y()));
        QVERIFY(found);
        QCOMPARE(CSettings::GetSetting(CSettings::WinSize, &found), PackHalves(700, 500));
        QVERIFY(found);
    }

private:
    // Owns the current test's settings folder; the folder is deleted when init() replaces the
    // pointer or the test object goes.
    std::unique_ptr<QTemporaryDir> m_config;
};

int main(int argc, char *argv[])
{
    // QApplication rather than a plainer application class, because the tests create widgets.
    return TestMain::Run<tst_MainFrame, QApplication>(argc, argv);
}

#include "tst_mainframe.moc"
