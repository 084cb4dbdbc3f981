#pragma once

#include "map/MapObject.h"
#include "map/RectTracker.h"

// Tracker styles of a selected box object.
constexpr int TRACKER_STYLE_SELECTED = CRectTracker::solidLine | CRectTracker::resizeInside;
constexpr int TRACKER_STYLE_GROUP = CRectTracker::dottedLine | CRectTracker::resizeInside;

// An object whose geometry is its tracker's rectangle: shapes, texts, hosts and groups.
class CMapBoxObject : public CMapObject
{
public:
    CMapObject *CopyFrom(const CMapObject &other) override;
    void SetRect(const CoordRect &rect) override;
    CoordRect GetRect() const override;
    void SetSelected(int selected) override;
    int SetCursor(IMapInteraction *window, QPoint point) override;
    int Track(IMapInteraction *window, QPoint point) override;
    int HitTest(QPoint point) override;
    void DrawTrackerRect(const CoordRect &rect, QPainter *painter) override;
    void ScaleRect(const CoordRect &from, const CoordRect &to) override;

    // True when the rectangle lies within 0..2000 on both axes.
    static bool IsInMapArea(const CoordRect &rect);

    CRectTracker m_tracker;

protected:
    explicit CMapBoxObject(int32_t type);
    // The box part of the record: the tracker rectangle.
    void SerializeBox(Platform::CArchive &ar);
    // The move or resize with the bound test; 1 if it changed the rectangle and stayed in.
    int TrackInArea(IMapInteraction *window, QPoint point);
};
