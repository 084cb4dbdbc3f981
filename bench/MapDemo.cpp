// A small map to look at: hosts of every type in every status colour, lines, an arrow with
// both heads, a hatched rectangle, a circle, a text and a group, on one canvas.
//
//   MapDemo                   shows the map in a window, "Modify Map" on
//   MapDemo --save <folder>   writes map-zoom-1.png .. map-zoom-8.png there and ends

#include "map/MapArrow.h"
#include "map/MapCanvas.h"
#include "map/MapCircle.h"
#include "map/MapFont.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "monitor/DeviceItem.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

namespace {

// Indexed modulo a literal 6 in FillDemoMap, so a change in the number of entries must be made
// there too. Green is listed twice and therefore turns up twice as often.
constexpr uint32_t STATUS_COLOURS[] = {STATUS_GREEN, STATUS_GREEN,  STATUS_YELLOW,
                                       STATUS_GREY,  STATUS_PURPLE, STATUS_RED};

CRefPtr<CDeviceItem> NewDevice(const char *name, int type, uint32_t status)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    device->m_nType = type;
    device->m_crStatus = status;
    return device;
}

// x and y are the top-left corner in map coordinates, also for a host that goes into a group.
CMapHost *NewHost(CRefPtr<CDeviceItem> device, int x, int y)
{
    auto *host = new CMapHost;
    host->SetRect(CoordRect(x, y, x + MAP_HOST_SIZE, y + MAP_HOST_SIZE));
    host->SetDevice(device);
    return host;
}

// Takes the object instead of creating it, so that a CMapArrow can be set up the same way, and
// returns it so that calls can be nested. The rectangle carries two end points: x2 may be less
// than x1, as in the lines from the right-hand hosts of a site to its centre.
CMapLine *NewLine(CMapLine *line, int x1, int y1, int x2, int y2, int width, int style,
                  uint32_t colour)
{
    line->SetRect(CoordRect(x1, y1, x2, y2));
    line->m_nWidth = width;
    line->m_nStyle = style;
    line->m_crColor = colour;
    return line;
}

void FillDemoMap(CMapCanvas &canvas)
{
    // One row of every device type, the status colours taking turns.
    const char *names[] = {"ws-anna", "db01",   "www",    "gw-core", "br-lab",
                           "hub-3f",  "lanbox", "net-10", "laser2"};
    // names has nine entries, so DEVICE_TYPE_COUNT must not exceed nine. Type 6 starts the colours
    // again at index 0. No coordinates are given here; placing these hosts is left to AddHost.
    for (int type = 0; type < DEVICE_TYPE_COUNT; ++type)
        canvas.AddHost(NewDevice(names[type], type, STATUS_COLOURS[type % 6]), 0);

    auto *hatched = new CMapRect;
    hatched->SetRect(CoordRect(30, 130, 190, 250));
    hatched->m_bFilled = 1;
    hatched->m_nPattern = HS_DIAGCROSS;
    hatched->m_crColor = 0xA05000;
    hatched->m_nBorderWidth = 2;
    canvas.AppendObject(hatched);

    auto *circle = new CMapCircle;
    circle->SetRect(CoordRect(220, 130, 340, 250));
    circle->m_nBorderWidth = 3;
    circle->m_crColor = 0x0080FF;
    canvas.AppendObject(circle);

    canvas.AppendObject(NewLine(new CMapLine, 370, 140, 610, 140, 1, PS_SOLID, 0x000000));
    canvas.AppendObject(NewLine(new CMapLine, 370, 165, 610, 165, 4, PS_SOLID, 0x008000));
    canvas.AppendObject(NewLine(new CMapLine, 370, 190, 610, 190, 1, PS_DASH, 0x800000));
    canvas.AppendObject(NewLine(new CMapLine, 370, 215, 610, 250, 2, PS_DASHDOT, 0x0000C0));

    auto *arrow = new CMapArrow;
    NewLine(arrow, 40, 300, 330, 300, 2, PS_SOLID, 0x000000);
    arrow->m_nHeadPlacement = ARROW_HEAD_BOTH;
    canvas.AppendObject(arrow);

    auto *text = new CMapText;
    text->SetRect(CoordRect(40, 330, 330, 380));
    // Starts from the canvas font so that only size and weight differ. The text is centred and
    // wraps at words within the 290 units between x = 40 and x = 330.
    QFont font = canvas.CanvasFont();
    font.setPointSize(14);
    font.setBold(true);
    text->m_pFont = std::make_unique<CMapFont>(font);
    text->m_strText = "Server room, 2nd floor";
    text->m_nFormat = static_cast<int32_t>(DT_CENTER | DT_WORDBREAK);
    text->m_crColor = 0x404040;
    canvas.AppendObject(text);

    // A group: a back-layer frame with two hosts and the line between them.
    auto *group = new CMapGroup;
    // Children are placed in map coordinates, not relative to the group: the hosts at (400, 320)
    // and (550, 320) lie inside this rectangle, and the frame repeats it exactly.
    group->SetRect(CoordRect(370, 280, 620, 440));
    auto *frame = new CMapRect;
    frame->SetRect(CoordRect(370, 280, 620, 440));
    frame->m_bFilled = 1;
    frame->m_crColor = 0xF0E8D8;
    frame->m_bBackLayer = 1;
    group->AddChild(frame);
    group->AddChild(NewLine(new CMapLine, 420, 336, 566, 336, 2, PS_SOLID, 0x606060));
    group->AddChild(NewHost(NewDevice("sw-east", DEVICE_HUB, STATUS_GREEN), 400, 320));
    group->AddChild(NewHost(NewDevice("nas", DEVICE_SERVER, STATUS_RED), 550, 320));
    group->SetGrouped(1);
    canvas.AppendObject(group);

    // Beyond the first screen: three more sites on a backbone, so that zooming out shows
    // the whole map.
    struct Site
    {
        const char *name;
        int x, y;
    };
    const Site sites[] = {{"Site B", 760, 120}, {"Site C", 1320, 520}, {"Site D", 700, 900}};
    int siteNumber = 0;
    // The backbone starts at the middle of the group's bottom edge: (370 + 620) / 2 = 495, y =
    // 440. Moving that group means changing this point as well.
    QPoint previous(495, 440);
    for (const Site &site : sites) {
        auto *siteGroup = new CMapGroup;
        siteGroup->SetRect(CoordRect(site.x, site.y, site.x + 460, site.y + 340));
        auto *siteFrame = new CMapRect;
        siteFrame->SetRect(siteGroup->GetRect());
        siteFrame->m_crColor = 0x808080;
        siteFrame->m_nBorderStyle = PS_DOT;
        siteFrame->m_bBackLayer = 1;
        siteGroup->AddChild(siteFrame);
        const QPoint centre(site.x + 230, site.y + 180);
        // Used only as the base of the host numbers: the second site counts from 10, the third
        // from 20, so names differ between sites.
        const int router = siteNumber * 10;
        for (int i = 0; i < 8; ++i) {
            // Two rows of four. For Site C, i = 6 is column 2 of row 1: x = 1320 + 40 + 220 =
            // 1580, y = 520 + 60 + 200 = 780.
            const int x = site.x + 40 + (i % 4) * 110;
            const int y = site.y + 60 + (i / 4) * 200;
            // The offset of 16 is the middle of a host when MAP_HOST_SIZE is 32; the router below
            // is set back from the centre by the same amount.
            siteGroup->AddChild(NewLine(new CMapLine, x + 16, y + 16, centre.x(), centre.y(), 1,
                                        PS_SOLID, 0x707070));
            // substr(5) drops "Site ", so that host is named "C-host16". A site name shorter than
            // five characters would make substr throw.
            const std::string name =
                std::string(site.name).substr(5) + "-host" + std::to_string(router + i);
            // Adding siteNumber shifts the colours by one per site, so the same position starts
            // green, green and yellow in the three sites.
            siteGroup->AddChild(NewHost(NewDevice(name.c_str(), i % DEVICE_TYPE_COUNT,
                                                  STATUS_COLOURS[(i + siteNumber) % 6]),
                                        x, y));
        }
        siteGroup->AddChild(NewHost(NewDevice(site.name, DEVICE_ROUTER, STATUS_GREEN),
                                    centre.x() - 16, centre.y() - 16));
        siteGroup->SetGrouped(1);
        canvas.AppendObject(siteGroup);
        canvas.AppendObject(NewLine(new CMapLine, previous.x(), previous.y(), centre.x(),
                                    centre.y(), 6, PS_SOLID, 0x00A000));
        // The next line starts where this one ended, which chains the sites: from Site B's centre
        // (990, 300) to Site C's (1550, 700).
        previous = centre;
        ++siteNumber;
    }

    // A clean picture: nothing selected.
    for (CMapObject *object : canvas.Objects())
        object->SetSelected(0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    CMapCanvas canvas;
    canvas.setWindowTitle(QStringLiteral("MapDemo"));
    canvas.SetClientSize(QSize(640, 460));
    FillDemoMap(canvas);

    const QStringList args = app.arguments();
    const int save = args.indexOf(QStringLiteral("--save"));
    // indexOf gives -1 without the option. Just this branch turns on edit mode and runs the event
    // loop; saving ends without either.
    if (save < 0) {
        canvas.SetEditMode(1);
        canvas.show();
        return app.exec();
    }
    // With --save as the last argument there is no folder to read, and the current directory is
    // used.
    const QDir folder(save + 1 < args.size() ? args[save + 1] : QStringLiteral("."));
    canvas.show();
    for (int zoom : {1, 2, 4, 8}) {
        canvas.SetZoom(zoom);
        // No event loop is running yet, so events queued by the zoom change are handled here,
        // before the picture is taken.
        QApplication::processEvents();
        const QString path = folder.filePath(QStringLiteral("map-zoom-%1.png").arg(zoom));
        // The folder is not created, so a missing one fails here. The first failure ends the run
        // with 1, and pictures already written stay.
        if (!canvas.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
