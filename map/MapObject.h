#pragma once

#include "map/CommandIds.h"
#include "map/CoordRect.h"
#include "platform/RefObject.h"

#include <QPoint>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class CDeviceItem;
class IMapInteraction;
class IMapOwner;
class IMapPropertyDialogs;
class QPainter;

namespace Platform {
class CArchive;
}

// Type codes, written before every object in the map file.
constexpr int32_t MAPOBJ_LINE = 1;
constexpr int32_t MAPOBJ_RECT = 2;
constexpr int32_t MAPOBJ_CIRCLE = 3;
constexpr int32_t MAPOBJ_TEXT = 4;
constexpr int32_t MAPOBJ_HOST = 5;
constexpr int32_t MAPOBJ_ARROW = 6;
constexpr int32_t MAPOBJ_GROUP = 7;

// Objects may be moved and resized only within 0..MAP_AREA_MAX on both axes.
constexpr int32_t MAP_AREA_MIN = 0;
constexpr int32_t MAP_AREA_MAX = 2000;

// Coordinates a map file may hold. Real maps stay within a few thousand pixels; anything far
// beyond is a damaged record, and refusing it keeps the geometry arithmetic from overflowing.
constexpr int32_t MAP_MAX_COORDINATE = 1 << 24;

// Line and border widths beyond this are drawn at this width: a damaged width must not make
// a paint draw millions of strokes.
constexpr int32_t MAP_MAX_DRAWN_WIDTH = 255;

// Side of a host square at zoom divisor 1.
constexpr int32_t MAP_HOST_SIZE = 32;

// Pen styles of lines and borders.
constexpr int32_t PS_SOLID = 0;
constexpr int32_t PS_DASH = 1;
constexpr int32_t PS_DOT = 2;
constexpr int32_t PS_DASHDOT = 3;
constexpr int32_t PS_DASHDOTDOT = 4;

// Fill patterns of rectangles and circles.
constexpr int32_t HS_HORIZONTAL = 0;
constexpr int32_t HS_VERTICAL = 1;
constexpr int32_t HS_FDIAGONAL = 2;
constexpr int32_t HS_BDIAGONAL = 3;
constexpr int32_t HS_CROSS = 4;
constexpr int32_t HS_DIAGCROSS = 5;
constexpr int32_t MAP_PATTERN_SOLID = 1000;

// One entry of an object's menu: the window side builds the menu from these.
struct CMapMenuCommand
{
    int nId = 0;         // 0: a separator
    std::string strText; // the entry's text with its mnemonic
    bool bEnabled = true;
    std::string strGroup; // the submenu the entry goes into; empty: the menu itself
};

// Dialog results.
constexpr int MAP_DIALOG_OK = 1;
constexpr int MAP_DIALOG_CANCEL = 2;

// Answers of the owner queries for an object without an owner.
constexpr uint32_t MAP_DEFAULT_BACKGROUND = 0xFFFFFF;

// One drawing object of a map. Lives on the user-interface thread; its coordinates are canvas
// client coordinates at the current zoom divisor and scroll position.
class CMapObject
{
public:
    explicit CMapObject(int32_t type);
    virtual ~CMapObject();
    CMapObject(const CMapObject &) = delete;
    CMapObject &operator=(const CMapObject &) = delete;

    // A map holds tens of thousands: they come from the bulk pools.
    static void *operator new(std::size_t size) { return Platform::BulkNew(size); }
    static void operator delete(void *block, std::size_t size)
    {
        Platform::BulkDelete(block, size);
    }

    // other must be of the same class; returns this object.
    virtual CMapObject *CopyFrom(const CMapObject &other);
    virtual void SetRect(const CoordRect &rect);
    virtual CoordRect GetRect() const;
    virtual void SetSelected(int selected);
    // Sets the window's cursor for the mouse at point (window coordinates); 1 if it set one.
    virtual int SetCursor(IMapInteraction *window, QPoint point);
    virtual void Draw(QPainter *painter);
    // Runs from a left-button press at point; 1 if the object was moved or resized.
    virtual int Track(IMapInteraction *window, QPoint point);
    // The object's record in the map file, without its type code.
    virtual void Serialize(Platform::CArchive &ar);
    // -1 no hit, else a tracker hit code 0..8.
    virtual int HitTest(QPoint point);
    virtual void DrawTrackerRect(const CoordRect &rect, QPainter *painter);
    // The entries of the object's menu (menu 161 of shapes, texts and lines); empty: the
    // object has no menu now.
    virtual std::vector<CMapMenuCommand> MenuCommands() const;
    // Carries out what the object does itself for a command chosen from its menu (layers,
    // grouping); Properties and the other commands are the view's, which holds the dialogs.
    virtual void OnMenuCommand(int id);
    // 1 = OK, 2 = cancelled or nothing to edit (also without dialogs).
    virtual int EditProperties(IMapPropertyDialogs *dialogs);
    virtual int OnDoubleClick(QPoint point, IMapPropertyDialogs *dialogs);
    virtual void SetZoom(int zoom);
    virtual int GetZoom() const { return m_nZoom; }
    virtual void ScaleRect(const CoordRect &from, const CoordRect &to);
    virtual void SetOwner(IMapOwner *owner);
    // Rubber-band drag of a line's end point (handle 0 or 2) or of the whole line (8) to
    // (x, y). With a painter the old and new line are drawn in XOR mode; the canvas paints
    // the result on its next repaint either way.
    virtual void DragHandle(QPainter *painter, int x, int y, int handle);

    int32_t GetType() const { return m_nType; }
    int IsSelected() const { return m_bSelected; }
    bool IsBox() const;
    bool IsLineType() const { return m_nType == MAPOBJ_LINE || m_nType == MAPOBJ_ARROW; }
    IMapOwner *GetOwner() const { return m_pOwner; }
    // The device of a host; null for every other object.
    CDeviceItem *GetDevice() const { return m_pDevice.Get(); }
    bool HasZoom1Rect() const;
    void ClearZoom1Rect();

    // The owner queries, with the answers of an object without owner.
    uint32_t QueryBackgroundColor() const;
    int QueryEditMode() const;

    // Proportional mapping of one coordinate from one span to another, products first.
    static int32_t ScaleX(int32_t v, const CoordRect &from, const CoordRect &to);
    static int32_t ScaleY(int32_t v, const CoordRect &from, const CoordRect &to);

    int32_t m_nType;
    CRefPtr<CDeviceItem> m_pDevice; // hosts only
    int32_t m_bSelected = 0;
    IMapOwner *m_pOwner = nullptr;
    CoordRect m_rect{50, 50, 100, 100};
    uint32_t m_crColor = 0;
    int32_t m_bBackLayer = 0; // 1 after "Send to Back"
    int32_t m_nZoom = 1;
    CoordRect m_rectZoom1{-1, -1, -1, -1};

    // Fails a loading archive when a read coordinate is out of range; true if all are fine.
    static bool CheckCoordinates(Platform::CArchive &ar, std::initializer_list<int32_t> values);

protected:
    // The common part of the record.
    void SerializeCommon(Platform::CArchive &ar);
};
