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

// How a menu is shown: returns the chosen command id, 0 for none. The program's services
// may carry one (tests choose an entry instead of showing the pop-up).
using MapMenuRunner = std::function<int(QMenu &menu, QPoint screenPoint)>;

// Shows the menu at a screen point through runner, or as a pop-up when runner is empty, and
// returns the chosen command id, 0 for none.
int RunMapMenu(QMenu &menu, QPoint screenPoint, const MapMenuRunner &runner);

// The screen point a menu opens at: the given one, or for (-1, -1) the top-left corner of
// the object on its owner window.
QPoint MenuPointFor(const CMapObject &object, QPoint screenPoint);
