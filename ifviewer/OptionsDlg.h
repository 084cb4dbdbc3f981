#pragma once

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

    std::function<void(const QString &text)> m_fnMessage;
    std::function<void(int topic)> m_fnHelp;

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCheckBox *m_pMonitor;
    QLineEdit *m_pPeriod;
};
