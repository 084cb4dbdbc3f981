#include "map/SubWindowPlacement.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QVariant>

namespace {

// Placement words by position.
enum PlacementWord {
    PW_LENGTH,
    PW_FLAGS,
    PW_SHOW,
    PW_MIN_X,
    PW_MIN_Y,
    PW_MAX_X,
    PW_MAX_Y,
    PW_LEFT,
    PW_TOP,
    PW_RIGHT,
    PW_BOTTOM
};

// Show commands that also mean minimised.
constexpr uint32_t SW_MINIMIZE = 6;
constexpr uint32_t SW_SHOWMINNOACTIVE = 7;

// A position that was never set.
constexpr int32_t PLACEMENT_NO_POSITION = -1;
// Frame rectangles beyond this on either axis come from damaged files and are not applied.
constexpr int32_t MAP_MAX_FRAME_COORDINATE = 32767;

// The property in which a frame keeps its geometry in the normal state: a maximised or
// minimised sub-window has no other record of where it returns to.
constexpr char NORMAL_GEOMETRY_PROPERTY[] = "kastrelNormalGeometry";
constexpr char NORMAL_GEOMETRY_TRACKER[] = "kastrelNormalGeometryTracker";

// Records the frame's geometry whenever it moves or resizes in the normal state. A sub-window
// that maximises or minimises sends its state change before it moves, and several times, so
// the moves are what tells the normal geometry apart.
class CNormalGeometryTracker : public QObject
{
public:
    explicit CNormalGeometryTracker(QMdiSubWindow *frame)
        : QObject(frame)
        , m_pFrame(frame)
    {
        setObjectName(QLatin1String(NORMAL_GEOMETRY_TRACKER));
        if (IsNormal())
            Record();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_pFrame &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize) && IsNormal())
            Record();
        return false;
    }

private:
    bool IsNormal() const
    {
        return !(m_pFrame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    }
    void Record() { m_pFrame->setProperty(NORMAL_GEOMETRY_PROPERTY, m_pFrame->geometry()); }

    QMdiSubWindow *m_pFrame;
};

uint32_t Word(int32_t value)
{
    return static_cast<uint32_t>(value);
}

int32_t Signed(uint32_t word)
{
    return static_cast<int32_t>(word);
}

bool IsFrameCoordinate(int32_t v)
{
    return v >= -MAP_MAX_FRAME_COORDINATE && v <= MAP_MAX_FRAME_COORDINATE;
}

} // namespace

void TrackNormalGeometry(QMdiSubWindow *frame)
{
    if (!frame || frame->findChild<QObject *>(QLatin1String(NORMAL_GEOMETRY_TRACKER),
                                              Qt::FindDirectChildrenOnly))
        return;
    frame->installEventFilter(new CNormalGeometryTracker(frame));
}

// ---------------------------------------------------------------------------------------------
// Frame placement

CFramePlacement PlacementFromSubWindow(const QMdiSubWindow *frame)
{
    CFramePlacement p{};
    p.words[PW_LENGTH] = MAP_PLACEMENT_LENGTH;
    p.words[PW_MIN_X] = p.words[PW_MIN_Y] = Word(PLACEMENT_NO_POSITION);
    p.words[PW_MAX_X] = p.words[PW_MAX_Y] = Word(PLACEMENT_NO_POSITION);
    if (!frame) {
        p.words[PW_SHOW] = SW_SHOWNORMAL;
        return p;
    }
    const Qt::WindowStates state = frame->windowState();
    QRect normal = frame->geometry();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        const QVariant kept = frame->property(NORMAL_GEOMETRY_PROPERTY);
        if (kept.canConvert<QRect>() && kept.toRect().isValid())
            normal = kept.toRect();
    }
    if (state & Qt::WindowMinimized) {
        p.words[PW_SHOW] = SW_SHOWMINIMIZED;
        p.words[PW_FLAGS] = WPF_SETMINPOSITION;
        if (state & Qt::WindowMaximized)
            p.words[PW_FLAGS] |= WPF_RESTORETOMAXIMIZED;
        p.words[PW_MIN_X] = Word(frame->x());
        p.words[PW_MIN_Y] = Word(frame->y());
    } else if (state & Qt::WindowMaximized) {
        p.words[PW_SHOW] = SW_SHOWMAXIMIZED;
        p.words[PW_MAX_X] = Word(frame->x());
        p.words[PW_MAX_Y] = Word(frame->y());
    } else {
        p.words[PW_SHOW] = SW_SHOWNORMAL;
    }
    // The rectangle's right and bottom lie just outside it, as the file keeps rectangles.
    p.words[PW_LEFT] = Word(normal.left());
    p.words[PW_TOP] = Word(normal.top());
    p.words[PW_RIGHT] = Word(normal.left() + normal.width());
    p.words[PW_BOTTOM] = Word(normal.top() + normal.height());
    return p;
}

void ApplyPlacement(QMdiSubWindow *frame, const CFramePlacement &placement)
{
    const uint32_t *w = placement.words;
    // A record of another length is not a placement; nothing is applied.
    if (!frame || w[PW_LENGTH] != MAP_PLACEMENT_LENGTH)
        return;
    TrackNormalGeometry(frame);

    const int32_t left = Signed(w[PW_LEFT]), top = Signed(w[PW_TOP]);
    const int32_t right = Signed(w[PW_RIGHT]), bottom = Signed(w[PW_BOTTOM]);
    const bool rectOk = IsFrameCoordinate(left) && IsFrameCoordinate(top) &&
                        IsFrameCoordinate(right) && IsFrameCoordinate(bottom) && right > left &&
                        bottom > top;
    Qt::WindowStates state = Qt::WindowNoState;
    switch (w[PW_SHOW]) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        state = Qt::WindowMinimized;
        if (w[PW_FLAGS] & WPF_RESTORETOMAXIMIZED)
            state |= Qt::WindowMaximized;
        break;
    case SW_SHOWMAXIMIZED:
        state = Qt::WindowMaximized;
        break;
    default:
        break;
    }

    // The normal geometry goes first, in the normal state, so that restoring returns to it.
    const Qt::WindowStates shown = Qt::WindowMinimized | Qt::WindowMaximized;
    if (frame->windowState() & shown)
        frame->setWindowState(frame->windowState() & ~shown);
    if (rectOk) {
        const QRect normal(left, top, right - left, bottom - top);
        frame->setGeometry(normal);
        frame->setProperty(NORMAL_GEOMETRY_PROPERTY, normal);
    }
    if (state != Qt::WindowNoState)
        frame->setWindowState((frame->windowState() & ~shown) | state);
}
