#pragma once

#include "map/MapFile.h"

class QMdiSubWindow;

// The frame placement record of the map file, mapped to and from the map's sub-window.

// Flags, normal/minimised/maximised, positions, normal rectangle of the frame. A sub-window
// has no record of the geometry it returns to when restored; the frame keeps it from the time
// TrackNormalGeometry (or ApplyPlacement) was first called on it, so call that when the frame
// is made. Without it a maximised or minimised frame gives its current geometry.
CFramePlacement PlacementFromSubWindow(const QMdiSubWindow *frame);
// Applies the normal rectangle, then the show state. A record whose length word is not 44 is
// ignored, as is a rectangle that is empty or beyond any screen.
void ApplyPlacement(QMdiSubWindow *frame, const CFramePlacement &placement);
void TrackNormalGeometry(QMdiSubWindow *frame);
