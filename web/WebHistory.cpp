/*
 * Turns what a map's history database holds into JSON for the status page: one item's series with
 * its statistics, or the status events of one or several maps. SeriesJson picks the item, lets the
 * graph loader feed a series builder and writes the result, its points thinned by AppendPoints.
 * EventsJson queries the maps one after the other and merges their rows by time. No state is kept
 * between calls. An unreadable database makes SeriesJson fail, while EventsJson just goes on
 * without that map.
 */
#include "web/WebHistory.h"

#include "history/GraphLoader.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecordset.h"
#include "web/WebText.h"

#include <algorithm>
#include <cmath>
#include <map>

using WebText::JsonString;

namespace WebHistory {

namespace {

// A finite number as JSON (the statistics are 32-bit floats).
std::string Number(double value)
{
    // JSON has no notation for NaN or infinity; null keeps the rest of the answer parseable.
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    // %.4f under the C locale: the program never changes LC_NUMERIC from "C".
    std::string out = text;
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}

// An empty path counts as a failure without an attempt to open it. error may be null, for a caller
// that needs no text.
bool OpenDatabase(const CBoardMap &map, CHistoryDatabase &database, std::string *error)
{
    if (map.strDatabasePath.empty() || !database.Open(map.strDatabasePath)) {
        if (error)
            *error = "the history database cannot be read";
        return false;
    }
    return true;
}

// Points of the series between first and last, thinned to the smallest and largest value
// of each time slice when there are more than the page takes.
void AppendPoints(const CGraphSeries &series, std::string &out)
{
    const size_t n = series.Size();
    // Writes [time,value,flag], the flag being 1 for an answered sample. The comma test works
    // because out ends in '[' only before the first point: the caller has just opened the array,
    // and each point closes with ']'.
    auto point = [&](size_t i) {
        if (out.back() != '[')
            out += ',';
        out += '[';
        out += std::to_string(series.GetTime(i));
        out += ',';
        out += Number(series.GetValue(i));
        out += series.IsAnswered(i) ? ",1]" : ",0]";
    };
    if (n <= SERIES_MAX_POINTS) {
        for (size_t i = 0; i < n; ++i)
            point(i);
        return;
    }
    // A slice gives up to two points, so 4000 allowed points make 2000 slices. The + 1 in the span
    // puts the last sample inside the final slice.
    const size_t slices = SERIES_MAX_POINTS / 2;
    const std::int64_t start = series.GetTime(0);
    const std::int64_t span = std::max<std::int64_t>(1, series.GetTime(n - 1) - start + 1);
    size_t i = 0;
    for (size_t slice = 0; slice < slices && i < n; ++slice) {
        // With a span of 20000 seconds the first slice ends at start + 10 and the second at start
        // + 20. Multiplying before dividing spreads the remainder over the slices.
        const std::int64_t end = start + span * std::int64_t(slice + 1) / std::int64_t(slices);
        size_t low = i, high = i;
        // The final slice takes whatever is left, whatever its time, so no sample at the end is
        // dropped.
        for (; i < n && (series.GetTime(i) < end || slice + 1 == slices); ++i) {
            if (series.GetValue(i) < series.GetValue(low))
                low = i;
            if (series.GetValue(i) > series.GetValue(high))
                high = i;
        }
        // When i has not moved, the sample there belongs to a later slice; without this test it
        // would be written here and again in its own slice.
        if (i == low && low == high && (low >= n || series.GetTime(low) >= end))
            continue; // an empty slice
        // The two go out in the order they were recorded, so the array stays in time order. A
        // slice of equal values gives one point.
        point(std::min(low, high));
        if (low != high)
            point(std::max(low, high));
    }
}

} // namespace

// json is written only after the series has loaded, so a false return leaves it as it was. Neither
// json nor error may be null.
bool SeriesJson(const CBoardMap &map, const CBoardDevice &device, const std::string &itemName,
                std::time_t from, std::time_t to, std::time_t now, std::string *json,
                std::string *error)
{
    const CGraphItem *item = nullptr;
    for (const CGraphItem &candidate : device.items) {
        // An empty name asks for the ICMP item, any other must match exactly; the first match
        // wins.
        if (itemName.empty() ? candidate.m_nItem == GRAPH_ITEM_ICMP
                             : candidate.m_strName == itemName) {
            item = &candidate;
            break;
        }
    }
    if (!item) {
        *error = "the device has no such item";
        return false;
    }
    CHistoryDatabase database([](const std::string &) {});
    if (!OpenDatabase(map, database, error))
        return false;

    CGraphRange range;
    // With both bounds 0 the range stays as CGraphRange sets it up. With only from given it ends
    // at now; with only to given it starts at time 0.
    if (from != 0 || to != 0) {
        range.m_bAutomatic = 0;
        range.m_timeStart = from;
        range.m_timeEnd = to != 0 ? to : now;
    }
    CGraphSeriesBuilder builder(item->m_nItem, item->m_nDataMode, range);
    if (!CGraphLoader::Load(&database, device.nDeviceId, *item, &builder)) {
        *error = "the history database cannot be read";
        return false;
    }
    CGraphStatistics statistics;
    CGraphRange shown;
    // Finish comes after Load has fed the builder. The bounds written below are those in shown,
    // not the ones asked for.
    builder.Finish(now, &statistics, &shown);
    const CGraphSeries &series = builder.GetSeries();

    std::string &out = *json;
    out = "{\"device\":" + JsonString(device.strName) + ",\"item\":" + JsonString(item->m_strName);
    out += ",\"kind\":";
    out += item->m_nItem == GRAPH_ITEM_ICMP      ? "\"icmp\""
           : item->m_nItem == GRAPH_ITEM_SERVICE ? "\"service\""
                                                 : "\"snmp\"";
    out += ",\"from\":" + JsonString(WebText::IsoLocalTime(shown.m_timeStart));
    out += ",\"to\":" + JsonString(WebText::IsoLocalTime(shown.m_timeEnd));
    out += ",\"start\":" + std::to_string(shown.m_timeStart);
    out += ",\"end\":" + std::to_string(shown.m_timeEnd);
    out += ",\"minimum\":" + Number(shown.m_fMinimum);
    out += ",\"maximum\":" + Number(shown.m_fMaximum);
    out += ",\"count\":" + std::to_string(series.Size());
    out += ",\"statistics\":{";
    if (item->m_nItem == GRAPH_ITEM_SERVICE) {
        // Down and up time in seconds, shares of up and down events.
        out += "\"down\":" + Number(statistics.m_fMinimum);
        out += ",\"up\":" + Number(statistics.m_fMaximum);
        out += ",\"upShare\":" + Number(statistics.m_fAverage);
        out += ",\"downShare\":" + Number(statistics.m_fMissed);
    } else {
        out += "\"minimum\":" + Number(statistics.m_fMinimum);
        out += ",\"maximum\":" + Number(statistics.m_fMaximum);
        out += ",\"average\":" + Number(statistics.m_fAverage);
        out += ",\"missed\":" + Number(statistics.m_fMissed);
    }
    out += "},\"points\":[";
    AppendPoints(series, out);
    out += "]}";
    return true;
}

// The limit applies to each map's query and again to the merged list: two maps and a limit of 100
// give up to 200 rows, of which the oldest 100 are then dropped.
std::string EventsJson(const std::vector<CBoardMap> &maps,
                       const std::vector<CBoardDevice> &devices, std::time_t since,
                       const CBoardDevice *device, int limit)
{
    struct CEvent
    {
        std::string time, name, subject, event;
        int map = 0;
    };
    std::vector<CEvent> events;
    // The limit goes into the query as text, not as a bound value, so it is brought into range
    // first.
    limit = std::clamp(limit, 1, EVENTS_MAX);
    const std::string sinceText = WebText::HistoryTime(since);
    for (int m = 0; m < int(maps.size()); ++m) {
        if (device && device->nMap != m)
            continue;
        // Device ids are matched within one map only, so the table is built anew for each. An
        // event whose id is not listed gets an empty name.
        std::map<int, std::string> names;
        for (const CBoardDevice &d : devices) {
            if (d.nMap == m)
                names[d.nDeviceId] = d.strName;
        }
        CHistoryDatabase database([](const std::string &) {});
        if (!OpenDatabase(maps[size_t(m)], database, nullptr))
            continue;
        // The newest first, so the limit keeps the most recent ones.
        std::string sql = "select device_id, sevice, event_des, event_time from eventdata "
                          "where event_time >= ?";
        std::vector<HistoryValue> values{sinceText};
        if (device) {
            sql += " and device_id = ?";
            values.emplace_back(std::int64_t(device->nDeviceId));
        }
        sql += " order by event_time desc, rowid desc limit " + std::to_string(limit);
        CHistoryRecordset rows;
        if (!rows.Open(&database, sql, values))
            continue;
        const size_t first = events.size();
        for (rows.MoveFirst(); !rows.IsEOF(); rows.MoveNext()) {
            const int id = std::atoi(rows.GetFieldValue(0).c_str());
            const auto name = names.find(id);
            events.push_back({rows.GetFieldValue(3),
                              name != names.end() ? name->second : std::string(),
                              rows.GetFieldValue(1), rows.GetFieldValue(2), m});
        }
        // Oldest first, in the order written within a second.
        std::reverse(events.begin() + std::ptrdiff_t(first), events.end());
    }
    // Times are compared as stored text, so the order rests on their format sorting as the times
    // do. The stable sort leaves events of the same time in map order and, within a map, in the
    // order written.
    std::stable_sort(events.begin(), events.end(),
                     [](const CEvent &a, const CEvent &b) { return a.time < b.time; });
    if (int(events.size()) > limit)
        events.erase(events.begin(), events.end() - limit);

    std::string out = "[";
    for (const CEvent &event : events) {
        if (out.size() > 1)
            out += ',';
        std::time_t time = 0;
        out += "{\"map\":" + std::to_string(event.map);
        out += ",\"device\":" + JsonString(event.name);
        out += ",\"subject\":" + JsonString(event.subject);
        out += ",\"event\":" + JsonString(event.event);
        // A stored time that cannot be parsed goes out as it stands, so the event is not lost.
        out += ",\"time\":" +
               (WebText::ParseTime(event.time, &time) ? JsonString(WebText::IsoLocalTime(time))
                                                      : JsonString(event.time));
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace WebHistory
