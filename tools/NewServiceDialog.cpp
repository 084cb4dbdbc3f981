/*
 * Asks for a service name and a port and keeps both once they pass the checks. The port field
 * starts with the default and its validator lets only digits in; accept() does the rest of the
 * checking. The two result members are written together just before the dialog closes, so a
 * refused OK leaves them as they were.
 */
#include "tools/NewServiceDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// Digits only, and no more of them than the largest port has.
constexpr int PORT_MAX_DIGITS = 10;
} // namespace

CNewServiceDialog::CNewServiceDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("New Service"));

    m_pNameEdit = new QLineEdit(this);
    m_pNameEdit->setObjectName("name");
    m_pPortEdit = new QLineEdit(QString::number(DEFAULT_PORT), this);
    m_pPortEdit->setObjectName("port");
    m_pPortEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(PORT_MAX_DIGITS)), m_pPortEdit));

    auto *form = new QFormLayout;
    form->addRow(tr("&Name:"), m_pNameEdit);
    form->addRow(tr("Port:"), m_pPortEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNewServiceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CNewServiceDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_pNameEdit->setFocus();
}

void CNewServiceDialog::accept()
{
    const QString name = m_pNameEdit->text();
    if (name.isEmpty())
        return;
    // An empty port or one beyond the range keeps the dialog open on the port field.
    bool ok = false;
    // The validator limits length, not value: 2147483648 also has ten digits and is refused only
    // by the range check. Ten digits fit a qint64, so the conversion fails only for an empty
    // field. Port 0 is accepted.
    const qint64 port = m_pPortEdit->text().toLongLong(&ok);
    if (!ok || port < 0 || port > MAX_PORT) {
        m_pPortEdit->setFocus();
        m_pPortEdit->selectAll();
        return;
    }
    m_strName = name.toStdString();
    m_nPort = static_cast<int>(port);
    QDialog::accept();
}
