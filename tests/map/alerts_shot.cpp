// Shows a map monitored with the alert options on, for the screenshots in docs/: a device
// behind a lossy link drawn orange, one whose echoes are lost for one check only still
// green. Not a test: scripts/alerts-shots.sh runs it as root under Xvfb in a network
// namespace of its own with the nft rules and the mail server it needs.
//   alerts_shot map.png options.png sheet.png
#include "app/MainFrame.h"
#include "app/ProgramOptionsDlg.h"
#include "devicesettings/ItemPropertyAlerts.h"
#include "devicesettings/ItemPropertySheet.h"
#include "history/DeviceAlerts.h"
#include "history/KastrelDoc.h"
#include "map/ChildFrame.h"
#include "map/CommandIds.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "monitor/DeviceItem.h"
#include "monitor/MapMonitor.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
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

    QTemporaryDir program;
    QDir(program.path()).mkpath(QStringLiteral("data"));
    QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), program.filePath("data/Sklarin.mdb"));

    CKastrelServices services;
    services.fnAskSave = [](QWidget *, const QString &) { return int(QMessageBox::No); };
    CMainFrame frame;
    frame.resize(1000, 700);
    frame.move(0, 0);
    frame.show();
    auto document = std::make_unique<CKastrelDoc>(program.path().toStdString() + '/');
    document->OnNewDocument("campus.ksm");
    auto *view = new CKastrelView(std::move(document), &frame, services);
    view->SetTitle(QStringLiteral("campus.ksm"));
    auto *child = new CChildFrame;
    child->SetView(view);
    frame.GetMdiArea()->addSubWindow(child);
    child->showMaximized();
    frame.GetMdiArea()->setActiveSubWindow(child);

    struct CHostSpec
    {
        const char *name;
        const char *address;
    };
    const CHostSpec hosts[] = {
        {"gateway", "127.0.0.1"}, {"router-2", "127.0.0.2"}, {"server-3", "127.0.0.3"}};
    QTimer::singleShot(500, [&] {
        for (const CHostSpec &spec : hosts) {
            CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
            device->SetHostName(spec.name);
            device->SetAddress(spec.address);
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
