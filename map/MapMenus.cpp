/*
 * Turns the commands an object offers into a pop-up menu, shows it and hands the choice back to
 * the object. RunObjectMenu leads the way: it builds the menu, finds its place, runs it and passes
 * on the id. Id 0 marks a separator in the command list and no choice in a result.
 */
#include "map/MapMenus.h"

#include "map/MapObject.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <map>

std::unique_ptr<QMenu> BuildObjectMenu(const CMapObject &object)
{
    auto menu = std::make_unique<QMenu>();
    // Submenus open where their first entry stands.
    std::map<std::string, QMenu *> groups;
    for (const CMapMenuCommand &command : object.MenuCommands()) {
        QMenu *target = menu.get();
        if (!command.strGroup.empty()) {
            // The reference points into the map, so filling it below also records the submenu for
            // later entries of the group.
            QMenu *&group = groups[command.strGroup];
            if (!group)
                group = menu->addMenu(QString::fromStdString(command.strGroup));
            target = group;
        }
        if (command.nId == 0) {
            target->addSeparator();
            continue;
        }
        QAction *action = target->addAction(QString::fromStdString(command.strText));
        action->setData(command.nId);
        action->setEnabled(command.bEnabled);
    }
    return menu;
}

int RunObjectMenu(CMapObject &object, QPoint screenPoint, QWidget *window,
                  const MapMenuRunner &runner)
{
    if (object.MenuCommands().empty())
        return 0;
    auto menu = BuildObjectMenu(object);
    const int id = RunMapMenu(*menu, MenuPointFor(object, screenPoint, window), runner);
    // The object is told even when nothing was chosen; id is then 0.
    object.OnMenuCommand(id);
    return id;
}

int RunMapMenu(QMenu &menu, QPoint screenPoint, const MapMenuRunner &runner)
{
    if (runner)
        return runner(menu, screenPoint);
    QAction *chosen = menu.exec(screenPoint);
    return chosen && chosen->isEnabled() ? chosen->data().toInt() : 0;
}

QPoint MenuPointFor(const CMapObject &object, QPoint screenPoint, const QWidget *window)
{
    if (screenPoint != QPoint(-1, -1))
        return screenPoint;
    // A line's rectangle may run backwards, so it is normalized to find the top-left corner.
    const QPoint corner = object.GetRect().Normalized().TopLeft();
    return window ? window->mapToGlobal(corner) : corner;
}
