#include "map/MapModel.h"

#include "map/MapBoxObject.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapObjectFactory.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"

#include <QPoint>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {

bool IsValidZoom(int zoom)
{
    return zoom == 1 || zoom == 2 || zoom == 4 || zoom == 8;
}

// A span taken from one zoom divisor to another: halved (truncated) once per doubling,
// doubled once per halving.
int32_t ZoomSpan(int32_t span, int fromZoom, int toZoom)
{
    if (!IsValidZoom(fromZoom) || !IsValidZoom(toZoom))
        return span;
    for (int z = fromZoom; z < toZoom; z *= 2)
        span /= 2;
    for (int z = fromZoom; z > toZoom; z /= 2)
        span *= 2;
    return span;
}

} // namespace

int CountHosts(const CMapObject *object)
{
    if (!object)
        return 0;
    if (object->GetType() == MAPOBJ_HOST)
        return 1;
    if (object->GetType() != MAPOBJ_GROUP)
        return 0;
    int count = 0;
    for (const CMapObject *child : static_cast<const CMapGroup *>(object)->m_children)
        count += CountHosts(child);
    return count;
}

CMapModel::CMapModel(QObject *parent)
    : QObject(parent)
{
    // The signals carry these pointers; spies and queued connections need to know them.
    qRegisterMetaType<CMapObject *>();
    qRegisterMetaType<CDeviceItem *>();
}

CMapModel::~CMapModel()
{
    for (CMapObject *object : m_objects)
        delete object;
    m_objects.clear();
    delete m_pUndo;
}

const QList<QPixmap> *CMapModel::GetImageList(int zoom) const
{
    return zoom == 1 ? m_pLargeImages : m_pSmallImages;
}

void CMapModel::SetImageLists(const QList<QPixmap> *large, const QList<QPixmap> *small)
{
    m_pLargeImages = large;
    m_pSmallImages = small;
}

void CMapModel::SetEditMode(int editMode)
{
    m_bEditMode = editMode ? 1 : 0;
    emit Changed();
}

void CMapModel::SetBackgroundColor(uint32_t color)
{
    m_crBackground = color;
    emit Changed();
}

bool CMapModel::Contains(const CMapObject *object) const
{
    return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

CMapObject *CMapModel::GetObjectAt(int index) const
{
    if (index < 0 || index >= GetObjectCount())
        return nullptr;
    return m_objects[static_cast<size_t>(index)];
}

CMapObject *CMapModel::GetSelectedObject()
{
    CMapObject *candidate = nullptr;
    for (CMapObject *object : m_objects) {
        if (!object->IsSelected())
            continue;
        if (!candidate) {
            candidate = object;
        } else if (candidate->m_bBackLayer && !object->m_bBackLayer) {
            candidate->SetSelected(0);
            candidate = object;
        } else {
            object->SetSelected(0);
        }
    }
    return candidate;
}

CMapHost *CMapModel::GetFirstHost() const
{
    for (CMapObject *object : m_objects) {
        if (object->GetType() == MAPOBJ_HOST)
            return static_cast<CMapHost *>(object);
    }
    return nullptr;
}

CMapHost *CMapModel::FindHostByName(const std::string &name) const
{
    for (CMapObject *object : m_objects) {
        if (object->GetType() == MAPOBJ_HOST) {
            auto *host = static_cast<CMapHost *>(object);
            if (host->GetDevice() && host->GetDevice()->m_strHostName == name)
                return host;
        } else if (object->GetType() == MAPOBJ_GROUP) {
            if (CMapHost *host = static_cast<CMapGroup *>(object)->FindHostByName(name))
                return host;
        }
    }
    return nullptr;
}

CDeviceItem *CMapModel::GetDeviceByName(const std::string &name) const
{
    CMapHost *host = FindHostByName(name);
    return host ? host->GetDevice() : nullptr;
}

CDeviceItem *CMapModel::GetNextDevice(int &index)
{
    if (m_nHostCount == 0 || m_objects.empty())
        return nullptr;
    const int count = GetObjectCount();
    if (index < 0 || index >= count)
        index = 0;
    // One look more than the list is long: a group whose round ended at the start of the walk
    // gets its turn again at the end.
    for (int step = 0; step <= count; ++step) {
        CMapObject *object = m_objects[static_cast<size_t>(index)];
        if (object->GetType() == MAPOBJ_HOST) {
            CDeviceItem *device = static_cast<CMapHost *>(object)->GetDevice();
            index = (index + 1) % count;
            if (device)
                return device;
            continue;
        }
        if (object->GetType() == MAPOBJ_GROUP) {
            auto *group = static_cast<CMapGroup *>(object);
            // The index stays on the group until its round over its hosts ends.
            while (CMapHost *host = group->NextHost()) {
                if (host->GetDevice())
                    return host->GetDevice();
            }
        }
        index = (index + 1) % count;
    }
    return nullptr;
}

void CMapModel::AppendObject(CMapObject *object)
{
    if (!object)
        return;
    object->SetOwner(this);
    m_objects.push_back(object);
    m_nHostCount += CountHosts(object);
    GrowUsedExtent(object->GetRect());
}

void CMapModel::Serialize(Platform::CArchive &ar)
{
    if (ar.IsStoring())
        SerializeStore(ar);
    else
        SerializeLoad(ar);
}

void CMapModel::SerializeStore(Platform::CArchive &ar)
{
    ar << static_cast<int32_t>(m_objects.size()) << m_crBackground << static_cast<int32_t>(m_nZoom);
    // The file holds every map at divisor 1 and unscrolled, whatever the user was looking at.
    const int zoom = m_nZoom;
    ResetScroll();
    SetZoom(1);
    for (CMapObject *object : m_objects) {
        ar << object->GetType();
        object->Serialize(ar);
    }
    SetZoom(zoom);
}

void CMapModel::TakeDeviceIds(const CMapObject *object)
{
    if (object->GetType() == MAPOBJ_HOST) {
        const CDeviceItem *device = object->GetDevice();
        if (device && device->m_nDeviceId >= m_nNextDeviceId &&
            device->m_nDeviceId < std::numeric_limits<int32_t>::max())
            m_nNextDeviceId = device->m_nDeviceId + 1;
    } else if (object->GetType() == MAPOBJ_GROUP) {
        for (const CMapObject *child : static_cast<const CMapGroup *>(object)->m_children)
            TakeDeviceIds(child);
    }
}

void CMapModel::SerializeLoad(Platform::CArchive &ar)
{
    RemoveAllObjects();
    m_nHostCount = 0;
    m_nNextDeviceId = 0;
    m_bModified = 0;

    int32_t count = 0, zoom = 1;
    uint32_t background = 0;
    ar >> count >> background >> zoom;
    if (ar.IsFailed())
        return;
    m_crBackground = background;
    if (count < 0 || count > MAP_MAX_OBJECTS) {
        ar.SetFailed("the object count " + std::to_string(count) + " is out of range");
        return;
    }
    m_rectUsed = MAP_EMPTY_EXTENT;
    ResetScroll();

    // The count is not trusted for anything but the loop: every round consumes at least its
    // type code, so a count beyond the data ends with the archive, not with the count.
    for (int32_t i = 0; i < count && !ar.IsFailed(); ++i) {
        const int32_t type = ar.ReadInt32();
        if (ar.IsFailed())
            break;
        CMapObject *object = CreateMapObject(type);
        if (!object)
            continue; // an unknown code stands alone; the next word is the next code
        object->SetOwner(this);
        object->SetZoom(1);
        object->Serialize(ar);
        if (ar.IsFailed()) {
            delete object; // only whole objects reach the map
            break;
        }
        AppendObject(object);
        TakeDeviceIds(object);
    }

    // A divisor other than 1, 2, 4 or 8 is ignored: the map stays at 1.
    SetZoom(zoom);
    if (CMapObject *selected = GetSelectedObject()) {
        selected->SetSelected(1);
        emit SelectionChanged(selected);
    }
    m_bModified = 0;
    emit Changed();
}

void CMapModel::GrowUsedExtent(const CoordRect &rect)
{
    m_rectUsed = m_rectUsed.United(rect);
}

void CMapModel::RecomputeUsedExtent(const CoordRect &removed)
{
    const CoordRect r = removed.Normalized();
    const bool left = r.left == m_rectUsed.left;
    const bool top = r.top == m_rectUsed.top;
    const bool right = r.right == m_rectUsed.right;
    const bool bottom = r.bottom == m_rectUsed.bottom;
    if (!left && !top && !right && !bottom)
        return;
    if (m_objects.empty()) {
        // Nothing left to measure: the map starts over with the extent of an empty map.
        m_rectUsed = MAP_EMPTY_EXTENT;
        return;
    }
    CoordRect found(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min());
    for (CMapObject *object : m_objects) {
        const CoordRect o = object->GetRect().Normalized();
        found.left = std::min(found.left, o.left);
        found.top = std::min(found.top, o.top);
        found.right = std::max(found.right, o.right);
        found.bottom = std::max(found.bottom, o.bottom);
    }
    if (left)
        m_rectUsed.left = found.left;
    if (top)
        m_rectUsed.top = found.top;
    if (right)
        m_rectUsed.right = found.right;
    if (bottom)
        m_rectUsed.bottom = found.bottom;
}

// ---------------------------------------------------------------------------------------------
// Removing and undoing

int CMapModel::RemoveObject(CMapObject *object)
{
    const auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (!object || it == m_objects.end())
        return 0;
    DeleteObject(m_pUndo);
    m_pUndo = object;
    m_objects.erase(it);
    RecomputeUsedExtent(object->GetRect());
    m_bModified = 1;
    emit Changed();
    return 1;
}

void CMapModel::UndoDelete()
{
    if (!m_pUndo)
        return;
    CMapObject *object = m_pUndo;
    m_pUndo = nullptr;
    m_objects.push_back(object);
    GrowUsedExtent(object->GetRect());
    m_bModified = 1;
    emit Changed();
}

CoordRect CMapModel::NextHostPosition(const CoordRect &lastHost, int clientWidth)
{
    const int32_t side = lastHost.right - lastHost.left;
    CoordRect next(lastHost.right + MAP_HOST_SPACING, lastHost.top, 0, lastHost.bottom);
    next.right = next.left + side;
    if (next.right > clientWidth) {
        next.left = MAP_HOST_SPACING;
        next.right = MAP_HOST_SPACING + side;
        next.top = lastHost.top + side + MAP_HOST_SPACING;
        next.bottom = lastHost.bottom + side + MAP_HOST_SPACING;
    }
    return next;
}

bool CMapModel::CoversObject(const CoordRect &rect) const
{
    return std::any_of(m_objects.begin(), m_objects.end(), [&](const CMapObject *object) {
        if (object->GetType() != MAPOBJ_HOST && object->GetType() != MAPOBJ_GROUP)
            return false;
        const CoordRect other = object->GetRect().Normalized();
        return rect.left < other.right && other.left < rect.right && rect.top < other.bottom &&
               other.top < rect.bottom;
    });
}

bool CMapModel::IsNameTaken(const std::string &name, const std::vector<CMapHost *> &placed) const
{
    if (FindHostByName(name))
        return true;
    return std::any_of(placed.begin(), placed.end(), [&](CMapHost *host) {
        return host->GetDevice() && host->GetDevice()->m_strHostName == name;
    });
}

void CMapModel::TakeOverPastedHost(CMapHost *host, std::vector<CMapHost *> &placed)
{
    CDeviceItem *device = host->GetDevice();
    if (!device)
        return;
    const std::string original = device->m_strHostName;
    for (int n = 0; IsNameTaken(device->m_strHostName, placed); ++n) {
        device->m_strHostName =
            n == 0 ? "Copy of " + original : "Copy of (" + std::to_string(n) + ") " + original;
    }
    device->m_nDeviceId = NextDeviceId();
    placed.push_back(host);
    ++m_nHostCount;
    emit DevicePasted(device);
}

void CMapModel::PasteObject(CMapObject *object)
{
    if (!object)
        return;
    // Hosts of the paste are compared with each other too, so a pasted group never brings
    // two hosts of one name.
    std::vector<CMapHost *> placed;
    std::vector<CMapObject *> pending{object};
    while (!pending.empty()) {
        CMapObject *current = pending.front();
        pending.erase(pending.begin());
        if (current->GetType() == MAPOBJ_HOST) {
            TakeOverPastedHost(static_cast<CMapHost *>(current), placed);
        } else if (current->GetType() == MAPOBJ_GROUP) {
            // Children in order, each subgroup's hosts where the subgroup stands.
            const auto &children = static_cast<CMapGroup *>(current)->m_children;
            pending.insert(pending.begin(), children.begin(), children.end());
        }
    }

    const CoordRect old = object->GetRect();
    const CoordRect box = old.Normalized();
    const int32_t width = ZoomSpan(box.Width(), object->GetZoom(), m_nZoom);
    const int32_t height = ZoomSpan(box.Height(), object->GetZoom(), m_nZoom);
    // A line keeps its direction: the end that was right (or below) stays there.
    const CoordRect placedRect(old.left > old.right ? width : 0, old.top > old.bottom ? height : 0,
                               old.left > old.right ? 0 : width, old.top > old.bottom ? 0 : height);
    object->SetZoom(m_nZoom);
    object->SetRect(placedRect);
    object->SetOwner(this);
    m_objects.push_back(object);
    GrowUsedExtent(object->GetRect());
    m_bModified = 1;
    emit Changed();
}

void CMapModel::CollectIntoGroup(CMapGroup *group)
{
    if (group->m_bGrouped)
        return;
    const CoordRect g = group->GetRect().Normalized();
    std::vector<CMapObject *> kept;
    kept.reserve(m_objects.size());
    for (CMapObject *object : m_objects) {
        const CoordRect r = object->GetRect().Normalized();
        if (object != group && r.left >= g.left && r.top >= g.top && r.right < g.right &&
            r.bottom < g.bottom) {
            group->AddChild(object);
            object->SetSelected(1);
        } else {
            kept.push_back(object);
        }
    }
    m_objects.swap(kept);
}

void CMapModel::DissolveSelectionGroup()
{
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
        if ((*it)->GetType() != MAPOBJ_GROUP)
            continue;
        auto *group = static_cast<CMapGroup *>(*it);
        if (group->m_bGrouped || group->IsSelected())
            continue;
        m_objects.erase(it);
        for (CMapObject *child : group->TakeChildren()) {
            child->SetSelected(0);
            m_objects.push_back(child);
        }
        DeleteObject(group);
        return;
    }
}

void CMapModel::MoveToNearestHost(int key)
{
    CMapObject *current = nullptr;
    for (CMapObject *object : m_objects) {
        if (object->GetType() == MAPOBJ_HOST && object->IsSelected()) {
            current = object;
            break;
        }
    }
    if (!current) {
        if (CMapHost *first = GetFirstHost()) {
            first->SetSelected(1);
            emit SelectionChanged(first);
            emit Changed();
        }
        return;
    }

    const CoordRect r = current->GetRect();
    CMapObject *winner = nullptr;
    int64_t best = 0;
    for (CMapObject *object : m_objects) {
        if (object == current || object->GetType() != MAPOBJ_HOST)
            continue;
        const CoordRect c = object->GetRect();
        QPoint from, to;
        bool candidate = false;
        switch (key) {
        case Qt::Key_Left:
            candidate = c.right < r.left;
            from = QPoint(r.left, r.top);
            to = QPoint(c.right, c.top);
            break;
        case Qt::Key_Right:
            candidate = c.left > r.right;
            from = QPoint(r.right, r.top);
            to = QPoint(c.left, c.top);
            break;
        case Qt::Key_Up:
            candidate = c.bottom < r.top;
            from = QPoint(r.left, r.top);
            to = QPoint(c.left, c.bottom);
            break;
        default:
            candidate = c.top > r.bottom;
            from = QPoint(r.left, r.bottom);
            to = QPoint(c.left, c.top);
            break;
        }
        if (!candidate)
            continue;
        const int64_t dx = to.x() - from.x(), dy = to.y() - from.y();
        const int64_t distance = dx * dx + dy * dy;
        if (!winner || distance < best) {
            winner = object;
            best = distance;
        }
    }
    if (!winner)
        return;
    current->SetSelected(0);
    winner->SetSelected(1);
    emit SelectionChanged(winner);
    emit Changed();
}

void CMapModel::MoveSelection(int dx, int dy)
{
    const auto it = std::find_if(m_objects.begin(), m_objects.end(),
                                 [](CMapObject *object) { return object->IsSelected(); });
    if (it == m_objects.end())
        return;
    CoordRect r = (*it)->GetRect();
    r.Offset(dx, dy);
    (*it)->SetRect(r);
    GrowUsedExtent((*it)->GetRect());
    m_bModified = 1;
    emit Changed();
}

void CMapModel::AddNewObject(CMapObject *object, const CoordRect &rect)
{
    object->SetOwner(this);
    object->SetZoom(m_nZoom);
    object->SetRect(rect);
    GrowUsedExtent(object->GetRect());
    m_objects.push_back(object);
    m_bModified = 1;
}

CMapHost *CMapModel::AddHost(CRefPtr<CDeviceItem> device, uint32_t labelColor, int clientWidth,
                             int labelWidth)
{
    CoordRect rect = NextHostPosition(m_rectLastHost, clientWidth);
    rect.right = rect.left + MAP_HOST_SIZE;
    // A map read from its file, or drawn by hand, has hosts where the row would go: the new
    // one takes the next place that covers none. Every place skipped is covered by one of them,
    // so the search ends.
    const size_t tries = 4 * m_objects.size() + 64;
    for (size_t i = 0; i < tries && CoversObject(rect); ++i) {
        rect = NextHostPosition(rect, clientWidth);
        rect.right = rect.left + MAP_HOST_SIZE;
    }

    const bool hasDevice = static_cast<bool>(device);
    auto *host = new CMapHost;
    host->SetOwner(this);
    host->SetZoom(m_nZoom);
    host->SetRect(rect);
    host->SetDevice(std::move(device));
    host->SetSelected(1);
    host->m_crColor = labelColor;
    m_objects.push_back(host);
    ++m_nHostCount;

    if (hasDevice && labelWidth > rect.Width())
        rect.right = rect.left + labelWidth;
    m_rectLastHost = rect;
    GrowUsedExtent(rect);

    if (GetSelectedObject() == host)
        emit SelectionChanged(host);
    emit Changed();
    return host;
}

void CMapModel::DeleteObject(CMapObject *object)
{
    ForgetZoom1(object);
    delete object;
}

void CMapModel::RemoveAllObjects()
{
    for (CMapObject *object : m_objects)
        delete object;
    m_objects.clear();
    delete m_pUndo;
    m_pUndo = nullptr;
    m_zoom1.clear();
    ResetScroll();
    m_nZoom = 1;
    m_rectUsed = MAP_EMPTY_EXTENT;
    emit Changed();
}

// ---------------------------------------------------------------------------------------------
// Scrolling and zooming

void CMapModel::ScrollTo(Qt::Orientation orientation, int position)
{
    int &current = orientation == Qt::Horizontal ? m_nScrollPosX : m_nScrollPosY;
    position = std::clamp(position, MAP_SCROLL_MIN, MAP_SCROLL_MAX);
    const int delta = current - position;
    current = position;
    if (delta == 0)
        return;
    const int dx = orientation == Qt::Horizontal ? delta : 0;
    const int dy = orientation == Qt::Vertical ? delta : 0;
    // The object in the undo slot moves along, so that undoing puts it back where it belongs.
    for (CMapObject *object : m_objects) {
        CoordRect r = object->GetRect();
        r.Offset(dx, dy);
        object->SetRect(r);
    }
    if (m_pUndo) {
        CoordRect r = m_pUndo->GetRect();
        r.Offset(dx, dy);
        m_pUndo->SetRect(r);
    }
    m_rectUsed.Offset(dx, dy);
    emit ScrollChanged();
    emit Changed();
}

void CMapModel::ResetScroll()
{
    ScrollTo(Qt::Horizontal, MAP_SCROLL_MIN);
    ScrollTo(Qt::Vertical, MAP_SCROLL_MIN);
    emit ScrollChanged();
}

namespace {

void CollectObjects(CMapObject *object, std::vector<CMapObject *> &all)
{
    if (!object)
        return;
    all.push_back(object);
    if (object->GetType() == MAPOBJ_GROUP) {
        for (CMapObject *child : static_cast<CMapGroup *>(object)->m_children)
            CollectObjects(child, all);
    }
}

// Puts an object's own geometry in place at divisor 1, without what SetRect does beyond
// that (a group would move its children, which get their own geometry here too).
void SetZoom1Geometry(CMapObject *object, const CoordRect &rect)
{
    if (object->IsBox()) {
        auto *box = static_cast<CMapBoxObject *>(object);
        box->m_tracker.m_rect = rect;
        if (object->GetType() == MAPOBJ_HOST)
            box->ClearZoom1Rect();
        else
            box->m_rectZoom1 = rect;
    } else {
        // Only the end points: the common part's rectangle of a line is not its geometry (a
        // dragged end leaves it behind) and is kept as read.
        auto *line = static_cast<CMapLine *>(object);
        line->m_ptStart = QPoint(rect.left, rect.top);
        line->m_ptEnd = QPoint(rect.right, rect.bottom);
        line->m_rectZoom1 = rect;
    }
}

} // namespace

std::vector<CMapObject *> CMapModel::AllObjects() const
{
    std::vector<CMapObject *> all;
    for (CMapObject *object : m_objects)
        CollectObjects(object, all);
    CollectObjects(m_pUndo, all);
    return all;
}

void CMapModel::ForgetZoom1(const CMapObject *object)
{
    if (m_zoom1.empty() || !object)
        return;
    std::vector<CMapObject *> all;
    CollectObjects(const_cast<CMapObject *>(object), all);
    for (const CMapObject *o : all)
        m_zoom1.erase(o);
}

CoordRect CMapModel::ToZoom1(const CoordRect &shown) const
{
    return CoordRect(CMapObject::ScaleX(shown.left, m_zoomTo, m_zoomFrom),
                     CMapObject::ScaleY(shown.top, m_zoomTo, m_zoomFrom),
                     CMapObject::ScaleX(shown.right, m_zoomTo, m_zoomFrom),
                     CMapObject::ScaleY(shown.bottom, m_zoomTo, m_zoomFrom));
}

CoordRect CMapModel::Zoom1Truth(const CMapObject *object) const
{
    const CoordRect shown = object->GetRect();
    if (m_nZoom == 1)
        return shown;
    const auto it = m_zoom1.find(object);
    if (it != m_zoom1.end() && it->second.shown == shown)
        return it->second.truth;
    // Placed, moved or resized at this divisor: back by the inverse mapping.
    CoordRect truth = ToZoom1(shown);
    if (object->GetType() == MAPOBJ_HOST) {
        truth.right = truth.left + MAP_HOST_SIZE;
        truth.bottom = truth.top + MAP_HOST_SIZE;
    }
    return truth;
}

// Objects scale about the canvas's top-left corner by the ratio of the zoomed to the divisor-1
// used extent, per axis. Where an axis of the extent has no span to form that ratio (all the
// objects on one vertical or horizontal line, or an extent narrower than the zoom step), that
// axis scales by the plain ratio of the divisors, taken over the whole map area; so nothing
// divides by zero.
void CMapModel::SetZoom(int zoom)
{
    if (zoom == m_nZoom || !IsValidZoom(zoom))
        return;
    ResetScroll();

    // Back to divisor 1 first: that geometry is the map, every divisor is a view of it.
    const std::vector<CMapObject *> all = AllObjects();
    std::vector<CoordRect> truths;
    truths.reserve(all.size());
    for (const CMapObject *object : all)
        truths.push_back(Zoom1Truth(object));
    CoordRect extent = m_rectUsed;
    if (m_nZoom != 1)
        extent = m_rectUsed == m_extentZoom1.shown ? m_extentZoom1.truth : ToZoom1(m_rectUsed);
    for (CMapObject *object : m_objects)
        object->SetZoom(1);
    if (m_pUndo)
        m_pUndo->SetZoom(1);
    std::unordered_map<const CMapObject *, CoordRect> truthOf;
    for (size_t i = 0; i < all.size(); ++i) {
        SetZoom1Geometry(all[i], truths[i]);
        truthOf[all[i]] = truths[i];
    }
    // A group whose topology layout is applied makes its hosts' places and its lines from its
    // own rectangle (one read from a file keeps what was read until the user reshapes it):
    // at divisor 1 it lays them out again, exactly as they were before any zoom. That remakes
    // its lines, so the objects are listed afresh below.
    std::vector<CMapGroup *> laidOut;
    for (CMapObject *object : all) {
        if (object->GetType() == MAPOBJ_GROUP && static_cast<CMapGroup *>(object)->m_bLayoutApplied)
            laidOut.push_back(static_cast<CMapGroup *>(object));
    }
    for (CMapGroup *group : laidOut)
        group->ApplyTopology();
    // The lines a layout removed are gone, and a new object may sit at a freed address: only
    // what is there now has a divisor-1 truth, which at divisor 1 is where it stands.
    if (!laidOut.empty()) {
        truthOf.clear();
        for (CMapObject *object : AllObjects())
            truthOf[object] = object->GetRect();
    }
    m_zoom1.clear();
    m_nZoom = 1;
    m_rectUsed = extent;
    if (zoom == 1) {
        emit Changed();
        return;
    }

    const CoordRect used = extent.Normalized();
    CoordRect from(0, 0, used.Width(), used.Height());
    CoordRect to(0, 0, ZoomSpan(from.right, 1, zoom), ZoomSpan(from.bottom, 1, zoom));
    if (from.right <= 0 || to.right <= 0) {
        from.right = MAP_AREA_MAX;
        to.right = ZoomSpan(MAP_AREA_MAX, 1, zoom);
    }
    if (from.bottom <= 0 || to.bottom <= 0) {
        from.bottom = MAP_AREA_MAX;
        to.bottom = ZoomSpan(MAP_AREA_MAX, 1, zoom);
    }

    for (CMapObject *object : m_objects) {
        object->SetZoom(zoom);
        object->ScaleRect(from, to);
    }
    // Likewise the object in the undo slot, which comes back at the map's scale.
    if (m_pUndo) {
        m_pUndo->SetZoom(zoom);
        m_pUndo->ScaleRect(from, to);
    }
    m_nZoom = zoom;
    m_zoomFrom = from;
    m_zoomTo = to;
    // Scaling re-laid the topology groups, whose new lines have no divisor-1 record: they
    // take the inverse mapping, and the group lays them out anew at divisor 1 anyway.
    for (CMapObject *object : AllObjects()) {
        const auto it = truthOf.find(object);
        if (it != truthOf.end())
            m_zoom1[object] = CZoom1Geometry{it->second, object->GetRect()};
    }

    // The extent keeps the zoomed size and moves with its objects, so that it still encloses
    // them when it did not start at the origin.
    const int32_t left = CMapObject::ScaleX(used.left, from, to);
    const int32_t top = CMapObject::ScaleY(used.top, from, to);
    m_rectUsed = CoordRect(left, top, left + ZoomSpan(used.Width(), 1, zoom),
                           top + ZoomSpan(used.Height(), 1, zoom));
    m_extentZoom1 = CZoom1Geometry{extent, m_rectUsed};
    emit Changed();
}

void CMapModel::ZoomIn()
{
    SetZoom(std::max(MAP_ZOOM_MIN, m_nZoom / 2));
}

void CMapModel::ZoomOut()
{
    SetZoom(m_nZoom * 2);
}
