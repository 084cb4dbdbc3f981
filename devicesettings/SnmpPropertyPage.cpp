/*
 * Fills the SNMP page from the catalogue file and from the device being edited, lets the user tick
 * objects and set their limits, and writes the ticked ones back when the sheet is applied. A list
 * row and the element of m_rows with the same index describe one object, so rows are appended to
 * both together and the list must stay unsorted. Edits stay in the page until OnApply, but the
 * catalogue is written as soon as a new object or description turns up. The browser for picking
 * objects answers later through callbacks, which feed OnMibObject and OnMibDescription.
 */
#include "devicesettings/SnmpPropertyPage.h"

#include "devicesettings/ItemPropertyGeneral.h"
#include "devicesettings/ItemPropertySheet.h"
#include "devicesettings/SnmpSettingsDlg.h"
#include "monitor/DeviceItem.h"
#include "platform/ProgramDirectory.h"
#include "platform/Settings.h"
#include "snmp/SnmpSecurityBox.h"
#include "tools/SnmpConfFile.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Program strings are taken as UTF-8. The length is passed, so the text need not be scanned for
// its end.
QString FromText(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The way back from FromText, so a name that made the trip through a widget compares equal to the
// stored one.
std::string ToText(const QString &text)
{
    return text.toUtf8().toStdString();
}

constexpr int SNMP_NAME_COLUMN_WIDTH = 100;

// The browser's time-out when the setting is missing.
constexpr unsigned long PICKER_DEFAULT_TIMEOUT_MS = 200;

} // namespace

// Builds the widgets but loads nothing; OnFill does that. The connections are made last, so
// nothing done while building counts as a change by the user.
CSNMPPropertyPage::CSNMPPropertyPage(CItemPropertySheet *sheet)
    : CItemPropertyPage(sheet)
{
    setObjectName(QStringLiteral("snmp"));
    auto *layout = new QVBoxLayout(this);
    // How the objects are read: version 1 with the community of the General page unless set.
    m_pSecurity = new CSnmpSecurityBox(this);
    layout->addWidget(m_pSecurity);
    connect(m_pSecurity, &CSnmpSecurityBox::Changed, this, [this] { SetModified(); });
    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({QStringLiteral("Object"), QStringLiteral("SNMP Object")});
    m_pList->setColumnWidth(SNMP_COLUMN_NAME, SNMP_NAME_COLUMN_WIDTH);
    m_pList->setColumnWidth(SNMP_COLUMN_OID, 130);
    layout->addWidget(m_pList, 1);
    m_pComments = new QPlainTextEdit(this);
    m_pComments->setReadOnly(true);
    m_pComments->setMaximumHeight(80);
    layout->addWidget(m_pComments);

    auto *buttons = new QHBoxLayout;
    m_pToggle = new QPushButton(QStringLiteral("OK"), this);
    m_pNotification = new QPushButton(QStringLiteral("Set Notification"), this);
    m_pAdd = new QPushButton(QStringLiteral("Add SNMP Object"), this);
    // Push buttons in a dialog are auto-default, so Enter could press one of these three instead
    // of the sheet's own default button.
    for (QPushButton *button : {m_pToggle, m_pNotification, m_pAdd}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Without a picker there is nothing to pick objects in.
    m_pAdd->setEnabled(static_cast<bool>(m_pSheet->Hooks().fnOpenSnmpPicker));

    connect(m_pList, &QTreeWidget::itemSelectionChanged, this,
            &CSNMPPropertyPage::OnSelectionChanged);
    // The tick box sits in the name column, so a change there is a tick or untick. OnFill blocks
    // the list's signals, which keeps loading from enabling Apply.
    connect(m_pList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int column) {
        if (column == SNMP_COLUMN_NAME)
            SetModified();
    });
    connect(m_pToggle, &QPushButton::clicked, this, &CSNMPPropertyPage::ToggleSelected);
    connect(m_pNotification, &QPushButton::clicked, this, &CSNMPPropertyPage::SetNotification);
    connect(m_pAdd, &QPushButton::clicked, this, &CSNMPPropertyPage::AddSnmpObject);
}

CSNMPPropertyPage::~CSNMPPropertyPage()
{
    // The browser outlives the sheet only as a window of its own: it must not call back here.
    if (m_pBrowser)
        m_pBrowser->close();
}

// A path given by the hooks wins; without one the catalogue lies in the writable program
// directory. It is worked out anew at each use.
std::string CSNMPPropertyPage::ConfPath() const
{
    const std::string &path = m_pSheet->Hooks().strSnmpConfPath;
    return path.empty() ? Platform::WritableProgramDirectory() + SNMP_CONF_FILE : path;
}

// Returns the new row's index, valid for the list and for m_rows alike. The element goes into
// m_rows before the item enters the list, so a handler that runs on insertion finds its data. The
// tick is set while the item belongs to no list and so raises no itemChanged: a caller for whom
// this is a change must call SetModified itself.
int CSNMPPropertyPage::AppendRow(CRow row, bool checked)
{
    auto *item = new QTreeWidgetItem;
    item->setText(SNMP_COLUMN_NAME, FromText(row.strName));
    item->setText(SNMP_COLUMN_OID, FromText(row.strOid));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(SNMP_COLUMN_NAME, checked ? Qt::Checked : Qt::Unchecked);
    m_rows.push_back(std::move(row));
    m_pList->addTopLevelItem(item);
    return m_pList->topLevelItemCount() - 1;
}

// The first row, in list order, whose name begins with name, or -1. For example "sysUp" finds a
// row called "sysUpTime". The object id plays no part in the match.
int CSNMPPropertyPage::FindRowByPrefix(const std::string &name) const
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].strName.starts_with(name))
            return static_cast<int>(row);
    }
    return -1;
}

// The catalogue goes in first, unticked, and the device's objects are then matched against it. The
// other order would list an object known to both twice.
void CSNMPPropertyPage::OnFill()
{
    const QSignalBlocker blocker(m_pList);
    const CSnmpConfFile conf(ConfPath());
    for (const CSnmpConfEntry &entry : conf.ReadAll()) {
        CRow row;
        row.strName = entry.m_strName;
        row.strOid = entry.m_strOid;
        row.bHasDescription = true;
        row.strDescription = entry.m_strDescription;
        AppendRow(std::move(row), false);
    }
    const CDeviceItem *device = m_pSheet->m_pDevice.Get();
    // A device still being added has no settings of its own to show, so the page keeps the box's
    // initial state and no row is ticked.
    if (device && !m_pSheet->m_bNewDevice)
        m_pSecurity->SetSecurity(device->m_snmpSecurity);
    if (device && !m_pSheet->m_bNewDevice) {
        for (const auto &object : device->m_snmpObjects) {
            CSnmpObjectSettings settings;
            settings.m_nNotifyCondition = object->m_nNotifyCondition;
            settings.m_nNotifyMethods = object->m_nNotifyMethods;
            settings.fMinimum = object->fMinimum;
            settings.fMaximum = object->fMaximum;
            settings.nDataMode = object->nDataMode;
            const int found = FindRowByPrefix(object->szName);
            if (found >= 0) {
                m_pList->topLevelItem(found)->setCheckState(SNMP_COLUMN_NAME, Qt::Checked);
                // The catalogue row keeps its name, id and description; the device supplies the
                // limits and the notification.
                m_rows[static_cast<size_t>(found)].settings = settings;
                continue;
            }
            // Kept, and known to the catalogue from now on.
            CRow row;
            // bHasDescription stays false here, so the comment box is empty for this row until the
            // browser sends a description.
            row.strName = object->szName;
            row.strOid = object->szOid;
            row.settings = settings;
            AppendRow(std::move(row), true);
            conf.WriteObjectId(object->szName, object->szOid);
        }
    }
    FitNameColumn();
    // The list's signals are still blocked, so the buttons and the comment box are brought into
    // their first state by hand.
    OnSelectionChanged();
}

void CSNMPPropertyPage::FitNameColumn()
{
    // Object names are often longer than the column's first width; never narrower than it.
    m_pList->resizeColumnToContents(SNMP_COLUMN_NAME);
    if (m_pList->columnWidth(SNMP_COLUMN_NAME) < SNMP_NAME_COLUMN_WIDTH)
        m_pList->setColumnWidth(SNMP_COLUMN_NAME, SNMP_NAME_COLUMN_WIDTH);
}

// Runs on a new selection and is also called directly when the shown description may be out of
// date. The buttons follow the selection, the comment box follows the current row.
void CSNMPPropertyPage::OnSelectionChanged()
{
    const bool selected = !m_pList->selectedItems().isEmpty();
    m_pToggle->setEnabled(selected);
    m_pNotification->setEnabled(selected);
    QTreeWidgetItem *current = m_pList->currentItem();
    if (!selected || !current) {
        m_pComments->setPlainText(QStringLiteral(" "));
        return;
    }
    const CRow &row = m_rows[static_cast<size_t>(m_pList->indexOfTopLevelItem(current))];
    m_pComments->setPlainText(row.bHasDescription ? FromText(row.strDescription) : QString());
}

// Flips the selected rows one by one, so a mixed selection swaps its ticks instead of becoming
// uniform. The itemChanged handler reports the change to the sheet.
void CSNMPPropertyPage::ToggleSelected()
{
    for (QTreeWidgetItem *item : m_pList->selectedItems())
        item->setCheckState(SNMP_COLUMN_NAME, item->checkState(SNMP_COLUMN_NAME) == Qt::Checked
                                                  ? Qt::Unchecked
                                                  : Qt::Checked);
}

// Edits the current row alone, even when several are selected. The current row can be unselected,
// for instance after a Ctrl+click, and then nothing opens.
void CSNMPPropertyPage::SetNotification()
{
    QTreeWidgetItem *current = m_pList->currentItem();
    if (!current || !current->isSelected())
        return;
    CSnmpObjectSettings &settings =
        m_rows[static_cast<size_t>(m_pList->indexOfTopLevelItem(current))].settings;
    CSnmpSettingsDlg dialog(this, m_pSheet->Hooks());
    dialog.m_nCondition = settings.m_nNotifyCondition;
    dialog.m_nMethods = settings.m_nNotifyMethods;
    dialog.m_nDataMode = settings.nDataMode;
    dialog.m_fMaximum = settings.fMaximum;
    dialog.m_fMinimum = settings.fMinimum;
    if (dialog.DoModal() != 1)
        return;
    // Reached after OK only. The values go into the row; the device gets them in OnApply, provided
    // the row is ticked.
    settings.m_nNotifyCondition = dialog.m_nCondition;
    settings.m_nNotifyMethods = dialog.m_nMethods;
    settings.nDataMode = dialog.m_nDataMode;
    settings.fMaximum = dialog.m_fMaximum;
    settings.fMinimum = dialog.m_fMinimum;
    SetModified();
}

void CSNMPPropertyPage::AddSnmpObject()
{
    // One browser at a time: while it is open, the button brings it to the front.
    if (m_pBrowser) {
        m_pBrowser->show();
        m_pBrowser->raise();
        m_pBrowser->activateWindow();
        return;
    }
    const CDeviceSheetHooks &hooks = m_pSheet->Hooks();
    if (!hooks.fnOpenSnmpPicker)
        return;
    // Asks just for a field that is empty and puts the answer into the General page itself, so the
    // sheet keeps it. False means the prompt was cancelled, and the browser is then not opened.
    auto ask = [this, &hooks](const QString &prompt, QLineEdit *field) {
        if (!field->text().isEmpty())
            return true;
        QString answer;
        if (!hooks.Prompts().AskText(this, prompt, answer))
            return false;
        field->setText(answer);
        return true;
    };
    CItemPropertyGeneral *general = m_pSheet->General();
    if (!ask(QStringLiteral("Please enter IP address:"), general->AddressEdit()))
        return;
    if (!ask(QStringLiteral("Please enter SNMP Community:"), general->CommunityEdit()))
        return;

    CSnmpPickerRequest request;
    request.strTitle = ToText(general->HostNameEdit()->text());
    request.strHost = ToText(general->AddressEdit()->text());
    request.strCommunity = ToText(general->CommunityEdit()->text());
    // Taken from the box as it stands, so the browser works with settings that have not been
    // applied yet.
    request.security = m_pSecurity->Security();
    int found = 0;
    const uint32_t timeout = Platform::CSettings::GetSetting(Platform::CSettings::TimeOut, &found);
    // The found flag tells a missing setting from a stored value; the default replaces a missing
    // one only.
    request.dwTimeout = found ? timeout : PICKER_DEFAULT_TIMEOUT_MS;
    request.strProgramDir = Platform::WritableProgramDirectory();
    request.strMibFile = Platform::FindProgramFile(request.strProgramDir, "mib.txt");

    // The replies come while the page lives or not at all: the browser is closed with it.
    QPointer<CSNMPPropertyPage> self(this);
    CSnmpPickerReplies replies;
    replies.fnObject = [self](const QString &name, const QString &objId) {
        if (self)
            self->OnMibObject(name, objId);
    };
    replies.fnDescription = [self](const QString &name, const QString &description) {
        if (self)
            self->OnMibDescription(name, description);
    };
    replies.fnClosed = [self] {
        if (self)
            self->m_pBrowser = nullptr;
    };
    m_pBrowser = hooks.fnOpenSnmpPicker(this, request, std::move(replies));
}

// Handles a pick from the browser. An object without a row is written to the catalogue and
// appended; a known one keeps its row and settings.
void CSNMPPropertyPage::OnMibObject(const QString &name, const QString &objId)
{
    const std::string strName = ToText(name);
    int found = FindRowByPrefix(strName);
    if (found < 0) {
        CRow row;
        row.strName = strName;
        row.strOid = ToText(objId);
        // Must come before AppendRow, which takes the row's strings away by the move.
        CSnmpConfFile(ConfPath()).WriteObjectId(row.strName, row.strOid);
        found = AppendRow(std::move(row), true);
        FitNameColumn();
    }
    // What the user picked is what OK adds: its row, new or known, is ticked and shown.
    QTreeWidgetItem *item = m_pList->topLevelItem(found);
    item->setCheckState(SNMP_COLUMN_NAME, Qt::Checked);
    m_pList->setCurrentItem(item);
    m_pList->scrollToItem(item);
    // Needed for a new row, whose tick was set before it entered the list and so raised no signal.
    SetModified();
    // Forgets the browser, so the next press of the button opens a new one.
    m_pBrowser = nullptr;
}

// A description for a name without a row is dropped. Otherwise it goes into the row and the
// catalogue at once, without marking the sheet as changed.
void CSNMPPropertyPage::OnMibDescription(const QString &name, const QString &description)
{
    const std::string strName = ToText(name);
    const int found = FindRowByPrefix(strName);
    if (found < 0)
        return;
    CRow &row = m_rows[static_cast<size_t>(found)];
    row.bHasDescription = true;
    row.strDescription = ToText(description);
    CSnmpConfFile(ConfPath()).WriteDescription(strName, row.strDescription);
    // The selection has not moved, so the comment box would keep the old text without this call.
    if (m_pList->currentItem() == m_pList->topLevelItem(found))
        OnSelectionChanged();
}

bool CSNMPPropertyPage::OnApply()
{
    CDeviceItem *device = m_pSheet->m_pDevice.Get();
    if (!device)
        return true;
    // Checked before anything is written, so a refusal leaves the device as it was.
    if (const QString problem = m_pSecurity->Problem(); !problem.isEmpty()) {
        m_pSheet->ShowMessage(problem);
        return false;
    }
    // A copy, needed both to see whether anything changed and to restore the device when saving
    // fails.
    const CSnmpSecurity before = device->m_snmpSecurity;
    device->m_snmpSecurity = m_pSecurity->Security();
    const CSnmpSecurity &after = device->m_snmpSecurity;
    const bool changed =
        before.m_nVersion != after.m_nVersion || before.m_strUser != after.m_strUser ||
        before.m_level != after.m_level || before.m_auth != after.m_auth ||
        before.m_strAuthPass != after.m_strAuthPass || before.m_strPrivPass != after.m_strPrivPass;
    // A new device is kept once the map has given it its id.
    if (changed && !m_pSheet->m_bNewDevice && m_pSheet->Hooks().fnSaveSnmpSecurity &&
        !m_pSheet->Hooks().fnSaveSnmpSecurity(*device)) {
        device->m_snmpSecurity = before;
        return false;
    }
    // The device's list is rebuilt from the ticked rows, so unticking an object removes it. This
    // comes after the last point of failure, so a failed save leaves the old objects in place.
    device->RemoveAllSnmpObjects();
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        if (m_pList->topLevelItem(row)->checkState(SNMP_COLUMN_NAME) != Qt::Checked)
            continue;
        const CRow &r = m_rows[static_cast<size_t>(row)];
        device->AddSnmpObject(r.strOid, r.strName, r.settings);
    }
    return true;
}

int CSNMPPropertyPage::HelpTopic() const
{
    return SNMP_SETTINGS_HELP_TOPIC;
}
