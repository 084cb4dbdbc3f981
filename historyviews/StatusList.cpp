/*
 * Fills a history list with one row for the device and one for each of its services, deriving a
 * status word and a picture from the fields of the device record. ShowDevice rebuilds everything
 * on each call and then restores the user's sort. The state images have to be set before it,
 * because AddRow takes the icon when it creates the row.
 */
#include "historyviews/StatusList.h"

#include "historyviews/HistoryListActions.h"
#include "monitor/DeviceItem.h"

using HistoryViews::FromBytes;

namespace {

constexpr int IMAGE_ROLE = Qt::UserRole + 1;

QStringList Headers()
{
    return {QStringLiteral("Host") + QStringLiteral(" / ") + QStringLiteral("Sevice"),
            QStringLiteral("Status"), QStringLiteral("Last Respond Time")};
}

} // namespace

CStatusList::CStatusList(QWidget *parent)
    : CHistoryList(Headers(), parent)
{
    setObjectName(QStringLiteral("StatusList"));
}

void CStatusList::AddRow(const QString &subject, const QString &status, const QString &time,
                         int image)
{
    QTreeWidgetItem *item = NewRow({subject, status, time});
    const int row = topLevelItemCount();
    // The row's number at insertion, which stays with the item when sorting moves it.
    item->setData(0, Qt::UserRole, row);
    item->setData(0, IMAGE_ROLE, image);
    // Without a matching picture the row has no icon, but the number stored above still tells its
    // state.
    if (image >= 0 && image < int(m_arrImages.size()))
        item->setIcon(0, m_arrImages[std::size_t(image)]);
    addTopLevelItem(item);
}

void CStatusList::ShowDevice(const CDeviceItem *device)
{
    clear();
    if (!device)
        return;
    QString status;
    int image = IMAGE_UNKNOWN;
    // Red wins over an earlier answer: such a device shows "Missed" together with its last
    // response time. A device that is not red and never answered keeps an empty status and the
    // unknown picture.
    if (device->m_crStatus == STATUS_RED) {
        status = QStringLiteral("Missed");
        image = IMAGE_MISSED;
    } else if (!device->m_strLastResponse.empty()) {
        status = QStringLiteral("Up");
        image = IMAGE_UP;
    }
    AddRow(FromBytes(device->m_strHostName), status, FromBytes(device->m_strLastResponse), image);
    for (const auto &service : device->m_services) {
        QString serviceStatus;
        int serviceImage = IMAGE_UNKNOWN;
        // A service without a last up time stays blank and unknown, whatever m_bWasUp holds.
        if (!service->m_strLastUp.empty()) {
            serviceStatus =
                service->m_bWasUp == 1 ? QStringLiteral("Up") : QStringLiteral("Missed");
            serviceImage = service->m_bWasUp == 1 ? IMAGE_UP : IMAGE_MISSED;
        }
        AddRow(FromBytes(service->m_strName), serviceStatus, FromBytes(service->m_strLastUp),
               serviceImage);
    }
    // Has to follow the last AddRow, as rows added later would not be sorted in.
    ApplySort();
}

int CStatusList::GetRowImage(int row) const
{
    // Reads the item now at that position, so the answer stays right after a sort; a row out of
    // range gives -1.
    const QTreeWidgetItem *item = topLevelItem(row);
    return item ? item->data(0, IMAGE_ROLE).toInt() : -1;
}
