#include "historyviews/GraphSettingDlg.h"

#include "history/GraphSeries.h"
#include "prompts/DialogPrompts.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Local time here must match the local time CheckFields uses to read the fields back. In a zone
// two hours ahead of UTC, 0 shows as 1970-01-01 02:00:00 and is read back as 0.
QDateTime LocalTime(std::time_t time)
{
    return QDateTime::fromSecsSinceEpoch(qint64(time), Qt::LocalTime);
}

// "%.2f" with a point, whatever the locale.
QString TwoPlaces(float value)
{
    // The text is what accept later parses, so a fixed range takes on this rounding: 1.004 shows
    // as 1.00.
    return QLocale::c().toString(double(value), 'f', 2);
}

} // namespace

CGraphSettingDlg::CGraphSettingDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("GraphSettingDlg"));
    setWindowTitle(QStringLiteral("Graph Setting"));

    auto *layout = new QVBoxLayout(this);
    m_pAuto = new QCheckBox(QStringLiteral("&Auto"), this);
    m_pAuto->setObjectName(QStringLiteral("Auto"));
    auto *timeGroup = new QGroupBox(QStringLiteral("Time Range"), this);
    auto *timeForm = new QFormLayout(timeGroup);
    m_pStartDate = new QDateEdit(timeGroup);
    m_pStartTime = new QTimeEdit(timeGroup);
    m_pEndDate = new QDateEdit(timeGroup);
    m_pEndTime = new QTimeEdit(timeGroup);
    for (QDateEdit *date : {m_pStartDate, m_pEndDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    for (QTimeEdit *time : {m_pStartTime, m_pEndTime})
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    timeForm->addRow(m_pAuto);
    timeForm->addRow(QStringLiteral("&Start Date:"), m_pStartDate);
    timeForm->addRow(QStringLiteral("Start &Time:"), m_pStartTime);
    timeForm->addRow(QStringLiteral("&End Date:"), m_pEndDate);
    timeForm->addRow(QStringLiteral("End Ti&me:"), m_pEndTime);
    layout->addWidget(timeGroup);

    auto *dataGroup = new QGroupBox(QStringLiteral("Data Range"), this);
    auto *dataForm = new QFormLayout(dataGroup);
    m_pMaximum = new QLineEdit(dataGroup);
    m_pMinimum = new QLineEdit(dataGroup);
    m_pMaximum->setObjectName(QStringLiteral("Maximum"));
    m_pMinimum->setObjectName(QStringLiteral("Minimum"));
    dataForm->addRow(QStringLiteral("&Maximun:"), m_pMaximum);
    dataForm->addRow(QStringLiteral("Minim&un:"), m_pMinimum);
    layout->addWidget(dataGroup);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CGraphSettingDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGraphSettingDlg::reject);
    connect(help, &QPushButton::clicked, this, &CGraphSettingDlg::StartHelp);
    connect(m_pAuto, &QCheckBox::toggled, this, &CGraphSettingDlg::EnableFields);
    SetValues(0, 0, 0.0f, 1.0f, 0);
}

void CGraphSettingDlg::SetValues(std::time_t start, std::time_t end, float minimum, float maximum,
                                 int automatic)
{
    m_timeStart = start;
    m_timeEnd = end;
    m_fMinimum = minimum;
    m_fMaximum = maximum;
    m_bAutomatic = automatic ? 1 : 0;
    const QDateTime from = LocalTime(start);
    const QDateTime to = LocalTime(end);
    m_pStartDate->setDate(from.date());
    m_pStartTime->setTime(from.time());
    m_pEndDate->setDate(to.date());
    m_pEndTime->setTime(to.time());
    m_pMinimum->setText(TwoPlaces(minimum));
    m_pMaximum->setText(TwoPlaces(maximum));
    m_pAuto->setChecked(m_bAutomatic);
    // setChecked emits toggled only when the state changes, so the fields are brought in line here
    // for the unchanged case too.
    EnableFields();
}

void CGraphSettingDlg::EnableFields()
{
    const bool fixed = !m_pAuto->isChecked();
    // The list type is spelled out because the pointers are of different classes and no common
    // type would be deduced.
    for (QWidget *field : std::initializer_list<QWidget *>{m_pStartDate, m_pStartTime, m_pEndDate,
                                                           m_pEndTime, m_pMaximum, m_pMinimum})
        field->setEnabled(fixed);
}

// Returns an empty string when both ranges pass, otherwise the message for the first failure.
// Times are checked first, so after a time error the minimum and maximum are not written.
QString CGraphSettingDlg::CheckFields(std::time_t *start, std::time_t *end, float *minimum,
                                      float *maximum) const
{
    const QDateTime from(m_pStartDate->date(), m_pStartTime->time(), Qt::LocalTime);
    const QDateTime to(m_pEndDate->date(), m_pEndTime->time(), Qt::LocalTime);
    *start = std::time_t(from.toSecsSinceEpoch());
    *end = std::time_t(to.toSecsSinceEpoch());
    // Equal times are refused too: a range must last at least one second.
    if (*end <= *start)
        return QString::fromLatin1(END_MESSAGE);
    *minimum = float(NumberOfText(m_pMinimum->text().toStdString()));
    *maximum = float(NumberOfText(m_pMaximum->text().toStdString()));
    // Written as a negation so that a NaN, which compares false with everything, is refused along
    // with equal or reversed values.
    if (!(*maximum > *minimum))
        return QString::fromLatin1(MAXIMUM_MESSAGE);
    return QString();
}

void CGraphSettingDlg::accept()
{
    m_bAutomatic = m_pAuto->isChecked() ? 1 : 0;
    if (!m_bAutomatic) {
        std::time_t start, end;
        float minimum, maximum;
        const QString message = CheckFields(&start, &end, &minimum, &maximum);
        if (!message.isEmpty()) {
            PromptsOrDialogs(m_pPrompts)
                .ShowMessage(this, QStringLiteral("Veltrax"), message, MessageKind::Information);
            return;
        }
        m_timeStart = start;
        m_timeEnd = end;
        m_fMinimum = minimum;
        m_fMaximum = maximum;
    }
    QDialog::accept();
}

void CGraphSettingDlg::StartHelp()
{
    PromptsOrDialogs(m_pPrompts).ShowHelp(HELP_TOPIC);
}

void CGraphSettingDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        StartHelp();
        return;
    }
    // The base class still has to see other keys, or Escape and Enter would stop working.
    QDialog::keyPressEvent(event);
}
