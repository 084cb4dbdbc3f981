#pragma once

#include <QList>
#include <QPixmap>

#include <cstdint>

// What a map object asks of the map that holds it (the map model, which has the images from
// the canvas showing it). Every query has an answer for an object without an owner: see
// CMapObject's Query* helpers.
class IMapOwner
{
public:
    virtual ~IMapOwner() = default;

    // The device-type images, index = device type: the large 32 by 32 list for zoom divisor 1,
    // the small 16 by 16 list otherwise. May be null before the lists exist.
    virtual const QList<QPixmap> *GetImageList(int zoom) const = 0;
    // The map's background colour, 0x00BBGGRR.
    virtual uint32_t GetBackgroundColor() const = 0;
    // 1 while "Modify Map" is on.
    virtual int GetEditMode() const = 0;
};
