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

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Account:"), m_pAccountEdit);
    fields->addRow(QStringLiteral("&Host:"), m_pHostEdit);
    m_pStartButton = LayOutWithButtonColumn(fields, m_pOutputEdit);
    connect(m_pStartButton, &QPushButton::clicked, this, &CFingerDlg::OnStart);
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
    const std::string host = m_strHost;
    const std::string account = m_strAccount;
    QueueJob([this, host, account]() -> CToolWorker::Report {
        const std::string text = CFingerClient::Query(host, account);
        return [this, text] { AppendOutput(text); };
    });
}

void CFingerDlg::AppendOutput(const std::string &text)
{
    if (text.empty())
        return;
    m_strOutput += text;
    // Plain text only: the answer was made visible already, nothing in it can format.
    m_pOutputEdit->setPlainText(QString::fromStdString(m_strOutput));
    m_pOutputEdit->verticalScrollBar()->setValue(m_pOutputEdit->verticalScrollBar()->maximum());
}
