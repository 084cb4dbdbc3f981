#include "map/MapCanvas.h"

#include "map/DeviceImages.h"
#include "map/MapArrow.h"
#include "map/MapCircle.h"
#include "map/MapColor.h"
#include "map/MapFont.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapRect.h"
#include "map/MapString.h"
#include "map/MapText.h"
#include "map/TextEntryBox.h"
#include "monitor/DeviceItem.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace {

bool IsValidZoom(int zoom)
{
    return zoom == 1 || zoom == 2 || zoom == 4 || zoom == 8;
}

// A span taken from one zoom divisor to another: halved (truncated) once per doubling,
// doubled once per halving.
int32_t ZoomSpan(int32_t span, int fromZoom, int toZoom)
{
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

CMapCanvas::CMapCanvas(QWidget *parent)
    : QWidget(parent)
{
    // The platform's plain sans-serif at 8 points: host labels and new texts use it.
    m_font = QFont(QStringLiteral("Sans Serif"), 8);
    m_font.setStyleHint(QFont::SansSerif);
    setFont(m_font);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    m_largeImages = LoadDeviceImageList(32);
    m_smallImages = LoadDeviceImageList(16);

    m_pHScroll = new QScrollBar(Qt::Horizontal, this);
    m_pVScroll = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar *bar : {m_pHScroll, m_pVScroll}) {
        bar->setRange(MAP_SCROLL_MIN, MAP_SCROLL_MAX);
        bar->setSingleStep(MAP_SCROLL_LINE);
        bar->setValue(0);
        // The bars take the clicks meant for them; the map keeps its keys.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setCursor(Qt::ArrowCursor);
    }
    connect(m_pHScroll, &QScrollBar::valueChanged, this,
            [this](int position) { OnScroll(Qt::Horizontal, position); });
    connect(m_pVScroll, &QScrollBar::valueChanged, this,
            [this](int position) { OnScroll(Qt::Vertical, position); });
}

CMapCanvas::~CMapCanvas()
{
    for (CMapObject *object : m_objects)
        delete object;
    m_objects.clear();
    delete m_pUndo;
}

// ---------------------------------------------------------------------------------------------
// Geometry of the window

QRect CMapCanvas::ClientRect() const
{
    const int w = std::max(0, width() - m_pVScroll->sizeHint().width());
    const int h = std::max(0, height() - m_pHScroll->sizeHint().height());
    return QRect(0, 0, w, h);
}

void CMapCanvas::SetClientSize(QSize size)
{
    resize(size.width() + m_pVScroll->sizeHint().width(),
           size.height() + m_pHScroll->sizeHint().height());
}

void CMapCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRect client = ClientRect();
    m_pHScroll->setGeometry(0, client.height(), client.width(), height() - client.height());
    m_pVScroll->setGeometry(client.width(), 0, width() - client.width(), client.height());
    m_pHScroll->setPageStep(client.width() + MAP_SCROLL_PAGE_EXTRA);
    m_pVScroll->setPageStep(client.height() + MAP_SCROLL_PAGE_EXTRA);
}

// ---------------------------------------------------------------------------------------------
// Painting

void CMapCanvas::PaintMap(QPainter *painter, const QRect &clip)
{
    painter->fillRect(clip, ColorFromRef(m_crBackground));
    painter->setFont(m_font);
    DrawInLayerOrder(painter, m_objects);
}

void CMapCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect clip = event->rect() & ClientRect();
    painter.setClipRect(clip);
    PaintMap(&painter, clip);
}

// ---------------------------------------------------------------------------------------------
// Owner queries and plain settings

const QList<QPixmap> *CMapCanvas::GetImageList(int zoom) const
{
    return zoom == 1 ? &m_largeImages : &m_smallImages;
}

void CMapCanvas::SetEditMode(int editMode)
{
    m_bEditMode = editMode ? 1 : 0;
    update();
}

void CMapCanvas::SetBackgroundColor(uint32_t color)
{
    m_crBackground = color;
    update();
}

// ---------------------------------------------------------------------------------------------
// The object list

CMapObject *CMapCanvas::GetObjectAt(int index) const
{
    if (index < 0 || index >= GetObjectCount())
        return nullptr;
    return m_objects[static_cast<size_t>(index)];
}

CMapObject *CMapCanvas::GetSelectedObject()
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

CMapHost *CMapCanvas::GetFirstHost() const
{
    for (CMapObject *object : m_objects) {
        if (object->GetType() == MAPOBJ_HOST)
            return static_cast<CMapHost *>(object);
    }
    return nullptr;
}

CMapHost *CMapCanvas::FindHostByName(const std::string &name) const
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

CDeviceItem *CMapCanvas::GetDeviceByName(const std::string &name) const
{
    CMapHost *host = FindHostByName(name);
    return host ? host->GetDevice() : nullptr;
}

CDeviceItem *CMapCanvas::GetNextDevice(int &index)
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

void CMapCanvas::AppendObject(CMapObject *object)
{
    if (!object)
        return;
    object->SetOwner(this);
    m_objects.push_back(object);
    m_nHostCount += CountHosts(object);
    GrowUsedExtent(object->GetRect());
}

// ---------------------------------------------------------------------------------------------
// Used extent

void CMapCanvas::GrowUsedExtent(const CoordRect &rect)
{
    m_rectUsed = m_rectUsed.United(rect);
}

void CMapCanvas::RecomputeUsedExtent(const CoordRect &removed)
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

int CMapCanvas::RemoveObject(CMapObject *object)
{
    const auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (!object || it == m_objects.end())
        return 0;
    delete m_pUndo;
    m_pUndo = object;
    m_objects.erase(it);
    RecomputeUsedExtent(object->GetRect());
    m_bModified = 1;
    update();
    return 1;
}

void CMapCanvas::UndoDelete()
{
    if (!m_pUndo)
        return;
    CMapObject *object = m_pUndo;
    m_pUndo = nullptr;
    m_objects.push_back(object);
    GrowUsedExtent(object->GetRect());
    m_bModified = 1;
    update();
}

// ---------------------------------------------------------------------------------------------
// Hosts and paste

CoordRect CMapCanvas::NextHostPosition(const CoordRect &lastHost, int clientWidth)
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

CMapHost *CMapCanvas::AddHost(CDeviceItem *device, uint32_t labelColor)
{
    CoordRect rect = NextHostPosition(m_rectLastHost, ClientRect().width());
    rect.right = rect.left + MAP_HOST_SIZE;

    auto *host = new CMapHost;
    host->SetOwner(this);
    host->SetZoom(m_nZoom);
    host->SetRect(rect);
    host->SetDevice(device);
    host->SetSelected(1);
    host->m_crColor = labelColor;
    m_objects.push_back(host);
    ++m_nHostCount;

    if (device) {
        const int labelWidth =
            QFontMetrics(m_font).horizontalAdvance(ToQString(device->m_strHostName));
        if (labelWidth > rect.Width())
            rect.right = rect.left + labelWidth;
    }
    m_rectLastHost = rect;
    GrowUsedExtent(rect);

    if (GetSelectedObject() == host)
        emit SelectionChanged(host);
    update();
    return host;
}

bool CMapCanvas::IsNameTaken(const std::string &name, const std::vector<CMapHost *> &placed) const
{
    if (FindHostByName(name))
        return true;
    return std::any_of(placed.begin(), placed.end(), [&](CMapHost *host) {
        return host->GetDevice() && host->GetDevice()->m_strHostName == name;
    });
}

void CMapCanvas::TakeOverPastedHost(CMapHost *host, std::vector<CMapHost *> &placed)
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

void CMapCanvas::PasteObject(CMapObject *object)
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
    update();
}

// ---------------------------------------------------------------------------------------------
// Scrolling and zooming

void CMapCanvas::OnScroll(Qt::Orientation orientation, int position)
{
    int &current = orientation == Qt::Horizontal ? m_nScrollPosX : m_nScrollPosY;
    const int minimum = orientation == Qt::Horizontal ? m_nScrollMinX : m_nScrollMinY;
    const int maximum = orientation == Qt::Horizontal ? m_nScrollMaxX : m_nScrollMaxY;
    position = std::clamp(position, minimum, maximum);
    const int delta = current - position;
    current = position;
    if (delta == 0)
        return;
    const int dx = orientation == Qt::Horizontal ? delta : 0;
    const int dy = orientation == Qt::Vertical ? delta : 0;
    for (CMapObject *object : m_objects) {
        CoordRect r = object->GetRect();
        r.Offset(dx, dy);
        object->SetRect(r);
    }
    m_rectUsed.Offset(dx, dy);
    update();
}

void CMapCanvas::ResetScroll()
{
    m_pHScroll->setValue(MAP_SCROLL_MIN);
    m_pVScroll->setValue(MAP_SCROLL_MIN);
    // Bars whose signals are blocked still must not leave the objects behind.
    OnScroll(Qt::Horizontal, MAP_SCROLL_MIN);
    OnScroll(Qt::Vertical, MAP_SCROLL_MIN);
}

// Objects scale about the canvas's top-left corner by the ratio of the zoomed to the current
// used extent, per axis. Where an axis of the extent has no span to form that ratio (all the
// objects on one vertical or horizontal line, or an extent narrower than the zoom step), that
// axis scales by the plain ratio of the divisors, taken over the whole map area; so nothing
// divides by zero and zooming back returns the objects to where they were.
void CMapCanvas::SetZoom(int zoom)
{
    if (zoom == m_nZoom || !IsValidZoom(zoom))
        return;
    const int oldZoom = m_nZoom;
    ResetScroll();

    const CoordRect extent = m_rectUsed.Normalized();
    CoordRect from(0, 0, extent.Width(), extent.Height());
    CoordRect to(0, 0, ZoomSpan(from.right, oldZoom, zoom), ZoomSpan(from.bottom, oldZoom, zoom));
    if (from.right <= 0 || to.right <= 0) {
        from.right = MAP_AREA_MAX;
        to.right = ZoomSpan(MAP_AREA_MAX, oldZoom, zoom);
    }
    if (from.bottom <= 0 || to.bottom <= 0) {
        from.bottom = MAP_AREA_MAX;
        to.bottom = ZoomSpan(MAP_AREA_MAX, oldZoom, zoom);
    }

    for (CMapObject *object : m_objects) {
        object->SetZoom(zoom);
        object->ScaleRect(from, to);
    }
    m_nZoom = zoom;

    // The extent keeps the zoomed size and moves with its objects, so that it still encloses
    // them when it did not start at the origin.
    const int32_t left = CMapObject::ScaleX(extent.left, from, to);
    const int32_t top = CMapObject::ScaleY(extent.top, from, to);
    m_rectUsed = CoordRect(left, top, left + ZoomSpan(extent.Width(), oldZoom, zoom),
                           top + ZoomSpan(extent.Height(), oldZoom, zoom));
    update();
}
