#pragma once

#include "map/MapLine.h"

// Head placement.
constexpr int32_t ARROW_HEAD_LEFT = 0;  // at the start point
constexpr int32_t ARROW_HEAD_BOTH = 1;  // any value but 0 and 2 acts so
constexpr int32_t ARROW_HEAD_RIGHT = 2; // at the end point

// Corners of one arrow head: the tip, the two base corners and where the shaft stops.
struct ArrowHeadGeometry
{
    QPoint tip;
    QPoint corner1;
    QPoint corner2;
    QPoint shaftEnd;
};

// A line with a filled triangular head at one or both ends.
class CMapArrow : public CMapLine
{
public:
    CMapArrow();

    CMapObject *CopyFrom(const CMapObject &other) override;
    void Serialize(Platform::CArchive &ar) override;
    int EditProperties(IMapPropertyDialogs *dialogs) override;

    bool HasStartHead() const { return m_nHeadPlacement != ARROW_HEAD_RIGHT; }
    bool HasEndHead() const { return m_nHeadPlacement != ARROW_HEAD_LEFT; }

    // Head at tip pointing away from other, for the stored line width.
    static ArrowHeadGeometry HeadGeometry(QPoint tip, QPoint other, int width);

    int32_t m_nHeadPlacement = ARROW_HEAD_RIGHT;

protected:
    void DrawLine(QPainter *painter) override;
};
