#pragma once

#include "snmp/SnmpSecurity.h"

#include "prompts/DialogPrompts.h"

#include <QDialog>

#include <functional>
#include <string>

class CSnmpSecurityBox;
class QLineEdit;

// "SNMP": the agent to watch, its community, the time-out and the SNMP version (with the v3
// user). OK refuses a time-out outside 1 to 10000000 ms with the range message, and v3
// settings that cannot be used; the caller takes the fields after OK.
class CHostDlg : public QDialog
{
    Q_OBJECT
public:
    CHostDlg(const std::string &host, const std::string &community, int timeout,
             QWidget *parent = nullptr);

    std::string m_strHost;
    std::string m_strCommunity;
    int m_nTimeout;
    CSnmpSecurity m_security;

    void SetSecurity(const CSnmpSecurity &security);
    CSnmpSecurityBox *SecurityBox() const { return m_pSecurity; }

    // The range and security messages; null: message boxes. Not owned.
    IPrompts *m_pPrompts = nullptr;

public slots:
    void accept() override;

private:
    QLineEdit *m_pHost;
    QLineEdit *m_pCommunity;
    QLineEdit *m_pTimeout;
    CSnmpSecurityBox *m_pSecurity;
};

// The class library's message for a number field out of its range.
QString RangeMessage(qint64 minimum, qint64 maximum);
