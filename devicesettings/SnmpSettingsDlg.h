#pragma once

#include "devicesettings/DeviceSheetHooks.h"

#include <QDialog>

#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QLineEdit;

// "SNMP Settings": how the readings of one SNMP object are taken (Absolute, Change, Rate),
// its limits, and when and how a limit crossing is told. The caller sets the five values,
// runs DoModal and, after OK, takes them back. Lives on the user-interface thread.
class CSnmpSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSnmpSettingsDlg(QWidget *parent = nullptr, CDeviceSheetHooks hooks = {});

    // 1 after OK (the five values then hold the dialog's), 2 after Cancel (unchanged).
    int DoModal();

    int32_t m_nCondition = 0;
    int32_t m_nMethods = 0;
    int32_t m_nDataMode = 0;
    float m_fMaximum = 1000000.0f;
    float m_fMinimum = -1.0f;

    QLineEdit *MaximumEdit() const { return m_pMaximum; }
    QLineEdit *MinimumEdit() const { return m_pMinimum; }
    QButtonGroup *ConditionGroup() const { return m_pCondition; }
    QButtonGroup *ModeGroup() const { return m_pMode; }
    QCheckBox *MailBox() const { return m_pMail; }
    QCheckBox *SoundBox() const { return m_pSound; }
    QCheckBox *LogBox() const { return m_pLog; }

    // The leading floating-point number of text, 0 when it does not start with one.
    static float LeadingNumber(const QString &text);

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    CDeviceSheetHooks m_hooks;
    QButtonGroup *m_pCondition = nullptr;
    QButtonGroup *m_pMode = nullptr;
    QCheckBox *m_pMail = nullptr;
    QCheckBox *m_pSound = nullptr;
    QCheckBox *m_pLog = nullptr;
    QLineEdit *m_pMaximum = nullptr;
    QLineEdit *m_pMinimum = nullptr;
};
