/*
 * Builds the Finger window and runs its queries off the user-interface thread. OnStart copies both
 * fields and queues a job; the job does the network work and returns a closure, and that closure
 * passes the text to AppendOutput. Since m_strOutput holds the whole text so far, the field is
 * always refilled from it.
 */
#include "tools/FingerDlg.h"

#include "tools/FingerClient.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

CFingerDlg::CFingerDlg(QWidget *parent)
    : CToolDialog(FINGER_HELP_TOPIC, parent)
{
    setWindowTitle(QStringLiteral("Finger"));
    m_pAccountEdit = new QLineEdit(this);
    m_pAccountEdit->setObjectName("account");
    m_pHostEdit = new QLineEdit(this);
    m_pHostEdit->setObjectName("host");
    m_pOutputEdit = new QPlainTextEdit(this);
    m_pOutputEdit->setObjectName("output");
    m_pOutputEdit->setReadOnly(true);
    m_pOutputEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    m_pStartButton = new QPushButton(QStringLiteral("&Start"), this);
    m_pStartButton->setObjectName("start");
    m_pStartButton->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName("close");
    // Buttons in a QDialog are auto-default, so Enter could press the focused one; switching that
    // off here and for Help leaves Enter to Start.
    close->setAutoDefault(false);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName("help");
    help->setAutoDefault(false);
    connect(m_pStartButton, &QPushButton::clicked, this, &CFingerDlg::OnStart);
    connect(close, &QPushButton::clicked, this, &CFingerDlg::reject);
    connect(help, &QPushButton::clicked, this, &CFingerDlg::OnHelp);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Account:"), m_pAccountEdit);
    fields->addRow(QStringLiteral("&Host:"), m_pHostEdit);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_pStartButton);
    buttons->addWidget(close);
    buttons->addWidget(help);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pOutputEdit, 1);
    resize(520, 360);
}

void CFingerDlg::SetHost(const std::string &host)
{
    m_strHost = host;
    m_pHostEdit->setText(QString::fromStdString(host));
}

void CFingerDlg::OnStart()
{
    m_strAccount = m_pAccountEdit->text().toStdString();
    m_strHost = m_pHostEdit->text().toStdString();
    // The job captures these copies by value, because the members change with the next Start while
    // an earlier query may still be waiting.
    const std::string host = m_strHost;
    const std::string account = m_strAccount;
    QueueJob([this, host, account]() -> CToolWorker::Report {
        // This part may block for seconds and touches no widget; the output field is changed only
        // in the closure it returns.
        const std::string text = CFingerClient::Query(host, account);
        return [this, text] { AppendOutput(text); };
    });
}

void CFingerDlg::AppendOutput(const std::string &text)
{
    // An empty answer leaves the field alone, including where the user has scrolled to.
    if (text.empty())
        return;
    m_strOutput += text;
    // Plain text only: the answer was made visible already, nothing in it can format.
    m_pOutputEdit->setPlainText(QString::fromStdString(m_strOutput));
    // setPlainText replaces the document and returns the view to the top, so the newest answer has
    // to be scrolled into sight again.
    m_pOutputEdit->verticalScrollBar()->setValue(m_pOutputEdit->verticalScrollBar()->maximum());
}
