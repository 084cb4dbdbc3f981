/*
 * Holds a straight line by its two end points, paints it, finds what a click hits and lets the
 * user drag, scale, store and edit it. The end points are the geometry: dragging and scaling move
 * them and leave m_rect as it was, so GetRect is built from them. HitTest answers 2 for the end, 0
 * for the start, 8 for the body and -1 for a miss, and DragHandle takes the same codes. Dragging
 * the body also needs the press point that Track records.
 */
#include "map/MapLine.h"

#include "map/MapInteraction.h"
#include "map/MapPen.h"
#include "map/MapPropertyDialogs.h"
#include "platform/Archive.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Half the side of the squares around the end points.
constexpr int LINE_HANDLE_HALF = 4;
// How far beside the line (and its bounding box) a click still hits the body.
constexpr int LINE_HIT_DISTANCE = 5;

bool InSquareAround(QPoint centre, QPoint p)
{
    return CoordRect(centre.x() - LINE_HANDLE_HALF, centre.y() - LINE_HANDLE_HALF,
                     centre.x() + LINE_HANDLE_HALF, centre.y() + LINE_HANDLE_HALF)
        .PtInRect(p);
}

} // namespace

CMapLine::CMapLine()
    : CMapLine(MAPOBJ_LINE)
{}

// The base class is built first, so its m_rect already gives the corners here; they replace the
// initial points in the header.
CMapLine::CMapLine(int32_t type)
    : CMapObject(type)
    , m_ptStart(m_rect.left, m_rect.top)
    , m_ptEnd(m_rect.right, m_rect.bottom)
{}

CMapObject *CMapLine::CopyFrom(const CMapObject &other)
{
    CMapObject::CopyFrom(other);
    // The cast is unchecked: other must be a CMapLine or derived from it. The drag fields are not
    // copied here.
    const auto &line = static_cast<const CMapLine &>(other);
    m_nStyle = line.m_nStyle;
    m_nWidth = line.m_nWidth;
    m_ptStart = line.m_ptStart;
    m_ptEnd = line.m_ptEnd;
    return this;
}

// Left/top becomes the start and right/bottom the end, so a line running leftwards has right <
// left. Normalizing the rectangle here would mirror such lines.
void CMapLine::SetRect(const CoordRect &rect)
{
    m_ptStart = QPoint(rect.left, rect.top);
    m_ptEnd = QPoint(rect.right, rect.bottom);
    m_rect = rect;
    if (m_nZoom == 1)
        m_rectZoom1 = rect;
    else
        ClearZoom1Rect();
}

CoordRect CMapLine::GetRect() const
{
    return CoordRect(m_ptStart.x(), m_ptStart.y(), m_ptEnd.x(), m_ptEnd.y());
}

int CMapLine::SetCursor(IMapInteraction *window, QPoint point)
{
    const int hit = HitTest(point);
    if (hit == -1)
        return 0;
    if (window)
        window->SetCursorShape(hit == 8 ? Qt::SizeAllCursor : Qt::CrossCursor);
    return 1;
}

int CMapLine::StrokeCount() const
{
    // Below the cap, a width of 6 gives 3 strokes at divisor 2 and 1 at divisor 8, where 6 / 8 is
    // 0.
    const int32_t width = std::min(m_nWidth, MAP_MAX_DRAWN_WIDTH);
    return std::max(1, width / std::max(1, m_nZoom));
}

void CMapLine::DrawHandles(QPainter *painter) const
{
    if (!m_bSelected)
        return;
    // The squares take the painter's brush; a painter without one paints them white.
    if (painter->brush().style() == Qt::NoBrush)
        painter->setBrush(Qt::white);
    for (const QPoint &p : {m_ptStart, m_ptEnd})
        painter->drawRect(QRect(p.x() - LINE_HANDLE_HALF, p.y() - LINE_HANDLE_HALF,
                                2 * LINE_HANDLE_HALF - 1, 2 * LINE_HANDLE_HALF - 1));
}

void CMapLine::DrawShaft(QPainter *painter, QPoint from, QPoint to) const
{
    const int n = StrokeCount();
    for (int i = 0; i < n; ++i) {
        // Four strokes get the shifts 2, 1, 0 and -1: from two rows above the line to one below.
        const int k = StrokeShift(n, i);
        painter->drawLine(QPoint(from.x(), from.y() - k), QPoint(to.x(), to.y() - k));
    }
}

void CMapLine::DrawLine(QPainter *painter)
{
    painter->setPen(MapPen(m_nStyle, m_crColor));
    DrawHandles(painter);
    DrawShaft(painter, m_ptStart, m_ptEnd);
}

void CMapLine::Draw(QPainter *painter)
{
    if (!painter)
        return;
    // DrawLine changes the pen and perhaps the brush; restoring keeps both from the caller's later
    // painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    DrawLine(painter);
    painter->restore();
}

int CMapLine::Track(IMapInteraction *, QPoint point)
{
    m_ptLastDrag = point;
    return 1;
}

void CMapLine::Serialize(Platform::CArchive &ar)
{
    SerializeCommon(ar);
    if (ar.IsStoring()) {
        ar << m_nStyle << m_nWidth << static_cast<int32_t>(m_ptStart.x())
           << static_cast<int32_t>(m_ptStart.y()) << static_cast<int32_t>(m_ptEnd.x())
           << static_cast<int32_t>(m_ptEnd.y());
        return;
    }
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ar >> m_nStyle >> m_nWidth >> x1 >> y1 >> x2 >> y2;
    // One rejected value, the width included, puts both ends at (0, 0); style and width stay as
    // read.
    if (!CheckCoordinates(ar, {x1, y1, x2, y2, m_nWidth}))
        x1 = y1 = x2 = y2 = 0;
    m_ptStart = QPoint(x1, y1);
    m_ptEnd = QPoint(x2, y2);
}

int CMapLine::DistanceTo(QPoint p) const
{
    const int x1 = m_ptStart.x(), y1 = m_ptStart.y();
    const int x2 = m_ptEnd.x(), y2 = m_ptEnd.y();
    const int px = p.x(), py = p.y();
    // A vertical line has no slope, and the division below would be by zero.
    if (x1 == x2)
        return std::abs(px - x1);
    // In a y-up system: the foot of the perpendicular from p and its vertical offset.
    const double m = static_cast<double>(y1 - y2) / (x2 - x1);
    // For the line (0, 0) to (10, 10) and p = (10, 0), m is -1, fx is 5 and e is -5, so the result
    // is the root of 50 cut to 7.
    const int fx = static_cast<int>(((x1 * m + y1 - py) * m + px) / (m * m + 1));
    const int e = static_cast<int>((fx - x1) * m - y1) + py;
    const double dx = fx - px;
    return static_cast<int>(std::sqrt(dx * dx + static_cast<double>(e) * e));
}

int CMapLine::HitTest(QPoint point)
{
    // The end is tested before the start, so it wins where the squares overlap, as on a very short
    // line.
    if (InSquareAround(m_ptEnd, point))
        return 2;
    if (InSquareAround(m_ptStart, point))
        return 0;
    // DistanceTo measures to the endless line, so the box keeps clicks far beyond the ends from
    // hitting.
    const CoordRect box(std::min(m_ptStart.x(), m_ptEnd.x()) - LINE_HIT_DISTANCE,
                        std::min(m_ptStart.y(), m_ptEnd.y()) - LINE_HIT_DISTANCE,
                        std::max(m_ptStart.x(), m_ptEnd.x()) + LINE_HIT_DISTANCE,
                        std::max(m_ptStart.y(), m_ptEnd.y()) + LINE_HIT_DISTANCE);
    if (box.PtInRect(point) && DistanceTo(point) < LINE_HIT_DISTANCE)
        return 8;
    return -1;
}

int CMapLine::EditProperties(IMapPropertyDialogs *dialogs)
{
    CLineDialogData data;
    data.nKind = MAPOBJ_LINE;
    return RunLineDialog(dialogs, data);
}

int CMapLine::RunLineDialog(IMapPropertyDialogs *dialogs, CLineDialogData &data)
{
    if (!dialogs)
        return MAP_DIALOG_CANCEL;
    data.nWidth = m_nWidth;
    data.crColor = m_crColor;
    data.nStyle = m_nStyle;
    const int result = dialogs->EditLine(data);
    // Any other result leaves the line untouched, whatever the dialog wrote into data.
    if (result == MAP_DIALOG_OK) {
        m_nWidth = data.nWidth;
        m_crColor = data.crColor;
        m_nStyle = data.nStyle;
    }
    return result;
}

int CMapLine::OnDoubleClick(QPoint, IMapPropertyDialogs *dialogs)
{
    return m_bSelected ? EditProperties(dialogs) : MAP_DIALOG_CANCEL;
}

void CMapLine::ScaleRect(const CoordRect &from, const CoordRect &to)
{
    m_ptStart = QPoint(ScaleX(m_ptStart.x(), from, to), ScaleY(m_ptStart.y(), from, to));
    m_ptEnd = QPoint(ScaleX(m_ptEnd.x(), from, to), ScaleY(m_ptEnd.y(), from, to));
}

void CMapLine::DragHandle(QPainter *painter, int x, int y, int handle)
{
    // This first drawing erases the line left by the previous step, so it must run before the
    // points change and with the same pen, width and selection.
    if (painter) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        // Drawing the line twice in this mode leaves the pixels as they were.
        painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        DrawLine(painter);
        painter->restore();
    }
    switch (handle) {
    case 0:
        m_ptStart = QPoint(x, y);
        break;
    case 2:
        m_ptEnd = QPoint(x, y);
        break;
    case 8: {
        // With the last point at (10, 10) and the mouse at (13, 8), both ends move by (3, -2). The
        // last point then advances, or the next step would add this one again.
        const QPoint delta = QPoint(x, y) - m_ptLastDrag;
        m_ptStart += delta;
        m_ptEnd += delta;
        m_ptLastDrag = QPoint(x, y);
        break;
    }
    default:
        break;
    }
    if (painter) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        DrawLine(painter);
        painter->restore();
    }
}
