#pragma once

#include "web/StatusBoard.h"

#include <ctime>
#include <string>
#include <vector>

// The history the status page reads: a device's series of one item with the graph panel's
// statistics, and the recent events of the monitored maps. Each call opens its own
// connection to the map's history database, so it runs on whichever server thread asks
// while the monitor keeps writing on its own.
namespace WebHistory {

// At most this many points go to a page per series: a longer series is thinned to the
// smallest and largest sample of each of half as many time slices, which keeps its shape.
constexpr size_t SERIES_MAX_POINTS = 4000;
// At most this many events per answer.
constexpr int EVENTS_MAX = 1000;

// The series as JSON; from/to of 0 means the whole history. False with error when the item
// is not one of the device's or the database cannot be read.
bool SeriesJson(const CBoardMap &map, const CBoardDevice &device, const std::string &itemName,
                std::time_t from, std::time_t to, std::time_t now, std::string *json,
                std::string *error);

// Status changes at or after since, oldest first, of one device (device non-null) or every
// device of the maps, as a JSON array.
std::string EventsJson(const std::vector<CBoardMap> &maps,
                       const std::vector<CBoardDevice> &devices, std::time_t since,
                       const CBoardDevice *device, int limit);

} // namespace WebHistory
