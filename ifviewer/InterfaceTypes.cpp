/*
 * Turns an interface's raw numbers into what the viewer displays: type names, icon numbers and
 * paths, a status colour and the rows of the data dialog. Everything is looked up in constant
 * tables or computed from the arguments, so the functions share no changing state and can be
 * called in any order. InterfaceDataRows joins the pieces, using the type names and the number
 * format defined here.
 */
#include "InterfaceTypes.h"

#include "InterfaceItem.h"

#include <charconv>

namespace {

// The position is the ifType value, so the order must not change: entry 6 is "ethernet-csmacd". A
// new name needs IF_TYPE_NAME_COUNT raised with it.
constexpr const char *TYPE_NAMES[IF_TYPE_NAME_COUNT] = {
    "none",
    "other",
    "regular1822",
    "hdh1822",
    "ddn-x25",
    "rfc877-x25",
    "ethernet-csmacd",
    "iso88023-csmacd",
    "iso88024-tokenBus",
    "iso88025-tokenRing",
    "iso88026-man",
    "starLan",
    "proteon-10Mbit",
    "proteon-80Mbit",
    "hyperchannel",
    "fddi",
    "lapb",
    "sdlc",
    "ds1(T-1)",
    "e1",
    "basicISDN",
    "primaryISDN",
    "propPointToPointSerial",
    "ppp",
    "softwareLoopback",
    "eon",
    "ethernet-3Mbit",
    "nsip",
    "slip",
    "ultra",
    "ds3",
    "sip",
    "frame-relay",
};

struct TypeIcon
{
    int type;
    int icon;
};

// Types without an entry, such as 0, 8, 10 and 25, get IF_ICON_DEFAULT. A number added here also
// needs artwork under the path InterfaceIconPath builds.
constexpr TypeIcon TYPE_ICONS[] = {
    {1, 136},  {2, 139},  {3, 140},  {4, 172},  {5, 173},  {6, 141},  {7, 158},  {9, 142},
    {11, 163}, {12, 162}, {13, 159}, {14, 171}, {15, 147}, {16, 169}, {17, 168}, {18, 166},
    {19, 167}, {20, 164}, {21, 165}, {22, 149}, {23, 148}, {24, 155}, {26, 146},
};

// "%.0f" as the C library rounds it (half to even), without the user's locale.
std::string Number(double value)
{
    // The largest double has 309 digits before the point, so 400 characters hold every value with
    // its sign. to_chars writes no terminating zero, hence the string built from two pointers.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}

} // namespace

const char *InterfaceTypeNameAt(int type)
{
    return type >= 0 && type < IF_TYPE_NAME_COUNT ? TYPE_NAMES[type] : nullptr;
}

std::string InterfaceTypeName(int type)
{
    // Type 24 gives "softwareLoopback"; type 53 lies beyond the table and gives "53".
    const char *name = InterfaceTypeNameAt(type);
    return name ? std::string(name) : std::to_string(type);
}

int InterfaceTypeIcon(int type)
{
    for (const TypeIcon &entry : TYPE_ICONS) {
        if (entry.type == type)
            return entry.icon;
    }
    return IF_ICON_DEFAULT;
}

std::string InterfaceIconPath(int icon)
{
    return ":/dovrik/iftype-" + std::to_string(icon) + ".svg";
}

std::vector<int> InterfaceIconNumbers()
{
    // The default comes first because no entry of TYPE_ICONS carries it.
    std::vector<int> icons{IF_ICON_DEFAULT};
    for (const TypeIcon &entry : TYPE_ICONS)
        icons.push_back(entry.icon);
    return icons;
}

uint32_t InterfaceStatusColour(int adminStatus, int operStatus)
{
    // Every status other than 1 counts as not up, including 0 for one never read. Admin 1 with
    // oper 2 gives the mixed colour.
    const bool adminUp = adminStatus == IF_STATUS_UP;
    const bool operUp = operStatus == IF_STATUS_UP;
    if (adminUp && operUp)
        return IF_COLOUR_UP;
    if (adminUp || operUp)
        return IF_COLOUR_MIXED;
    return IF_COLOUR_DOWN;
}

std::vector<std::pair<std::string, std::string>> InterfaceDataRows(const CInterfaceItem &item)
{
    static constexpr const char *COUNTER_NAMES[11] = {
        "ifInOctets",      "ifInUcastPkts",     "ifInNUcastPkts", "ifInDiscards",
        "ifInErrors",      "ifInUnknownProtos", "ifOutOctets",    "ifOutUcastPkts",
        "ifOutNUcastPkts", "ifOutDiscards",     "ifOutErrors",
    };
    auto status = [](int value) { return std::string(value == IF_STATUS_UP ? "Up" : "Down"); };
    std::vector<std::pair<std::string, std::string>> rows{
        {"ifIndex", std::to_string(item.m_nIndex)},
        {"ifDescr", item.m_strDescription},
        {"ifType", InterfaceTypeName(item.m_nType)},
        {"ifMtu", std::to_string(item.m_nMtu)},
        {"ifSpeed", Number(item.m_dSpeed)},
        {"ifPhysAddress", item.m_strPhysAddress},
        {"ifAdminStatus", status(item.m_nAdminStatus)},
        {"ifOperStatus", status(item.m_nOperStatus)},
        {"ifLastChange", item.m_strLastChange},
    };
    // m_dCounters[i] holds column 10 + i, so the names must stay in column order: index 0 is
    // ifInOctets, index 10 ifOutErrors.
    for (int i = 0; i < 11; ++i)
        rows.emplace_back(COUNTER_NAMES[i], Number(item.m_dCounters[i]));
    rows.emplace_back("ifOutQLen", Number(item.m_dOutQLen));
    rows.emplace_back("ifSpecific", item.m_strSpecific);
    // The rows so far number 9 + 11 + 2 = 22. These four come last, so the positions of the others
    // are the same with or without them.
    if (item.m_bExtended) {
        rows.emplace_back("ifName", item.m_strName);
        rows.emplace_back("ifAlias", item.m_strAlias);
        rows.emplace_back("ifHCInOctets", item.m_strHCInOctets);
        rows.emplace_back("ifHCOutOctets", item.m_strHCOutOctets);
    }
    return rows;
}
