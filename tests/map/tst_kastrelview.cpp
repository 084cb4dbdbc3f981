// The map view in its sub-window of a real main frame: commands and their enable rules, the
// start-up of new and saved maps, the map clipboard, placing devices with their history,
// the context menus, the interface viewer's start, monitoring a loopback device and closing.

#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "devicesettings/ItemPropertyGeneral.h"
#include "devicesettings/ItemPropertySheet.h"
#include "history/HistoryDatabase.h"
#include "history/KastrelDoc.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "map/MapCommandTexts.h"
#include "map/MapFile.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapMenus.h"
#include "map/MapModel.h"
#include "map/MapPropertyDialogs.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/RecentFileList.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"
#include "tests/common/TestPrompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>

#include <chrono>
#include <functional>
#include <memory>

using Platform::CRegistry;
using Platform::CSettings;
using Platform::RegHive;

namespace {

// Held as 0x00BBGGRR, so this is red 0x99, green 0x66 and blue 0x33. The three bytes differ on
// purpose of the checks: newMapOpensInModifyMap compares the raw number,
// backgroundColourAndUndoDelete the QColor offered, and a swap of red and blue would show there.
constexpr uint32_t TEST_LOGCOLOR = 0x00336699;
// Expected as the label colour of a map that has no host yet. Once a host is placed, that host's
// colour is expected for the next ones instead, as addDeviceWritesHistory checks.
constexpr uint32_t TEST_LABEL_COLOUR = 0x000000C0;
// Stored as the TimeOut setting in initTestCase and expected back by snmpInterface on the viewer's
// command line, as "-750". Change both together.
constexpr uint32_t TEST_TIMEOUT = 750;

// Builds a device that is on no map yet. Leaving out the community gives an empty one, and the
// tests expect the SNMP commands to stay greyed for such a device even while its host is selected.
CRefPtr<CDeviceItem> NewDevice(const std::string &name, const std::string &address,
                               const std::string &community = {})
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->SetHostName(name);
    device->SetAddress(address);
    device->m_strCommunity = community;
    return device;
}

// A file that cannot be opened reads as an empty array, just like an empty file. Tests that must
// tell the two apart ask QFile::exists as well.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test gets a fresh main frame from init, makes a view with NewMapView or OpenMapView, drives
// it through its commands and then looks at the canvas, the frame, the files or the history
// database. The views see changes made to m_services after they were built, and tests lean on that
// to install a tool halfway through. Because the class is defined in a .cpp file, its moc output
// is included at the end.
class tst_KastrelView : public QObject
{
    Q_OBJECT

private slots:
    // A slot ending in _data fills the table for the slot named without it. QtTest runs
    // initTestCase first, and init and cleanup around each row of a table, whatever their place in
    // this list.
    void topologyCommands_data();
    void topologyCommands();
    void initTestCase();
    void init();
    void cleanup();

    void enableRules_data();
    void enableRules();
    void canvasPasteOutsideEditMode();
    void helpKeyStartsMapTopic();
    void newMapOpensInModifyMap();
    void newMapRunsTheWizard_data();
    void newMapRunsTheWizard();
    void copyPasteTwiceGivesIndependentObjects();
    void addDeviceWritesHistory();
    void addHostThroughDialog();
    void menuKeysFromTheMap();
    void backgroundColourAndUndoDelete();
    void traceRoutePlacesOnlyNewHops();
    void frameFollowsTheActiveMap();
    void frameButtonsShowTheViewsTexts();
    void contextMenus_data();
    void contextMenus();
    void snmpInterface_data();
    void snmpInterface();
    void monitorLoopback();
    void monitorFailures();
    void closeRefusedWhileDeviceOut();
    void changedNewMapAsks_data();
    void changedNewMapAsks();
    void saveCloseReopen();
    void monitoringResumes_data();
    void monitoringResumes();
    void saveAsAsksAboutTheRealFile_data();
    void saveAsAsksAboutTheRealFile();
    void saveAsDialogStartsInTheLastFolder();
    void failedSaveAsChangesNothing_data();
    void failedSaveAsChangesNothing();
    void unsavedNewMapLeavesNoHistory_data();
    void unsavedNewMapLeavesNoHistory();
    void messageBoxesCarryTheProgramTitle();
    void damagedMapIsNeverWrittenBack();
    void toolsDisabledUntilInstalled_data();
    void toolsDisabledUntilInstalled();
    void pasteFollowsTheClipboard();
    void objectMenuPropertiesUseTheViewsDialogs();
    void damagedMapKeepsItsPlacement();

private:
    // Null means that the document refused to start or the view did not finish its start-up. The
    // view belongs to its sub-window, so the pointer must not be used once that window has closed
    // and gone.
    CKastrelView *NewMapView(const QString &title = QStringLiteral("New Map1"));
    // A damaged map is no failure here: the view still comes back, and WasReadDamaged tells. Null
    // has the same meaning as for NewMapView.
    CKastrelView *OpenMapView(const QString &path);
    // Puts the view in a sub-window of the current frame, activates it and waits for its start-up.
    // Both makers end here, so their callers get a view that is ready for commands.
    CKastrelView *Show(CKastrelView *view);
    // The sub-window is the view's parent once Show has run. Tests that close it keep a QPointer
    // to it, since deletion comes later, from the event loop.
    CChildFrame *Child(CKastrelView *view) { return qobject_cast<CChildFrame *>(view->parent()); }

    // One folder for the whole run, laid out as the program's own in initTestCase. The databases
    // of new maps are made in its data folder under the map's title, so a test that watches such a
    // file picks a title of its own.
    QTemporaryDir m_program;
    // What the program would hand to its views: the dialogs are stand-ins, no tool is built.
    CKastrelServices m_services;
    // Lives from init to cleanup, once per data row. Its clipboard, menus and toolbars therefore
    // start out the same in every test.
    std::unique_ptr<CMainFrame> m_pFrame;
    // The warnings, and the files Save As asked to replace.
    QStringList Warnings() const { return m_prompts.Messages(MessageKind::Warning); }
    // The paths that the replace question named, in the order asked. Other questions, such as the
    // one about saving changes, are left out.
    QStringList ReplaceAsked() const;
    // Counts questions of every kind since init or the last Clear, the replace question included.
    int Asked() const { return int(m_prompts.Questions().size()); }
    CTestPrompts m_prompts;
    QString m_strSavePath;
};

QStringList tst_KastrelView::ReplaceAsked() const
{
    // Matched at the end of the text, so what is left in front is the path: "/maps/old.ksm already
    // exists.\nDo you want to replace it?" yields "/maps/old.ksm", while "Save changes to New
    // Map1?" does not match and is skipped.
    const QString question = QStringLiteral(" already exists.\nDo you want to replace it?");
    QStringList paths;
    for (const QString &text : m_prompts.Questions()) {
        if (text.endsWith(question))
            paths << text.chopped(question.size());
    }
    return paths;
}

void tst_KastrelView::initTestCase()
{
    QVERIFY(m_program.isValid());
    const QString program = m_program.path() + QLatin1Char('/');
    // QFile::copy creates no folders, so the data folder has to be there before the template is
    // copied into it.
    QVERIFY(QDir().mkpath(program + QStringLiteral("data")));
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                        program + QStringLiteral("data/Sklarin.mdb")));
    // The viewer stand-in records its command line beside itself.
    QFile viewer(program + QStringLiteral("Dovrik"));
    QVERIFY(viewer.open(QIODevice::WriteOnly));
    // The script writes one line per argument, so a start with the single argument -750 leaves
    // "-750\n" in viewer-args.txt. The path comes from $0, which makes the result independent of
    // the working directory.
    viewer.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/viewer-args.txt\"\n");
    // Closed before it can be started: the text has to reach the disk, and Linux refuses to run a
    // file that is still open for writing.
    viewer.close();
    viewer.setPermissions(viewer.permissions() | QFileDevice::ExeOwner);

    // These values go into the test's own registry (see main), not the user's. They are set once
    // and shared by all tests, so a test that writes another setting has to take it back, as
    // monitoringResumes does.
    CSettings::SetSetting(CSettings::TimeOut, TEST_TIMEOUT);
    CSettings::SetSetting(CSettings::LOGCOLOR, TEST_LOGCOLOR);
    CSettings::SetSetting(CSettings::LOGTEXTCOLOR, TEST_LABEL_COLOUR);
    CSettings::SetSetting(CSettings::PollOpt, 1u << 16);

    // The address stays valid for the whole run, since init assigns a new value to the same
    // m_prompts object instead of replacing the object.
    m_services.pPrompts = &m_prompts;
    // Reads m_strSavePath at the moment of the call, so a test may set the path after its view was
    // made.
    m_services.fnGetSavePath = [this](QWidget *, const QString &) { return m_strSavePath; };
}

void tst_KastrelView::init()
{
    m_pFrame = std::make_unique<CMainFrame>();
    // The frame has to be on screen: Qt reports a toolbar as visible only while its window is
    // shown too, and many tests ask that of the drawing toolbar.
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    // No help program, and every question answered No, unless a test says otherwise.
    m_prompts = CTestPrompts();
    // With no help program the map's Help command is expected to be greyed. helpKeyStartsMapTopic
    // and toolsDisabledUntilInstalled switch this on for themselves.
    m_prompts.m_bHasHelp = false;
}

void tst_KastrelView::cleanup()
{
    m_services.fnRunMenu = nullptr;
    // Destroys the sub-windows and their views while the prompts and services still exist. Leaving
    // this to the destructor would be the wrong way round: m_prompts is declared after m_pFrame
    // and would be destroyed before it.
    m_pFrame.reset();
}

CKastrelView *tst_KastrelView::Show(CKastrelView *view)
{
    auto *child = new CChildFrame;
    // The child gets its view before it joins the MDI area and is shown, so the frame meets a
    // complete map window when it is activated.
    child->SetView(view);
    m_pFrame->GetMdiArea()->addSubWindow(child);
    // Just a starting size. A map file that carries a saved placement overrides it, which
    // damagedMapKeepsItsPlacement relies on.
    child->resize(400, 300);
    child->show();
    m_pFrame->GetMdiArea()->setActiveSubWindow(child);
    // Start-up may still be going on after show() returns: the wizard, the reading of the map and
    // the resuming of monitoring are expected to be over when this holds. The wait runs the event
    // loop for up to five seconds, QtTest's default.
    if (!QTest::qWaitFor([view] { return view->IsStartedUp(); }))
        return nullptr;
    return view;
}

CKastrelView *tst_KastrelView::NewMapView(const QString &title)
{
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    // The title also names the history database: "New Map5" is expected as data/New Map5.mdb below
    // the program folder.
    if (!document->OnNewDocument(title.toStdString()))
        return nullptr;
    // The view takes over the document, and gets the frame and the shared services. Nothing is
    // deleted here, because the sub-window made by Show becomes the owner.
    auto *view = new CKastrelView(std::move(document), m_pFrame.get(), m_services);
    view->SetTitle(title);
    return Show(view);
}

CKastrelView *tst_KastrelView::OpenMapView(const QString &path)
{
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    // The document has to know its path before the view exists, as the view reads the map during
    // its start-up. The title is then the bare file name, without the folder.
    if (!document->OnOpenDocument(path.toStdString()))
        return nullptr;
    auto *view = new CKastrelView(std::move(document), m_pFrame.get(), m_services);
    view->SetTitle(QFileInfo(path).fileName());
    return Show(view);
}

void tst_KastrelView::enableRules_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("clipboard");
    // Without a community text no host is placed; "-" places one with an empty community.
    QTest::addColumn<QString>("community");
    // A larger number is a view from further away: zooming out goes from 1 to 2. The rows below
    // therefore expect Zoom In to stop at 1 and Zoom Out at 8.
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("paste outside edit mode") << false << true << "" << 1 << ID_EDIT_PASTE << false;
    QTest::newRow("paste in edit mode") << true << true << "" << 1 << ID_EDIT_PASTE << true;
    QTest::newRow("paste with an empty clipboard")
        << true << false << "" << 1 << ID_EDIT_PASTE << false;
    // The host is placed and selected here too, so edit mode is the one thing that differs from
    // the next row.
    QTest::newRow("delete outside edit mode")
        << false << false << "public" << 1 << ID_DELETE << false;
    QTest::newRow("delete in edit mode") << true << false << "public" << 1 << ID_DELETE << true;
    QTest::newRow("add host outside edit mode")
        << false << false << "" << 1 << ID_ADD_HOST << false;
    QTest::newRow("snmp interface, empty community")
        << false << false << "-" << 1 << ID_SNMP_INTERFACE << false;
    QTest::newRow("snmp interface, community")
        << false << false << "public" << 1 << ID_SNMP_INTERFACE << true;
    QTest::newRow("mib browser, empty community")
        << false << false << "-" << 1 << ID_MIB_BROWSER << false;
    QTest::newRow("snmp interface, no selection")
        << false << false << "" << 1 << ID_SNMP_INTERFACE << false;
    // Polling needs a selected host and nothing more: this row has an empty community and is
    // outside edit mode.
    QTest::newRow("poll, host selected") << false << false << "-" << 1 << ID_POLL << true;
    QTest::newRow("poll, nothing selected") << false << false << "" << 1 << ID_POLL << false;
    QTest::newRow("zoom in at 1") << false << false << "" << 1 << ID_ZOOM_IN << false;
    QTest::newRow("zoom out at 1") << false << false << "" << 1 << ID_ZOOM_OUT << true;
    QTest::newRow("zoom in at 8") << false << false << "" << 8 << ID_ZOOM_IN << true;
    QTest::newRow("zoom out at 8") << false << false << "" << 8 << ID_ZOOM_OUT << false;
    // Between the two ends the command must be enabled as well, so the rule cannot be a test for
    // zoom 1 alone.
    QTest::newRow("zoom out at 4") << false << false << "" << 4 << ID_ZOOM_OUT << true;
}

void tst_KastrelView::enableRules()
{
    QFETCH(bool, edit);
    QFETCH(bool, clipboard);
    QFETCH(QString, community);
    QFETCH(int, zoom);
    QFETCH(int, command);
    QFETCH(bool, enabled);

    CKastrelView *view = NewMapView();
    QVERIFY(view);
    CMapCanvas *canvas = view->GetCanvas();
    if (!community.isEmpty()) {
        // Turns the table's "-" into an empty community. A truly empty cell never gets here, as it
        // stands for a map without a host.
        const std::string text = community == QLatin1String("-") ? "" : community.toStdString();
        // AddDevice leaves the new host selected, and the rows for Delete, Poll and the SNMP
        // commands depend on that: nothing below selects it.
        QVERIFY(view->AddDevice(NewDevice("router", "127.0.0.1", text), 0));
    }
    if (clipboard) {
        // Any object would do. The Paste rule depends on whether the clipboard holds something,
        // not on what that is.
        CMapRect rect;
        m_pFrame->CopyToClipboard(&rect);
    }
    // A new map starts in edit mode and the command toggles, so it is triggered just for the rows
    // that want the other state. Triggering it without the check would turn the rows round.
    if (view->GetCommand(ID_MODIFY_MAP)->isChecked() != edit)
        view->GetCommand(ID_MODIFY_MAP)->trigger();
    canvas->SetZoom(zoom);
    // The zoom was set on the canvas itself and not through a command, so the rules have to be
    // worked out again before they are read.
    view->UpdateCommands();

    // Makes sure that the row really ran in the mode it names; otherwise a wrong enable state
    // below would point to the wrong rule.
    QCOMPARE(view->GetCommand(ID_MODIFY_MAP)->isChecked(), edit);
    QCOMPARE(view->GetCommand(command)->isEnabled(), enabled);
    // The frame's toolbar button follows the active view.
    if (QAction *button = m_pFrame->GetCommand(command))
        QCOMPARE(button->isEnabled(), enabled);
}

void tst_KastrelView::canvasPasteOutsideEditMode()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    CMapRect rect;
    m_pFrame->CopyToClipboard(&rect);
    view->GetCommand(ID_MODIFY_MAP)->trigger();
    QVERIFY(!view->GetCanvas()->GetEditMode());
    view->GetCanvas()->setFocus();
    // Both keys go straight to the canvas, past the greyed menu command. The same two keys do
    // paste in copyPasteTwiceGivesIndependentObjects, so the count of 0 comes from being outside
    // edit mode.
    QTest::keyClick(view->GetCanvas(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view->GetCanvas(), Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(view->GetCanvas()->GetObjectCount(), 0);
}

void tst_KastrelView::helpKeyStartsMapTopic()
{
    QList<int> mapTopics, frameTopics;
    m_prompts.m_bHasHelp = true;
    CTestPrompts framePrompts;
    // The frame gets prompts of its own, which keeps its help requests apart from the view's. If
    // F1 reached the frame instead of the map, the topic would turn up in frameTopics.
    m_pFrame->SetPrompts(&framePrompts);
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    // Qt matches shortcuts for the active window, so the frame has to be active before F1 is sent.
    m_pFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pFrame.get()));
    view->GetCanvas()->setFocus();
    QTest::keyClick(view->GetCanvas(), Qt::Key_F1);
    view->GetCommand(ID_MAP_HELP)->trigger();
    // framePrompts is a local and the frame lives on until cleanup, so the frame lets go of it
    // before the comparisons below, which leave the function when they fail.
    m_pFrame->SetPrompts(nullptr);
    mapTopics = m_prompts.HelpTopics();
    frameTopics = framePrompts.HelpTopics();
    // One topic from the F1 key and one from the menu command. Both must ask for the map's own
    // topic.
    QCOMPARE(mapTopics, QList<int>({MAP_VIEW_HELP_TOPIC, MAP_VIEW_HELP_TOPIC}));
    QVERIFY(frameTopics.isEmpty());
}

void tst_KastrelView::newMapOpensInModifyMap()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    CMapCanvas *canvas = view->GetCanvas();
    QCOMPARE(canvas->GetEditMode(), 1);
    QVERIFY(view->GetCommand(ID_MODIFY_MAP)->isChecked());
    // The frame's button is a separate action that forwards to the view, so its check mark is
    // tested besides that of the view's command.
    QVERIFY(m_pFrame->GetCommand(ID_MODIFY_MAP)->isChecked());
    QVERIFY(m_pFrame->GetDrawingToolBar()->isVisible());
    QCOMPARE(canvas->GetBackgroundColor(), TEST_LOGCOLOR);
    QCOMPARE(canvas->GetObjectCount(), 0);
    // The map has no host whose colour could be taken over, so the colour comes from the settings.
    QCOMPARE(view->GetNewLabelColour(), TEST_LABEL_COLOUR);

    // Leaving edit mode hides the drawing tools and ends a drawing mode left on.
    view->GetCommand(ID_INSERT_LINE)->trigger();
    QCOMPARE(canvas->GetInsertMode(), INSERT_LINE);
    QVERIFY(view->GetCommand(ID_INSERT_LINE)->isChecked());
    view->GetCommand(ID_MODIFY_MAP)->trigger();
    QVERIFY(!m_pFrame->GetDrawingToolBar()->isVisible());
    QCOMPARE(canvas->GetInsertMode(), INSERT_NONE);

    // The map's menus are in the frame's menu bar while it is active.
    QStringList titles;
    for (QAction *menu : m_pFrame->menuBar()->actions())
        titles << menu->text();
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&Action", "&View", "&Help"}));
    // This menu and viewMenu are kept and looked at again after the map has closed: the frame is
    // expected to change its own menus in place, not to build new ones.
    QMenu *help = m_pFrame->menuBar()->actions().last()->menu();
    QCOMPARE(help->actions().first(), view->GetCommand(ID_MAP_HELP));
    // While a map is active its help command takes the place of the frame's help index, and the
    // two must not be shown together.
    QVERIFY(!help->actions().contains(m_pFrame->GetCommand(ID_HELP_INDEX)));
    QMenu *viewMenu = m_pFrame->menuBar()->actions().at(3)->menu();
    QCOMPARE(viewMenu->actions().last(), view->GetCommand(ID_ZOOM_OUT));

    QVERIFY(m_pFrame->GetCommand(ID_FILE_SAVE)->isEnabled());

    // Without a map the frame's own menus are back.
    QPointer<CChildFrame> child(Child(view));
    m_prompts.m_eUnqueuedAnswer = QuestionAnswer::No;
    QVERIFY(child->close());
    // close() deletes the sub-window later, from the event loop. Waiting for the QPointer to
    // become null makes sure that the frame has seen the last map go.
    QTRY_VERIFY(!child);
    titles.clear();
    for (QAction *menu : m_pFrame->menuBar()->actions())
        titles << menu->text();
    QCOMPARE(titles, QStringList({"&File", "&View", "&Help"}));
    QCOMPARE(help->actions().first(), m_pFrame->GetCommand(ID_HELP_INDEX));
    // The map's zoom commands came last in this menu. When they are taken out, the separator in
    // front of them has to go too.
    QVERIFY(!viewMenu->actions().last()->isSeparator());
    QVERIFY(!m_pFrame->GetCommand(ID_FILE_SAVE)->isEnabled());
}

void tst_KastrelView::newMapRunsTheWizard_data()
{
    QTest::addColumn<int>("result"); // 1 Finish, 2 cancelled
    QTest::addColumn<int>("devices");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("placed");

    // Placing what the wizard found ends the editing, so the map opens outside edit mode. The
    // other two rows place nothing and leave the new map in edit mode.
    QTest::newRow("finished with devices") << 1 << 2 << false << 2;
    QTest::newRow("finished empty") << 1 << 0 << true << 0;
    // Two devices are handed back all the same. The result 2 alone must keep them off the map.
    QTest::newRow("cancelled") << 2 << 2 << true << 0;
}

void tst_KastrelView::newMapRunsTheWizard()
{
    QFETCH(int, result);
    QFETCH(int, devices);
    QFETCH(bool, edit);
    QFETCH(int, placed);

    int runs = 0;
    // Installed before the view is made, because the wizard runs during the start-up that
    // NewMapView waits for. Set afterwards it would not be called by itself.
    m_services.fnMapWizard = [&](QWidget *, std::vector<CRefPtr<CDeviceItem>> &found) {
        ++runs;
        for (int i = 0; i < devices; ++i)
            found.push_back(NewDevice("found" + std::to_string(i), "127.0.0.1"));
        return result;
    };
    CKastrelView *view = NewMapView();
    m_services.fnMapWizard = nullptr;
    QVERIFY(view);
    QCOMPARE(runs, 1);
    QCOMPARE(view->GetCanvas()->GetEditMode(), edit ? 1 : 0);
    QCOMPARE(m_pFrame->GetDrawingToolBar()->isVisible(), edit);
    QCOMPARE(view->GetCanvas()->GetHostCount(), placed);
    // found1 is the second of the two devices, so its colour shows that the settings' label colour
    // holds beyond the first one placed.
    if (placed)
        QCOMPARE(view->GetCanvas()->FindHostByName("found1")->m_crColor, TEST_LABEL_COLOUR);
}

void tst_KastrelView::copyPasteTwiceGivesIndependentObjects()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    CMapCanvas *canvas = view->GetCanvas();
    auto *text = new CMapText;
    text->m_strText = "core switch";
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(12);
    // The text object owns its font through a unique_ptr. A copy therefore needs a font of its
    // own, and the checks further down look for exactly that.
    text->m_pFont = std::make_unique<CMapFont>(font);
    canvas->AppendObject(text);
    // Copy works on the selection. The object was put on the canvas directly, so the commands also
    // have to be told with UpdateCommands.
    text->SetSelected(1);
    view->UpdateCommands();

    view->activateWindow();
    canvas->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(m_pFrame.get()));
    QTest::keyClick(canvas, Qt::Key_Insert, Qt::ControlModifier); // copy
    QVERIFY(m_pFrame->HasClipboardObject());
    QTest::keyClick(canvas, Qt::Key_Insert, Qt::ShiftModifier); // paste
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);    // paste again
    // The original stays at index 0, and the two pastes follow at 1 and 2. The second paste also
    // shows that the first did not use up the clipboard.
    QCOMPARE(canvas->GetObjectCount(), 3);

    // The type checks below come before any CMapText member is read, so a wrong kind of object is
    // reported rather than misread.
    auto *first = static_cast<CMapText *>(canvas->GetObjectAt(1));
    auto *second = static_cast<CMapText *>(canvas->GetObjectAt(2));
    QCOMPARE(first->GetType(), MAPOBJ_TEXT);
    QCOMPARE(second->GetType(), MAPOBJ_TEXT);
    QCOMPARE(second->m_strText, std::string("core switch"));
    QVERIFY(first->m_pFont && second->m_pFont);
    QVERIFY(first->m_pFont.get() != second->m_pFont.get());
    // Three texts and three different fonts: neither paste may share with the other or with the
    // original.
    QVERIFY(first->m_pFont.get() != text->m_pFont.get());

    // Changes the first paste and then reads the second. Distinct pointers alone would not show
    // that a later change stays in one object.
    first->m_pFont->m_nHeight = -30;
    first->m_pFont->m_strFaceName = "Serif";
    QCOMPARE(second->m_pFont->m_nHeight, text->m_pFont->m_nHeight);
    QCOMPARE(second->m_pFont->m_strFaceName, std::string("Sans"));
    QVERIFY(canvas->IsModified());
}

void tst_KastrelView::addDeviceWritesHistory()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    // The apostrophe is there for the SQL: unless the name is quoted properly, the insert into the
    // history breaks at that character.
    CRefPtr<CDeviceItem> device = NewDevice("mail'server", "127.0.0.2");
    // A device that already has a last response time is expected to leave an Up event with that
    // time in the history when it is placed. The printer below has none and leaves no event.
    device->m_strLastResponse = "2026-12-18, 10:00:00";
    device->AddService("smtp", 25, 1);
    device->AddService("pop3", 110, 1);
    // Index 0 is smtp, the first service added. pop3 is left without a time, so just one service
    // row may appear among the events.
    device->GetService(0)->m_strLastUp = "2026-12-18, 10:00:01";
    QCOMPARE(view->AddDevice(device, 0x123456), 1);
    QCOMPARE(view->AddDevice(NewDevice("printer", "127.0.0.3"), 0), 1);
    // A second device of a name the map has is not placed.
    QCOMPARE(view->AddDevice(NewDevice("printer", "127.0.0.4"), 0), 0);

    CMapCanvas *canvas = view->GetCanvas();
    QCOMPARE(canvas->GetHostCount(), 2);
    // The refused device carried 127.0.0.4. The old address shows that it did not overwrite the
    // one on the map either.
    QCOMPARE(canvas->GetDeviceByName("printer")->m_strAddress, std::string("127.0.0.3"));
    QCOMPARE(canvas->FindHostByName("mail'server")->m_crColor, 0x123456u);
    QVERIFY(canvas->IsModified());
    // The rule's colour for the next device is that of the first host.
    QCOMPARE(view->GetNewLabelColour(), 0x123456u);

    const std::string db = view->GetDocument()->GetDatabasePath();
    // Identifiers count up from 0 in the order of placing, and the refused second printer used
    // none: there is no row 2.
    QCOMPARE(QueryRows(db, "select * from datasrc order by device_id"),
             QStringList({"0|mail'server", "1|printer"}));
    QCOMPARE(
        QueryRows(db, "select * from eventdata"),
        QStringList({"0|mail'server|Up|2026-12-18, 10:00:00", "0|smtp|Up|2026-12-18, 10:00:01"}));
}

void tst_KastrelView::addHostThroughDialog()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    // Without the device sheet there is nothing to add with.
    QVERIFY(!view->GetCommand(ID_ADD_HOST)->isEnabled());
    // The sheet's two catalogues are pointed into an empty temporary folder, so the test depends
    // on no file of the machine it runs on.
    QTemporaryDir catalogues;
    CDeviceSheetHooks hooks;
    hooks.strServicesPath = catalogues.filePath("services.ini").toStdString();
    hooks.strSnmpConfPath = catalogues.filePath("snmpconf.ini").toStdString();
    // Holds a reference to the local hooks. The guard below is declared after them and so runs
    // first, which removes the function while the hooks still exist.
    m_services.fnAddHost = [&hooks](QWidget *parent, uint32_t &colour) {
        return RunAddDeviceSheet(parent, colour, hooks);
    };
    auto uninstall = qScopeGuard([this] { m_services.fnAddHost = nullptr; });
    // Putting a function into the services tells nobody, so the view has to look at its rules
    // again before the command is enabled.
    view->UpdateCommands();
    QVERIFY(view->GetCommand(ID_ADD_HOST)->isEnabled());
    bool filled = false;
    // Queued before the command is triggered, as trigger() does not return while the modal sheet
    // is open. The timer then fires inside the sheet's own event loop.
    QTimer::singleShot(0, this, [&filled] {
        auto *sheet = qobject_cast<CItemPropertySheet *>(QApplication::activeModalWidget());
        if (!sheet)
            return;
        QCOMPARE(sheet->windowTitle(), QString("Properties"));
        QTest::keyClicks(sheet->General()->HostNameEdit(), QStringLiteral("fileserver"));
        QTest::keyClicks(sheet->General()->AddressEdit(), QStringLiteral("127.0.0.9"));
        // Lets the checks after the command tell a sheet that was filled in from one that did not
        // appear.
        filled = true;
        sheet->accept();
    });
    view->GetCommand(ID_ADD_HOST)->trigger();
    QVERIFY(filled);
    const CDeviceItem *device = view->GetCanvas()->GetDeviceByName("fileserver");
    QVERIFY(device);
    QCOMPARE(device->m_strAddress, std::string("127.0.0.9"));
    // The first host on the map, so its colour is the settings' label colour passed through the
    // sheet unchanged.
    QCOMPARE(view->GetCanvas()->FindHostByName("fileserver")->m_crColor, TEST_LABEL_COLOUR);
    QCOMPARE(QueryRows(view->GetDocument()->GetDatabasePath(), "select * from datasrc"),
             QStringList({"0|fileserver"}));

    // The same name again: said, and nothing added.
    m_prompts.Clear();
    const int hosts = view->GetCanvas()->GetHostCount();
    filled = false;
    QTimer::singleShot(0, this, [&filled] {
        auto *sheet = qobject_cast<CItemPropertySheet *>(QApplication::activeModalWidget());
        if (!sheet)
            return;
        // The address stays empty this time: the name alone has to be enough for the map to turn
        // the device down.
        QTest::keyClicks(sheet->General()->HostNameEdit(), QStringLiteral("fileserver"));
        filled = true;
        sheet->accept();
    });
    view->GetCommand(ID_ADD_HOST)->trigger();
    QVERIFY(filled);
    QCOMPARE(Warnings(), QStringList{"fileserver is already on the map."});
    QCOMPARE(view->GetCanvas()->GetHostCount(), hosts);
}

void tst_KastrelView::menuKeysFromTheMap()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->GetCanvas()->GetEditMode());
    // The placed host stays selected, and Copy and Delete below act on it without a click.
    QVERIFY(view->AddDevice(NewDevice("alpha", "127.0.0.1"), 0));
    m_pFrame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_pFrame.get()));
    // No click first: the active map window has the focus on its map.
    QWidget *focus = QApplication::focusWidget();
    // The keys below go to whatever has the focus, as they would for a user, so the test first
    // makes sure that this is the map.
    QCOMPARE(focus, static_cast<QWidget *>(view->GetCanvas()));
    for (const auto &[id, key] :
         {std::pair{ID_FILE_NEW, Qt::Key_N}, std::pair{ID_FILE_OPEN, Qt::Key_O},
          std::pair{ID_FILE_SAVE, Qt::Key_S}}) {
        // The frame's file commands have to fire exactly once while the focus is in the map. A key
        // bound to two actions would be ambiguous in Qt and would trigger neither.
        QSignalSpy triggered(m_pFrame->GetCommand(id), &QAction::triggered);
        QTest::keyClick(focus, key, Qt::ControlModifier);
        QCOMPARE(triggered.size(), 1);
    }
    // The order matters: copy, then delete, then paste. The map is empty in between, so the one
    // object counted at the end can come just from the clipboard.
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(m_pFrame->HasClipboardObject());
    QTest::keyClick(focus, Qt::Key_Delete);
    QCOMPARE(view->GetCanvas()->GetObjectCount(), 0);
    QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(view->GetCanvas()->GetObjectCount(), 1);
    // The Edit menu shows Delete's key.
    QCOMPARE(view->GetCommand(ID_DELETE)->shortcut(), QKeySequence(Qt::Key_Delete));
}

void tst_KastrelView::backgroundColourAndUndoDelete()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    CMapCanvas *canvas = view->GetCanvas();
    // The answer is queued ahead, and the recorded prompt then tells which colour the dialog was
    // opened with.
    m_prompts.QueueColour(QColor(0x10, 0x20, 0x30));
    view->GetCommand(ID_BACKGROUND_COLOR)->trigger();
    const auto colours = m_prompts.Prompts(CTestPrompts::Kind::Colour);
    QCOMPARE(colours.size(), std::size_t(1));
    const QColor offered = colours.front().colour;
    QCOMPARE(offered, QColor(0x99, 0x66, 0x33)); // TEST_LOGCOLOR is 0x00BBGGRR
    // Red goes into the lowest byte: QColor(0x10, 0x20, 0x30) becomes 0x302010.
    QCOMPARE(canvas->GetBackgroundColor(), 0x302010u);
    QVERIFY(canvas->IsModified());

    QVERIFY(view->AddDevice(NewDevice("doomed", "127.0.0.1"), 0));
    // Placing a device is not a deletion, so there must be nothing to undo yet.
    QVERIFY(!view->GetCommand(ID_UNDO_DELETE)->isEnabled());
    QVERIFY(view->GetCommand(ID_DELETE)->isEnabled());
    view->GetCommand(ID_DELETE)->trigger();
    QCOMPARE(canvas->GetObjectCount(), 0);
    QVERIFY(view->GetCommand(ID_UNDO_DELETE)->isEnabled());
    // Delete took the selected object away, so the two commands swap their states. No
    // UpdateCommands is called here: the view has to do that by itself after a command.
    QVERIFY(!view->GetCommand(ID_DELETE)->isEnabled());
    view->GetCommand(ID_UNDO_DELETE)->trigger();
    QCOMPARE(canvas->GetObjectCount(), 1);
    // The host must come back with its device, not as an empty symbol.
    QVERIFY(canvas->GetDeviceByName("doomed"));
}

void tst_KastrelView::traceRoutePlacesOnlyNewHops()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->AddDevice(NewDevice("gateway", "127.0.0.1"), 0x0000AA));
    const CDeviceItem *asked = reinterpret_cast<const CDeviceItem *>(1);
    m_services.fnTraceRoute = [&asked](QWidget *, const CDeviceItem *device) {
        asked = device;
        // The first hop is already on the map by name and must be passed over, the second is new.
        return std::vector<CRefPtr<CDeviceItem>>{NewDevice("gateway", "127.0.0.1"),
                                                 NewDevice("hop2", "127.0.0.2")};
    };
    // AddDevice left the gateway selected. Without a selection the tool has to be started with no
    // device, which the check for null below confirms.
    view->GetCanvas()->GetObjectAt(0)->SetSelected(0);
    view->UpdateCommands(); // the tool is there now
    view->GetCommand(ID_TRACE_ROUTE)->trigger();
    m_services.fnTraceRoute = nullptr;
    QCOMPARE(asked, nullptr);
    QCOMPARE(view->GetCanvas()->GetHostCount(), 2);
    // hop2 takes the colour of the first host on the map, 0x0000AA, and not the label colour of
    // the settings.
    QCOMPARE(view->GetCanvas()->FindHostByName("hop2")->m_crColor, 0x0000AAu);
}

void tst_KastrelView::frameFollowsTheActiveMap()
{
    CKastrelView *first = NewMapView(QStringLiteral("New Map1"));
    QVERIFY(first);
    CKastrelView *second = NewMapView(QStringLiteral("New Map2"));
    QVERIFY(second);
    // The change of the active window reaches the views by way of the event loop, so it is waited
    // for.
    QTRY_VERIFY(second->IsActive());
    QVERIFY(!first->IsActive());
    QCOMPARE(m_pFrame->GetActiveMapTitle(), QStringLiteral("New Map2"));
    // Puts the two maps into different states: the second leaves edit mode, the first stays in it.
    // The checks after switching back could not tell the maps apart otherwise.
    second->GetCommand(ID_MODIFY_MAP)->trigger();
    QVERIFY(!m_pFrame->GetCommand(ID_MODIFY_MAP)->isChecked());
    QVERIFY(!m_pFrame->GetDrawingToolBar()->isVisible());
    // The frame's button runs the active map's command.
    m_pFrame->GetCommand(ID_ZOOM_OUT)->trigger();
    // Zoom Out goes from 1 to 2 in the active map, and the other map must not follow.
    QCOMPARE(second->GetCanvas()->GetZoom(), 2);
    QCOMPARE(first->GetCanvas()->GetZoom(), 1);

    m_pFrame->GetMdiArea()->setActiveSubWindow(Child(first));
    QTRY_VERIFY(first->IsActive());
    QVERIFY(!second->IsActive());
    QCOMPARE(m_pFrame->GetActiveMapTitle(), QStringLiteral("New Map1"));
    QVERIFY(m_pFrame->GetCommand(ID_MODIFY_MAP)->isChecked());
    QVERIFY(m_pFrame->GetDrawingToolBar()->isVisible());
    // The first map is still at zoom 1, where Zoom In is greyed. The second, at 2, would have it
    // enabled, so this shows whose rules the frame uses.
    QVERIFY(!m_pFrame->GetCommand(ID_ZOOM_IN)->isEnabled());
    int editMenus = 0;
    for (QAction *menu : m_pFrame->menuBar()->actions())
        editMenus += menu->text() == QLatin1String("&Edit");
    // The map menus have been swapped between two views by now. A second Edit menu would mean that
    // one set was not removed.
    QCOMPARE(editMenus, 1);
}

void tst_KastrelView::frameButtonsShowTheViewsTexts()
{
    // A map command's text and prompt are defined once: the frame's button forwarding to it
    // shows what the view's command does, and takes none of its keys.
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    int buttons = 0;
    // The search goes down through the whole frame and so also finds the actions of the view,
    // which sits in it.
    for (QAction *button : m_pFrame->findChildren<QAction *>()) {
        const int id = button->data().toInt();
        QAction *command = view->GetCommand(id);
        // Leaves out actions that stand for no map command, and the view's own command when the
        // search returns it, as comparing that with itself would prove nothing.
        if (!command || !FindMapCommandText(id) || command == button)
            continue;
        ++buttons;
        QCOMPARE(button->text(), command->text());
        QCOMPARE(button->statusTip(), command->statusTip());
        QCOMPARE(button->toolTip(), command->toolTip());
        // The key belongs to the view's command. If the button had it too, Qt would call it
        // ambiguous and run neither.
        QVERIFY(button->shortcuts().isEmpty());
    }
    // Keeps the test from passing without having compared much, for example if the buttons no
    // longer carried their command number as data.
    QVERIFY(buttons > 20);
}

namespace {

// Answers the star's centre prompt (or cancels it) and counts the prompts.
class CCentreDialogs : public IMapPropertyDialogs
{
public:
    // The topology commands have no use for the four property dialogs, so those are simply
    // cancelled.
    int EditLine(CLineDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditShape(CShapeDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditText(CTextDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditHost(CHostDialogData &) override { return MAP_DIALOG_CANCEL; }
    int AskText(const std::string &, std::string &answer) override
    {
        ++m_nPrompts;
        // An empty m_strAnswer plays the user who cancels, and answer is then left as it was. The
        // prompt is counted before this, so a cancelled one counts too.
        if (m_strAnswer.empty())
            return MAP_DIALOG_CANCEL;
        answer = m_strAnswer;
        return MAP_DIALOG_OK;
    }
    std::string m_strAnswer;
    int m_nPrompts = 0;
};

} // namespace

void tst_KastrelView::topologyCommands_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("fromGroupMenu");
    // The name that the star's prompt is answered with. Empty means cancelled, and in the rows of
    // the other topologies no prompt may come.
    QTest::addColumn<QString>("centre");
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("lines");
    // With three hosts a ring has 3 lines, a full connection 3 * 2 / 2 = 3 and a star 2, one from
    // the centre to each of the others. The bus is expected to have one line more than there are
    // hosts. Ring and full connection give the same count, so the topology is compared as well.
    QTest::newRow("bus") << ID_TOPOLOGY_BUS << false << "" << TOPOLOGY_BUS << 4;
    QTest::newRow("ring") << ID_TOPOLOGY_RING << false << "" << TOPOLOGY_RING << 3;
    QTest::newRow("full connect") << ID_TOPOLOGY_FULL << false << "" << TOPOLOGY_FULL << 3;
    QTest::newRow("star") << ID_TOPOLOGY_STAR << false << "b" << TOPOLOGY_STAR << 2;
    QTest::newRow("star cancelled") << ID_TOPOLOGY_STAR << false << "" << TOPOLOGY_NONE << 0;
    QTest::newRow("ring from the group's menu")
        << ID_TOPOLOGY_RING << true << "" << TOPOLOGY_RING << 3;
}

void tst_KastrelView::topologyCommands()
{
    QFETCH(int, command);
    QFETCH(bool, fromGroupMenu);
    QFETCH(QString, centre);
    QFETCH(int, topology);
    QFETCH(int, lines);
    CCentreDialogs dialogs;
    dialogs.m_strAnswer = centre.toStdString();
    // The view will hold on to a pointer to this local through the services. The guard is declared
    // after it and so clears the pointer first.
    m_services.pPropertyDialogs = &dialogs;
    auto uninstall = qScopeGuard([this] {
        m_services.pPropertyDialogs = nullptr;
        m_services.fnRunMenu = nullptr;
    });
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    CMapCanvas *canvas = view->GetCanvas();
    QVERIFY(canvas->GetEditMode());
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(10, 10, 410, 210));
    for (const char *name : {"a", "b", "c"}) {
        auto *host = new CMapHost;
        host->SetDevice(NewDevice(name, "127.0.0.1", "public"));
        // All three hosts start in the same place. The star has to move its centre from there,
        // which the last check measures.
        host->SetRect(CoordRect(20, 20, 52, 52));
        group->AddChild(host);
    }
    canvas->AppendObject(group);
    group->SetSelected(1);
    // Building the group may have marked the map as changed. The flag is cleared so that it tells
    // about the command alone.
    canvas->SetModified(0);
    view->UpdateCommands();
    QVERIFY(view->GetCommand(command)->isEnabled());

    if (fromGroupMenu) {
        // Stands for the user's choice: the function is given the menu and returns the number of
        // the command picked.
        m_services.fnRunMenu = [command](QMenu &, QPoint) { return command; };
        // The point lies outside the canvas and so cannot pick out an object. The menu has to work
        // on the selected group.
        view->OpenContextMenu(QPoint(-1, -1));
    } else {
        view->GetCommand(command)->trigger();
    }
    QCOMPARE(group->m_nTopology, topology);
    // The lines are made as children of the group beside the hosts, so they are counted there and
    // not on the canvas.
    int lineCount = 0;
    for (int i = 0; i < group->GetChildCount(); ++i)
        lineCount += group->GetChild(i)->GetType() == MAPOBJ_LINE ? 1 : 0;
    QCOMPARE(lineCount, lines);
    QCOMPARE(dialogs.m_nPrompts, command == ID_TOPOLOGY_STAR ? 1 : 0);
    // Holds for the cancelled star as well: that row ends without a topology and without lines,
    // and still expects the map to be marked as changed.
    QVERIFY(canvas->IsModified());
    // The child at index 1 is "b", the centre asked for. The group spans 10 to 410 and 10 to 210,
    // so its middle is (210, 110); a host 32 wide and high centred there runs from 210 - 16 = 194
    // and 110 - 16 = 94 to 226 and 126.
    if (topology == TOPOLOGY_STAR)
        QCOMPARE(group->GetChild(1)->GetRect(), CoordRect(194, 94, 226, 126));
}

void tst_KastrelView::contextMenus_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("hostSelected");
    QTest::addColumn<int>("expected"); // a command only the expected menu has

    // A host selected inside a group brings up the device's menu, in edit mode or not. With the
    // group alone selected, its own menu is expected.
    QTest::newRow("group with a selected host") << true << true << ID_SNMP_INTERFACE;
    QTest::newRow("group with a selected host, no edit mode") << false << true << ID_SNMP_INTERFACE;
    QTest::newRow("group without a selected host") << true << false << ID_GROUP;
}

void tst_KastrelView::contextMenus()
{
    QFETCH(bool, edit);
    QFETCH(bool, hostSelected);
    QFETCH(int, expected);

    CKastrelView *view = NewMapView();
    QVERIFY(view);
    CMapCanvas *canvas = view->GetCanvas();
    if (!edit)
        view->GetCommand(ID_MODIFY_MAP)->trigger();

    auto *host = new CMapHost;
    host->SetDevice(NewDevice("switch", "127.0.0.5", "public"));
    host->SetRect(CoordRect(20, 20, 52, 52));
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(10, 10, 200, 200));
    group->AddChild(host);
    canvas->AppendObject(group);
    group->SetSelected(1);
    // A child can be selected apart from its group. The group is selected in every row, so this
    // flag decides which menu comes.
    host->SetSelected(hostSelected ? 1 : 0);

    QList<int> ids;
    QString name;
    // Instead of showing the menu it writes down the name and the commands, then returns 0, which
    // picks nothing.
    m_services.fnRunMenu = [&](QMenu &menu, QPoint) {
        name = menu.objectName();
        // A std::function and not a plain lambda, because it calls itself for submenus. The
        // reference to itself is good as long as it is used inside this call.
        std::function<void(QMenu &)> collect = [&](QMenu &m) {
            for (QAction *action : m.actions()) {
                if (action->menu())
                    collect(*action->menu());
                else if (!action->isSeparator())
                    ids << action->data().toInt();
            }
        };
        collect(menu);
        return 0;
    };
    const QPoint at(30, 30);
    // (30, 30) lies inside both the host and the group. The place is the same in all rows, and so
    // cannot be what makes the menus differ.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
    // sendEvent delivers before it returns, so ids is filled when the checks begin.
    QApplication::sendEvent(canvas, &event);

    QVERIFY2(ids.contains(expected), qPrintable(name));
    if (expected == ID_SNMP_INTERFACE) {
        QCOMPARE(name, QStringLiteral("Context"));
        // The whole list is compared, with its order. A command added to this menu has to be added
        // here in the same place.
        QCOMPARE(ids,
                 QList<int>({ID_MONITOR, ID_POLL, ID_MAP_WIZARD, ID_FINGER, ID_TRACE_ROUTE, ID_PING,
                             ID_SNMP_INTERFACE, ID_SNMP_COMMAND, ID_MIB_BROWSER, ID_PROPERTIES}));
    } else {
        QVERIFY(!ids.contains(ID_MONITOR));
    }
}

void tst_KastrelView::snmpInterface_data()
{
    QTest::addColumn<QString>("community");
    QTest::newRow("community") << "public";
    QTest::newRow("empty community") << "";
}

void tst_KastrelView::snmpInterface()
{
    QFETCH(QString, community);
    const QString args = m_program.path() + QStringLiteral("/viewer-args.txt");
    // The folder is shared by the rows, and the first one leaves this file behind. The row with
    // the empty community would find it and fail.
    QFile::remove(args);
    // Known values to start from: if they are still there after the command, nothing was written.
    CRegistry::SetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PREHOST", "old");
    CRegistry::SetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PRECOMMU", "old");

    CKastrelView *view = NewMapView();
    QVERIFY(view);
    view->GetCommand(ID_MODIFY_MAP)->trigger();
    QVERIFY(view->AddDevice(NewDevice("agent", "127.0.0.1", community.toStdString()), 0));
    // Selected by a click, as the user does.
    view->GetCanvas()->GetObjectAt(0)->SetSelected(0);
    const QPoint centre =
        view->GetCanvas()->GetObjectAt(0)->GetRect().Normalized().ToQRect().center();
    QTest::mouseClick(view->GetCanvas(), Qt::LeftButton, {}, centre);
    QVERIFY(view->GetCanvas()->GetSelectedObject());
    // The view hears of the new selection from the canvas, perhaps a little later, so the state is
    // waited for rather than read at once.
    QTRY_COMPARE(view->GetCommand(ID_SNMP_INTERFACE)->isEnabled(), !community.isEmpty());
    // The log bar shows the device selected in the active map.
    QCOMPARE(m_pFrame->GetLogBar()->GetDeviceId(),
             view->GetCanvas()->GetDeviceByName("agent")->m_nDeviceId);

    // Called directly because a disabled QAction ignores trigger(). In this way the row with the
    // empty community tests the view's own refusal, not just the greyed menu entry.
    view->OnCommand(ID_SNMP_INTERFACE);
    std::string host, commu;
    CRegistry::GetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PREHOST", host);
    CRegistry::GetString(RegHive::CurrentUser, VIEWER_SETTINGS_KEY, "PRECOMMU", commu);
    if (community.isEmpty()) {
        // Greyed: nothing written, nothing started.
        QCOMPARE(host, std::string("old"));
        QCOMPARE(commu, std::string("old"));
        // A process started by mistake would need a moment before its file appears, so its absence
        // means something only after a wait.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(args));
        return;
    }
    QCOMPARE(host, std::string("127.0.0.1"));
    QCOMPARE(commu, std::string("public"));
    // The shell creates the file before printf writes to it, so a file that exists can still be
    // empty for a moment. Waiting for content avoids reading it too early.
    QTRY_VERIFY(QFile::exists(args) && !ReadAll(args).isEmpty());
    QCOMPARE(ReadAll(args), QByteArray("-750\n"));
}

void tst_KastrelView::monitoringResumes_data()
{
    QTest::addColumn<int>("option"); // -1: never set
    QTest::addColumn<bool>("monitored");
    QTest::addColumn<bool>("resumes");
    // When the option was never set, the monitoring is expected to resume, so the default is on.
    QTest::newRow("monitored, option never set") << -1 << true << true;
    QTest::newRow("monitored, option off") << 0 << true << false;
    QTest::newRow("not monitored") << -1 << false << false;
}

void tst_KastrelView::monitoringResumes()
{
    QFETCH(int, option);
    QFETCH(bool, monitored);
    QFETCH(bool, resumes);
    // The registry lasts for the whole run. Without this, the value set by the "option off" row
    // would still be there for the next row, which needs it unset.
    auto restore = qScopeGuard([] {
        CRegistry::DeleteValue(RegHive::CurrentUser, CSettings::SETTINGS_KEY,
                               CSettings::RESUME_MONITOR_NAME);
    });
    if (option >= 0)
        QVERIFY(CSettings::SetResumeMonitor(option != 0));
    QTemporaryDir maps;
    const QString path = maps.path() + QStringLiteral("/watched.ksm");
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    m_strSavePath = path;
    // The map gets a file first, since there is nothing to reopen otherwise. From then on closing
    // writes it without a question.
    QCOMPARE(view->OnFileSave(), 1);
    if (monitored) {
        view->GetCommand(ID_MONITOR)->trigger();
        QVERIFY(view->GetMonitor()->IsMonitoring());
    }
    QPointer<CChildFrame> child(Child(view));
    QVERIFY(child->close());
    QTRY_VERIFY(!child);

    // What the first view logged is removed, so the message looked for below can only come from
    // the reopened one.
    m_pFrame->GetLogBar()->GetLogText()->clear();
    CKastrelView *reopened = OpenMapView(path);
    QVERIFY(reopened);
    QCOMPARE(bool(reopened->GetMonitor()->IsMonitoring()), resumes);
    QCOMPARE(reopened->GetCommand(ID_MONITOR)->isChecked(), resumes);
    const QString log = m_pFrame->GetLogBar()->GetLogText()->toPlainText();
    QCOMPARE(log.contains(QStringLiteral("Monitoring of watched.ksm resumed: the map was being "
                                         "monitored when it was closed.")),
             resumes);
    // Closed again while it monitors: it resumes next time too; closed without, it does not.
    QPointer<CChildFrame> second(Child(reopened));
    QVERIFY(second->close());
    QTRY_VERIFY(!second);
    CKastrelView *third = OpenMapView(path);
    QVERIFY(third);
    // The second view was not started by a command: it resumed by itself. Closing it in that state
    // has to be remembered just as well as the first time.
    QCOMPARE(bool(third->GetMonitor()->IsMonitoring()), resumes);
    QPointer<CChildFrame> last(Child(third));
    QVERIFY(last->close());
    QTRY_VERIFY(!last);
}

void tst_KastrelView::monitorLoopback()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->AddDevice(NewDevice("loopback", "127.0.0.1"), 0));
    CDeviceItem *device = view->GetCanvas()->GetDeviceByName("loopback");
    // Grey is the state before the first check, so the green below has to come from monitoring.
    QCOMPARE(device->m_crStatus, STATUS_GREY);

    // Monitoring switches edit mode off.
    view->GetCommand(ID_MONITOR)->trigger();
    QVERIFY(view->GetCommand(ID_MONITOR)->isChecked());
    QVERIFY(!view->GetCanvas()->GetEditMode());
    QVERIFY(!m_pFrame->GetDrawingToolBar()->isVisible());
    // The answer comes from a real check of the loopback address, so it gets ten seconds, twice
    // QtTest's usual wait.
    QTRY_COMPARE_WITH_TIMEOUT(device->m_crStatus, STATUS_GREEN, 10000);
    // Green can show before the round is over. The log and the database are read once no device is
    // out any more.
    QTRY_VERIFY(view->GetMonitor()->IsReady());

    const QString log = m_pFrame->GetLogBar()->GetLogText()->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Checking loopback")), qPrintable(log));
    const std::string db = view->GetDocument()->GetDatabasePath();
    // The column is spelled "sevice" in the database, so the query has to spell it that way too.
    const QStringList events = QueryRows(db, "select device_id, sevice, event_des from eventdata");
    // For the device itself monitoring records its address in this column. Placing a device, as in
    // addDeviceWritesHistory, records its name there.
    QCOMPARE(events, QStringList({"0|127.0.0.1|Up"}));
    QCOMPARE(QueryRows(db, "select count(*) from performdata where device_id = 0"),
             QStringList({"1"}));

    // Modify Map stops monitoring.
    view->GetCommand(ID_MODIFY_MAP)->trigger();
    QVERIFY(!view->GetMonitor()->IsMonitoring());
    QVERIFY(!view->GetCommand(ID_MONITOR)->isChecked());
}

void tst_KastrelView::monitorFailures()
{
    // The unknown name is asked of the test name server only.
    REQUIRE_PEER(TestPeers::DnsServer(), "the test name server");
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    // Answers itself but has a dead service, so it has to end up in a state between up and down.
    CRefPtr<CDeviceItem> closed = NewDevice("closed-port", "127.0.0.1");
    closed->AddService("tcpmux", 1, 0); // nothing listens on port 1
    QVERIFY(view->AddDevice(closed, 0));
    // Without an address the name has to be looked up, and .invalid is reserved so that it cannot
    // resolve.
    QVERIFY(view->AddDevice(NewDevice("no-such-host.invalid", ""), 0));
    CMapCanvas *canvas = view->GetCanvas();

    view->GetCommand(ID_MONITOR)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(canvas->GetDeviceByName("no-such-host.invalid")->m_crStatus,
                              STATUS_RED, 15000);
    // Purple stands for a device that answers while one of its services does not, as opposed to
    // red for one that cannot be reached.
    QTRY_COMPARE_WITH_TIMEOUT(canvas->GetDeviceByName("closed-port")->m_crStatus, STATUS_PURPLE,
                              15000);
    // The command is a toggle, so this stops the monitoring. Waiting for IsReady then lets the
    // last device come back before the history is read.
    view->GetCommand(ID_MONITOR)->trigger();
    QTRY_VERIFY(view->GetMonitor()->IsReady());

    const QString log = m_pFrame->GetLogBar()->GetLogText()->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Port 1 is inactive")), qPrintable(log));
    const QStringList events = QueryRows(view->GetDocument()->GetDatabasePath(),
                                         "select device_id, sevice, event_des from eventdata");
    // Looks for single rows and leaves the rest open, because events of the dead port may be among
    // them. Identifier 1 is the second device placed.
    QVERIFY2(events.contains(QStringLiteral("1|no-such-host.invalid|Down")),
             qPrintable(events.join(QLatin1Char(','))));
    QVERIFY2(events.contains(QStringLiteral("0|127.0.0.1|Up")),
             qPrintable(events.join(QLatin1Char(','))));
    // A round trip of -1.0000 stands for no answer. Exactly one row is expected, so the device was
    // measured once.
    QCOMPARE(QueryRows(view->GetDocument()->GetDatabasePath(),
                       "select rtt from performdata where device_id = 1"),
             QStringList({"-1.0000"}));
}

void tst_KastrelView::closeRefusedWhileDeviceOut()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    // Leaving edit mode first means that the poll is started from the state in which a map is
    // normally watched.
    view->GetCommand(ID_MODIFY_MAP)->trigger();
    QVERIFY(view->AddDevice(NewDevice("loopback", "127.0.0.1"), 0));
    view->UpdateCommands();
    QVERIFY(view->GetCommand(ID_POLL)->isEnabled());
    view->GetCommand(ID_POLL)->trigger();
    // The check is on its way and no event has been processed since, so the device has to count as
    // out here. No waiting call may come between this and the close below.
    QVERIFY(!view->GetMonitor()->IsReady());
    QCOMPARE(view->cursor().shape(), Qt::WaitCursor);

    // The result cannot be taken over before the event loop runs again.
    CChildFrame *child = Child(view);
    // The sub-window has to refuse: the device sent out still has to come back to this view.
    QVERIFY(!child->close());
    QCOMPARE(m_pFrame->GetMdiArea()->subWindowList().size(), 1);
    QTRY_VERIFY(view->GetMonitor()->IsReady());
    QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
    QPointer<CChildFrame> guard(child);
    // Placing the device changed the new map, so once closing is possible it asks about saving. No
    // lets it go.
    m_prompts.m_eUnqueuedAnswer = QuestionAnswer::No;
    QVERIFY(child->close());
    QTRY_VERIFY(!guard);
}

void tst_KastrelView::changedNewMapAsks_data()
{
    QTest::addColumn<bool>("changed");
    // Carried as an int and turned back into a QuestionAnswer in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("closes");

    // The answer Cancel is the strict choice here: if a question came after all, the close would
    // be refused and the row would fail.
    QTest::newRow("unchanged closes silently") << false << int(QuestionAnswer::Cancel) << 0 << true;
    QTest::newRow("changed, cancel") << true << int(QuestionAnswer::Cancel) << 1 << false;
    QTest::newRow("changed, no") << true << int(QuestionAnswer::No) << 1 << true;
}

void tst_KastrelView::changedNewMapAsks()
{
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(int, asked);
    QFETCH(bool, closes);

    CKastrelView *view = NewMapView();
    QVERIFY(view);
    if (changed)
        QVERIFY(view->AddDevice(NewDevice("host", "127.0.0.1"), 0));
    m_prompts.m_eUnqueuedAnswer = QuestionAnswer(answer);
    // The return value shows whether the window agreed to go. The view is not touched after this
    // line, as it may be on its way out.
    QCOMPARE(Child(view)->close(), closes);
    QCOMPARE(Asked(), asked);
}

void tst_KastrelView::saveCloseReopen()
{
    QTemporaryDir maps;
    const QString path = maps.path() + QStringLiteral("/demo.ksm");
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->AddDevice(NewDevice("alpha", "127.0.0.1"), 0));
    m_strSavePath = maps.path() + QStringLiteral("/demo"); // the extension is added
    QCOMPARE(view->OnFileSave(), 1);
    QVERIFY(QFile::exists(path));
    QVERIFY(QFile::exists(maps.path() + QStringLiteral("/demo.mdb")));
    // The save under a name has to reach three places: the view, its sub-window and the frame's
    // idea of the active map.
    QCOMPARE(view->GetTitle(), QStringLiteral("demo.ksm"));
    QCOMPARE(Child(view)->windowTitle(), QStringLiteral("demo.ksm"));
    QCOMPARE(m_pFrame->GetActiveMapTitle(), QStringLiteral("demo.ksm"));

    // A saved map that changed is written on closing without a question.
    QVERIFY(view->AddDevice(NewDevice("beta", "127.0.0.2"), 0));
    // Taken after beta was placed but before the close, so it is the file with alpha alone.
    const QByteArray before = ReadAll(path);
    QPointer<CChildFrame> child(Child(view));
    QVERIFY(child->close());
    QTRY_VERIFY(!child);
    QCOMPARE(Asked(), 0);
    QVERIFY(ReadAll(path) != before);

    // The first view and its document are gone by now, so what is checked next comes from the
    // file.
    CKastrelView *reopened = OpenMapView(path);
    QVERIFY(reopened);
    CMapCanvas *canvas = reopened->GetCanvas();
    QCOMPARE(canvas->GetHostCount(), 2);
    QVERIFY(canvas->GetDeviceByName("alpha"));
    QCOMPARE(canvas->GetDeviceByName("beta")->m_strAddress, std::string("127.0.0.2"));
    QVERIFY(!canvas->IsModified());
    // A saved map opens for watching, where a new one opens for editing.
    QVERIFY(!canvas->GetEditMode());
    QVERIFY(Warnings().isEmpty());
    // The history went along with the map.
    QCOMPARE(
        QueryRows(reopened->GetDocument()->GetDatabasePath(), "select device_name from datasrc"),
        QStringList({"alpha", "beta"}));
    // A new device after reopening gets an identifier of its own.
    QVERIFY(reopened->AddDevice(NewDevice("gamma", "127.0.0.3"), 0));
    // alpha and beta hold 0 and 1, so the next free identifier is 2. Starting again from 0 would
    // mix gamma's history with alpha's.
    QCOMPARE(canvas->GetDeviceByName("gamma")->m_nDeviceId, 2);
    QPointer<CChildFrame> second(Child(reopened));
    QVERIFY(second->close());
    QTRY_VERIFY(!second);
}

void tst_KastrelView::saveAsAsksAboutTheRealFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("mapThere");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("asked"); // the file the question names; empty: no question
    QTest::newRow("typed without the extension, not replaced")
        << "old" << true << false << "old.ksm";
    QTest::newRow("typed with the extension, not replaced")
        << "old.ksm" << true << false << "old.ksm";
    QTest::newRow("typed without the extension, replaced") << "old" << true << true << "old.ksm";
    // No map of that name exists, but saving would replace the history beside it, so the question
    // has to name the .mdb file.
    QTest::newRow("only a history is there, not replaced") << "old" << false << false << "old.mdb";
    QTest::newRow("a new name") << "fresh" << false << false << "";
}

// The question covers the file that is written, and the history database beside it.
void tst_KastrelView::saveAsAsksAboutTheRealFile()
{
    QFETCH(QString, typed);
    QFETCH(bool, mapThere);
    QFETCH(bool, replace);
    QFETCH(QString, asked);
    QTemporaryDir maps;
    const QString oldMap = maps.filePath(QStringLiteral("old.ksm"));
    const QString oldDatabase = maps.filePath(QStringLiteral("old.mdb"));
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), oldDatabase));
    // QFile::copy hands on the template's permissions, and the template may be read-only. The
    // insert below needs to write.
    QVERIFY(QFile::setPermissions(oldDatabase, QFile::ReadOwner | QFile::WriteOwner));
    // QueryRows joins the columns with "|", so this is the device with identifier 1 and the name
    // kept.
    const QStringList oldRows = {"1|kept"};
    {
        // The inner block closes the database again before the view gets to work on the same file.
        CHistoryDatabase database;
        QVERIFY(database.Open(oldDatabase.toStdString()));
        QVERIFY(database.Execute("insert into datasrc values(1, 'kept')"));
    }
    if (mapThere) {
        QFile file(oldMap);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Not a real map, just bytes that have to come through a refused Save As unchanged.
        file.write("the map the user keeps");
    }
    const QByteArray mapBefore = ReadAll(oldMap);

    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->AddDevice(NewDevice("alpha", "127.0.0.1"), 0));
    m_prompts.m_eUnqueuedAnswer = replace ? QuestionAnswer::Yes : QuestionAnswer::No;
    m_strSavePath = maps.filePath(typed);
    const int saved = view->OnFileSaveAs();

    // Back to No, so that nothing later in the test can be agreed to by accident.
    m_prompts.m_eUnqueuedAnswer = QuestionAnswer::No;
    // At most one question, and it names the file that would be written: typing "old" asks about
    // old.ksm. With both map and history there, the map's question covers the two.
    QCOMPARE(ReplaceAsked(), asked.isEmpty() ? QStringList() : QStringList{maps.filePath(asked)});
    const bool written = asked.isEmpty() || replace;
    QCOMPARE(saved, written ? 1 : 0);
    const QString target = asked.isEmpty() ? maps.filePath(QStringLiteral("fresh.ksm")) : oldMap;
    if (written) {
        // The signature starts at the second byte of a map file, so the first is skipped.
        QVERIFY(ReadAll(target).mid(1).startsWith(QByteArray(MAP_SIGNATURE)));
        QCOMPARE(QString::fromStdString(view->GetDocument()->GetMapPath()), target);
    } else {
        QCOMPARE(ReadAll(oldMap), mapBefore);
        QCOMPARE(QueryRows(oldDatabase.toStdString(), "select * from datasrc"), oldRows);
        // A refused Save As leaves the map without a file, as it was before.
        QVERIFY(view->GetDocument()->IsNewMap());
    }
    // The replaced history holds the new map's device alone. Had the old database been added to,
    // "kept" would still be listed.
    if (written && !asked.isEmpty())
        QCOMPARE(QueryRows(oldDatabase.toStdString(), "select device_name from datasrc"),
                 QStringList{"alpha"});
    // Leaves nothing to be saved when cleanup takes the frame down.
    view->GetCanvas()->SetModified(0);
}

void tst_KastrelView::saveAsDialogStartsInTheLastFolder()
{
    QTemporaryDir maps;
    // The file need not exist, because the dialog is to take just the folder from the last entry.
    // The list is written by a temporary object and read back by the view, so it is kept outside
    // both.
    Platform::CRecentFileList().Add(maps.filePath(QStringLiteral("last.ksm")));
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    auto seam = std::exchange(m_services.fnGetSavePath, nullptr);
    QString folder, suffix;
    // Runs inside the dialog's event loop, because OnFileSaveAs does not return while the dialog
    // is open. The values are read before reject() closes it.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        folder = dialog->directory().absolutePath();
        suffix = dialog->defaultSuffix();
        dialog->reject();
    });
    QCOMPARE(view->OnFileSaveAs(), 0);
    m_services.fnGetSavePath = std::move(seam);
    QCOMPARE(folder, QDir(maps.path()).absolutePath());
    QCOMPARE(suffix, QStringLiteral("ksm"));
}

void tst_KastrelView::failedSaveAsChangesNothing_data()
{
    QTest::addColumn<qint64>("diskSize");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QString>("reason"); // in the warning; empty: no warning from the view
    // Here it is the filling that leaves no room for the map. In the next row the disk stays empty
    // but is too small from the start.
    QTest::newRow("a full disk: the map does not fit")
        << qint64(64 * 1024) << true << "No space left on device";
    // The map and the lock fit, the history database does not.
    QTest::newRow("the history does not fit") << qint64(16 * 1024) << false << "";
}

// A Save As that fails on the way leaves the map where it was and nothing on the disk it
// tried: the title, the path the next save goes to and the history stay as they were.
void tst_KastrelView::failedSaveAsChangesNothing()
{
    QFETCH(qint64, diskSize);
    QFETCH(bool, fill);
    QFETCH(QString, reason);
    REQUIRE_PROVIDED(CSmallDisk::CanMount(), "mounting a small disk needs root");
    CSmallDisk disk;
    QVERIFY2(disk.Mount(diskSize), qPrintable(disk.ErrorText()));

    // The first save goes to an ordinary folder. The small disk is the target of the second one
    // alone.
    QTemporaryDir maps;
    const QString first = maps.filePath(QStringLiteral("first.ksm"));
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->AddDevice(NewDevice("alpha", "127.0.0.1"), 0));
    QCOMPARE(view->SaveAs(first), 1);
    // The history is written behind the map's back, so the test waits until alpha's row has
    // arrived before it goes on.
    QVERIFY(view->GetDocument()->FlushHistory(std::chrono::seconds(10)));
    // An unsaved change that has to outlive the failure: the map stays marked as changed, and the
    // last save has to write it.
    QVERIFY(view->AddDevice(NewDevice("beta", "127.0.0.2"), 0));
    const QByteArray firstBefore = ReadAll(first);
    if (fill)
        QVERIFY2(disk.Fill(), qPrintable(disk.ErrorText()));
    // Listed after the filling, so that whatever takes up the space is part of the comparison.
    // Hidden files are included to catch locks and temporary files left behind.
    const QStringList onDiskBefore = QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden);

    m_prompts.Clear();
    QCOMPARE(view->SaveAs(disk.FilePath(QStringLiteral("moved.ksm"))), 0);
    if (reason.isEmpty()) {
        QCOMPARE(Warnings(), QStringList());
    } else {
        QCOMPARE(Warnings().size(), 1);
        QVERIFY2(Warnings().first().contains(reason), qPrintable(Warnings().first()));
    }
    // Nothing was made there.
    QCOMPARE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), onDiskBefore);
    // The document is where it was.
    QCOMPARE(view->GetTitle(), QStringLiteral("first.ksm"));
    QCOMPARE(QString::fromStdString(view->GetDocument()->GetMapPath()), first);
    // The history must still be the one beside the old map. Had the document switched over before
    // the failure, beta would be recorded in the wrong place.
    QCOMPARE(QString::fromStdString(view->GetDocument()->GetDatabasePath()),
             maps.filePath(QStringLiteral("first.mdb")));
    QVERIFY(view->GetCanvas()->IsModified());
    QCOMPARE(ReadAll(first), firstBefore);
    // The next save goes to the old map, with its history.
    QCOMPARE(view->OnFileSave(), 1);
    QVERIFY(ReadAll(first) != firstBefore);
    QVERIFY(view->GetDocument()->FlushHistory(std::chrono::seconds(10)));
    // beta was placed before the failed attempt and has to be in the old database, not lost on the
    // way.
    QCOMPARE(QueryRows(maps.filePath(QStringLiteral("first.mdb")).toStdString(),
                       "select device_name from datasrc"),
             QStringList({"alpha", "beta"}));
}

void tst_KastrelView::unsavedNewMapLeavesNoHistory_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("changed, closed with No") << true;
    QTest::newRow("unchanged, closed silently") << false;
}

void tst_KastrelView::unsavedNewMapLeavesNoHistory()
{
    QFETCH(bool, changed);
    // The title is used by no other test here, so the file can only come from this map.
    const QString database = m_program.filePath(QStringLiteral("data/New Map5.mdb"));
    CKastrelView *view = NewMapView(QStringLiteral("New Map5"));
    QVERIFY(view);
    // The database exists as soon as the map does. Without this check its absence at the end would
    // prove little.
    QVERIFY(QFile::exists(database));
    if (changed)
        QVERIFY(view->AddDevice(NewDevice("alpha", "127.0.0.1"), 0));
    m_prompts.m_eUnqueuedAnswer = QuestionAnswer::No;
    QPointer<CChildFrame> child(Child(view));
    QVERIFY(child->close());
    QTRY_VERIFY(!child);
    QVERIFY(!QFile::exists(database));
    // SQLite keeps a write-ahead log under this name beside a database, and it must not stay
    // behind when the database is deleted.
    QVERIFY(!QFile::exists(database + QStringLiteral("-wal")));

    // A map that was saved keeps its history, also when it closes unchanged.
    QTemporaryDir maps;
    const QString path = maps.filePath(QStringLiteral("kept.ksm"));
    view = NewMapView(QStringLiteral("New Map6"));
    QVERIFY(view);
    QVERIFY(view->AddDevice(NewDevice("beta", "127.0.0.2"), 0));
    QCOMPARE(view->SaveAs(path), 1);
    child = Child(view);
    QVERIFY(child->close());
    QTRY_VERIFY(!child);
    QCOMPARE(QueryRows(maps.filePath(QStringLiteral("kept.mdb")).toStdString(),
                       "select device_name from datasrc"),
             QStringList{"beta"});
    // Opened and closed without a change: the removal meant for unsaved new maps must not touch
    // the history of a map that has a file.
    view = OpenMapView(path);
    QVERIFY(view);
    child = Child(view);
    QVERIFY(child->close());
    QTRY_VERIFY(!child);
    QVERIFY(QFile::exists(maps.filePath(QStringLiteral("kept.mdb"))));
}

// The platform's own question and warning, as the user sees them.
void tst_KastrelView::messageBoxesCarryTheProgramTitle()
{
    QTemporaryDir maps;
    const QString taken = maps.filePath(QStringLiteral("taken.ksm"));
    {
        // An empty file is enough, as the question depends on the file being there and not on its
        // content.
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->AddDevice(NewDevice("alpha", "127.0.0.1"), 0));
    // The message boxes themselves.
    m_services.pPrompts = nullptr;
    QStringList titles, texts;
    // Kept in a std::function because it schedules itself again. It refers to locals, which works
    // since no timer is left once the second box has been answered.
    std::function<void()> answer = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // The box may not be up yet when the timer fires, so it looks again every 10 ms.
            QTimer::singleShot(10, answer);
            return;
        }
        titles << box->windowTitle();
        texts << box->text();
        // Save: yes; replace the file that is there: no.
        const bool first = titles.size() == 1;
        box->button(first ? QMessageBox::Yes : QMessageBox::No)->click();
        if (first)
            QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(0, answer);
    m_strSavePath = taken;
    QPointer<CChildFrame> child(Child(view));
    // Three steps run inside this call: Yes to saving, the path from m_strSavePath, then No to
    // replacing that file.
    QVERIFY(!child->close()); // not replaced: not saved, so not closed
    m_services.pPrompts = &m_prompts;
    QCOMPARE(titles, QStringList({"Veltrax", "Veltrax"}));
    QCOMPARE(texts.value(0), QStringLiteral("Save changes to New Map1?"));
    QVERIFY2(texts.value(1).contains(QStringLiteral("already exists")), qPrintable(texts.value(1)));
    // The map is still open and changed. Clearing the flag leaves nothing to ask about when the
    // frame is destroyed.
    view->GetCanvas()->SetModified(0);
}

void tst_KastrelView::damagedMapIsNeverWrittenBack()
{
    QTemporaryDir maps;
    const QString path = maps.path() + QStringLiteral("/damaged.ksm");
    {
        CKastrelView *view = NewMapView(QStringLiteral("New Map7"));
        QVERIFY(view);
        QVERIFY(view->AddDevice(NewDevice("alpha", "127.0.0.1"), 0));
        QVERIFY(view->AddDevice(NewDevice("beta", "127.0.0.2"), 0));
        QCOMPARE(view->SaveAs(path), 1);
        QPointer<CChildFrame> child(Child(view));
        QVERIFY(child->close());
        QTRY_VERIFY(!child);
    }
    QByteArray bytes = ReadAll(path);
    // The file ends in the middle of its last object, as after a copy that broke off.
    bytes.chop(10);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    CKastrelView *view = OpenMapView(path);
    QVERIFY(view);
    // The user is told once, and the view opens all the same with what could be read.
    QCOMPARE(Warnings().size(), 1);
    QVERIFY2(Warnings().first().contains(QStringLiteral("is damaged")),
             qPrintable(Warnings().first()));
    QVERIFY(view->WasReadDamaged());
    // Changed, then closed without saving under another name: the file stays as it was.
    QVERIFY(view->AddDevice(NewDevice("gamma", "127.0.0.3"), 0));
    m_prompts.m_eUnqueuedAnswer = QuestionAnswer::No;
    QPointer<CChildFrame> child(Child(view));
    QVERIFY(child->close());
    QTRY_VERIFY(!child);
    // A saved map that changed is normally written on closing without a question, as
    // saveCloseReopen shows. After a damaged read it has to ask, since writing would replace the
    // only full copy of the file.
    QCOMPARE(Asked(), 1);
    QCOMPARE(ReadAll(path), bytes);
}

void tst_KastrelView::toolsDisabledUntilInstalled_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("finger") << ID_FINGER;
    QTest::newRow("ping") << ID_PING;
    QTest::newRow("trace route") << ID_TRACE_ROUTE;
    QTest::newRow("snmp command") << ID_SNMP_COMMAND;
    QTest::newRow("mib browser") << ID_MIB_BROWSER;
    QTest::newRow("map wizard") << ID_MAP_WIZARD;
    QTest::newRow("help") << ID_MAP_HELP;
}

// A command whose tool is missing is greyed everywhere it shows (menu, the frame's button,
// the context menu); once the program installs the tool it runs it, and only for the views
// that were handed those services.
void tst_KastrelView::toolsDisabledUntilInstalled()
{
    QFETCH(int, command);
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    view->GetCommand(ID_MODIFY_MAP)->trigger();
    // Selected and with a community, so the other conditions of the tools are met and the missing
    // tool alone keeps them greyed.
    QVERIFY(view->AddDevice(NewDevice("agent", "127.0.0.1", "public"), 0));
    view->GetCanvas()->GetObjectAt(0)->SetSelected(1);
    view->UpdateCommands();

    auto contextEnabled = [&] {
        bool enabled = true;
        bool seen = false;
        m_services.fnRunMenu = [&](QMenu &menu, QPoint) {
            for (QAction *action : menu.actions()) {
                if (action->data().toInt() == command) {
                    seen = true;
                    enabled = action->isEnabled();
                }
            }
            return 0;
        };
        view->OpenContextMenu(QPoint(-1, -1));
        m_services.fnRunMenu = nullptr;
        return seen ? enabled : false;
    };

    QVERIFY(!view->GetCommand(command)->isEnabled());
    if (QAction *button = m_pFrame->GetCommand(command))
        QVERIFY(!button->isEnabled());
    if (command != ID_MAP_HELP)
        QVERIFY(!contextEnabled());
    // Triggering the greyed command must do nothing at all, even with no tool to call.
    view->GetCommand(command)->trigger();

    int runs = 0;
    // The MIB browser tool returns a window. The QPointer notices if the view deletes it, and the
    // guard below then deletes null, which does nothing.
    const QPointer<QWidget> browser(new QWidget);
    auto cleanupBrowser = qScopeGuard([&browser] { delete browser.data(); });
    switch (command) {
    case ID_FINGER:
        m_services.fnFinger = [&](QWidget *, const CDeviceItem *) { ++runs; };
        break;
    case ID_PING:
        m_services.fnPing = [&](QWidget *, const CDeviceItem *) { ++runs; };
        break;
    case ID_SNMP_COMMAND:
        m_services.fnSnmpCommand = [&](QWidget *, const CDeviceItem *) { ++runs; };
        break;
    case ID_TRACE_ROUTE:
        m_services.fnTraceRoute = [&](QWidget *, const CDeviceItem *) {
            ++runs;
            return std::vector<CRefPtr<CDeviceItem>>();
        };
        break;
    case ID_MIB_BROWSER:
        m_services.fnMibBrowser = [&](QWidget *, const CDeviceItem &, int, const std::string &) {
            ++runs;
            return browser.data();
        };
        break;
    case ID_MAP_WIZARD:
        m_services.fnMapWizard = [&](QWidget *, std::vector<CRefPtr<CDeviceItem>> &) {
            ++runs;
            return 2;
        };
        break;
    case ID_MAP_HELP:
        m_prompts.m_bHasHelp = true;
        break;
    }
    auto uninstall = qScopeGuard([this] {
        m_services.fnFinger = nullptr;
        m_services.fnPing = nullptr;
        m_services.fnSnmpCommand = nullptr;
        m_services.fnTraceRoute = nullptr;
        m_services.fnMibBrowser = nullptr;
        m_services.fnMapWizard = nullptr;
        m_prompts.m_bHasHelp = false;
    });
    // A view handed other services knows nothing of the tool.
    CKastrelServices others;
    auto document = std::make_unique<CKastrelDoc>(m_program.path().toStdString() + '/');
    QVERIFY(document->OnNewDocument("New Map9"));
    // A view without a frame or sub-window. It is a local declared after others, so it is
    // destroyed before the services it was given.
    CKastrelView other(std::move(document), nullptr, others);
    QTRY_VERIFY(other.IsStartedUp());
    QVERIFY(!other.GetCommand(command)->isEnabled());

    view->UpdateCommands();
    QVERIFY(view->GetCommand(command)->isEnabled());
    if (QAction *button = m_pFrame->GetCommand(command))
        QVERIFY(button->isEnabled());
    if (command != ID_MAP_HELP)
        QVERIFY(contextEnabled());
    // Working out the enable states and opening the menu must not start the tool. The sum serves
    // every row: the tools count in runs, help in the recorded topics.
    QCOMPARE(runs + int(m_prompts.HelpTopics().size()), 0);
    view->GetCommand(command)->trigger();
    QCOMPARE(runs + int(m_prompts.HelpTopics().size()), 1);
}

// Copy in any map fills the frame's clipboard; the active map's Paste follows at once.
void tst_KastrelView::pasteFollowsTheClipboard()
{
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    QVERIFY(view->GetCanvas()->GetEditMode());
    QVERIFY(!view->GetCommand(ID_EDIT_PASTE)->isEnabled());
    CMapRect rect;
    m_pFrame->CopyToClipboard(&rect);
    // No UpdateCommands comes before this. The frame has to tell the active view that its
    // clipboard changed.
    QVERIFY(view->GetCommand(ID_EDIT_PASTE)->isEnabled());
    QVERIFY(m_pFrame->GetCommand(ID_EDIT_PASTE)->isEnabled());
    // Null empties the clipboard, and Paste has to go back to grey in the view and in the frame.
    m_pFrame->CopyToClipboard(nullptr);
    QVERIFY(!view->GetCommand(ID_EDIT_PASTE)->isEnabled());
    QVERIFY(!m_pFrame->GetCommand(ID_EDIT_PASTE)->isEnabled());
}

namespace {

// Answers every shape dialog with OK and a cross-hatched pattern.
class CShapeDialogs : public IMapPropertyDialogs
{
public:
    int EditLine(CLineDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditShape(CShapeDialogData &data) override
    {
        // Counted so that the test can tell which of the two ways reached the dialog. Only the
        // pattern is changed, and the other data goes back as it came.
        ++m_nCalls;
        data.nPattern = HS_CROSS;
        return MAP_DIALOG_OK;
    }
    int EditText(CTextDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditHost(CHostDialogData &) override { return MAP_DIALOG_CANCEL; }
    int m_nCalls = 0;
};

} // namespace

// The object's own menu offers Properties; the dialog is the one the view was handed.
void tst_KastrelView::objectMenuPropertiesUseTheViewsDialogs()
{
    CShapeDialogs dialogs;
    m_services.pPropertyDialogs = &dialogs;
    auto uninstall = qScopeGuard([this] { m_services.pPropertyDialogs = nullptr; });
    CKastrelView *view = NewMapView();
    QVERIFY(view);
    auto *rect = new CMapRect;
    rect->SetRect(CoordRect(10, 10, 60, 60));
    view->GetCanvas()->AppendObject(rect);
    rect->SetSelected(1);
    // The flag is cleared after the setup, so that it shows the effect of the dialog's OK.
    view->GetCanvas()->SetModified(0);

    m_services.fnRunMenu = [](QMenu &, QPoint) { return ID_OBJECT_PROPERTIES; };
    view->OpenContextMenu(QPoint(-1, -1));
    QCOMPARE(dialogs.m_nCalls, 1);
    // The answer has to travel from the dialog's data into the object itself.
    QCOMPARE(rect->m_nPattern, HS_CROSS);
    QVERIFY(view->GetCanvas()->IsModified());

    // Properties of the Action menu reach the same dialogs.
    view->UpdateCommands();
    // The same dialog by the other way in, so the count goes from 1 to 2.
    view->GetCommand(ID_PROPERTIES)->trigger();
    QCOMPARE(dialogs.m_nCalls, 2);
}

// The placement is read before the first object, so a map damaged further on still opens in
// the window it was saved in.
void tst_KastrelView::damagedMapKeepsItsPlacement()
{
    QTemporaryDir maps;
    const QString path = maps.path() + QStringLiteral("/placed.ksm");
    // The file is built without a view, which lets the test choose the placement words itself.
    CMapModel map;
    for (const char *name : {"alpha", "beta"}) {
        auto *host = new CMapHost;
        host->SetRect(CoordRect(name[0] == 'a' ? 15 : 62, 15, 0, 0));
        host->SetDevice(NewDevice(name, "127.0.0.1"));
        map.AppendObject(host);
    }
    CFramePlacement placement{};
    // The last four words are the left, top, right and bottom edges of the normal window. 350 - 30
    // and 280 - 40 give the 320 by 240 that is expected below at (30, 40).
    const uint32_t words[MAP_PLACEMENT_WORDS] = {MAP_PLACEMENT_LENGTH,
                                                 0,
                                                 SW_SHOWNORMAL,
                                                 0xFFFFFFFF,
                                                 0xFFFFFFFF,
                                                 0xFFFFFFFF,
                                                 0xFFFFFFFF,
                                                 30,
                                                 40,
                                                 350,
                                                 280};
    std::copy(std::begin(words), std::end(words), placement.words);
    std::string error;
    QVERIFY2(SaveMapFile(path.toStdString(), map, placement, &error), error.c_str());
    QByteArray bytes = ReadAll(path);
    bytes.chop(10); // into the second host
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    CKastrelView *view = OpenMapView(path);
    QVERIFY(view);
    QVERIFY(view->WasReadDamaged());
    // alpha was complete in the shortened file and is kept. beta was cut off and is dropped.
    QCOMPARE(view->GetCanvas()->GetObjectCount(), 1);
    // Differs from the 400 by 300 that Show sets, so the size can only come from the file.
    QCOMPARE(Child(view)->geometry(), QRect(30, 40, 320, 240));
    QPointer<CChildFrame> child(Child(view));
    QVERIFY(child->close());
    QTRY_VERIFY(!child);
    // Closing an unchanged map that was read damaged must not write it: the file would otherwise
    // lose what is left of beta.
    QCOMPARE(ReadAll(path), bytes);
}

int main(int argc, char **argv)
{
    // The settings of this test live in a registry of its own.
    return TestMain::Run<tst_KastrelView, QApplication>(argc, argv, {.ownSettings = true});
}

#include "tst_kastrelview.moc"
