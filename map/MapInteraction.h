#pragma once

#include <QPoint>
#include <Qt>

class CRectTracker;

// What the interactive operations of a map object (tracking, cursors) need from the window
// that shows the map. The window side implements it; objects never see a widget.
class IMapInteraction
{
public:
    virtual ~IMapInteraction() = default;

    // Runs the move or resize of tracker from a left-button press at point (window
    // coordinates) until the button is released or the track is cancelled; 1 if the
    // rectangle changed.
    virtual int TrackRect(CRectTracker &tracker, QPoint point) = 0;
    // Shows this cursor over the window.
    virtual void SetCursorShape(Qt::CursorShape shape) = 0;
};
