#include "map/MapFile.h"

#include "map/MapCanvas.h"
#include "platform/Archive.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

const char MAP_SIGNATURE[] = "Kastrel Map Document 1.0";
static_assert(sizeof(MAP_SIGNATURE) - 1 == MAP_SIGNATURE_LENGTH);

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

// Larger map files are refused unread: a real map of ten thousand objects is about a megabyte.
constexpr qint64 MAP_MAX_FILE_BYTES = qint64(256) * 1024 * 1024;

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

} // namespace

void TrackNormalGeometry(QMdiSubWindow *frame)
{
    if (!frame || frame->findChild<QObject *>(QLatin1String(NORMAL_GEOMETRY_TRACKER),
                                              Qt::FindDirectChildrenOnly))
        return;
    frame->installEventFilter(new CNormalGeometryTracker(frame));
}

namespace {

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

// What was found wrong in a damaged file, as one sentence; the view says that the file is
// damaged around it.
std::string DamagedText(std::string detail)
{
    if (detail.empty())
        detail = "The map file is damaged";
    if (detail.back() != '.')
        detail += '.';
    return detail;
}

// Reads the signature text byte by byte against its encoding. A file that ends while every
// byte so far matched is a map cut short: damaged rather than foreign.
MapReadResult ReadSignature(Platform::CArchive &ar)
{
    std::string expected(1, static_cast<char>(MAP_SIGNATURE_LENGTH));
    expected += MAP_SIGNATURE;
    for (char c : expected) {
        const uint8_t byte = ar.ReadUInt8();
        if (ar.IsFailed())
            return MapReadResult::Damaged;
        if (byte != static_cast<uint8_t>(c))
            return MapReadResult::SignatureMismatch;
    }
    return MapReadResult::Ok;
}

void SetError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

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

// ---------------------------------------------------------------------------------------------
// The view record

void WriteMapRecord(Platform::CArchive &ar, CMapCanvas &canvas, const CFramePlacement &placement)
{
    ar << std::string_view(MAP_SIGNATURE, MAP_SIGNATURE_LENGTH);
    for (uint32_t word : placement.words)
        ar << word;
    canvas.Serialize(ar);
}

MapReadResult ReadMapRecord(Platform::CArchive &ar, CMapCanvas &canvas, CFramePlacement &placement,
                            std::string *error)
{
    placement = CFramePlacement{}; // length 0: nothing to apply
    canvas.RemoveAllObjects();
    canvas.SetHostCount(0);
    canvas.SetNextDeviceId(0);
    canvas.SetModified(0);

    const MapReadResult signature = ReadSignature(ar);
    if (signature == MapReadResult::SignatureMismatch) {
        // Another kind of file: the map stays empty and unmodified, so it is never written back.
        SetError(error, "The file is not a map file.");
        return signature;
    }
    if (signature == MapReadResult::Damaged) {
        SetError(error, DamagedText(ar.ErrorText()));
        return signature;
    }

    CFramePlacement read{};
    for (uint32_t &word : read.words)
        ar >> word;
    if (ar.IsFailed()) {
        SetError(error, DamagedText(ar.ErrorText()));
        return MapReadResult::Damaged;
    }
    placement = read;

    canvas.Serialize(ar);
    canvas.SetModified(0);
    if (ar.IsFailed()) {
        SetError(error, DamagedText(ar.ErrorText()));
        return MapReadResult::Damaged;
    }
    return MapReadResult::Ok;
}

// ---------------------------------------------------------------------------------------------
// Whole files

bool SaveMapFile(const std::string &path, CMapCanvas &canvas, const CFramePlacement &placement,
                 std::string *error)
{
    const QString name = QString::fromStdString(path);
    const auto fail = [&](const QString &why) {
        SetError(error, "The map file " + path + " cannot be saved: " + why.toStdString());
        return false;
    };

    Platform::CArchive ar;
    WriteMapRecord(ar, canvas, placement);
    if (ar.IsFailed())
        return fail(QString::fromStdString(ar.ErrorText()));
    const std::string &data = ar.Buffer();

    // The old map stays in place until the new one is completely on the disk.
    QSaveFile file(name);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(data.data(), static_cast<qint64>(data.size())) !=
        static_cast<qint64>(data.size())) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

MapReadResult LoadMapFile(const std::string &path, CMapCanvas &canvas, CFramePlacement &placement,
                          std::string *error)
{
    placement = CFramePlacement{};
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    QFile file(name);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        canvas.RemoveAllObjects();
        SetError(error, "The map file " + path + " cannot be opened: " +
                            (info.exists() && !info.isFile() ? std::string("not a file")
                                                             : file.errorString().toStdString()));
        return MapReadResult::CannotOpen;
    }
    if (file.size() > MAP_MAX_FILE_BYTES) {
        canvas.RemoveAllObjects();
        SetError(error, DamagedText("The file is larger than any map"));
        return MapReadResult::Damaged;
    }
    QByteArray bytes = file.read(MAP_MAX_FILE_BYTES + 1);
    if (file.error() != QFileDevice::NoError) {
        canvas.RemoveAllObjects();
        SetError(error,
                 "The map file " + path + " cannot be read: " + file.errorString().toStdString());
        return MapReadResult::CannotOpen;
    }
    if (bytes.size() > MAP_MAX_FILE_BYTES) {
        canvas.RemoveAllObjects();
        SetError(error, DamagedText("The file is larger than any map"));
        return MapReadResult::Damaged;
    }
    file.close();
    Platform::CArchive ar(bytes.constData(), static_cast<size_t>(bytes.size()));
    return ReadMapRecord(ar, canvas, placement, error);
}
