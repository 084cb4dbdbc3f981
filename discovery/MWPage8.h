#pragma once

#include "discovery/MWPage.h"
#include "discovery/ScanTarget.h"

#include <QElapsedTimer>
#include <QIcon>

#include <memory>
#include <vector>

class CDiscoveryScanner;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Step 6: runs the discovery scanner and lists every device it reports, ticked, with its
// type's icon and the services that answered; the user unticks what is not to go on the
// map. The rows own their devices until the wizard closes, when ticked ones go to the
// result and the rest are released. The scanner reports here (blocking queued calls).
class CMWPage8 : public CMWPage, public IScanTarget
{
    Q_OBJECT
public:
    explicit CMWPage8(QWidget *parent = nullptr);
    ~CMWPage8() override;

    void initializePage() override;
    bool isComplete() const override { return true; }

    // Scan while idle, Stop while a scan runs.
    void OnScan();
    bool IsIdle() const { return m_bIdle; }
    // Ends the scanner and hands over the rows: ticked ones into the wizard's result.
    void HandOver();

    QTreeWidget *GetList() const { return m_pList; }
    QPushButton *GetScanButton() const { return m_pScan; }
    QLabel *GetStatus() const { return m_pStatus; }
    QProgressBar *GetProgress() const { return m_pProgress; }
    QLabel *GetTimeLeft() const { return m_pTimeLeft; }
    CDeviceItem *GetRowDevice(int row) const;
    // Enter presses Scan until a scan has run, then Finish: Enter through the wizard must
    // not end it with an empty list.
    void UpdateDefaultButton();

    // IScanTarget
    void OnDeviceFound(CRefPtr<CDeviceItem> device) override;
    void OnScanStatus(const std::string &text) override;
    void OnMethodStarted(const std::string &text) override;
    void OnScanFinished() override;
    void GetHostsPath(std::string &path) override;
    int GetScanParameters(ScanParameters &parameters) override;
    void OnRangeProgress(int done, int total) override;

private:
    void SetIdle(bool idle);

    QTreeWidget *m_pList = nullptr;
    QCheckBox *m_pFastNetwork = nullptr;
    QLabel *m_pStatus = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QLabel *m_pTimeLeft = nullptr;
    QPushButton *m_pScan = nullptr;
    int m_bIdle = 1;
    std::shared_ptr<CDiscoveryScanner> m_pScanner;
    std::vector<CRefPtr<CDeviceItem>> m_rowDevices; // by row
    QElapsedTimer m_sweepClock;
    std::vector<QIcon> m_icons; // by device type, made when the page is first shown
    bool m_bCreated = false;
    bool m_bHandedOver = false;
    bool m_bScanned = false; // a scan has ended here
};
