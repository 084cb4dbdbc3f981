/*
 * Holds map objects together as one box that owns them, so that moving, zooming, selecting,
 * copying and storing the box reach its children too. For a move, m_rect holds the old rectangle
 * and the tracker the new one; MapChildRect carries the children from the first to the second
 * before the topology is applied again. Groups can be children themselves, so loading and the host
 * searches recurse. HitTest sets the selection flags that EditProperties and FindSelectedHost read
 * later. The host cursor and the centre pointer refer to the present children and are reset when
 * these are deleted or handed over.
 */
#include "map/MapGroup.h"

#include "map/MapHost.h"
#include "map/MapObjectFactory.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"

namespace {

// A child record is at least its type code.
constexpr size_t MAP_CHILD_MIN_BYTES = 4;

int32_t MapSpan(int32_t value, int32_t newSpan, int32_t oldSpan)
{
    // A group of zero width or height cannot be scaled on that axis: children keep their size.
    if (oldSpan == 0)
        return value;
    // The product is formed in 64 bits because two large 32-bit spans would overflow. The division
    // drops the fraction: 25 scaled from a span of 100 to 150 gives 3750 / 100 = 37.
    return static_cast<int32_t>(static_cast<int64_t>(value) * newSpan / oldSpan);
}

} // namespace

CMapGroup::CMapGroup()
    : CMapBoxObject(MAPOBJ_GROUP)
{}

CMapGroup::~CMapGroup()
{
    RemoveAllChildren();
}

// Resets the cursor and the centre pointer with the children, as both would refer to deleted
// objects. The centre's name stays, so the host can be looked up again by it.
void CMapGroup::RemoveAllChildren()
{
    for (CMapObject *child : m_children)
        delete child;
    m_children.clear();
    m_nHostCursor = 0;
    m_pCentreHost = nullptr;
}

std::vector<CMapObject *> CMapGroup::TakeChildren()
{
    std::vector<CMapObject *> children;
    // The swap leaves m_children empty, so the destructor cannot delete what the caller now owns.
    children.swap(m_children);
    m_nHostCursor = 0;
    m_pCentreHost = nullptr;
    return children;
}

CMapObject *CMapGroup::GetChild(int index) const
{
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

void CMapGroup::AddChild(CMapObject *child)
{
    if (child)
        m_children.push_back(child);
}

// other must be a group, as the cast below is unchecked. The children are copied one by one, so
// the two groups share none.
CMapObject *CMapGroup::CopyFrom(const CMapObject &other)
{
    // Copying onto itself would delete the children before they could be copied.
    if (&other == this)
        return this;
    CMapBoxObject::CopyFrom(other);
    const auto &group = static_cast<const CMapGroup &>(other);
    m_bGrouped = group.m_bGrouped;
    m_nTopology = group.m_nTopology;
    // The name is taken as it stands now, since the centre pointer is not copied: it refers to a
    // host of the other group.
    m_strCentreName = group.CentreName();
    m_bLayoutApplied = group.m_bLayoutApplied;
    RemoveAllChildren();
    for (const CMapObject *child : group.m_children) {
        CMapObject *copy = CreateMapObject(child->GetType());
        if (!copy)
            continue;
        copy->CopyFrom(*child);
        m_children.push_back(copy);
    }
    return this;
}

// Position and size are scaled separately, so children of equal size stay equal wherever rounding
// puts their corners. With the group going from x 100..200 to 300..500, a child at 120..150 gets
// left 20 * 200 / 100 + 300 = 340 and right 340 + 60 = 400.
CoordRect CMapGroup::MapChildRect(const CoordRect &c) const
{
    const CoordRect &from = m_rect;
    const CoordRect &to = m_tracker.m_rect;
    const int32_t newWidth = to.Width(), oldWidth = from.Width();
    const int32_t newHeight = to.Height(), oldHeight = from.Height();
    CoordRect r;
    r.left = MapSpan(c.left - from.left, newWidth, oldWidth) + to.left;
    r.right = r.left + MapSpan(c.right - c.left, newWidth, oldWidth);
    r.top = MapSpan(c.top - from.top, newHeight, oldHeight) + to.top;
    r.bottom = r.top + MapSpan(c.bottom - c.top, newHeight, oldHeight);
    return r;
}

// Needs the old rectangle in m_rect and the new one in the tracker. A second call with both
// unchanged would scale the children twice.
void CMapGroup::MoveChildren()
{
    for (CMapObject *child : m_children)
        child->SetRect(MapChildRect(child->GetRect()));
}

void CMapGroup::SetRect(const CoordRect &rect)
{
    // Kept before the base class takes the new rectangle, else MoveChildren would have no old one
    // to scale from.
    m_rect = m_tracker.m_rect;
    CMapBoxObject::SetRect(rect);
    MoveChildren();
    ApplyTopology();
}

void CMapGroup::SetSelected(int selected)
{
    CMapObject::SetSelected(selected);
    m_tracker.m_nStyle = m_bSelected ? TRACKER_STYLE_GROUP : 0;
}

void CMapGroup::Draw(QPainter *painter)
{
    if (!painter)
        return;
    DrawInLayerOrder(painter, m_children);
    // Drawn after the children, so that they do not cover the frame.
    if (QueryEditMode())
        m_tracker.Draw(painter);
}

int CMapGroup::Track(IMapInteraction *window, QPoint point)
{
    const int changed = CMapBoxObject::Track(window, point);
    if (changed) {
        MoveChildren();
        // The user shapes the topology with the group's rectangle: from here on the layout
        // follows it, also for a group read from a file.
        m_bLayoutApplied = IsLayoutTopology(m_nTopology);
        ApplyTopology();
    }
    return changed;
}

void CMapGroup::Serialize(Platform::CArchive &ar)
{
    if (ar.IsStoring())
        SerializeStore(ar);
    else
        SerializeLoad(ar, 0);
}

// The order of the fields is the file format and has to match SerializeLoad: each child's type
// code comes before its record, and the centre's name after the last child.
void CMapGroup::SerializeStore(Platform::CArchive &ar)
{
    SerializeCommon(ar);
    SerializeBox(ar);
    ar << m_bGrouped << m_nTopology << static_cast<int32_t>(m_children.size());
    for (CMapObject *child : m_children) {
        ar << child->GetType();
        child->Serialize(ar);
    }
    ar << CentreName();
}

// depth is 0 for the outermost group, so 64 levels are accepted and the 65th fails. On a failure
// among the children, those read completely stay in the group.
void CMapGroup::SerializeLoad(Platform::CArchive &ar, int depth)
{
    SerializeCommon(ar);
    SerializeBox(ar);
    int32_t count = 0;
    ar >> m_bGrouped >> m_nTopology >> count;
    if (ar.IsFailed())
        return;
    if (depth >= MAP_MAX_GROUP_DEPTH) {
        ar.SetFailed("map groups are nested too deeply");
        return;
    }
    // Checked before the old children go and before the loop trusts the number. With 10 bytes
    // left, at most 10 / 4 = 2 children are believable.
    if (count < 0 || count > MAP_MAX_GROUP_CHILDREN ||
        static_cast<size_t>(count) > ar.Remaining() / MAP_CHILD_MIN_BYTES) {
        ar.SetFailed("map group child count out of range");
        return;
    }
    RemoveAllChildren();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = ar.ReadInt32();
        if (ar.IsFailed())
            return;
        CMapObject *child = CreateMapObject(type);
        if (!child)
            continue; // an unknown code stands alone; the next word is the next code
        // Set before the child is read, because a subgroup passes its own owner and zoom on to the
        // children it loads.
        child->SetOwner(m_pOwner);
        child->SetZoom(m_nZoom);
        // Serialize would start a subgroup at depth 0 again and the nesting limit would never be
        // reached.
        if (type == MAPOBJ_GROUP)
            static_cast<CMapGroup *>(child)->SerializeLoad(ar, depth + 1);
        else
            child->Serialize(ar);
        // The child read in part is not in m_children yet, so nothing else would delete it.
        if (ar.IsFailed()) {
            delete child;
            return;
        }
        m_children.push_back(child);
    }
    ar >> m_strCentreName;
}

// Also changes the selection: a miss deselects the group and its direct children, a hit selects
// the group and the selectable children under the point. Overlapping children can be selected
// together.
int CMapGroup::HitTest(QPoint point)
{
    const int code = m_tracker.HitTest(point);
    const int editMode = QueryEditMode();
    if (code == -1) {
        SetSelected(0);
        for (CMapObject *child : m_children)
            child->SetSelected(0);
        return -1;
    }
    SetSelected(1);
    for (CMapObject *child : m_children) {
        // Outside edit mode only hosts and subgroups can be selected, not the plain shapes.
        const bool selectable =
            editMode || child->GetType() == MAPOBJ_HOST || child->GetType() == MAPOBJ_GROUP;
        child->SetSelected(child->HitTest(point) != -1 && selectable ? 1 : 0);
    }
    return code;
}

void CMapGroup::OnMenuCommand(int id)
{
    switch (id) {
    case ID_SEND_TO_BACK:
        m_bBackLayer = 1;
        break;
    case ID_BRING_FORWARD:
        m_bBackLayer = 0;
        break;
    case ID_GROUP:
        SetGrouped(1);
        break;
    case ID_UNGROUP:
        SetGrouped(0);
        break;
    default:
        break; // the topologies are the view's commands
    }
}

std::vector<CMapMenuCommand> CMapGroup::MenuCommands() const
{
    // Menu 176 belongs to editing: outside edit mode a group has no menu.
    if (!QueryEditMode())
        return {};
    const std::string topology = "Network Topology";
    return {{ID_SEND_TO_BACK, "&Send to Back", !m_bBackLayer, {}},
            {ID_BRING_FORWARD, "Bring Forward", m_bBackLayer != 0, {}},
            {0, {}, true, {}},
            {ID_GROUP, "&Group", !m_bGrouped, {}},
            {ID_UNGROUP, "Ungroup", m_bGrouped != 0, {}},
            {0, {}, true, {}},
            {ID_TOPOLOGY_BUS, "&Bus", true, topology},
            {ID_TOPOLOGY_STAR, "&Star", true, topology},
            {ID_TOPOLOGY_RING, "&Ring", true, topology},
            {ID_TOPOLOGY_TREE, "&Tree", true, topology},
            {ID_TOPOLOGY_FULL, "&Full Connect", true, topology}};
}

// Goes to the first selected child in drawing order; a subgroup passes the request on to its own
// selected child.
int CMapGroup::EditProperties(IMapPropertyDialogs *dialogs)
{
    for (CMapObject *child : m_children) {
        if (child->IsSelected())
            return child->EditProperties(dialogs);
    }
    return MAP_DIALOG_CANCEL;
}

// Asks the children under the point in drawing order until one returns OK; after a cancel the next
// one gets its turn.
int CMapGroup::OnDoubleClick(QPoint point, IMapPropertyDialogs *dialogs)
{
    for (CMapObject *child : m_children) {
        // Remembered because HitTest may change the selection, as it does for a subgroup; the
        // child's flag is put back on every path.
        const int wasSelected = child->IsSelected();
        if (child->HitTest(point) == -1) {
            child->SetSelected(wasSelected);
            continue;
        }
        child->SetSelected(1);
        const int result = child->OnDoubleClick(point, dialogs);
        child->SetSelected(wasSelected);
        if (result == MAP_DIALOG_OK)
            return MAP_DIALOG_OK;
    }
    return MAP_DIALOG_CANCEL;
}

void CMapGroup::SetZoom(int zoom)
{
    CMapObject::SetZoom(zoom);
    for (CMapObject *child : m_children)
        child->SetZoom(zoom);
}

// Each child scales itself between the same two rectangles instead of going through MapChildRect,
// so a host can move its corner and keep its square size.
void CMapGroup::ScaleRect(const CoordRect &from, const CoordRect &to)
{
    CMapBoxObject::ScaleRect(from, to);
    for (CMapObject *child : m_children)
        child->ScaleRect(from, to);
    ApplyTopology();
}

void CMapGroup::SetOwner(IMapOwner *owner)
{
    CMapObject::SetOwner(owner);
    for (CMapObject *child : m_children)
        child->SetOwner(owner);
}

void CMapGroup::SetGrouped(int grouped)
{
    m_bGrouped = grouped ? 1 : 0;
    // A later move or resize then scales the children without arranging them again.
    if (!m_bGrouped)
        m_bLayoutApplied = false;
    for (CMapObject *child : m_children)
        child->SetSelected(m_bGrouped ? 0 : 1);
}

// Each group keeps its own cursor, so a walk has to run until null to begin at the first host next
// time. For a host A, a subgroup holding B and a line, the calls return A, B and null.
CMapHost *CMapGroup::NextHost()
{
    while (m_nHostCursor >= 0 && m_nHostCursor < GetChildCount()) {
        CMapObject *child = m_children[static_cast<size_t>(m_nHostCursor)];
        if (child->GetType() == MAPOBJ_HOST) {
            ++m_nHostCursor;
            return static_cast<CMapHost *>(child);
        }
        if (child->GetType() == MAPOBJ_GROUP) {
            // The subgroup keeps its own place; the cursor stays until it has run out.
            if (CMapHost *host = static_cast<CMapGroup *>(child)->NextHost())
                return host;
        }
        ++m_nHostCursor;
    }
    m_nHostCursor = 0;
    return nullptr;
}

// Searches depth first in child order. A host without a device never matches, not even an empty
// name.
CMapHost *CMapGroup::FindHostByName(const std::string &name) const
{
    for (CMapObject *child : m_children) {
        if (child->GetType() == MAPOBJ_HOST) {
            auto *host = static_cast<CMapHost *>(child);
            if (host->GetDevice() && host->GetDevice()->m_strHostName == name)
                return host;
        } else if (child->GetType() == MAPOBJ_GROUP) {
            if (CMapHost *host = static_cast<CMapGroup *>(child)->FindHostByName(name))
                return host;
        }
    }
    return nullptr;
}

CMapHost *CMapGroup::FindSelectedHost() const
{
    for (CMapObject *child : m_children) {
        // An unselected subgroup is passed over whole, because hosts in it may still carry a flag
        // from an earlier click: deselecting a group does not reach its children.
        if (!child->IsSelected())
            continue;
        if (child->GetType() == MAPOBJ_HOST)
            return static_cast<CMapHost *>(child);
        if (child->GetType() == MAPOBJ_GROUP) {
            if (CMapHost *host = static_cast<CMapGroup *>(child)->FindSelectedHost())
                return host;
        }
    }
    return nullptr;
}
