#include "devicesettings/ItemPropertyAlerts.h"

#include "devicesettings/AlertSettingsBox.h"
#include "devicesettings/ItemPropertySheet.h"
#include "monitor/DeviceItem.h"

#include <QSpinBox>
#include <QVBoxLayout>

CItemPropertyAlerts::CItemPropertyAlerts(CItemPropertySheet *sheet)
    : CItemPropertyPage(sheet)
{
    auto *layout = new QVBoxLayout(this);
    m_pBox = new CAlertSettingsBox(true, this);
    layout->addWidget(m_pBox);
    layout->addStretch();
}

void CItemPropertyAlerts::OnFill()
{
    if (m_pSheet->m_pDevice)
        m_pBox->SetSettings(m_pSheet->m_pDevice->m_alertOverrides);
    for (int i = 0; i < CAlertSettings::FieldCount; ++i)
        connect(m_pBox->Field(static_cast<CAlertSettings::Field>(i)), &QSpinBox::valueChanged, this,
                [this] { SetModified(); });
}

bool CItemPropertyAlerts::OnApply()
{
    if (m_pSheet->m_pDevice)
        m_pSheet->m_pDevice->m_alertOverrides = m_pBox->GetSettings();
    return true;
}

int CItemPropertyAlerts::HelpTopic() const
{
    return DEVICE_SHEET_HELP_TOPIC;
}
