#pragma once

#include "map/MapBoxObject.h"

// A rectangle with a border and a solid or hatched fill.
class CMapRect : public CMapBoxObject
{
public:
    CMapRect();

    CMapObject *CopyFrom(const CMapObject &other) override;
    void Draw(QPainter *painter) override;
    void Serialize(Platform::CArchive &ar) override;
    int EditProperties(IMapPropertyDialogs *dialogs) override;
    int OnDoubleClick(QPoint point, IMapPropertyDialogs *dialogs) override;

    int32_t m_nBorderStyle = PS_SOLID;
    int32_t m_nBorderWidth = 1;
    int32_t m_bFilled = 0; // 0: the inside takes the map's background colour
    int32_t m_nPattern = MAP_PATTERN_SOLID;

protected:
    explicit CMapRect(int32_t type);
    // One outline (rectangle or ellipse) of the border, filled with the current brush.
    virtual void DrawShape(QPainter *painter, const CoordRect &rect) const;
};
