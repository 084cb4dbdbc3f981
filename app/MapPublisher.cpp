/*
 * Turns one map into what the status board shows: a PNG of the map as the canvas paints it, and a
 * record for each device. The constructor registers the map with the board and keeps the index it
 * gets back, which labels all that is sent later. Publish sends the picture and the full device
 * list; between those, DeviceResult and DeviceShown send the state of a single device. All three
 * build their records with LiveState, which reads the echo times that DeviceResult stores, so
 * publishing again keeps the last known times.
 */
#include "app/MapPublisher.h"

#include "map/DeviceImages.h"
#include "map/MapCanvas.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"
#include "monitor/GraphItems.h"
#include "monitor/PollThread.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

std::string PngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Goes down through groups in groups, so a host is found at whatever depth it lies. Hosts without
// a device are left out; Publish relies on that when it dereferences GetDevice() unchecked.
void CollectHosts(CMapObject *object, std::vector<CMapHost *> &hosts)
{
    if (object->GetType() == MAPOBJ_HOST) {
        if (object->GetDevice())
            hosts.push_back(static_cast<CMapHost *>(object));
    } else if (object->GetType() == MAPOBJ_GROUP) {
        auto *group = static_cast<CMapGroup *>(object);
        for (int i = 0; i < group->GetChildCount(); ++i)
            CollectHosts(group->GetChild(i), hosts);
    }
}

} // namespace

CMapPublisher::CMapPublisher(CStatusBoard &board, CMapModel &model, CMapCanvas &canvas,
                             const CBoardMap &names)
    : m_board(board)
    , m_model(model)
    , m_canvas(canvas)
{
    // The background belongs to the model, so it is set on a copy of names before the board gets
    // it.
    CBoardMap map = names;
    map.crBackground = model.GetBackgroundColor();
    m_nMap = m_board.AddMap(map);
}

void CMapPublisher::PublishImages(CStatusBoard &board)
{
    for (const int side : {32, 16}) {
        const QList<QPixmap> images = LoadDeviceImageList(side);
        // The position in the list is the type number the image is stored under.
        for (int type = 0; type < images.size(); ++type)
            board.SetImage(type, side, PngOf(images.at(type).toImage()));
    }
}

CBoardDevice CMapPublisher::LiveState(const CDeviceItem &device) const
{
    CBoardDevice state;
    state.strName = device.m_strHostName;
    state.strAddress = device.m_strAddress.empty() ? device.m_strHostName : device.m_strAddress;
    state.nMap = m_nMap;
    state.nDeviceId = device.m_nDeviceId;
    state.nType = device.m_nType;
    state.crStatus = device.m_crStatus;
    state.bUnreachable = device.m_bUnreachable;
    state.timeSince = std::time_t(device.m_timeStatusSince);
    state.strLastResponse = device.m_strLastResponse;
    // -1 stands for no echo time: either no result has come yet or the last one brought none.
    const auto rtt = m_rtt.find(device.m_strHostName);
    state.nRttMs = rtt != m_rtt.end() ? rtt->second : -1;
    return state;
}

void CMapPublisher::Publish()
{
    std::vector<CMapHost *> hosts;
    for (CMapObject *object : m_model.Objects())
        CollectHosts(object, hosts);

    // The picture reaches the lowest right corner any object draws at, with room for the
    // host labels below their squares.
    const int labelRoom = 3 * QFontMetrics(m_canvas.CanvasFont()).height();
    // Starting at 64 gives an empty map a valid picture too.
    int width = 64, height = 64;
    for (CMapObject *object : m_model.Objects()) {
        const CoordRect r = object->GetRect().Normalized();
        width = std::max(width, r.right + PAINT_MARGIN + 64);
        height = std::max(height, r.bottom + labelRoom + PAINT_MARGIN);
    }
    // A map 9000 wide gets an 8000 wide picture: the rest is cut off, not scaled down.
    width = std::min(width, MAX_PICTURE_SIDE);
    height = std::min(height, MAX_PICTURE_SIDE);
    QImage picture(width, height, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the picture is encoded.
        QPainter painter(&picture);
        m_canvas.PaintMap(&painter, picture.rect());
    }
    m_board.SetMapPicture(m_nMap, PngOf(picture), width, height);

    const int zoom = m_model.GetZoom();
    // PublishImages supplies only sides 32 and 16; at other zooms the side is 0, which matches no
    // image.
    const int side = zoom == 1 ? 32 : zoom == 2 ? 16 : 0;
    std::vector<CBoardDevice> devices;
    for (CMapHost *host : hosts) {
        const CDeviceItem &device = *host->GetDevice();
        // LiveState leaves position, image side and items unset; they are filled in here alone, so
        // single-device updates carry their defaults.
        CBoardDevice state = LiveState(device);
        const CoordRect r = host->GetRect().Normalized();
        state.nLeft = r.left;
        state.nTop = r.top;
        state.nRight = r.right;
        state.nBottom = r.bottom;
        state.nImageSide = side;
        state.items = GraphItemsOf(&device);
        devices.push_back(std::move(state));
    }
    m_board.SetDevices(m_nMap, std::move(devices));
}

void CMapPublisher::DeviceResult(const CDeviceItem &device, uint32_t responseTimeMs)
{
    // Red wins over a measured time: 12 ms from a device shown red is stored as -1. The signed
    // 64-bit type holds -1 beside every 32-bit time.
    m_rtt[device.m_strHostName] =
        responseTimeMs == POLL_NO_RESPONSE || device.m_crStatus == STATUS_RED
            ? -1
            : int64_t(responseTimeMs);
    m_board.UpdateDevice(LiveState(device));
}

void CMapPublisher::DeviceShown(const CDeviceItem &device)
{
    // m_rtt stays untouched, so the last echo time goes out again with the new colour.
    m_board.UpdateDevice(LiveState(device));
}
