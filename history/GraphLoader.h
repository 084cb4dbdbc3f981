#pragma once

#include "history/GraphSeries.h"

#include <ctime>
#include <string>
#include <vector>

class CHistoryDatabase;

// One history item of a device as the graph panel lists it.
struct CGraphItem
{
    int m_nItem = GRAPH_ITEM_ICMP;
    // The name the item list shows and the settings row is keyed by.
    std::string m_strName;
    // The service's or the SNMP object's name the rows are stored under.
    std::string m_strSubject;
    int m_nDataMode = 0;
};

// Reads an item's rows from the history database into a series builder, with one indexed
// query per item, stepping the engine's rows straight into the arrays. Reads and writes the
// item's settings row. Core only; user-interface thread.
class CGraphLoader
{
public:
    // The persettings row of the device and item: 1 with *range filled, 0 when there is
    // none (or the query failed, which has been reported).
    static int ReadSettings(CHistoryDatabase *database, int deviceId, const std::string &itemName,
                            CGraphRange *range);
    // Replaces the row by one holding range. 1 when both statements ran.
    static int SaveSettings(CHistoryDatabase *database, int deviceId, const std::string &itemName,
                            const CGraphRange &range);

    // Every row of the item. 1 when the query ran (failures have been reported).
    static int Load(CHistoryDatabase *database, int deviceId, const CGraphItem &item,
                    CGraphSeriesBuilder *builder);
    // The rows written since the builder's last one (same time text or later, leaving out
    // those it has read already). 1 when the query ran; *added counts the rows read.
    static int LoadNewer(CHistoryDatabase *database, int deviceId, const CGraphItem &item,
                         CGraphSeriesBuilder *builder, int *added = nullptr);

    // The band of the echo time item: each check's fastest and slowest echo, in time order
    // (checks without an answer left out). 1 when the query ran or there is nothing yet.
    struct CEchoBandPoint
    {
        std::time_t time = 0;
        double dMin = 0;
        double dMax = 0;
    };
    static int LoadEchoBand(CHistoryDatabase *database, int deviceId,
                            std::vector<CEchoBandPoint> *band);
};
