/*
 * Edits the saved program settings and tunes the speech engine. The public members stand between
 * settings and controls: RunProgramOptions loads the mail members, the first show runs
 * OnInitDialog, which loads the others and fills the controls, and OK goes through accept to
 * ReadControls, which checks the input and copies it back. StoreSettings then writes the members,
 * after the dialog has closed with OK. Voice, speed and pitch bypass this path: they act on the
 * engine at once and are not undone by Cancel.
 */
#include "app/ProgramOptionsDlg.h"

#include "app/SpeechControl.h"
#include "app/WindowPlacement.h"
#include "devicesettings/AlertSettingsBox.h"
#include "platform/Settings.h"
#include "prompts/DialogPrompts.h"
#include "web/WebSettings.h"
#include "web/WebToken.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include <climits>

using Platform::CSettings;

namespace {

// More digits than any valid value has, so a long paste is refused rather than cut.
constexpr int NUMBER_EDIT_MAX_LENGTH = 12;

// The pattern also matches empty text, so a field can be cleared while typing; ReadNumber refuses
// it on OK.
QLineEdit *NumberEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(NUMBER_EDIT_MAX_LENGTH);
    // Digits only, as a number edit takes them; the range is checked on OK.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QLineEdit *TextEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(static_cast<int>(CSettings::SETTING_TEXT_MAX));
    return edit;
}

// Adding the edit to the row moves it from its old parent into the new box, so the box goes into
// the form as one field and owns both parts.
QWidget *WithUnit(QLineEdit *edit, const QString &unit)
{
    auto *box = new QWidget(edit->parentWidget());
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit);
    row->addWidget(new QLabel(unit, box));
    return box;
}

} // namespace

// Builds and connects the controls but loads no values; these come with the first show, so a
// caller can set members in between.
CProgramOptionsDlg::CProgramOptionsDlg(ISpeechControl *speech, QWidget *parent, IPrompts *prompts)
    : QDialog(parent)
    , m_pSpeech(speech)
    , m_pPrompts(prompts)
{
    m_pVoice = new QComboBox(this);
    m_pVoice->setObjectName(QStringLiteral("combo1065"));
    m_pNoMap = new QCheckBox(QStringLiteral("Do not show Map Wizard in startup"), this);
    m_pNoMap->setObjectName(QStringLiteral("check1011"));
    m_pCommunity = TextEdit(this, "edit1008");
    m_pPollFrequency = NumberEdit(this, "edit1052");
    m_pPollAll = new QCheckBox(QStringLiteral("Check every device each period"), this);
    m_pPollAll->setObjectName(QStringLiteral("checkPollAll"));
    m_pParentMute = new QCheckBox(QStringLiteral("Mute notices behind a down parent"), this);
    m_pParentMute->setObjectName(QStringLiteral("checkParentMute"));
    m_pResumeMonitor =
        new QCheckBox(QStringLiteral("Resume monitoring of maps monitored when closed"), this);
    m_pResumeMonitor->setObjectName(QStringLiteral("checkResumeMonitor"));
    m_pTimeOut = NumberEdit(this, "edit1050");
    m_pTestText = TextEdit(this, "edit1064");
    m_pMailServer = TextEdit(this, "edit1069");
    m_pMailTo = TextEdit(this, "edit1073");
    m_pMailFrom = TextEdit(this, "edit1072");
    m_pSpeed = new QSlider(Qt::Horizontal, this);
    m_pSpeed->setObjectName(QStringLiteral("trackbar1067"));
    m_pPitch = new QSlider(Qt::Horizontal, this);
    m_pPitch->setObjectName(QStringLiteral("trackbar1066"));
    // Only a mouse release applies a trackbar to the engine; the keyboard moves it alone.
    m_pSpeed->installEventFilter(this);
    m_pPitch->installEventFilter(this);

    auto *general = new QGroupBox(QStringLiteral("General"), this);
    auto *generalForm = new QFormLayout(general);
    generalForm->addRow(m_pNoMap);
    generalForm->addRow(QStringLiteral("Pollig Frequency:"),
                        WithUnit(m_pPollFrequency, QStringLiteral("secand")));
    generalForm->addRow(m_pPollAll);
    generalForm->addRow(m_pParentMute);
    generalForm->addRow(m_pResumeMonitor);
    generalForm->addRow(QStringLiteral("Default &Timeout:"),
                        WithUnit(m_pTimeOut, QStringLiteral("ms")));
    generalForm->addRow(QStringLiteral("Default &Community:"), m_pCommunity);

    auto *mail = new QGroupBox(QStringLiteral("E-mail Address"), this);
    auto *mailForm = new QFormLayout(mail);
    mailForm->addRow(QStringLiteral("IP of S&MTP Server:"), m_pMailServer);
    mailForm->addRow(QStringLiteral("&To:"), m_pMailTo);
    mailForm->addRow(QStringLiteral("&From:"), m_pMailFrom);

    // The status page: where it listens, and the token a client elsewhere needs.
    m_pWebPort = NumberEdit(this, "editWebPort");
    m_pWebAddress = TextEdit(this, "editWebAddress");
    m_pWebToken = TextEdit(this, "editWebToken");
    // Shown for copying only: ReadControls does not read it back.
    m_pWebToken->setReadOnly(true);
    auto *web = new QGroupBox(QStringLiteral("Status Page"), this);
    auto *webForm = new QFormLayout(web);
    webForm->addRow(QStringLiteral("Web &port:"),
                    WithUnit(m_pWebPort, QStringLiteral("0 = off")));
    webForm->addRow(QStringLiteral("Web &address:"), m_pWebAddress);
    webForm->addRow(QStringLiteral("Access token:"), m_pWebToken);

    auto *sound = new QGroupBox(QStringLiteral("Sound Settings"), this);
    auto *soundForm = new QFormLayout(sound);
    auto *test = new QPushButton(QStringLiteral("Test"), sound);
    test->setObjectName(QStringLiteral("button1068"));
    // Buttons in a dialog are auto-default in Qt and may then take the Enter key. Turned off here
    // and for Help, so that Enter in a field stays with OK.
    test->setAutoDefault(false);
    auto *textRow = new QWidget(sound);
    auto *textLayout = new QHBoxLayout(textRow);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(m_pTestText);
    textLayout->addWidget(test);
    soundForm->addRow(QStringLiteral("Text:"), textRow);
    soundForm->addRow(QStringLiteral("&Voice:"), m_pVoice);
    soundForm->addRow(QStringLiteral("&Speed:"), m_pSpeed);
    soundForm->addRow(QStringLiteral("&Pitch:"), m_pPitch);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *helpButton =
        buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    helpButton->setObjectName(QStringLiteral("button1148"));
    helpButton->setAutoDefault(false);

    // accept is virtual, so this connection reaches the override below, which can keep the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The lambdas below hold a reference to these prompts, so they must outlive the dialog.
    // Whether help exists is asked once, here; prompts that gain help later do not enable the
    // button.
    IPrompts &shown = PromptsOrDialogs(prompts);
    helpButton->setEnabled(shown.HasHelp());
    if (shown.HasHelp()) {
        connect(helpButton, &QPushButton::clicked, this, [&shown] { shown.ShowHelp(HELP_TOPIC); });
        auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
        connect(f1, &QShortcut::activated, this, [&shown] { shown.ShowHelp(HELP_TOPIC); });
    }
    connect(test, &QPushButton::clicked, this, &CProgramOptionsDlg::OnTest);
    // activated: only the user's choice re-creates the engine, not our own filling.
    connect(m_pVoice, &QComboBox::activated, this, &CProgramOptionsDlg::OnVoiceChanged);

    m_pAlerts = new CAlertSettingsBox(false, this);

    // The alert values stand beside the original groups, so these keep their places.
    auto *layout = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    auto *original = new QVBoxLayout;
    original->addWidget(general);
    original->addWidget(mail);
    original->addWidget(web);
    original->addWidget(sound);
    columns->addLayout(original);
    columns->addWidget(m_pAlerts, 0, Qt::AlignTop);
    layout->addLayout(columns);
    layout->addWidget(buttons);
}

int CProgramOptionsDlg::RunProgramOptions(ISpeechControl *speech, QWidget *parent,
                                          IPrompts *prompts)
{
    CProgramOptionsDlg dialog(speech, parent, prompts);
    // Has to come before exec: OnInitDialog shows the mail members but does not load them.
    CSettings::GetMailSettings(dialog.m_strMailServer, dialog.m_strMailTo, dialog.m_strMailFrom);
    const int result = dialog.exec();
    // After Cancel the values typed into the fields are dropped with the dialog.
    if (result == QDialog::Accepted)
        dialog.StoreSettings();
    return result;
}

void CProgramOptionsDlg::showEvent(QShowEvent *event)
{
    // A window gets a show event each time it reappears. Without the flag, a second one would
    // overwrite what the user has typed and add the voices to the box again.
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CProgramOptionsDlg::OnInitDialog()
{
    // The controls start from the members the caller set (the mail settings).
    WriteControls();
    setWindowTitle(QStringLiteral("Veltrax"));

    // One 32-bit value holds two settings: the poll frequency in the upper 16 bits and the
    // start-up flag in the lower 16. For example, 3932161 is 60 * 65536 + 1: a frequency of 60
    // with the box checked. Any lower half other than 0 counts as checked.
    const uint32_t pollOpt = CSettings::GetSetting(CSettings::PollOpt);
    m_nPollFrequency = HighHalf(pollOpt);
    m_bNoMapAtStartUp = LowHalf(pollOpt) != 0 ? 1 : 0;
    m_bPollAll = CSettings::GetPollAll() ? 1 : 0;
    m_bParentMute = CSettings::GetParentMute() ? 1 : 0;
    m_alerts = ReadProgramAlertSettings();
    m_bResumeMonitor = CSettings::GetResumeMonitor() ? 1 : 0;
    m_nDefaultTimeOut = static_cast<int>(CSettings::GetSetting(CSettings::TimeOut));
    m_strDefaultCommunity = CSettings::GetDefaultCommunity();
    m_nWebPort = CWebSettings::GetPort();
    m_strWebAddress = CWebSettings::GetAddress();
    // Brings the values just loaded into the controls; the mail fields get the same text a second
    // time.
    WriteControls();
    // Shown so that it can be handed to whoever opens the page from elsewhere; made on this
    // first use when there is none yet.
    std::string tokenError;
    const std::string token = CWebToken::LoadOrCreate({}, &tokenError);
    // When no token can be read or made, the field shows the reason instead.
    m_pWebToken->setText(QString::fromStdString(token.empty() ? tokenError : token));

    if (m_pSpeech) {
        // The box is filled in the engine's order, so a row number is also the voice index.
        // OnVoiceChanged and the selection below depend on this; sorting the box would break both.
        const int count = m_pSpeech->GetVoiceCount();
        for (int i = 0; i < count; ++i)
            m_pVoice->addItem(QString::fromStdString(m_pSpeech->GetVoiceName(i)));
        if (count > 0)
            m_pVoice->setCurrentIndex(m_pSpeech->GetSelectedVoice());
    }
    SetUpTrackbars();
}

// Gives both trackbars the bounds and present values of the current voice. Without an engine they
// keep their range and position.
void CProgramOptionsDlg::SetUpTrackbars()
{
    if (!m_pSpeech || !m_pSpeech->HasEngine())
        return;
    // The engine clamps out-of-range values to its bounds, which is how the bounds are found.
    const int pitch = m_pSpeech->GetPitch();
    // With bounds of 50 and 200, for example, setting 0 reads back as 50 and setting 65535 as 200.
    m_pSpeech->SetPitch(0);
    const int pitchMin = m_pSpeech->GetPitch();
    m_pSpeech->SetPitch(65535);
    const int pitchMax = m_pSpeech->GetPitch();
    // Puts the user's value back; otherwise the engine would be left at its upper bound by the
    // probing.
    m_pSpeech->SetPitch(pitch);
    // The range goes first because a slider clamps a value to the range it has. With Qt's default
    // of 0 to 99, a value of 150 set too early would end up as 99.
    m_pPitch->setRange(pitchMin, pitchMax);
    m_pPitch->setValue(pitch);

    const int speed = m_pSpeech->GetSpeed();
    // The same probing as for the pitch, with INT_MAX as the upper try.
    m_pSpeech->SetSpeed(0);
    const int speedMin = m_pSpeech->GetSpeed();
    m_pSpeech->SetSpeed(INT_MAX);
    const int speedMax = m_pSpeech->GetSpeed();
    m_pSpeech->SetSpeed(speed);
    m_pSpeed->setRange(speedMin, speedMax);
    m_pSpeed->setValue(speed);
}

void CProgramOptionsDlg::OnVoiceChanged(int index)
{
    // Also covers an index of -1, which a combo box uses for no selection.
    if (!m_pSpeech || index < 0 || index >= m_pSpeech->GetVoiceCount())
        return;
    // Override cursors form a stack, so a return added between here and the restore would leave
    // the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_pSpeech->SelectVoice(index);
    QGuiApplication::restoreOverrideCursor();
    // Another voice may have other bounds and values, so both trackbars are set up anew.
    SetUpTrackbars();
}

// Runs before the slider handles the release itself. The slider's value already follows the drag
// at that point, so it can be passed on as it is.
bool CProgramOptionsDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The type test must stay in front of the cast, which is valid for mouse events only.
    if (event->type() == QEvent::MouseButtonRelease && m_pSpeech && m_pSpeech->HasEngine() &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == m_pSpeed)
            m_pSpeech->SetSpeed(m_pSpeed->value());
        else if (watched == m_pPitch)
            m_pSpeech->SetPitch(m_pPitch->value());
    }
    // The release is passed on, not swallowed; the slider needs it to end the drag.
    return QDialog::eventFilter(watched, event);
}

void CProgramOptionsDlg::OnTest()
{
    // Takes the text as it stands in the field, without waiting for OK. StoreSettings does not
    // write it, so it lasts no longer than the dialog.
    m_strTestText = m_pTestText->text().toStdString();
    if (m_pSpeech && m_pSpeech->HasEngine())
        m_pSpeech->SpeakTest(m_strTestText);
}

// The counterpart of ReadControls: a new setting needs a line in each. setText is not held back by
// the validator, so a stored number out of range is shown as it is. A poll frequency of 0, for
// instance, appears as 0 and is refused when OK is pressed.
void CProgramOptionsDlg::WriteControls()
{
    m_pNoMap->setChecked(m_bNoMapAtStartUp != 0);
    m_pPollAll->setChecked(m_bPollAll != 0);
    m_pParentMute->setChecked(m_bParentMute != 0);
    m_pAlerts->SetSettings(m_alerts);
    m_pResumeMonitor->setChecked(m_bResumeMonitor != 0);
    m_pCommunity->setText(QString::fromStdString(m_strDefaultCommunity));
    m_pPollFrequency->setText(QString::number(m_nPollFrequency));
    m_pTimeOut->setText(QString::number(m_nDefaultTimeOut));
    m_pTestText->setText(QString::fromStdString(m_strTestText));
    m_pMailServer->setText(QString::fromStdString(m_strMailServer));
    m_pMailTo->setText(QString::fromStdString(m_strMailTo));
    m_pMailFrom->setText(QString::fromStdString(m_strMailFrom));
    m_pWebPort->setText(QString::number(m_nWebPort));
    m_pWebAddress->setText(QString::fromStdString(m_strWebAddress));
}

// Returns 1 and sets value when the number is accepted; otherwise returns 0 and leaves value
// alone.
int CProgramOptionsDlg::ReadNumber(QLineEdit *edit, int minimum, int maximum, int &value)
{
    bool ok = false;
    // Parsed as 64 bits, which hold any number the 12 characters allow, so the range test sees the
    // true value. 4294967356, for example, is refused as too large; cut to 32 bits first, it would
    // pass as 60. Empty text fails the conversion and gets the first message.
    const qlonglong number = edit->text().trimmed().toLongLong(&ok);
    QString message;
    if (!ok)
        message = QStringLiteral("Please enter an integer.");
    else if (number < minimum || number > maximum)
        message =
            QStringLiteral("Please enter an integer between %1 and %2.").arg(minimum).arg(maximum);
    if (!message.isEmpty()) {
        // The message comes first, so that the focus goes to the field once the box is closed.
        // Selecting the text lets the next key replace it.
        ReportInvalidField(message);
        edit->setFocus();
        edit->selectAll();
        return 0;
    }
    value = static_cast<int>(number);
    return 1;
}

// Checks everything that can be refused before it changes a member, so after a refusal the members
// still hold their earlier values.
int CProgramOptionsDlg::ReadControls()
{
    int frequency = 0;
    int timeOut = 0;
    int webPort = 0;
    // Stops at the first field refused, so the user gets one message at a time. A port of 0 is
    // accepted and means no status page.
    if (!ReadNumber(m_pPollFrequency, POLL_FREQUENCY_MIN, POLL_FREQUENCY_MAX, frequency) ||
        !ReadNumber(m_pTimeOut, TIMEOUT_MIN, TIMEOUT_MAX, timeOut) ||
        !ReadNumber(m_pWebPort, 0, CWebSettings::WEB_MAX_PORT, webPort))
        return 0;
    // Trimmed before the check, so spaces pasted around an address neither fail it nor get stored.
    const std::string webAddress = m_pWebAddress->text().trimmed().toStdString();
    if (!CWebSettings::IsAddress(webAddress)) {
        ReportInvalidField(QStringLiteral("Please enter an IPv4 or IPv6 address."));
        m_pWebAddress->setFocus();
        m_pWebAddress->selectAll();
        return 0;
    }
    // Nothing is refused from here on; a new check belongs above this line.
    m_nWebPort = webPort;
    m_strWebAddress = webAddress;
    m_nPollFrequency = frequency;
    m_nDefaultTimeOut = timeOut;
    m_bNoMapAtStartUp = m_pNoMap->isChecked() ? 1 : 0;
    m_bPollAll = m_pPollAll->isChecked() ? 1 : 0;
    m_bParentMute = m_pParentMute->isChecked() ? 1 : 0;
    m_alerts = m_pAlerts->GetSettings();
    m_bResumeMonitor = m_pResumeMonitor->isChecked() ? 1 : 0;
    m_strDefaultCommunity = m_pCommunity->text().toStdString();
    m_strTestText = m_pTestText->text().toStdString();
    m_strMailServer = m_pMailServer->text().toStdString();
    m_strMailTo = m_pMailTo->text().toStdString();
    m_strMailFrom = m_pMailFrom->text().toStdString();
    return 1;
}

void CProgramOptionsDlg::ReportInvalidField(const QString &message)
{
    PromptsOrDialogs(m_pPrompts).ShowMessage(this, windowTitle(), message, MessageKind::Warning);
}

void CProgramOptionsDlg::accept()
{
    // Returning without the base call keeps the dialog open, with the refused field focused.
    if (!ReadControls())
        return;
    QDialog::accept();
}

void CProgramOptionsDlg::StoreSettings() const
{
    // Packs the pair the way OnInitDialog takes it apart. ReadControls admits at most 6000 as
    // frequency, which fits the upper 16 bits, and the mask keeps the flag out of them.
    CSettings::SetSetting(CSettings::PollOpt,
                          static_cast<uint32_t>(m_nPollFrequency) << 16 |
                              static_cast<uint32_t>(m_bNoMapAtStartUp & 0xFFFF));
    CSettings::SetSetting(CSettings::TimeOut, static_cast<uint32_t>(m_nDefaultTimeOut));
    // Written only when it changes: a user who never turns it on keeps no "PollAll" value.
    if ((m_bPollAll != 0) != CSettings::GetPollAll())
        CSettings::SetPollAll(m_bPollAll != 0);
    // Likewise "ParentMute".
    if ((m_bParentMute != 0) != CSettings::GetParentMute())
        CSettings::SetParentMute(m_bParentMute != 0);
    // Likewise each alert value.
    WriteProgramAlertSettings(m_alerts);
    // And "ResumeMonitor", which is on while it is missing.
    if ((m_bResumeMonitor != 0) != CSettings::GetResumeMonitor())
        CSettings::SetResumeMonitor(m_bResumeMonitor != 0);
    // Likewise the status page's: without them the page stays off.
    if (m_nWebPort != CWebSettings::GetPort())
        CWebSettings::SetPort(m_nWebPort);
    // Compared apart from the port, so changing one of the two does not write the other.
    if (m_strWebAddress != CWebSettings::GetAddress())
        CWebSettings::SetAddress(m_strWebAddress);
    // Community and mail settings are written on each OK, changed or not, as are the poll
    // frequency and time-out above.
    CSettings::SetDefaultCommunity(m_strDefaultCommunity);
    CSettings::SetMailSettings(m_strMailServer, m_strMailTo, m_strMailFrom);
}
