// Shows a map monitored with the alert options on, for the screenshots in docs/: a device
// behind a lossy link drawn orange, one whose echoes are lost for one check only still
// green. Not a test: scripts/alerts-shots.sh runs it as root under Xvfb in a network
// namespace of its own with the nft rules and the mail server it needs.
//   alerts_shot map.png options.png sheet.png
#include "app/ProgramOptionsDlg.h"
#include "devicesettings/ItemPropertyAlerts.h"
#include "devicesettings/ItemPropertySheet.h"
#include "history/DeviceAlerts.h"
#include "map/CommandIds.h"
#include "map/KastrelView.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/Settings.h"
#include "tests/map/ShotMap.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

using Platform::CSettings;

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: alerts_shot map.png options.png sheet.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString mapPicture = QString::fromLocal8Bit(argv[1]);
    const QString optionsPicture = QString::fromLocal8Bit(argv[2]);
    const QString sheetPicture = QString::fromLocal8Bit(argv[3]);

    CSettings::WriteDefaultSettings();
    CSettings::SetSetting(CSettings::PollOpt, 4u << 16 | 1u);
    CSettings::SetSetting(CSettings::TimeOut, 300);
    CSettings::SetPollAll(true);
    // A log window tall enough for the notices of a round.
    CSettings::SetSetting(CSettings::LOGPOS, 220);
    CSettings::SetMailSettings("127.0.0.1", "ops@campus.test", "kastrel@campus.test");
    CAlertSettings alerts;
    alerts.Set(CAlertSettings::EchoCount, 5);
    alerts.Set(CAlertSettings::LossLimit, 40);
    alerts.Set(CAlertSettings::ConfirmDown, 3);
    alerts.Set(CAlertSettings::RetrySeconds, 1);
    alerts.Set(CAlertSettings::RemindMinutes, 30);
    WriteProgramAlertSettings(alerts);

    CShotMap shot(QStringLiteral("campus.ksm"), 1000, 700);
    CMainFrame &frame = shot.frame;
    CKastrelView *view = shot.view;

    struct CShotHost
    {
        const char *name;
        const char *address;
    };
    const CShotHost hosts[] = {
        {"gateway", "127.0.0.1"}, {"router-2", "127.0.0.2"}, {"server-3", "127.0.0.3"}};
    QTimer::singleShot(500, [&] {
        for (const CShotHost &host : hosts) {
            CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
            device->SetHostName(host.name);
            device->SetAddress(host.address);
            device->m_nNotifyCondition = NOTIFY_DOWN;
            device->m_nNotifyMethods = NOTIFY_MAIL;
            view->AddDevice(device, 0);
        }
        view->OnCommand(ID_MONITOR);
    });
    // Two periods: the first check of each, the confirming checks of server-3, one more.
    QTimer::singleShot(9500, [&] {
        frame.grab().save(mapPicture);
        view->OnCommand(ID_MONITOR);

        // On the heap: the timers below outlive this call.
        auto *options = new CProgramOptionsDlg(nullptr, &frame);
        options->show();
        QTimer::singleShot(300, [&, options] {
            options->grab().save(optionsPicture);
            options->close();
            auto *sheet = new CItemPropertySheet(QStringLiteral("Properties"), &frame);
            CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
            device->SetHostName("router-2");
            device->m_alertOverrides.Set(CAlertSettings::LatencyLimit, 150);
            device->m_alertOverrides.Set(CAlertSettings::ConfirmDown, 5);
            sheet->m_pDevice = device;
            sheet->Tabs()->setCurrentWidget(sheet->Alerts());
            sheet->show();
            QTimer::singleShot(300, [&, sheet] {
                sheet->grab().save(sheetPicture);
                sheet->close();
                QTimer::singleShot(1500, &app, &QApplication::quit);
            });
        });
    });
    return app.exec();
}
