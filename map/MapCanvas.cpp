/*
 * Connects Qt's events with a map model: input changes the model or its objects, the model's
 * Changed signal asks for a repaint, and painting draws the objects that may reach the clip.
 * Scrolling goes through the model as well: a bar's new value calls ScrollTo, and ScrollChanged
 * writes the position back with the bars' signals blocked. A left press first inserts what
 * m_nInsertMode asks for, then selects and tracks. Box objects follow their drag inside that
 * press, while a line is carried by the later move and release events for as long as its
 * m_nDragHandle is not -1.
 */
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

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

// m_pOwnModel is declared before m_pModel, so the model exists when its address is taken here.
CMapCanvas::CMapCanvas(QWidget *parent)
    : QWidget(parent)
    , m_pOwnModel(std::make_unique<CMapModel>())
    , m_pModel(m_pOwnModel.get())
{
    Init();
}

CMapCanvas::CMapCanvas(CMapModel *model, QWidget *parent)
    : QWidget(parent)
    , m_pModel(model)
{
    Init();
}

void CMapCanvas::Init()
{
    // The platform's plain sans-serif at 8 points: host labels and new texts use it.
    m_font = QFont(QStringLiteral("Sans Serif"), 8);
    m_font.setStyleHint(QFont::SansSerif);
    setFont(m_font);
    // Qt no longer clears the widget before a paint, so paintEvent has to fill all that the scroll
    // bars don't cover, including the corner between them.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the cursor would not follow
    // the handles under the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    m_largeImages = LoadDeviceImageList(32);
    m_smallImages = LoadDeviceImageList(16);
    m_pModel->SetImageLists(&m_largeImages, &m_smallImages);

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
    // Connected only after the bars got their first value, so that setting them up does not scroll
    // a model that already has a position. SyncScrollBars then brings the bars to the model.
    connect(m_pHScroll, &QScrollBar::valueChanged, this,
            [this](int position) { m_pModel->ScrollTo(Qt::Horizontal, position); });
    connect(m_pVScroll, &QScrollBar::valueChanged, this,
            [this](int position) { m_pModel->ScrollTo(Qt::Vertical, position); });
    SyncScrollBars();

    // QWidget::update has several overloads; this picks the one without arguments, which repaints
    // the whole widget.
    connect(m_pModel, &CMapModel::Changed, this, qOverload<>(&QWidget::update));
    connect(m_pModel, &CMapModel::ScrollChanged, this, &CMapCanvas::SyncScrollBars);
    connect(m_pModel, &CMapModel::SelectionChanged, this, &CMapCanvas::SelectionChanged);
    connect(m_pModel, &CMapModel::DevicePasted, this, &CMapCanvas::DevicePasted);
}

CMapCanvas::~CMapCanvas()
{
    // A model that outlives the canvas must not keep pointers to its images.
    if (!m_pOwnModel)
        m_pModel->SetImageLists(nullptr, nullptr);
}

void CMapCanvas::SyncScrollBars()
{
    // Unblocked, setValue would call ScrollTo again while the model is reporting a scroll, and a
    // position that the bar clamps to its range would be written back into the model.
    const QSignalBlocker blockH(m_pHScroll);
    const QSignalBlocker blockV(m_pVScroll);
    m_pHScroll->setValue(m_pModel->GetScrollPosX());
    m_pVScroll->setValue(m_pModel->GetScrollPosY());
}

// ---------------------------------------------------------------------------------------------
// Geometry of the window

QRect CMapCanvas::ClientRect() const
{
    // A widget smaller than its scroll bars gets an empty client area rather than a negative one.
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
    // Both bars stop where the client area ends, which leaves the corner square that paintEvent
    // fills.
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
    // Corners may be stored in reverse, as in the frame InsertAt makes for INSERT_SELECT, and the
    // comparisons below need left before right and top before bottom.
    const CoordRect r = object->GetRect().Normalized();
    switch (object->GetType()) {
    case MAPOBJ_HOST:
        // The label is centred below the square: only the rows are known.
        return r.top - PAINT_MARGIN <= clip.bottom() &&
               r.bottom + labelHeight + PAINT_MARGIN >= clip.top();
    case MAPOBJ_LINE:
    case MAPOBJ_ARROW: {
        CoordRect box = r;
        // A line of width 3 is widened by 2 * 3 + 10 + 8 = 24 pixels on each side. A negative
        // width counts as 0, so it can't shrink the box.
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
        // A group is also drawn when only one of its children reaches the clip. Nested groups are
        // followed by the recursion.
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
    painter->fillRect(clip, ColorFromRef(m_pModel->GetBackgroundColor()));
    painter->setFont(m_font);
    // Only what can show in the clip is drawn: a window onto a large map, or the square of one
    // host that got a poll result, needs a small part of the objects.
    const int labelHeight = QFontMetrics(m_font, painter->device()).height();
    m_paintList.clear();
    for (CMapObject *object : m_pModel->Objects()) {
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
    // QRect::right() is the last column inside: for a client 300 wide it is 299, so the corner
    // starts at 300.
    const QRect corner(client.right() + 1, client.bottom() + 1, width() - client.width(),
                       height() - client.height());
    if (event->rect().intersects(corner))
        painter.fillRect(corner, palette().window());
    const QRect clip = event->rect() & client;
    // MayPaintInto lets through objects that reach beyond the clip; the clip rectangle cuts them
    // off and keeps the map out of the corner and from under the bars.
    painter.setClipRect(clip);
    PaintMap(&painter, clip);
}

// ---------------------------------------------------------------------------------------------
// Hosts

CMapHost *CMapCanvas::AddHost(CRefPtr<CDeviceItem> device, uint32_t labelColor)
{
    // The label is measured with the font that PaintMap sets. Without a device there is no name,
    // and the width is 0.
    const int labelWidth =
        device ? QFontMetrics(m_font).horizontalAdvance(ToQString(device->m_strHostName)) : 0;
    return m_pModel->AddHost(device, labelColor, ClientRect().width(), labelWidth);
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

// Runs the entry box as a modal dialog at the click and makes a text object of its result. A box
// that is not confirmed creates nothing.
void CMapCanvas::InsertText(QPoint point)
{
    CTextEntryBox box(this);
    box.setFont(m_font);
    const QPoint screen = mapToGlobal(point);
    box.m_nPosX = screen.x();
    box.m_nPosY = screen.y();
    const int height = QFontMetrics(m_font).size(Qt::TextSingleLine, QStringLiteral("yY")).height();
    box.m_nHeight = height > 0 ? height : MAP_TEXT_BOX_HEIGHT;
    // Reset before the dialog runs, so that the mode ends after a cancelled entry too.
    m_nInsertMode = INSERT_NONE;
    if (box.DoModal() != MAP_DIALOG_OK)
        return;
    // The box works in screen coordinates, the map in those of the widget, so the result is mapped
    // back.
    const QPoint topLeft = mapFromGlobal(box.m_rcResult.topLeft());
    auto *text = new CMapText;
    text->m_pFont = std::make_unique<CMapFont>(m_font);
    text->m_strText = FromQString(box.m_strText);
    m_pModel->AddNewObject(text,
                           CoordRect(topLeft.x(), topLeft.y(), topLeft.x() + box.m_rcResult.width(),
                                     topLeft.y() + box.m_rcResult.height()));
}

// True lets the same press go on in OnLeftButtonDown, which selects by hit test and starts the
// drag, so a new shape can be sized without a second click. Text is finished when its dialog
// closes, hence false.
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
        m_pModel->AddNewObject(m_nInsertMode == INSERT_LINE ? new CMapLine : new CMapArrow,
                               CoordRect(x, y, x, y));
        break;
    // With 50 before and 5 after, a click at (100, 100) gives a shape from (50, 50) to (105, 105).
    case INSERT_RECT:
    case INSERT_CIRCLE:
        m_pModel->AddNewObject(m_nInsertMode == INSERT_RECT ? new CMapRect : new CMapCircle,
                               CoordRect(x - MAP_NEW_SHAPE_BEFORE, y - MAP_NEW_SHAPE_BEFORE,
                                         x + MAP_NEW_SHAPE_AFTER, y + MAP_NEW_SHAPE_AFTER));
        m_nInsertMode = INSERT_NONE;
        break;
    // The selection frame starts small and with reversed corners: a click at (100, 100) gives left
    // and top 105, right and bottom 100. The drag in the same press then spans the area.
    case INSERT_SELECT:
        m_pModel->AddNewObject(new CMapGroup,
                               CoordRect(x + MAP_NEW_SHAPE_AFTER, y + MAP_NEW_SHAPE_AFTER, x, y));
        m_nInsertMode = INSERT_NONE;
        break;
    case INSERT_SELECT_ALL:
        m_pModel->AddNewObject(new CMapGroup, m_pModel->GetUsedExtent());
        m_nInsertMode = INSERT_NONE;
        break;
    // A mode without a case, such as 5, is dropped, and the press counts as a plain click.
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

    const int editMode = m_pModel->GetEditMode();
    for (CMapObject *object : m_pModel->Objects()) {
        const int hit = object->HitTest(point);
        const int32_t type = object->GetType();
        // Outside edit mode only hosts and groups can be selected; a press on a line, shape or
        // text clears its selection like a miss.
        if (hit != -1 && (editMode || type == MAPOBJ_HOST || type == MAPOBJ_GROUP))
            object->SetSelected(1);
        else
            object->SetSelected(0);
        // Only the line under the press drags; no other keeps a handle from an earlier press.
        if (object->IsLineType())
            static_cast<CMapLine *>(object)->m_nDragHandle = editMode ? hit : -1;
    }

    CMapObject *selected = GetSelectedObject();
    if (editMode && selected) {
        if (selected->Track(&m_interaction, point)) {
            m_pModel->SetModified(1);
            m_pModel->GrowUsedExtent(selected->GetRect());
        }
        // The tracking loop may have run anything; the object is still ours only if listed.
        if (!m_pModel->Contains(selected))
            selected = nullptr;
        // Collecting waits for Track to return, because only then does the group have the
        // rectangle the user drew.
        if (selected && selected->GetType() == MAPOBJ_GROUP)
            m_pModel->CollectIntoGroup(static_cast<CMapGroup *>(selected));
    }

    // Emitted before the selection group is dissolved, so that receivers get the object while the
    // group still stands. A press that selects nothing sends null.
    emit SelectionChanged(selected);
    m_pModel->DissolveSelectionGroup();
    update();
}

void CMapCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    CMapObject *selected = GetSelectedObject();
    if (selected && selected->IsLineType()) {
        auto *line = static_cast<CMapLine *>(selected);
        // A handle of -1 means that no press holds this line; it may be selected and still must
        // not follow the mouse.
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
                // The button may come up at a point that no move event reported, so the end is
                // placed once more.
                line->DragHandle(nullptr, point.x(), point.y(), line->m_nDragHandle);
                line->m_nDragHandle = -1;
                // The line and arrow modes end here, whereas the other modes were already reset
                // during the press.
                m_nInsertMode = INSERT_NONE;
                // The extent grows once, by the final rectangle, so places the line only passed
                // through don't enlarge it.
                m_pModel->GrowUsedExtent(line->GetRect());
            }
        }
    }
    update();
    QWidget::mouseReleaseEvent(event);
}

// The base handler is left out on purpose: QWidget's version calls mousePressEvent, which would
// run a second press with its selection and tracking.
void CMapCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
    update();
}

// A pending insertion takes precedence over the handles. After that, the first selected object
// that sets a shape for this point decides; if none does, the widget's own cursor is dropped.
void CMapCanvas::UpdateCursor(QPoint point)
{
    if (m_nInsertMode != INSERT_NONE) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (m_pModel->GetEditMode()) {
        for (CMapObject *object : m_pModel->Objects()) {
            if (object->IsSelected() && object->SetCursor(&m_interaction, point))
                return;
        }
    }
    unsetCursor();
}

// ---------------------------------------------------------------------------------------------
// Keys

void CMapCanvas::keyPressEvent(QKeyEvent *event)
{
    // QWidget ignores keys it has no use for, which passes them on to the parent widget.
    if (!PreTranslateKey(event))
        QWidget::keyPressEvent(event);
}

bool CMapCanvas::PreTranslateKey(QKeyEvent *event)
{
    const int key = event->key();
    // Other keys with Ctrl fall through to the switch, so Ctrl+Left acts like Left.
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
        // In edit mode an arrow key moves the selection by one unit along one axis: Left gives
        // (-1, 0), Down gives (0, 1). Otherwise it moves from host to host.
        if (m_pModel->GetEditMode())
            m_pModel->MoveSelection(key == Qt::Key_Left    ? -1
                                    : key == Qt::Key_Right ? 1
                                                           : 0,
                                    key == Qt::Key_Up     ? -1
                                    : key == Qt::Key_Down ? 1
                                                          : 0);
        else
            m_pModel->MoveToNearestHost(key);
        return true;
    case Qt::Key_Delete:
        // Not handled outside edit mode, so the caller may use the key. In edit mode it counts as
        // handled even with nothing selected.
        if (!m_pModel->GetEditMode())
            return false;
        if (CMapObject *selected = GetSelectedObject())
            RemoveObject(selected);
        update();
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Wheel

// A notch (120 eighths of a degree) scrolls the lines the desktop asks for, in pixels as the
// turn goes so that fine wheels scroll smoothly; Shift turns it sideways. With Ctrl a notch is
// one divisor step: away from the user zooms in, toward the user out.
void CMapCanvas::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    // A wheel that turns only sideways reports its angle in x, so it can zoom and scroll too.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta == 0) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    const int step = QWheelEvent::DefaultDeltasPerStep;
    if (event->modifiers() & Qt::ControlModifier) {
        // Turns add up until a whole notch is reached: four of 30 make 120 and zoom in once. A
        // turn of -150 zooms out once and leaves -30 for the next event.
        m_nWheelZoom += delta;
        for (; m_nWheelZoom >= step; m_nWheelZoom -= step)
            m_pModel->ZoomIn();
        for (; m_nWheelZoom <= -step; m_nWheelZoom += step)
            m_pModel->ZoomOut();
        return;
    }
    // With 3 lines per notch, a turn of 120 gives 120 * 3 * 5 = 1800, which is 15 pixels. A fine
    // turn of 10 gives 150: 1 pixel now, and 30 stays for the next event. Division truncates
    // toward zero, so the rest keeps its sign when scrolling the other way.
    m_nWheelScroll += delta * QApplication::wheelScrollLines() * MAP_SCROLL_LINE;
    const int pixels = m_nWheelScroll / step;
    m_nWheelScroll -= pixels * step;
    const bool sideways = (event->modifiers() & Qt::ShiftModifier) || angle.y() == 0;
    // Moving the bar is enough: it clamps the value to its range, and its valueChanged signal
    // scrolls the model.
    QScrollBar *bar = sideways ? m_pHScroll : m_pVScroll;
    // Turning the wheel away from the user shows what lies above (or to the left).
    bar->setValue(bar->value() - pixels);
}
