#include "map/MapCanvas.h"

#include "map/DeviceImages.h"
#include "map/MapArrow.h"
#include "map/MapCircle.h"
#include "map/MapColor.h"
#include "map/MapFont.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapObjectFactory.h"
#include "map/MapRect.h"
#include "map/MapString.h"
#include "map/MapText.h"
#include "map/TextEntryBox.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"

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

CMapCanvas::CMapCanvas(QWidget *parent)
    : QWidget(parent)
{
    // The signals carry these pointers; spies and queued connections need to know them.
    qRegisterMetaType<CMapObject *>();
    qRegisterMetaType<CDeviceItem *>();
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

// Whether an object can leave pixels inside clip. The margins are generous on purpose: they
// cover what objects draw beyond their rectangles (selection frames and handles, arrow heads,
// pen widths, host labels, whose width is not known without shaping them).
bool CMapCanvas::MayPaintInto(const CMapObject *object, const QRect &clip, int labelHeight) const
{
    const CoordRect r = object->GetRect().Normalized();
    switch (object->GetType()) {
    case MAPOBJ_HOST:
        // The label is centred below the square: only the rows are known.
        return r.top - PAINT_MARGIN <= clip.bottom() &&
               r.bottom + labelHeight + PAINT_MARGIN >= clip.top();
    case MAPOBJ_LINE:
    case MAPOBJ_ARROW: {
        CoordRect box = r;
        box.Inflate(2 * std::max(0, static_cast<const CMapLine *>(object)->m_nWidth) +
                    ARROW_HEAD_MARGIN + PAINT_MARGIN);
        return box.ToQRect().intersects(clip);
    }
    case MAPOBJ_RECT:
    case MAPOBJ_CIRCLE: {
        CoordRect box = r;
        box.Inflate(std::max(0, static_cast<const CMapRect *>(object)->m_nBorderWidth) +
                    PAINT_MARGIN);
        return box.ToQRect().intersects(clip);
    }
    case MAPOBJ_GROUP: {
        CoordRect box = r;
        box.Inflate(PAINT_MARGIN);
        if (box.ToQRect().intersects(clip))
            return true;
        const auto &children = static_cast<const CMapGroup *>(object)->m_children;
        return std::any_of(children.begin(), children.end(), [&](const CMapObject *child) {
            return MayPaintInto(child, clip, labelHeight);
        });
    }
    default:
        // Texts may run out of their rectangle; they are few.
        return true;
    }
}

void CMapCanvas::PaintMap(QPainter *painter, const QRect &clip)
{
    painter->fillRect(clip, ColorFromRef(m_crBackground));
    painter->setFont(m_font);
    // Only what can show in the clip is drawn: a window onto a large map, or the square of one
    // host that got a poll result, needs a small part of the objects.
    const int labelHeight = QFontMetrics(m_font, painter->device()).height();
    m_paintList.clear();
    for (CMapObject *object : m_objects) {
        if (MayPaintInto(object, clip, labelHeight))
            m_paintList.push_back(object);
    }
    DrawInLayerOrder(painter, m_paintList);
}

void CMapCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The square between the two scroll bars belongs to neither.
    const QRect client = ClientRect();
    const QRect corner(client.right() + 1, client.bottom() + 1, width() - client.width(),
                       height() - client.height());
    if (event->rect().intersects(corner))
        painter.fillRect(corner, palette().window());
    const QRect clip = event->rect() & client;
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

void CMapCanvas::RemoveAllObjects()
{
    for (CMapObject *object : m_objects)
        delete object;
    m_objects.clear();
    delete m_pUndo;
    m_pUndo = nullptr;
    ResetScroll();
    m_nZoom = 1;
    m_rectUsed = MAP_EMPTY_EXTENT;
    update();
}

// ---------------------------------------------------------------------------------------------
// The canvas block of the map file

void CMapCanvas::Serialize(Platform::CArchive &ar)
{
    if (ar.IsStoring())
        SerializeStore(ar);
    else
        SerializeLoad(ar);
}

void CMapCanvas::SerializeStore(Platform::CArchive &ar)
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

void CMapCanvas::TakeDeviceIds(const CMapObject *object)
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

void CMapCanvas::SerializeLoad(Platform::CArchive &ar)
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
    update();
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

CMapHost *CMapCanvas::AddHost(CRefPtr<CDeviceItem> device, uint32_t labelColor)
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
    // Likewise the object in the undo slot, which comes back at the map's scale.
    if (m_pUndo) {
        m_pUndo->SetZoom(zoom);
        m_pUndo->ScaleRect(from, to);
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

void CMapCanvas::ZoomIn()
{
    SetZoom(std::max(MAP_ZOOM_MIN, m_nZoom / 2));
}

void CMapCanvas::ZoomOut()
{
    SetZoom(m_nZoom * 2);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void CMapCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    OnLeftButtonDown(event->position().toPoint());
}

void CMapCanvas::AddNewObject(CMapObject *object, const CoordRect &rect)
{
    object->SetOwner(this);
    object->SetZoom(m_nZoom);
    object->SetRect(rect);
    GrowUsedExtent(object->GetRect());
    m_objects.push_back(object);
    m_bModified = 1;
}

void CMapCanvas::InsertText(QPoint point)
{
    CTextEntryBox box(this);
    box.setFont(m_font);
    const QPoint screen = mapToGlobal(point);
    box.m_nPosX = screen.x();
    box.m_nPosY = screen.y();
    const int height = QFontMetrics(m_font).size(Qt::TextSingleLine, QStringLiteral("yY")).height();
    box.m_nHeight = height > 0 ? height : MAP_TEXT_BOX_HEIGHT;
    m_nInsertMode = INSERT_NONE;
    if (box.DoModal() != MAP_DIALOG_OK)
        return;
    const QPoint topLeft = mapFromGlobal(box.m_rcResult.topLeft());
    auto *text = new CMapText;
    text->m_pFont = std::make_unique<CMapFont>(m_font);
    text->m_strText = FromQString(box.m_strText);
    AddNewObject(text, CoordRect(topLeft.x(), topLeft.y(), topLeft.x() + box.m_rcResult.width(),
                                 topLeft.y() + box.m_rcResult.height()));
}

bool CMapCanvas::InsertAt(QPoint p)
{
    const int x = p.x(), y = p.y();
    switch (m_nInsertMode) {
    case INSERT_TEXT:
        InsertText(p);
        update();
        return false;
    case INSERT_LINE:
    case INSERT_ARROW:
        // The mode lasts until the button is released: the drag places the end point.
        AddNewObject(m_nInsertMode == INSERT_LINE ? new CMapLine : new CMapArrow,
                     CoordRect(x, y, x, y));
        break;
    case INSERT_RECT:
    case INSERT_CIRCLE:
        AddNewObject(m_nInsertMode == INSERT_RECT ? new CMapRect : new CMapCircle,
                     CoordRect(x - MAP_NEW_SHAPE_BEFORE, y - MAP_NEW_SHAPE_BEFORE,
                               x + MAP_NEW_SHAPE_AFTER, y + MAP_NEW_SHAPE_AFTER));
        m_nInsertMode = INSERT_NONE;
        break;
    case INSERT_SELECT:
        AddNewObject(new CMapGroup,
                     CoordRect(x + MAP_NEW_SHAPE_AFTER, y + MAP_NEW_SHAPE_AFTER, x, y));
        m_nInsertMode = INSERT_NONE;
        break;
    case INSERT_SELECT_ALL:
        AddNewObject(new CMapGroup, m_rectUsed);
        m_nInsertMode = INSERT_NONE;
        break;
    default:
        m_nInsertMode = INSERT_NONE;
        break;
    }
    return true;
}

void CMapCanvas::OnLeftButtonDown(QPoint point)
{
    if (m_nInsertMode != INSERT_NONE && !InsertAt(point))
        return;

    for (CMapObject *object : m_objects) {
        const int hit = object->HitTest(point);
        const int32_t type = object->GetType();
        if (hit != -1 && (m_bEditMode || type == MAPOBJ_HOST || type == MAPOBJ_GROUP))
            object->SetSelected(1);
        else
            object->SetSelected(0);
        // Only the line under the press drags; no other keeps a handle from an earlier press.
        if (object->IsLineType())
            static_cast<CMapLine *>(object)->m_nDragHandle = m_bEditMode ? hit : -1;
    }

    CMapObject *selected = GetSelectedObject();
    if (m_bEditMode && selected) {
        if (selected->Track(this, point)) {
            m_bModified = 1;
            GrowUsedExtent(selected->GetRect());
        }
        // The tracking loop may have run anything; the object is still ours only if listed.
        if (std::find(m_objects.begin(), m_objects.end(), selected) == m_objects.end())
            selected = nullptr;
        if (selected && selected->GetType() == MAPOBJ_GROUP)
            CollectIntoGroup(static_cast<CMapGroup *>(selected));
    }

    emit SelectionChanged(selected);
    DissolveSelectionGroup();
    update();
}

void CMapCanvas::CollectIntoGroup(CMapGroup *group)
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

void CMapCanvas::DissolveSelectionGroup()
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
        delete group;
        return;
    }
}

void CMapCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    CMapObject *selected = GetSelectedObject();
    if (selected && selected->IsLineType()) {
        auto *line = static_cast<CMapLine *>(selected);
        if (line->m_nDragHandle != -1) {
            // The line is drawn where it is now at the next paint, instead of in XOR.
            line->DragHandle(nullptr, point.x(), point.y(), line->m_nDragHandle);
            update();
        }
    }
    UpdateCursor(point);
    QWidget::mouseMoveEvent(event);
}

void CMapCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        CMapObject *selected = GetSelectedObject();
        if (selected && selected->IsLineType()) {
            auto *line = static_cast<CMapLine *>(selected);
            if (line->m_nDragHandle != -1) {
                line->DragHandle(nullptr, point.x(), point.y(), line->m_nDragHandle);
                line->m_nDragHandle = -1;
                m_nInsertMode = INSERT_NONE;
                GrowUsedExtent(line->GetRect());
            }
        }
    }
    update();
    QWidget::mouseReleaseEvent(event);
}

void CMapCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
    update();
}

void CMapCanvas::UpdateCursor(QPoint point)
{
    if (m_nInsertMode != INSERT_NONE) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (m_bEditMode) {
        for (CMapObject *object : m_objects) {
            if (object->IsSelected() && object->SetCursor(this, point))
                return;
        }
    }
    unsetCursor();
}

// ---------------------------------------------------------------------------------------------
// Keys

void CMapCanvas::keyPressEvent(QKeyEvent *event)
{
    if (!PreTranslateKey(event))
        QWidget::keyPressEvent(event);
}

bool CMapCanvas::PreTranslateKey(QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers() & Qt::ControlModifier) {
        if (key == Qt::Key_C) {
            emit CopyRequested();
            return true;
        }
        if (key == Qt::Key_V) {
            emit PasteRequested();
            return true;
        }
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_bEditMode)
            MoveSelection(key);
        else
            MoveToNearestHost(key);
        return true;
    case Qt::Key_Delete:
        if (!m_bEditMode)
            return false;
        if (CMapObject *selected = GetSelectedObject())
            RemoveObject(selected);
        update();
        return true;
    default:
        return false;
    }
}

void CMapCanvas::MoveSelection(int key)
{
    const auto it = std::find_if(m_objects.begin(), m_objects.end(),
                                 [](CMapObject *object) { return object->IsSelected(); });
    if (it == m_objects.end())
        return;
    CoordRect r = (*it)->GetRect();
    r.Offset(key == Qt::Key_Left    ? -1
             : key == Qt::Key_Right ? 1
                                    : 0,
             key == Qt::Key_Up     ? -1
             : key == Qt::Key_Down ? 1
                                   : 0);
    (*it)->SetRect(r);
    GrowUsedExtent((*it)->GetRect());
    m_bModified = 1;
    update();
}

void CMapCanvas::MoveToNearestHost(int key)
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
            update();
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
    update();
}
