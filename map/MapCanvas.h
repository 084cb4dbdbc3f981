#pragma once

#include "map/CoordRect.h"
#include "map/MapOwner.h"
#include "monitor/RefObject.h"

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class CDeviceItem;
class CMapGroup;
class CMapHost;
class CMapObject;
class QScrollBar;

namespace Platform {
class CArchive;
}

// What the next left click on the canvas creates.
constexpr int INSERT_NONE = 0;
constexpr int INSERT_LINE = 1;
constexpr int INSERT_RECT = 2;
constexpr int INSERT_CIRCLE = 3;
constexpr int INSERT_TEXT = 4;
constexpr int INSERT_ARROW = 6;
constexpr int INSERT_SELECT = 7;
constexpr int INSERT_SELECT_ALL = 8;

// Both scroll bars run over this range; scrolling moves the objects, not a view origin.
constexpr int MAP_SCROLL_MIN = 0;
constexpr int MAP_SCROLL_MAX = 2000;
constexpr int MAP_SCROLL_LINE = 5;
// A page is the client size plus this much.
constexpr int MAP_SCROLL_PAGE_EXTRA = 5;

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
// A shape placed by a click starts this far up and left of the click, and this far beyond
// it, so that the click lies on its bottom-right resize handle.
constexpr int MAP_NEW_SHAPE_BEFORE = 50;
constexpr int MAP_NEW_SHAPE_AFTER = 5;
// What objects may draw beyond their rectangles, for leaving out those outside a repaint: frames
// and handles, and the arrow heads (the line width plus this much from the tip).
constexpr int PAINT_MARGIN = 8;
constexpr int ARROW_HEAD_MARGIN = 10;
// Height of the in-place text box when the font cannot be measured.
constexpr int MAP_TEXT_BOX_HEIGHT = 18;

// The window in which one map is drawn and edited. Owns the map's top-level objects (and so
// every object of the map), the object of the one-level undo and the device-type images.
// Turns mouse and keys into selection, insertion, moves and resizes; scrolls by moving the
// objects and zooms by scaling them. Lives on the user-interface thread, as do its objects.
class CMapCanvas : public QWidget, public IMapOwner
{
    Q_OBJECT

public:
    explicit CMapCanvas(QWidget *parent = nullptr);
    ~CMapCanvas() override;

    // The canvas block of the map file: object count, background colour, zoom divisor and the
    // objects with their type codes. Storing writes the objects at divisor 1 and scroll
    // position (0, 0) and returns to the divisor (staying scrolled to the top-left). Loading
    // replaces the map: the objects read completely are kept when the archive fails, the one
    // being read is discarded; then the stored divisor is applied, the one selected object is
    // told through SelectionChanged, and the map counts as not modified.
    void Serialize(Platform::CArchive &ar);
    // Destroys every object and the one waiting for undo; the map is empty at divisor 1.
    void RemoveAllObjects();

    // Places a new host for the device beside the last placed one, selected, with the label
    // colour.
    CMapHost *AddHost(CRefPtr<CDeviceItem> device, uint32_t labelColor);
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

    int GetInsertMode() const { return m_nInsertMode; }
    void SetInsertMode(int mode) { m_nInsertMode = mode; }
    void SetEditMode(int editMode);
    uint32_t GetBackgroundColor() const override { return m_crBackground; }
    void SetBackgroundColor(uint32_t color);
    int IsModified() const { return m_bModified; }
    void SetModified(int modified) { m_bModified = modified; }
    int GetHostCount() const { return m_nHostCount; }
    void SetHostCount(int count) { m_nHostCount = count; }
    int32_t GetNextDeviceIdValue() const { return m_nNextDeviceId; }
    void SetNextDeviceId(int32_t id) { m_nNextDeviceId = id; }
    CoordRect GetUsedExtent() const { return m_rectUsed; }
    void SetUsedExtent(const CoordRect &rect) { m_rectUsed = rect; }
    CoordRect GetLastHostRect() const { return m_rectLastHost; }
    int GetScrollPosX() const { return m_nScrollPosX; }
    int GetScrollPosY() const { return m_nScrollPosY; }
    QScrollBar *HorizontalScrollBar() const { return m_pHScroll; }
    QScrollBar *VerticalScrollBar() const { return m_pVScroll; }
    // Puts both scroll bars to the top, moving the objects back with them.
    void ResetScroll();

    // The area the map is drawn in: the widget without its scroll bars.
    QRect ClientRect() const;
    // Sizes the widget so that its client area has this size.
    void SetClientSize(QSize size);
    const QFont &CanvasFont() const { return m_font; }

    // Draws the background over clip and the objects in layer order; what paint events do.
    void PaintMap(QPainter *painter, const QRect &clip);

    // The keys the canvas acts on (arrows, Delete, Ctrl+C, Ctrl+V); true when handled. The
    // view forwards its key presses here so the keys work wherever the focus is.
    bool PreTranslateKey(QKeyEvent *event);

    // IMapOwner
    const QList<QPixmap> *GetImageList(int zoom) const override;
    int GetEditMode() const override { return m_bEditMode; }
    QWidget *GetOwnerWindow() override { return this; }

signals:
    // The user double-clicked the canvas.
    void DoubleClicked();
    // The selection after a click, a placed host, an arrow-key step or a read map.
    void SelectionChanged(CMapObject *object);
    // A device that a paste brought in, already renamed and with its new identifier.
    void DevicePasted(CDeviceItem *device);
    void CopyRequested();
    void PasteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OnLeftButtonDown(QPoint point);
    // Creates what the insert mode asks for at point; false when the click is done with.
    bool InsertAt(QPoint point);
    void InsertText(QPoint point);
    void AddNewObject(CMapObject *object, const CoordRect &rect);
    void CollectIntoGroup(CMapGroup *group);
    void DissolveSelectionGroup();
    void UpdateCursor(QPoint point);
    void MoveSelection(int key);
    void MoveToNearestHost(int key);

    void SerializeStore(Platform::CArchive &ar);
    void SerializeLoad(Platform::CArchive &ar);
    // Raises the next device identifier above the identifiers of the hosts in a read object.
    void TakeDeviceIds(const CMapObject *object);

    bool MayPaintInto(const CMapObject *object, const QRect &clip, int labelHeight) const;
    void OnScroll(Qt::Orientation orientation, int position);
    void GrowUsedExtent(const CoordRect &rect);
    void RecomputeUsedExtent(const CoordRect &removed);
    // Renames a pasted host's device until no host of the map (nor one pasted before it in
    // the same paste) has its name, and gives it a new identifier.
    void TakeOverPastedHost(CMapHost *host, std::vector<CMapHost *> &placed);
    bool IsNameTaken(const std::string &name, const std::vector<CMapHost *> &placed) const;

    std::vector<CMapObject *> m_objects;
    int m_nInsertMode = INSERT_NONE;
    int m_bEditMode = 0;
    int32_t m_nNextDeviceId = 0;
    CoordRect m_rectLastHost = MAP_FIRST_LAST_HOST;
    int m_nHostCount = 0;
    uint32_t m_crBackground = 0xFFFFFF;
    int m_nZoom = 1;
    int m_nScrollMinX = MAP_SCROLL_MIN;
    int m_nScrollMinY = MAP_SCROLL_MIN;
    int m_nScrollMaxX = MAP_SCROLL_MAX;
    int m_nScrollMaxY = MAP_SCROLL_MAX;
    int m_nScrollPosY = 0;
    int m_nScrollPosX = 0;
    int m_bModified = 0;
    CoordRect m_rectUsed = MAP_EMPTY_EXTENT;
    QList<QPixmap> m_largeImages;
    QList<QPixmap> m_smallImages;
    CMapObject *m_pUndo = nullptr;

    QFont m_font;
    std::vector<CMapObject *> m_paintList; // kept between paints to spare the allocation
    QScrollBar *m_pHScroll = nullptr;
    QScrollBar *m_pVScroll = nullptr;
};

// Hosts in an object: 1 for a host, the hosts of a group and its subgroups, else 0.
int CountHosts(const CMapObject *object);
