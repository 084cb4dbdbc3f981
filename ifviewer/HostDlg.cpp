/*
 * Collects the agent's host, community, time-out and SNMP security and hands them back through
 * public fields. The constructor copies the caller's values into the edits. The accept slot checks
 * the edits first and writes the fields only when every check has passed, so a refused OK or a
 * Cancel leaves them as they were.
 */
#include "HostDlg.h"

#include "snmp/SnmpSecurityBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

QString RangeMessage(qint64 minimum, qint64 maximum)
{
    return QStringLiteral("Please enter an integer between %1 and %2.").arg(minimum).arg(maximum);
}

CHostDlg::CHostDlg(const std::string &host, const std::string &community, int timeout,
                   QWidget *parent)
    : QDialog(parent)
    , m_strHost(host)
    , m_strCommunity(community)
    , m_nTimeout(timeout)
{
    setWindowTitle(QStringLiteral("SNMP"));
    auto *form = new QFormLayout(this);
    m_pHost = new QLineEdit(QString::fromStdString(host), this);
    m_pHost->setObjectName(QStringLiteral("editHost"));
    m_pCommunity = new QLineEdit(QString::fromStdString(community), this);
    m_pCommunity->setObjectName(QStringLiteral("editCommunity"));
    m_pTimeout = new QLineEdit(QString::number(timeout), this);
    m_pTimeout->setObjectName(QStringLiteral("editTimeout"));
    form->addRow(QStringLiteral("&Host:"), m_pHost);
    form->addRow(QStringLiteral("Community:"), m_pCommunity);
    form->addRow(QStringLiteral("Timeout:"), m_pTimeout);
    m_pSecurity = new CSnmpSecurityBox(this);
    form->addRow(m_pSecurity);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CHostDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CHostDlg::reject);
    form->addRow(buttons);
}

void CHostDlg::accept()
{
    bool ok = false;
    // Parsing into 64 bits lets an entry such as 3000000000 reach the range test instead of
    // failing as an int. An empty edit or "5s" clears ok and gets the same message.
    const qint64 timeout = m_pTimeout->text().trimmed().toLongLong(&ok);
    if (!ok || timeout < 1 || timeout > 10000000) {
        const QString text = RangeMessage(1, 10000000);
        PromptsOrDialogs(m_pPrompts).ShowMessage(this, windowTitle(), text, MessageKind::Warning);
        m_pTimeout->setFocus();
        m_pTimeout->selectAll();
        return;
    }
    // An empty problem text means the security settings can be used. This runs after the time-out
    // check, so one OK shows one message at most.
    if (const QString problem = m_pSecurity->Problem(); !problem.isEmpty()) {
        PromptsOrDialogs(m_pPrompts)
            .ShowMessage(this, windowTitle(), problem, MessageKind::Warning);
        return;
    }
    m_strHost = m_pHost->text().toStdString();
    m_strCommunity = m_pCommunity->text().toStdString();
    m_security = m_pSecurity->Security();
    // The cast cannot lose digits: the range test has capped the value at 10000000.
    m_nTimeout = static_cast<int>(timeout);
    QDialog::accept();
}

void CHostDlg::SetSecurity(const CSnmpSecurity &security)
{
    // The field and the box are both set, because accept overwrites the field with what the box
    // holds.
    m_security = security;
    m_pSecurity->SetSecurity(security);
}
