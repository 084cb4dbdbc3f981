#pragma once

#include "devicesettings/ItemPropertyPage.h"

// The "SNMP" page: the SNMP objects of the catalogue snmpconf.ini and of the device, with
// their limits.
class CSNMPPropertyPage : public CItemPropertyPage
{
    Q_OBJECT
public:
    explicit CSNMPPropertyPage(CItemPropertySheet *sheet);

    bool OnApply() override;

protected:
    void OnFill() override;
    int HelpTopic() const override;
};
