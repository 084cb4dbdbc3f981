#pragma once

#include "devicesettings/ItemPropertyPage.h"
#include "monitor/SnmpObjectEntry.h"

#include <QPointer>

#include <string>
#include <vector>

class CSnmpSecurityBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// Columns of the object list.
constexpr int SNMP_COLUMN_NAME = 0;
constexpr int SNMP_COLUMN_OID = 1;

// The "SNMP" page: the objects of the catalogue snmpconf.ini as rows, the device's objects
// checked, each row with its limits and notification (SNMP Settings), new objects picked in
// the MIB browser.
class CSNMPPropertyPage : public CItemPropertyPage
{
    Q_OBJECT
public:
    explicit CSNMPPropertyPage(CItemPropertySheet *sheet);
    ~CSNMPPropertyPage() override;

    bool OnApply() override;

    // One row: the object, its settings and its description (none for an object that came
    // from the device alone).
    struct CRow
    {
        std::string strName;
        std::string strOid;
        CSnmpObjectSettings settings;
        bool bHasDescription = false;
        std::string strDescription;
    };

    QTreeWidget *List() const { return m_pList; }
    QPlainTextEdit *Comments() const { return m_pComments; }
    QPushButton *ToggleButton() const { return m_pToggle; }
    QPushButton *NotificationButton() const { return m_pNotification; }
    QPushButton *AddButton() const { return m_pAdd; }
    const CRow &Row(int row) const { return m_rows[static_cast<size_t>(row)]; }
    QWidget *Browser() const { return m_pBrowser; }
    CSnmpSecurityBox *SecurityBox() const { return m_pSecurity; }

    // What the browser sends: a picked object, and the description of an object.
    void OnMibObject(const QString &name, const QString &objId);
    void OnMibDescription(const QString &name, const QString &description);

protected:
    void OnFill() override;
    int HelpTopic() const override;

private:
    int AppendRow(CRow row, bool checked);
    int FindRowByPrefix(const std::string &name) const;
    void FitNameColumn();
    void OnSelectionChanged();
    void ToggleSelected();
    void SetNotification();
    void AddSnmpObject();
    std::string ConfPath() const;

    CSnmpSecurityBox *m_pSecurity = nullptr;
    QTreeWidget *m_pList = nullptr;
    QPlainTextEdit *m_pComments = nullptr;
    QPushButton *m_pToggle = nullptr;
    QPushButton *m_pNotification = nullptr;
    QPushButton *m_pAdd = nullptr;
    std::vector<CRow> m_rows; // one per list row, in row order
    QPointer<QWidget> m_pBrowser;
};
