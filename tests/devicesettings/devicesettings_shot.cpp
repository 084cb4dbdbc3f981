// Shows the device sheet's pages, the SNMP Settings dialog, the drawing dialogs and a map
// with one group per topology, and saves a picture of each into the folder given on the
// command line. Not a test: run it under Xvfb (see README.md, "Screenshots").
#include "devicesettings/ItemPropertyGeneral.h"
#include "devicesettings/ItemPropertyService.h"
#include "devicesettings/ItemPropertySheet.h"
#include "devicesettings/SnmpPropertyPage.h"
#include "devicesettings/SnmpSettingsDlg.h"
#include "map/DrawingDialogs.h"
#include "map/MapCanvas.h"
#include "map/MapFont.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapText.h"
#include "monitor/DeviceItem.h"
#include "monitor/ServiceEntry.h"
#include "tests/common/TestPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Target folder for the pictures, without a trailing slash since Save adds one. main sets it
// before the first Save.
QString g_outDir;

// Shows the window, lets its events run, then writes what the widget itself draws to a file.
// grab() renders the widget rather than the screen, so a window lying over it does not spoil the
// picture.
void Save(QWidget *window, const QString &name)
{
    window->show();
    window->raise();
    // Twenty rounds of 20 ms give layout, polish and paint events at least 400 ms; a grab straight
    // after show() could catch a half laid out window.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    window->grab().save(g_outDir + "/" + name);
}

// Writes the bytes as they are: without QIODevice::Text the "\r\n" in the catalogues below stays
// unchanged on each platform.
void WriteFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// Builds a map host around a device of its own. The device's reference moves into the host, and
// the host goes back as a plain pointer that main hands to a group.
CMapHost *NewHost(const std::string &name, int type, uint32_t status)
{
    auto *host = new CMapHost;
    host->SetRect(CoordRect(0, 0, 32, 32));
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    device->m_nType = type;
    device->m_crStatus = status;
    host->SetDevice(std::move(device));
    return host;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The argument is decoded with the local 8-bit encoding, so a folder name outside ASCII works;
    // without one the pictures go to "docs" under the working directory.
    g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(g_outDir);
    // The catalogues live here and vanish with the folder when main ends, so it is declared before
    // the dialogs that use the paths.
    QTemporaryDir dir;
    WriteFile(dir.filePath("services.ini"),
              "21,ftp\r\n25,smtp\r\n53,dns\r\n80,http\r\n110,pop3\r\n161,snmp\r\n443,https\r\n");
    // One section per object: its name, its OID under obj and an optional comment under des. The
    // last section leaves des out.
    WriteFile(dir.filePath("snmpconf.ini"),
              "[sysUpTime.0]\r\nobj=1.3.6.1.2.1.1.3.0\r\ndes=The time since the network "
              "management portion of the system was last re-initialized.\r\n"
              "[ifInOctets.2]\r\nobj=1.3.6.1.2.1.2.2.1.10.2\r\ndes=The total number of octets "
              "received on the interface.\r\n"
              "[hrSystemProcesses.0]\r\nobj=1.3.6.1.2.1.25.1.6.0\r\n");

    CDeviceSheetHooks hooks;
    hooks.strServicesPath = dir.filePath("services.ini").toStdString();
    hooks.strSnmpConfPath = dir.filePath("snmpconf.ini").toStdString();
    // Declared at the level of main because hooks and the drawing dialogs keep its address while
    // they are open.
    CTestPrompts prompts;
    hooks.pPrompts = &prompts;
    // The page offers Add SNMP Object as with the program's browser; nothing is picked here.
    hooks.fnOpenSnmpPicker = [](QWidget *, const CSnmpPickerRequest &,
                                CSnmpPickerReplies) -> QWidget * { return nullptr; };

    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "mailhost";
    device->m_strAddress = "127.0.0.1";
    device->m_strCommunity = "public";
    device->m_nType = DEVICE_SERVER;
    device->m_crStatus = STATUS_GREEN;
    device->m_nNotifyCondition = NOTIFY_BOTH;
    device->m_nNotifyMethods = NOTIFY_MAIL | NOTIFY_SPEECH;
    // The third argument is the service's state: 1 shows as "on", 0 as "down".
    device->AddService("smtp", 25, 1);
    device->AddService("pop3", 110, 0);
    // Index 0 is smtp, the first service added, so the two services differ in their notification.
    device->GetService(0)->m_nNotifyCondition = NOTIFY_DOWN;
    CSnmpObjectSettings settings;
    settings.m_nNotifyCondition = 1;
    settings.fMaximum = 1000.0f;
    settings.nDataMode = SNMP_MODE_CHANGE;
    device->AddSnmpObject("1.3.6.1.2.1.2.2.1.10.2", "ifInOctets.2", settings);
    // Read in version 3, authenticated and encrypted.
    device->m_snmpSecurity.m_nVersion = 3;
    device->m_snmpSecurity.m_strUser = "monitor";
    device->m_snmpSecurity.m_level = SnmpSecurityLevel::AuthPriv;
    device->m_snmpSecurity.m_auth = SnmpAuthProtocol::Sha256;
    device->m_snmpSecurity.m_strAuthPass = "an-auth-pass-phrase";
    device->m_snmpSecurity.m_strPrivPass = "a-priv-pass-phrase";

    {
        // The inner block destroys the sheet before the next dialog is built. Device and label
        // colour are set before the first Save shows the sheet.
        CItemPropertySheet sheet(QStringLiteral("Properties"), nullptr, hooks);
        sheet.m_pDevice = device;
        sheet.m_crLabel = 0x800000;
        sheet.Tabs()->setCurrentIndex(1);
        sheet.Tabs()->setCurrentIndex(0);
        Save(&sheet, "sheet-general.png");
        sheet.Tabs()->setCurrentIndex(1);
        Save(&sheet, "sheet-service.png");
        sheet.Tabs()->setCurrentIndex(2);
        // Row 1 is ifInOctets.2, the object the device has, so the picture shows a current row.
        // The checks cover a missing list and a catalogue with fewer than two rows.
        if (auto *list = sheet.Snmp()->findChild<QTreeWidget *>())
            if (list->topLevelItemCount() > 1)
                list->setCurrentItem(list->topLevelItem(1));
        Save(&sheet, "sheet-snmp.png");
    }
    {
        CSnmpSettingsDlg dialog(nullptr, hooks);
        dialog.m_nCondition = 1;
        dialog.m_nDataMode = 1;
        dialog.m_nMethods = 1;
        dialog.m_fMaximum = 1000.0f;
        // DoModal blocks, so the picture must be taken from inside its event loop: the timer is
        // started first, fires there after 300 ms, saves, and reject() lets DoModal return. The
        // dialog is the timer's context, so nothing fires once it is gone.
        QTimer::singleShot(300, &dialog, [&dialog] {
            Save(&dialog, "snmp-settings.png");
            dialog.reject();
        });
        dialog.DoModal();
    }
    IPrompts *drawing = &prompts;
    {
        CLinePropertiesDlg dialog(nullptr, drawing);
        dialog.m_nKind = 6;
        dialog.m_nWidth = 2;
        dialog.m_nStyle = 1;
        dialog.m_crColor = 0x0000C0;
        QTimer::singleShot(300, &dialog, [&dialog] {
            Save(&dialog, "dialog-line.png");
            dialog.reject();
        });
        dialog.DoModal();
    }
    {
        CShapePropertiesDlg dialog(nullptr, drawing);
        dialog.m_bFill = 1;
        dialog.m_nPattern = 4;
        dialog.m_crColor = 0xC08000;
        QTimer::singleShot(300, &dialog, [&dialog] {
            Save(&dialog, "dialog-shape.png");
            dialog.reject();
        });
        dialog.DoModal();
    }
    {
        // Declared before the dialog, which holds its address, and so destroyed after it.
        CMapFont font(QFont(QStringLiteral("DejaVu Sans"), 14, QFont::Bold));
        CTextPropertiesDlg dialog(nullptr, drawing);
        dialog.m_strText = QStringLiteral("Server room");
        dialog.m_pFont = &font;
        dialog.m_crColor = 0x800000;
        dialog.m_nFormat = 1 | 16;
        QTimer::singleShot(300, &dialog, [&dialog] {
            Save(&dialog, "dialog-text.png");
            dialog.reject();
        });
        dialog.DoModal();
    }
    {
        CMapCanvas canvas;
        canvas.resize(900, 620);
        canvas.SetClientSize(QSize(900, 620));
        // Four boxes in a 2 by 2 grid inside the 900 by 620 canvas: Bus ends at x 430 and Ring
        // starts at 470, which leaves a gap of 40.
        const struct
        {
            int topology;
            CoordRect rect;
            const char *name;
        } groups[] = {{TOPOLOGY_BUS, CoordRect(30, 30, 430, 270), "Bus"},
                      {TOPOLOGY_RING, CoordRect(470, 30, 870, 290), "Ring"},
                      {TOPOLOGY_STAR, CoordRect(30, 320, 430, 590), "Star"},
                      {TOPOLOGY_FULL, CoordRect(470, 345, 870, 590), "Full"}};
        // One colour per host, indexed by i below, so the array needs as many entries as the loop
        // has rounds: five.
        const uint32_t colours[] = {STATUS_GREEN, STATUS_GREEN, STATUS_YELLOW, STATUS_RED,
                                    STATUS_GREY};
        CDrawingDialogs dialogs;
        for (const auto &g : groups) {
            auto *group = new CMapGroup;
            // The group goes onto the canvas before its hosts are made, because they take their
            // owner from it.
            canvas.AppendObject(group);
            group->m_tracker.m_rect = g.rect;
            for (int i = 0; i < 5; ++i) {
                // There are nine device types, hence the modulo; with five hosts i runs from 0 to
                // 4 and each host gets a different type.
                auto *host =
                    NewHost(std::string(g.name) + std::to_string(i + 1), i % 9, colours[i]);
                host->SetOwner(group->GetOwner());
                group->AddChild(host);
            }
            // Must equal the name given to a host in the loop: for the star this is "Star1", the
            // host made with i = 0.
            group->m_strCentreName = std::string(g.name) + "1";
            // Applied last, when the group has its rectangle, its five children and the name of
            // its centre.
            group->ApplyTopology(g.topology, &dialogs);
        }
        Save(&canvas, "topologies.png");
    }
    return 0;
}
