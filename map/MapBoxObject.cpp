/*
 * Keeps the geometry of a box-shaped map object in its tracker's rectangle, so that hit tests,
 * cursors, drags and saving all work from the same coordinates. SetRect and Track also maintain
 * m_rectZoom1, the place at zoom divisor 1: they store it at that divisor and clear it at others,
 * and ScaleRect takes it back to avoid rounding drift. During a drag m_rect holds the rectangle to
 * return to.
 */
#include "map/MapBoxObject.h"

#include "map/MapInteraction.h"
#include "platform/Archive.h"

CMapBoxObject::CMapBoxObject(int32_t type)
    : CMapObject(type)
    , m_tracker(m_rect, 0)
{}

CMapObject *CMapBoxObject::CopyFrom(const CMapObject &other)
{
    CMapObject::CopyFrom(other);
    // The cast needs other to be a box object too. Only the rectangle is taken from its tracker,
    // not the style.
    m_tracker.m_rect = static_cast<const CMapBoxObject &>(other).m_tracker.m_rect;
    return this;
}

void CMapBoxObject::SetRect(const CoordRect &rect)
{
    m_tracker.m_rect = rect;
    if (m_nZoom == 1)
        m_rectZoom1 = rect;
    else
        ClearZoom1Rect();
}

CoordRect CMapBoxObject::GetRect() const
{
    return m_tracker.m_rect;
}

void CMapBoxObject::SetSelected(int selected)
{
    CMapObject::SetSelected(selected);
    // The style follows m_bSelected as the base call left it, so that call has to come first.
    m_tracker.m_nStyle = m_bSelected ? TRACKER_STYLE_SELECTED : 0;
}

int CMapBoxObject::SetCursor(IMapInteraction *window, QPoint point)
{
    Qt::CursorShape shape;
    // With 0 the caller goes on looking, as CMapCanvas::UpdateCursor does with the next selected
    // object.
    if (!window || !CRectTracker::CursorFor(m_tracker.HitTest(point), shape))
        return 0;
    window->SetCursorShape(shape);
    return 1;
}

bool CMapBoxObject::IsInMapArea(const CoordRect &rect)
{
    return rect.left >= MAP_AREA_MIN && rect.top >= MAP_AREA_MIN && rect.right <= MAP_AREA_MAX &&
           rect.bottom <= MAP_AREA_MAX;
}

int CMapBoxObject::TrackInArea(IMapInteraction *window, QPoint point)
{
    m_rect = m_tracker.m_rect;
    // Without a window there is no drag to follow: nothing changes.
    const int changed = window ? window->TrackRect(m_tracker, point) : 0;
    if (!IsInMapArea(m_tracker.m_rect)) {
        // A drag that ends outside the area is undone as a whole, not clamped: a right edge at
        // 2001 brings back the rectangle saved above, and the caller is told that nothing changed.
        m_tracker.m_rect = m_rect;
        return 0;
    }
    return changed;
}

int CMapBoxObject::Track(IMapInteraction *window, QPoint point)
{
    const int changed = TrackInArea(window, point);
    if (m_nZoom == 1)
        m_rectZoom1 = m_tracker.m_rect;
    else
        ClearZoom1Rect();
    return changed;
}

int CMapBoxObject::HitTest(QPoint point)
{
    return m_tracker.HitTest(point);
}

void CMapBoxObject::DrawTrackerRect(const CoordRect &rect, QPainter *painter)
{
    m_tracker.DrawTrackerRect(rect, painter);
}

void CMapBoxObject::ScaleRect(const CoordRect &from, const CoordRect &to)
{
    if (m_nZoom == 1 && HasZoom1Rect()) {
        // Back at divisor 1 the object returns exactly to where it was.
        m_tracker.m_rect = m_rectZoom1;
        return;
    }
    const CoordRect &r = m_tracker.m_rect;
    m_tracker.m_rect = CoordRect(ScaleX(r.left, from, to), ScaleY(r.top, from, to),
                                 ScaleX(r.right, from, to), ScaleY(r.bottom, from, to));
}

void CMapBoxObject::SerializeBox(Platform::CArchive &ar)
{
    CoordRect &r = m_tracker.m_rect;
    if (ar.IsStoring()) {
        ar << r.left << r.top << r.right << r.bottom;
        return;
    }
    ar >> r.left >> r.top >> r.right >> r.bottom;
    if (!CheckCoordinates(ar, {r.left, r.top, r.right, r.bottom}))
        r = CoordRect(); // never left with a damaged geometry
}
