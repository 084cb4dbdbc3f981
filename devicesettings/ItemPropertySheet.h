#pragma once

#include "devicesettings/DeviceSheetHooks.h"
#include "platform/RefObject.h"

#include <QDialog>

#include <cstdint>

class CDeviceItem;
class CItemPropertyAlerts;
class CItemPropertyGeneral;
class CItemPropertyService;
class CSNMPPropertyPage;
class QPushButton;
class QTabWidget;

// The "Properties" sheet in which the user sets up one device: name, address, type,
// community and label colour and when it is told about (General), the TCP services tested
// (Service) and the SNMP objects polled with their limits (SNMP). Each page fills itself when
// first shown and writes into the device when the sheet is applied (OK or Apply); a page
// never shown writes nothing. The catalogue files are written at once, whatever the outcome.
// Modal; lives on the user-interface thread.
class CItemPropertySheet : public QDialog
{
    Q_OBJECT
public:
    CItemPropertySheet(const QString &caption, QWidget *parent = nullptr,
                       CDeviceSheetHooks hooks = {});
    ~CItemPropertySheet() override;

    // 1 after OK (the device then holds the settings, m_crLabel the colour), 2 after Cancel.
    int DoModal();

    // In: the device to edit. Out: the new device when m_bNewDevice is 1.
    CRefPtr<CDeviceItem> m_pDevice;
    int m_bNewDevice = 0;
    uint32_t m_crLabel = 0;

    const CDeviceSheetHooks &Hooks() const { return m_hooks; }
    CItemPropertyGeneral *General() const { return m_pGeneral; }
    CItemPropertyService *Service() const { return m_pService; }
    CSNMPPropertyPage *Snmp() const { return m_pSnmp; }
    CItemPropertyAlerts *Alerts() const { return m_pAlerts; }
    QTabWidget *Tabs() const { return m_pTabs; }
    QPushButton *ApplyButton() const { return m_pApply; }

    // A control of a page changed something: Apply becomes available.
    void SetModified();
    // Writes every page that was shown into the device; false (and the General page shown)
    // when the General page refuses.
    bool ApplyPages();
    // The message box of the pages, with an empty caption.
    void ShowMessage(const QString &text);

public slots:
    void accept() override;

private:
    void ShowPage(int index);

    CDeviceSheetHooks m_hooks;
    QTabWidget *m_pTabs = nullptr;
    QPushButton *m_pApply = nullptr;
    CItemPropertyGeneral *m_pGeneral = nullptr;
    CItemPropertyService *m_pService = nullptr;
    CSNMPPropertyPage *m_pSnmp = nullptr;
    CItemPropertyAlerts *m_pAlerts = nullptr;
};

// Runs the sheet over parent to add a device: the new device (label colour in and out), or
// null when cancelled.
CRefPtr<CDeviceItem> RunAddDeviceSheet(QWidget *parent, uint32_t &labelColour,
                                       const CDeviceSheetHooks &hooks);
// Runs the sheet over parent on device; 1 after OK with labelColour the chosen colour.
int RunDeviceSheet(QWidget *parent, const QString &caption, CDeviceItem *device,
                   uint32_t &labelColour, const CDeviceSheetHooks &hooks);
