/*
 * Holds the state and default behaviour common to map objects: geometry, selection, layer, owner,
 * colour and the shared part of the file record. Drawing, hit testing, tracking and property
 * editing do nothing here and return neutral results until a derived class overrides them. Scaling
 * maps each edge of the rectangle from one span to another through a single integer helper.
 * Loading reads the fields in the order they were stored, then checks the coordinates and fails
 * the archive when one is out of range.
 */
#include "map/MapObject.h"

#include "map/MapOwner.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"

CMapObject::CMapObject(int32_t type)
    : m_nType(type)
{}

CMapObject::~CMapObject() = default;

CMapObject *CMapObject::CopyFrom(const CMapObject &other)
{
    m_nType = other.m_nType;
    // Both objects then refer to the same device; m_rectZoom1 is not copied and keeps the value it
    // has here.
    m_pDevice = other.m_pDevice;
    m_bSelected = other.m_bSelected;
    m_pOwner = other.m_pOwner;
    m_rect = other.m_rect;
    m_crColor = other.m_crColor;
    m_bBackLayer = other.m_bBackLayer;
    m_nZoom = other.m_nZoom;
    return this;
}

void CMapObject::SetRect(const CoordRect &rect)
{
    m_rect = rect;
}

CoordRect CMapObject::GetRect() const
{
    return m_rect;
}

void CMapObject::SetSelected(int selected)
{
    // Any nonzero argument becomes 1, and this value goes into the file record as it is.
    m_bSelected = selected ? 1 : 0;
}

int CMapObject::SetCursor(IMapInteraction *, QPoint)
{
    return 0;
}

void CMapObject::Draw(QPainter *) {}

int CMapObject::Track(IMapInteraction *, QPoint)
{
    return 0;
}

void CMapObject::Serialize(Platform::CArchive &ar)
{
    SerializeCommon(ar);
}

int CMapObject::HitTest(QPoint)
{
    // No hit has to be -1, because 0 is already a valid tracker hit code.
    return -1;
}

void CMapObject::DrawTrackerRect(const CoordRect &, QPainter *) {}

std::vector<CMapMenuCommand> CMapObject::MenuCommands() const
{
    // Both layer entries test m_bBackLayer, so exactly one of them is enabled at a time.
    return {{ID_SEND_TO_BACK, "&Send to Back", !m_bBackLayer, {}},
            {ID_BRING_FORWARD, "Bring Forward", m_bBackLayer != 0, {}},
            {0, {}, true, {}},
            {ID_OBJECT_PROPERTIES, "Properties...", true, {}}};
}

void CMapObject::OnMenuCommand(int id)
{
    switch (id) {
    case ID_SEND_TO_BACK:
        m_bBackLayer = 1;
        break;
    case ID_BRING_FORWARD:
        m_bBackLayer = 0;
        break;
    default: // Properties: the view opens the dialog it was handed
        break;
    }
}

int CMapObject::EditProperties(IMapPropertyDialogs *)
{
    return MAP_DIALOG_CANCEL;
}

int CMapObject::OnDoubleClick(QPoint, IMapPropertyDialogs *dialogs)
{
    return m_bSelected ? EditProperties(dialogs) : MAP_DIALOG_CANCEL;
}

void CMapObject::SetZoom(int zoom)
{
    // Every size is divided by the divisor: a damaged one never reaches that far.
    m_nZoom = zoom >= 1 ? zoom : 1;
}

void CMapObject::ScaleRect(const CoordRect &from, const CoordRect &to)
{
    m_rect = CoordRect(ScaleX(m_rect.left, from, to), ScaleY(m_rect.top, from, to),
                       ScaleX(m_rect.right, from, to), ScaleY(m_rect.bottom, from, to));
}

void CMapObject::SetOwner(IMapOwner *owner)
{
    m_pOwner = owner;
}

void CMapObject::DragHandle(QPainter *, int, int, int) {}

bool CMapObject::IsBox() const
{
    return !IsLineType();
}

bool CMapObject::HasZoom1Rect() const
{
    // The rectangle with all four edges at -1 is the mark for "none", so real geometry with those
    // values would count as absent.
    return !(m_rectZoom1 == CoordRect(-1, -1, -1, -1));
}

void CMapObject::ClearZoom1Rect()
{
    m_rectZoom1 = CoordRect(-1, -1, -1, -1);
}

uint32_t CMapObject::QueryBackgroundColor() const
{
    return m_pOwner ? m_pOwner->GetBackgroundColor() : MAP_DEFAULT_BACKGROUND;
}

int CMapObject::QueryEditMode() const
{
    return m_pOwner ? m_pOwner->GetEditMode() : 0;
}

namespace {

// A span of zero width cannot be scaled; coordinates then only follow the origin.
int32_t ScaleCoordinate(int32_t v, int32_t fromLow, int32_t fromHigh, int32_t toLow, int32_t toHigh)
{
    // Differences are taken in 64 bits because two 32-bit coordinates can lie further apart than
    // 32 bits hold.
    const int64_t span = static_cast<int64_t>(fromHigh) - fromLow;
    const int64_t offset = static_cast<int64_t>(v) - fromLow;
    if (span == 0)
        return static_cast<int32_t>(toLow + offset);
    // Multiplying before dividing keeps the precision, and the quotient is cut toward zero: 75
    // mapped from 50..100 to 0..25 gives 25 * 25 / 50 = 12. Values outside the source span are
    // extrapolated, not clamped.
    return static_cast<int32_t>(toLow + offset * (static_cast<int64_t>(toHigh) - toLow) / span);
}

} // namespace

int32_t CMapObject::ScaleX(int32_t v, const CoordRect &from, const CoordRect &to)
{
    return ScaleCoordinate(v, from.left, from.right, to.left, to.right);
}

int32_t CMapObject::ScaleY(int32_t v, const CoordRect &from, const CoordRect &to)
{
    return ScaleCoordinate(v, from.top, from.bottom, to.top, to.bottom);
}

void CMapObject::SerializeCommon(Platform::CArchive &ar)
{
    if (ar.IsStoring()) {
        // The device is stored only as a 1 or 0; the field order must match the reading below.
        ar << static_cast<uint32_t>(m_pDevice ? 1 : 0) << m_bSelected << m_rect.left << m_rect.top
           << m_rect.right << m_rect.bottom << m_crColor << m_bBackLayer;
        return;
    }
    uint32_t deviceWord = 0; // the host part carries the device
    ar >> deviceWord >> m_bSelected >> m_rect.left >> m_rect.top >> m_rect.right >> m_rect.bottom >>
        m_crColor >> m_bBackLayer;
    CheckCoordinates(ar, {m_rect.left, m_rect.top, m_rect.right, m_rect.bottom});
}

bool CMapObject::CheckCoordinates(Platform::CArchive &ar, std::initializer_list<int32_t> values)
{
    // An archive that has already failed keeps its first error, and the values are not examined.
    if (ar.IsFailed())
        return false;
    for (int32_t v : values) {
        // The limit itself is accepted: 16777216 passes and 16777217 fails, likewise on the
        // negative side.
        if (v > MAP_MAX_COORDINATE || v < -MAP_MAX_COORDINATE) {
            ar.SetFailed("map object coordinates out of range");
            return false;
        }
    }
    return true;
}
