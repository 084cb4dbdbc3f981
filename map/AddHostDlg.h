#pragma once

#include <QDialog>

class QLineEdit;

// The prompt of Add Host until the device property sheet takes its place: a host name and
// an address text (empty: the host name is looked up). Lives on the user-interface thread.
class CAddHostDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAddHostDlg(QWidget *parent = nullptr);

    QString GetHostName() const;
    QString GetAddress() const;
    QLineEdit *HostNameEdit() const { return m_pHostName; }
    QLineEdit *AddressEdit() const { return m_pAddress; }

private:
    QLineEdit *m_pHostName;
    QLineEdit *m_pAddress;
};
