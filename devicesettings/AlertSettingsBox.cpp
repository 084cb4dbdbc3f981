#include "devicesettings/AlertSettingsBox.h"

#include <QFormLayout>
#include <QSpinBox>

namespace {

struct CFieldText
{
    const char *pszLabel;
    const char *pszUnit;
    // What 0 means in the program's options.
    const char *pszZero;
};

constexpr std::array<CFieldText, CAlertSettings::FieldCount> FIELD_TEXTS = {{
    {"&Echoes per check:", "", "1"},
    {"&Loss limit:", " %", "Off"},
    {"La&tency limit:", " ms", "Off"},
    {"Down after &failed checks:", "", "1"},
    {"Confirming checks &every:", " s", "2 s"},
    {"Up after &good checks:", "", "1"},
    {"F&lapping after changes:", "", "Off"},
    {"Flapping &window:", " min", "Off"},
    {"&Remind every:", " min", "Off"},
}};

} // namespace

CAlertSettingsBox::CAlertSettingsBox(bool perDevice, QWidget *parent)
    : QGroupBox(QStringLiteral("Alerts"), parent)
{
    setObjectName(QStringLiteral("groupAlerts"));
    auto *form = new QFormLayout(this);
    for (int i = 0; i < CAlertSettings::FieldCount; ++i) {
        auto *spin = new QSpinBox(this);
        spin->setObjectName(QString::fromLatin1(ALERT_OPTION_NAMES[size_t(i)]));
        spin->setRange(perDevice ? ALERT_DEFAULT : 0, ALERT_OPTION_MAX[size_t(i)]);
        spin->setSuffix(QString::fromLatin1(FIELD_TEXTS[size_t(i)].pszUnit));
        // 0 keeps the original behaviour; on a device, below that the program's value.
        spin->setSpecialValueText(perDevice ? QStringLiteral("Program's")
                                            : QString::fromLatin1(FIELD_TEXTS[size_t(i)].pszZero));
        form->addRow(QString::fromLatin1(FIELD_TEXTS[size_t(i)].pszLabel), spin);
        m_fields[size_t(i)] = spin;
    }
    SetSettings(perDevice ? NoAlertOverrides() : CAlertSettings{});
}

void CAlertSettingsBox::SetSettings(const CAlertSettings &settings)
{
    for (int i = 0; i < CAlertSettings::FieldCount; ++i)
        m_fields[size_t(i)]->setValue(settings.Get(static_cast<CAlertSettings::Field>(i)));
}

CAlertSettings CAlertSettingsBox::GetSettings() const
{
    CAlertSettings settings;
    for (int i = 0; i < CAlertSettings::FieldCount; ++i)
        settings.Set(static_cast<CAlertSettings::Field>(i), m_fields[size_t(i)]->value());
    return settings;
}
