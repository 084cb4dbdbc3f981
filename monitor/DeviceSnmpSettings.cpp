#include "monitor/DeviceSnmpSettings.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecordset.h"
#include "monitor/DeviceItem.h"
#include "platform/SecretStore.h"

namespace DeviceSnmpSettings {

namespace {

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
    if (!database.Execute(TABLE_SQL)) {
        if (error)
            *error = database.GetLastErrorText();
        return 0;
    }
    const int64_t nId = device.m_nDeviceId;
    if (s.m_nVersion == 0) {
        const int ok = database.Execute("DELETE FROM snmpsecurity WHERE device_id = ?", {nId});
        if (!ok && error)
            *error = database.GetLastErrorText();
        return ok;
    }
    if (!database.Execute("INSERT OR REPLACE INTO snmpsecurity (device_id, version, snmp_user, "
                          "seclevel, authproto, privproto, context) VALUES (?, ?, ?, ?, ?, ?, ?)",
                          {nId, int64_t(s.m_nVersion), s.m_strUser, int64_t(s.m_level),
                           std::string(SnmpSecurityText::AuthName(s.m_auth)),
                           std::string(SnmpSecurityText::PrivName(s.m_priv)), s.m_strContext})) {
        if (error)
            *error = database.GetLastErrorText();
        return 0;
    }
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
            return 0;
        }
    }
    return 1;
}

int Load(CHistoryDatabase &database, CDeviceItem &device)
{
    CSnmpSecurity security;
    security.m_strCommunity = device.m_strCommunity;
    // A database from before the table has none: every device reads as version 1. It is
    // not made here: a map shown read-only (another process monitors it) cannot write.
    CHistoryRecordset table;
    if (!table.Open(&database,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'snmpsecurity'") ||
        table.IsEOF()) {
        device.m_snmpSecurity = security;
        return 0;
    }
    CHistoryRecordset rows;
    if (!rows.Open(&database,
                   "SELECT version, snmp_user, seclevel, authproto, privproto, context FROM "
                   "snmpsecurity WHERE device_id = ?",
                   {int64_t(device.m_nDeviceId)}) ||
        rows.IsEOF()) {
        device.m_snmpSecurity = security;
        return 0;
    }
    const int nVersion = int(rows.GetFieldInt(0));
    security.m_nVersion = nVersion == 1 || nVersion == 3 ? nVersion : 0;
    security.m_strUser = rows.GetFieldValue(1);
    const int nLevel = int(rows.GetFieldInt(2));
    security.m_level = nLevel == 1   ? SnmpSecurityLevel::AuthNoPriv
                       : nLevel == 2 ? SnmpSecurityLevel::AuthPriv
                                     : SnmpSecurityLevel::NoAuthNoPriv;
    SnmpSecurityText::ParseAuth(rows.GetFieldValue(3), security.m_auth);
    SnmpSecurityText::ParsePriv(rows.GetFieldValue(4), security.m_priv);
    security.m_strContext = rows.GetFieldValue(5);
    if (security.m_nVersion == 3) {
        Platform::CSecretStore::Lookup(SecretAccount(device, security, "auth"),
                                       security.m_strAuthPass);
        Platform::CSecretStore::Lookup(SecretAccount(device, security, "priv"),
                                       security.m_strPrivPass);
    }
    device.m_snmpSecurity = std::move(security);
    return 1;
}

} // namespace DeviceSnmpSettings
