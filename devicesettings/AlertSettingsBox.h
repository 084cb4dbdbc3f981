#pragma once

#include "history/DeviceAlerts.h"

#include <QGroupBox>

#include <array>

class QSpinBox;

// The alert values as a group of number fields: the program's in Program Options, a
// device's on its property sheet, where each field can also say "Program's" (ALERT_DEFAULT).
// A widget of the user-interface thread; it only shows and reads the record.
class CAlertSettingsBox : public QGroupBox
{
    Q_OBJECT
public:
    // perDevice: the fields start at "Program's" (ALERT_DEFAULT) below their range.
    CAlertSettingsBox(bool perDevice, QWidget *parent = nullptr);

    void SetSettings(const CAlertSettings &settings);
    CAlertSettings GetSettings() const;
    QSpinBox *Field(CAlertSettings::Field field) const { return m_fields[size_t(field)]; }

private:
    std::array<QSpinBox *, CAlertSettings::FieldCount> m_fields{};
};
