#pragma once

#include "devicesettings/ItemPropertyPage.h"
#include "platform/RefObject.h"

#include <string>
#include <vector>

class CServiceEntry;
class QButtonGroup;
class QCheckBox;
class QPushButton;
class QTreeWidget;

// Columns of the service list.
constexpr int SERVICE_COLUMN_NAME = 0;
constexpr int SERVICE_COLUMN_PORT = 1;
constexpr int SERVICE_COLUMN_STATUS = 2;
constexpr int SERVICE_COLUMN_TIME = 3;

// The "Service" page: every service of the catalogue services.ini as a row, the device's
// services checked, and per service when and how its changes are told.
class CItemPropertyService : public CItemPropertyPage
{
    Q_OBJECT
public:
    explicit CItemPropertyService(CItemPropertySheet *sheet);
    ~CItemPropertyService() override;

    bool OnApply() override;

    QTreeWidget *List() const { return m_pList; }
    QButtonGroup *ConditionGroup() const { return m_pCondition; }
    QCheckBox *SoundBox() const { return m_pSound; }
    QCheckBox *LogBox() const { return m_pLog; }
    QCheckBox *MailBox() const { return m_pMail; }
    QPushButton *ToggleButton() const { return m_pToggle; }
    QPushButton *AddButton() const { return m_pAdd; }
    // The entry of a row (the page holds one reference to each).
    CServiceEntry *Entry(int row) const;
    CServiceEntry *Current() const { return m_pCurrent; }

protected:
    void OnFill() override;
    int HelpTopic() const override;

private:
    int AppendRow(const std::string &name, int port);
    int FindRowByPrefix(const std::string &name) const;
    void OnCurrentRow();
    void SetMethodBit(int bit, bool on);
    void ToggleSelected();
    void AddService();
    std::string CatalogPath() const;

    QTreeWidget *m_pList = nullptr;
    QButtonGroup *m_pCondition = nullptr;
    QCheckBox *m_pSound = nullptr;
    QCheckBox *m_pLog = nullptr;
    QCheckBox *m_pMail = nullptr;
    QPushButton *m_pToggle = nullptr;
    QPushButton *m_pAdd = nullptr;
    std::vector<CRefPtr<CServiceEntry>> m_entries; // one per row, in row order
    // The device's services that got no row of their own in this opening: no row speaks
    // for them, so none removes them.
    std::vector<CRefPtr<CServiceEntry>> m_unlisted;
    CServiceEntry *m_pCurrent = nullptr;
    bool m_bShowing = false; // the controls are being set from the current entry
};
