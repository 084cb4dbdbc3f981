/*
 * Exercises the map's drawable objects one class at a time: hit testing, tracking, copying,
 * scaling, menus, drawing and archiving. Objects are built in memory and, where they need one,
 * given a stub owner that supplies device images, background colour and edit mode; drawing goes
 * into small images whose pixels are then read back. Dialogs, menus and mouse drags are replaced
 * by canned answers or scheduled events, so nothing waits for a user. Most checks come as a data
 * function that fills a table and a test function that runs once per row. The owner is shared by
 * the whole class, with its image lists loaded once before the first test and its edit mode put
 * back to 0 after each run.
 */
#include "map/DeviceImages.h"
#include "map/MapArrow.h"
#include "map/MapCircle.h"
#include "map/MapColor.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapMenus.h"
#include "map/MapObjectFactory.h"
#include "map/MapOwner.h"
#include "map/MapPropertyDialogs.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "map/MapWindowInteraction.h"
#include "map/RectTracker.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

// Rectangles in failure messages.
char *toString(const CoordRect &r)
{
    // QTest frees the returned text with delete[], so it has to come from qstrdup, which allocates
    // with new[]. Returning the temporary's constData() would leave a dangling pointer.
    return qstrdup(QStringLiteral("(%1, %2, %3, %4)")
                       .arg(r.left)
                       .arg(r.top)
                       .arg(r.right)
                       .arg(r.bottom)
                       .toLatin1()
                       .constData());
}

namespace {

// Widgets need a platform; the tests never need a display.
const bool g_offscreen = [] {
    // Runs during static initialisation, before QTEST_MAIN constructs the application that reads
    // the variable. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The value itself carries nothing; the constant exists so that its initialiser runs.
    return true;
}();

// Colours of map objects hold red in the lowest byte, so this is red FF, green FF, blue C0. The
// next constant is the same colour in Qt's alpha-red-green-blue order, and the two must be changed
// together or the background comparisons fail.
constexpr uint32_t BACKGROUND = 0xC0FFFF; // light yellow, told apart from white and black
constexpr QRgb BACKGROUND_RGB = 0xFFFFFFC0;

// Stands in for the map view as the objects see it. Its fields are open so that a test can change
// what the objects are told between two calls, as the edit mode tests do.
class CTestOwner : public IMapOwner
{
public:
    const QList<QPixmap> *GetImageList(int zoom) const override
    {
        // Divisors 4 and 8 get the small list too, not null. That drawHost finds no image at those
        // divisors therefore comes from the host's own drawing and not from an empty answer here.
        return zoom == 1 ? &m_large : &m_small;
    }
    uint32_t GetBackgroundColor() const override { return m_crBackground; }
    int GetEditMode() const override { return m_nEditMode; }

    QList<QPixmap> m_large;
    QList<QPixmap> m_small;
    uint32_t m_crBackground = BACKGROUND;
    int m_nEditMode = 0;
    QWidget *m_pWindow = nullptr;
};

// Records what the objects hand to their dialogs and answers with a fixed result.
class CTestDialogs : public IMapPropertyDialogs
{
public:
    // The data is copied before the width is overwritten, so m_line shows what the object passed
    // in, while the 7 written to the caller's data shows whether the object takes edited values
    // back.
    int EditLine(CLineDialogData &data) override
    {
        ++m_nCalls;
        m_line = data;
        data.nWidth = 7;
        return m_nResult;
    }
    int EditShape(CShapeDialogData &data) override
    {
        ++m_nCalls;
        data.nPattern = HS_CROSS;
        return m_nResult;
    }
    int EditText(CTextDialogData &data) override
    {
        ++m_nCalls;
        data.strText = "edited";
        return m_nResult;
    }
    int EditHost(CHostDialogData &data) override
    {
        ++m_nCalls;
        // Copied before the label colour changes, for the same reason as in EditLine. The copy
        // includes the device pointer, which lets a test compare it with the host's own device.
        m_host = data;
        data.crLabel = 0x123456;
        return m_nResult;
    }

    // No test changes this, so every dialog here is answered as confirmed.
    int m_nResult = MAP_DIALOG_OK;
    int m_nCalls = 0;
    CLineDialogData m_line;
    CHostDialogData m_host;
};

// Makes a new device on each call, so two hosts built by these helpers do not share one. The
// defaults suit tests that care only about the name.
CRefPtr<CDeviceItem> NewDevice(const std::string &name, uint32_t status = STATUS_GREEN,
                               int32_t type = DEVICE_SERVER)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    device->m_crStatus = status;
    device->m_nType = type;
    return device;
}

// Returns a bare pointer: callers either pass it to a group's AddChild or hold it in a unique_ptr.
// The square is 32 pixels wide because a new host stands at divisor 1.
CMapHost *NewHost(const std::string &name, int x, int y, IMapOwner *owner = nullptr)
{
    auto *host = new CMapHost;
    host->SetOwner(owner);
    host->SetRect(CoordRect(x, y, x + 32, y + 32));
    host->SetDevice(NewDevice(name));
    return host;
}

// Format_RGB32 reports alpha as FF for each pixel, so pixel() can be compared directly with
// BACKGROUND_RGB and with the results of Rgb().
QImage BlankImage(int w = 200, int h = 120)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(BACKGROUND_RGB);
    return image;
}

// Turns an object colour into the form QImage::pixel returns. Rgb(0x0000FF) is red and
// Rgb(0xFF0000) is blue, because the object colour keeps red in its low byte.
QRgb Rgb(uint32_t cr)
{
    return ColorFromRef(cr).rgb();
}

// Schedules a drag on the window: the press is sent by the caller, the track then sees the
// move and the release.
void ScheduleDrag(QWidget *window, QPoint to)
{
    // A zero timer fires once events are processed, which here happens inside Track. It must
    // therefore be scheduled before Track is called: Track waits for the release, and nothing
    // after it would run to send one. The window is the timer's context, so the lambda is dropped
    // if the window is destroyed first.
    QTimer::singleShot(0, window, [window, to] {
        QTest::mouseMove(window, to);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    });
}

} // namespace

// Holds the fixture and the tests in one class. Because m_owner is common to them, a test that
// changes one of its fields affects the tests after it unless cleanup restores that field; at
// present the tests change the edit mode alone.
class tst_MapObjects : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both lists are indexed by device type: 32-pixel images for divisor 1 and 16-pixel images
        // for the rest, as GetImageList hands them out.
        m_owner.m_large = LoadDeviceImageList(32);
        m_owner.m_small = LoadDeviceImageList(16);
    }
    // QTest calls this after each test run, failed ones included. A failing QCOMPARE returns from
    // the test at once, so a reset at the end of the test body would be skipped and edit mode 1
    // would leak into the next test.
    void cleanup() { m_owner.m_nEditMode = 0; }

    void defaultsByTypeCode_data();
    void defaultsByTypeCode();
    void lineHitTest_data();
    void lineHitTest();
    void trackerHitCodes_data();
    void trackerHitCodes();
    void trackerSteps();
    void lineCursor();
    void boxTrackBound_data();
    void boxTrackBound();
    void groupTrackMovesChildren();
    void copiesAreIndependent();
    void groupSearches();
    void setGrouped();
    void groupHitTestOutsideEditMode();
    void doubleClickAndProperties();
    void menus();
    void zoomScaling();
    void mapChildRect();
    void dragHandle();
    void deviceImages();
    void drawHost_data();
    void drawHost();
    void drawUnreachableHost_data();
    void drawUnreachableHost();
    void drawLineStrokes_data();
    void drawLineStrokes();
    void arrowHeadGeometry_data();
    void arrowHeadGeometry();
    void drawArrowHeads_data();
    void drawArrowHeads();
    void drawRectFill();
    void hatchDirections_data();
    void hatchDirections();
    void drawText();
    void drawLayerOrder();
    void serializeRoundTrip();
    void serializeDamaged_data();
    void serializeDamaged();
    void serializeTruncatedAnywhere();
    void serializeNestingLimit_data();
    void serializeNestingLimit();

private:
    CTestOwner m_owner;
};

void tst_MapObjects::defaultsByTypeCode_data()
{
    QTest::addColumn<int>("type");
    // Relies on the type codes from MAPOBJ_LINE to MAPOBJ_GROUP being consecutive. A new class
    // whose code lies outside that range would not be covered.
    for (int type = MAPOBJ_LINE; type <= MAPOBJ_GROUP; ++type)
        QTest::newRow(qPrintable(QString::number(type))) << type;
}

// Checks the state in which the factory delivers each class. The rectangle of 50 to 100 is a
// constructor default and not a stored position, which is why HasZoom1Rect is still false. Codes 0
// and 8, just outside the known ones, must give null and not some fallback object.
void tst_MapObjects::defaultsByTypeCode()
{
    QFETCH(int, type);
    std::unique_ptr<CMapObject> object(CreateMapObject(type));
    QVERIFY(object);
    QCOMPARE(object->GetType(), type);
    QCOMPARE(object->m_rect, CoordRect(50, 50, 100, 100));
    QCOMPARE(object->m_crColor, 0u);
    QCOMPARE(object->GetZoom(), 1);
    QVERIFY(!object->HasZoom1Rect());
    // A host's GetRect is a square measured from the left-top corner: 50 + 32 = 82 at divisor 1.
    // The raw m_rect checked above still ends at 100, so the two must not be used in place of each
    // other.
    if (type == MAPOBJ_HOST)
        QCOMPARE(object->GetRect(), CoordRect(50, 50, 82, 82));
    if (type == MAPOBJ_ARROW)
        QCOMPARE(static_cast<CMapArrow *>(object.get())->m_nHeadPlacement, ARROW_HEAD_RIGHT);
    if (type == MAPOBJ_TEXT)
        QCOMPARE(static_cast<CMapText *>(object.get())->m_nFormat, 16);
    QVERIFY(!CreateMapObject(0));
    QVERIFY(!CreateMapObject(8));
}

void tst_MapObjects::lineHitTest_data()
{
    // Expected codes are 0 for the start point, 2 for the end point, 8 for the line between them
    // and -1 for a miss. They match the box tracker's codes: 0 moves left and top, 2 moves right
    // and bottom, 8 moves the whole object.
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("hit");

    // A long diagonal of slope 3/4: its normal is (3, -4) / 5, the middle (300, 250).
    const QPoint a(100, 100), b(500, 400);
    // The distance is |3 * 202 - 4 * 148| / 5 = 14 / 5 = 2.8 pixels, within reach of the line.
    QTest::newRow("3 px beside the middle, above") << a << b << QPoint(302, 248) << 8;
    QTest::newRow("3 px beside the middle, below") << a << b << QPoint(298, 252) << 8;
    // Here it is |3 * 204 - 4 * 145| / 5 = 32 / 5 = 6.4 pixels, too far. Taking one point on
    // either side of the line shows that the sign of the distance plays no part.
    QTest::newRow("6 px beside the middle, above") << a << b << QPoint(304, 245) << -1;
    QTest::newRow("6 px beside the middle, below") << a << b << QPoint(296, 255) << -1;
    QTest::newRow("on the line") << a << b << QPoint(300, 250) << 8;
    // The square around the end (500, 400) starts at 496 and stops before 504, so its left and top
    // edges belong to it and its right and bottom edges do not.
    QTest::newRow("end square, its left-top corner") << a << b << QPoint(496, 396) << 2;
    // Just outside the end square but only 12 / 5 = 2.4 pixels from the line, so the answer falls
    // through to code 8 and not to a miss.
    QTest::newRow("end square excludes right edge") << a << b << QPoint(504, 400) << 8;
    QTest::newRow("start square") << a << b << QPoint(103, 97) << 0;
    // This point is 0.4 pixels from the line when extended past its end, so distance alone would
    // accept it. The limit on the line's bounding box is what turns it into a miss.
    QTest::newRow("beyond the widened box") << a << b << QPoint(506, 405) << -1;
    // A short line: both squares overlap and the end point wins.
    QTest::newRow("overlapping squares") << QPoint(10, 10) << QPoint(13, 10) << QPoint(11, 10) << 2;
    const QPoint v1(100, 100), v2(100, 300);
    // An upright line has no finite slope. These rows pin the reach exactly, for upright and level
    // lines alike: 4 pixels still hit, 5 do not.
    QTest::newRow("vertical, 4 px beside") << v1 << v2 << QPoint(104, 200) << 8;
    QTest::newRow("vertical, 5 px beside") << v1 << v2 << QPoint(95, 200) << -1;
    QTest::newRow("horizontal, 4 px below")
        << QPoint(100, 100) << QPoint(300, 100) << QPoint(200, 104) << 8;
    QTest::newRow("horizontal, 5 px above")
        << QPoint(100, 100) << QPoint(300, 100) << QPoint(200, 95) << -1;
}

// Runs each point against a line and an arrow with the same ends, so the arrow head must not
// enlarge or shift what can be grabbed.
void tst_MapObjects::lineHitTest()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    QFETCH(QPoint, point);
    QFETCH(int, hit);
    CMapLine line;
    line.SetRect(CoordRect(start.x(), start.y(), end.x(), end.y()));
    QCOMPARE(line.HitTest(point), hit);
    CMapArrow arrow;
    arrow.SetRect(line.GetRect());
    QCOMPARE(arrow.HitTest(point), hit);
}

void tst_MapObjects::trackerHitCodes_data()
{
    QTest::addColumn<CoordRect>("rect");
    QTest::addColumn<int>("style");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("hit");

    // Codes 0 to 3 go round the corners from the top-left, 4 to 7 go round the edges from the top,
    // 8 is the inside and -1 is outside. Handles exist only with the selected style, so the style
    // is part of the row.
    const CoordRect r(100, 100, 200, 200);
    const int sel = TRACKER_STYLE_SELECTED;
    QTest::newRow("top-left") << r << sel << QPoint(101, 101) << 0;
    QTest::newRow("top-right") << r << sel << QPoint(198, 101) << 1;
    QTest::newRow("bottom-right") << r << sel << QPoint(199, 199) << 2;
    QTest::newRow("bottom-left") << r << sel << QPoint(101, 198) << 3;
    QTest::newRow("top") << r << sel << QPoint(150, 101) << 4;
    QTest::newRow("right") << r << sel << QPoint(198, 150) << 5;
    QTest::newRow("bottom") << r << sel << QPoint(150, 198) << 6;
    QTest::newRow("left") << r << sel << QPoint(101, 150) << 7;
    QTest::newRow("inside") << r << sel << QPoint(150, 150) << 8;
    QTest::newRow("between handles on the edge") << r << sel << QPoint(120, 100) << 8;
    QTest::newRow("outside") << r << sel << QPoint(250, 150) << -1;
    // The same point gives 0 with handles and 8 without them. A caller that forgets to select the
    // object first can move it but not resize it.
    QTest::newRow("unselected corner is inside") << r << 0 << QPoint(101, 101) << 8;
    QTest::newRow("unselected right edge is outside") << r << 0 << QPoint(200, 150) << -1;
    // A rectangle dragged out backwards: the handle under the bottom-right corner names the
    // members it moves, left and top.
    QTest::newRow("inverted, visual bottom-right")
        << CoordRect(200, 200, 100, 100) << sel << QPoint(199, 199) << 0;
    // A middle handle would answer 4 here. A 16-pixel square is what a host measures at divisor 2
    // (32 / 2), so dragging such a small square by its top still moves it.
    QTest::newRow("small square: no middle handles")
        << CoordRect(0, 0, 16, 16) << sel << QPoint(8, 1) << 8;
}

void tst_MapObjects::trackerHitCodes()
{
    QFETCH(CoordRect, rect);
    QFETCH(int, style);
    QFETCH(QPoint, point);
    QFETCH(int, hit);
    CRectTracker tracker(rect, style);
    QCOMPARE(tracker.HitTest(point), hit);
}

// Walks one tracker through press, move and release without a window. BeginTrack returns the hit
// code, TrackMove follows the pointer and EndTrack reports 1 if the rectangle changed. The steps
// build on each other: every block starts from the rectangle the previous one left.
void tst_MapObjects::trackerSteps()
{
    CRectTracker tracker(CoordRect(100, 100, 200, 200), TRACKER_STYLE_SELECTED);
    QCOMPARE(tracker.BeginTrack(QPoint(150, 150)), 8);
    tracker.TrackMove(QPoint(160, 155));
    QCOMPARE(tracker.EndTrack(), 1);
    QCOMPARE(tracker.m_rect, CoordRect(110, 105, 210, 205));

    // The press is one pixel inside the corner at (210, 205), and that offset is kept. Moving to
    // (59, 54) puts the corner at (60, 55), left of and above the fixed corner (110, 105), so the
    // sides must be swapped to give an upright rectangle.
    QCOMPARE(tracker.BeginTrack(QPoint(209, 204)), 2);
    tracker.TrackMove(QPoint(59, 54)); // past the opposite corner
    QCOMPARE(tracker.EndTrack(), 1);
    QCOMPARE(tracker.m_rect, CoordRect(60, 55, 110, 105)); // normalised

    tracker.BeginTrack(QPoint(80, 80));
    tracker.TrackMove(QPoint(500, 500));
    // Passing true cancels: the move to (500, 500) is thrown away, the result is 0 and the
    // rectangle stays as it was before the press.
    QCOMPARE(tracker.EndTrack(true), 0);
    QCOMPARE(tracker.m_rect, CoordRect(60, 55, 110, 105));

    tracker.BeginTrack(QPoint(80, 80));
    QCOMPARE(tracker.EndTrack(), 0); // no movement is no change
    // A press outside grabs nothing, so no track is left open for a later TrackMove to act on.
    QCOMPARE(tracker.BeginTrack(QPoint(500, 500)), -1);
    QVERIFY(!tracker.IsTracking());

    // A fresh selection group is a 5-pixel rectangle drawn backwards from the click: the
    // drag pulls the corner under the mouse and the result comes out normalised.
    CRectTracker band(CoordRect(205, 205, 200, 200), TRACKER_STYLE_GROUP);
    // In (205, 205, 200, 200) the point (200, 200) is visually the top-left corner but holds right
    // and bottom, hence code 2. The drag then sets right to 300 and bottom to 260 while 205 stays
    // fixed.
    QCOMPARE(band.BeginTrack(QPoint(200, 200)), 2);
    band.TrackMove(QPoint(300, 260));
    QCOMPARE(band.EndTrack(), 1);
    QCOMPARE(band.m_rect, CoordRect(205, 205, 300, 260));
}

// SetCursor returns 1 when it has set a shape and 0 when the point is off the object, which lets a
// caller go on to the next object or a default cursor. The order matters for the end point, which
// lies on the line as well but must show the cross of a handle.
void tst_MapObjects::lineCursor()
{
    QWidget window;
    CMapWindowInteraction ui(&window);
    CMapLine line;
    line.SetRect(CoordRect(10, 10, 100, 10));
    QCOMPARE(line.SetCursor(&ui, QPoint(50, 50)), 0);
    QCOMPARE(line.SetCursor(&ui, QPoint(100, 10)), 1);
    QCOMPARE(window.cursor().shape(), Qt::CrossCursor);
    QCOMPARE(line.SetCursor(&ui, QPoint(50, 12)), 1);
    QCOMPARE(window.cursor().shape(), Qt::SizeAllCursor);

    CMapRect rect;
    // The unselected style has no handles, so without this the corner at (99, 99) would count as
    // inside and not give the diagonal resize cursor.
    rect.SetSelected(1);
    QCOMPARE(rect.SetCursor(&ui, QPoint(99, 99)), 1);
    QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    QCOMPARE(rect.SetCursor(&ui, QPoint(300, 300)), 0);
}

void tst_MapObjects::boxTrackBound_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<CoordRect>("start");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("tracked");
    QTest::addColumn<CoordRect>("result");

    const CoordRect host(1900, 100, 1932, 132);
    // The drag moves the host by 2006 - 1916 = 90, giving a right edge of 1990 + 32 = 2022. The
    // move is refused as a whole: the old rectangle comes back and Track returns 0, with no
    // clamping to the border.
    QTest::newRow("host to x 1990 snaps back")
        << MAPOBJ_HOST << 1 << host << QPoint(1916, 116) << QPoint(2006, 116) << 0 << host;
    // A move by 68 ends with the right edge at exactly 2000, which is still accepted.
    QTest::newRow("host to x 1968 ends on 2000")
        << MAPOBJ_HOST << 1 << host << QPoint(1916, 116) << QPoint(1984, 116) << 1
        << CoordRect(1968, 100, 2000, 132);
    QTest::newRow("host at divisor 2 keeps a 16 square")
        << MAPOBJ_HOST << 2 << CoordRect(100, 100, 116, 116) << QPoint(108, 108) << QPoint(118, 128)
        << 1 << CoordRect(110, 120, 126, 136);
    const CoordRect rect(10, 10, 60, 60);
    // The move by -15 would put the top at 10 - 15 = -5, so negative coordinates are refused in
    // the same way.
    QTest::newRow("rectangle above the top snaps back")
        << MAPOBJ_RECT << 1 << rect << QPoint(30, 30) << QPoint(30, 15) << 0 << rect;
    // The press at (59, 59) takes the bottom-right handle one pixel inside the corner. That pixel
    // is kept, so releasing at (99, 79) gives the corner (100, 80).
    QTest::newRow("rectangle resized by its corner")
        << MAPOBJ_RECT << 1 << rect << QPoint(59, 59) << QPoint(99, 79) << 1
        << CoordRect(10, 10, 100, 80);
    QTest::newRow("text moved") << MAPOBJ_TEXT << 1 << rect << QPoint(30, 30) << QPoint(40, 30) << 1
                                << CoordRect(20, 10, 70, 60);
}

// Sends a real press, move and release through Track for one object. The window is made 2100
// pixels wide so that the release points near 2000 still lie inside it.
void tst_MapObjects::boxTrackBound()
{
    QFETCH(int, type);
    QFETCH(int, zoom);
    QFETCH(CoordRect, start);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(int, tracked);
    QFETCH(CoordRect, result);

    QWidget window;
    window.resize(2100, 300);
    std::unique_ptr<CMapObject> object(CreateMapObject(type));
    object->SetOwner(&m_owner);
    // The divisor comes before the rectangle because a host derives its side from it: at divisor 2
    // the square is 16 wide, not 32.
    object->SetZoom(zoom);
    object->SetRect(start);
    object->SetSelected(1);
    ScheduleDrag(&window, release);
    CMapWindowInteraction ui(&window);
    QCOMPARE(object->Track(&ui, press), tracked);
    QCOMPARE(object->GetRect(), result);
    // Hosts keep no divisor-1 rectangle, so there must be none after a drag. The other rows run at
    // divisor 1, where m_rectZoom1 has to equal the visible rectangle, even after a refused move.
    if (type == MAPOBJ_HOST)
        QVERIFY(!object->HasZoom1Rect());
    else
        QCOMPARE(object->m_rectZoom1, result);
}

// Resizing a group maps its children from the old rectangle to the new one. With the size doubled,
// the box edge 150 goes to 100 + 50 * 2 = 200 and 190 goes to 280. The host's corner goes from 110
// to 120, but its side stays 32.
void tst_MapObjects::groupTrackMovesChildren()
{
    QWidget window;
    window.resize(400, 400);
    CMapGroup group;
    group.SetOwner(&m_owner);
    group.SetRect(CoordRect(100, 100, 200, 200));
    group.AddChild(NewHost("a", 110, 110, &m_owner));
    auto *rect = new CMapRect;
    rect->SetRect(CoordRect(150, 150, 190, 190));
    group.AddChild(rect);
    group.SetSelected(1);

    // Dragging the bottom-right corner doubles the group; the children follow.
    ScheduleDrag(&window, QPoint(299, 299));
    CMapWindowInteraction ui(&window);
    QCOMPARE(group.Track(&ui, QPoint(199, 199)), 1);
    QCOMPARE(group.GetRect(), CoordRect(100, 100, 300, 300));
    QCOMPARE(group.GetChild(0)->GetRect(), CoordRect(120, 120, 152, 152));
    QCOMPARE(rect->GetRect(), CoordRect(200, 200, 280, 280));
}

// Copies must not share what they own. A device is reference counted and a font sits behind a
// pointer, so copying the members alone would let a change in one object show up in the other;
// each block changes the copy and then looks at the original.
void tst_MapObjects::copiesAreIndependent()
{
    // Host: its own device.
    std::unique_ptr<CMapHost> host(NewHost("alpha", 10, 10));
    CMapHost hostCopy;
    hostCopy.CopyFrom(*host);
    QVERIFY(hostCopy.GetDevice() && hostCopy.GetDevice() != host->GetDevice());
    hostCopy.GetDevice()->m_strHostName = "beta";
    QCOMPARE(host->GetDevice()->m_strHostName, std::string("alpha"));
    QCOMPARE(hostCopy.GetRect(), host->GetRect());

    // Text: its own font.
    CMapText text;
    text.m_strText = "hello";
    text.m_pFont = std::make_unique<CMapFont>();
    text.m_pFont->m_nHeight = -13;
    text.m_pFont->m_strFaceName = "Sans";
    CMapText textCopy;
    textCopy.CopyFrom(text);
    QVERIFY(textCopy.m_pFont && textCopy.m_pFont.get() != text.m_pFont.get());
    QCOMPARE(*textCopy.m_pFont, *text.m_pFont);
    textCopy.m_pFont->m_nHeight = -20;
    QCOMPARE(text.m_pFont->m_nHeight, -13);
    CMapText noFont;
    // Copying from a text without a font has to remove the font already present, or the target
    // would keep its old look.
    textCopy.CopyFrom(noFont);
    QVERIFY(!textCopy.m_pFont);

    // Group: copies of every child, nested groups included; the zoom-1 rectangle and the
    // tracker style stay behind.
    CMapGroup group;
    group.m_bGrouped = 1;
    group.m_nTopology = TOPOLOGY_STAR;
    group.m_strCentreName = "alpha";
    group.SetRect(CoordRect(0, 0, 500, 500));
    group.SetSelected(1);
    group.AddChild(NewHost("alpha", 10, 10));
    auto *inner = new CMapGroup;
    auto *line = new CMapArrow;
    line->m_nHeadPlacement = ARROW_HEAD_BOTH;
    line->m_nWidth = 3;
    inner->AddChild(line);
    inner->AddChild(NewHost("gamma", 100, 100));
    group.AddChild(inner);

    CMapGroup copy;
    copy.AddChild(new CMapRect); // replaced by the copy
    copy.CopyFrom(group);
    QCOMPARE(copy.m_bGrouped, 1);
    QCOMPARE(copy.m_nTopology, TOPOLOGY_STAR);
    QCOMPARE(copy.m_strCentreName, std::string("alpha"));
    // The selected flag is copied while the tracker style is not, so the copy counts as selected
    // yet shows no handles until SetSelected is called on it.
    QCOMPARE(copy.IsSelected(), 1);
    QCOMPARE(copy.m_tracker.m_nStyle, 0);
    QVERIFY(!copy.HasZoom1Rect());
    QCOMPARE(copy.GetChildCount(), 2);
    auto *innerCopy = static_cast<CMapGroup *>(copy.GetChild(1));
    QCOMPARE(innerCopy->GetType(), MAPOBJ_GROUP);
    QVERIFY(innerCopy != inner);
    QCOMPARE(innerCopy->GetChildCount(), 2);
    auto *lineCopy = static_cast<CMapArrow *>(innerCopy->GetChild(0));
    QCOMPARE(lineCopy->GetType(), MAPOBJ_ARROW);
    QCOMPARE(lineCopy->m_nHeadPlacement, ARROW_HEAD_BOTH);
    QCOMPARE(lineCopy->m_nWidth, 3);
    // Changes deep inside the copy: a rectangle and a device name two levels down. The checks
    // after it fail if nested groups are copied by pointer.
    lineCopy->SetRect(CoordRect(1, 2, 3, 4));
    QCOMPARE(line->GetRect(), CoordRect(50, 50, 100, 100));
    static_cast<CMapHost *>(innerCopy->GetChild(1))->GetDevice()->m_strHostName = "delta";
    QVERIFY(group.FindHostByName("gamma"));
    QVERIFY(!group.FindHostByName("delta"));
}

// Covers the ways of finding hosts in nested groups. The tree mixes hosts with other objects at
// each level to show that these are skipped and that list order decides.
void tst_MapObjects::groupSearches()
{
    // h1, {h2, rect, {h3}}, line, h4
    CMapGroup group;
    CMapHost *h1 = NewHost("one", 0, 0);
    group.AddChild(h1);
    auto *sub = new CMapGroup;
    CMapHost *h2 = NewHost("two", 0, 0);
    sub->AddChild(h2);
    sub->AddChild(new CMapRect);
    auto *subsub = new CMapGroup;
    CMapHost *h3 = NewHost("three", 0, 0);
    subsub->AddChild(h3);
    sub->AddChild(subsub);
    group.AddChild(sub);
    group.AddChild(new CMapLine);
    CMapHost *h4 = NewHost("four", 0, 0);
    group.AddChild(h4);

    // NextHost keeps its position between calls and walks depth first. After the last host it
    // returns null once and then starts again, so a caller must run to the null to see each host
    // once; stopping early leaves the next caller in the middle.
    const QList<CMapHost *> expected = {h1, h2, h3, h4, nullptr, h1, h2};
    for (CMapHost *host : expected)
        QCOMPARE(group.NextHost(), host);

    QCOMPARE(group.FindHostByName("three"), h3);
    QCOMPARE(group.FindHostByName("four"), h4);
    // Names are compared exactly: neither a different case nor a prefix matches.
    QVERIFY(!group.FindHostByName("Three"));
    QVERIFY(!group.FindHostByName("thre"));

    QVERIFY(!group.FindSelectedHost());
    h3->SetSelected(1);
    QVERIFY(!group.FindSelectedHost()); // inside groups that are not selected
    // A selected host is found only if the nested groups on the way to it are selected too. Here
    // that takes both sub and subsub, while the outermost group needs no selection of its own.
    sub->SetSelected(1);
    subsub->SetSelected(1);
    QCOMPARE(group.FindSelectedHost(), h3);
    h1->SetSelected(1);
    QCOMPARE(group.FindSelectedHost(), h1);

    // Indexes count direct children only. This group has four (h1, sub, the line and h4), so 3 is
    // the last valid index and the hosts inside sub do not count; anything outside gives null.
    QVERIFY(!group.GetChild(-1));
    QVERIFY(!group.GetChild(4));
    QCOMPARE(group.GetChild(3), h4);
}

// Ungrouping selects the children and gives them handles, so they can be dragged one by one
// straight away. Grouping clears those flags again, leaving the group to be handled as one object.
void tst_MapObjects::setGrouped()
{
    CMapGroup group;
    for (int i = 0; i < 3; ++i)
        group.AddChild(new CMapRect);
    group.SetGrouped(0);
    QCOMPARE(group.m_bGrouped, 0);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(group.GetChild(i)->IsSelected(), 1);
        QCOMPARE(static_cast<CMapRect *>(group.GetChild(i))->m_tracker.m_nStyle,
                 TRACKER_STYLE_SELECTED);
    }
    group.SetGrouped(1);
    QCOMPARE(group.m_bGrouped, 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(group.GetChild(i)->IsSelected(), 0);

    group.SetSelected(1);
    QCOMPARE(group.m_tracker.m_nStyle, TRACKER_STYLE_GROUP);
    QCOMPARE(group.GetChild(0)->IsSelected(), 0); // the group's own flag only
}

// A group's HitTest does more than answer: it also sets and clears the selection of the group and
// its children. Calling it just to ask about a point therefore changes what later commands act on.
void tst_MapObjects::groupHitTestOutsideEditMode()
{
    CMapGroup group;
    group.SetOwner(&m_owner);
    group.SetRect(CoordRect(0, 0, 300, 300));
    auto *shape = new CMapRect;
    shape->SetRect(CoordRect(50, 50, 150, 150));
    group.AddChild(shape);
    CMapHost *host = NewHost("h", 60, 60, &m_owner);
    group.AddChild(host);

    m_owner.m_nEditMode = 0;
    // The point (70, 70) lies in both the shape, 50 to 150, and the host, 60 to 92. Outside edit
    // mode the host is chosen although the shape comes first in the list.
    QCOMPARE(group.HitTest(QPoint(70, 70)), 8);
    QCOMPARE(group.IsSelected(), 1);
    QCOMPARE(host->IsSelected(), 1);
    QCOMPARE(shape->IsSelected(), 0);

    m_owner.m_nEditMode = 1;
    // This point is past the host's edge at 92, so the shape is the one child under it. The host's
    // selection from the previous call has to be cleared.
    QCOMPARE(group.HitTest(QPoint(120, 120)), 8);
    QCOMPARE(shape->IsSelected(), 1);
    QCOMPARE(host->IsSelected(), 0);

    // A miss drops the selection of the group and of the child chosen before.
    QCOMPARE(group.HitTest(QPoint(400, 400)), -1);
    QCOMPARE(group.IsSelected(), 0);
    QCOMPARE(shape->IsSelected(), 0);
}

// The results read as 1 when a dialog ran and was confirmed, and 2 when nothing was opened.
// Callers use the 2 to go on looking, as the group does with its children.
void tst_MapObjects::doubleClickAndProperties()
{
    // Without dialogs nothing opens.
    CMapLine line;
    line.SetSelected(1);
    QCOMPARE(line.EditProperties(nullptr), 2);

    CTestDialogs dialogs;
    QCOMPARE(line.OnDoubleClick(QPoint(), &dialogs), 1);
    QCOMPARE(line.m_nWidth, 7);
    QCOMPARE(dialogs.m_line.nKind, 1);
    // OnDoubleClick acts on a selected line only. EditProperties has no such condition, as the
    // unselected arrow below shows.
    line.SetSelected(0);
    QCOMPARE(line.OnDoubleClick(QPoint(), &dialogs), 2);

    CMapArrow arrow;
    arrow.m_nHeadPlacement = ARROW_HEAD_LEFT;
    QCOMPARE(arrow.EditProperties(&dialogs), 1);
    QCOMPARE(dialogs.m_line.nKind, 6);
    QCOMPARE(dialogs.m_line.nHeadPlacement, 0);

    // A host opens the device sheet; on OK its address is resolved again.
    std::unique_ptr<CMapHost> host(NewHost("alpha", 10, 10));
    host->GetDevice()->m_dwAddress = 0x0100007F;
    host->SetSelected(1);
    // The host gives 2 although it is selected and under the point: its sheet is reached through
    // EditProperties. The call count is read after this line so that the next check sees that one
    // call alone.
    QCOMPARE(host->OnDoubleClick(QPoint(12, 12), &dialogs), 2);
    const int calls = dialogs.m_nCalls;
    QCOMPARE(host->EditProperties(&dialogs), 1);
    QCOMPARE(dialogs.m_nCalls, calls + 1);
    QCOMPARE(dialogs.m_host.strCaption, std::string("Properties"));
    // The sheet receives the host's own device and not a copy, so whatever it edits there takes
    // effect on the host directly.
    QCOMPARE(dialogs.m_host.pDevice, host->GetDevice());
    QCOMPARE(host->m_crColor, 0x123456u);
    QCOMPARE(host->GetDevice()->m_dwAddress, DEVICE_ADDRESS_UNRESOLVED);
    // Without a device there is nothing for the sheet to edit, so it is not opened.
    CMapHost empty;
    QCOMPARE(empty.EditProperties(&dialogs), 2);

    // A group tries each child under the point, selected only for the call.
    CMapGroup group;
    group.SetRect(CoordRect(0, 0, 300, 300));
    group.AddChild(NewHost("h", 10, 10));
    auto *rect = new CMapRect;
    rect->SetRect(CoordRect(0, 0, 100, 100));
    group.AddChild(rect);
    // The point (20, 20) lies in both children. The host comes first but answers 2, so the group
    // goes on to the rectangle, whose dialog sets the cross pattern.
    QCOMPARE(group.OnDoubleClick(QPoint(20, 20), &dialogs), 1);
    QCOMPARE(rect->m_nPattern, HS_CROSS);
    QCOMPARE(rect->IsSelected(), 0);
    QCOMPARE(group.OnDoubleClick(QPoint(200, 200), &dialogs), 2);
    QCOMPARE(group.EditProperties(&dialogs), 2); // no selected child
    rect->SetSelected(1);
    QCOMPARE(group.EditProperties(&dialogs), 1);
}

void tst_MapObjects::menus()
{
    QList<std::pair<int, bool>> seen;
    int choice = 0;
    // Takes the place of showing the menu: it notes the command number and enabled state of each
    // entry and returns the number in choice. findChildren also reaches actions in submenus;
    // separators and the entries that merely open a submenu are skipped. Since choice is captured
    // by reference, it must be set before each RunObjectMenu call.
    const MapMenuRunner runner = [&](QMenu &menu, QPoint) {
        seen.clear();
        const auto actions = menu.findChildren<QAction *>();
        for (QAction *action : actions) {
            if (!action->isSeparator() && !action->menu())
                seen.append({action->data().toInt(), action->isEnabled()});
        }
        return choice;
    };

    CMapRect rect;
    choice = ID_SEND_TO_BACK;
    QCOMPARE(RunObjectMenu(rect, QPoint(-1, -1), nullptr, runner), ID_SEND_TO_BACK);
    QVERIFY(seen.contains(std::pair(ID_SEND_TO_BACK, true)));
    // The recorded states describe the menu as it was before the chosen command ran. The rectangle
    // was still in front, so sending it back was possible and bringing it forward was not.
    QVERIFY(seen.contains(std::pair(ID_BRING_FORWARD, false)));
    QVERIFY(seen.contains(std::pair(ID_OBJECT_PROPERTIES, true)));
    QCOMPARE(rect.m_bBackLayer, 1);
    choice = ID_BRING_FORWARD;
    QCOMPARE(RunObjectMenu(rect, QPoint(5, 5), nullptr, runner), ID_BRING_FORWARD);
    QVERIFY(seen.contains(std::pair(ID_SEND_TO_BACK, false)));
    QCOMPARE(rect.m_bBackLayer, 0);

    CMapGroup group;
    group.SetOwner(&m_owner);
    group.AddChild(new CMapRect);
    choice = ID_GROUP;
    // The runner would have answered ID_GROUP, so the 0 shows that its answer was not reached
    // outside edit mode.
    QCOMPARE(RunObjectMenu(group, QPoint(1, 1), nullptr, runner), 0); // no menu outside edit mode
    QCOMPARE(group.m_bGrouped, 0);
    m_owner.m_nEditMode = 1;
    QCOMPARE(RunObjectMenu(group, QPoint(1, 1), nullptr, runner), ID_GROUP);
    QVERIFY(seen.contains(std::pair(ID_GROUP, true)));
    QVERIFY(seen.contains(std::pair(ID_UNGROUP, false)));
    QVERIFY(seen.contains(std::pair(ID_TOPOLOGY_TREE, true)));
    QCOMPARE(group.m_bGrouped, 1);
    choice = ID_TOPOLOGY_RING; // the view's command: returned, nothing done here
    QCOMPARE(RunObjectMenu(group, QPoint(1, 1), nullptr, runner), ID_TOPOLOGY_RING);
    QVERIFY(seen.contains(std::pair(ID_UNGROUP, true)));
    QCOMPARE(group.m_bGrouped, 1);
    choice = ID_UNGROUP;
    // Ungrouping from the menu has the same effect as SetGrouped(0), including the selection of
    // the children.
    RunObjectMenu(group, QPoint(1, 1), nullptr, runner);
    QCOMPARE(group.m_bGrouped, 0);
    QCOMPARE(group.GetChild(0)->IsSelected(), 1);
}

// Follows rectangles through changes of the zoom divisor. In each case SetZoom comes first and
// ScaleRect second, because ScaleRect depends on the new divisor: it decides a host's side and
// whether the kept divisor-1 rectangle can be used.
void tst_MapObjects::zoomScaling()
{
    const CoordRect extent1(0, 0, 1001, 801), extent2(0, 0, 500, 400);

    CMapRect rect;
    rect.SetRect(CoordRect(101, 201, 333, 407));
    rect.SetZoom(2);
    rect.ScaleRect(extent1, extent2);
    // Values are truncated: 101 * 500 / 1001 = 50.4 gives 50 and 333 * 500 / 1001 = 166.3 gives
    // 166. Scaling these back would not restore 101 and 333, which is why the divisor-1 rectangle
    // is kept.
    QCOMPARE(rect.GetRect(), CoordRect(50, 100, 166, 203));
    rect.SetZoom(1);
    rect.ScaleRect(extent2, extent1);
    QCOMPARE(rect.GetRect(), CoordRect(101, 201, 333, 407)); // exactly back

    // Moved at divisor 2, the zoom-1 rectangle is gone and the way back is scaled.
    rect.SetZoom(2);
    rect.ScaleRect(extent1, extent2);
    // The values are the same as before, yet setting them counts as a change and drops the kept
    // rectangle. Code that calls SetRect without need at another divisor thus loses precision.
    rect.SetRect(CoordRect(50, 100, 166, 203));
    QVERIFY(!rect.HasZoom1Rect());
    rect.SetZoom(1);
    rect.ScaleRect(extent2, extent1);
    // Scaled from the truncated values: 50 * 1001 / 500 = 100.1 gives 100 and 166 * 1001 / 500 =
    // 332.3 gives 332, each one short of the original.
    QCOMPARE(rect.GetRect(), CoordRect(100, 200, 332, 406));

    // A host scales its corner and takes the square of the new divisor, both ways.
    CMapHost host;
    host.SetRect(CoordRect(101, 201, 133, 233));
    host.SetZoom(2);
    host.ScaleRect(extent1, extent2);
    QCOMPARE(host.GetRect(), CoordRect(50, 100, 66, 116));
    host.SetZoom(1);
    host.ScaleRect(extent2, extent1);
    // The corner comes back as (100, 200) and not (101, 201), because a host keeps no divisor-1
    // rectangle. The side is exact, since it is taken from the divisor and not scaled.
    QCOMPARE(host.GetRect(), CoordRect(100, 200, 132, 232));
    QVERIFY(!host.HasZoom1Rect());

    // Lines scale both end points, never from a kept rectangle.
    CMapLine line;
    line.SetRect(CoordRect(1001, 0, 0, 801));
    line.SetZoom(8);
    line.ScaleRect(extent1, CoordRect(0, 0, 125, 100));
    // The end points stay in their order, with left greater than right. Normalising the rectangle
    // would flip the line onto the other diagonal.
    QCOMPARE(line.GetRect(), CoordRect(125, 0, 0, 100));

    // A group scales itself and its children and hands the zoom on.
    CMapGroup group;
    group.SetRect(CoordRect(0, 0, 1000, 800));
    group.AddChild(new CMapHost);
    group.SetZoom(4);
    group.ScaleRect(CoordRect(0, 0, 1000, 800), CoordRect(0, 0, 250, 200));
    QCOMPARE(group.GetRect(), CoordRect(0, 0, 250, 200));
    QCOMPARE(group.GetChild(0)->GetZoom(), 4);
    // The default corner 50 scales to 50 * 250 / 1000 = 12.5, cut to 12, and the side at divisor 4
    // is 32 / 4 = 8. The right edge 20 shows that the child had the new divisor before it was
    // scaled.
    QCOMPARE(group.GetChild(0)->GetRect(), CoordRect(12, 12, 20, 20));

    // A zero-wide span only moves coordinates with the origin.
    CMapRect flat;
    flat.SetZoom(2);
    flat.SetRect(CoordRect(10, 10, 20, 20));
    flat.ScaleRect(CoordRect(0, 0, 0, 100), CoordRect(5, 0, 5, 50));
    // Across, the old extent has width 0 and cannot be divided by, so 10 and 20 just shift by the
    // new origin 5. Down, the usual scaling applies: 10 * 50 / 100 = 5.
    QCOMPARE(flat.GetRect(), CoordRect(15, 5, 25, 10));
}

void tst_MapObjects::mapChildRect()
{
    CMapGroup group;
    // Set before the children are added, so that it fixes the frame they are measured against and
    // does not itself move them.
    group.SetRect(CoordRect(100, 100, 200, 200));
    auto *child = new CMapRect;
    child->SetRect(CoordRect(130, 140, 170, 190));
    group.AddChild(child);
    auto *line = new CMapLine;
    line->SetRect(CoordRect(190, 110, 110, 190)); // drawn right to left
    group.AddChild(line);

    group.SetRect(CoordRect(0, 50, 300, 100));
    // Mapping the children leaves the group's m_rect at the first rectangle, while m_rectZoom1,
    // checked below, takes the new one.
    QCOMPARE(group.m_rect, CoordRect(100, 100, 200, 200));
    // left' = (130-100)*300/100 + 0 = 90; right' = 90 + 40*3 = 210; top' = 40*50/100 + 50
    QCOMPARE(child->GetRect(), CoordRect(90, 70, 210, 95));
    // Both end points are mapped on their own, so the direction survives: 190 becomes 90 * 300 /
    // 100 = 270 and 110 becomes 30, still right to left.
    QCOMPARE(line->GetRect(), CoordRect(270, 55, 30, 95));
    QCOMPARE(group.m_rectZoom1, CoordRect(0, 50, 300, 100));

    // A group of zero width (a vertical line alone) cannot be scaled across: the children
    // keep their width and only follow the move.
    CMapGroup flat;
    flat.SetRect(CoordRect(100, 100, 100, 200));
    auto *vertical = new CMapLine;
    vertical->SetRect(CoordRect(100, 100, 100, 200));
    flat.AddChild(vertical);
    flat.SetRect(CoordRect(150, 100, 170, 300));
    // Across, the line shifts by 50 and the new right edge 170 is ignored. Down, the height
    // doubles from 100 to 200.
    QCOMPARE(vertical->GetRect(), CoordRect(150, 100, 150, 300));
}

// The last argument is a hit code. For 0 and 2 the coordinates are the new position of that end
// point; for 8 they are the pointer, and the line moves by the distance since the previous call.
void tst_MapObjects::dragHandle()
{
    CMapLine line;
    line.SetRect(CoordRect(10, 10, 50, 10));
    line.DragHandle(nullptr, 80, 40, 2);
    QCOMPARE(line.GetRect(), CoordRect(10, 10, 80, 40));
    line.DragHandle(nullptr, 5, 6, 0);
    QCOMPARE(line.GetRect(), CoordRect(5, 6, 80, 40));
    // Even without a window Track notes the press point (40, 20), from which the first move with
    // code 8 is measured.
    QCOMPARE(line.Track(nullptr, QPoint(40, 20)), 1);
    line.DragHandle(nullptr, 45, 22, 8);
    // The steps are 5 and 2, then 5 and 8, adding up to 10 and 10. So (5, 6, 80, 40) becomes (15,
    // 16, 90, 50).
    line.DragHandle(nullptr, 50, 30, 8);
    QCOMPARE(line.GetRect(), CoordRect(15, 16, 90, 50));
    QCOMPARE(line.m_rect, CoordRect(10, 10, 50, 10)); // only SetRect sets it

    // In XOR mode the old line is wiped and the new one drawn.
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    CMapLine drawn;
    drawn.SetRect(CoordRect(10, 10, 90, 10));
    {
        // Draw comes first because dragging in XOR mode removes the old line by painting it a
        // second time; if it had not been painted before, this would add it. The painter's block
        // ends before the pixels are read.
        QPainter painter(&image);
        drawn.Draw(&painter);
        drawn.DragHandle(&painter, 90, 50, 2);
    }
    QCOMPARE(image.pixel(50, 10), QColor(Qt::white).rgb());
    QCOMPARE(image.pixel(10, 10), QColor(Qt::black).rgb()); // the start point stays
    QCOMPARE(image.pixel(50, 30), QColor(Qt::black).rgb());
}

// The lists are indexed by device type, so each needs exactly one image per type. The sizes are
// checked first because the loop then indexes without a bound check.
void tst_MapObjects::deviceImages()
{
    QCOMPARE(m_owner.m_large.size(), DEVICE_TYPE_COUNT);
    QCOMPARE(m_owner.m_small.size(), DEVICE_TYPE_COUNT);
    QList<QImage> seen;
    for (int type = 0; type < DEVICE_TYPE_COUNT; ++type) {
        const QImage large = m_owner.m_large[type].toImage();
        QCOMPARE(large.size(), QSize(32, 32));
        QCOMPARE(m_owner.m_small[type].size(), QSize(16, 16));
        // Drawn, yet with room for the status colour around it.
        int opaque = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                opaque += qAlpha(large.pixel(x, y)) > 128;
        // Fewer than 900 of the 1024 pixels may be covered, which leaves at least 125 for the
        // status colour behind the image. The path in the message names the image that failed.
        QVERIFY2(opaque > 100 && opaque < 900, qPrintable(DeviceImagePath(type, 32)));
        QVERIFY(!seen.contains(large));
        seen.append(large);
    }
}

void tst_MapObjects::drawHost_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("label");
    QTest::newRow("divisor 1") << 1 << true << true;
    QTest::newRow("divisor 2") << 2 << true << true;
    QTest::newRow("divisor 4") << 4 << false << false;
    QTest::newRow("divisor 8") << 8 << false << false;
}

// Draws one host and classifies pixels inside and below its square. At divisors 4 and 8 the square
// is plain status colour, with neither image nor label.
void tst_MapObjects::drawHost()
{
    QFETCH(int, zoom);
    QFETCH(bool, image);
    QFETCH(bool, label);

    CMapHost host;
    host.SetOwner(&m_owner);
    host.SetZoom(zoom);
    // Only the left-top corner counts for a host: the zeros for right and bottom are replaced by
    // the corner plus the side. The divisor has to be set before this call.
    host.SetRect(CoordRect(40, 20, 0, 0));
    host.SetDevice(NewDevice("WWWWWWWW", STATUS_RED, DEVICE_WORKSTATION));
    host.m_crColor = 0xFF0000; // blue label
    const int side = 32 / zoom;
    QCOMPARE(host.GetRect(), CoordRect(40, 20, 40 + side, 20 + side));

    QImage canvas = BlankImage();
    {
        QPainter painter(&canvas);
        host.Draw(&painter);
    }
    // The status colour fills the square where the image leaves it open: its corners.
    QCOMPARE(canvas.pixel(40, 20), Rgb(STATUS_RED));
    QCOMPARE(canvas.pixel(40 + side - 1, 20), Rgb(STATUS_RED));
    QCOMPARE(canvas.pixel(40 + side, 20), BACKGROUND_RGB);
    QCOMPARE(canvas.pixel(39, 20 + side - 1), BACKGROUND_RGB);
    int imagePixels = 0;
    for (int y = 20; y < 20 + side; ++y)
        for (int x = 40; x < 40 + side; ++x)
            imagePixels += canvas.pixel(x, y) != Rgb(STATUS_RED);
    QCOMPARE(imagePixels > 0, image);

    // The label lies below, centred on the square, in the label colour.
    int labelPixels = 0;
    int minX = canvas.width(), maxX = 0;
    for (int y = 20 + side; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QColor c(canvas.pixel(x, y));
            // Letter edges blend into the background, so the label colour is matched by range. The
            // background also has blue above 150 (C0 is 192), but its red and green of 255 keep it
            // out.
            if (c.blue() > 150 && c.red() < 120 && c.green() < 120) {
                ++labelPixels;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    }
    QCOMPARE(labelPixels > 0, label);
    if (label)
        QVERIFY(std::abs((minX + maxX) / 2 - (40 + 16 / zoom)) <= 2);

    // Without a device, or without an owner, nothing is drawn.
    CMapHost bare;
    bare.SetOwner(&m_owner);
    CMapHost orphan;
    orphan.SetDevice(NewDevice("x", STATUS_RED));
    QImage blank = BlankImage();
    {
        QPainter painter(&blank);
        bare.Draw(&painter);
        orphan.Draw(&painter);
    }
    QCOMPARE(blank, BlankImage());
}

void tst_MapObjects::drawUnreachableHost_data()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("divisor 1") << 1;
    QTest::newRow("divisor 2") << 2;
    QTest::newRow("divisor 4") << 4;
}

// A device unreachable behind a down parent stays red, hatched in white, its image dimmed.
void tst_MapObjects::drawUnreachableHost()
{
    QFETCH(int, zoom);
    const int side = 32 / zoom;
    // Draws the same host with the flag on or off and returns the square alone, so that label
    // pixels cannot disturb the counts. The painter is ended before the canvas is copied.
    auto draw = [&](bool unreachable) {
        CMapHost host;
        host.SetOwner(&m_owner);
        host.SetZoom(zoom);
        host.SetRect(CoordRect(40, 20, 0, 0));
        CRefPtr<CDeviceItem> device = NewDevice("behind", STATUS_RED, DEVICE_WORKSTATION);
        device->m_bUnreachable = unreachable;
        host.SetDevice(device);
        QImage canvas = BlankImage();
        QPainter painter(&canvas);
        host.Draw(&painter);
        painter.end();
        return canvas.copy(40, 20, side, side);
    };
    auto count = [](const QImage &image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    };
    const QImage plain = draw(false);
    const QImage marked = draw(true);
    // The device image itself has no pure white, so white in the marked square can come only from
    // the hatch.
    QCOMPARE(count(plain, qRgb(255, 255, 255)), 0);
    QVERIFY(count(marked, qRgb(255, 255, 255)) > 0);
    QVERIFY(count(marked, Rgb(STATUS_RED)) > 0);
    // At divisor 4 no image is drawn, so there is nothing to compare for dimming.
    if (zoom <= 2) {
        // The image shows less: fewer pixels far from the red of the square.
        auto farFromRed = [](const QImage &image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c(image.pixel(x, y));
                    // White is left out because the hatch adds it; counting it would hide the
                    // effect of the dimmed image.
                    n += c != Qt::white && (c.red() < 128 || c.green() > 128 || c.blue() > 128);
                }
            return n;
        };
        QVERIFY2(
            farFromRed(marked) < farFromRed(plain) / 2,
            qPrintable(QStringLiteral("%1 of %2").arg(farFromRed(marked)).arg(farFromRed(plain))));
    }
}

void tst_MapObjects::drawLineStrokes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("width 4 at 1: shifts 2, 1, 0, -1") << 4 << 1 << QList<int>{48, 49, 50, 51};
    // The width is divided too: 4 / 2 = 2 strokes, shifted by 1 and 0 from row 50.
    QTest::newRow("width 4 at 2") << 4 << 2 << QList<int>{49, 50};
    // 4 / 8 is 0 in whole numbers, yet one stroke must remain or thin lines would vanish when
    // zoomed out.
    QTest::newRow("width 4 at 8: one stroke") << 4 << 8 << QList<int>{50};
    QTest::newRow("width 3 at 1: shifts 1, 0, 0") << 3 << 1 << QList<int>{49, 50};
    // The same rows as width 4: starting from half of 5, the shifts 2.5, 1.5, 0.5, -0.5 and -1.5
    // are truncated to 2, 1, 0, 0 and -1, so two strokes fall on row 50.
    QTest::newRow("width 5 at 1") << 5 << 1 << QList<int>{48, 49, 50, 51};
    // Widths come from files and may be huge. One stroke per unit would mean some two billion
    // strokes, so the count has to be limited; the rows listed are all those the test looks at.
    QTest::newRow("absurd width is capped") << 0x7FFFFFFF << 1 << [] {
        QList<int> rows;
        for (int y = 44; y <= 56; ++y)
            rows.append(y);
        return rows;
    }();
}

void tst_MapObjects::drawLineStrokes()
{
    QFETCH(int, width);
    QFETCH(int, zoom);
    QFETCH(QList<int>, rows);
    CMapLine line;
    line.SetOwner(&m_owner);
    line.SetZoom(zoom);
    line.m_nWidth = width;
    line.m_crColor = 0x0000FF;
    line.SetRect(CoordRect(20, 50, 180, 50));
    QImage canvas = BlankImage();
    {
        QPainter painter(&canvas);
        line.Draw(&painter);
    }
    // Looks at one column in the middle, away from the line's ends, and checks rows that must stay
    // empty as well as those that must be painted.
    for (int y = 44; y <= 56; ++y)
        QCOMPARE(canvas.pixel(100, y) == Rgb(0x0000FF), rows.contains(y));
}

void tst_MapObjects::arrowHeadGeometry_data()
{
    QTest::addColumn<QPoint>("tip");
    QTest::addColumn<QPoint>("other");
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("corner1");
    QTest::addColumn<QPoint>("corner2");
    QTest::addColumn<QPoint>("shaftEnd");
    // s = 11: corners 9 back and trunc(50 +- 5.5) across; shaft end trunc(11 * 0.866) = 9 back.
    QTest::newRow("pointing right") << QPoint(180, 50) << QPoint(20, 50) << 1 << QPoint(171, 55)
                                    << QPoint(171, 44) << QPoint(171, 50);
    // Seen along the arrow's direction, corner1 is on the right-hand side in each row: below the
    // shaft when pointing right (55), above it when pointing left (44). Tip and other end
    // therefore cannot be swapped without moving the corners.
    QTest::newRow("pointing left") << QPoint(20, 50) << QPoint(180, 50) << 1 << QPoint(29, 44)
                                   << QPoint(29, 55) << QPoint(29, 50);
    // Vertical: k = -1/t, d = 11/2 truncated to 5 across; the y offset 9.526 is truncated
    // while negated.
    QTest::newRow("pointing down") << QPoint(100, 200) << QPoint(100, 50) << 1 << QPoint(95, 190)
                                   << QPoint(105, 190) << QPoint(100, 191);
    // s = 14, a 45 degree shaft: the corner slopes are -0.268 and -3.732, the shaft end
    // trunc(14 * 0.866) / sqrt(2) = 8.49 back.
    QTest::newRow("diagonal, width 4") << QPoint(100, 100) << QPoint(0, 0) << 4 << QPoint(87, 96)
                                       << QPoint(97, 86) << QPoint(92, 91);
}

// HeadGeometry is static and works on points alone, so rounding can be checked exactly without
// painting.
void tst_MapObjects::arrowHeadGeometry()
{
    QFETCH(QPoint, tip);
    QFETCH(QPoint, other);
    QFETCH(int, width);
    QFETCH(QPoint, corner1);
    QFETCH(QPoint, corner2);
    QFETCH(QPoint, shaftEnd);
    const ArrowHeadGeometry head = CMapArrow::HeadGeometry(tip, other, width);
    QCOMPARE(head.tip, tip);
    QCOMPARE(head.corner1, corner1);
    QCOMPARE(head.corner2, corner2);
    QCOMPARE(head.shaftEnd, shaftEnd);
}

void tst_MapObjects::drawArrowHeads_data()
{
    QTest::addColumn<int>("placement");
    QTest::addColumn<bool>("startHead");
    QTest::addColumn<bool>("endHead");
    QTest::newRow("left: start only") << ARROW_HEAD_LEFT << true << false;
    QTest::newRow("right: end only") << ARROW_HEAD_RIGHT << false << true;
    QTest::newRow("both") << ARROW_HEAD_BOTH << true << true;
    QTest::newRow("any other value: both") << 7 << true << true;
}

// The probes at x 25 and 175 lie 5 pixels from the tips at 20 and 180, within the 9-pixel depth of
// a head, and two rows below the one-pixel shaft. They turn green only if a head is drawn there.
void tst_MapObjects::drawArrowHeads()
{
    QFETCH(int, placement);
    QFETCH(bool, startHead);
    QFETCH(bool, endHead);
    CMapArrow arrow;
    arrow.SetOwner(&m_owner);
    arrow.m_nHeadPlacement = placement;
    arrow.m_crColor = 0x00FF00;
    arrow.SetRect(CoordRect(20, 50, 180, 50));
    QImage canvas = BlankImage();
    {
        QPainter painter(&canvas);
        arrow.Draw(&painter);
    }
    const QRgb green = Rgb(0x00FF00);
    // Inside each triangle, off the shaft.
    QCOMPARE(canvas.pixel(25, 52) == green, startHead);
    QCOMPARE(canvas.pixel(175, 52) == green, endHead);
    QCOMPARE(canvas.pixel(100, 50), green);
    QCOMPARE(canvas.pixel(100, 52), BACKGROUND_RGB);
}

void tst_MapObjects::drawRectFill()
{
    // Fill flag clear, solid pattern: the inside is the map's background, the border black.
    CMapRect plain;
    plain.SetOwner(&m_owner);
    plain.m_crColor = 0x000000;
    plain.SetRect(CoordRect(10, 10, 90, 90));
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        plain.Draw(&painter);
    }
    QCOMPARE(canvas.pixel(50, 50), BACKGROUND_RGB);
    QCOMPARE(canvas.pixel(10, 50), QColor(Qt::black).rgb());
    // The right side excludes its coordinate: a rectangle from 10 to 90 paints its last column at
    // 89 and leaves 90 untouched.
    QCOMPARE(canvas.pixel(89, 50), QColor(Qt::black).rgb());
    QCOMPARE(canvas.pixel(90, 50), QColor(Qt::white).rgb());

    // Fill flag set, pattern 5: a diagonal cross hatch in the object's colour over the
    // background, the same on both diagonals.
    CMapCircle hatched;
    hatched.SetOwner(&m_owner);
    hatched.m_crColor = 0x0000FF;
    hatched.m_bFilled = 1;
    hatched.m_nPattern = HS_DIAGCROSS;
    hatched.SetRect(CoordRect(0, 0, 100, 100));
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        hatched.Draw(&painter);
    }
    int red = 0, background = 0, other = 0;
    // Samples the middle 40 by 40 pixels of the ellipse, well inside its border. With no third
    // colour allowed there, the hatch must be painted without smoothing.
    for (int y = 30; y < 70; ++y) {
        for (int x = 30; x < 70; ++x) {
            const QRgb p = canvas.pixel(x, y);
            red += p == Rgb(0x0000FF);
            background += p == BACKGROUND_RGB;
            other += p != Rgb(0x0000FF) && p != BACKGROUND_RGB;
        }
    }
    QVERIFY(red > 200 && background > 200);
    QCOMPARE(other, 0);
    QCOMPARE(canvas.pixel(0, 0), QColor(Qt::white).rgb()); // outside the ellipse

    // A border of width 6 at divisor 2: three pixels, grown outward by one.
    CMapRect thick;
    thick.SetOwner(&m_owner);
    thick.m_nBorderWidth = 6;
    thick.SetZoom(2);
    thick.SetRect(CoordRect(20, 20, 80, 80));
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        thick.Draw(&painter);
    }
    // Width 6 at divisor 2 is 3 pixels. Around the left edge at 20 these are columns 19, 20 and
    // 21; the neighbours on both sides must not be black.
    for (int x = 18; x <= 23; ++x)
        QCOMPARE(canvas.pixel(x, 50) == QColor(Qt::black).rgb(), x >= 19 && x <= 21);
}

void tst_MapObjects::hatchDirections_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QList<int>>("runs"); // full-length runs: horizontal, vertical, \\, /
    // Directions are as seen on screen, where y grows downwards: the falling diagonal steps by (1,
    // 1), the rising one by (1, -1).
    QTest::newRow("horizontal") << HS_HORIZONTAL << QList<int>{1, 0, 0, 0};
    QTest::newRow("vertical") << HS_VERTICAL << QList<int>{0, 1, 0, 0};
    QTest::newRow("forward diagonal falls") << HS_FDIAGONAL << QList<int>{0, 0, 1, 0};
    QTest::newRow("backward diagonal rises") << HS_BDIAGONAL << QList<int>{0, 0, 0, 1};
    QTest::newRow("cross") << HS_CROSS << QList<int>{1, 1, 0, 0};
    QTest::newRow("diagonal cross") << HS_DIAGCROSS << QList<int>{0, 0, 1, 1};
}

void tst_MapObjects::hatchDirections()
{
    QFETCH(int, pattern);
    QFETCH(QList<int>, runs);
    CMapRect rect;
    rect.SetOwner(&m_owner);
    rect.m_bFilled = 1;
    rect.m_crColor = 0x0000FF;
    rect.m_nPattern = pattern;
    rect.SetRect(CoordRect(0, 0, 64, 64));
    QImage canvas = BlankImage(64, 64);
    {
        QPainter painter(&canvas);
        rect.Draw(&painter);
    }
    // Is there a line of 16 hatch pixels in each direction, starting inside the first cell?
    const QPoint steps[4] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    // The start points cover one 8 by 8 cell, so a line of the pattern is met wherever it lies.
    // Sixteen pixels span two cells, too long for a crossing line to fake. Rows 24 to 31 and
    // columns 16 to 23 keep the runs inside the 64-pixel square in all four directions: the rising
    // one ends at row 9 or lower on screen.
    for (int d = 0; d < 4; ++d) {
        bool found = false;
        for (int y = 24; y < 32 && !found; ++y) {
            for (int x = 16; x < 24 && !found; ++x) {
                bool all = true;
                for (int i = 0; i < 16 && all; ++i)
                    all = canvas.pixel(x + i * steps[d].x(), y + i * steps[d].y()) == Rgb(0x0000FF);
                found = all;
            }
        }
        QCOMPARE(int(found), runs[d]);
    }
}

void tst_MapObjects::drawText()
{
    // Columns holding text pixels, and whether any lies outside the rectangle.
    auto render = [this](CMapText &text, int &minX, int &maxX, bool &outside) {
        text.SetOwner(&m_owner);
        QImage canvas = BlankImage(300, 100);
        {
            QPainter painter(&canvas);
            text.Draw(&painter);
        }
        // The start values are crossed on purpose: if no text pixel is found, maxX stays -1, which
        // the empty text relies on.
        minX = 300;
        maxX = -1;
        outside = false;
        const CoordRect r = text.GetRect();
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 300; ++x) {
                if (canvas.pixel(x, y) == BACKGROUND_RGB)
                    continue;
                if (!r.PtInRect(QPoint(x, y)))
                    outside = true;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    };
    int minX = 0, maxX = 0;
    bool outside = false;

    CMapText empty;
    empty.SetRect(CoordRect(10, 10, 290, 90));
    render(empty, minX, maxX, outside);
    QCOMPARE(maxX, -1);

    CMapText text;
    text.m_strText = "centred";
    text.m_crColor = 0x0000FF;
    text.m_nFormat = static_cast<int32_t>(DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    text.m_pFont = std::make_unique<CMapFont>();
    text.m_pFont->m_nHeight = -20;
    text.SetRect(CoordRect(10, 10, 290, 90));
    render(text, minX, maxX, outside);
    QVERIFY(!outside);
    // The middle of the rectangle is (10 + 290) / 2 = 150. The few pixels allowed cover the uneven
    // margins of the letters.
    QVERIFY(std::abs((minX + maxX) / 2 - 150) <= 3);
    const int widthAt1 = maxX - minX;

    // Only the divisor changes. ScaleRect is not called, so the rectangle stays the same and the
    // narrower text comes from the font alone.
    text.SetZoom(2);
    render(text, minX, maxX, outside);
    QVERIFY(maxX - minX < widthAt1 * 2 / 3); // half the height, about half the width

    // A text longer than its rectangle is clipped to it.
    CMapText longText;
    longText.m_strText = std::string(200, 'W');
    longText.m_nFormat = static_cast<int32_t>(DT_SINGLELINE);
    longText.SetRect(CoordRect(10, 10, 100, 50));
    render(longText, minX, maxX, outside);
    // Shows that the text was really painted across the rectangle; without it, drawing nothing
    // would pass the clipping check too.
    QVERIFY(maxX > 50);
    QVERIFY(!outside);
}

// Layers go before list order: back-layer objects first, then the other shapes, then hosts. The
// children are added in the opposite order, so painting simply by list position would fail each
// check.
void tst_MapObjects::drawLayerOrder()
{
    // A back-layer rectangle under a line drawn before it; the host on top of both, though
    // first in the list.
    CMapGroup group;
    group.SetOwner(&m_owner);
    group.AddChild(NewHost("h", 40, 40, &m_owner));
    auto *line = new CMapLine;
    line->m_crColor = 0x00FF00;
    line->SetRect(CoordRect(0, 50, 100, 50));
    group.AddChild(line);
    auto *rect = new CMapRect;
    rect->m_bFilled = 1;
    rect->m_crColor = 0xFF0000;
    rect->m_bBackLayer = 1;
    rect->SetRect(CoordRect(10, 10, 90, 90));
    group.AddChild(rect);
    // Repeated now that the children are in place, because the line and the rectangle were created
    // without an owner.
    group.SetOwner(&m_owner);

    QImage canvas = BlankImage(100, 100);
    {
        QPainter painter(&canvas);
        group.Draw(&painter);
    }
    QCOMPARE(canvas.pixel(20, 50), Rgb(0x00FF00)); // the line over the rectangle
    QCOMPARE(canvas.pixel(20, 30), Rgb(0xFF0000));
    QCOMPARE(canvas.pixel(40, 50), Rgb(STATUS_GREEN)); // the host over both
}

// Serialize both writes and reads, depending on how the archive was made. The fields get values
// that differ from their defaults and mostly from each other, so one that is left out or read in
// the wrong order shows up.
void tst_MapObjects::serializeRoundTrip()
{
    CMapGroup group;
    group.m_bGrouped = 1;
    group.m_nTopology = TOPOLOGY_BUS;
    group.m_strCentreName = "centre";
    group.SetRect(CoordRect(1, 2, 300, 400));
    group.SetSelected(1);
    group.m_bBackLayer = 1;
    group.AddChild(NewHost("alpha", 10, 20));
    auto *inner = new CMapGroup;
    auto *arrow = new CMapArrow;
    arrow->SetRect(CoordRect(5, 6, 7, 8));
    arrow->m_nStyle = PS_DOT;
    arrow->m_nWidth = 3;
    arrow->m_nHeadPlacement = ARROW_HEAD_LEFT;
    arrow->m_crColor = 0x102030;
    inner->AddChild(arrow);
    auto *text = new CMapText;
    text->m_strText = "two\nlines";
    text->m_nFormat = static_cast<int32_t>(DT_CENTER | DT_WORDBREAK);
    inner->AddChild(text);
    auto *circle = new CMapCircle;
    circle->m_bFilled = 1;
    circle->m_nPattern = HS_CROSS;
    circle->m_nBorderWidth = 4;
    circle->m_nBorderStyle = PS_DASH;
    inner->AddChild(circle);
    group.AddChild(inner);

    Platform::CArchive out;
    group.Serialize(out);
    const std::string bytes = out.TakeBuffer();

    Platform::CArchive in(bytes);
    CMapGroup read;
    // Set before reading, so that the children made while reading can be given the owner; the
    // host's owner is checked below.
    read.SetOwner(&m_owner);
    read.Serialize(in);
    QVERIFY2(!in.IsFailed(), in.ErrorText().c_str());
    // Reading must stop exactly at the end of the record. Bytes left over would be taken for the
    // start of whatever follows in a larger file.
    QCOMPARE(in.Remaining(), size_t(0));
    QCOMPARE(read.m_bGrouped, 1);
    QCOMPARE(read.m_nTopology, TOPOLOGY_BUS);
    QCOMPARE(read.m_strCentreName, std::string("centre"));
    QCOMPARE(read.GetRect(), group.GetRect());
    QCOMPARE(read.IsSelected(), 1);
    QCOMPARE(read.m_bBackLayer, 1);
    QCOMPARE(read.GetChildCount(), 2);
    auto *host = static_cast<CMapHost *>(read.GetChild(0));
    QCOMPARE(host->GetType(), MAPOBJ_HOST);
    QCOMPARE(host->GetDevice()->m_strHostName, std::string("alpha"));
    QCOMPARE(host->GetRect(), CoordRect(10, 20, 42, 52));
    QCOMPARE(host->GetOwner(), &m_owner);
    auto *readInner = static_cast<CMapGroup *>(read.GetChild(1));
    QCOMPARE(readInner->GetChildCount(), 3);
    auto *readArrow = static_cast<CMapArrow *>(readInner->GetChild(0));
    QCOMPARE(readArrow->GetRect(), CoordRect(5, 6, 7, 8));
    QCOMPARE(readArrow->m_rect, CoordRect(5, 6, 7, 8));
    QCOMPARE(readArrow->m_nStyle, PS_DOT);
    QCOMPARE(readArrow->m_nWidth, 3);
    QCOMPARE(readArrow->m_nHeadPlacement, ARROW_HEAD_LEFT);
    QCOMPARE(readArrow->m_crColor, 0x102030u);
    auto *readText = static_cast<CMapText *>(readInner->GetChild(1));
    QCOMPARE(readText->m_strText, std::string("two\nlines"));
    // DT_CENTER is 1 and DT_WORDBREAK is 16, together 17.
    QCOMPARE(readText->m_nFormat, 17);
    // Written without a font, read with a font of zeros: the default face and height.
    QVERIFY(readText->m_pFont);
    QCOMPARE(*readText->m_pFont, CMapFont());
    auto *readCircle = static_cast<CMapCircle *>(readInner->GetChild(2));
    QCOMPARE(readCircle->GetType(), MAPOBJ_CIRCLE);
    QCOMPARE(readCircle->m_nPattern, HS_CROSS);
    QCOMPARE(readCircle->m_nBorderWidth, 4);
    QCOMPARE(readCircle->m_nBorderStyle, PS_DASH);
    QCOMPARE(readCircle->m_bFilled, 1);

    // The same bytes again when written back.
    Platform::CArchive again;
    // The text now holds a default font where it had none, and the bytes must still agree. So a
    // default font has to be written the same way as no font; changing the defaults of CMapFont
    // would break this.
    read.Serialize(again);
    QCOMPARE(again.Buffer(), bytes);

    // A font keeps the fields it has no use for here.
    CMapText fonted;
    fonted.m_pFont = std::make_unique<CMapFont>();
    fonted.m_pFont->m_nCharSet = 2;
    fonted.m_pFont->m_nQuality = 5;
    fonted.m_pFont->m_nHeight = -11;
    fonted.m_pFont->m_nWeight = 700;
    fonted.m_pFont->m_strFaceName = "Serif";
    Platform::CArchive fontOut;
    fonted.Serialize(fontOut);
    Platform::CArchive fontIn(fontOut.TakeBuffer());
    CMapText fontRead;
    fontRead.Serialize(fontIn);
    QCOMPARE(*fontRead.m_pFont, *fonted.m_pFont);
    QCOMPARE(fontRead.m_pFont->GetFont(1).pixelSize(), 11);
    // The pixel size is divided with truncation: 11 / 2 = 5.
    QCOMPARE(fontRead.m_pFont->GetFont(2).pixelSize(), 5);
    QCOMPARE(fontRead.m_pFont->GetFont(1).weight(), QFont::Bold);
    fontRead.m_pFont->m_nHeight = INT32_MIN; // damaged
    // INT32_MIN has no positive counterpart in 32 bits, so simply negating it would overflow. The
    // size is expected to end at the limit of 1000.
    QCOMPARE(fontRead.m_pFont->GetFont(1).pixelSize(), 1000);

    CMapHost zoomed;
    zoomed.SetZoom(0); // damaged divisors are taken as 1
    QCOMPARE(zoomed.GetZoom(), 1);
}

void tst_MapObjects::serializeDamaged_data()
{
    QTest::addColumn<QByteArray>("tail"); // after a group's common and box parts
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("children");

    // Builds the tail as the archive stores it: four bytes per number, copied in the machine's own
    // byte order.
    auto words = [](std::initializer_list<int32_t> values) {
        QByteArray bytes;
        for (int32_t v : values)
            bytes.append(reinterpret_cast<const char *>(&v), 4);
        return bytes;
    };
    // grouped, topology, count, ...
    QTest::newRow("unknown codes stand alone")
        << words({1, 0, 3, 0, 99}) +
               words({MAPOBJ_LINE, 0, 0, 1, 2, 3, 4, 0, 0, 0, 1, 1, 2, 3, 4}) + QByteArray(1, '\0')
        << false << 1;
    // A negative count must fail the archive and not be taken as an empty list or turned into a
    // huge unsigned number.
    QTest::newRow("negative count") << words({1, 0, -1}) << true << 0;
    // The count promises 1000 children with no bytes behind it, so reading has to stop on the
    // first one.
    QTest::newRow("count beyond the data") << words({1, 0, 1000}) << true << 0;
    // The child's record ends after two words. A partly read object is not added, so the group
    // stays empty.
    QTest::newRow("truncated child") << words({1, 0, 1, MAPOBJ_RECT, 0, 0}) << true << 0;
    // A whole line record (device word, selected, rect, colour, layer, style, width, the two
    // points) and the group's empty centre name: only the coordinates differ.
    const QByteArray name(1, '\0');
    // 16777216 is the largest coordinate accepted; the next row has one more and fails.
    QTest::newRow("line within range")
        << words({1, 0, 1, MAPOBJ_LINE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16777216, 0, 5, 5}) + name
        << false << 1;
    QTest::newRow("line far outside any map")
        << words({1, 0, 1, MAPOBJ_LINE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16777217, 0, 5, 5}) + name
        << true << 0;
    // Here the bad value is in the common rectangle, while the box rectangle after it (0, 0, 10,
    // 10) is fine. Both rectangles of a record have to be in range.
    QTest::newRow("rectangle far outside any map")
        << words({1, 0, 1, MAPOBJ_RECT, 0,  0,  -0x7FFFFFFF, 0, 0, 0,
                  0, 0, 0, 0,           10, 10, 0,           1, 0, 1000}) +
               name
        << true << 0;
}

void tst_MapObjects::serializeDamaged()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, failed);
    QFETCH(int, children);
    Platform::CArchive head;
    CMapGroup source;
    source.Serialize(head);
    std::string bytes = head.TakeBuffer();
    // Three 4-byte words and one byte for the empty name make 13. What is left ends with the box
    // part, so the tail is read as the group's own fields. A change to the group's record layout
    // must be reflected in this number.
    bytes.resize(bytes.size() - 13); // drop grouped, topology, count and the empty name
    bytes += tail.toStdString();
    Platform::CArchive in(bytes);
    CMapGroup read;
    read.Serialize(in);
    QCOMPARE(in.IsFailed(), failed);
    QCOMPARE(read.GetChildCount(), children);
}

void tst_MapObjects::serializeTruncatedAnywhere()
{
    // A group holding one object of every class: every shorter prefix of its record fails
    // the archive and leaves a group that can be drawn and freed.
    CMapGroup group;
    for (int type = MAPOBJ_LINE; type <= MAPOBJ_GROUP; ++type) {
        CMapObject *child = CreateMapObject(type);
        if (type == MAPOBJ_HOST)
            static_cast<CMapHost *>(child)->SetDevice(NewDevice("h"));
        if (type == MAPOBJ_TEXT)
            static_cast<CMapText *>(child)->m_strText = "t";
        group.AddChild(child);
    }
    Platform::CArchive out;
    group.Serialize(out);
    const std::string bytes = out.TakeBuffer();
    QImage canvas = BlankImage();
    QPainter painter(&canvas);
    // Goes from no bytes at all up to one byte short, so the whole record itself is not tried.
    // That each prefix fails means the record has no optional ending.
    for (size_t length = 0; length < bytes.size(); ++length) {
        Platform::CArchive in(bytes.data(), length);
        CMapGroup read;
        read.SetOwner(&m_owner);
        read.Serialize(in);
        QVERIFY2(in.IsFailed(), qPrintable(QString::number(length)));
        // Drawing visits the children that were read before the failure and would show one that
        // was left half built.
        read.Draw(&painter);
    }
}

void tst_MapObjects::serializeNestingLimit_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("failed");
    QTest::newRow("at the limit") << MAP_MAX_GROUP_DEPTH << false;
    QTest::newRow("one beyond") << MAP_MAX_GROUP_DEPTH + 1 << true;
}

// Nested groups are read one inside the other, so the depth limit also bounds how deep the reading
// calls can go. The host at the bottom is found only if the whole nest was read; it does not count
// as a level itself.
void tst_MapObjects::serializeNestingLimit()
{
    QFETCH(int, depth);
    QFETCH(bool, failed);
    // depth groups, each the only child of the one around it.
    CMapGroup outer;
    CMapGroup *inner = &outer;
    // Starts at 1 because outer is already the first group: a depth of 3 adds two more.
    for (int i = 1; i < depth; ++i) {
        auto *next = new CMapGroup;
        inner->AddChild(next);
        inner = next;
    }
    inner->AddChild(NewHost("deep", 0, 0));
    Platform::CArchive out;
    outer.Serialize(out);
    Platform::CArchive in(out.TakeBuffer());
    CMapGroup read;
    read.Serialize(in);
    QCOMPARE(in.IsFailed(), failed);
    QCOMPARE(read.FindHostByName("deep") != nullptr, !failed);
}

// Creates a full application object, which the widgets, pixmaps and menus used here need.
QTEST_MAIN(tst_MapObjects)
#include "tst_mapobjects.moc"
