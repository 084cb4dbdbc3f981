#pragma once

// The benchmark map: many top-level objects, mostly hosts whose devices have two services and
// an SNMP object, plus lines, texts in their own fonts, rectangles, circles and groups of hosts.
// Shared by the map file and map opening benchmarks.

#include "bench/BenchMemory.h"
#include "map/MapCircle.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "monitor/DeviceItem.h"

#include <QFont>

#include <memory>
#include <string>
#include <vector>

namespace MapBench {

// Out of every 20 top-level objects: 12 hosts, 3 lines, 2 texts, a rectangle, a circle and a
// group of GROUP_HOSTS hosts.
constexpr int MIX_PERIOD = 20;
constexpr int GROUP_HOSTS = 4;
// Hosts sit on a grid over the map area, wrapping round when it is full.
constexpr int GRID_COLUMNS = 50;
constexpr int GRID_ROWS = 40;

constexpr uint32_t COLOURS[] = {STATUS_GREY, STATUS_GREEN, STATUS_YELLOW, STATUS_PURPLE,
                                STATUS_RED};

inline CRefPtr<CDeviceItem> NewDevice(int n)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_nDeviceId = n;
    device->m_strHostName = "host" + std::to_string(n) + ".lan.example";
    device->m_strAddress = "10." + std::to_string(n >> 16 & 255) + "." +
                           std::to_string(n >> 8 & 255) + "." + std::to_string(n & 255);
    device->m_strCommunity = "public";
    device->m_nType = n % DEVICE_TYPE_COUNT;
    device->m_crStatus = COLOURS[n % 5];
    device->m_nNotifyCondition = NOTIFY_DOWN;
    device->m_nNotifyMethods = NOTIFY_LOG;
    device->AddService("http", 80, 1);
    device->AddService("ssh", 22, n % 3 != 0);
    CSnmpObjectSettings settings;
    settings.m_nNotifyCondition = NOTIFY_DOWN;
    settings.nDataMode = SNMP_MODE_RATE;
    device->AddSnmpObject("1.3.6.1.2.1.2.2.1.10.1", "ifInOctets.1", settings);
    return device;
}

inline CMapHost *NewHost(int n, int x, int y)
{
    auto *host = new CMapHost;
    host->SetRect(CoordRect(x, y, x + MAP_HOST_SIZE, y + MAP_HOST_SIZE));
    host->SetDevice(NewDevice(n));
    return host;
}

inline CMapObject *NewObject(int i, int &hostNumber)
{
    const int cell = i % (GRID_COLUMNS * GRID_ROWS);
    const int x = 15 + (cell % GRID_COLUMNS) * 39, y = 15 + (cell / GRID_COLUMNS) * 47;
    switch (i % MIX_PERIOD) {
    case 12:
    case 13:
    case 14: {
        auto *line = new CMapLine;
        line->SetRect(CoordRect(x + 16, y + 16, x + 55, y + 63 - (i % 3) * 47));
        line->m_nWidth = 1 + i % 4;
        line->m_nStyle = i % 5;
        return line;
    }
    case 15:
    case 16: {
        auto *text = new CMapText;
        text->SetRect(CoordRect(x, y, x + 120, y + 30));
        text->m_strText = "Floor " + std::to_string(i / MIX_PERIOD) + ", wiring closet B";
        QFont font(i % 2 ? "DejaVu Sans" : "DejaVu Serif", 8 + i % 7);
        font.setBold(i % 3 == 0);
        font.setItalic(i % 4 == 0);
        text->m_pFont = std::make_unique<CMapFont>(font);
        text->m_nFormat = static_cast<int32_t>(DT_CENTER | DT_WORDBREAK);
        return text;
    }
    case 17:
    case 18: {
        CMapRect *shape = i % MIX_PERIOD == 17 ? new CMapRect : new CMapCircle;
        shape->SetRect(CoordRect(x, y, x + 80, y + 60));
        shape->m_nBorderWidth = 1 + i % 3;
        shape->m_bFilled = i % 2;
        shape->m_nPattern = i % 3 ? MAP_PATTERN_SOLID : HS_CROSS;
        shape->m_crColor = 0x336699;
        shape->m_bBackLayer = 1;
        return shape;
    }
    case 19: {
        auto *group = new CMapGroup;
        group->SetRect(CoordRect(x, y, x + 40 * GROUP_HOSTS, y + 50));
        for (int h = 0; h < GROUP_HOSTS; ++h)
            group->AddChild(NewHost(hostNumber++, x + h * 40, y));
        group->m_nTopology = TOPOLOGY_STAR;
        group->m_strCentreName = group->GetChild(0)->GetDevice()->m_strHostName;
        group->SetGrouped(1);
        return group;
    }
    default:
        return NewHost(hostNumber++, x, y);
    }
}

// Every object of the map, group members included.
inline int CountAll(const std::vector<CMapObject *> &objects)
{
    int count = 0;
    for (const CMapObject *object : objects) {
        ++count;
        if (object->GetType() == MAPOBJ_GROUP)
            count += CountAll(static_cast<const CMapGroup *>(object)->m_children);
    }
    return count;
}

} // namespace MapBench
