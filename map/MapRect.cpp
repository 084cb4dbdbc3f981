/*
 * Draws, stores and edits a bordered box, with the outline itself left to the virtual DrawShape so
 * that a derived shape can reuse the rest. Draw fills the inside and then builds a thick border
 * from one-pixel outlines. The position comes from the tracker's rectangle, while the style fields
 * here are what Serialize and EditProperties carry.
 */
#include "map/MapRect.h"

#include "map/MapPen.h"
#include "map/MapPropertyDialogs.h"
#include "platform/Archive.h"

#include <QPainter>

#include <algorithm>

CMapRect::CMapRect()
    : CMapRect(MAPOBJ_RECT)
{}

CMapRect::CMapRect(int32_t type)
    : CMapBoxObject(type)
{}

CMapObject *CMapRect::CopyFrom(const CMapObject &other)
{
    CMapBoxObject::CopyFrom(other);
    const auto &shape = static_cast<const CMapRect &>(other);
    m_nBorderStyle = shape.m_nBorderStyle;
    m_nBorderWidth = shape.m_nBorderWidth;
    m_bFilled = shape.m_bFilled;
    m_nPattern = shape.m_nPattern;
    return this;
}

void CMapRect::DrawShape(QPainter *painter, const CoordRect &r) const
{
    // A one-pixel outline covers one pixel more than the size given to drawRect, so a box from 0
    // to 10 is passed as 9 and paints pixels 0 to 9.
    painter->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

void CMapRect::Draw(QPainter *painter)
{
    if (!painter)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const uint32_t background = QueryBackgroundColor();
    // The border thins with the zoom divisor but never vanishes: width 6 at zoom 2 gives 3
    // outlines, and width 1 at zoom 4 gives 0, raised to 1.
    const int w = std::max(1, std::min(m_nBorderWidth, MAP_MAX_DRAWN_WIDTH) / std::max(1, m_nZoom));
    CoordRect r = m_tracker.m_rect;
    // Growing a local copy by half the border centres it on the edge: for w = 4 the outlines lie
    // at +2, +1, 0 and -1.
    r.Inflate(w / 2);

    // The inside first, then the w outlines: each outline shrinks by one pixel on every side.
    // A hatch shows the map's background between its lines.
    painter->setPen(Qt::NoPen);
    painter->setBrush(MapBrush(m_nPattern, m_bFilled ? m_crColor : background));
    painter->setBackgroundMode(Qt::OpaqueMode);
    painter->setBackground(ColorFromRef(background));
    DrawShape(painter, r);
    // In opaque mode the gaps of a dashed border would be painted too.
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(MapPen(m_nBorderStyle, m_crColor));
    for (int i = 0; i < w; ++i) {
        DrawShape(painter, r);
        r.Inflate(-1);
    }
    painter->restore();
    m_tracker.Draw(painter);
}

void CMapRect::Serialize(Platform::CArchive &ar)
{
    // Reading must follow the same order as writing: common part, box, then the four fields.
    SerializeCommon(ar);
    SerializeBox(ar);
    if (ar.IsStoring())
        ar << m_nBorderStyle << m_nBorderWidth << m_bFilled << m_nPattern;
    else
        ar >> m_nBorderStyle >> m_nBorderWidth >> m_bFilled >> m_nPattern;
}

int CMapRect::EditProperties(IMapPropertyDialogs *dialogs)
{
    if (!dialogs)
        return MAP_DIALOG_CANCEL;
    CShapeDialogData data;
    data.bFilled = m_bFilled;
    data.nBorderWidth = m_nBorderWidth;
    data.crColor = m_crColor;
    data.nBorderStyle = m_nBorderStyle;
    data.nType = m_nType;
    data.nPattern = m_nPattern;
    const int result = dialogs->EditShape(data);
    if (result == MAP_DIALOG_OK) {
        m_bFilled = data.bFilled;
        m_nBorderWidth = data.nBorderWidth;
        m_crColor = data.crColor;
        m_nBorderStyle = data.nBorderStyle;
        m_nPattern = data.nPattern;
    }
    return result;
}

int CMapRect::OnDoubleClick(QPoint, IMapPropertyDialogs *dialogs)
{
    return m_bSelected ? EditProperties(dialogs) : MAP_DIALOG_CANCEL;
}
