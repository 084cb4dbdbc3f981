/*
 * Builds a fresh list on each call from a device's effective alert settings, services and SNMP
 * objects; nothing is kept between calls.
 */
#include "monitor/GraphItems.h"

#include "monitor/DeviceItem.h"
#include "monitor/ServiceEntry.h"
#include "monitor/SnmpObjectEntry.h"

namespace {

constexpr const char ICMP_ITEM_NAME[] = "ICMP echo time";
constexpr const char SERVICE_ITEM_SUFFIX[] = " status";
constexpr const char ECHO_LOSS_ITEM_NAME[] = "Echo loss";
constexpr const char ECHO_BAND_ITEM_NAME[] = "Echo time band";

} // namespace

std::vector<CGraphItem> GraphItemsOf(const CDeviceItem *device)
{
    std::vector<CGraphItem> items;
    items.push_back({GRAPH_ITEM_ICMP, ICMP_ITEM_NAME, std::string(), 0});
    if (!device)
        return items;
    // Checked with several echoes: their loss and the spread of their times.
    if (device->m_alertEffective.Get(CAlertSettings::EchoCount) > 1) {
        // An echo count of 3 adds both items and a count of 1 neither, so the first service lands
        // at index 3 or 1.
        items.push_back({GRAPH_ITEM_ECHO_LOSS, ECHO_LOSS_ITEM_NAME, std::string(), 0});
        items.push_back({GRAPH_ITEM_ECHO_BAND, ECHO_BAND_ITEM_NAME, std::string(), 0});
    }
    // A service named "web" is listed as "web status", with the bare "web" passed along as the
    // third value.
    for (const auto &service : device->m_services)
        items.push_back(
            {GRAPH_ITEM_SERVICE, service->m_strName + SERVICE_ITEM_SUFFIX, service->m_strName, 0});
    for (const auto &object : device->m_snmpObjects)
        items.push_back({GRAPH_ITEM_SNMP, object->szName, object->szName, object->nDataMode});
    return items;
}
