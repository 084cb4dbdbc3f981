#include "app/MailAddressDlg.h"

#include "app/ProgramOptionsDlg.h"
#include "platform/Settings.h"
#include "prompts/DialogPrompts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using Platform::CSettings;

CMailAddressDlg::CMailAddressDlg(QWidget *parent, IPrompts *prompts)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("E-mail Address"));

    m_pFrom = new QLineEdit(this);
    m_pFrom->setObjectName(QStringLiteral("edit1038"));
    m_pServer = new QLineEdit(this);
    m_pServer->setObjectName(QStringLiteral("edit1074"));
    m_pTo = new QLineEdit(this);
    m_pTo->setObjectName(QStringLiteral("edit1037"));
    for (QLineEdit *edit : {m_pFrom, m_pServer, m_pTo})
        edit->setMaxLength(static_cast<int>(CSettings::SETTING_TEXT_MAX));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&From:"), m_pFrom);
    form->addRow(QStringLiteral("IP of SMTP Server:"), m_pServer);
    form->addRow(QStringLiteral("&To:"), m_pTo);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *helpButton =
        buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    helpButton->setObjectName(QStringLiteral("button1148"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    IPrompts &shown = PromptsOrDialogs(prompts);
    helpButton->setEnabled(shown.HasHelp());
    if (shown.HasHelp()) {
        connect(helpButton, &QPushButton::clicked, this,
                [&shown] { shown.ShowHelp(CProgramOptionsDlg::HELP_TOPIC); });
        auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
        connect(f1, &QShortcut::activated, this,
                [&shown] { shown.ShowHelp(CProgramOptionsDlg::HELP_TOPIC); });
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

int CMailAddressDlg::AskForMailSettings(QWidget *parent, IPrompts *prompts)
{
    std::string server, recipients, sender;
    CSettings::GetMailSettings(server, recipients, sender);
    if (server != CSettings::MAIL_NOT_SET)
        return 0;
    CMailAddressDlg dialog(parent, prompts);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    return CSettings::SetMailSettings(dialog.m_strMailServer, dialog.m_strMailTo,
                                      dialog.m_strMailFrom);
}

void CMailAddressDlg::showEvent(QShowEvent *event)
{
    m_pFrom->setText(QString::fromStdString(m_strMailFrom));
    m_pServer->setText(QString::fromStdString(m_strMailServer));
    m_pTo->setText(QString::fromStdString(m_strMailTo));
    QDialog::showEvent(event);
}

void CMailAddressDlg::accept()
{
    // The strings are filled before QDialog::accept ends exec, because the caller reads them right
    // afterwards.
    m_strMailFrom = m_pFrom->text().toStdString();
    m_strMailServer = m_pServer->text().toStdString();
    m_strMailTo = m_pTo->text().toStdString();
    QDialog::accept();
}
