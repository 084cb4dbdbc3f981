#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CInterfaceItem;

// What the viewer shows for an interface: its type's name and picture, its status colour and
// the rows of its data dialog. Core only.

// The names of ifType 0 to 32; a type beyond the table reads as its number.
constexpr int IF_TYPE_NAME_COUNT = 33;
const char *InterfaceTypeNameAt(int type); // nullptr outside the table
std::string InterfaceTypeName(int type);

// The picture of an ifType: its icon number (136 for "other", 137 for every type without one
// of its own) and the Qt resource path of its artwork.
constexpr int IF_ICON_DEFAULT = 137;
int InterfaceTypeIcon(int type);
std::string InterfaceIconPath(int icon);
// Every icon number the viewer has artwork for.
std::vector<int> InterfaceIconNumbers();

// 0x00BBGGRR: green both up, orange one of them up, red neither.
constexpr uint32_t IF_COLOUR_UP = 0x0000FF00;
constexpr uint32_t IF_COLOUR_MIXED = 0x000090FF;
constexpr uint32_t IF_COLOUR_DOWN = 0x000000FF;
uint32_t InterfaceStatusColour(int adminStatus, int operStatus);

// The rows of the data dialog: object name and value text, the 22 of ifTable in column order,
// then ifName, ifAlias and the 64-bit octet counters when they were read.
std::vector<std::pair<std::string, std::string>> InterfaceDataRows(const CInterfaceItem &item);
