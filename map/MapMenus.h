#pragma once

#include <QPoint>

#include <functional>
#include <memory>

class CMapObject;
class QMenu;
class QWidget;

// The menu of an object (161 for shapes, texts and lines, 176 for groups), built from the
// entries the object offers; each action carries its command id as data.
std::unique_ptr<QMenu> BuildObjectMenu(const CMapObject &object);
// Shows the object's menu at screenPoint ((-1, -1): at the object's corner on window), lets
// the object carry out its own part of the chosen command and returns the command id; 0 when
// nothing was chosen or the object has no menu now.
int RunObjectMenu(CMapObject &object, QPoint screenPoint, QWidget *window);

// Shows the menu at a screen point and returns the chosen command id, 0 for none.
int RunMapMenu(QMenu &menu, QPoint screenPoint);
// Replaces how menus are shown (tests choose an entry instead); an empty runner restores
// the pop-up.
using MapMenuRunner = std::function<int(QMenu &menu, QPoint screenPoint)>;
void SetMapMenuRunner(MapMenuRunner runner);

// The screen point a menu opens at: the given one, or for (-1, -1) the top-left corner of
// the object on the window.
QPoint MenuPointFor(const CMapObject &object, QPoint screenPoint, const QWidget *window);
