/*
 * Derives pairs of parent and child hosts from the arrows of a map. The object tree is flattened
 * first, then split into host squares and arrows with one head, and each arrow's two ends are
 * matched against the squares. The squares point at the devices' own name strings, so the devices
 * must stay alive and unchanged until the names are copied into the links.
 */
#include "map/ParentLinks.h"

#include "map/MapArrow.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct CHostSquare
{
    CoordRect rect;
    const std::string *pName;
};

// A group is listed along with its children, at any depth; the type tests in CollectParentLinks
// then pass over the group itself.
void CollectObjects(CMapObject *object, std::vector<CMapObject *> &all)
{
    all.push_back(object);
    if (object->GetType() == MAPOBJ_GROUP) {
        const auto *group = static_cast<const CMapGroup *>(object);
        for (int i = 0; i < group->GetChildCount(); ++i)
            CollectObjects(group->GetChild(i), all);
    }
}

// How far the point lies outside the rectangle (0 inside), in the larger axis.
int Distance(const CoordRect &rect, QPoint point)
{
    // The right edge is exclusive, hence the +1: with right at 32, x = 31 gives 0 and x = 32 gives
    // 1.
    const int dx = point.x() < rect.left     ? rect.left - point.x()
                   : point.x() >= rect.right ? point.x() - rect.right + 1
                                             : 0;
    const int dy = point.y() < rect.top       ? rect.top - point.y()
                   : point.y() >= rect.bottom ? point.y() - rect.bottom + 1
                                              : 0;
    return std::max(dx, dy);
}

// The host whose square the point lies on, the nearest when squares overlap; null if none.
const std::string *HostAt(const std::vector<CHostSquare> &hosts, QPoint point)
{
    const std::string *best = nullptr;
    // Starting one above the tolerance lets the strict comparison accept 0 to 4 and refuse 5. On a
    // tie the host listed first wins.
    int bestDistance = PARENT_LINK_TOLERANCE + 1;
    for (const CHostSquare &host : hosts) {
        const int d = Distance(host.rect, point);
        if (d < bestDistance) {
            bestDistance = d;
            best = host.pName;
        }
    }
    return best;
}

} // namespace

std::vector<CParentLink> CollectParentLinks(const CMapModel &model)
{
    std::vector<CMapObject *> all;
    for (CMapObject *object : model.Objects())
        CollectObjects(object, all);

    std::vector<CHostSquare> hosts;
    std::vector<const CMapArrow *> arrows;
    for (CMapObject *object : all) {
        if (object->GetType() == MAPOBJ_HOST) {
            const CDeviceItem *device = static_cast<CMapHost *>(object)->GetDevice();
            if (device)
                hosts.push_back(
                    {model.GetZoom1Geometry(object).Normalized(), &device->m_strHostName});
        } else if (object->GetType() == MAPOBJ_ARROW) {
            const auto *arrow = static_cast<const CMapArrow *>(object);
            if (arrow->m_nHeadPlacement == ARROW_HEAD_LEFT ||
                arrow->m_nHeadPlacement == ARROW_HEAD_RIGHT)
                arrows.push_back(arrow);
        }
    }

    std::vector<CParentLink> links;
    for (const CMapArrow *arrow : arrows) {
        // At divisor 1 an arrow's geometry is its end points, start then end.
        const CoordRect ends = model.GetZoom1Geometry(arrow);
        QPoint tail(ends.left, ends.top), head(ends.right, ends.bottom);
        if (arrow->m_nHeadPlacement == ARROW_HEAD_LEFT)
            std::swap(tail, head);
        const std::string *parent = HostAt(hosts, tail);
        const std::string *child = HostAt(hosts, head);
        // Names are compared, not symbols, so an arrow between two symbols of the same host gives
        // no link to itself.
        if (parent && child && *parent != *child)
            links.push_back({*parent, *child});
    }
    // std::unique drops only equal neighbours, so the sort must come first; two arrows between the
    // same hosts then give one link.
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    return links;
}
