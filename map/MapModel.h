#pragma once

#include "map/CoordRect.h"
#include "map/MapOwner.h"
#include "platform/RefObject.h"

#include <QList>
#include <QObject>
#include <QPixmap>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CDeviceItem;
class CMapGroup;
class CMapHost;
class CMapObject;

namespace Platform {
class CArchive;
}

// Both scroll bars run over this range; scrolling moves the objects, not a view origin.
constexpr int MAP_SCROLL_MIN = 0;
constexpr int MAP_SCROLL_MAX = 2000;

constexpr int MAP_ZOOM_MIN = 1;
constexpr int MAP_ZOOM_MAX = 8;

// Gap between hosts placed in a row, and the left margin of a row.
constexpr int MAP_HOST_SPACING = 15;
// The last placed host rectangle of an empty map, so that the first host lands at (15, 15).
constexpr CoordRect MAP_FIRST_LAST_HOST{-32, 15, 0, 47};
// Objects a map file may hold on its top level; a larger count is a damaged file.
constexpr int32_t MAP_MAX_OBJECTS = 1 << 24;
// The used extent of an empty map.
constexpr CoordRect MAP_EMPTY_EXTENT{0, 0, 5, 5};

// One map: its top-level objects (and so every object of the map), the object of the
// one-level undo, the host count and the next device identifier, the used extent, the zoom
// divisor and scroll position, the background colour and the modified flag. Everything the
// canvas shows and the map file stores; nothing here needs a window, so the map can be read,
// written and changed without one. Lives on the user-interface thread, as do its objects.
//
// Zooming is a view of the geometry at divisor 1: every divisor is computed from it, so any
// sequence of zoom steps, and a save at any divisor, gives back the same map. Objects moved
// or resized at another divisor take their divisor-1 geometry by the inverse mapping.
class CMapModel : public QObject, public IMapOwner
{
    Q_OBJECT

public:
    explicit CMapModel(QObject *parent = nullptr);
    ~CMapModel() override;

    // The canvas block of the map file: object count, background colour, zoom divisor and the
    // objects with their type codes. Storing writes the objects at divisor 1 and scroll
    // position (0, 0) and returns to the divisor (staying scrolled to the top-left). Loading
    // replaces the map: the objects read completely are kept when the archive fails, the one
    // being read is discarded; then the stored divisor is applied, the one selected object is
    // told through SelectionChanged, and the map counts as not modified.
    void Serialize(Platform::CArchive &ar);
    // Destroys every object and the one waiting for undo; the map is empty at divisor 1.
    void RemoveAllObjects();

    // Places a new host for the device (taking over the caller's reference) beside the last
    // placed one, selected, with the label colour. clientWidth is where rows wrap; labelWidth
    // the width of the device's name in the canvas font.
    CMapHost *AddHost(CRefPtr<CDeviceItem> device, uint32_t labelColor, int clientWidth,
                      int labelWidth);
    // Where the next host goes after the last placed host rectangle, for a client width.
    static CoordRect NextHostPosition(const CoordRect &lastHost, int clientWidth);
    int32_t NextDeviceId() { return m_nNextDeviceId++; }

    // The selected top-level object; every other one is deselected on the way, except that a
    // front-layer object wins over a back-layer one selected before it.
    CMapObject *GetSelectedObject();
    // Moves a top-level object into the undo slot (destroying the one there); 0 if the object
    // is not on the top level.
    int RemoveObject(CMapObject *object);
    void UndoDelete();
    bool CanUndo() const { return m_pUndo != nullptr; }
    CMapObject *GetUndoObject() const { return m_pUndo; }

    // Zoom divisor 1, 2, 4 or 8; other values are ignored.
    void SetZoom(int zoom);
    void ZoomIn();
    void ZoomOut();
    bool CanZoomIn() const { return m_nZoom > MAP_ZOOM_MIN; }
    bool CanZoomOut() const { return m_nZoom < MAP_ZOOM_MAX; }
    int GetZoom() const { return m_nZoom; }

    // Takes over the object and places it at the top-left corner, renaming pasted hosts whose
    // names the map already has.
    void PasteObject(CMapObject *object);

    CMapHost *FindHostByName(const std::string &name) const;
    CDeviceItem *GetDeviceByName(const std::string &name) const;
    CMapObject *GetObjectAt(int index) const;
    int GetObjectCount() const { return static_cast<int>(m_objects.size()); }
    const std::vector<CMapObject *> &Objects() const { return m_objects; }
    CMapHost *GetFirstHost() const;
    // The next device to poll, taking turns over the map's hosts; index is where the walk
    // stands and is advanced. Null if the map has no host.
    CDeviceItem *GetNextDevice(int &index);

    // Appends an object read from a map file or made by a command: owner, zoom, the used
    // extent and the host count follow; the modified flag does not change.
    void AppendObject(CMapObject *object);
    // Appends a new object placed by the user at the current divisor with this geometry; the
    // map is modified.
    void AddNewObject(CMapObject *object, const CoordRect &rect);
    // A selection group takes the top-level objects that lie inside it.
    void CollectIntoGroup(CMapGroup *group);
    // The first selection group that is no longer selected gives its children back and goes.
    void DissolveSelectionGroup();
    // The first selected top-level object moves by one step.
    void MoveSelection(int dx, int dy);
    // Outside edit mode: the selection moves to the nearest host in the direction of an arrow
    // key (Qt::Key_Left ... Qt::Key_Down), or to the first host when none is selected.
    void MoveToNearestHost(int key);
    // The geometry the object has at divisor 1 (GetRect at divisor 1), whatever the divisor.
    CoordRect GetZoom1Geometry(const CMapObject *object) const { return Zoom1Truth(object); }
    // Whether the object is (still) on the top level.
    bool Contains(const CMapObject *object) const;

    void SetEditMode(int editMode);
    void SetBackgroundColor(uint32_t color);
    int IsModified() const { return m_bModified; }
    void SetModified(int modified) { m_bModified = modified; }
    int GetHostCount() const { return m_nHostCount; }
    void SetHostCount(int count) { m_nHostCount = count; }
    int32_t GetNextDeviceIdValue() const { return m_nNextDeviceId; }
    void SetNextDeviceId(int32_t id) { m_nNextDeviceId = id; }
    CoordRect GetUsedExtent() const { return m_rectUsed; }
    void SetUsedExtent(const CoordRect &rect) { m_rectUsed = rect; }
    void GrowUsedExtent(const CoordRect &rect);
    CoordRect GetLastHostRect() const { return m_rectLastHost; }

    int GetScrollPosX() const { return m_nScrollPosX; }
    int GetScrollPosY() const { return m_nScrollPosY; }
    // Scrolls one axis to a position within 0..2000, moving every object the other way.
    void ScrollTo(Qt::Orientation orientation, int position);
    // Back to scroll position (0, 0), moving the objects back with it.
    void ResetScroll();

    // The device-type images the host objects draw; the lists stay with the caller.
    void SetImageLists(const QList<QPixmap> *large, const QList<QPixmap> *small);

    // IMapOwner
    const QList<QPixmap> *GetImageList(int zoom) const override;
    uint32_t GetBackgroundColor() const override { return m_crBackground; }
    int GetEditMode() const override { return m_bEditMode; }

signals:
    // Something shown changed; the canvas repaints.
    void Changed();
    // The scroll position changed (the canvas puts its bars there).
    void ScrollChanged();
    // The selection after a placed host, an arrow-key step or a read map.
    void SelectionChanged(CMapObject *object);
    // A device that a paste brought in, already renamed and with its new identifier.
    void DevicePasted(CDeviceItem *device);

private:
    // The geometry an object has at divisor 1, and what it was given at the current divisor
    // (so that an object changed since is told apart).
    struct CZoom1Geometry
    {
        CoordRect truth;
        CoordRect shown;
    };

    void SerializeStore(Platform::CArchive &ar);
    void SerializeLoad(Platform::CArchive &ar);
    // Raises the next device identifier above the identifiers of the hosts in a read object.
    void TakeDeviceIds(const CMapObject *object);
    void RecomputeUsedExtent(const CoordRect &removed);
    // Renames a pasted host's device until no host of the map (nor one pasted before it in
    // the same paste) has its name, and gives it a new identifier.
    void TakeOverPastedHost(CMapHost *host, std::vector<CMapHost *> &placed);
    // Whether a host square at rect would cover a host or group already on the map.
    bool CoversObject(const CoordRect &rect) const;
    bool IsNameTaken(const std::string &name, const std::vector<CMapHost *> &placed) const;

    // Every object of the map, children and the undo object included.
    std::vector<CMapObject *> AllObjects() const;
    // The divisor-1 geometry of an object (or the extent) at the current divisor.
    CoordRect Zoom1Truth(const CMapObject *object) const;
    CoordRect ToZoom1(const CoordRect &shown) const;
    void ForgetZoom1(const CMapObject *object);
    void DeleteObject(CMapObject *object);

    std::vector<CMapObject *> m_objects;
    int m_bEditMode = 0;
    int32_t m_nNextDeviceId = 0;
    CoordRect m_rectLastHost = MAP_FIRST_LAST_HOST;
    int m_nHostCount = 0;
    uint32_t m_crBackground = 0xFFFFFF;
    int m_nZoom = 1;
    int m_nScrollPosY = 0;
    int m_nScrollPosX = 0;
    int m_bModified = 0;
    CoordRect m_rectUsed = MAP_EMPTY_EXTENT;
    CMapObject *m_pUndo = nullptr;
    const QList<QPixmap> *m_pLargeImages = nullptr;
    const QList<QPixmap> *m_pSmallImages = nullptr;

    // Away from divisor 1: the geometry at divisor 1 and the mapping to the current divisor
    // (from the divisor-1 span to the zoomed one, about the origin).
    std::unordered_map<const CMapObject *, CZoom1Geometry> m_zoom1;
    CZoom1Geometry m_extentZoom1;
    CoordRect m_zoomFrom;
    CoordRect m_zoomTo;
};

// Hosts in an object: 1 for a host, the hosts of a group and its subgroups, else 0.
int CountHosts(const CMapObject *object);
