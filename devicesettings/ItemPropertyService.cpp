#include "devicesettings/ItemPropertyService.h"

#include "devicesettings/ItemPropertySheet.h"
#include "monitor/DeviceItem.h"
#include "monitor/ServiceCatalog.h"
#include "monitor/ServiceEntry.h"
#include "platform/Clock.h"
#include "tools/NewServiceDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

QString FromText(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string RowName(const QTreeWidgetItem *item)
{
    return item->text(SERVICE_COLUMN_NAME).toUtf8().toStdString();
}

} // namespace

CItemPropertyService::CItemPropertyService(CItemPropertySheet *sheet)
    : CItemPropertyPage(sheet)
{
    setObjectName(QStringLiteral("service"));
    auto *layout = new QVBoxLayout(this);
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({QStringLiteral("Sevice"), QStringLiteral("Port"),
                              QStringLiteral("Status"), QStringLiteral("Time")});
    m_pList->setColumnWidth(SERVICE_COLUMN_NAME, 100);
    m_pList->setColumnWidth(SERVICE_COLUMN_PORT, 50);
    m_pList->setColumnWidth(SERVICE_COLUMN_STATUS, 70);
    m_pList->setColumnWidth(SERVICE_COLUMN_TIME, 150);
    layout->addWidget(m_pList, 1);

    auto *buttons = new QHBoxLayout;
    m_pToggle = new QPushButton(QStringLiteral("OK"), this);
    m_pToggle->setAutoDefault(false);
    m_pAdd = new QPushButton(QStringLiteral("Add Service"), this);
    m_pAdd->setAutoDefault(false);
    buttons->addWidget(m_pToggle);
    buttons->addWidget(m_pAdd);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    AddNotifyControls(layout, m_pCondition, m_pSound, m_pLog, m_pMail);
    // A service's notifications always reach the log window.
    m_pLog->setChecked(true);
    m_pLog->setEnabled(false);

    connect(m_pList, &QTreeWidget::currentItemChanged, this, [this] { OnCurrentRow(); });
    // The check mark lives in the name column, so only that column counts as a change.
    connect(m_pList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int column) {
        if (column == SERVICE_COLUMN_NAME)
            SetModified();
    });
    // idClicked comes from clicks, not from setChecked. Without a current entry there is nowhere
    // to store the choice.
    connect(m_pCondition, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_pCurrent && !m_bShowing) {
            m_pCurrent->m_nNotifyCondition = id;
            SetModified();
        }
    });
    connect(m_pSound, &QCheckBox::toggled, this,
            [this](bool on) { SetMethodBit(NOTIFY_SPEECH, on); });
    connect(m_pLog, &QCheckBox::toggled, this, [this](bool on) { SetMethodBit(NOTIFY_LOG, on); });
    // Moving to a row whose mail bit is set can check the box too; m_bShowing keeps that from
    // opening the mail prompt.
    connect(m_pMail, &QCheckBox::toggled, this, [this](bool on) {
        SetMethodBit(NOTIFY_MAIL, on);
        if (on && !m_bShowing)
            RunMailPrompt(m_pSheet->Hooks(), this);
    });
    connect(m_pToggle, &QPushButton::clicked, this, &CItemPropertyService::ToggleSelected);
    connect(m_pAdd, &QPushButton::clicked, this, &CItemPropertyService::AddService);
}

// Defined here because the header only forward-declares CServiceEntry, while destroying m_entries
// may need the complete type.
CItemPropertyService::~CItemPropertyService() = default;

std::string CItemPropertyService::CatalogPath() const
{
    // Empty: the program's own catalogue, which reads and writes where the program does.
    return m_pSheet->Hooks().strServicesPath;
}

// Null for a row outside the list, including the -1 that Qt returns for an item it cannot find.
CServiceEntry *CItemPropertyService::Entry(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return nullptr;
    return m_entries[static_cast<size_t>(row)].Get();
}

int CItemPropertyService::AppendRow(const std::string &name, int port)
{
    CRefPtr<CServiceEntry> entry = MakeRef<CServiceEntry>();
    entry->m_strName = name;
    entry->m_nPort = port;
    auto *item = new QTreeWidgetItem;
    item->setText(SERVICE_COLUMN_NAME, FromText(name));
    item->setText(SERVICE_COLUMN_PORT, QString::number(port));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(SERVICE_COLUMN_NAME, Qt::Unchecked);
    // The entry goes in before the item, so a signal sent while the row is added already finds it.
    // The item was set up before it joined the list, so no itemChanged was sent, and adding a row
    // does not by itself enable Apply.
    m_entries.push_back(std::move(entry));
    m_pList->addTopLevelItem(item);
    return m_pList->topLevelItemCount() - 1;
}

// Gives the first row whose name begins with the given text, or -1. Case matters: "ftp" finds
// "ftp-data" but not "FTP".
int CItemPropertyService::FindRowByPrefix(const std::string &name) const
{
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        if (RowName(m_pList->topLevelItem(row)).starts_with(name))
            return row;
    }
    return -1;
}

void CItemPropertyService::OnFill()
{
    const QSignalBlocker blocker(m_pList);
    const CServiceCatalog catalog(CatalogPath());
    for (const CServiceCatalogEntry &line : catalog.ReadAll())
        AppendRow(line.m_strName, line.m_nPort);

    int firstFound = -1;
    const CDeviceItem *device = m_pSheet->m_pDevice.Get();
    if (device && !m_pSheet->m_bNewDevice) {
        for (const CRefPtr<CServiceEntry> &service : device->m_services) {
            const int row = FindRowByPrefix(service->m_strName);
            if (row < 0) {
                // Known from now on; listed from the next opening.
                catalog.Append(service->m_nPort, service->m_strName);
                m_unlisted.push_back(service);
                continue;
            }
            QTreeWidgetItem *item = m_pList->topLevelItem(row);
            item->setCheckState(SERVICE_COLUMN_NAME, Qt::Checked);
            item->setText(SERVICE_COLUMN_STATUS,
                          service->m_bWasUp ? QStringLiteral("on") : QStringLiteral("down"));
            item->setText(SERVICE_COLUMN_TIME,
                          FromText(Platform::FormatTimeText(service->m_timeChanged)));
            CServiceEntry *entry = Entry(row);
            entry->m_nNotifyCondition = service->m_nNotifyCondition;
            entry->m_nNotifyMethods = service->m_nNotifyMethods;
            if (firstFound < 0)
                firstFound = row;
        }
    }
    if (firstFound >= 0) {
        m_pList->setCurrentItem(m_pList->topLevelItem(firstFound));
        m_pList->topLevelItem(firstFound)->setSelected(true);
    }
    OnCurrentRow();
}

void CItemPropertyService::OnCurrentRow()
{
    QTreeWidgetItem *item = m_pList->currentItem();
    // Null without a current row; the controls then keep what they showed, and changes to them are
    // not stored.
    m_pCurrent = item ? Entry(m_pList->indexOfTopLevelItem(item)) : nullptr;
    // Until the flag is reset, the toggled handlers neither write back into the entry nor ask for
    // the mail settings.
    m_bShowing = true;
    if (m_pCurrent) {
        if (QAbstractButton *radio = m_pCondition->button(m_pCurrent->m_nNotifyCondition))
            radio->setChecked(true);
        m_pMail->setChecked((m_pCurrent->m_nNotifyMethods & NOTIFY_MAIL) != 0);
        m_pSound->setChecked((m_pCurrent->m_nNotifyMethods & NOTIFY_SPEECH) != 0);
    }
    m_pLog->setChecked(true);
    m_bShowing = false;
}

// Only the given bit changes: a mask of 1 becomes 3 when bit 2 is switched on, and 1 again when it
// is switched off.
void CItemPropertyService::SetMethodBit(int bit, bool on)
{
    if (!m_pCurrent || m_bShowing)
        return;
    if (on)
        m_pCurrent->m_nNotifyMethods |= bit;
    else
        m_pCurrent->m_nNotifyMethods &= ~bit;
    SetModified();
}

// Each row flips by itself, so a mixed selection stays mixed. The resulting itemChanged signals
// enable Apply.
void CItemPropertyService::ToggleSelected()
{
    for (QTreeWidgetItem *item : m_pList->selectedItems())
        item->setCheckState(SERVICE_COLUMN_NAME,
                            item->checkState(SERVICE_COLUMN_NAME) == Qt::Checked ? Qt::Unchecked
                                                                                 : Qt::Checked);
}

void CItemPropertyService::AddService()
{
    std::string name;
    int port = CNewServiceDialog::DEFAULT_PORT;
    const auto &hooks = m_pSheet->Hooks();
    if (hooks.fnNewService) {
        if (!hooks.fnNewService(this, name, port))
            return;
    } else {
        CNewServiceDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        name = dialog.GetName();
        port = dialog.GetPort();
    }
    if (FindRowByPrefix(name) >= 0) {
        m_pSheet->ShowMessage(QStringLiteral("Item existed!"));
        return;
    }
    AppendRow(name, port);
    // Written right away, so the service stays in the catalogue even when the sheet is cancelled.
    // Its row starts unchecked and does not reach the device until the user checks it and applies.
    CServiceCatalog(CatalogPath()).Append(port, name);
}

bool CItemPropertyService::OnApply()
{
    CDeviceItem *device = m_pSheet->m_pDevice.Get();
    if (!device)
        return true;
    // Two catalogue rows may name one port: a checked one keeps it whatever the other says.
    std::set<int> checkedPorts;
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        if (m_pList->topLevelItem(row)->checkState(SERVICE_COLUMN_NAME) == Qt::Checked)
            checkedPorts.insert(Entry(row)->m_nPort);
    }
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        const CRefPtr<CServiceEntry> &entry = m_entries[static_cast<size_t>(row)];
        if (m_pList->topLevelItem(row)->checkState(SERVICE_COLUMN_NAME) == Qt::Checked) {
            device->AttachService(entry);
            continue;
        }
        if (checkedPorts.contains(entry->m_nPort))
            continue;
        // A catalogue row of another name on the same port is not the unlisted service.
        const CServiceEntry *service = device->FindService(entry->m_nPort);
        const bool unlisted = std::any_of(
            m_unlisted.begin(), m_unlisted.end(),
            [service](const CRefPtr<CServiceEntry> &kept) { return kept.Get() == service; });
        if (service && !unlisted)
            device->RemoveService(entry->m_nPort);
    }
    return true;
}

int CItemPropertyService::HelpTopic() const
{
    return DEVICE_SHEET_HELP_TOPIC;
}
