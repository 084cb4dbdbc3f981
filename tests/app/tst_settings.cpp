/*
 * Runs the application's start-up, settings, window placement, speech and help code against a
 * throwaway user profile and checks what ends up in the hive file, on screen or in hook variables.
 * Tests that need the whole program take the CKastrelApp singleton, call InitInstance, act on the
 * frame's commands, and finish with ExitInstance, which removes the frame again. The singleton
 * outlives each test, so map hooks that capture a test's locals are cleared before that test
 * returns. Modal dialogs block the call that opens them, so a timer that answers the dialog is
 * queued first.
 */
#include "app/HelpLauncher.h"
#include "app/KastrelApp.h"
#include "app/MainFrame.h"
#include "app/RecentFileMenu.h"
#include "app/SpeechControl.h"
#include "app/WindowPlacement.h"
#include "history/HistoryMessages.h"
#include "platform/ProgramDirectory.h"
#include "platform/RecentFileList.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/SpeechEngine.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWizard>

#include <unistd.h>

#include <memory>

using Platform::CRegistry;
using Platform::CSettings;
using Platform::RegHive;

// Every test starts on a clean user profile: a fresh XDG_CONFIG_HOME with no hive files.
class tst_Settings : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this before every test function and again before every data row, so rows never
    // see each other's settings or recent files.
    void init();

    // A slot named like a test plus "_data" fills the table for that test; the test then runs once
    // per row and reads the columns with QFETCH.
    void firstStartWritesEveryDefault_data();
    void firstStartWritesEveryDefault();
    void existingValuesAreKept();
    void missingValuesReadAsNotFound();
    void indexOutsideTheTable();
    void textsAreCutAt259();
    void mailSettingsRoundTrip();

    void noMapAtStartUp_data();
    void noMapAtStartUp();
    void startUpCarriesOutTheCommandLine_data();
    void startUpCarriesOutTheCommandLine();
    void startUpEndsWhenTheMapCannotBeOpened();
    void frameCommandsOpenTheDialogs_data();
    void frameCommandsOpenTheDialogs();

    void databaseFailuresShowAMessageBox();
    void missingMapIsNotOpened_data();
    void missingMapIsNotOpened();
    void unreadableMapSaysWhy_data();
    void unreadableMapSaysWhy();
    void recentFileEntryOpensTheMap();
    void firstMapFillsTheWorkArea();
    void openDialogStartsInTheLastFolder();
    void placement_data();
    void placement();
    void placementAppliedAndSaved();
    void packedHalvesKeepNegativePositions();

    void speechAtStartUpAndExit();
    void programDirectory();
    void shellRegistration();
    void helpStartsWithTopicAndEndsOnClose();
    void helpMissingProgram();

private:
    // Gives the raw text of the current-user hive, so that tests can check the stored form and not
    // only what CSettings reads back.
    QString HiveText() const;
    // Owns the profile folder. Replacing it in init() deletes the previous test's folder with
    // everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Settings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Set before a test touches any setting. HiveText() builds its path from the same folder, so
    // both look at one profile.
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
}

QString tst_Settings::HiveText() const
{
    QFile file(m_dir->path() + QStringLiteral("/Korrimat/HKEY_CURRENT_USER.reg"));
    // A hive that was never written gives an empty string, which tests use as proof that nothing
    // has been stored yet.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

void tst_Settings::firstStartWritesEveryDefault_data()
{
    // Each row is one complete line of the hive file. Pairs are packed into one dword with the
    // first number in the low half: 640x480 is 0x0280 low and 0x01E0 high, giving 01e00280.
    QTest::addColumn<QString>("line");
    QTest::newRow("WinPos 50,50") << R"("WinPos"=dword:00320032)";
    QTest::newRow("WinSize 640x480") << R"("WinSize"=dword:01e00280)";
    // The high half 0x000C is the 12 seconds; the low half 1 is the flag that suppresses the map
    // at start-up.
    QTest::newRow("PollOpt 12 s, no map") << R"("PollOpt"=dword:000c0001)";
    QTest::newRow("TimeOut 200 ms") << R"("TimeOut"=dword:000000c8)";
    QTest::newRow("SCANS1 10.10") << R"("SCANS1"=dword:000a000a)";
    QTest::newRow("SCANS2") << R"("SCANS2"=dword:00000000)";
    QTest::newRow("SCANE2") << R"("SCANE2"=dword:00000000)";
    QTest::newRow("LOGCOLOR white") << R"("LOGCOLOR"=dword:00ffffff)";
    QTest::newRow("LOGTEXTCOLOR black") << R"("LOGTEXTCOLOR"=dword:00000000)";
    // 100 is 0x64 in the low half and 180 is 0xB4 in the high half.
    QTest::newRow("LOGPOS 100, 180") << R"("LOGPOS"=dword:00b40064)";
    QTest::newRow("PREHOST") << R"("PREHOST"="local1")";
    QTest::newRow("PRECOMMU") << R"("PRECOMMU"="public")";
    QTest::newRow("MAILSERVER") << R"("MAILSERVER"="10.10.0.0")";
    QTest::newRow("MAILTO") << R"("MAILTO"="10.10.0.0")";
    QTest::newRow("MAILFROM") << R"("MAILFROM"="10.10.0.0")";
}

// The whole start-up, as the program runs it: the defaults are in the file before any map.
void tst_Settings::firstStartWritesEveryDefault()
{
    QFETCH(QString, line);
    CKastrelApp *app = CKastrelApp::Instance();
    QVERIFY(app);
    int newMaps = 0;
    // The hook stands in for making a real map and returns 1 for success. It reads the settings
    // back from inside start-up, at the moment a map would be made.
    app->m_fnNewMap = [&] {
        // The first map already finds the defaults.
        if (CSettings::GetSetting(CSettings::TimeOut) == 200 &&
            CSettings::GetSetting(CSettings::PollOpt) >> 16 == 12)
            ++newMaps;
        return 1;
    };
    // Guards the premise of a first start: with a hive already present, the defaults found later
    // would prove nothing.
    QVERIFY(HiveText().isEmpty());
    QCOMPARE(app->InitInstance({}), 1);
    // Taken before ExitInstance, because leaving the program writes values of its own and the test
    // is about what start-up wrote.
    const QString hive = HiveText();
    app->ExitInstance();
    QVERIFY2(
        hive.contains(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Korrimat\\Kastrel\\Settings]")),
        qPrintable(hive));
    // Compares whole lines, with either line ending, so a value that merely begins with the
    // expected text does not pass.
    QVERIFY2(hive.split(QRegularExpression(QStringLiteral("\r?\n"))).contains(line),
             qPrintable(hive));
    // "VOICE" is written only at exit, and only with a voice.
    QVERIFY(!hive.contains(QStringLiteral("\"VOICE\"")));
    // The default "PollOpt" has a low half of 1: no map at start-up.
    QCOMPARE(newMaps, 0);
    // The lambda refers to the local counter, which ends with this function while the singleton
    // keeps the hook.
    app->m_fnNewMap = nullptr;
}

void tst_Settings::existingValuesAreKept()
{
    // The values are planted through CRegistry, below CSettings, as if an earlier run or another
    // program had left them.
    QVERIFY(CRegistry::SetDword(RegHive::CurrentUser, CSettings::SETTINGS_KEY, "TimeOut", 500));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, CSettings::SETTINGS_KEY, "PRECOMMU", "c1"));
    // A value of another type is still the user's value, not a missing one.
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, CSettings::SETTINGS_KEY, "SCANS1", "x"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, CSettings::SETTINGS_KEY, "VOICE", "v"));

    // Returns 1 although several values were already there: keeping a value counts as success,
    // just as writing one does.
    QCOMPARE(CSettings::WriteDefaultSettings(), 1);
    QCOMPARE(CSettings::GetSetting(CSettings::TimeOut), 500u);
    QCOMPARE(CSettings::GetDefaultCommunity(), std::string("c1"));
    QCOMPARE(CSettings::GetVoiceSetting(), std::string("v"));
    std::string scan;
    // Read as a string through CRegistry, because GetSetting deals in dwords and could not show
    // that the text survived.
    QVERIFY(CRegistry::GetString(RegHive::CurrentUser, CSettings::SETTINGS_KEY, "SCANS1", scan));
    QCOMPARE(scan, std::string("x"));
    // The missing ones were written.
    QCOMPARE(CSettings::GetSetting(CSettings::PollOpt), 0x000C0001u);
    QCOMPARE(CSettings::GetTextSetting("PREHOST"), std::string("local1"));

    // A second run changes nothing.
    const QString before = HiveText();
    // Comparing the complete file text also catches a value that is rewritten in another form or
    // added twice.
    QCOMPARE(CSettings::WriteDefaultSettings(), 1);
    QCOMPARE(HiveText(), before);
}

void tst_Settings::missingValuesReadAsNotFound()
{
    // Starts at -1, a value that is neither answer, so a 0 afterwards shows that the call really
    // set the flag. A missing dword reads as 0, which only this flag tells apart from a stored 0.
    int found = -1;
    QCOMPARE(CSettings::GetSetting(CSettings::WinPos, &found), 0u);
    QCOMPARE(found, 0);
    QCOMPARE(CSettings::GetTextSetting("MAILSERVER", &found), std::string());
    QCOMPARE(found, 0);
    // Low half 20 instead of the default 100, so the value read back cannot be mistaken for the
    // default.
    QCOMPARE(CSettings::SetSetting(CSettings::LOGPOS, 0x00B40014), 1);
    QCOMPARE(CSettings::GetSetting(CSettings::LOGPOS, &found), 0x00B40014u);
    QCOMPARE(found, 1);
}

void tst_Settings::indexOutsideTheTable()
{
    // One below the range, the nearest refused index above it, and one far beyond. A bad index
    // must be refused on both reading and writing, with the flag set to 0 and not left at -1.
    for (int index : {-1, 10, 1000}) {
        int found = -1;
        QCOMPARE(CSettings::GetSetting(index, &found), 0u);
        QCOMPARE(found, 0);
        QCOMPARE(CSettings::SetSetting(index, 1), 0);
    }
    // A refused write must not even create the hive file.
    QVERIFY(HiveText().isEmpty());
}

void tst_Settings::textsAreCutAt259()
{
    // 400 characters go in and 259 come out. The second half of the test stores the long text past
    // CSettings, so the limit has to hold on reading too and not just when saving.
    const std::string longText(400, 'a');
    QCOMPARE(CSettings::SetDefaultCommunity(longText), 1);
    QCOMPARE(CSettings::GetDefaultCommunity(), std::string(259, 'a'));
    // Also a longer text that another program wrote.
    QVERIFY(
        CRegistry::SetString(RegHive::CurrentUser, CSettings::SETTINGS_KEY, "MAILTO", longText));
    QCOMPARE(CSettings::GetTextSetting("MAILTO").size(), std::size_t(259));
}

void tst_Settings::mailSettingsRoundTrip()
{
    // The recipient list is stored as one string: the comma and the blank between two recipients
    // come back unchanged, and the hive line shows them unescaped.
    QCOMPARE(CSettings::SetMailSettings("127.0.0.1", "a@b, c@d", "e@f"), 1);
    std::string server, to, from;
    CSettings::GetMailSettings(server, to, from);
    QCOMPARE(server, std::string("127.0.0.1"));
    QCOMPARE(to, std::string("a@b, c@d"));
    QCOMPARE(from, std::string("e@f"));
    QVERIFY(HiveText().contains(QStringLiteral("\"MAILTO\"=\"a@b, c@d\"")));
}

// Only the low 16 bits decide, and any non-zero value there means no map. 0x00000002 therefore
// suppresses it, while 0xFFFF0000 has a zero low half and does not.
void tst_Settings::noMapAtStartUp_data()
{
    QTest::addColumn<uint>("pollOpt");
    QTest::addColumn<bool>("noMap");
    QTest::newRow("default 12 s, low half 1") << 0x000C0001u << true;
    QTest::newRow("12 s, low half 0") << 0x000C0000u << false;
    QTest::newRow("low half 2 counts as set") << 0x00000002u << true;
    QTest::newRow("high half only") << 0xFFFF0000u << false;
}

void tst_Settings::noMapAtStartUp()
{
    QFETCH(uint, pollOpt);
    QFETCH(bool, noMap);
    QCOMPARE(CKastrelApp::NoMapAtStartUp(pollOpt), noMap);
}

// A file name on the command line takes precedence over the start-up flag: with the low half 0 it
// replaces the new map, and with the low half 1 the file is still opened.
void tst_Settings::startUpCarriesOutTheCommandLine_data()
{
    QTest::addColumn<uint>("pollOpt");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("newMapsAtStart");
    QTest::addColumn<QString>("opened");
    QTest::newRow("no map at start-up") << 0x000C0001u << QStringList() << 0 << QString();
    QTest::newRow("new map at start-up") << 0x000C0000u << QStringList() << 1 << QString();
    QTest::newRow("map file") << 0x000C0000u << QStringList{"/maps/lan.ksm"} << 0
                              << "/maps/lan.ksm";
    // The leading "-x" is passed over, and the first argument that is not an option is taken as
    // the map.
    QTest::newRow("map file after an option")
        << 0x000C0001u << QStringList{"-x", "/maps/lan.ksm"} << 0 << "/maps/lan.ksm";
}

void tst_Settings::startUpCarriesOutTheCommandLine()
{
    QFETCH(uint, pollOpt);
    QFETCH(QStringList, arguments);
    QFETCH(int, newMapsAtStart);
    QFETCH(QString, opened);

    // Stored before InitInstance, whose default writing leaves existing values alone, so the row's
    // value is the one start-up obeys.
    QVERIFY(CSettings::SetSetting(CSettings::PollOpt, pollOpt));
    CKastrelApp *app = CKastrelApp::Instance();
    int newMaps = 0;
    QString openedPath;
    // The comma expression counts the call and then yields 1, the success result. The hook below
    // does the same with the path.
    app->m_fnNewMap = [&] { return ++newMaps, 1; };
    app->m_fnOpenMapFile = [&](const QString &path) { return openedPath = path, 1; };

    QCOMPARE(app->InitInstance(arguments), 1);
    QVERIFY(app->GetMainFrame());
    QVERIFY(app->GetMainFrame()->isVisible());
    QCOMPARE(newMaps, newMapsAtStart);
    QCOMPARE(openedPath, opened);
    // The description text has to end with a line break, whichever arguments the row passes.
    QCOMPARE(app->GetSocketDescription().substr(app->GetSocketDescription().size() - 2),
             std::string("\r\n"));

    // File New later always makes a map, whatever start-up did.
    app->GetMainFrame()->GetCommand(ID_FILE_NEW)->trigger();
    QCOMPARE(newMaps, newMapsAtStart + 1);

    app->ExitInstance();
    // The frame is gone after ExitInstance, so a pointer obtained from GetMainFrame() must not be
    // kept across it.
    QVERIFY(!app->GetMainFrame());
    app->m_fnNewMap = nullptr;
    app->m_fnOpenMapFile = nullptr;
}

void tst_Settings::startUpEndsWhenTheMapCannotBeOpened()
{
    CKastrelApp *app = CKastrelApp::Instance();
    // A result of 0 reports that the file could not be opened. Start-up then fails as a whole and
    // leaves no frame behind, which is why this test has no ExitInstance call.
    app->m_fnOpenMapFile = [](const QString &) { return 0; };
    QCOMPARE(app->InitInstance({QStringLiteral("/maps/damaged.ksm")}), 0);
    QVERIFY(!app->GetMainFrame());
    app->m_fnOpenMapFile = nullptr;
}

void tst_Settings::frameCommandsOpenTheDialogs_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("title");
    QTest::newRow("Program Options...") << int(ID_PROGRAM_OPTIONS) << "Veltrax";
    QTest::newRow("About Veltrax") << int(ID_APP_ABOUT) << "About Veltrax";
}

// Checks that each command opens a modal dialog with the right title, owned by the main frame.
void tst_Settings::frameCommandsOpenTheDialogs()
{
    QFETCH(int, command);
    QFETCH(QString, title);
    CKastrelApp *app = CKastrelApp::Instance();
    QCOMPARE(app->InitInstance({}), 1);
    QString shown;
    // Queued before the command is triggered, because trigger() does not return while the dialog
    // is open. The timer fires inside the dialog's own event loop, notes the title and closes the
    // dialog, which lets trigger() come back.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        QWidget *dialog = QApplication::activeModalWidget();
        shown = dialog->windowTitle();
        QCOMPARE(dialog->parentWidget(), app->GetMainFrame());
        static_cast<QDialog *>(dialog)->reject();
    });
    app->GetMainFrame()->GetCommand(command)->trigger();
    QCOMPARE(shown, title);
    app->ExitInstance();
}

void tst_Settings::databaseFailuresShowAMessageBox()
{
    CKastrelApp *app = CKastrelApp::Instance();
    QCOMPARE(app->InitInstance({}), 1);
    QString shown;
    // The same arrangement as for the dialogs: the message box blocks ShowHistoryMessage until
    // this queued function accepts it.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown = box->text();
        QCOMPARE(box->windowTitle(), QStringLiteral("Veltrax"));
        QCOMPARE(box->parentWidget(), app->GetMainFrame());
        box->accept();
    });
    const HistoryMessageHandler &handler = app->GetServices().fnHistoryMessage;
    // The fixed prefix and the reason are joined by the caller, and the box has to show the joined
    // text unchanged.
    ShowHistoryMessage(handler, std::string(HISTORY_OPEN_FAILED) + "unable to open database file");
    QCOMPARE(shown,
             QStringLiteral("Couldn't open database--Exception: unable to open database file"));
    app->ExitInstance();
    // Without the frame the messages go to the log again: nothing may pop up.
    ShowHistoryMessage(handler, "after exit");
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Settings::missingMapIsNotOpened_data()
{
    QTest::addColumn<bool>("commandLine");
    QTest::newRow("named on the command line") << true;
    QTest::newRow("a recent file that has gone") << false;
}

// The user hears why, nothing is made beside the name, and the list forgets it.
void tst_Settings::missingMapIsNotOpened()
{
    QFETCH(bool, commandLine);
    CKastrelApp *app = CKastrelApp::Instance();
    const QString missing = m_dir->filePath(QStringLiteral("missing.ksm"));
    // Listed in both rows, so that the last check proves the entry was removed and had not simply
    // been absent from the start.
    Platform::CRecentFileList().Add(missing);
    QString title, text;
    const auto answer = [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        title = box->windowTitle();
        text = box->text();
        box->accept();
    };
    // Has to be queued before InitInstance, since in the command line row the box already appears
    // during start-up.
    QTimer::singleShot(0, answer);
    if (commandLine) {
        // Start-up gives up after the box is answered, so there is no frame to check and nothing
        // to exit.
        QCOMPARE(app->InitInstance({missing}), 0);
    } else {
        QCOMPARE(app->InitInstance({}), 1);
        // Entries are rebuilt on request, so Refresh() has to come before GetEntries(), both here
        // and after the click, to see the current list.
        app->GetMainFrame()->GetRecentFileMenu()->Refresh();
        const QList<QAction *> entries = app->GetMainFrame()->GetRecentFileMenu()->GetEntries();
        QCOMPARE(entries.size(), 1);
        entries.first()->trigger();
        QVERIFY(app->GetMainFrame()->GetMdiArea()->subWindowList().isEmpty());
        app->GetMainFrame()->GetRecentFileMenu()->Refresh();
        QVERIFY(app->GetMainFrame()->GetRecentFileMenu()->GetEntries().isEmpty());
        app->ExitInstance();
    }
    QCOMPARE(title, QStringLiteral("Veltrax"));
    QVERIFY2(text.contains(QStringLiteral("cannot be opened")), qPrintable(text));
    QVERIFY2(text.contains(missing), qPrintable(text));
    // The history database takes the map's name with ".mdb". Neither it nor the map itself may be
    // created by a failed open.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("missing.mdb"))));
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!Platform::CRecentFileList().GetFiles().contains(missing));
}

// The first two reasons and the permission one are the system's own error texts. A folder raises
// no such error when it is looked up, so it has a wording of its own.
void tst_Settings::unreadableMapSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link to itself") << "loop"
                                      << "Too many levels of symbolic links";
    QTest::newRow("below a plain file") << "underfile"
                                        << "Not a directory";
    QTest::newRow("a folder") << "folder"
                              << "it is not a file";
    // Root may read anything: the row counts for every other user.
    if (geteuid() != 0)
        QTest::newRow("no read permission") << "noaccess"
                                            << "Permission denied";
}

void tst_Settings::unreadableMapSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString path = m_dir->filePath(QStringLiteral("map.ksm"));
    if (kind == "loop") {
        // The link's target is its own name, so following it never ends and the system stops with
        // its "too many levels" error.
        QVERIFY(QFile::link(path, path));
    } else if (kind == "underfile") {
        QFile plain(m_dir->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // The name goes on below a plain file, so the lookup fails at the parent and not because
        // the map is absent.
        path = plain.fileName() + "/map.ksm";
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile map(path);
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.close();
        // Takes away every permission, including the owner's. The temporary folder can still be
        // removed, since deleting a file depends on the rights of its folder.
        QVERIFY(map.setPermissions({}));
    }
    // Preset to the opposite of the expected answer, so the check below shows that the call
    // cleared it. Only a file that does not exist sets it, and that difference decides whether the
    // recent list drops the entry or keeps it.
    bool gone = true;
    QCOMPARE(CKastrelApp::MapUnreadableReason(path, gone), reason);
    QVERIFY(!gone);
    QCOMPARE(CKastrelApp::MapUnreadableReason(m_dir->filePath(QStringLiteral("missing.ksm")), gone),
             QStringLiteral("the file does not exist"));
    QVERIFY(gone);

    // Opened from the recent list: the box says why, and the entry stays for a later try.
    CKastrelApp *app = CKastrelApp::Instance();
    Platform::CRecentFileList().Add(path);
    QString text;
    QTimer::singleShot(0, [&text] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        text = box->text();
        box->accept();
    });
    QCOMPARE(app->InitInstance({}), 1);
    app->GetMainFrame()->GetRecentFileMenu()->Refresh();
    app->GetMainFrame()->GetRecentFileMenu()->GetEntries().first()->trigger();
    QVERIFY(app->GetMainFrame()->GetMdiArea()->subWindowList().isEmpty());
    app->ExitInstance();
    // The reason has to close the message, after a colon and before the full stop, exactly as
    // MapUnreadableReason() gave it.
    QVERIFY2(text.endsWith(": " + reason + "."), qPrintable(text));
    // Looked up by absolute path, the form in which the list is expected to hold its files.
    QVERIFY(Platform::CRecentFileList().GetFiles().contains(QFileInfo(path).absoluteFilePath()));
}

// "&1 path" above Exit, opened by a click; every open and save puts its map first.
void tst_Settings::recentFileEntryOpensTheMap()
{
    CKastrelApp *app = CKastrelApp::Instance();
    // The order of the two calls matters: the file added last becomes entry 1, so "site" is listed
    // above "older".
    Platform::CRecentFileList().Add(QStringLiteral("/maps/older.ksm"));
    Platform::CRecentFileList().Add(QStringLiteral("/maps/site.ksm"));
    QCOMPARE(app->InitInstance({}), 1);
    QString opened;
    app->m_fnOpenMapFile = [&](const QString &path) { return opened = path, 1; };
    QMenu *file = app->GetMainFrame()->menuBar()->actions().first()->menu();
    QVERIFY(file);
    // The menu is never really popped up, so the signal that fills in the recent entries is sent
    // by hand.
    emit file->aboutToShow();
    QStringList texts;
    for (QAction *action : file->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    // Separators were left out above, so the last three texts are the two recent files and Exit,
    // wherever the dividing lines stand.
    QCOMPARE(texts.mid(texts.size() - 3),
             QStringList({"&1 /maps/site.ksm", "&2 /maps/older.ksm", "E&xit"}));
    const QList<QAction *> entries = app->GetMainFrame()->GetRecentFileMenu()->GetEntries();
    QCOMPARE(entries.size(), 2);
    // Index 1 is the second entry, "older". Choosing it and not the first shows that each entry
    // opens its own path.
    entries.at(1)->trigger();
    QCOMPARE(opened, QStringLiteral("/maps/older.ksm"));
    app->m_fnOpenMapFile = nullptr;
    app->ExitInstance();
}

// The first map window takes the whole work area, with the program's icon; its history goes
// when it closes unsaved.
void tst_Settings::firstMapFillsTheWorkArea()
{
    // New maps get their history database in the data folder beside the program. That folder lies
    // outside the temporary profile and survives between runs, so the template is copied only when
    // it is not there yet.
    const QString data = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    QVERIFY(QDir().mkpath(data));
    if (!QFile::exists(data + QStringLiteral("/Sklarin.mdb")))
        QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH),
                            data + QStringLiteral("/Sklarin.mdb")));
    CSettings::WriteDefaultSettings();
    // 12 shifted by 16 is 0x000C0000: the same 12 seconds as the default, but with a low half of
    // 0, so start-up makes a map.
    CSettings::SetSetting(CSettings::PollOpt, 12u << 16); // a new map at start-up
    // A new map opens the map wizard first; Blank Map and Finish give the empty map.
    bool wizardShown = false;
    // A repeating timer, since the moment the wizard appears is not known. Ticks that find no
    // wizard do nothing, both before it opens and after it has closed.
    QTimer wizardAnswer;
    connect(&wizardAnswer, &QTimer::timeout, &wizardAnswer, [&] {
        auto *wizard = qobject_cast<QWizard *>(QApplication::activeModalWidget());
        if (!wizard)
            return;
        wizardShown = true;
        wizard->currentPage()->findChild<QRadioButton *>(QStringLiteral("blankMap"))->click();
        wizard->button(QWizard::FinishButton)->click();
    });
    // Started ahead of InitInstance because the wizard can block inside it until it is answered.
    wizardAnswer.start(20);
    CKastrelApp *app = CKastrelApp::Instance();
    QCOMPARE(app->InitInstance({}), 1);
    QVERIFY(QTest::qWaitForWindowExposed(app->GetMainFrame()));
    QTRY_VERIFY(wizardShown);
    QMdiArea *area = app->GetMainFrame()->GetMdiArea();
    QCOMPARE(area->subWindowList().size(), 1);
    QMdiSubWindow *first = area->subWindowList().first();
    // Waits for the geometry, as the window may reach its final size only after the frame has been
    // laid out.
    QTRY_COMPARE(first->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));
    QVERIFY(!app->windowIcon().isNull());
    // Equal cache keys mean that both icons share the same data, a stronger check than both being
    // non-null.
    QCOMPARE(first->windowIcon().cacheKey(), app->windowIcon().cacheKey());
    QVERIFY(!app->GetMainFrame()->windowIcon().isNull());
    // The database is named after the window title, which must be read now because the window does
    // not survive ExitInstance.
    const QString database =
        data + QStringLiteral("/") + first->windowTitle() + QStringLiteral(".mdb");
    QVERIFY2(QFile::exists(database), qPrintable(database));
    app->ExitInstance();
    // The map was never saved, so its history must not stay behind in the shared data folder.
    QVERIFY(!QFile::exists(database));
}

void tst_Settings::openDialogStartsInTheLastFolder()
{
    QTemporaryDir maps;
    // The file itself is never created: only the folder part of the newest recent entry matters to
    // the dialog.
    Platform::CRecentFileList().Add(maps.filePath(QStringLiteral("last.ksm")));
    CKastrelApp *app = CKastrelApp::Instance();
    QCOMPARE(app->InitInstance({}), 1);
    QString folder;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    // The queued function reads the folder and rejects the dialog, so no file is chosen and no map
    // is opened.
    app->GetMainFrame()->GetCommand(ID_FILE_OPEN)->trigger();
    QCOMPARE(folder, QDir(maps.path()).absolutePath());
    app->ExitInstance();
}

// The stored position and size are taken over independently, each falling back to the built-in one
// when missing. The result stands if at least one of its two corners, top-left or bottom-right,
// lies in some work area; otherwise the window gets the whole primary area.
void tst_Settings::placement_data()
{
    QTest::addColumn<bool>("posFound");
    QTest::addColumn<uint>("winPos");
    QTest::addColumn<bool>("sizeFound");
    QTest::addColumn<uint>("winSize");
    QTest::addColumn<QRect>("expected");

    // Built-in placement (10,20 300x200); work areas: primary 0,0 1920x1050, second screen to
    // its right 1920,0 1280x1024.
    QTest::newRow("defaults inside")
        << true << 0x00320032u << true << 0x01E00280u << QRect(50, 50, 640, 480);
    QTest::newRow("nothing stored keeps the built-in")
        << false << 0u << false << 0u << QRect(10, 20, 300, 200);
    QTest::newRow("size only") << false << 0u << true << 0x01E00280u << QRect(10, 20, 640, 480);
    QTest::newRow("position only")
        << true << 0x00640064u << false << 0u << QRect(100, 100, 300, 200);
    QTest::newRow("on the second screen") << true << PackWinPos(QPoint(2000, 100)) << true
                                          << 0x01E00280u << QRect(2000, 100, 640, 480);
    // The bottom-right corner is -200 + 640 = 440 and -100 + 480 = 380, inside the primary area,
    // so the placement stays as stored.
    QTest::newRow("top-left outside, bottom-right inside")
        << true << PackWinPos(QPoint(-200, -100)) << true << 0x01E00280u
        << QRect(-200, -100, 640, 480);
    // Here the far corner is 2440,1380, below both screens, but 1800,900 is still on the primary
    // one.
    QTest::newRow("top-left inside, bottom-right outside")
        << true << PackWinPos(QPoint(1800, 900)) << true << 0x01E00280u
        << QRect(1800, 900, 640, 480);
    QTest::newRow("screen gone: both corners outside")
        << true << PackWinPos(QPoint(5000, 3000)) << true << 0x01E00280u << QRect(0, 0, 1920, 1050);
    // The far corner is -1500 + 640 = -860, still left of the primary screen, so both corners miss
    // and the fallback applies.
    QTest::newRow("left of every screen")
        << true << PackWinPos(QPoint(-1500, 100)) << true << 0x01E00280u << QRect(0, 0, 1920, 1050);
    // The bottom-right corner is x + width: a window ending exactly at the area's left edge
    // has it inside.
    QTest::newRow("bottom-right on the area's edge")
        << true << PackWinPos(QPoint(-640, -480)) << true << 0x01E00280u
        << QRect(-640, -480, 640, 480);
    // The far corner is -1,-1, one pixel short of the area, where the row above reaches 0,0 and is
    // kept.
    QTest::newRow("bottom-right one past the area's edge")
        << true << PackWinPos(QPoint(-641, -481)) << true << 0x01E00280u << QRect(0, 0, 1920, 1050);
}

void tst_Settings::placement()
{
    QFETCH(bool, posFound);
    QFETCH(uint, winPos);
    QFETCH(bool, sizeFound);
    QFETCH(uint, winSize);
    QFETCH(QRect, expected);
    // The primary area comes first; it is the one expected when both corners are outside.
    const QList<QRect> areas{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    QCOMPARE(
        MainWindowPlacement(posFound, winPos, sizeFound, winSize, QRect(10, 20, 300, 200), areas),
        expected);
}

void tst_Settings::placementAppliedAndSaved()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    // 30000 still fits a signed 16-bit half, whose limit is 32767, and lies far beyond the screen,
    // which forces the fallback to the whole work area.
    QVERIFY(CSettings::SetSetting(CSettings::WinPos, PackWinPos(QPoint(30000, 30000))));
    QVERIFY(CSettings::SetSetting(CSettings::WinSize, 0x01E00280));
    ApplyMainWindowPlacement(&window);
    QCOMPARE(window.geometry(), area);

    // The window is never shown, so no window manager can shift it and the saved numbers are
    // exact: 40 is 0x28 and 30 is 0x1E, giving 0x001E0028, and 320x240 gives 0x00F00140.
    window.setGeometry(40, 30, 320, 240);
    SaveMainWindowPlacement(&window);
    QCOMPARE(CSettings::GetSetting(CSettings::WinPos), 0x001E0028u);
    QCOMPARE(CSettings::GetSetting(CSettings::WinSize), 0x00F00140u);
}

void tst_Settings::packedHalvesKeepNegativePositions()
{
    // -100 becomes 0xFF9C in the low half and must not spill its sign bits into the high half,
    // which holds 20 as 0x0014. Reading it back needs sign extension, or the position would come
    // out as 65436.
    const uint32_t packed = PackWinPos(QPoint(-100, 20));
    QCOMPARE(packed, 0x0014FF9Cu);
    QCOMPARE(SignedLowHalf(packed), -100);
    QCOMPARE(SignedHighHalf(packed), 20);
    QCOMPARE(PackWinSize(QSize(640, 480)), 0x01E00280u);
}

// espeak-ng synthesising into memory: the voice table is filled at start-up, the voice chosen
// is saved at exit and selected again at the next start.
void tst_Settings::speechAtStartUpAndExit()
{
    CKastrelApp *app = CKastrelApp::Instance();
    QCOMPARE(app->InitInstance({}), 1);
    ISpeechControl *speech = app->GetSpeechControl();
    QVERIFY(speech);
    const bool voices = speech->GetVoiceCount() >= 2;
    // Leaves the application properly before the requirement below, which can end the test at that
    // point.
    if (!voices)
        app->ExitInstance();
    REQUIRE_PROVIDED(voices, "espeak-ng with at least two voices is needed");
    QVERIFY(speech->HasEngine());
    QCOMPARE(speech->GetSelectedVoice(), 0); // no "VOICE" yet: the first one
    QCOMPARE(speech->SelectVoice(1), 1);
    // The name is copied while the application is running, because it is compared only after
    // ExitInstance.
    const std::string chosen = speech->GetVoiceName(1);
    app->ExitInstance();
    QCOMPARE(CSettings::GetVoiceSetting(), chosen);

    // Both starts are in one test on purpose: init() does not run between them, so the second
    // start finds the "VOICE" value that the first exit saved.
    QCOMPARE(app->InitInstance({}), 1);
    // Fetched again, since the pointer from the first start must not be used after ExitInstance.
    speech = app->GetSpeechControl();
    QCOMPARE(speech->GetSelectedVoice(), 1);
    app->ExitInstance();
}

void tst_Settings::programDirectory()
{
    const std::string directory = Platform::ProgramDirectory();
    // The directory ends with a slash, so code can append a file name directly.
    QCOMPARE(QString::fromStdString(directory),
             QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    QCOMPARE(CKastrelApp::GetProgramDirectory(), directory);
}

// What the install step puts in place makes a file manager open ".ksm" files with Kastrel.
void tst_Settings::shellRegistration()
{
    const QString data = QStringLiteral(KASTREL_DATA_DIR);
    QFile entryFile(data + QStringLiteral("/kastrel.desktop"));
    QVERIFY(entryFile.open(QIODevice::ReadOnly | QIODevice::Text));
    // Split into lines so that each key has to match completely. The "%f" hands the chosen file to
    // the program as an argument, which is how a double-clicked map reaches InitInstance.
    const QList<QByteArray> entry = entryFile.readAll().split('\n');
    QCOMPARE(entry.value(0), QByteArray("[Desktop Entry]"));
    QVERIFY(entry.contains("Type=Application"));
    QVERIFY(entry.contains("Exec=kastrel %f"));
    QVERIFY(entry.contains("MimeType=application/x-kastrel-map;"));

    const QString updater = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    REQUIRE_PROVIDED(!updater.isEmpty(),
                     "update-mime-database (shared-mime-info) is not installed");
    // A MIME database of its own inside the temporary profile, so the real one is not altered. The
    // tool reads its source files from the "packages" subfolder, which therefore has to exist
    // first.
    const QString mime = m_dir->path() + QStringLiteral("/mime");
    QVERIFY(QDir().mkpath(mime + QStringLiteral("/packages")));
    QVERIFY(QFile::copy(data + QStringLiteral("/kastrel-ksm.xml"),
                        mime + QStringLiteral("/packages/kastrel-ksm.xml")));
    QProcess process;
    process.start(updater, {mime});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QFile globs(mime + QStringLiteral("/globs2"));
    QVERIFY(globs.open(QIODevice::ReadOnly));
    // Lines in "globs2" start with a weight, so the type and pattern are searched for within the
    // text and not compared as a whole line.
    QVERIFY(globs.readAll().contains("application/x-kastrel-map:*.ksm"));
}

// A stand-in help program that writes its arguments and how it ended into a file.
void tst_Settings::helpStartsWithTopicAndEndsOnClose()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    // Placed under the exact name the launcher looks for, in the directory that is passed to it
    // below.
    QFile script(dir + QLatin1String(CHelpLauncher::HELP_PROGRAM));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The trap is installed before the arguments are written, so once they appear in the output
    // the script is ready for the terminate signal. It sleeps in short steps because a shell runs
    // a trap only after the current command has ended.
    script.write("#!/bin/sh\n"
                 "trap 'echo term >> \"$0.out\"; exit 0' TERM\n"
                 "echo \"$#:$1\" >> \"$0.out\"\n"
                 "while :; do sleep 0.05; done\n");
    // Flushes the script to disk before it is started; a file still open for writing may also be
    // refused execution.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString out = script.fileName() + QStringLiteral(".out");

    auto readOut = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    };
    {
        CHelpLauncher launcher(dir);
        // Topic 3 arrives as the single argument "-3", so the script writes "1:-3": one argument,
        // then its text. Waiting for that line also makes sure the script is running before it is
        // told to stop.
        QCOMPARE(launcher.StartHelp(3), 1);
        QTRY_COMPARE(readOut(), QStringLiteral("1:-3\n"));
        launcher.CloseHelp();
        QTRY_COMPARE(readOut(), QStringLiteral("1:-3\nterm\n"));
        // Nothing left to end.
        launcher.CloseHelp();
    }
}

void tst_Settings::helpMissingProgram()
{
    // The fresh profile folder holds no help program, so StartHelp reports 0. CloseHelp must then
    // cope with a launcher that has nothing running.
    CHelpLauncher launcher(m_dir->path() + QLatin1Char('/'));
    QCOMPARE(launcher.StartHelp(1), 0);
    launcher.CloseHelp();
}

int main(int argc, char **argv)
{
    // None of the tests replaces this speech hook, so it stays in force for all of them, unlike
    // the map hooks, which tests set and clear themselves.
    return TestMain::Run<tst_Settings, CKastrelApp>(argc, argv, {}, [](CKastrelApp &app) {
        // No sound device in tests: speech is synthesised into memory and dropped.
        app.m_fnCreateSpeechEngine = [] {
            return Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval,
                                                [](const int16_t *, int) {});
        };
    });
}

#include "tst_settings.moc"
