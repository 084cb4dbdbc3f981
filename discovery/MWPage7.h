#pragma once

#include "discovery/MWPage.h"

class QTreeWidget;

constexpr const char *SERVICE_EXISTS_TEXT = "Item existed!";

// Step 5: the services the found devices are tested for, from the catalogue; Add Service
// appends one to it. Leaving rebuilds the wizard's chosen services from the ticked rows
// and asks for the SNMP community when port 161 is among them.
class CMWPage7 : public CMWPage
{
    Q_OBJECT
public:
    explicit CMWPage7(QWidget *parent = nullptr);

    void initializePage() override;
    bool validatePage() override;
    bool OnWizardBack() override;
    int nextId() const override;

    QTreeWidget *GetList() const { return m_pList; }
    void AddService();
    void SelectAll();

private:
    void FillFromCatalog();
    void AppendRow(int port, const QString &name);
    bool TakeTickedRows();

    QTreeWidget *m_pList = nullptr;
    bool m_bCreated = false;
};
