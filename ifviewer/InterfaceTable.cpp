/*
 * Reads an agent's interface table through a session and turns the answers into CInterfaceItem
 * records. LoadTable walks the table column by column with get-next and merges the answers by
 * interface index. ReadInterface refreshes one known interface with plain gets, and PollStatus
 * fetches just its two statuses, which ApplyStatus then stores. Failed requests are passed over,
 * so a partly answering agent still yields partly filled items.
 */
#include "InterfaceTable.h"

#include "snmp/SnmpEng.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The identifier's last arc; -1 when it has none.
int LastArc(const char *oid)
{
    // For "1.3.6.1.2.1.2.2.1.2.7" this finds 7. A text without a dot is taken as a single arc.
    const char *dot = std::strrchr(oid, '.');
    const char *arc = dot ? dot + 1 : oid;
    if (*arc < '0' || *arc > '9')
        return -1;
    return CInterfaceItem::LeadingInt(arc);
}

} // namespace

int CInterfaceTable::LoadTable(CSnmpEng &session, std::vector<CInterfaceItem> &items)
{
    char oid[SNMP_OID_TEXT_SIZE];
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;

    std::snprintf(oid, sizeof oid, "%s", IF_NUMBER_OID);
    int count = session.GetObject(oid, result, &type) ? CInterfaceItem::LeadingInt(result) : 0;
    if (count < 0)
        count = 0;
    items.clear();
    // Only the walk is capped. The returned count stays the agent's own number, so it can be
    // larger than items.size().
    const int steps = count < IF_MAX_INTERFACES ? count : IF_MAX_INTERFACES;

    for (int column = 1; column <= IF_COLUMN_COUNT; ++column) {
        char columnOid[64];
        std::snprintf(columnOid, sizeof columnOid, "%s.%d.", IF_ENTRY_OID, column);
        const std::size_t prefix = std::strlen(columnOid);
        // Start from the column itself, without the dot.
        std::snprintf(oid, sizeof oid, "%.*s", static_cast<int>(prefix - 1), columnOid);
        for (int step = 0; step < steps; ++step) {
            // oid is both question and answer: the session replaces it with the identifier it
            // found, and the next step goes on from there. Asking for column 2 gives "...1.2.1",
            // then perhaps "...1.2.5".
            if (!session.GetNextObject(oid, result, &type))
                break;
            // Only rows of this column: the next column's identifiers also begin with the
            // column's text ("...1.1" and "...1.10.1"), so the dot after it counts too.
            if (std::strncmp(oid, columnOid, prefix) != 0)
                break;
            const int index = LastArc(oid);
            if (index < 0)
                break;
            CInterfaceItem *item = nullptr;
            // Rows are matched by index, not by position, so an interface missing from one column
            // does not shift the values of those after it.
            for (CInterfaceItem &existing : items) {
                if (existing.m_nIndex == index) {
                    item = &existing;
                    break;
                }
            }
            if (!item) {
                // At the limit a new interface is skipped but the walk goes on, since later steps
                // may still answer for interfaces already in the list.
                if (static_cast<int>(items.size()) >= IF_MAX_INTERFACES)
                    continue;
                items.emplace_back();
                // Taken after emplace_back, which may move the items; the pointer is not kept
                // beyond this step for the same reason.
                item = &items.back();
                // The index has to come from the identifier, because SetColumn ignores column 1.
                item->m_nIndex = index;
            }
            item->SetColumn(column, result);
        }
    }
    // Version 1 has no 64-bit counters; the newer versions read ifXTable's columns too.
    if (session.GetSecurity().m_nVersion != 0)
        for (CInterfaceItem &item : items)
            LoadExtended(session, item);
    return count;
}

void CInterfaceTable::LoadExtended(CSnmpEng &session, CInterfaceItem &item)
{
    char oid[SNMP_OID_TEXT_SIZE];
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    const std::pair<int, std::string *> columns[] = {{1, &item.m_strName},
                                                     {18, &item.m_strAlias},
                                                     {6, &item.m_strHCInOctets},
                                                     {10, &item.m_strHCOutOctets}};
    for (const auto &[column, field] : columns) {
        std::snprintf(oid, sizeof oid, "%s.%d.%d", IF_X_ENTRY_OID, column, item.m_nIndex);
        // Each column stands alone: one that fails keeps its old text, and a single good answer is
        // enough to set m_bExtended. The item's m_nIndex must be set before the call, as it ends
        // each identifier.
        if (session.GetObject(oid, result, &type)) {
            *field = result;
            item.m_bExtended = true;
        }
    }
}

int CInterfaceTable::ReadInterface(CSnmpEng &session, int index, CInterfaceItem &item)
{
    char oid[SNMP_OID_TEXT_SIZE];
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    int read = 0;
    for (int column = 1; column <= IF_COLUMN_COUNT; ++column) {
        std::snprintf(oid, sizeof oid, "%s.%d.%d", IF_ENTRY_OID, column, index);
        if (!session.GetObject(oid, result, &type))
            continue;
        item.SetColumn(column, result);
        // Column 1 counts too, although SetColumn stores nothing for it, so a full answer gives
        // 22.
        ++read;
    }
    if (session.GetSecurity().m_nVersion != 0) {
        // LoadExtended builds its identifiers from the item, so the index must be in place even
        // when the caller passed a fresh item.
        item.m_nIndex = index;
        LoadExtended(session, item);
    }
    return read;
}

CInterfaceTable::CStatus CInterfaceTable::PollStatus(CSnmpEng &session, int index)
{
    CStatus status;
    char oid[SNMP_OID_TEXT_SIZE];
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    std::snprintf(oid, sizeof oid, "%s.%d.%d", IF_ENTRY_OID, IF_COLUMN_ADMIN_STATUS, index);
    if (session.GetObject(oid, result, &type)) {
        // The flag tells a status that was read as 0 from one that was not read at all.
        status.bAdminRead = 1;
        status.nAdminStatus = CInterfaceItem::LeadingInt(result);
    }
    std::snprintf(oid, sizeof oid, "%s.%d.%d", IF_ENTRY_OID, IF_COLUMN_OPER_STATUS, index);
    if (session.GetObject(oid, result, &type)) {
        status.bOperRead = 1;
        status.nOperStatus = CInterfaceItem::LeadingInt(result);
    }
    return status;
}

void CInterfaceTable::ApplyStatus(CInterfaceItem &item, const CStatus &status)
{
    if (status.bAdminRead)
        item.m_nAdminStatus = status.nAdminStatus;
    if (status.bOperRead)
        item.m_nOperStatus = status.nOperStatus;
}
