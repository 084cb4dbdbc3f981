// Writes the map of the status page screenshots (scripts/status-shots.sh): a router, a web
// server and a printer on the namespace's own loopback, spread over the canvas, and settings
// of a short period so the headless monitor shows their states at once. Not a test.
//
//   statuspage_map <file.ksm>     (settings into $XDG_CONFIG_HOME/Korrimat)
#include "map/MapFile.h"
#include "map/MapHost.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

using Platform::CSettings;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: statuspage_map <file.ksm>\n");
        return 2;
    }
    // The registry's machine hive must exist before the first setting is written.
    const QString config = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Korrimat");
    QDir().mkpath(config);
    QFile machine(config + QStringLiteral("/HKEY_LOCAL_MACHINE.reg"));
    if (!machine.exists() && (!machine.open(QIODevice::WriteOnly) || machine.write("REGEDIT4\n\n") < 0)) {
        std::fprintf(stderr, "statuspage_map: cannot write the machine hive\n");
        return 1;
    }
    machine.close();
    CSettings::WriteDefaultSettings();
    // Every device every two seconds, a short echo time-out.
    CSettings::SetSetting(CSettings::PollOpt, uint32_t(2) << 16 | 1);
    CSettings::SetSetting(CSettings::TimeOut, 300);
    CSettings::SetPollAll(true);

    const struct
    {
        const char *name, *address;
        int type, x, y;
    } devices[] = {
        {"router", "127.0.0.1", DEVICE_ROUTER, 40, 40},
        {"web", "127.0.0.2", DEVICE_SERVER, 240, 40},
        {"printer", "127.0.0.3", DEVICE_PRINTER, 140, 170},
    };
    CMapModel map;
    int id = 1;
    for (const auto &d : devices) {
        CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
        device->m_strHostName = d.name;
        device->m_strAddress = d.address;
        device->m_nDeviceId = id++;
        device->m_nType = d.type;
        auto *host = new CMapHost;
        host->SetRect(CoordRect(d.x, d.y, d.x + MAP_HOST_SIZE, d.y + MAP_HOST_SIZE));
        host->SetDevice(device);
        host->m_crColor = 0;
        map.AppendObject(host);
    }
    map.SetNextDeviceId(id);
    map.SetHostCount(id - 1);
    // A normal frame of a fixed size, so the host sits at the same place on every run.
    const CFramePlacement placement{{MAP_PLACEMENT_LENGTH, 0, SW_SHOWNORMAL,
                                     static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                     static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), 0, 0,
                                     420, 300}};
    std::string error;
    if (!SaveMapFile(argv[1], map, placement, &error)) {
        std::fprintf(stderr, "statuspage_map: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
