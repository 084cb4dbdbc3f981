#pragma once

#include "map/MapInteraction.h"

class QWidget;

// Tracking and cursors of map objects on a widget: the track runs a local event loop that
// feeds the window's mouse events into the tracker until the button is released, and draws
// the rectangle in flight over the window. Lives on the user-interface thread.
class CMapWindowInteraction : public IMapInteraction
{
public:
    explicit CMapWindowInteraction(QWidget *window)
        : m_pWindow(window)
    {}

    int TrackRect(CRectTracker &tracker, QPoint point) override;
    void SetCursorShape(Qt::CursorShape shape) override;

    QWidget *Window() const { return m_pWindow; }

private:
    QWidget *m_pWindow;
};
