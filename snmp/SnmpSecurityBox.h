#pragma once

#include "snmp/SnmpSecurity.h"
#include "snmp/VarnothExport.h"

#include <QGroupBox>

class QComboBox;
class QLineEdit;

// The fields of an agent's SNMP version and v3 user: version, user, security level,
// authentication protocol and pass phrase, privacy protocol and pass phrase. The fields a
// version or level does not use are disabled. Pass phrases are shown as dots and only handed
// on, never kept. Used by the device sheet, Dovrik's host dialog and the MIB browser's set-up.
class VARNOTH_EXPORT CSnmpSecurityBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit CSnmpSecurityBox(QWidget *parent = nullptr);

    void SetSecurity(const CSnmpSecurity &security);
    // What the fields say; the community is left empty (the caller has its own field).
    CSnmpSecurity Security() const;
    // Empty when the fields can be used, else what is wrong, for the user.
    QString Problem() const;

    QComboBox *VersionBox() const { return m_pVersion; }
    QLineEdit *UserEdit() const { return m_pUser; }
    QComboBox *LevelBox() const { return m_pLevel; }
    QComboBox *AuthBox() const { return m_pAuth; }
    QLineEdit *AuthPassEdit() const { return m_pAuthPass; }
    QComboBox *PrivBox() const { return m_pPriv; }
    QLineEdit *PrivPassEdit() const { return m_pPrivPass; }

signals:
    void Changed();

private:
    void UpdateEnabled();

    QComboBox *m_pVersion = nullptr;
    QLineEdit *m_pUser = nullptr;
    QComboBox *m_pLevel = nullptr;
    QComboBox *m_pAuth = nullptr;
    QLineEdit *m_pAuthPass = nullptr;
    QComboBox *m_pPriv = nullptr;
    QLineEdit *m_pPrivPass = nullptr;
};
