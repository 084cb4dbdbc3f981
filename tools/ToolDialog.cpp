/*
 * Gives tool dialogs background jobs, checked number input and message boxes. QueueJob counts a
 * job and shows the hourglass, the worker runs it, and the closure it returns brings the count
 * down again before the job's own report runs.
 */
#include "tools/ToolDialog.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QShortcut>

namespace {
// Digits with an optional sign, and no more of them than the largest field has.
constexpr int NUMBER_MAX_DIGITS = 10;
} // namespace

CToolDialog::CToolDialog(int helpTopic, QWidget *parent)
    : QDialog(parent)
    , m_nHelpTopic(helpTopic)
{
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &CToolDialog::OnHelp);
}

CToolDialog::~CToolDialog()
{
    if (m_pWorker)
        m_pWorker->Stop();
}

void CToolDialog::OnHelp()
{
    if (m_fnHelp)
        m_fnHelp(m_nHelpTopic);
}

void CToolDialog::QueueJob(CToolWorker::Job job)
{
    // The worker is created with the first job, so a dialog that queues none has no worker.
    if (!m_pWorker)
        m_pWorker = CToolWorker::Create(this);
    ++m_nPending;
    m_waitCursor.Show(true);
    m_pWorker->Queue([this, job = std::move(job)]() -> CToolWorker::Report {
        // Runs on the worker: only the job's own data is touched here.
        CToolWorker::Report report = job();
        return [this, report = std::move(report)] {
            // The count drops before the report runs, so a message box opened by the last report
            // appears without the hourglass. A job that returns an empty report is still counted
            // off.
            if (--m_nPending == 0)
                m_waitCursor.Show(false);
            if (report)
                report();
        };
    });
}

void CToolDialog::ShowMessage(const QString &text)
{
    if (m_fnMessage) {
        m_fnMessage(text);
        return;
    }
    QMessageBox::warning(this, QStringLiteral("Veltrax"), text);
}

// value is written only on success. The 64-bit parse lets 9999999999 fail the range check instead
// of overflowing, but minimum and maximum must fit an int for the final cast.
int CToolDialog::ReadNumber(QLineEdit *edit, qint64 minimum, qint64 maximum, int &value)
{
    bool ok = false;
    const qint64 number = edit->text().trimmed().toLongLong(&ok);
    QString message;
    if (!ok)
        message = QStringLiteral("Please enter an integer.");
    else if (number < minimum || number > maximum)
        message =
            QStringLiteral("Please enter an integer between %1 and %2.").arg(minimum).arg(maximum);
    if (!message.isEmpty()) {
        ShowMessage(message);
        edit->setFocus();
        edit->selectAll();
        return 0;
    }
    value = static_cast<int>(number);
    return 1;
}

QLineEdit *CToolDialog::CreateNumberEdit(int value, const char *name)
{
    auto *edit = new QLineEdit(QString::number(value), this);
    edit->setObjectName(QLatin1String(name));
    // The pattern also accepts an empty field or a lone "-", as both occur while typing;
    // ReadNumber turns them down.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9]{0,%1}").arg(NUMBER_MAX_DIGITS)), edit));
    return edit;
}
