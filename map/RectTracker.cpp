/*
 * Does the hit testing, drawing and drag arithmetic of a rectangle with up to eight handles.
 * Handles are placed on the normalised rectangle while m_rect itself may be inverted, so HitTest
 * translates a handle's position into the member it moves. Hit testing and drawing share
 * HandleMask and HandleRect, which keeps the handles that can be grabbed the same as those shown.
 * A track runs BeginTrack, then TrackMove for each mouse position, then EndTrack, all working from
 * the rectangle and point saved at the start.
 */
#include "map/RectTracker.h"

#include <QPainter>

#include <array>
#include <cstdlib>

namespace {

// For each handle, the handle that moves the same member once the rectangle is flipped.
constexpr std::array<int, 8> INVERT_X = {1, 0, 3, 2, 4, 7, 6, 5};
// A vertical flip exchanges top left (0) with bottom left (3) and top (4) with bottom (6); the
// side handles 5 and 7 map to themselves.
constexpr std::array<int, 8> INVERT_Y = {3, 2, 1, 0, 6, 5, 4, 7};

} // namespace

unsigned CRectTracker::HandleMask() const
{
    unsigned mask = 0x0F; // the four corners always
    const int size = m_nHandleSize * 3;
    // A middle handle needs room beside two corners. At handle size 6 the limit is 18 + 4, so a
    // width of 23 shows the top and bottom middles and 22 does not. The absolute value covers
    // inverted rectangles.
    if (std::abs(m_rect.Width()) - size > 4)
        mask |= 0x50; // top and bottom middles
    if (std::abs(m_rect.Height()) - size > 4)
        mask |= 0xA0; // left and right middles
    return mask;
}

CoordRect CRectTracker::HandleRect(int handle) const
{
    const CoordRect r = m_rect.Normalized();
    const int s = m_nHandleSize;
    // Centres the handle, not its left edge: left 10, width 40 and size 6 give 10 + 17 = 27.
    const int midX = r.left + (r.Width() - s) / 2;
    const int midY = r.top + (r.Height() - s) / 2;
    int x = r.left, y = r.top;
    switch (handle) {
    case hitTopLeft:
        break;
    case hitTopRight:
        x = r.right - s;
        break;
    case hitBottomRight:
        x = r.right - s;
        y = r.bottom - s;
        break;
    case hitBottomLeft:
        y = r.bottom - s;
        break;
    case hitTop:
        x = midX;
        break;
    case hitRight:
        x = r.right - s;
        y = midY;
        break;
    case hitBottom:
        x = midX;
        y = r.bottom - s;
        break;
    case hitLeft:
        y = midY;
        break;
    default:
        break;
    }
    if (m_nStyle & resizeOutside) {
        // Outside handles sit on the frame, half out.
        x += (handle == hitTopLeft || handle == hitBottomLeft || handle == hitLeft) ? -s : 0;
        // Only the axis on which a handle touches an edge is shifted, so middles stay centred
        // along theirs. With size 6 and left at 10, a left handle goes from 10..16 to 4..10.
        x += (handle == hitTopRight || handle == hitBottomRight || handle == hitRight) ? s : 0;
        y += (handle == hitTopLeft || handle == hitTopRight || handle == hitTop) ? -s : 0;
        y += (handle == hitBottomLeft || handle == hitBottomRight || handle == hitBottom) ? s : 0;
    }
    return CoordRect(x, y, x + s, y + s);
}

int CRectTracker::HitTestHandles(QPoint point) const
{
    CoordRect outer = m_rect.Normalized();
    int inflate = 0;
    // The allowances add up: outside handles of size 6 with a solid line widen the area by 5 + 1 =
    // 6.
    if (m_nStyle & (resizeOutside | hatchedBorder))
        inflate += m_nHandleSize - 1;
    if (m_nStyle & (solidLine | dottedLine))
        ++inflate;
    outer.Inflate(inflate);
    if (!outer.PtInRect(point))
        return hitNothing;

    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = HandleMask();
        // Corners have the lowest numbers, so where handles overlap on a small rectangle a corner
        // wins over a middle.
        for (int i = 0; i < 8; ++i) {
            if ((mask & (1u << i)) && HandleRect(i).PtInRect(point))
                return i;
        }
    }
    // With a hatched border the whole widened area counts as the middle, so the band around the
    // rectangle starts a move.
    if (!(m_nStyle & hatchedBorder)) {
        CoordRect inner = m_rect.Normalized();
        if (m_nStyle & (solidLine | dottedLine))
            inner.Inflate(1);
        if (!inner.PtInRect(point))
            return hitNothing; // between two outside handles
    }
    return hitMiddle;
}

int CRectTracker::HitTest(QPoint point) const
{
    int hit = HitTestHandles(point);
    // Codes -1 and 8 name no handle and would index outside the eight-entry tables.
    if (hit < 0 || hit == hitMiddle)
        return hit;
    // When the width is negative, the edge seen on the left is m_rect.right. A hit on top left (0)
    // becomes 1, and with a negative height as well 1 becomes 2, so TrackMove changes right and
    // bottom.
    if (m_rect.Width() < 0)
        hit = INVERT_X[static_cast<size_t>(hit)];
    if (m_rect.Height() < 0)
        hit = INVERT_Y[static_cast<size_t>(hit)];
    return hit;
}

bool CRectTracker::CursorFor(int hit, Qt::CursorShape &shape)
{
    // The shape is left untouched here, so callers must check the result before using it.
    if (hit < 0)
        return false;
    shape = Qt::SizeAllCursor;
    switch (hit) {
    case hitTopLeft:
    case hitBottomRight:
        shape = Qt::SizeFDiagCursor;
        break;
    case hitTopRight:
    case hitBottomLeft:
        shape = Qt::SizeBDiagCursor;
        break;
    case hitTop:
    case hitBottom:
        shape = Qt::SizeVerCursor;
        break;
    case hitLeft:
    case hitRight:
        shape = Qt::SizeHorCursor;
        break;
    default:
        break;
    }
    return true;
}

void CRectTracker::Draw(QPainter *painter) const
{
    if (!painter || !(m_nStyle & (solidLine | dottedLine | hatchedBorder | resizeInside |
                                  resizeOutside | hatchInside)))
        return;
    painter->save();
    const CoordRect r = m_rect.Normalized();
    if (m_nStyle & (solidLine | dottedLine)) {
        // The frame lies one pixel outside the rectangle.
        QPen pen(Qt::black, 0, (m_nStyle & dottedLine) ? Qt::DotLine : Qt::SolidLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline covers its size plus one. For left 10 and right 20 it runs from
        // column 9 to 20, the first columns outside on either side.
        painter->drawRect(QRect(r.left - 1, r.top - 1, r.Width() + 1, r.Height() + 1));
    }
    if (m_nStyle & (hatchInside | hatchedBorder)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QBrush(Qt::black, Qt::BDiagPattern));
        painter->drawRect(r.ToQRect());
    }
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = HandleMask();
        for (int i = 0; i < 8; ++i) {
            if (mask & (1u << i))
                painter->fillRect(HandleRect(i).ToQRect(), Qt::black);
        }
    }
    painter->restore();
}

void CRectTracker::DrawTrackerRect(const CoordRect &rect, QPainter *painter) const
{
    if (!painter)
        return;
    painter->save();
    const CoordRect r = rect.Normalized();
    painter->setBrush(Qt::NoBrush);
    // White goes underneath and black dots on top, so the outline shows on both dark and light
    // backgrounds.
    painter->setPen(QPen(Qt::white, 0));
    // The size is reduced by one because the outline adds a pixel; this keeps it within the
    // rectangle. The lower bound of 0 covers empty rectangles.
    painter->drawRect(
        QRect(r.left, r.top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
    painter->setPen(QPen(Qt::black, 0, Qt::DotLine));
    painter->drawRect(
        QRect(r.left, r.top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
    painter->restore();
}

int CRectTracker::BeginTrack(QPoint point)
{
    m_nTrackHit = HitTest(point);
    m_ptTrackStart = point;
    m_rectTrackStart = m_rect;
    return m_nTrackHit;
}

void CRectTracker::TrackMove(QPoint point)
{
    if (m_nTrackHit == hitNothing)
        return;
    const int dx = point.x() - m_ptTrackStart.x();
    const int dy = point.y() - m_ptTrackStart.y();
    // Each move starts again from the saved rectangle, so steps do not add up: from 100, positions
    // 105 and then 103 shift by 5 and then by 3, not by 8.
    CoordRect r = m_rectTrackStart;
    switch (m_nTrackHit) {
    case hitTopLeft:
        r.left += dx;
        r.top += dy;
        break;
    case hitTopRight:
        r.right += dx;
        r.top += dy;
        break;
    case hitBottomRight:
        r.right += dx;
        r.bottom += dy;
        break;
    case hitBottomLeft:
        r.left += dx;
        r.bottom += dy;
        break;
    case hitTop:
        r.top += dy;
        break;
    case hitRight:
        r.right += dx;
        break;
    case hitBottom:
        r.bottom += dy;
        break;
    case hitLeft:
        r.left += dx;
        break;
    case hitMiddle:
        r.Offset(dx, dy);
        break;
    default:
        break;
    }
    // The rectangle may be inverted while the drag runs; EndTrack puts it right.
    m_rect = r;
}

int CRectTracker::EndTrack(bool cancel)
{
    if (m_nTrackHit == hitNothing)
        return 0;
    m_nTrackHit = hitNothing;
    if (cancel) {
        m_rect = m_rectTrackStart;
        return 0;
    }
    // A left edge dragged to 50 past a right edge at 40 ends as 40 to 50. This comes before the
    // comparison, so the result is judged in its final form.
    if (!m_bAllowInvert)
        m_rect.Normalize();
    return m_rect == m_rectTrackStart ? 0 : 1;
}
