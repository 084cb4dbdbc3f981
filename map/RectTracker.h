#pragma once

#include "map/CoordRect.h"

#include <QPoint>
#include <Qt>

#include <memory>

class QPainter;

// The rectangle, frame and handles of a box object, and the steps of the move and resize that
// run while the left button is held (the window side runs them: CMapWindowInteraction).
// Lives on the user-interface thread.
class CRectTracker
{
public:
    // Style bits.
    static constexpr int solidLine = 1;
    static constexpr int dottedLine = 2;
    static constexpr int hatchedBorder = 4;
    static constexpr int resizeInside = 8;
    static constexpr int resizeOutside = 16;
    static constexpr int hatchInside = 32;

    // Hit codes.
    static constexpr int hitNothing = -1;
    static constexpr int hitTopLeft = 0;
    static constexpr int hitTopRight = 1;
    static constexpr int hitBottomRight = 2;
    static constexpr int hitBottomLeft = 3;
    static constexpr int hitTop = 4;
    static constexpr int hitRight = 5;
    static constexpr int hitBottom = 6;
    static constexpr int hitLeft = 7;
    static constexpr int hitMiddle = 8;

    static constexpr int DEFAULT_HANDLE_SIZE = 6;

    CRectTracker() = default;
    CRectTracker(const CoordRect &rect, int style)
        : m_rect(rect)
        , m_nStyle(style)
    {}

    // -1 outside, 0..7 a resize handle (only with a resize style), 8 inside. On an inverted
    // rectangle the code names the member that the handle moves, as the tracker's resize
    // then expects.
    int HitTest(QPoint point) const;
    // The handle under the point, by position on the normalised rectangle, or -1/8.
    int HitTestHandles(QPoint point) const;
    // The resize or move cursor for a hit code; false for -1.
    static bool CursorFor(int hit, Qt::CursorShape &shape);

    // The frame and handles for the style; nothing for style 0.
    void Draw(QPainter *painter) const;
    // The outline shown while a rectangle is dragged.
    void DrawTrackerRect(const CoordRect &rect, QPainter *painter) const;

    // The steps of a track, fed by whoever runs the mouse handling. BeginTrack returns the hit code
    // it tracks (-1: nothing to track).
    int BeginTrack(QPoint point);
    void TrackMove(QPoint point);
    // Returns 1 if the rectangle changed; a cancelled track restores it and returns 0.
    int EndTrack(bool cancel = false);
    bool IsTracking() const { return m_nTrackHit != hitNothing; }

    CoordRect m_rect;
    int m_nStyle = 0;
    int m_nHandleSize = DEFAULT_HANDLE_SIZE;

private:
    // Which handles are shown: small rectangles drop the middle ones.
    unsigned HandleMask() const;
    CoordRect HandleRect(int handle) const;
    int m_nTrackHit = hitNothing;
    bool m_bAllowInvert = false;
    QPoint m_ptTrackStart;
    CoordRect m_rectTrackStart;
};
