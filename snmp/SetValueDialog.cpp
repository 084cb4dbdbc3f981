/*
 * Builds a small form with a read-only identifier, a value box and the OK, Cancel and Help
 * buttons. The caller runs the dialog, then reads the outcome through GetValue and IsChanged;
 * nothing is sent from here.
 */
#include "snmp/SetValueDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CSetValueDialog::CSetValueDialog(QWidget *parent, const QString &caption, const QString &objId,
                                 const QString &value, int bReadOnly, std::function<void()> fnHelp)
    : QDialog(parent)
    , m_pObjID(new QLineEdit(objId, this))
    , m_pValue(new QPlainTextEdit(value, this))
    , m_fnHelp(std::move(fnHelp))
{
    setObjectName(QStringLiteral("setValueDialog"));
    setWindowTitle(caption);
    m_pObjID->setObjectName(QStringLiteral("objId"));
    m_pObjID->setReadOnly(true);
    m_pValue->setObjectName(QStringLiteral("value"));
    m_pValue->setReadOnly(bReadOnly != 0);
    // Tab moves on to the next field instead of going into the value as a character.
    m_pValue->setTabChangesFocus(true);

    auto *form = new QFormLayout;
    form->addRow(tr("Object ID:"), m_pObjID);
    form->addRow(tr("Value:"), m_pValue);
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
        // The help function may be empty; the button then does nothing.
        if (m_fnHelp)
            m_fnHelp();
    });
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Connected after the box got its first text, so that does not count as an edit. Typing a
    // character and deleting it again still leaves the flag at 1.
    connect(m_pValue, &QPlainTextEdit::textChanged, this, [this] { m_bChanged = 1; });
    resize(360, 180);
}

QString CSetValueDialog::GetValue() const
{
    return m_pValue->toPlainText();
}

void CSetValueDialog::keyPressEvent(QKeyEvent *event)
{
    // Without a help function F1 goes to QDialog like other keys, which keeps Escape and Enter
    // working.
    if (event->key() == Qt::Key_F1 && m_fnHelp) {
        m_fnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}
