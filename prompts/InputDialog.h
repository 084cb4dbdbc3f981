#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// "Input": the one-line prompt. The caller sets the prompt and the initial answer, runs the
// dialog and, after OK, reads the answer. Lives on the user-interface thread.
class CInputDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CInputDialog(QWidget *parent = nullptr);

    QString m_strPrompt;
    QString m_strAnswer;

    int exec() override;

public slots:
    void accept() override;

private:
    QLabel *m_pPrompt = nullptr;
    QLineEdit *m_pAnswer = nullptr;
};
