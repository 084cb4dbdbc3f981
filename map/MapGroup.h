#pragma once

#include "map/MapBoxObject.h"

#include <string>
#include <vector>

class CMapHost;

// Topologies of a group.
constexpr int32_t TOPOLOGY_NONE = 0;
constexpr int32_t TOPOLOGY_BUS = 1;
constexpr int32_t TOPOLOGY_RING = 2;
constexpr int32_t TOPOLOGY_STAR = 3;
constexpr int32_t TOPOLOGY_FULL = 4;

// A code with a layout of its own; others (none, or a code from a newer file) lay nothing out.
constexpr bool IsLayoutTopology(int32_t topology)
{
    return topology >= TOPOLOGY_BUS && topology <= TOPOLOGY_FULL;
}

// Nesting the loader accepts for groups in groups; deeper files are damaged.
constexpr int MAP_MAX_GROUP_DEPTH = 64;
// Children the loader accepts in one group.
constexpr int32_t MAP_MAX_GROUP_CHILDREN = 1000000;

// Objects held together: a selection group made by rubber-band selection (grouped flag 0)
// or a real group (1). Owns its children.
class CMapGroup : public CMapBoxObject
{
public:
    CMapGroup();
    ~CMapGroup() override;

    CMapObject *CopyFrom(const CMapObject &other) override;
    void SetRect(const CoordRect &rect) override;
    void SetSelected(int selected) override;
    void Draw(QPainter *painter) override;
    int Track(IMapInteraction *window, QPoint point) override;
    void Serialize(Platform::CArchive &ar) override;
    int HitTest(QPoint point) override;
    std::vector<CMapMenuCommand> MenuCommands() const override;
    int EditProperties(IMapPropertyDialogs *dialogs) override;
    int OnDoubleClick(QPoint point, IMapPropertyDialogs *dialogs) override;
    void SetZoom(int zoom) override;
    void ScaleRect(const CoordRect &from, const CoordRect &to) override;
    void SetOwner(IMapOwner *owner) override;

    // 0 selects every child (ungroup), 1 deselects them (group).
    void SetGrouped(int grouped);
    // Lays out the group's direct hosts as a bus, ring, star or full mesh and remakes the
    // connecting lines (and the ring). A star without a known centre asks for its name
    // through dialogs; without dialogs (a relayout while moving) it keeps the old layout.
    // 1 when the topology was applied, 0 when the star's centre could not be found.
    int ApplyTopology(int topology, IMapPropertyDialogs *dialogs);
    // The relayout after a move, resize or zoom: the current topology again. It never asks
    // and never forgets the centre's name: a star whose centre is not there keeps its layout.
    // Only a layout made here runs again: a group read from a file, ungrouped, or with a code
    // this program does not know keeps the children as they are, so that zooming and
    // scrolling never change what the map holds.
    void ApplyTopology();

    // The point at angle degrees (counter-clockwise from the right, y downwards) on the
    // ellipse inscribed in rect shrunk by inset on every side.
    static QPoint EllipsePoint(const CoordRect &rect, int inset, int angle);
    // The rectangle of a host of side side centred at centre, and a host's centre.
    static CoordRect CentredSquare(QPoint centre, int side);
    static QPoint CentreOf(const CoordRect &rect);

    // The star centre's name as it stands now: the centre host's present name while the
    // group knows the host, else the name it was given.
    std::string CentreName() const;

    // The next host in the children, subgroups included; null once after the last one.
    CMapHost *NextHost();
    // The first host whose device's host name is exactly name, at any depth.
    CMapHost *FindHostByName(const std::string &name) const;
    // A selected host, looking into selected subgroups.
    CMapHost *FindSelectedHost() const;

    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    CMapObject *GetChild(int index) const;
    void AddChild(CMapObject *child); // takes ownership
    // Hands every child to the caller (ownership too) and empties the group.
    std::vector<CMapObject *> TakeChildren();
    void RemoveAllChildren();

    // A child's rectangle mapped from the group's old rectangle to its tracker rectangle.
    CoordRect MapChildRect(const CoordRect &child) const;

    // The menu-176 commands: layer entries and Group/Ungroup act here; the topologies are
    // left to the view.
    void OnMenuCommand(int id) override;

    std::vector<CMapObject *> m_children; // owned, in drawing order
    int32_t m_bGrouped = 0;
    int32_t m_nHostCursor = 0;
    int32_t m_nTopology = TOPOLOGY_NONE;
    std::string m_strCentreName;
    CMapHost *m_pCentreHost = nullptr; // not stored; found again by name
    // Not stored: the children are the layout of the topology, made by a topology command or
    // after an interactive move or resize, and are made again on every move, resize and zoom.
    // A map read from a file holds whatever geometry was written, which is its truth until
    // the user reshapes the group; ungrouping fixes the layout as it stands.
    bool m_bLayoutApplied = false;

private:
    void MoveChildren();
    // Finds the star's centre host (asking for its name when unknown); false when none.
    bool EnsureCentre(IMapPropertyDialogs *dialogs);
    // The centre host by the remembered host or name, without asking.
    bool FindCentre();
    // Groups the group and makes the layout of topology anew.
    void Layout(int topology);
    bool HoldsHost(const CMapHost *host) const;
    void RemoveLayoutObjects();
    std::vector<CMapHost *> DirectHosts() const;
    void AddLayoutLine(QPoint from, QPoint to, int32_t width = 1);
    void LayoutBus(const std::vector<CMapHost *> &hosts);
    void LayoutRing(const std::vector<CMapHost *> &hosts);
    void LayoutStar(const std::vector<CMapHost *> &hosts);
    void LayoutFull(const std::vector<CMapHost *> &hosts);
    void SerializeLoad(Platform::CArchive &ar, int depth);
    void SerializeStore(Platform::CArchive &ar);
};

// Draws objects in the order of the map: back-layer shapes, front-layer shapes, then hosts.
template<typename List>
void DrawInLayerOrder(QPainter *painter, const List &objects)
{
    for (int pass = 0; pass < 3; ++pass) {
        for (CMapObject *object : objects) {
            const bool host = object->GetType() == MAPOBJ_HOST;
            if ((pass == 0 && !host && object->m_bBackLayer) ||
                (pass == 1 && !host && !object->m_bBackLayer) || (pass == 2 && host))
                object->Draw(painter);
        }
    }
}
