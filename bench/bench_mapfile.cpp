// Writing and reading a large map: a canvas of many top-level objects (mostly hosts whose devices
// have two services and an SNMP object, plus lines, texts in their own fonts, rectangles, circles
// and groups of hosts), saved to a file and stored into a memory archive, then loaded into a
// fresh canvas and read back from memory. Prints milliseconds per pass and objects per second
// (every object counted, group members too), the file size, and checks that what was read back
// has as many objects as were written and stores to the same bytes again.
//
//   bench_mapfile [objects] [repetitions]      (default 10000 top-level objects, 5 passes)

#include "map/MapCanvas.h"
#include "map/MapCircle.h"
#include "map/MapFile.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"
#include "platform/DurableFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Out of every 20 top-level objects: 12 hosts, 3 lines, 2 texts, a rectangle, a circle and a
// group of GROUP_HOSTS hosts.
constexpr int MIX_PERIOD = 20;
constexpr int GROUP_HOSTS = 4;
// Hosts sit on a grid over the map area, wrapping round when it is full.
constexpr int GRID_COLUMNS = 50;
constexpr int GRID_ROWS = 40;

constexpr uint32_t COLOURS[] = {STATUS_GREY, STATUS_GREEN, STATUS_YELLOW, STATUS_PURPLE,
                                STATUS_RED};

CRefPtr<CDeviceItem> NewDevice(int n)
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

CMapHost *NewHost(int n, int x, int y)
{
    auto *host = new CMapHost;
    host->SetRect(CoordRect(x, y, x + MAP_HOST_SIZE, y + MAP_HOST_SIZE));
    host->SetDevice(NewDevice(n));
    return host;
}

CMapObject *NewObject(int i, int &hostNumber)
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
int CountAll(const std::vector<CMapObject *> &objects)
{
    int count = 0;
    for (const CMapObject *object : objects) {
        ++count;
        if (object->GetType() == MAPOBJ_GROUP)
            count += CountAll(static_cast<const CMapGroup *>(object)->m_children);
    }
    return count;
}

// Runs pass repetitions times (setup untimed before each); returns the median in ms.
double Time(int repetitions, const std::function<void()> &setup, const std::function<void()> &pass)
{
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        setup();
        QElapsedTimer timer;
        timer.start();
        pass();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The aim the figures are held to.
constexpr double AIM_OBJECTS_PER_SECOND = 1e6;

void Report(const char *what, double ms, int objects)
{
    const double rate = objects / (ms / 1000.0);
    std::printf("%s\n  median %8.2f ms  %10.0f objects/s\n  ratio to 1 M objects/s: %.2f\n", what,
                ms, rate, rate / AIM_OBJECTS_PER_SECOND);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    CMapCanvas canvas;
    int hostNumber = 1;
    for (int i = 0; i < count; ++i)
        canvas.AppendObject(NewObject(i, hostNumber));
    canvas.SetNextDeviceId(hostNumber);
    const int topLevel = canvas.GetObjectCount();
    const int all = CountAll(canvas.Objects());
    std::printf("map: %d top-level objects, %d objects in all (each group and each member once), "
                "%d hosts; median of %d passes a figure\n\n",
                topLevel, all, canvas.GetHostCount(), repetitions);

    CFramePlacement placement{
        {MAP_PLACEMENT_LENGTH, 0, SW_SHOWNORMAL, 0, 0, 0, 0, 10, 10, 810, 610}};
    QTemporaryDir dir;
    const std::string path = dir.filePath("bench.ksm").toStdString();
    std::string error;
    bool ok = true;

    // Writing.
    Report("SaveMapFile",
           Time(
               repetitions, [] {},
               [&] { ok = SaveMapFile(path, canvas.Model(), placement, &error) && ok; }),
           all);
    std::string record;
    Report("WriteMapRecord (memory)",
           Time(
               repetitions, [] {},
               [&] {
                   Platform::CArchive ar;
                   WriteMapRecord(ar, canvas.Model(), placement);
                   record = ar.TakeBuffer();
               }),
           all);
    // The durable commit alone, the floor under SaveMapFile: the same bytes through the
    // file it writes (write, fsync, rename) with nothing to serialise.
    const std::string floorPath = dir.filePath("floor.ksm").toStdString();
    Report("CDurableFile of the same bytes (the disk's part of SaveMapFile)",
           Time(
               repetitions, [] {},
               [&] {
                   Platform::CDurableFile file(floorPath);
                   std::string why;
                   ok = file.Write(record.data(), record.size(), &why) && file.Commit(&why) && ok;
               }),
           all);
    std::printf("file size %lld bytes (%.1f MB), %.0f bytes an object; memory record %zu bytes\n",
                static_cast<long long>(QFileInfo(QString::fromStdString(path)).size()),
                static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / 1e6,
                static_cast<double>(record.size()) / all, record.size());

    // Reading, each pass into a fresh canvas (made and destroyed outside the timing).
    std::unique_ptr<CMapCanvas> loaded;
    CFramePlacement readPlacement{};
    MapReadResult fileResult = MapReadResult::Ok, memoryResult = MapReadResult::Ok;
    const auto fresh = [&] {
        loaded.reset();
        loaded = std::make_unique<CMapCanvas>();
    };
    Report("LoadMapFile",
           Time(repetitions, fresh,
                [&] {
                    const MapReadResult r =
                        LoadMapFile(path, loaded->Model(), readPlacement, &error);
                    if (r != MapReadResult::Ok)
                        fileResult = r;
                }),
           all);
    const bool fileCountOk =
        loaded->GetObjectCount() == topLevel && CountAll(loaded->Objects()) == all;
    Report("ReadMapRecord (memory)",
           Time(repetitions, fresh,
                [&] {
                    Platform::CArchive ar(record.data(), record.size());
                    const MapReadResult r =
                        ReadMapRecord(ar, loaded->Model(), readPlacement, &error);
                    if (r != MapReadResult::Ok)
                        memoryResult = r;
                }),
           all);
    const bool memoryCountOk = loaded->GetObjectCount() == topLevel &&
                               CountAll(loaded->Objects()) == all &&
                               loaded->GetHostCount() == canvas.GetHostCount();

    // What was read stores to the very bytes it was read from.
    Platform::CArchive again;
    WriteMapRecord(again, loaded->Model(), readPlacement);
    const bool sameBytes = again.Buffer() == record;

    ok = ok && fileResult == MapReadResult::Ok && memoryResult == MapReadResult::Ok &&
         fileCountOk && memoryCountOk && sameBytes;
    std::printf("read back: file %s, memory %s, %d top-level objects, %d in all; stored again: "
                "%s\n",
                fileCountOk ? "count ok" : "COUNT WRONG",
                memoryCountOk ? "count ok" : "COUNT WRONG", loaded->GetObjectCount(),
                CountAll(loaded->Objects()), sameBytes ? "same bytes" : "BYTES DIFFER");
    if (!ok)
        std::printf("FAILED %s\n", error.c_str());
    return ok ? 0 : 1;
}
