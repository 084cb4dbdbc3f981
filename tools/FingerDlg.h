#pragma once

#include "tools/ToolDialog.h"

#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Finger": asks a host's Finger service about an account and adds the answer below the
// earlier ones. The query runs on the dialog's worker; answers arrive in the order of the
// Starts. The output field shows plain text only. Lives on the user-interface thread.
class CFingerDlg : public CToolDialog
{
    Q_OBJECT
public:
    static constexpr int FINGER_HELP_TOPIC = 11;

    explicit CFingerDlg(QWidget *parent = nullptr);

    // Before the dialog opens: the host field's text.
    void SetHost(const std::string &host);
    const std::string &GetOutput() const { return m_strOutput; }

    QLineEdit *GetAccountEdit() const { return m_pAccountEdit; }
    QLineEdit *GetHostEdit() const { return m_pHostEdit; }
    QPlainTextEdit *GetOutputEdit() const { return m_pOutputEdit; }
    QPushButton *GetStartButton() const { return m_pStartButton; }

public slots:
    void OnStart();

private:
    void AppendOutput(const std::string &text);

    QLineEdit *m_pAccountEdit = nullptr;
    QLineEdit *m_pHostEdit = nullptr;
    QPlainTextEdit *m_pOutputEdit = nullptr;
    QPushButton *m_pStartButton = nullptr;

    std::string m_strAccount;
    std::string m_strOutput;
    std::string m_strHost;
};
