#include "map/MapMenus.h"

#include "map/MapGroup.h"
#include "map/MapObject.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace {

QAction *AddCommand(QMenu &menu, const char *text, int id, bool enabled)
{
    QAction *action = menu.addAction(QString::fromLatin1(text));
    action->setData(id);
    action->setEnabled(enabled);
    return action;
}

} // namespace

std::unique_ptr<QMenu> BuildObjectMenu(const CMapObject &object)
{
    auto menu = std::make_unique<QMenu>();
    AddCommand(*menu, "&Send to Back", ID_SEND_TO_BACK, !object.m_bBackLayer);
    AddCommand(*menu, "Bring Forward", ID_BRING_FORWARD, object.m_bBackLayer != 0);
    menu->addSeparator();
    AddCommand(*menu, "Properties...", ID_OBJECT_PROPERTIES, true);
    return menu;
}

std::unique_ptr<QMenu> BuildGroupMenu(const CMapGroup &group)
{
    auto menu = std::make_unique<QMenu>();
    AddCommand(*menu, "&Send to Back", ID_SEND_TO_BACK, !group.m_bBackLayer);
    AddCommand(*menu, "Bring Forward", ID_BRING_FORWARD, group.m_bBackLayer != 0);
    menu->addSeparator();
    AddCommand(*menu, "&Group", ID_GROUP, !group.m_bGrouped);
    AddCommand(*menu, "Ungroup", ID_UNGROUP, group.m_bGrouped != 0);
    menu->addSeparator();
    QMenu *topology = menu->addMenu(QStringLiteral("Network Topology"));
    AddCommand(*topology, "&Bus", ID_TOPOLOGY_BUS, true);
    AddCommand(*topology, "&Star", ID_TOPOLOGY_STAR, true);
    AddCommand(*topology, "&Ring", ID_TOPOLOGY_RING, true);
    AddCommand(*topology, "&Tree", ID_TOPOLOGY_TREE, true);
    AddCommand(*topology, "&Full Connect", ID_TOPOLOGY_FULL, true);
    return menu;
}

int RunMapMenu(QMenu &menu, QPoint screenPoint, const MapMenuRunner &runner)
{
    if (runner)
        return runner(menu, screenPoint);
    QAction *chosen = menu.exec(screenPoint);
    return chosen && chosen->isEnabled() ? chosen->data().toInt() : 0;
}

QPoint MenuPointFor(const CMapObject &object, QPoint screenPoint)
{
    if (screenPoint != QPoint(-1, -1))
        return screenPoint;
    const QPoint corner = object.GetRect().Normalized().TopLeft();
    QWidget *window = object.QueryOwnerWindow();
    return window ? window->mapToGlobal(corner) : corner;
}
