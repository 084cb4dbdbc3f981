/*
 * Reuses CMapRect and replaces only the shape with an ellipse, drawn one pixel short because
 * QPainter's outline adds one.
 */
#include "map/MapCircle.h"

#include <QPainter>

CMapCircle::CMapCircle()
    : CMapRect(MAPOBJ_CIRCLE)
{}

void CMapCircle::DrawShape(QPainter *painter, const CoordRect &r) const
{
    painter->drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}
