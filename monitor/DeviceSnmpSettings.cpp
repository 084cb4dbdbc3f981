/*
 * Splits a device's SNMP security between a database row and the secret store, and joins the two
 * again on loading. Saving and loading both build the account name with SecretAccount from the
 * agent's address or host name and the user, so a pass phrase is found again only while these stay
 * the same. Loading puts the devices on their defaults first and then overwrites those that have a
 * row.
 */
#include "monitor/DeviceSnmpSettings.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordset.h"
#include "monitor/DeviceItem.h"
#include "platform/SecretStore.h"

#include <unordered_map>

namespace DeviceSnmpSettings {

namespace {

// The same preference as in CDeviceItem::ResolveAddress: the host name stands in only while the
// address text is empty.
const std::string &AgentName(const CDeviceItem &device)
{
    return device.m_strAddress.empty() ? device.m_strHostName : device.m_strAddress;
}

} // namespace

std::string SecretAccount(const CDeviceItem &device, const CSnmpSecurity &security,
                          const char *kind)
{
    return SnmpSecurityText::SecretAccount(AgentName(device), security.m_strUser, kind);
}

int Save(CHistoryDatabase &database, const CDeviceItem &device, std::string *error)
{
    const CSnmpSecurity &s = device.m_snmpSecurity;
    // Run on each save, which costs little once the table exists; the DELETE below needs the table
    // as much as the INSERT does.
    if (!database.Execute(TABLE_SQL)) {
        if (error)
            *error = database.GetLastErrorText();
        return 0;
    }
    const int64_t nId = device.m_nDeviceId;
    // Version 0 is what a device without a row gets on loading, so removing the row stores it.
    // Deleting a row that was not there succeeds as well.
    if (s.m_nVersion == 0) {
        const int ok = database.Execute("DELETE FROM snmpsecurity WHERE device_id = ?", {nId});
        if (!ok && error)
            *error = database.GetLastErrorText();
        return ok;
    }
    // device_id is the primary key, so saving again replaces the device's row instead of adding a
    // second one.
    if (!database.Execute("INSERT OR REPLACE INTO snmpsecurity (device_id, version, snmp_user, "
                          "seclevel, authproto, privproto, context) VALUES (?, ?, ?, ?, ?, ?, ?)",
                          {nId, int64_t(s.m_nVersion), s.m_strUser, int64_t(s.m_level),
                           std::string(SnmpSecurityText::AuthName(s.m_auth)),
                           std::string(SnmpSecurityText::PrivName(s.m_priv)), s.m_strContext})) {
        if (error)
            *error = database.GetLastErrorText();
        return 0;
    }
    // Pass phrases belong to version 3 alone; for other versions the row is all there is to write.
    if (s.m_nVersion != 3)
        return 1;
    // An empty pass phrase clears what was kept: the level no longer needs it.
    const std::pair<const char *, const std::string *> passes[] = {{"auth", &s.m_strAuthPass},
                                                                   {"priv", &s.m_strPrivPass}};
    for (const auto &[kind, pass] : passes) {
        const std::string account = SecretAccount(device, s, kind);
        if (pass->empty()) {
            Platform::CSecretStore::Clear(account);
        } else if (!Platform::CSecretStore::Store(account, *pass, error)) {
            // The row, and the first phrase if the second one failed, stay written: a 0 does not
            // mean that nothing was changed.
            return 0;
        }
    }
    return 1;
}

namespace {

// The community comes from the device and not from the table, so FromRow, which starts from this,
// carries it too.
CSnmpSecurity Default(const CDeviceItem &device)
{
    CSnmpSecurity security;
    security.m_strCommunity = device.m_strCommunity;
    return security;
}

// The settings of the recordset's current row (version, user, level, protocols and context
// after the device id), with the pass phrases of a v3 user.
CSnmpSecurity FromRow(const CHistoryRecordset &rows, const CDeviceItem &device)
{
    // Column 0 is the device id, so the version is column 1 and the context column 6.
    constexpr int first = 1;
    CSnmpSecurity security = Default(device);
    const int nVersion = int(rows.GetFieldInt(first));
    // Only 1 and 3 are accepted from the table; a stored 2 or 7 reads as 0. The level below is
    // treated alike, with 5 falling back to NoAuthNoPriv.
    security.m_nVersion = nVersion == 1 || nVersion == 3 ? nVersion : 0;
    security.m_strUser = rows.GetFieldValue(first + 1);
    const int nLevel = int(rows.GetFieldInt(first + 2));
    security.m_level = nLevel == 1   ? SnmpSecurityLevel::AuthNoPriv
                       : nLevel == 2 ? SnmpSecurityLevel::AuthPriv
                                     : SnmpSecurityLevel::NoAuthNoPriv;
    SnmpSecurityText::ParseAuth(rows.GetFieldValue(first + 3), security.m_auth);
    SnmpSecurityText::ParsePriv(rows.GetFieldValue(first + 4), security.m_priv);
    security.m_strContext = rows.GetFieldValue(first + 5);
    // The user must be set by now, as it is part of the account name. The lookup results are not
    // tested, so a row whose phrase cannot be found still counts as read.
    if (security.m_nVersion == 3) {
        Platform::CSecretStore::Lookup(SecretAccount(device, security, "auth"),
                                       security.m_strAuthPass);
        Platform::CSecretStore::Lookup(SecretAccount(device, security, "priv"),
                                       security.m_strPrivPass);
    }
    return security;
}

} // namespace

int LoadAll(CHistoryDatabase &database, const std::vector<CDeviceItem *> &devices)
{
    std::unordered_map<int64_t, CDeviceItem *> byId;
    byId.reserve(devices.size());
    for (CDeviceItem *device : devices) {
        device->m_snmpSecurity = Default(*device);
        // emplace keeps the first device of an id; a second one with the same id stays on the
        // defaults set above.
        byId.emplace(device->m_nDeviceId, device);
    }
    // A database from before the table reads as every device on version 1. The table is not
    // made by reading: a map shown read-only (another process monitors it) cannot write.
    CHistoryRecordset rows;
    // The 0 returned here looks the same as an empty table, and in both cases the devices are left
    // on their defaults.
    if (!HasHistoryTable(&database, "snmpsecurity") ||
        !rows.Open(&database, "SELECT device_id, version, snmp_user, seclevel, authproto, "
                              "privproto, context FROM snmpsecurity"))
        return 0;
    int read = 0;
    for (; !rows.IsEOF(); rows.MoveNext()) {
        const auto it = byId.find(rows.GetFieldInt(0));
        if (it == byId.end())
            continue; // a device no longer on the map
        it->second->m_snmpSecurity = FromRow(rows, *it->second);
        ++read;
    }
    return read;
}

int Load(CHistoryDatabase &database, CDeviceItem &device)
{
    // The query has no filter, so the whole table is read and rows of other devices are passed
    // over. The primary key limits the result to 0 or 1.
    return LoadAll(database, {&device});
}

} // namespace DeviceSnmpSettings
