/*
 * Runs a whole mouse drag of a tracker rectangle inside one call. TrackRect begins the track, then
 * spins a nested event loop while an application-wide filter turns mouse moves into TrackMove
 * calls and an overlay repaints the rectangle. Release, cancellation or the window's disappearance
 * quits the loop, and the track is then ended with the outcome.
 */
#include "map/MapWindowInteraction.h"

#include "map/RectTracker.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// Draws the rectangle in flight over the tracked window, so the window itself need not know
// that a track runs.
class CTrackOverlay : public QWidget
{
public:
    // As a child it covers the window but lets mouse events through, and without a system
    // background only the tracker's rectangle is painted. The window may delete it, which is why
    // the filter holds it in a QPointer.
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
    // Installed on the application, it sees events for other widgets too, so positions go through
    // global coordinates. Returning true swallows mouse and key input, keeping the rest of the
    // program from reacting during a drag.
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
            // Other widgets may hide or close without ending the drag. The event is passed on so
            // the window still handles it.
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

int CMapWindowInteraction::TrackRect(CRectTracker &tracker, QPoint point)
{
    // The order matters: BeginTrack is not called on a tracker that is already busy.
    if (tracker.IsTracking() || tracker.BeginTrack(point) == CRectTracker::hitNothing)
        return 0;
    QWidget *window = m_pWindow;
    // The track has begun by now, so it is ended as cancelled rather than left open.
    if (!window || !qApp)
        return tracker.EndTrack(true);
    QEventLoop loop;
    CTrackFilter filter(tracker, window, loop);
    filter.m_overlay = new CTrackOverlay(window, tracker);
    qApp->installEventFilter(&filter);
    // The nested loop can run code that destroys the window; the guard then turns null, the mouse
    // release is skipped and the track counts as cancelled.
    QPointer<QWidget> guard(window);
    const bool grab = window->isVisible();
    if (grab)
        window->grabMouse();
    loop.exec();
    if (guard && grab)
        guard->releaseMouse();
    qApp->removeEventFilter(&filter);
    // Null if the window already took the overlay with it, and deleting null does nothing.
    delete filter.m_overlay.data();
    return tracker.EndTrack(filter.m_bCancelled || !guard);
}

void CMapWindowInteraction::SetCursorShape(Qt::CursorShape shape)
{
    if (m_pWindow)
        m_pWindow->setCursor(shape);
}
