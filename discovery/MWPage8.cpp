#include "discovery/MWPage8.h"

#include "discovery/DiscoveryScanner.h"
#include "discovery/MapWizardSheet.h"
#include "discovery/ScanProgress.h"
#include "map/DeviceImages.h"
#include "monitor/DeviceItem.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWizard>

namespace {

constexpr int HOST_COLUMN_WIDTH = 100;

QString Text(const std::string &text)
{
    return QString::fromStdString(text);
}

// The answered services, each name and a blank; the others leave the device.
QString TakeServiceText(CDeviceItem &device)
{
    std::string text;
    for (int i = 0; i < device.GetServiceCount(); ++i) {
        const CServiceEntry *service = device.GetService(i);
        // Only the value 1 counts as answered: with HTTP at 1 and FTP at 0 the text is "HTTP ".
        if (service->m_bWasUp == 1)
            text += service->m_strName + " ";
    }
    device.RemoveUnansweredServices();
    return Text(text);
}

} // namespace

CMWPage8::CMWPage8(QWidget *parent)
    : CMWPage(QStringLiteral("Select devices for the map"), parent)
{
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName("list1018");
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({QStringLiteral("Host"), QStringLiteral("Sevice")});
    m_pList->header()->resizeSection(0, HOST_COLUMN_WIDTH);
    m_pList->header()->resizeSection(1, 150);
    m_pList->setIconSize(QSize(16, 16));
    m_pFastNetwork = new QCheckBox(QStringLiteral("Fast network"), this);
    m_pFastNetwork->setObjectName("fast1082");
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName("status1023");
    m_pStatus->setMinimumWidth(160);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName("progress");
    m_pProgress->setTextVisible(true);
    m_pProgress->hide();
    m_pTimeLeft = new QLabel(this);
    m_pTimeLeft->setObjectName("timeLeft");
    m_pScan = new QPushButton(QStringLiteral("&Scan"), this);
    m_pScan->setObjectName("scan1000");

    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_pStatus, 1);
    statusRow->addWidget(m_pProgress, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_pFastNetwork);
    bottom->addWidget(m_pTimeLeft, 1);
    bottom->addWidget(m_pScan);
    Content()->addWidget(m_pList, 1);
    Content()->addLayout(statusRow);
    Content()->addLayout(bottom);
    connect(m_pScan, &QPushButton::clicked, this, &CMWPage8::OnScan);
}

CMWPage8::~CMWPage8()
{
    // The scanner has this page as its target, so it must be ended before the page is gone.
    HandOver();
}

void CMWPage8::initializePage()
{
    // Entering again keeps the icons and the rows of earlier scans.
    if (m_bCreated)
        return;
    m_bCreated = true;
    // The icons of the device types, in type order.
    for (const QPixmap &image : LoadDeviceImageList(16))
        m_icons.push_back(QIcon(image));
}

CDeviceItem *CMWPage8::GetRowDevice(int row) const
{
    // Null for a row out of range, and for any row after HandOver. The page keeps the reference: a
    // later report of the same host can replace the device, so don't hold on to the pointer.
    return row >= 0 && row < int(m_rowDevices.size()) ? m_rowDevices[size_t(row)].Get() : nullptr;
}

void CMWPage8::UpdateDefaultButton()
{
    if (!m_bScanned) {
        m_pScan->setDefault(true);
    } else if (QWizard *sheet = wizard()) {
        if (auto *finish = qobject_cast<QPushButton *>(sheet->button(QWizard::FinishButton)))
            finish->setDefault(true);
    }
}

void CMWPage8::SetIdle(bool idle)
{
    // The flag, the button text and the cursor change together here; the text names what the next
    // press does.
    m_bIdle = idle ? 1 : 0;
    m_pScan->setText(idle ? QStringLiteral("Scan") : QStringLiteral("Stop"));
    if (idle)
        unsetCursor();
    else
        setCursor(Qt::WaitCursor);
}

void CMWPage8::OnScan()
{
    CMapWizardSheet *sheet = Sheet();
    if (!m_bIdle) {
        SetIdle(true);
        if (m_pScanner)
            m_pScanner->Stop();
        return;
    }
    sheet->m_bFastNetwork = m_pFastNetwork->isChecked() ? 1 : 0;
    if (!m_pScanner) {
        m_pScanner = std::make_shared<CDiscoveryScanner>();
        m_pScanner->SetDefaultCommunity(sheet->m_strDefaultCommunity);
        if (sheet->fnPrepareScanner)
            sheet->fnPrepareScanner(*m_pScanner);
        m_pScanner->Start();
        m_pScanner->SetRequestTarget(this, this);
        m_pScanner->SetReportTarget(this, this);
    }
    std::vector<CServiceCatalogEntry> services;
    for (const CRefPtr<CServiceEntry> &service : sheet->m_services)
        services.push_back({service->m_nPort, service->m_strName});
    std::vector<int> methods;
    for (uint32_t method :
         {MW_METHOD_RANGE, MW_METHOD_REGISTRY, MW_METHOD_NEIGHBORHOOD, MW_METHOD_HOSTS}) {
        if (sheet->m_dwMethods & method)
            methods.push_back(int(method));
    }
    m_pProgress->hide();
    m_pTimeLeft->clear();
    m_pScanner->SetUpScan(methods, services);
    SetIdle(false);
}

void CMWPage8::HandOver()
{
    // The second call does nothing, so the destructor can call this whether or not it ran before.
    if (m_bHandedOver)
        return;
    // Set before the scanner is ended, so that a device reported from here on is dropped by
    // OnDeviceFound instead of being added to rows already handed over.
    m_bHandedOver = true;
    if (m_pScanner) {
        m_pScanner->End();
        m_pScanner = nullptr;
    }
    CMapWizardSheet *sheet = Sheet();
    // Without a sheet nothing is passed on, and all devices are released below.
    for (size_t row = 0; row < m_rowDevices.size(); ++row) {
        QTreeWidgetItem *item = m_pList->topLevelItem(int(row));
        if (sheet && item && item->checkState(0) == Qt::Checked)
            sheet->m_result.push_back(std::move(m_rowDevices[row]));
    }
    // Unticked rows' devices go here.
    m_rowDevices.clear();
}

void CMWPage8::OnDeviceFound(CRefPtr<CDeviceItem> device)
{
    // A report that was on its way when the wizard closed: its device goes at once.
    if (m_bHandedOver)
        return;
    const QString name = Text(device->m_strHostName);
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_pList->topLevelItem(row);
        if (!item->text(0).startsWith(name, Qt::CaseInsensitive))
            continue;
        // The same host again: the row keeps its text, icon and tick, the device is new.
        item->setText(1, TakeServiceText(*device));
        m_rowDevices[size_t(row)] = std::move(device);
        return;
    }
    auto *item = new QTreeWidgetItem(m_pList, {name});
    const int type = device->m_nType;
    if (type >= 0 && type < int(m_icons.size()))
        item->setIcon(0, m_icons[size_t(type)]);
    item->setText(1, TakeServiceText(*device));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    m_rowDevices.push_back(std::move(device));
    // Long host names stay readable; the column never gets narrower than it starts.
    m_pList->resizeColumnToContents(0);
    if (m_pList->columnWidth(0) < HOST_COLUMN_WIDTH)
        m_pList->setColumnWidth(0, HOST_COLUMN_WIDTH);
}

void CMWPage8::OnScanStatus(const std::string &text)
{
    m_pStatus->setText(Text(text).trimmed());
}

void CMWPage8::OnMethodStarted(const std::string &text)
{
    // A method without a count of its own: the bar names it instead of the sweep's last count.
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    m_pProgress->setFormat(Text(text));
    m_pProgress->show();
    m_pTimeLeft->clear();
}

void CMWPage8::OnScanFinished()
{
    m_pStatus->clear();
    m_pProgress->hide();
    m_pTimeLeft->clear();
    SetIdle(true);
    m_bScanned = true;
    UpdateDefaultButton();
}

void CMWPage8::GetHostsPath(std::string &path)
{
    path = Sheet() ? Sheet()->m_strHostsPath : std::string();
    // A longer path is cut, not refused.
    if (path.size() > SCAN_HOSTS_PATH_SIZE - 1)
        path.resize(SCAN_HOSTS_PATH_SIZE - 1);
}

int CMWPage8::GetScanParameters(ScanParameters &parameters)
{
    const CMapWizardSheet *sheet = Sheet();
    if (!sheet)
        return 0;
    parameters.nOctet1 = sheet->m_nOctet1;
    parameters.nOctet2 = sheet->m_nOctet2;
    parameters.nStartOctet3 = sheet->m_nStartOctet3;
    parameters.nStartOctet4 = sheet->m_nStartOctet4;
    parameters.nEndOctet3 = sheet->m_nEndOctet3;
    parameters.nEndOctet4 = sheet->m_nEndOctet4;
    parameters.strCommunity = sheet->m_strCommunity;
    parameters.security = sheet->m_snmpSecurity;
    parameters.security.m_strCommunity = sheet->m_strCommunity;
    parameters.nTimeOut = sheet->m_nTimeOut;
    parameters.bFastNetwork = sheet->m_bFastNetwork;
    return parameters.bFastNetwork;
}

void CMWPage8::OnRangeProgress(int done, int total)
{
    // A report of 0 done marks a new sweep and restarts the clock. The other test covers a first
    // report that is already past 0.
    if (done == 0 || !m_sweepClock.isValid())
        m_sweepClock.start();
    // A range of 0 to 0 would turn QProgressBar into a busy indicator, hence at least 1.
    m_pProgress->setRange(0, std::max(total, 1));
    m_pProgress->setValue(done);
    m_pProgress->setFormat(QStringLiteral("%v of %m"));
    m_pProgress->setVisible(total > 0);
    if (total >= SCAN_LARGE_RANGE)
        m_pTimeLeft->setText(
            Text(FormatTimeLeft(EstimateMillisecondsLeft(done, total, m_sweepClock.elapsed()))));
    // After the estimate, so that the last report leaves no remaining time on show.
    if (done >= total)
        m_pTimeLeft->clear();
}
