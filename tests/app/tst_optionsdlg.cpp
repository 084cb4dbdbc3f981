/*
 * Tests the program options dialog together with the mail address and about dialogs. init() gives
 * each test a new settings folder filled with the default settings, which later comparisons rely
 * on. Tests that need the stored result run the real modal dialog and queue their input with
 * OnModal() beforehand; the others build a dialog directly and use a recording speech engine or a
 * subclass that collects messages. Controls are found by object name through Child(). One test
 * runs the dialog against espeak-ng itself.
 */
#include "app/AboutDlg.h"
#include "app/AnnouncerSpeechControl.h"
#include "app/MailAddressDlg.h"
#include "app/ProgramOptionsDlg.h"
#include "app/SpeechControl.h"
#include "history/DeviceAlerts.h"
#include "monitor/SpeechAnnouncer.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/SpeechEngine.h"
#include "tests/common/TestPeers.h"
#include "web/WebSettings.h"
#include "web/WebToken.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using Platform::CSettings;

namespace {

// A speech engine whose calls the tests can see; it clamps as the real one does
// (80..450 words a minute, pitch 0..100).
class CRecordingSpeech : public ISpeechControl
{
public:
    std::vector<std::string> voices{"alpha", "beta", "gamma"};
    // The middle voice is selected, so a dialog that simply stayed on the first entry, or went to
    // the last, would be noticed.
    int selected = 1;
    bool engine = true;
    int speed = 175;
    int pitch = 50;
    std::vector<int> selectCalls;
    std::vector<std::string> spoken;
    // These count the calls to the setters, including those that leave the value unchanged. With
    // them a test can tell that the dialog did not call the engine at all.
    int speedSets = 0;
    int pitchSets = 0;

    int GetVoiceCount() const override { return int(voices.size()); }
    std::string GetVoiceName(int index) const override { return voices.at(size_t(index)); }
    // An empty voice list gives -1, the usual index for "no selection", whatever selected holds.
    int GetSelectedVoice() const override { return voices.empty() ? -1 : selected; }
    int SelectVoice(int index) override
    {
        // Recording the call and resetting speed and pitch imitates an engine that is built anew:
        // a speed of 300 falls back to 175, which the dialog then has to show.
        selectCalls.push_back(index);
        selected = index;
        speed = 175; // a new engine starts with its own defaults
        pitch = 50;
        return 1;
    }
    bool HasEngine() const override { return engine; }
    int GetSpeed() const override { return speed; }
    // The call is counted before the value is clamped, so SetSpeed(1000) adds one call and leaves
    // the speed at 450. The clamping is what lets the dialog find the range by trying extreme
    // values.
    void SetSpeed(int value) override { ++speedSets, speed = std::clamp(value, 80, 450); }
    int GetPitch() const override { return pitch; }
    void SetPitch(int value) override { ++pitchSets, pitch = std::clamp(value, 0, 100); }
    void SpeakTest(const std::string &text) override { spoken.push_back(text); }
};

// Records the validation message instead of showing a modal box.
class CTestOptionsDlg : public CProgramOptionsDlg
{
public:
    using CProgramOptionsDlg::CProgramOptionsDlg;
    // Messages in the order they were reported; still empty after OK when no field was refused.
    QStringList messages;

protected:
    void ReportInvalidField(const QString &message) override { messages << message; }
};

// Finds a control by its object name and type. The result is null when the name is unknown or the
// type does not match, and most callers use it without a check, so a renamed control stops the
// test.
template<typename T>
T *Child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

// Returns null when the dialog has no button box or the box lacks that button.
QPushButton *StandardButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    return box ? box->button(which) : nullptr;
}

// Runs body on the next modal dialog once it is up.
void OnModal(std::function<void(QWidget *)> body)
{
    // Call this before the function that runs the modal dialog. That function blocks in its own
    // event loop, and the queued timer fires inside that loop, when the dialog can be reached.
    QTimer::singleShot(0, [body] {
        QWidget *modal = QApplication::activeModalWidget();
        // The dialog may not be up when the timer fires, so the function queues itself again after
        // 10 ms until there is a modal widget.
        if (!modal) {
            QTimer::singleShot(10, [body] { OnModal(body); });
            return;
        }
        // The body has to close the dialog, since the function that opened it returns only then.
        // Anything it captures by reference must live until that point.
        body(modal);
    });
}

} // namespace

// Receives what the desktop would open in the browser.
class CUrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Filled by Open(), which QDesktopServices calls by its name; it therefore has to be a slot
    // with a single QUrl argument.
    QList<QUrl> urls;
public slots:
    void Open(const QUrl &url) { urls << url; }
};

class tst_OptionsDlg : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void opensWithStoredSettings();
    void okWithoutChangesStoresTheSameValues();
    // Qt Test pairs a function with the one named like it plus "_data": it runs the data function
    // once and then the test for each row, with init() before each of those runs.
    void ranges_data();
    void ranges();
    void numbersOnly();
    void okStoresCancelDoesNot_data();
    void okStoresCancelDoesNot();
    void optionCheckBoxes_data();
    void optionCheckBoxes();
    void alertValues_data();
    void alertValues();
    void statusPageSettings();

    void voicesAndTrackbars();
    void voiceChangeRecreatesTheEngine();
    void trackbarsApplyOnMouseReleaseOnly();
    void testSpeaksTheText();
    void withoutEngine();
    void realEngine();

    void mailDialogOpensEmpty();
    void aboutBoxOpensTheWebPage();
    void mailDialogOnlyWhileServerIsTheDefault();

private:
    // The settings folder of the current test; replacing the pointer deletes the folder of the
    // previous one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_OptionsDlg::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The folder has to be in place before the defaults are written, or they would go to the
    // user's own settings.
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
    QCOMPARE(CSettings::WriteDefaultSettings(), 1);
}

void tst_OptionsDlg::opensWithStoredSettings()
{
    // Stored before the dialog is built, so that it has to read the changed values. The poll
    // setting keeps its default, which shows that the fields are filled independently.
    QVERIFY(CSettings::SetSetting(CSettings::TimeOut, 750));
    QVERIFY(CSettings::SetDefaultCommunity("c1"));
    CTestOptionsDlg dialog(nullptr);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Veltrax"));
    // The default poll setting 0x000C0001 holds the frequency in its upper half, 0x000C = 12, and
    // the start-up check box in its lower half, 1.
    QCOMPARE(Child<QLineEdit>(&dialog, "edit1052")->text(), QStringLiteral("12"));
    QVERIFY(Child<QCheckBox>(&dialog, "check1011")->isChecked());
    QCOMPARE(Child<QLineEdit>(&dialog, "edit1050")->text(), QStringLiteral("750"));
    QCOMPARE(Child<QLineEdit>(&dialog, "edit1008")->text(), QStringLiteral("c1"));
    // The dialog's members have to agree with its controls as soon as it is open, without any
    // input.
    QCOMPARE(dialog.m_nPollFrequency, 12);
    QCOMPARE(dialog.m_bNoMapAtStartUp, 1);
}

void tst_OptionsDlg::okWithoutChangesStoresTheSameValues()
{
    QCOMPARE(CSettings::GetSetting(CSettings::PollOpt), 0x000C0001u);
    // Queued before the dialog runs, as RunProgramOptions() does not return until OK has been
    // clicked.
    OnModal([](QWidget *dialog) { StandardButton(dialog, QDialogButtonBox::Ok)->click(); });
    const int result = CProgramOptionsDlg::RunProgramOptions(nullptr, nullptr);
    QCOMPARE(result, int(QDialog::Accepted));
    // Unpacking the value into two controls and packing it again must give the same number.
    QCOMPARE(CSettings::GetSetting(CSettings::PollOpt), 0x000C0001u);
    QCOMPARE(CSettings::GetSetting(CSettings::TimeOut), 200u);
    QCOMPARE(CSettings::GetDefaultCommunity(), std::string("public"));
    std::string server, to, from;
    CSettings::GetMailSettings(server, to, from);
    QCOMPARE(server, std::string("10.10.0.0"));
    QCOMPARE(to, std::string("10.10.0.0"));
    QCOMPARE(from, std::string("10.10.0.0"));
}

void tst_OptionsDlg::ranges_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted

    // The message names the range of the field; an empty number field gets its own text without a
    // range, because there is no number to compare.
    const QString poll = QStringLiteral("Please enter an integer between 1 and 6000.");
    const QString time = QStringLiteral("Please enter an integer between 1 and 100000000.");
    const QString nan = QStringLiteral("Please enter an integer.");
    // The rows sit on the limits and one step beyond them: 1 and 6000 are accepted, 0 and 6001 are
    // refused.
    QTest::newRow("frequency 1") << QByteArray("edit1052") << "1" << QString();
    QTest::newRow("frequency 6000") << QByteArray("edit1052") << "6000" << QString();
    QTest::newRow("frequency 6001") << QByteArray("edit1052") << "6001" << poll;
    QTest::newRow("frequency 0") << QByteArray("edit1052") << "0" << poll;
    QTest::newRow("frequency empty") << QByteArray("edit1052") << "" << nan;
    QTest::newRow("time-out 1") << QByteArray("edit1050") << "1" << QString();
    QTest::newRow("time-out 100000000") << QByteArray("edit1050") << "100000000" << QString();
    QTest::newRow("time-out 100000001") << QByteArray("edit1050") << "100000001" << time;
    QTest::newRow("time-out 0") << QByteArray("edit1050") << "0" << time;
    // 99999999999 does not fit in 32 bits. It has to be refused with the range message and not be
    // cut down to a smaller number that might pass.
    QTest::newRow("time-out beyond 32 bits") << QByteArray("edit1050") << "99999999999" << time;
    const QString port = QStringLiteral("Please enter an integer between 0 and 65535.");
    const QString address = QStringLiteral("Please enter an IPv4 or IPv6 address.");
    // Unlike the poll frequency and the time-out, the port accepts 0, which turns the page off.
    QTest::newRow("web port 0 (off)") << QByteArray("editWebPort") << "0" << QString();
    QTest::newRow("web port 65535") << QByteArray("editWebPort") << "65535" << QString();
    QTest::newRow("web port 65536") << QByteArray("editWebPort") << "65536" << port;
    QTest::newRow("web address any") << QByteArray("editWebAddress") << "0.0.0.0" << QString();
    QTest::newRow("web address IPv6") << QByteArray("editWebAddress") << "::1" << QString();
    // The field takes numeric addresses; a host name is refused even if it could be resolved.
    QTest::newRow("web address name") << QByteArray("editWebAddress") << "localhost" << address;
    QTest::newRow("web address empty") << QByteArray("editWebAddress") << "" << address;
}

void tst_OptionsDlg::ranges()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    QFETCH(QString, message);

    CTestOptionsDlg dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *edit = Child<QLineEdit>(&dialog, field.constData());
    // setText() puts the text in even where a validator would stop typed keys, so values like 0 or
    // 6001 get as far as the check made on OK.
    edit->setText(text);
    StandardButton(&dialog, QDialogButtonBox::Ok)->click();
    if (message.isEmpty()) {
        QVERIFY(dialog.messages.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // An accepted dialog closes. A refused one stays open with one message, and the focus goes
        // to the field to correct.
        QVERIFY(!dialog.isVisible());
    } else {
        QCOMPARE(dialog.messages, QStringList{message});
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.focusWidget(), edit);
    }
}

void tst_OptionsDlg::numbersOnly()
{
    CTestOptionsDlg dialog(nullptr);
    dialog.show();
    auto *edit = Child<QLineEdit>(&dialog, "edit1052");
    edit->clear();
    // Typed key by key, so that the field's own filter is at work: from "1-2a3" the minus sign and
    // the letter are dropped and 123 remains.
    QTest::keyClicks(edit, QStringLiteral("1-2a3"));
    QCOMPARE(edit->text(), QStringLiteral("123"));
}

void tst_OptionsDlg::okStoresCancelDoesNot_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void tst_OptionsDlg::okStoresCancelDoesNot()
{
    QFETCH(bool, ok);
    // The same input is made in both rows and differs only in the button pressed, so whatever
    // changes in the store comes from OK.
    OnModal([ok](QWidget *dialog) {
        Child<QLineEdit>(dialog, "edit1052")->setText(QStringLiteral("30"));
        Child<QCheckBox>(dialog, "check1011")->setChecked(false);
        Child<QLineEdit>(dialog, "edit1050")->setText(QStringLiteral("1500"));
        Child<QLineEdit>(dialog, "edit1008")->setText(QStringLiteral("private"));
        // By the values compared below, edit1069 is the mail server, edit1073 the recipient and
        // edit1072 the sender.
        Child<QLineEdit>(dialog, "edit1069")->setText(QStringLiteral("127.0.0.1"));
        Child<QLineEdit>(dialog, "edit1073")->setText(QStringLiteral("ops@test"));
        Child<QLineEdit>(dialog, "edit1072")->setText(QStringLiteral("kastrel@test"));
        Child<QLineEdit>(dialog, "edit1064")->setText(QStringLiteral("never stored"));
        StandardButton(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    const int result = CProgramOptionsDlg::RunProgramOptions(nullptr, nullptr);
    QCOMPARE(result, int(ok ? QDialog::Accepted : QDialog::Rejected));

    std::string server, to, from;
    CSettings::GetMailSettings(server, to, from);
    if (ok) {
        // Frequency 30 is 0x1E in the upper half, and the cleared check box leaves 0 in the lower
        // half: 0x001E0000.
        QCOMPARE(CSettings::GetSetting(CSettings::PollOpt), 0x001E0000u);
        QCOMPARE(CSettings::GetSetting(CSettings::TimeOut), 1500u);
        QCOMPARE(CSettings::GetDefaultCommunity(), std::string("private"));
        QCOMPARE(server, std::string("127.0.0.1"));
        QCOMPARE(to, std::string("ops@test"));
        QCOMPARE(from, std::string("kastrel@test"));
    } else {
        // After Cancel the store still holds the defaults written by init().
        QCOMPARE(CSettings::GetSetting(CSettings::PollOpt), 0x000C0001u);
        QCOMPARE(CSettings::GetSetting(CSettings::TimeOut), 200u);
        QCOMPARE(CSettings::GetDefaultCommunity(), std::string("public"));
        QCOMPARE(server, std::string("10.10.0.0"));
    }
    // The text for the speech test belongs to the open dialog alone and is not stored, whichever
    // button is pressed.
    QCOMPARE(CSettings::GetTextSetting("Text"), std::string());
}

namespace {

// The program options stored as their own values beside the packed settings, each with its
// check box on the dialog.
struct CCheckBoxOption
{
    // The name under which the value is stored in the settings key.
    const char *name;
    // The object name of the check box, used to find it in the dialog.
    const char *box;
    const char *text;
    // Reads the option the way the program does, so the test covers the reading side as well as
    // the stored number.
    bool (*get)();
    // What the option counts as while no value is stored. It is false unless an entry says
    // otherwise; the third entry sets it to true.
    bool onWhenMissing = false;
};

// The order matters: optionCheckBoxes_data() refers to the entries by index, so a new one belongs
// at the end.
const CCheckBoxOption CHECK_BOX_OPTIONS[] = {
    {CSettings::POLL_ALL_NAME, "checkPollAll", "Check every device each period",
     &CSettings::GetPollAll},
    {CSettings::PARENT_MUTE_NAME, "checkParentMute", "Mute notices behind a down parent",
     &CSettings::GetParentMute},
    {CSettings::RESUME_MONITOR_NAME, "checkResumeMonitor",
     "Resume monitoring of maps monitored when closed", &CSettings::GetResumeMonitor, true},
};

} // namespace

void tst_OptionsDlg::optionCheckBoxes_data()
{
    QTest::addColumn<int>("option"); // index into CHECK_BOX_OPTIONS
    QTest::addColumn<int>("stored"); // -1: no value
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("expected"); // -1: still no value
    // Starts a row with the option's index and returns it, so the remaining four columns can be
    // added with <<. The option's name goes in front of the row's name to keep the names distinct.
    const auto row = [](int option, const char *name) -> QTestData & {
        return QTest::addRow("%s: %s", CHECK_BOX_OPTIONS[option].name, name) << option;
    };
    // The store is written when the state changes: a missing value that shows as off and stays off
    // is still missing after OK.
    row(0, "never set, OK unchanged") << -1 << false << true << -1;
    row(0, "never set, turned on") << -1 << true << true << 1;
    row(0, "on, turned off") << 1 << false << true << 0;
    row(0, "on, Cancel keeps it") << 1 << false << false << 1;
    // A stored 7 shows as checked. As the box is still checked on OK, the 7 stays and is not
    // turned into 1.
    row(0, "damaged value reads as on") << 7 << true << true << 7;
    row(1, "never set, OK unchanged") << -1 << false << true << -1;
    row(1, "never set, turned on") << -1 << true << true << 1;
    row(1, "never set, turned on, Cancel") << -1 << true << false << -1;
    row(1, "on, turned off") << 1 << false << true << 0;
    row(1, "on, OK unchanged") << 1 << true << true << 1;
    // This option counts as on when missing, so here leaving it on writes nothing, and turning it
    // off writes 0.
    row(2, "never set: on, OK unchanged") << -1 << true << true << -1;
    row(2, "never set, turned off") << -1 << false << true << 0;
    row(2, "off, turned on") << 0 << true << true << 1;
    row(2, "off, Cancel keeps it") << 0 << true << false << 0;
}

void tst_OptionsDlg::optionCheckBoxes()
{
    QFETCH(int, option);
    QFETCH(int, stored);
    QFETCH(bool, check);
    QFETCH(bool, ok);
    QFETCH(int, expected);
    const CCheckBoxOption &opt = CHECK_BOX_OPTIONS[option];
    // With -1 the value is left out altogether, which is a different case from a stored 0.
    if (stored >= 0)
        QVERIFY(Platform::CRegistry::SetDword(Platform::RegHive::CurrentUser,
                                              CSettings::SETTINGS_KEY, opt.name, uint32_t(stored)));
    OnModal([=](QWidget *dialog) {
        auto *box = Child<QCheckBox>(dialog, opt.box);
        QCOMPARE(box->text(), QString::fromLatin1(opt.text));
        // Checks what the dialog shows before anything is changed: the default for a missing
        // value, otherwise on for any number above 0.
        QCOMPARE(box->isChecked(), stored < 0 ? opt.onWhenMissing : stored > 0);
        box->setChecked(check);
        StandardButton(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    CProgramOptionsDlg::RunProgramOptions(nullptr, nullptr);
    uint32_t value = 0;
    const bool found = Platform::CRegistry::GetDword(Platform::RegHive::CurrentUser,
                                                     CSettings::SETTINGS_KEY, opt.name, value);
    // Turns "no value" into -1 so that one comparison covers both whether a value exists and what
    // it is.
    QCOMPARE(found ? int(value) : -1, expected);
    // The reader has to agree with the store: the default while there is no value, otherwise on
    // for anything but 0.
    QCOMPARE(opt.get(), expected < 0 ? opt.onWhenMissing : expected > 0);
    // The other settings are not touched by it.
    QCOMPARE(CSettings::GetSetting(CSettings::PollOpt), 0x000C0001u);
}

void tst_OptionsDlg::alertValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("stored");  // -1: no value
    // Differs from entering 0: -1 leaves the spin box untouched, while 0 turns the option off and
    // is stored if a value was there.
    QTest::addColumn<int>("entered"); // -1: left as it is
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("expected"); // -1: still no value
    QTest::newRow("never set, OK unchanged") << "ConfirmDown" << -1 << -1 << true << -1;
    QTest::newRow("never set, set to 3") << "ConfirmDown" << -1 << 3 << true << 3;
    QTest::newRow("set to 3, Cancel") << "EchoCount" << -1 << 3 << false << -1;
    QTest::newRow("stored 40, shown and kept") << "LossLimit" << 40 << -1 << true << 40;
    QTest::newRow("stored 30, turned off") << "RemindMinutes" << 30 << 0 << true << 0;
}

void tst_OptionsDlg::alertValues()
{
    QFETCH(QString, name);
    QFETCH(int, stored);
    QFETCH(int, entered);
    QFETCH(bool, ok);
    QFETCH(int, expected);
    const QByteArray key = name.toLatin1();
    if (stored >= 0)
        QVERIFY(Platform::CRegistry::SetDword(Platform::RegHive::CurrentUser,
                                              CSettings::SETTINGS_KEY, key.constData(),
                                              uint32_t(stored)));
    OnModal([=](QWidget *dialog) {
        // The spin box has the same name as the stored value, so one key finds both.
        auto *spin = Child<QSpinBox>(dialog, key.constData());
        // A missing value shows as 0: max(-1, 0) is 0, while a stored 40 shows as 40.
        QCOMPARE(spin->value(), std::max(stored, 0));
        if (entered >= 0)
            spin->setValue(entered);
        StandardButton(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    CProgramOptionsDlg::RunProgramOptions(nullptr, nullptr);
    uint32_t value = 0;
    const bool found = Platform::CRegistry::GetDword(
        Platform::RegHive::CurrentUser, CSettings::SETTINGS_KEY, key.constData(), value);
    QCOMPARE(found ? int(value) : -1, expected);
    // Nothing else is written.
    for (const char *other : ALERT_OPTION_NAMES) {
        // The option under test is skipped, as it may rightly have a value. The others must still
        // be missing, so pressing OK does not fill the store with zeros.
        if (name != QLatin1String(other))
            QVERIFY(!Platform::CRegistry::GetDword(Platform::RegHive::CurrentUser,
                                                   CSettings::SETTINGS_KEY, other, value));
    }
}

void tst_OptionsDlg::statusPageSettings()
{
    // Off and on loopback by default, and nothing written while they stay so.
    OnModal([](QWidget *dialog) {
        // The defaults are shown although neither value is stored, as the check after the dialog
        // confirms for the port.
        QCOMPARE(Child<QLineEdit>(dialog, "editWebPort")->text(), QStringLiteral("0"));
        QCOMPARE(Child<QLineEdit>(dialog, "editWebAddress")->text(), QStringLiteral("127.0.0.1"));
        StandardButton(dialog, QDialogButtonBox::Ok)->click();
    });
    CProgramOptionsDlg::RunProgramOptions(nullptr, nullptr);
    uint32_t value = 0;
    QVERIFY(!Platform::CRegistry::GetDword(Platform::RegHive::CurrentUser, CSettings::SETTINGS_KEY,
                                           CWebSettings::PORT_NAME, value));

    // The token is made on first use, shown, readable by the user alone.
    QString shown;
    // The token is copied out through the reference while the dialog exists; shown outlives the
    // call because RunProgramOptions() blocks until the dialog closes.
    OnModal([&shown](QWidget *dialog) {
        auto *token = Child<QLineEdit>(dialog, "editWebToken");
        QVERIFY(token->isReadOnly());
        shown = token->text();
        Child<QLineEdit>(dialog, "editWebPort")->setText(QStringLiteral("8147"));
        Child<QLineEdit>(dialog, "editWebAddress")->setText(QStringLiteral("0.0.0.0"));
        StandardButton(dialog, QDialogButtonBox::Ok)->click();
    });
    CProgramOptionsDlg::RunProgramOptions(nullptr, nullptr);
    // Read through the settings class, so the test covers what a user of the settings gets and not
    // just the fields.
    QCOMPARE(CWebSettings::GetPort(), 8147);
    QCOMPARE(CWebSettings::GetAddress(), std::string("0.0.0.0"));
    QCOMPARE(shown.size(), 64);
    // LoadOrCreate() has to return the token that the dialog showed; a new one here would mean
    // that the shown token had not been kept.
    QCOMPARE(shown.toStdString(), CWebToken::LoadOrCreate());
    QFile file(QString::fromStdString(CWebToken::FilePath()));
    // Qt reports the owner's rights and the current user's rights as separate flags, so both pairs
    // are masked out. Anything left over would be a right for group or others, or a right to
    // execute.
    QCOMPARE(file.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                    QFile::WriteUser),
             QFile::Permissions());
}

void tst_OptionsDlg::voicesAndTrackbars()
{
    CRecordingSpeech speech;
    // Values that differ from the engine's defaults of 175 and 50, so the sliders must have read
    // them from the engine.
    speech.speed = 200;
    speech.pitch = 30;
    CTestOptionsDlg dialog(&speech);
    dialog.show();
    auto *voice = Child<QComboBox>(&dialog, "combo1065");
    QCOMPARE(voice->count(), 3);
    QCOMPARE(voice->itemText(0), QStringLiteral("alpha"));
    QCOMPARE(voice->itemText(2), QStringLiteral("gamma"));
    QCOMPARE(voice->currentIndex(), 1);
    auto *speed = Child<QSlider>(&dialog, "trackbar1067");
    auto *pitch = Child<QSlider>(&dialog, "trackbar1066");
    // 80 and 450 are the clamping limits of CRecordingSpeech. The interface as used here has no
    // call that returns them, so the dialog finds them by setting values and reading them back.
    QCOMPARE(speed->minimum(), 80);
    QCOMPARE(speed->maximum(), 450);
    QCOMPARE(speed->value(), 200);
    QCOMPARE(pitch->minimum(), 0);
    QCOMPARE(pitch->maximum(), 100);
    QCOMPARE(pitch->value(), 30);
    // Probing the bounds leaves the engine where it was.
    QCOMPARE(speech.speed, 200);
    QCOMPARE(speech.pitch, 30);
    // Filling the box and setting its current entry must not count as a choice, because selecting
    // a voice would reset speed and pitch.
    QVERIFY(speech.selectCalls.empty());
}

void tst_OptionsDlg::voiceChangeRecreatesTheEngine()
{
    CRecordingSpeech speech;
    // A speed other than 175 makes the reset visible when the voice changes.
    speech.speed = 300;
    auto dialog = std::make_unique<CTestOptionsDlg>(&speech);
    dialog->show();
    auto *voice = Child<QComboBox>(dialog.get(), "combo1065");
    auto *speed = Child<QSlider>(dialog.get(), "trackbar1067");
    QCOMPARE(speed->value(), 300);
    voice->setFocus();
    // A key press moves the box from index 1 to 2 and emits activated(), as a user's choice does;
    // a change made in code would not emit it.
    QTest::keyClick(voice, Qt::Key_Down); // user's choice: "gamma"
    QCOMPARE(speech.selectCalls, std::vector<int>{2});
    QCOMPARE(speech.selected, 2);
    // SelectVoice() has put the engine back to 175, and the slider has to be read again to match
    // it.
    QCOMPARE(speed->value(), 175); // the new engine's own speed
    // The voice stays chosen when the dialog is cancelled.
    dialog->reject();
    // The dialog is destroyed before the last check, so its destructor cannot bring the old voice
    // back unnoticed.
    dialog.reset();
    QCOMPARE(speech.selected, 2);
}

void tst_OptionsDlg::trackbarsApplyOnMouseReleaseOnly()
{
    CRecordingSpeech speech;
    CTestOptionsDlg dialog(&speech);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *speed = Child<QSlider>(&dialog, "trackbar1067");
    auto *pitch = Child<QSlider>(&dialog, "trackbar1066");
    // Finding the range while the dialog opened may already have called SetSpeed(), so the later
    // check compares with this count and not with 0.
    const int speedSets = speech.speedSets;

    speed->setFocus();
    // End moves the slider to its maximum, 450, without the mouse. The count and the speed of 175
    // show that the engine has not been told yet.
    QTest::keyClick(speed, Qt::Key_End);
    QCOMPARE(speed->value(), 450);
    QCOMPARE(speech.speedSets, speedSets);
    QCOMPARE(speech.speed, 175);

    // The release hands over the slider's current value, wherever it came from, so the 450 set by
    // the key arrives now.
    QTest::mouseRelease(speed, Qt::LeftButton);
    QCOMPARE(speech.speed, 450);

    // The same rule for the pitch, this time with the slider moved in code: 50 stays until the
    // release, then 80 applies.
    pitch->setValue(80);
    QCOMPARE(speech.pitch, 50);
    QTest::mouseRelease(pitch, Qt::LeftButton);
    QCOMPARE(speech.pitch, 80);
}

void tst_OptionsDlg::testSpeaksTheText()
{
    CRecordingSpeech speech;
    CTestOptionsDlg dialog(&speech);
    dialog.show();
    Child<QLineEdit>(&dialog, "edit1064")->setText(QStringLiteral("router is down"));
    // A refused number elsewhere does not keep the test from speaking.
    Child<QLineEdit>(&dialog, "edit1052")->setText(QStringLiteral("0"));
    Child<QPushButton>(&dialog, "button1068")->click();
    // The text is spoken once and exactly as typed. The 0 in the frequency field would be refused
    // on OK, but the test button does not check the fields.
    QCOMPARE(speech.spoken, std::vector<std::string>{"router is down"});
    QVERIFY(dialog.messages.isEmpty());
}

void tst_OptionsDlg::withoutEngine()
{
    CRecordingSpeech speech;
    // No engine and no voices: GetVoiceCount() gives 0 and GetSelectedVoice() gives -1.
    speech.engine = false;
    speech.voices.clear();
    CTestOptionsDlg dialog(&speech);
    auto *speed = Child<QSlider>(&dialog, "trackbar1067");
    // Noted before the dialog is shown, so the comparison below proves that opening it without an
    // engine leaves the slider as it was built.
    const int minimum = speed->minimum(), maximum = speed->maximum(), value = speed->value();
    dialog.show();
    QCOMPARE(Child<QComboBox>(&dialog, "combo1065")->count(), 0);
    QCOMPARE(speed->minimum(), minimum);
    QCOMPARE(speed->maximum(), maximum);
    QCOMPARE(speed->value(), value);
    Child<QLineEdit>(&dialog, "edit1064")->setText(QStringLiteral("hello"));
    Child<QPushButton>(&dialog, "button1068")->click();
    // Without an engine the release must not pass on a value either, which the count of 0
    // confirms.
    QTest::mouseRelease(speed, Qt::LeftButton);
    QVERIFY(speech.spoken.empty());
    QCOMPARE(speech.speedSets, 0);

    // No speech at all: the dialog still works.
    CTestOptionsDlg bare(nullptr);
    // Here the speech control itself is null, so the test button and OK have to work without
    // calling it.
    bare.show();
    Child<QPushButton>(&bare, "button1068")->click();
    StandardButton(&bare, QDialogButtonBox::Ok)->click();
    QCOMPARE(bare.result(), int(QDialog::Accepted));
}

// The announcer with espeak-ng synthesising into memory: the trackbars find the engine's
// ranges by probing, a new voice comes from the box, Test produces sound.
void tst_OptionsDlg::realEngine()
{
    // Atomic because the engine's callback may add to it from another thread. It is declared
    // before the announcer, so it still exists for as long as the callback can run.
    std::atomic<int> samples{0};
    CSpeechAnnouncer announcer(Platform::CreateEspeakEngine(
        Platform::SpeechOutput::Retrieval, [&](const int16_t *, int count) { samples += count; }));
    // The steps run from left to right and stop at the first failure, so the voices are counted
    // only after the engine is installed and started. Two voices are needed because the test
    // switches to index 1.
    REQUIRE_PROVIDED(announcer.InstallSpeechEngine() && announcer.InitSpeech() &&
                         announcer.GetVoiceCount() >= 2,
                     "espeak-ng with at least two voices is needed");
    CAnnouncerSpeechControl control(announcer);
    CTestOptionsDlg dialog(&control);
    dialog.show();
    auto *voice = Child<QComboBox>(&dialog, "combo1065");
    auto *speed = Child<QSlider>(&dialog, "trackbar1067");
    auto *pitch = Child<QSlider>(&dialog, "trackbar1066");
    QCOMPARE(voice->count(), announcer.GetVoiceCount());
    QCOMPARE(voice->currentIndex(), announcer.GetSelectedVoice());
    // The limits found by probing have to equal the constants of the speech platform.
    QCOMPARE(speed->minimum(), Platform::SPEECH_RATE_MIN);
    QCOMPARE(speed->maximum(), Platform::SPEECH_RATE_MAX);
    QCOMPARE(pitch->minimum(), Platform::SPEECH_PITCH_MIN);
    QCOMPARE(pitch->maximum(), Platform::SPEECH_PITCH_MAX);
    QCOMPARE(speed->value(), announcer.GetSpeed());

    // Setting the slider alone does not reach the engine; the release on the next line applies the
    // 300.
    speed->setValue(300);
    QTest::mouseRelease(speed, Qt::LeftButton);
    QCOMPARE(announcer.GetSpeed(), 300);

    voice->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which stands for a choice by the user, so the
    // signal is sent by hand.
    emit voice->activated(1);
    QCOMPARE(announcer.GetSelectedVoice(), 1);
    // Compared with the announcer and not with a fixed number, since the speed after a change of
    // voice is the engine's own.
    QCOMPARE(speed->value(), announcer.GetSpeed());

    Child<QLineEdit>(&dialog, "edit1064")->setText(QStringLiteral("router is down"));
    Child<QPushButton>(&dialog, "button1068")->click();
    // Speaking goes on after the click has returned, so the sample count can be judged only once
    // the announcer is idle.
    QVERIFY(announcer.WaitUntilIdle(30000));
    QVERIFY(samples > 0);
    announcer.ExitSpeech();
}

void tst_OptionsDlg::aboutBoxOpensTheWebPage()
{
    CUrlCatcher catcher;
    // Sends https links to the catcher for the length of the test, so that no browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    CAboutDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Veltrax"));
    QStringList texts;
    // The label texts are collected and searched as a list, so the test does not depend on the
    // labels' names or order.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("Veltrax Network Monitoring System, Version: 1.0")));
    QVERIFY(texts.contains(QStringLiteral("Run on Linux")));
    Child<QPushButton>(&dialog, "buttonWebPage")->click();
    // Removed before the catcher goes out of scope, so that later https links go to the desktop
    // again.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://korrimat.example/kastrel"))});
}

void tst_OptionsDlg::mailDialogOpensEmpty()
{
    CMailAddressDlg dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("E-mail Address"));
    // The fields stay empty although the store holds the default mail settings, so this dialog
    // does not show stored values.
    for (const char *name : {"edit1038", "edit1074", "edit1037"})
        QVERIFY(Child<QLineEdit>(&dialog, name)->text().isEmpty());
    QVERIFY(Child<QPushButton>(&dialog, "button1148"));
}

void tst_OptionsDlg::mailDialogOnlyWhileServerIsTheDefault()
{
    OnModal([](QWidget *dialog) {
        // Here edit1038 is the sender, edit1074 the server and edit1037 the recipient, as the
        // comparisons below show; the numbers differ from those in the options dialog.
        Child<QLineEdit>(dialog, "edit1038")->setText(QStringLiteral("kastrel@test"));
        Child<QLineEdit>(dialog, "edit1074")->setText(QStringLiteral("127.0.0.1"));
        Child<QLineEdit>(dialog, "edit1037")->setText(QStringLiteral("ops@test"));
        StandardButton(dialog, QDialogButtonBox::Ok)->click();
    });
    // 1 means that the dialog was confirmed and its values stored. 0 is returned both when it was
    // not offered and when it was cancelled.
    QCOMPARE(CMailAddressDlg::AskForMailSettings(nullptr), 1);
    std::string server, to, from;
    CSettings::GetMailSettings(server, to, from);
    QCOMPARE(server, std::string("127.0.0.1"));
    QCOMPARE(to, std::string("ops@test"));
    QCOMPARE(from, std::string("kastrel@test"));

    // Confirmed with another server: not offered again (no dialog comes up to answer).
    QCOMPARE(CMailAddressDlg::AskForMailSettings(nullptr), 0);

    // Cancel stores nothing.
    QVERIFY(CSettings::SetMailSettings("10.10.0.0", "10.10.0.0", "10.10.0.0"));
    // With the default server back in the store the dialog is offered again, so there is one to
    // cancel.
    OnModal([](QWidget *dialog) {
        Child<QLineEdit>(dialog, "edit1074")->setText(QStringLiteral("127.0.0.2"));
        StandardButton(dialog, QDialogButtonBox::Cancel)->click();
    });
    // This 0 comes from Cancel; the server read back next shows that the typed address was
    // dropped.
    QCOMPARE(CMailAddressDlg::AskForMailSettings(nullptr), 0);
    CSettings::GetMailSettings(server, to, from);
    QCOMPARE(server, std::string("10.10.0.0"));
}

QTEST_MAIN(tst_OptionsDlg)
#include "tst_optionsdlg.moc"
