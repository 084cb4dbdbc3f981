#pragma once

#include "snmp/SnmpSecurity.h"

#include <string>
#include <vector>

class CDeviceItem;
class CHistoryDatabase;

// Where a device's SNMP version and v3 user live, since the map file has no room for them:
// a table of the map's history database keyed by device id ("snmpsecurity", made when first
// needed, so a database without it reads as every device on version 1), and the two pass
// phrases in the user's secret store (Platform::CSecretStore), never in the database. Runs on
// the user-interface thread, which owns the database.
namespace DeviceSnmpSettings {

constexpr const char *TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS snmpsecurity (device_id INTEGER PRIMARY KEY, version INTEGER, "
    "snmp_user VARCHAR(255), seclevel INTEGER, authproto VARCHAR(16), privproto VARCHAR(16), "
    "context VARCHAR(255))";

// Writes the device's settings; a device back on version 1 loses its row. The pass phrases go
// to the secret store under SecretAccount. 1 on success, else 0 with error set.
int Save(CHistoryDatabase &database, const CDeviceItem &device, std::string *error = nullptr);
// Reads the device's settings (and its pass phrases) into m_snmpSecurity; a device without a
// row keeps version 1. 1 when a row was read.
int Load(CHistoryDatabase &database, CDeviceItem &device);
// The same for every device of a map in one query, as a map is opened; returns how many
// devices had a row.
int LoadAll(CHistoryDatabase &database, const std::vector<CDeviceItem *> &devices);

// "snmpv3 <address or host> <user> auth|priv": the account of one pass phrase, the same on
// every map that holds the agent.
std::string SecretAccount(const CDeviceItem &device, const CSnmpSecurity &security,
                          const char *kind);

} // namespace DeviceSnmpSettings
