#pragma once

#include "prompts/DialogPrompts.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;

// "Options": monitoring on or off and the poll period in seconds (1 to 2147483647), whose
// field is enabled only while monitoring is checked. The caller takes the fields after OK.
class COptionsDlg : public QDialog
{
    Q_OBJECT
public:
    COptionsDlg(int monitor, int period, QWidget *parent = nullptr);

    int m_bMonitor;
    int m_nPeriod;

    // The range message and help; null: a message box and no help. Not owned.
    IPrompts *m_pPrompts = nullptr;

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCheckBox *m_pMonitor;
    QLineEdit *m_pPeriod;
};
