#include "devicesettings/SnmpPropertyPage.h"

#include "devicesettings/ItemPropertySheet.h"

CSNMPPropertyPage::CSNMPPropertyPage(CItemPropertySheet *sheet)
    : CItemPropertyPage(sheet)
{
    setObjectName(QStringLiteral("snmp"));
}

void CSNMPPropertyPage::OnFill() {}

bool CSNMPPropertyPage::OnApply()
{
    return true;
}

int CSNMPPropertyPage::HelpTopic() const
{
    return SNMP_SETTINGS_HELP_TOPIC;
}
