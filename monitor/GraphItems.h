#pragma once

#include "history/GraphLoader.h"

#include <vector>

class CDeviceItem;

// The history items a device has graphs of, in the order the graph panel lists them: the
// echo time, each service's state, each SNMP object. Null gives the echo time alone.
std::vector<CGraphItem> GraphItemsOf(const CDeviceItem *device);
