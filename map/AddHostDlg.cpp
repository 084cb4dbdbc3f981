/*
 * Asks for a device's host name and address. The OK button follows the name field, so the user can
 * confirm only with a name that is not blank, while the address is not checked and may come back
 * empty. The getters read the line edits directly, so call them while the dialog still exists.
 */
#include "map/AddHostDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Host names and address texts longer than this are no names at all.
constexpr int HOST_TEXT_MAX = 255;
} // namespace

CAddHostDlg::CAddHostDlg(QWidget *parent)
    : QDialog(parent)
    , m_pHostName(new QLineEdit(this))
    , m_pAddress(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Properties"));
    m_pHostName->setObjectName(QStringLiteral("HostName"));
    m_pAddress->setObjectName(QStringLiteral("Address"));
    m_pHostName->setMaxLength(HOST_TEXT_MAX);
    m_pAddress->setMaxLength(HOST_TEXT_MAX);
    auto *layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Host &name:"), m_pHostName);
    layout->addRow(QStringLiteral("&Address:"), m_pAddress);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    // A device without a name could never be found again by its results.
    ok->setEnabled(false);
    // Trimmed just as in GetHostName(), so three blanks leave OK disabled. The button is also the
    // connection's context object, which ends the connection with it and keeps the captured
    // pointer valid.
    connect(m_pHostName, &QLineEdit::textChanged, ok,
            [ok](const QString &text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString CAddHostDlg::GetHostName() const
{
    return m_pHostName->text().trimmed();
}

QString CAddHostDlg::GetAddress() const
{
    return m_pAddress->text().trimmed();
}
