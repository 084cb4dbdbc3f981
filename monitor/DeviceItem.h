#pragma once

#include "history/DeviceAlerts.h"
#include "monitor/ServiceEntry.h"
#include "monitor/SnmpObjectEntry.h"
#include "platform/Archive.h"
#include "platform/RefObject.h"
#include "snmp/SnmpSecurity.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Status colours, 0x00BBGGRR. Only red counts as down.
constexpr uint32_t STATUS_GREY = 0x818181;   // not polled yet
constexpr uint32_t STATUS_GREEN = 0x00FF00;  // answers, every service answers
constexpr uint32_t STATUS_YELLOW = 0x00FFFF; // answers, some services fail
constexpr uint32_t STATUS_PURPLE = 0x800080; // answers the echo, every service fails
constexpr uint32_t STATUS_RED = 0x0000FF;    // down

// Device types; the numbers are stored in map files and index the device icons.
constexpr int32_t DEVICE_WORKSTATION = 0;
constexpr int32_t DEVICE_HOST = 1;
constexpr int32_t DEVICE_SERVER = 2;
constexpr int32_t DEVICE_ROUTER = 3;
constexpr int32_t DEVICE_BRIDGE = 4;
constexpr int32_t DEVICE_HUB = 5;
constexpr int32_t DEVICE_LANBOX = 6;
constexpr int32_t DEVICE_SUBNET = 7;
constexpr int32_t DEVICE_PRINTER = 8;
constexpr int DEVICE_TYPE_COUNT = 9;
constexpr std::array<const char *, DEVICE_TYPE_COUNT> DEVICE_TYPE_NAMES = {
    "Workstation", "Host", "Server", "Router", "Bridge", "Hub", "Lanbox", "Subnet", "Printer"};

// The name of a type; a type read from a damaged file is outside the table and gets "".
inline const char *DeviceTypeName(int32_t type)
{
    return type >= 0 && type < DEVICE_TYPE_COUNT ? DEVICE_TYPE_NAMES[static_cast<size_t>(type)]
                                                 : "";
}

// All ones: the address has not been resolved (or could not be).
constexpr uint32_t DEVICE_ADDRESS_UNRESOLVED = 0xFFFFFFFF;
constexpr uint32_t DEVICE_NO_PERF_TICK = 0xFFFFFFFF;

// Loading refuses more entries than this in one device: far beyond any real device, and it
// keeps a damaged count from looping over millions of empty reads.
constexpr int32_t DEVICE_MAX_SERVICES = 65536;
constexpr int32_t DEVICE_MAX_SNMP_OBJECTS = 65536;

// One monitored device: what the user configured and what monitoring last found. The map's
// devices live on the user-interface thread; the poll thread works on a deep copy, so copies
// never share services or SNMP records. Not locked.
class CDeviceItem : public CRefObject
{
public:
    // A device the user adds starts with the program's default SNMP community; one read
    // from a file or copied takes its own.
    CDeviceItem();
    explicit CDeviceItem(std::string defaultCommunity);
    CDeviceItem(const CDeviceItem &other);
    CDeviceItem &operator=(const CDeviceItem &other);
    ~CDeviceItem() override;

    // Host name and address as the user sets them: the next poll resolves the address again.
    void SetHostName(const std::string &name);
    void SetAddress(const std::string &address);

    // Empty address text takes the host name; then the dotted reading, else a name lookup
    // (first IPv4 address). An unknown name leaves m_dwAddress all ones.
    void ResolveAddress();

    int GetServiceCount() const { return static_cast<int>(m_services.size()); }
    CServiceEntry *GetService(int index) const;
    CServiceEntry *FindService(int port) const;
    // Appends a new service unless one with that port exists.
    void AddService(const std::string &name, int port, int wasUp);
    // Takes over the settings into an existing service of that port, or holds the entry itself.
    void AttachService(const CRefPtr<CServiceEntry> &entry);
    void RemoveService(int port);
    // Drops every service that did not answer (m_bWasUp 0), keeping the order of the rest.
    void RemoveUnansweredServices();
    void RemoveAllServices();

    int GetSnmpObjectCount() const { return static_cast<int>(m_snmpObjects.size()); }
    CSnmpObjectEntry *GetSnmpObject(int index) const;
    // Index of the first object with exactly this identifier, or -1.
    int FindSnmpObject(const std::string &oid) const;
    // Appends a new object unless the identifier exists; texts are cut to 499 characters.
    void AddSnmpObject(const std::string &oid, const std::string &name,
                       const CSnmpObjectSettings &settings);
    void RemoveAllSnmpObjects();

    // Takes over what a probe of a copy of this device found: status, last response and its
    // time, the response-row tick, the up state of each service of the same port and the
    // last sample of each SNMP object of the same identifier. The configuration stays.
    void MergeProbeResult(const CDeviceItem &result);

    // The device chunk of a map file. Loading expects a freshly constructed device; on a
    // damaged chunk it stops and leaves the archive failed, and the caller discards the device.
    void Serialize(Platform::CArchive &ar) override;

    uint32_t m_dwDiscoveryFlags = 0;
    int32_t m_nNotifyCondition = NOTIFY_NEVER;
    int32_t m_nNotifyMethods = 0;
    uint32_t m_crStatus = STATUS_GREY;
    time32 m_timeStatusSince;
    int32_t m_bFastNetwork = 0;
    uint32_t m_dwAddress = DEVICE_ADDRESS_UNRESOLVED; // network byte order
    std::vector<CRefPtr<CServiceEntry>> m_services;
    std::vector<std::unique_ptr<CSnmpObjectEntry>> m_snmpObjects;
    int32_t m_nDeviceId = 0;
    int32_t m_nType = DEVICE_WORKSTATION;
    std::string m_strHostName;
    std::string m_strAddress;
    std::string m_strCommunity;
    // The SNMP version and v3 user its objects are read with (version 1 and the community
    // above unless set). Not in the map file: kept in the map's history database, the pass
    // phrases in the user's secret store (monitor/DeviceSnmpSettings).
    CSnmpSecurity m_snmpSecurity;
    std::string m_strLastResponse;
    uint32_t m_dwLastPerfTick = DEVICE_NO_PERF_TICK; // not stored
    // Down while every parent drawn on the map is down, so its own notice was held back: the
    // map marks it so that the parent stands out. Not stored and not copied.
    bool m_bUnreachable = false;
    // Changing state too often: its notices are held back and the map marks it. Not
    // stored and not copied.
    bool m_bFlapping = false;
    // The alert values of this device that differ from the program's (ALERT_DEFAULT where
    // they do not); kept in the map's history database. Copied, not stored in the map file.
    CAlertSettings m_alertOverrides = NoAlertOverrides();
    // The alert values the next check is judged by (the monitor sets them before each
    // check; all 0 is the original behaviour), and what the last check's echoes found.
    // Copied, not stored.
    CAlertSettings m_alertEffective;
    CEchoStats m_echoStats;
    // With reminders on: when each SNMP object (by identifier) last told its limit, and
    // whether the last check found one beyond its limit. Copied, not stored.
    std::map<std::string, time32> m_snmpAlarmTimes;
    bool m_bSnmpBeyondLimit = false;

private:
    void CopyFrom(const CDeviceItem &other);
};
