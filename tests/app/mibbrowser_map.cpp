// Writes a map with one SNMP device, the test agent on 127.0.0.1 with the read community, for
// the MIB browser screenshots (scripts/mib-browser-shots.sh). Not a test.
//
//   mibbrowser_map <file.ksm>
#include "map/MapFile.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mibbrowser_map <file.ksm>\n");
        return 2;
    }
    CMapModel map;
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = "test-agent";
    device->m_strAddress = "127.0.0.1";
    device->m_strCommunity = "public";
    device->m_nType = 3; // a server
    map.AddHost(device, 0, 600, 80);
    // A maximised frame, so that the host sits at the same place on every run.
    const CFramePlacement placement{{MAP_PLACEMENT_LENGTH, 0, SW_SHOWMAXIMIZED,
                                     static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                     static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), 0, 0,
                                     600, 400}};
    std::string error;
    if (!SaveMapFile(argv[1], map, placement, &error)) {
        std::fprintf(stderr, "mibbrowser_map: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
