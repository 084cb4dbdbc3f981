#include "map/RectTracker.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdlib>

namespace {

// For each handle, the handle that moves the same member once the rectangle is flipped.
constexpr std::array<int, 8> INVERT_X = {1, 0, 3, 2, 4, 7, 6, 5};
constexpr std::array<int, 8> INVERT_Y = {3, 2, 1, 0, 6, 5, 4, 7};

// Draws the rectangle in flight over the tracked window, so the window itself need not know
// that a track runs.
class CTrackOverlay : public QWidget
{
public:
    CTrackOverlay(QWidget *window, const CRectTracker &tracker)
        : QWidget(window)
        , m_tracker(tracker)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_tracker.DrawTrackerRect(m_tracker.m_rect, &painter);
    }

private:
    const CRectTracker &m_tracker;
};

// Feeds the window's mouse and key events into a running track until the button is released.
class CTrackFilter : public QObject
{
public:
    CTrackFilter(CRectTracker &tracker, QWidget *window, QEventLoop &loop)
        : m_tracker(tracker)
        , m_window(window)
        , m_loop(loop)
    {}

    bool m_bCancelled = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint p = m_window->mapFromGlobal(mouse->globalPosition().toPoint());
            if (!(mouse->buttons() & Qt::LeftButton)) {
                // The release went elsewhere: end where the mouse is.
                m_tracker.TrackMove(p);
                m_loop.quit();
                return true;
            }
            m_tracker.TrackMove(p);
            Refresh();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_tracker.TrackMove(m_window->mapFromGlobal(mouse->globalPosition().toPoint()));
                m_loop.quit();
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Another button cancels, as the tracker has always done.
            if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) {
                m_bCancelled = true;
                m_loop.quit();
            }
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                m_bCancelled = true;
                m_loop.quit();
            }
            return true;
        case QEvent::Hide:
        case QEvent::Close:
            if (watched == m_window) {
                m_bCancelled = true;
                m_loop.quit();
            }
            return false;
        default:
            return false;
        }
    }

private:
    void Refresh()
    {
        if (m_overlay)
            m_overlay->update();
    }

public:
    QPointer<QWidget> m_overlay;

private:
    CRectTracker &m_tracker;
    QWidget *m_window;
    QEventLoop &m_loop;
};

} // namespace

unsigned CRectTracker::HandleMask() const
{
    unsigned mask = 0x0F; // the four corners always
    const int size = m_nHandleSize * 3;
    if (std::abs(m_rect.Width()) - size > 4)
        mask |= 0x50; // top and bottom middles
    if (std::abs(m_rect.Height()) - size > 4)
        mask |= 0xA0; // left and right middles
    return mask;
}

CoordRect CRectTracker::HandleRect(int handle) const
{
    const CoordRect r = m_rect.Normalized();
    const int s = m_nHandleSize;
    const int midX = r.left + (r.Width() - s) / 2;
    const int midY = r.top + (r.Height() - s) / 2;
    int x = r.left, y = r.top;
    switch (handle) {
    case hitTopLeft:
        break;
    case hitTopRight:
        x = r.right - s;
        break;
    case hitBottomRight:
        x = r.right - s;
        y = r.bottom - s;
        break;
    case hitBottomLeft:
        y = r.bottom - s;
        break;
    case hitTop:
        x = midX;
        break;
    case hitRight:
        x = r.right - s;
        y = midY;
        break;
    case hitBottom:
        x = midX;
        y = r.bottom - s;
        break;
    case hitLeft:
        y = midY;
        break;
    default:
        break;
    }
    if (m_nStyle & resizeOutside) {
        // Outside handles sit on the frame, half out.
        x += (handle == hitTopLeft || handle == hitBottomLeft || handle == hitLeft) ? -s : 0;
        x += (handle == hitTopRight || handle == hitBottomRight || handle == hitRight) ? s : 0;
        y += (handle == hitTopLeft || handle == hitTopRight || handle == hitTop) ? -s : 0;
        y += (handle == hitBottomLeft || handle == hitBottomRight || handle == hitBottom) ? s : 0;
    }
    return CoordRect(x, y, x + s, y + s);
}

int CRectTracker::HitTestHandles(QPoint point) const
{
    CoordRect outer = m_rect.Normalized();
    int inflate = 0;
    if (m_nStyle & (resizeOutside | hatchedBorder))
        inflate += m_nHandleSize - 1;
    if (m_nStyle & (solidLine | dottedLine))
        ++inflate;
    outer.Inflate(inflate);
    if (!outer.PtInRect(point))
        return hitNothing;

    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = HandleMask();
        for (int i = 0; i < 8; ++i) {
            if ((mask & (1u << i)) && HandleRect(i).PtInRect(point))
                return i;
        }
    }
    if (!(m_nStyle & hatchedBorder)) {
        CoordRect inner = m_rect.Normalized();
        if (m_nStyle & (solidLine | dottedLine))
            inner.Inflate(1);
        if (!inner.PtInRect(point))
            return hitNothing; // between two outside handles
    }
    return hitMiddle;
}

int CRectTracker::HitTest(QPoint point) const
{
    int hit = HitTestHandles(point);
    if (hit < 0 || hit == hitMiddle)
        return hit;
    if (m_rect.Width() < 0)
        hit = INVERT_X[static_cast<size_t>(hit)];
    if (m_rect.Height() < 0)
        hit = INVERT_Y[static_cast<size_t>(hit)];
    return hit;
}

int CRectTracker::SetCursor(QWidget *window, int hit) const
{
    if (!window || hit < 0)
        return 0;
    Qt::CursorShape shape = Qt::SizeAllCursor;
    switch (hit) {
    case hitTopLeft:
    case hitBottomRight:
        shape = Qt::SizeFDiagCursor;
        break;
    case hitTopRight:
    case hitBottomLeft:
        shape = Qt::SizeBDiagCursor;
        break;
    case hitTop:
    case hitBottom:
        shape = Qt::SizeVerCursor;
        break;
    case hitLeft:
    case hitRight:
        shape = Qt::SizeHorCursor;
        break;
    default:
        break;
    }
    window->setCursor(shape);
    return 1;
}

void CRectTracker::Draw(QPainter *painter) const
{
    if (!painter || !(m_nStyle & (solidLine | dottedLine | hatchedBorder | resizeInside |
                                  resizeOutside | hatchInside)))
        return;
    painter->save();
    const CoordRect r = m_rect.Normalized();
    if (m_nStyle & (solidLine | dottedLine)) {
        // The frame lies one pixel outside the rectangle.
        QPen pen(Qt::black, 0, (m_nStyle & dottedLine) ? Qt::DotLine : Qt::SolidLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(r.left - 1, r.top - 1, r.Width() + 1, r.Height() + 1));
    }
    if (m_nStyle & (hatchInside | hatchedBorder)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QBrush(Qt::black, Qt::BDiagPattern));
        painter->drawRect(r.ToQRect());
    }
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = HandleMask();
        for (int i = 0; i < 8; ++i) {
            if (mask & (1u << i))
                painter->fillRect(HandleRect(i).ToQRect(), Qt::black);
        }
    }
    painter->restore();
}

void CRectTracker::DrawTrackerRect(const CoordRect &rect, QPainter *painter) const
{
    if (!painter)
        return;
    painter->save();
    const CoordRect r = rect.Normalized();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(Qt::white, 0));
    painter->drawRect(
        QRect(r.left, r.top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
    painter->setPen(QPen(Qt::black, 0, Qt::DotLine));
    painter->drawRect(
        QRect(r.left, r.top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1)));
    painter->restore();
}

int CRectTracker::BeginTrack(QPoint point)
{
    m_nTrackHit = HitTest(point);
    m_ptTrackStart = point;
    m_rectTrackStart = m_rect;
    return m_nTrackHit;
}

void CRectTracker::TrackMove(QPoint point)
{
    if (m_nTrackHit == hitNothing)
        return;
    const int dx = point.x() - m_ptTrackStart.x();
    const int dy = point.y() - m_ptTrackStart.y();
    CoordRect r = m_rectTrackStart;
    switch (m_nTrackHit) {
    case hitTopLeft:
        r.left += dx;
        r.top += dy;
        break;
    case hitTopRight:
        r.right += dx;
        r.top += dy;
        break;
    case hitBottomRight:
        r.right += dx;
        r.bottom += dy;
        break;
    case hitBottomLeft:
        r.left += dx;
        r.bottom += dy;
        break;
    case hitTop:
        r.top += dy;
        break;
    case hitRight:
        r.right += dx;
        break;
    case hitBottom:
        r.bottom += dy;
        break;
    case hitLeft:
        r.left += dx;
        break;
    case hitMiddle:
        r.Offset(dx, dy);
        break;
    default:
        break;
    }
    m_rect = r;
}

int CRectTracker::EndTrack(bool cancel)
{
    if (m_nTrackHit == hitNothing)
        return 0;
    m_nTrackHit = hitNothing;
    if (cancel) {
        m_rect = m_rectTrackStart;
        return 0;
    }
    if (!m_bAllowInvert)
        m_rect.Normalize();
    return m_rect == m_rectTrackStart ? 0 : 1;
}

int CRectTracker::Track(QWidget *window, QPoint point, bool allowInvert)
{
    if (IsTracking() || BeginTrack(point) == hitNothing)
        return 0;
    return RunTrackLoop(window, allowInvert);
}

int CRectTracker::TrackRubberBand(QWidget *window, QPoint point, bool allowInvert)
{
    if (IsTracking())
        return 0;
    // A rubber band is a resize of the bottom-right corner of an empty rectangle.
    m_rect = CoordRect(point.x(), point.y(), point.x(), point.y());
    m_ptTrackStart = point;
    m_rectTrackStart = m_rect;
    m_nTrackHit = hitBottomRight;
    return RunTrackLoop(window, allowInvert);
}

int CRectTracker::RunTrackLoop(QWidget *window, bool allowInvert)
{
    m_bAllowInvert = allowInvert;
    if (!window || !qApp) {
        m_bAllowInvert = false;
        return EndTrack(true);
    }
    QEventLoop loop;
    CTrackFilter filter(*this, window, loop);
    filter.m_overlay = new CTrackOverlay(window, *this);
    qApp->installEventFilter(&filter);
    QPointer<QWidget> guard(window);
    const bool grab = window->isVisible();
    if (grab)
        window->grabMouse();
    loop.exec();
    if (guard && grab)
        guard->releaseMouse();
    qApp->removeEventFilter(&filter);
    delete filter.m_overlay.data();
    const int changed = EndTrack(filter.m_bCancelled || !guard);
    m_bAllowInvert = false;
    return changed;
}
