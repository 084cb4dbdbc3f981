#pragma once

#include "map/MapRect.h"

// A rectangle drawn as the ellipse inside it.
class CMapCircle : public CMapRect
{
public:
    CMapCircle();

protected:
    void DrawShape(QPainter *painter, const CoordRect &rect) const override;
};
