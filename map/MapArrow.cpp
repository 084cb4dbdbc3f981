/*
 * Adds filled triangular heads to a map line. Drawing works out each head from its tip, the
 * opposite end and the line width, fills the triangle, then draws the shaft between the points
 * where the heads leave off. Copying, storing and editing lean on the plain line's code and add
 * only the head placement.
 */
#include "map/MapArrow.h"

#include "map/MapPen.h"
#include "map/MapPropertyDialogs.h"
#include "platform/Archive.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// The angles are formed with this value of pi, so that heads land on the same pixels as
// they always have.
constexpr double ARROW_PI = 3.1415926535;
constexpr double ARROW_ANGLE_30 = ARROW_PI / 6;      // 0.5235987755833333
constexpr double ARROW_ANGLE_150 = 5 * ARROW_PI / 6; // 2.6179938779166663
constexpr double ARROW_ANGLE_210 = 7 * ARROW_PI / 6; // 3.665191429083333
// Head length beyond the line width, and cos 30 degrees for the shaft end.
constexpr int ARROW_HEAD_EXTRA = 10;
constexpr double ARROW_SHAFT_FACTOR = 0.866;

// Distances are only compared, so no root is taken; the products are formed in long long because
// squared coordinates can exceed int.
long long SquaredDistance(QPoint a, QPoint b)
{
    const long long dx = a.x() - b.x(), dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

// Of the two points at x offset -d and +d along slope k from the tip (y-up system), the one
// nearer to other; the first on a tie.
QPoint NearerAlongSlope(QPoint tip, QPoint other, double k, double d)
{
    // x moves by the truncated d, y by the full k * d truncated after the sum, so the two corners
    // can differ by a pixel.
    const int xOffset = static_cast<int>(d);
    const QPoint first(tip.x() - xOffset, -static_cast<int>(-tip.y() - k * d));
    const QPoint second(tip.x() + xOffset, -static_cast<int>(-tip.y() + k * d));
    return SquaredDistance(second, other) < SquaredDistance(first, other) ? second : first;
}

QPoint NearerVertical(QPoint tip, QPoint other, int offset)
{
    const QPoint first(tip.x(), tip.y() - offset);
    const QPoint second(tip.x(), tip.y() + offset);
    return SquaredDistance(second, other) < SquaredDistance(first, other) ? second : first;
}

} // namespace

ArrowHeadGeometry CMapArrow::HeadGeometry(QPoint tip, QPoint other, int width)
{
    ArrowHeadGeometry head;
    head.tip = tip;
    const double s = std::clamp(width, 0, static_cast<int>(MAP_MAX_DRAWN_WIDTH)) + ARROW_HEAD_EXTRA;
    // Coinciding ends count as vertical too, which keeps the division below from a zero divisor.
    const bool vertical = tip.x() == other.x();
    const double m =
        vertical ? 0.0 : static_cast<double>(tip.y() - other.y()) / (other.x() - tip.x());
    const double t1 = std::tan(tip.x() < other.x() ? ARROW_ANGLE_210 : ARROW_ANGLE_30);
    const double t2 = std::tan(ARROW_ANGLE_150);

    QPoint *corners[2] = {&head.corner1, &head.corner2};
    const double tangents[2] = {t1, t2};
    for (int i = 0; i < 2; ++i) {
        const double t = tangents[i];
        // The shaft's slope turned by the head angle, by the tangent sum rule; for a vertical
        // shaft its limit, -1 / t.
        const double k = vertical ? -1.0 / t : (t + m) / (1 - t * m);
        // Puts the corner s away from the tip. Tip (100, 50), other end (0, 50), width 3: s = 13,
        // d = 11.26, corners (89, 56) and (89, 43), shaft end (89, 50).
        const double d = s / std::sqrt(k * k + 1);
        *corners[i] = NearerAlongSlope(tip, other, k, d);
    }

    const int shaft = static_cast<int>(s * ARROW_SHAFT_FACTOR);
    if (vertical)
        head.shaftEnd = NearerVertical(tip, other, shaft);
    else
        head.shaftEnd = NearerAlongSlope(tip, other, m, shaft / std::sqrt(m * m + 1));
    return head;
}

CMapArrow::CMapArrow()
    : CMapLine(MAPOBJ_ARROW)
{}

CMapObject *CMapArrow::CopyFrom(const CMapObject &other)
{
    // The cast below is unchecked: other must be an arrow.
    CMapLine::CopyFrom(other);
    m_nHeadPlacement = static_cast<const CMapArrow &>(other).m_nHeadPlacement;
    return this;
}

void CMapArrow::Serialize(Platform::CArchive &ar)
{
    // The placement follows the line's own data in the archive, so storing and loading must keep
    // this order.
    CMapLine::Serialize(ar);
    if (ar.IsStoring())
        ar << m_nHeadPlacement;
    else
        ar >> m_nHeadPlacement;
}

int CMapArrow::EditProperties(IMapPropertyDialogs *dialogs)
{
    CLineDialogData data;
    data.nKind = MAPOBJ_ARROW;
    data.nHeadPlacement = m_nHeadPlacement;
    const int result = RunLineDialog(dialogs, data);
    if (result == MAP_DIALOG_OK)
        m_nHeadPlacement = data.nHeadPlacement;
    return result;
}

void CMapArrow::DrawLine(QPainter *painter)
{
    painter->setPen(MapPen(m_nStyle, m_crColor));
    DrawHandles(painter);
    painter->setBrush(ColorFromRef(m_crColor));
    QPoint from = m_ptStart, to = m_ptEnd;
    if (HasStartHead()) {
        const ArrowHeadGeometry head = HeadGeometry(m_ptStart, m_ptEnd, m_nWidth);
        painter->drawPolygon(QPolygon({head.tip, head.corner1, head.corner2}));
        from = head.shaftEnd;
    }
    if (HasEndHead()) {
        // Measured from the true start point, not the shortened one, so the start head cannot
        // shift this one.
        const ArrowHeadGeometry head = HeadGeometry(m_ptEnd, m_ptStart, m_nWidth);
        painter->drawPolygon(QPolygon({head.tip, head.corner1, head.corner2}));
        to = head.shaftEnd;
    }
    DrawShaft(painter, from, to);
}
