/*
 * Shows one SNMP object's reading mode, limits and notification in a modal dialog and hands the
 * choices back through public members. DoModal copies the members into the controls and runs the
 * dialog; accept copies the controls back before closing, so Cancel leaves the members as they
 * were. The ids of the radio buttons are the stored values themselves, which lets both directions
 * work without a translation table.
 */
#include "devicesettings/SnmpSettingsDlg.h"

#include "platform/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <charconv>

namespace {

// The minimum's edit takes only digits when typed (a stored negative minimum is shown and
// kept, but cannot be typed anew); pasting is not filtered.
class CDigitsOnlyFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Keys without text, such as the arrows, and control characters such as Backspace pass
        // through. A printable character that is no digit, "-" or "." for example, is swallowed by
        // returning true.
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Opens the mail address dialog when no mail server has been set and the hooks supply such a
// dialog; otherwise it does nothing.
void RunMailPrompt(const CDeviceSheetHooks &hooks, QWidget *parent)
{
    std::string server, recipients, sender;
    Platform::CSettings::GetMailSettings(server, recipients, sender);
    if (server != Platform::CSettings::MAIL_NOT_SET || !hooks.fnMailAddressDialog)
        return;
    hooks.fnMailAddressDialog(parent);
}

// Reads as far as the number goes and ignores the rest: " +7.25 ms" gives 7.25, "12abc" gives 12,
// "abc" gives 0. A number too large for a float also gives 0.
float CSnmpSettingsDlg::LeadingNumber(const QString &text)
{
    const std::string bytes = text.toStdString();
    const char *p = bytes.c_str();
    const char *end = p + bytes.size();
    // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over here.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    float value = 0.0f;
    // Locale-free: "1.5" is one and a half whatever the user's locale says.
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0.0f;
}

CSnmpSettingsDlg::CSnmpSettingsDlg(QWidget *parent, CDeviceSheetHooks hooks)
    : QDialog(parent)
    , m_hooks(std::move(hooks))
{
    setWindowTitle(QStringLiteral("SNMP Settings"));
    auto *layout = new QVBoxLayout(this);

    auto *modeBox = new QGroupBox(QStringLiteral("Data"), this);
    auto *modeLayout = new QHBoxLayout(modeBox);
    m_pMode = new QButtonGroup(this);
    // The first value of each pair becomes the button id and is what m_nDataMode holds.
    const std::pair<int, const char *> modes[] = {{0, "&Absolute"}, {1, "&Change"}, {2, "&Rate"}};
    for (const auto &[id, text] : modes) {
        auto *radio = new QRadioButton(QString::fromLatin1(text), modeBox);
        m_pMode->addButton(radio, id);
        modeLayout->addWidget(radio);
    }
    layout->addWidget(modeBox);

    auto *limits = new QFormLayout;
    m_pMaximum = new QLineEdit(this);
    m_pMaximum->setObjectName(QStringLiteral("maximum"));
    m_pMinimum = new QLineEdit(this);
    m_pMinimum->setObjectName(QStringLiteral("minimum"));
    m_pMinimum->installEventFilter(new CDigitsOnlyFilter(m_pMinimum));
    limits->addRow(QStringLiteral("&Maximun:"), m_pMaximum);
    limits->addRow(QStringLiteral("Minim&un:"), m_pMinimum);
    layout->addLayout(limits);

    auto *conditionBox = new QGroupBox(QStringLiteral("Notify"), this);
    auto *conditionLayout = new QVBoxLayout(conditionBox);
    m_pCondition = new QButtonGroup(this);
    // The ids are the stored conditions, so the order on screen can change freely while the
    // numbers must not.
    const std::pair<int, const char *> conditions[] = {
        {1, "&Great than Maximun"},
        {2, "&Less than Minimun"},
        {3, "Great than Maximun &or Less than Minimun"},
        {0, "&Never notify"}};
    for (const auto &[id, text] : conditions) {
        auto *radio = new QRadioButton(QString::fromLatin1(text), conditionBox);
        m_pCondition->addButton(radio, id);
        conditionLayout->addWidget(radio);
    }
    layout->addWidget(conditionBox);

    auto *methodBox = new QGroupBox(QStringLiteral("Method"), this);
    auto *methodLayout = new QHBoxLayout(methodBox);
    m_pMail = new QCheckBox(QStringLiteral("&Send Email"), methodBox);
    m_pSound = new QCheckBox(QStringLiteral("&Sound"), methodBox);
    m_pLog = new QCheckBox(QStringLiteral("&Log Window"), methodBox);
    // Limit crossings always reach the log window.
    m_pLog->setEnabled(false);
    methodLayout->addWidget(m_pMail);
    methodLayout->addWidget(m_pSound);
    methodLayout->addWidget(m_pLog);
    layout->addWidget(methodBox);
    // Ticking the box may open the mail address dialog at once, on top of this one. Unticking asks
    // nothing.
    connect(m_pMail, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked)
            RunMailPrompt(m_hooks, this);
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    help->setEnabled(m_hooks.Prompts().HasHelp());
    connect(help, &QPushButton::clicked, this,
            [this] { m_hooks.Prompts().ShowHelp(SNMP_SETTINGS_HELP_TOPIC); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CSnmpSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSnmpSettingsDlg::reject);
    layout->addWidget(buttons);
}

int CSnmpSettingsDlg::DoModal()
{
    // QString::number writes a decimal point in any locale, which is the form LeadingNumber reads
    // back. The 'f' format keeps large limits free of exponents: the default maximum appears as
    // 1000000.00.
    m_pMaximum->setText(QString::number(static_cast<double>(m_fMaximum), 'f', 2));
    m_pMinimum->setText(QString::number(static_cast<double>(m_fMinimum), 'f', 2));
    // A stored value outside the known ones still needs a button to check: any other condition
    // falls to 3, and any other mode below to 2. A mode of 7 thus shows as Rate.
    const int condition =
        m_nCondition == 0 || m_nCondition == 1 || m_nCondition == 2 ? m_nCondition : 3;
    m_pCondition->button(condition)->setChecked(true);
    const int mode = m_nDataMode == 0 || m_nDataMode == 1 ? m_nDataMode : 2;
    m_pMode->button(mode)->setChecked(true);
    // Set without the mail prompt: only a box the user checks asks.
    {
        const QSignalBlocker blocker(m_pMail);
        m_pMail->setChecked((m_nMethods & 1) != 0);
    }
    // The methods are bits: 1 for mail, 2 for the log window, 4 for sound. A value of 5 ticks mail
    // and sound.
    m_pSound->setChecked((m_nMethods & 4) != 0);
    m_pLog->setChecked((m_nMethods & 2) != 0);
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CSnmpSettingsDlg::accept()
{
    // checkedId is -1 when no button of the group is checked; 0 is stored then.
    m_nCondition = m_pCondition->checkedId() >= 0 ? m_pCondition->checkedId() : 0;
    m_nDataMode = m_pMode->checkedId() >= 0 ? m_pMode->checkedId() : 0;
    // Puts the bits together again, so mail and log give 3. The log box is disabled, so the user
    // cannot alter its bit and it returns as DoModal set it.
    m_nMethods = (m_pMail->isChecked() ? 1 : 0) + (m_pSound->isChecked() ? 4 : 0) +
                 (m_pLog->isChecked() ? 2 : 0);
    m_fMaximum = LeadingNumber(m_pMaximum->text());
    m_fMinimum = LeadingNumber(m_pMinimum->text());
    QDialog::accept();
}

void CSnmpSettingsDlg::keyPressEvent(QKeyEvent *event)
{
    // F1 ends here even when there is no help to show. Other keys go to QDialog, which handles
    // Enter and Escape.
    if (event->key() == Qt::Key_F1) {
        if (m_hooks.Prompts().HasHelp())
            m_hooks.Prompts().ShowHelp(SNMP_SETTINGS_HELP_TOPIC);
        return;
    }
    QDialog::keyPressEvent(event);
}
