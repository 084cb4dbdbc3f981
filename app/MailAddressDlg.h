#pragma once

#include "platform/Prompts.h"

#include <QDialog>

#include <functional>

#include <string>

class QLineEdit;

// The "E-mail Address" dialog: the three mail settings alone. The caller constructs it empty,
// runs it and stores the fields on OK. Lives on the user-interface thread.
class CMailAddressDlg : public QDialog
{
    Q_OBJECT
public:
    // prompts: help; null: the Help button is disabled.
    explicit CMailAddressDlg(QWidget *parent = nullptr, IPrompts *prompts = nullptr);

    // Offers the dialog only while the stored mail server is still the built-in default
    // "10.10.0.0"; on OK stores server, recipients and sender. 1 when something was stored.
    static int AskForMailSettings(QWidget *parent, IPrompts *prompts = nullptr);

    void accept() override;

    std::string m_strMailFrom;
    std::string m_strMailServer;
    std::string m_strMailTo;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_pFrom = nullptr;
    QLineEdit *m_pServer = nullptr;
    QLineEdit *m_pTo = nullptr;
};
