/*
 * Restores and saves the main window's rectangle through two packed settings.
 * ApplyMainWindowPlacement gathers the screens and settings and leaves the decision to
 * MainWindowPlacement, which touches no window and can be checked with plain numbers.
 */
#include "app/WindowPlacement.h"

#include "platform/Settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using Platform::CSettings;

QRect MainWindowPlacement(bool posFound, uint32_t winPos, bool sizeFound, uint32_t winSize,
                          const QRect &builtIn, const QList<QRect> &workAreas)
{
    QRect rect = builtIn;
    // Signed halves allow screens left of or above the primary: 0x0064FFCE gives x = -50, y = 100.
    if (posFound)
        rect.moveTopLeft(QPoint(SignedLowHalf(winPos), SignedHighHalf(winPos)));
    if (sizeFound)
        rect.setSize(QSize(LowHalf(winSize), HighHalf(winSize)));
    if (workAreas.isEmpty())
        return rect;

    // The bottom-right corner is the first point past the rectangle, as the window system
    // counts it; QRect::contains() excludes x + width, which is what we want.
    const QPoint topLeft = rect.topLeft();
    const QPoint bottomRight(rect.x() + rect.width(), rect.y() + rect.height());
    for (const QRect &area : workAreas) {
        // One corner is enough: an 800 by 600 window at (-50, 100) ends at (750, 700), so a 1920
        // by 1040 area at the origin keeps it.
        if (area.contains(topLeft) || area.contains(bottomRight))
            return rect;
    }
    return workAreas.first();
}

void ApplyMainWindowPlacement(QWidget *window)
{
    if (!window)
        return;
    QList<QRect> workAreas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        workAreas.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            workAreas.append(screen->availableGeometry());
    }
    int posFound = 0;
    int sizeFound = 0;
    const uint32_t winPos = CSettings::GetSetting(CSettings::WinPos, &posFound);
    const uint32_t winSize = CSettings::GetSetting(CSettings::WinSize, &sizeFound);
    window->setGeometry(
        MainWindowPlacement(posFound, winPos, sizeFound, winSize, window->geometry(), workAreas));
}

void SaveMainWindowPlacement(const QWidget *window)
{
    if (!window || window->isMaximized() || window->isMinimized())
        return;
    // For a full-screen window normalGeometry gives the rectangle it returns to.
    const QRect rect =
        window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    CSettings::SetSetting(CSettings::WinPos, PackWinPos(rect.topLeft()));
    CSettings::SetSetting(CSettings::WinSize, PackWinSize(rect.size()));
}
