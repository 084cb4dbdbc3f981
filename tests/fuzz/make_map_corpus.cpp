// Writes the seed maps of the map reader's fuzz target with the program's own map writer:
// make_map_corpus <folder>. Built on demand (target make_map_corpus of the main build); the
// maps it wrote are committed under tests/fuzz/corpus-map.

#include "map/MapArrow.h"
#include "map/MapCircle.h"
#include "map/MapFile.h"
#include "map/MapFont.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapModel.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "monitor/DeviceItem.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

// The device id is drawn from the given map, so the host belongs in that same map. Nothing here
// frees or keeps the device or the host. The caller gets a plain pointer and must pass it on to
// AppendObject or AddChild.
CMapHost *NewHost(CMapModel &map, const char *name, const char *address, int x, int y)
{
    auto *device = new CDeviceItem;
    device->m_strHostName = name;
    device->m_strAddress = address;
    device->m_nDeviceId = map.NextDeviceId();
    auto *host = new CMapHost;
    host->SetRect(CoordRect(x, y, x + MAP_HOST_SIZE, y + MAP_HOST_SIZE));
    host->SetDevice(device);
    return host;
}

// T needs a default constructor and SetRect. The object comes back as its own type and not as a
// base pointer, so callers can still set fields such as m_nPattern before they append it.
template<typename T>
T *NewBox(const CoordRect &rect)
{
    auto *object = new T;
    object->SetRect(rect);
    return object;
}

CFramePlacement Placement()
{
    CFramePlacement placement{};
    // The array is sized by MAP_PLACEMENT_WORDS, so too many values would not compile, while too
    // few would silently leave zeros at the end. The last four words describe a 640 by 480 frame
    // at the origin.
    const uint32_t words[MAP_PLACEMENT_WORDS] = {MAP_PLACEMENT_LENGTH,
                                                 0,
                                                 SW_SHOWNORMAL,
                                                 0xFFFFFFFF,
                                                 0xFFFFFFFF,
                                                 0xFFFFFFFF,
                                                 0xFFFFFFFF,
                                                 0,
                                                 0,
                                                 640,
                                                 480};
    for (int i = 0; i < MAP_PLACEMENT_WORDS; ++i)
        placement.words[i] = words[i];
    return placement;
}

// One host has services and an SNMP object and the other gets none, so the seed holds both a
// filled and a bare device record.
void Hosts(CMapModel &map)
{
    CMapHost *server = NewHost(map, "server", "127.0.0.1", 15, 15);
    server->GetDevice()->m_nType = DEVICE_SERVER;
    server->GetDevice()->m_strCommunity = "public";
    server->GetDevice()->AddService("smtp", 25, 1);
    server->GetDevice()->AddService("domain", 53, 0);
    CSnmpObjectSettings settings;
    server->GetDevice()->AddSnmpObject("1.3.6.1.2.1.1.3.0", "sysUpTime", settings);
    map.AppendObject(server);
    map.AppendObject(NewHost(map, "printer", "127.0.0.2", 62, 15));
    server->SetSelected(1);
}

void Shapes(CMapModel &map)
{
    auto *rect = NewBox<CMapRect>(CoordRect(400, 250, 575, 385));
    rect->m_bFilled = 1;
    rect->m_nPattern = HS_DIAGCROSS;
    rect->m_crColor = 0x0000FF;
    map.AppendObject(rect);
    auto *circle = NewBox<CMapCircle>(CoordRect(100, 100, 180, 160));
    circle->m_nBorderWidth = 3;
    circle->m_bBackLayer = 1;
    map.AppendObject(circle);
}

// The rectangles hold end points and not an ordered box: the line goes from y 701 up to 87, and
// the arrow from x 240 back to 40.
void Lines(CMapModel &map)
{
    auto *line = NewBox<CMapLine>(CoordRect(33, 701, 919, 87));
    line->m_nWidth = 4;
    line->m_nStyle = PS_DASH;
    map.AppendObject(line);
    auto *arrow = NewBox<CMapArrow>(CoordRect(240, 160, 40, 120));
    arrow->m_nHeadPlacement = 1;
    map.AppendObject(arrow);
}

// The first text gets a font of its own and the second keeps what its constructor gave it, so both
// forms of the record are written.
void Texts(CMapModel &map)
{
    auto *text = NewBox<CMapText>(CoordRect(123, 457, 301, 479));
    text->m_strText = "server room";
    text->m_pFont = std::make_unique<CMapFont>();
    text->m_pFont->m_strFaceName = "Sans Serif";
    text->m_pFont->m_nHeight = -11;
    text->m_pFont->m_nWeight = 700;
    map.AppendObject(text);
    map.AppendObject(NewBox<CMapText>(CoordRect(10, 300, 90, 320)));
}

// The inner group is complete before it becomes a child of the outer one, which gives the seed two
// levels of nesting. Each tracker rectangle is assigned after SetGrouped, so the value given here
// is the one that stays.
void Groups(CMapModel &map)
{
    auto *inner = new CMapGroup;
    inner->AddChild(NewBox<CMapRect>(CoordRect(650, 520, 700, 560)));
    inner->AddChild(NewHost(map, "gamma", "127.0.0.3", 710, 530));
    inner->SetGrouped(1);
    inner->m_tracker.m_rect = CoordRect(640, 510, 760, 580);
    auto *outer = new CMapGroup;
    outer->AddChild(NewHost(map, "delta", "127.0.0.4", 610, 610));
    outer->AddChild(inner);
    outer->SetGrouped(1);
    outer->m_tracker.m_rect = CoordRect(600, 500, 800, 660);
    map.AppendObject(outer);
}

// Every call starts from an empty map, so no seed depends on another. The zoom is set after the
// filling, because the fill functions give their coordinates for zoom 1.
bool Write(const std::string &path, const std::function<void(CMapModel &)> &fill, int zoom = 1)
{
    CMapModel map;
    fill(map);
    map.SetZoom(zoom);
    std::string error;
    if (!SaveMapFile(path, map, Placement(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_map_corpus <folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + '/';
    bool ok = Write(folder + "empty.ksm", [](CMapModel &) {});
    // The call stands to the left of "&& ok" so that it runs even after an earlier failure. With
    // the operands swapped, one seed that cannot be written would skip all later ones.
    ok = Write(folder + "hosts.ksm", Hosts) && ok;
    ok = Write(folder + "shapes.ksm", Shapes) && ok;
    ok = Write(folder + "lines.ksm", Lines) && ok;
    ok = Write(folder + "texts.ksm", Texts) && ok;
    ok = Write(folder + "groups.ksm", Groups) && ok;
    ok = Write(
             folder + "everything-at-zoom-4.ksm",
             [](CMapModel &map) {
                 Hosts(map);
                 Shapes(map);
                 Lines(map);
                 Texts(map);
                 Groups(map);
             },
             4) &&
         ok;
    return ok ? 0 : 1;
}
