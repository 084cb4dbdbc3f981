#include "map/DeviceImages.h"

#include "monitor/DeviceItem.h"

#include <QPainter>
#include <QSvgRenderer>

#include <array>

namespace {

// File names of the artwork, by device type.
constexpr std::array<const char *, DEVICE_TYPE_COUNT> DEVICE_IMAGE_NAMES = {
    "workstation", "host", "server", "router", "bridge", "hub", "lanbox", "subnet", "printer"};

} // namespace

// Outside any namespace: the resource initialiser is declared where it is used.
static void InitMapResources()
{
    // The resources live in a static library: they are registered on first use.
    static const bool done = [] {
        Q_INIT_RESOURCE(map);
        return true;
    }();
    (void)done;
}

QString DeviceImagePath(int type, int size)
{
    if (type < 0 || type >= DEVICE_TYPE_COUNT)
        return {};
    return QStringLiteral(":/map/icons/%1%2.svg")
        .arg(QString::fromLatin1(DEVICE_IMAGE_NAMES[static_cast<size_t>(type)]))
        .arg(size == 16 ? 16 : 32);
}

QList<QPixmap> LoadDeviceImageList(int size)
{
    InitMapResources();
    const int side = size == 16 ? 16 : 32;
    QList<QPixmap> images;
    for (int type = 0; type < DEVICE_TYPE_COUNT; ++type) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSvgRenderer renderer(DeviceImagePath(type, side));
        if (renderer.isValid()) {
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, side, side));
        }
        images.append(QPixmap::fromImage(image));
    }
    return images;
}
