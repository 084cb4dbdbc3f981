#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

class QWidget;

// Where the main window goes at start-up, from the "WinPos" and "WinSize" settings, and how
// its placement is packed into them when it closes. Pure functions except the last two.

// Two 16-bit halves in one DWORD. Each half is masked, so a negative x (a window on a screen
// left of the primary one) cannot spill its sign into the other half.
constexpr uint32_t PackHalves(int low, int high)
{
    return (static_cast<uint32_t>(high) & 0xFFFFu) << 16 | (static_cast<uint32_t>(low) & 0xFFFFu);
}
// Positions read back signed, sizes unsigned.
constexpr int SignedLowHalf(uint32_t value)
{
    return static_cast<int16_t>(value & 0xFFFFu);
}
constexpr int SignedHighHalf(uint32_t value)
{
    return static_cast<int16_t>(value >> 16);
}
constexpr int LowHalf(uint32_t value)
{
    return static_cast<int>(value & 0xFFFFu);
}
constexpr int HighHalf(uint32_t value)
{
    return static_cast<int>(value >> 16);
}

// "WinPos" = y << 16 | x; "WinSize" = height << 16 | width.
constexpr uint32_t PackWinPos(QPoint topLeft)
{
    return PackHalves(topLeft.x(), topLeft.y());
}
constexpr uint32_t PackWinSize(QSize size)
{
    return PackHalves(size.width(), size.height());
}

// The rectangle the main window starts with. builtIn is the frame's own placement, kept for
// whichever of the two settings is missing. workAreas are the available geometries of the
// screens, the primary first: when neither the top-left corner nor the bottom-right corner
// (x + width, y + height) lies inside any of them, the window covers the whole primary work
// area. An empty list leaves the rectangle as it is.
QRect MainWindowPlacement(bool posFound, uint32_t winPos, bool sizeFound, uint32_t winSize,
                          const QRect &builtIn, const QList<QRect> &workAreas);

// Reads "WinPos"/"WinSize" and places the window (its client area, as geometry() reports it)
// on the screens there are now. Call before the window is first shown.
void ApplyMainWindowPlacement(QWidget *window);

// Saves the window's normal (not maximised, not minimised) client rectangle as
// "WinPos"/"WinSize"; does nothing while the window is maximised or minimised.
void SaveMainWindowPlacement(const QWidget *window);
