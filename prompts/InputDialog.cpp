#include "prompts/InputDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CInputDialog::CInputDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Input"));
    m_pPrompt = new QLabel(this);
    m_pPrompt->setObjectName(QStringLiteral("prompt"));
    m_pAnswer = new QLineEdit(this);
    m_pAnswer->setObjectName(QStringLiteral("answer"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CInputDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CInputDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pPrompt);
    layout->addWidget(m_pAnswer);
    layout->addWidget(buttons);
}

int CInputDialog::exec()
{
    // The texts are members the caller sets after construction: shown only now.
    m_pPrompt->setText(m_strPrompt);
    m_pAnswer->setText(m_strAnswer);
    m_pAnswer->selectAll();
    m_pAnswer->setFocus();
    return QDialog::exec();
}

void CInputDialog::accept()
{
    m_strAnswer = m_pAnswer->text();
    QDialog::accept();
}
