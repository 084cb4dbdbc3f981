#pragma once

#include "devicesettings/ItemPropertyPage.h"

class CAlertSettingsBox;

// The Alerts page of the device sheet: the device's own echo count, limits, confirming
// checks, flapping and reminder values, each "Program's" unless the user sets it.
class CItemPropertyAlerts : public CItemPropertyPage
{
    Q_OBJECT
public:
    explicit CItemPropertyAlerts(CItemPropertySheet *sheet);
    bool OnApply() override;
    CAlertSettingsBox *Box() const { return m_pBox; }

protected:
    void OnFill() override;
    int HelpTopic() const override;

private:
    CAlertSettingsBox *m_pBox = nullptr;
};
