#include "map/MapHost.h"

#include "map/MapColor.h"
#include "map/MapOwner.h"
#include "map/MapPropertyDialogs.h"
#include "map/MapString.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace {
// String 143, the caption of the device sheet opened from the map.
constexpr const char *HOST_PROPERTIES_CAPTION = "Properties";
} // namespace

CMapHost::CMapHost()
    : CMapBoxObject(MAPOBJ_HOST)
{
    ForceSquare();
}

CMapHost::~CMapHost() = default;

void CMapHost::ForceSquare()
{
    CoordRect &r = m_tracker.m_rect;
    r.right = r.left + SquareSide();
    r.bottom = r.top + SquareSide();
}

CMapObject *CMapHost::CopyFrom(const CMapObject &other)
{
    // The copy watches a device of its own, made before the one it had goes.
    CRefPtr<CDeviceItem> own = other.m_pDevice ? MakeRef<CDeviceItem>(*other.m_pDevice) : nullptr;
    CMapBoxObject::CopyFrom(other);
    m_pDevice = std::move(own);
    return this;
}

void CMapHost::SetDevice(CRefPtr<CDeviceItem> device)
{
    m_pDevice = std::move(device);
}

void CMapHost::SetRect(const CoordRect &rect)
{
    m_tracker.m_rect = rect;
    ForceSquare();
}

CoordRect CMapHost::LabelRect(int textWidth, int textHeight) const
{
    const CoordRect &sq = m_tracker.m_rect;
    const int left = sq.left + 16 / std::max(1, m_nZoom) - textWidth / 2;
    const int top = sq.bottom + 1;
    return CoordRect(left, top, left + textWidth, top + textHeight);
}

void CMapHost::Draw(QPainter *painter)
{
    if (!painter || !m_pDevice || !m_pOwner)
        return;
    const int zoom = std::max(1, m_nZoom);
    const CoordRect &sq = m_tracker.m_rect;
    painter->fillRect(sq.ToQRect(), ColorFromRef(m_pDevice->m_crStatus));
    // Unreachable behind a down parent: still red, but hatched and with a dimmed image, so
    // the parent is the one that stands out.
    const bool unreachable = m_pDevice->m_bUnreachable;
    if (unreachable)
        painter->fillRect(sq.ToQRect(), QBrush(Qt::white, Qt::BDiagPattern));
    // Flapping: its notices are held back, so the map says why it keeps changing colour.
    if (m_pDevice->m_bFlapping) {
        const QPen pen = painter->pen();
        painter->setPen(QPen(Qt::black, 2, Qt::DashLine));
        painter->drawRect(sq.ToQRect().adjusted(1, 1, -1, -1));
        painter->setPen(pen);
    }

    if (zoom <= 2) {
        const QList<QPixmap> *images = m_pOwner->GetImageList(zoom);
        const int type = m_pDevice->m_nType;
        if (images && type >= 0 && type < images->size()) {
            const int side = zoom == 1 ? 32 : 16;
            const QPixmap &image = images->at(type);
            if (unreachable) {
                painter->save();
                painter->setOpacity(HOST_UNREACHABLE_OPACITY);
            }
            // Unscaled drawing is the fast path; other sizes are fitted to the square.
            if (image.size() == QSize(side, side))
                painter->drawPixmap(QPoint(sq.left, sq.top), image);
            else
                painter->drawPixmap(QRect(sq.left, sq.top, side, side), image);
            if (unreachable)
                painter->restore();
        }

        // Only the pen (and at a zoom the font) changes, and only those are put back: a
        // save and restore of the whole painter per host costs more than the label.
        const QPen pen = painter->pen();
        const QFont canvasFont = painter->font(); // shares the font's data, no deep copy
        QFont font = canvasFont;
        if (zoom > 1) {
            if (font.pixelSize() > 0)
                font.setPixelSize(std::max(1, font.pixelSize() / zoom));
            else
                font.setPointSizeF(std::max(1.0, font.pointSizeF() / zoom));
            painter->setFont(font);
        }
        // Laying out the label costs more than all the rest of the symbol: it is kept until
        // the name or the font changes.
        const int dpi = painter->device() ? painter->device()->logicalDpiY() : 0;
        if (!m_pLabel)
            m_pLabel = std::make_unique<LabelCache>();
        LabelCache &cache = *m_pLabel;
        if (!cache.bValid || cache.strName != m_pDevice->m_strHostName || cache.font != font ||
            cache.nDpi != dpi) {
            const QString label = ToQString(m_pDevice->m_strHostName);
            const QFontMetrics metrics(font, painter->device());
            cache.strName = m_pDevice->m_strHostName;
            cache.font = font;
            cache.nDpi = dpi;
            cache.nWidth = metrics.horizontalAdvance(label);
            cache.nHeight = metrics.height();
            cache.text.setText(label);
            cache.text.setTextFormat(Qt::PlainText);
            cache.text.prepare(QTransform(), font);
            cache.bValid = true;
        }
        const CoordRect box = LabelRect(cache.nWidth, cache.nHeight);
        painter->fillRect(box.ToQRect(), ColorFromRef(QueryBackgroundColor()));
        painter->setPen(ColorFromRef(m_crColor));
        painter->drawStaticText(QPoint(box.left, box.top), cache.text);
        painter->setPen(pen);
        if (zoom > 1)
            painter->setFont(canvasFont);
    }
    // The handles go around the square, not into it: the 32-pixel symbol is too small to
    // show anything under eight handles. They are only drawn there; the square is what the
    // mouse hits, as before (a host keeps its size whatever handle it is dragged by).
    CRectTracker frame = m_tracker;
    if (frame.m_nStyle & CRectTracker::resizeInside)
        frame.m_nStyle =
            (frame.m_nStyle & ~CRectTracker::resizeInside) | CRectTracker::resizeOutside;
    frame.Draw(painter);
}

int CMapHost::Track(IMapInteraction *window, QPoint point)
{
    const int changed = TrackInArea(window, point);
    // A resize handle may have pulled a side: the host stays a square at its corner.
    ForceSquare();
    return changed;
}

void CMapHost::Serialize(Platform::CArchive &ar)
{
    SerializeCommon(ar);
    SerializeBox(ar);
    if (ar.IsStoring()) {
        ar << static_cast<uint32_t>(m_pDevice ? 1 : 0);
        if (m_pDevice)
            m_pDevice->Serialize(ar);
        return;
    }
    ForceSquare();
    // The square of a host on the edge of the coordinate range reaches beyond it: a file
    // holding that would be written as one that cannot be read again.
    const CoordRect &r = m_tracker.m_rect;
    if (!CheckCoordinates(ar, {r.left, r.top, r.right, r.bottom})) {
        m_tracker.m_rect = CoordRect();
        return;
    }
    if (ar.ReadUInt32() == 0 || ar.IsFailed())
        return;
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->Serialize(ar);
    if (ar.IsFailed())
        return;
    SetDevice(std::move(device));
}

int CMapHost::EditProperties(IMapPropertyDialogs *dialogs)
{
    if (!m_pDevice || !dialogs)
        return MAP_DIALOG_CANCEL;
    CHostDialogData data;
    data.strCaption = HOST_PROPERTIES_CAPTION;
    data.pDevice = m_pDevice.Get();
    data.bNewDevice = 0;
    data.crLabel = m_crColor;
    const int result = dialogs->EditHost(data);
    if (result == MAP_DIALOG_OK) {
        m_crColor = data.crLabel;
        // The name or address may have changed: the next poll resolves it again.
        m_pDevice->m_dwAddress = DEVICE_ADDRESS_UNRESOLVED;
    }
    return result;
}

int CMapHost::OnDoubleClick(QPoint, IMapPropertyDialogs *dialogs)
{
    return MAP_DIALOG_CANCEL;
}

void CMapHost::ScaleRect(const CoordRect &from, const CoordRect &to)
{
    CoordRect &r = m_tracker.m_rect;
    r.left = ScaleX(r.left, from, to);
    r.top = ScaleY(r.top, from, to);
    ForceSquare();
}
