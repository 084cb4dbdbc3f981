/*
 * Shows one device's events as rows and deletes chosen ones from the database. SetDevice keeps the
 * device's id, name and address, and Load then builds the rows. Load also takes a mark, the row
 * count and highest rowid, which Refresh compares to skip reading unchanged events. Rows carry
 * their subject and time as stored, since DeleteEvents needs these bytes as the key while the
 * shown text may differ.
 */
#include "historyviews/EventList.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"
#include "historyviews/HistoryListActions.h"
#include "monitor/DeviceItem.h"

using HistoryViews::FromBytes;

namespace {

constexpr int SUBJECT_ROLE = Qt::UserRole + 2;
constexpr int TIME_ROLE = Qt::UserRole + 3;

QStringList Headers()
{
    return {QStringLiteral("Host") + QStringLiteral(" / ") + QStringLiteral("Sevice"),
            QStringLiteral("Event"), QStringLiteral("Time")};
}

} // namespace

CEventList::CEventList(QWidget *parent)
    : CHistoryList(Headers(), parent)
{
    setObjectName(QStringLiteral("EventList"));
}

void CEventList::SetDevice(CHistoryDatabase *database, const CDeviceItem *device)
{
    if (!database || !device)
        return;
    clear();
    m_pDatabase = database;
    m_nDeviceId = device->m_nDeviceId;
    m_strHostName = device->m_strHostName;
    m_strAddress = device->m_strAddress;
    Load();
}

void CEventList::Clear()
{
    clear();
    m_pDatabase = nullptr;
    m_nLoadedCount = m_nLoadedLast = -1;
}

bool CEventList::ReadMark(std::int64_t *count, std::int64_t *last) const
{
    // An aggregate query gives one row even for a device without events; max(rowid) is then null.
    CHistoryRecordset rs;
    if (!rs.Open(m_pDatabase, "select count(*), max(rowid) from eventdata where device_id = ?",
                 {std::int64_t(m_nDeviceId)}) ||
        rs.IsEOF())
        return false;
    *count = rs.GetFieldInt(0);
    *last = rs.GetFieldInt(1);
    return true;
}

void CEventList::Load()
{
    clear();
    // The mark is read before the rows: an event added between the two queries makes the next
    // Refresh load again, where the other order would miss it. No count is ever -1, so after a
    // failed read the next readable mark differs too.
    if (!ReadMark(&m_nLoadedCount, &m_nLoadedLast))
        m_nLoadedCount = m_nLoadedLast = -1;
    CHistoryRecordset rs;
    if (!rs.Open(m_pDatabase, EventListQuery(m_nDeviceId)))
        return;
    QList<QTreeWidgetItem *> rows;
    rows.reserve(rs.GetRecordCount());
    int row = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const std::string event = rs.GetFieldValue(1);
        const std::string subject = rs.GetFieldValue(0);
        // Polls name the device by its address, placing it by its name: it shows by its name.
        const bool device = !m_strAddress.empty() && subject == m_strAddress;
        QTreeWidgetItem *item =
            NewRow({FromBytes(device ? m_strHostName : subject),
                    event == "Up" ? QStringLiteral("Up") : QStringLiteral("Missed"),
                    FromBytes(rs.GetFieldValue(2))});
        item->setData(0, Qt::UserRole, row++);
        // The bytes as stored find the row again, whatever text they show as.
        item->setData(0, SUBJECT_ROLE, QByteArray::fromStdString(rs.GetFieldValue(0)));
        item->setData(2, TIME_ROLE, QByteArray::fromStdString(rs.GetFieldValue(2)));
        rows << item;
    }
    addTopLevelItems(rows);
}

int CEventList::Refresh()
{
    if (!m_pDatabase)
        return 0;
    std::int64_t count = 0, last = 0;
    // An unreadable mark counts as no change and the present rows stay.
    if (!ReadMark(&count, &last) || (count == m_nLoadedCount && last == m_nLoadedLast))
        return 0;
    Load();
    ApplySort();
    return 1;
}

void CEventList::DeleteEvents()
{
    if (!m_pDatabase)
        return;
    // Each row goes once, also when its statement fails and it stays selected.
    const QList<QTreeWidgetItem *> selected = selectedItems();
    for (QTreeWidgetItem *item : selected) {
        const std::string subject = item->data(0, SUBJECT_ROLE).toByteArray().toStdString();
        const std::string time = item->data(2, TIME_ROLE).toByteArray().toStdString();
        if (!DeleteEvent(*m_pDatabase, m_nDeviceId, subject, time))
            continue;
        delete item;
    }
    // Takes the mark anew, or the next Refresh would see these deletions as a change and load the
    // list again.
    ReadMark(&m_nLoadedCount, &m_nLoadedLast);
}
