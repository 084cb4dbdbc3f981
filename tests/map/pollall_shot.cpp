// Shows a large map monitored with every device checked each period, the round in the status
// bar, for the screenshot in docs/. Not a test: run it as root under Xvfb in a network
// namespace of its own, where echoes to 127.0.1.0/24 are dropped (every tenth device):
//   unshare --net --mount --propagation private sh -c 'ip link set lo up &&
//     nft add table ip shot && nft add chain ip shot in "{ type filter hook input priority 0; }" &&
//     nft add rule ip shot in ip daddr & 255.0.255.0 == 127.0.1.0 icmp type echo-request drop &&
//     xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/pollall_shot docs/pollall-round.png'
#include "map/CommandIds.h"
#include "map/KastrelView.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/Settings.h"
#include "tests/map/ShotMap.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <cstdio>

using Platform::CSettings;

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pollall_shot picture.png [devices]\n");
        return 2;
    }
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString picture = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;

    CSettings::WriteDefaultSettings();
    CSettings::SetSetting(CSettings::PollOpt, 12u << 16 | 1u);
    CSettings::SetSetting(CSettings::TimeOut, 200);
    CSettings::SetPollAll(true);

    CShotMap shot(QStringLiteral("campus.ksm"), 1260, 1000);
    CMainFrame &frame = shot.frame;
    CKastrelView *view = shot.view;

    QTimer::singleShot(500, [&] {
        for (int i = 0; i < count; ++i) {
            CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
            char name[32];
            std::snprintf(name, sizeof name, "host-%03d", i + 1);
            device->SetHostName(name);
            const int net = i % 10 == 9 ? 1 : 0;
            device->SetAddress("127." + std::to_string(i / 250 + 1) + '.' + std::to_string(net) +
                               '.' + std::to_string(i % 250 + 1));
            view->AddDevice(device, 0);
        }
        view->OnCommand(ID_ZOOM_OUT);
        view->OnCommand(ID_MONITOR);
    });
    // Mid-way through the second round: the first one done, the next under way.
    bool taken = false;
    QObject::connect(view->GetMonitor(), &CMapMonitor::RoundChanged, [&] {
        CMapMonitor *monitor = view->GetMonitor();
        if (taken || monitor->GetLastRoundMs() < 0 ||
            monitor->GetRoundChecked() < monitor->GetRoundTotal() / 3 ||
            monitor->GetRoundChecked() >= monitor->GetRoundTotal())
            return;
        taken = true;
        // The status bar shows the figures once the batch's events are through.
        QTimer::singleShot(0, [&] {
            frame.grab().save(picture);
            view->OnCommand(ID_MONITOR);
            QTimer::singleShot(1000, &app, &QApplication::quit);
        });
    });
    return app.exec();
}
