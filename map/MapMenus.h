#pragma once

#include <QPoint>

#include <functional>
#include <memory>

class CMapObject;
class QMenu;
class QWidget;

// How a menu is shown: returns the chosen command id, 0 for none. The program's services
// may carry one (tests choose an entry instead of showing the pop-up).
using MapMenuRunner = std::function<int(QMenu &menu, QPoint screenPoint)>;

// The menu of an object (161 for shapes, texts and lines, 176 for groups), built from the
// entries the object offers; each action carries its command id as data.
std::unique_ptr<QMenu> BuildObjectMenu(const CMapObject &object);
// Shows the object's menu at screenPoint ((-1, -1): at the object's corner on window), lets
// the object carry out its own part of the chosen command and returns the command id; 0 when
// nothing was chosen or the object has no menu now.
int RunObjectMenu(CMapObject &object, QPoint screenPoint, QWidget *window,
                  const MapMenuRunner &runner);

// Shows the menu at a screen point through runner, or as a pop-up when runner is empty, and
// returns the chosen command id, 0 for none.
int RunMapMenu(QMenu &menu, QPoint screenPoint, const MapMenuRunner &runner);

// The screen point a menu opens at: the given one, or for (-1, -1) the top-left corner of
// the object on the window.
QPoint MenuPointFor(const CMapObject &object, QPoint screenPoint, const QWidget *window);
