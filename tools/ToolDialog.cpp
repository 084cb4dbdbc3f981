#include "tools/ToolDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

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
    PromptsOrDialogs(m_pPrompts).ShowHelp(m_nHelpTopic);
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
    PromptsOrDialogs(m_pPrompts)
        .ShowMessage(this, QStringLiteral("Veltrax"), text, MessageKind::Warning);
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

QComboBox *CToolDialog::CreateHostBox(const std::vector<std::string> *hosts)
{
    m_pHostBox = new QComboBox(this);
    m_pHostBox->setObjectName("host");
    m_pHostBox->setEditable(true);
    m_pHostBox->setInsertPolicy(QComboBox::NoInsert);
    m_pHosts = hosts;
    return m_pHostBox;
}

void CToolDialog::InitHostBox()
{
    if (!m_pHostBox || m_bHostBoxFilled)
        return;
    m_bHostBoxFilled = true;
    for (const std::string &host : *m_pHosts)
        m_pHostBox->addItem(QString::fromStdString(host));
    if (m_pHostBox->count() > 0)
        m_pHostBox->setCurrentIndex(0);
}

int CToolDialog::exec()
{
    InitHostBox();
    return QDialog::exec();
}

void CToolDialog::showEvent(QShowEvent *event)
{
    InitHostBox();
    QDialog::showEvent(event);
}

QTreeWidget *CToolDialog::CreateResultList(const char *name, const QStringList &headers)
{
    auto *list = new QTreeWidget(this);
    list->setObjectName(QLatin1String(name));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels(headers);
    return list;
}

QPushButton *CToolDialog::LayOutWithButtonColumn(QLayout *fields, QWidget *output)
{
    auto *start = new QPushButton(QStringLiteral("&Start"), this);
    start->setObjectName("start");
    start->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName("close");
    close->setAutoDefault(false);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName("help");
    help->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &CToolDialog::reject);
    connect(help, &QPushButton::clicked, this, &CToolDialog::OnHelp);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(start);
    buttons->addWidget(close);
    buttons->addWidget(help);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(output, 1);
    return start;
}
