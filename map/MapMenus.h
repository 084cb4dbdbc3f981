#pragma once

#include <QPoint>

#include <functional>
#include <memory>

class CMapGroup;
class CMapObject;
class QMenu;

// Menu 161 of shapes, texts and lines; each action carries its command id as data.
std::unique_ptr<QMenu> BuildObjectMenu(const CMapObject &object);
// Menu 176 of groups.
std::unique_ptr<QMenu> BuildGroupMenu(const CMapGroup &group);

// Shows the menu at a screen point and returns the chosen command id, 0 for none.
int RunMapMenu(QMenu &menu, QPoint screenPoint);
// Replaces how menus are shown (tests choose an entry instead); an empty runner restores
// the pop-up.
using MapMenuRunner = std::function<int(QMenu &menu, QPoint screenPoint)>;
void SetMapMenuRunner(MapMenuRunner runner);

// The screen point a menu opens at: the given one, or for (-1, -1) the top-left corner of
// the object on its owner window.
QPoint MenuPointFor(const CMapObject &object, QPoint screenPoint);
