// The map canvas: placing hosts, inserting with the mouse, selection groups, keys, removal and
// undo, scrolling, zooming, paste and the turn-taking over the devices. Runs offscreen.

#include "map/MapArrow.h"
#include "map/MapCanvas.h"
#include "map/MapCircle.h"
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
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

// Shown by QCOMPARE when rectangles differ.
char *toString(const CoordRect &r)
{
    // QTest::toString allocates the text and QCOMPARE frees it, so a plain buffer or a temporary
    // string's data cannot be returned here.
    return QTest::toString(
        QStringLiteral("(%1, %2, %3, %4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom));
}

namespace {

// The device comes back as a counted reference, which callers pass straight to a host or to
// AddHost. Its id is left alone, so the paste tests can see one being assigned.
CRefPtr<CDeviceItem> NewDevice(const std::string &name, uint32_t status = STATUS_GREY)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    device->m_crStatus = status;
    return device;
}

// Returns a host that no canvas owns yet. The tests hand it to AppendObject, AddChild or
// PasteObject and never delete it themselves.
CMapHost *NewHost(const std::string &name, const CoordRect &rect)
{
    auto *host = new CMapHost;
    host->SetRect(rect);
    host->SetDevice(NewDevice(name));
    return host;
}

CMapRect *NewRect(const CoordRect &rect)
{
    auto *shape = new CMapRect;
    shape->SetRect(rect);
    return shape;
}

CMapLine *NewLine(const CoordRect &rect)
{
    auto *line = new CMapLine;
    line->SetRect(rect);
    return line;
}

// The cast is unchecked, so object must be a host; the group tests sort this out by position or
// type beforehand. A host without a device gives an empty name.
std::string HostName(const CMapObject *object)
{
    const auto *host = static_cast<const CMapHost *>(object);
    return host->GetDevice() ? host->GetDevice()->m_strHostName : std::string();
}

// Presses the left button at from, moves to to and releases there. A box object's tracking
// runs its own loop inside the press, so the move and release are sent from a timer that
// fires inside it (or right after the press when nothing tracks).
void Drag(QWidget *widget, QPoint from, QPoint to)
{
    // The timer writes this local through a reference, so Drag must not return before the timer
    // has run. The wait at the end sees to that.
    bool done = false;
    // Queued before the press because the press may not return until the button is released. With
    // widget as the context object, the timer is dropped if the widget goes away first.
    QTimer::singleShot(0, widget, [&] {
        QTest::mouseMove(widget, to);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
        done = true;
    });
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    // When the press started no loop, the timer is still pending here and this wait runs the event
    // loop until it fires. A failure leaves only Drag, so the calling test goes on to its own
    // checks.
    QTRY_VERIFY(done);
}

// A click goes through Drag as well: a press on an object that tracks the mouse would otherwise
// wait for a release that no one sends.
void Click(QWidget *widget, QPoint point)
{
    Drag(widget, point, point);
}

} // namespace

// Qt Test runs the private slots as test functions in the order they are declared. A slot ending
// in _data fills the table for its namesake, which then runs once for each row. Each such run gets
// its own canvas from init and loses it in cleanup, so no test sees objects, zoom or scroll
// positions left by another.
class tst_MapCanvas : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows init and cleanup by name and calls them around each test function and each
    // data row. They are not tests themselves.
    void init();
    void cleanup();

    void nextHostPosition_data();
    void nextHostPosition();
    void addHostRows();
    void addHostCoversNone();
    void addHostWidensToLabel();

    void insertRectangle_data();
    void insertRectangle();
    void insertLineFollowsDrag();
    void insertText();
    void textBoxGrowsWhileTyping();

    void clickInGroupOutsideEditMode_data();
    void clickInGroupOutsideEditMode();
    void frontLayerWinsSelection();
    void rubberBandCollectsAndDissolves();
    void selectAllStrictlyInside();
    void selectAllAfterRemovingRightmost();

    void deleteTwiceUndoOnce();
    void deleteOnlyInEditMode();
    void undoAfterScrollAndZoom();
    void arrowKeysMoveInEditMode();
    void arrowKeyWithoutSelectionSelectsFirstHost();
    void arrowKeysFindNearestHost_data();
    void arrowKeysFindNearestHost();
    void copyPasteKeysTellParent();
    void doubleClickTellsParent();

    void hostDraggedOutOfAreaSnapsBack_data();
    void hostDraggedOutOfAreaSnapsBack();

    void scrollMovesObjects();
    void zoomOutScalesByExtent();
    void zoomOutAndInRestoresRectangle_data();
    void zoomOutAndInRestoresRectangle();
    void zoomWithFlatExtent();
    void zoomLimits();

    void pasteRenames_data();
    void pasteRenames();
    void pasteGroupKeepsNamesApart();
    void pasteScalesToCanvasZoom();

    void nextDeviceTakesTurns();
    void nextDeviceWithoutHosts();
    void findHostByName();

    void paintsHostsOverShapes();
    void selectedHostKeepsItsSymbol();
    void wheelScrollsAndZooms_data();
    void wheelScrollsAndZooms();
    void partialRepaintsMatchFullRepaint();

private:
    // Owned by the fixture from init to cleanup. A raw pointer suffices because the two are called
    // in pairs.
    CMapCanvas *m_canvas = nullptr;
};

void tst_MapCanvas::init()
{
    // The client area is sized, not the widget, because host rows and mouse points in the tests
    // are counted in client pixels. The canvas has to be exposed before mouse, key and popup
    // events are sent to it; if that fails, Qt Test skips the test function.
    m_canvas = new CMapCanvas;
    m_canvas->SetClientSize(QSize(640, 480));
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
}

void tst_MapCanvas::cleanup()
{
    delete m_canvas;
    m_canvas = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Placing hosts

void tst_MapCanvas::nextHostPosition_data()
{
    QTest::addColumn<CoordRect>("last");
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<CoordRect>("next");
    // With the start value there is no host to step from, so the result is the fixed first place:
    // 15 pixels from both edges and 32 on a side.
    QTest::newRow("first host of a map") << MAP_FIRST_LAST_HOST << 200 << CoordRect(15, 15, 47, 47);
    // The step is 15 pixels from the last right edge: 47 + 15 = 62, and the new right edge is 62 +
    // 32 = 94.
    QTest::newRow("beside the last")
        << CoordRect(15, 15, 47, 47) << 200 << CoordRect(62, 15, 94, 47);
    // 141 + 15 = 156 and 156 + 32 = 188, which equals the client width and still counts as
    // fitting.
    QTest::newRow("right edge on the client edge fits")
        << CoordRect(109, 15, 141, 47) << 188 << CoordRect(156, 15, 188, 47);
    // The same host would end on 188 with only 187 available, so it goes back to the left margin
    // at 15 and down to 15 + 32 + 15 = 62.
    QTest::newRow("one pixel beyond starts a row")
        << CoordRect(109, 15, 141, 47) << 187 << CoordRect(15, 62, 47, 94);
    // The last rectangle is 60 wide, and its width is kept for the next one: 75 + 15 + 60 = 150
    // exceeds 100, so a row starts. The row step is taken from the width, not the height: 15 + 60
    // + 15 = 90. The height stays 32.
    QTest::newRow("wide label: wider step and row")
        << CoordRect(15, 15, 75, 47) << 100 << CoordRect(15, 90, 75, 122);
}

void tst_MapCanvas::nextHostPosition()
{
    QFETCH(CoordRect, last);
    QFETCH(int, clientWidth);
    QFETCH(CoordRect, next);
    // A static function of the last rectangle and the client width, so the rows need no objects on
    // the canvas.
    QCOMPARE(CMapCanvas::NextHostPosition(last, clientWidth), next);
}

void tst_MapCanvas::addHostRows()
{
    // 200 pixels hold four hosts: the fourth ends on 188, and a fifth would end on 188 + 15 + 32 =
    // 235. So the fifth opens the second row at 15 + 32 + 15 = 62.
    m_canvas->SetClientSize(QSize(200, 300));
    // If the scroll bars took their space out of this width, the expected places below would be
    // wrong, so the width is checked first.
    QCOMPARE(m_canvas->ClientRect().width(), 200);
    QSignalSpy selection(m_canvas, &CMapCanvas::SelectionChanged);
    const QList<QPoint> expected = {{15, 15}, {62, 15}, {109, 15}, {156, 15}, {15, 62}};
    for (int i = 0; i < expected.size(); ++i) {
        CMapHost *host = m_canvas->AddHost(NewDevice("h" + std::to_string(i)), 0x123456);
        QCOMPARE(host->GetRect(), CoordRect(expected[i].x(), expected[i].y(), expected[i].x() + 32,
                                            expected[i].y() + 32));
        QCOMPARE(host->m_crColor, 0x123456u);
        // The selection stays with the earlier selected host: the parent hears only of the
        // first.
        QCOMPARE(bool(host->IsSelected()), i == 0);
        // Checked on each pass, so a signal sent for a later host fails at that host and not only
        // in the sum.
        QCOMPARE(selection.size(), 1);
    }
    QCOMPARE(selection.at(0).at(0).value<CMapObject *>(), m_canvas->GetObjectAt(0));
    QCOMPARE(m_canvas->GetHostCount(), 5);
    QCOMPARE(m_canvas->GetObjectAt(3)->GetRect().right, 188);
    // The extent starts at the map's origin, not at the first host. Its right edge is that of the
    // fourth host, and its bottom that of the fifth, 62 + 32 = 94.
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 188, 94));
}

void tst_MapCanvas::addHostCoversNone()
{
    // AppendObject puts objects where their rectangles say, without choosing a place. AddHost then
    // has to find them by looking at the map, since it did not place them itself.
    m_canvas->SetClientSize(QSize(200, 300));
    // As read from a file: hosts where the first row goes, and a group on the second.
    m_canvas->AppendObject(NewHost("first", CoordRect(15, 15, 47, 47)));
    m_canvas->AppendObject(NewHost("second", CoordRect(70, 20, 102, 52)));
    // The group has no children; its rectangle alone is enough to keep hosts off that ground.
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(0, 60, 200, 100));
    m_canvas->AppendObject(group);
    CMapHost *host = m_canvas->AddHost(NewDevice("new"), 0);
    // The first place, 15 to 47, is taken by "first". The second, 62 to 94, is cut by "second",
    // which spans 70 to 102, so the third place at 109 is the first free one.
    QCOMPARE(host->GetRect(), CoordRect(109, 15, 141, 47));
    CMapHost *next = m_canvas->AddHost(NewDevice("next"), 0);
    QCOMPARE(next->GetRect(), CoordRect(156, 15, 188, 47));
    // The next row is the group's: the host goes below it.
    CMapHost *third = m_canvas->AddHost(NewDevice("third"), 0);
    // After 156 to 188 the row is full. The row at 62 to 94 lies within the group's 60 to 100 at
    // each column, so the search goes down another 47 pixels, to 109.
    QCOMPARE(third->GetRect(), CoordRect(15, 109, 47, 141));
}

void tst_MapCanvas::addHostWidensToLabel()
{
    const std::string name = "a-rather-long-host-name.example";
    // The label is measured in the canvas's own font, so the expected numbers hold on machines
    // with different fonts.
    const int width = QFontMetrics(m_canvas->CanvasFont()).horizontalAdvance(ToQString(name));
    // A precondition of the test: a label no wider than the square would not widen anything, and
    // the checks below would prove nothing.
    QVERIFY(width > 32);
    CMapHost *host = m_canvas->AddHost(NewDevice(name), 0);
    // The square stays a square; the row steps over the label.
    QCOMPARE(host->GetRect(), CoordRect(15, 15, 47, 47));
    // The canvas keeps two rectangles apart: the host's own square, and the last place used, which
    // is as wide as the label. The next host is placed from the second, or it would be drawn over
    // the label.
    QCOMPARE(m_canvas->GetLastHostRect(), CoordRect(15, 15, 15 + width, 47));
    CMapHost *next = m_canvas->AddHost(NewDevice("b"), 0);
    QCOMPARE(next->GetRect().left, 15 + width + 15);
}

// ---------------------------------------------------------------------------------------------
// Inserting with the mouse

void tst_MapCanvas::insertRectangle_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<CoordRect>("rect");
    // Each row presses at (200, 200). The new rectangle reaches 5 pixels right of and below the
    // press and 50 left of and above it, so a click leaves it 55 pixels on a side.
    QTest::newRow("click places the rectangle")
        << INSERT_RECT << QPoint(200, 200) << CoordRect(150, 150, 205, 205);
    // The bottom-right corner keeps its 5 pixels from the mouse during the drag: releasing at
    // (260, 250) gives (265, 255). The top-left corner stays at (150, 150).
    QTest::newRow("drag resizes from the bottom-right handle")
        << INSERT_RECT << QPoint(260, 250) << CoordRect(150, 150, 265, 255);
    QTest::newRow("circle likewise")
        << INSERT_CIRCLE << QPoint(230, 210) << CoordRect(150, 150, 235, 215);
}

void tst_MapCanvas::insertRectangle()
{
    QFETCH(int, mode);
    QFETCH(QPoint, release);
    QFETCH(CoordRect, rect);
    m_canvas->SetEditMode(1);
    m_canvas->SetInsertMode(mode);
    QSignalSpy selection(m_canvas, &CMapCanvas::SelectionChanged);
    // One press both places the shape and takes hold of its corner, so the whole insertion is a
    // single gesture.
    Drag(m_canvas, QPoint(200, 200), release);
    QCOMPARE(m_canvas->GetObjectCount(), 1);
    CMapObject *shape = m_canvas->GetObjectAt(0);
    QCOMPARE(shape->GetType(), mode == INSERT_RECT ? MAPOBJ_RECT : MAPOBJ_CIRCLE);
    QCOMPARE(shape->GetRect(), rect);
    QVERIFY(shape->IsSelected());
    // The owner is the canvas's model, not the canvas widget. The cast gives both sides the same
    // pointer type, which QCOMPARE requires.
    QCOMPARE(shape->GetOwner(), static_cast<IMapOwner *>(&m_canvas->Model()));
    // An insert mode lasts for one insertion. Left on, the next press would place another shape
    // where the user means to select.
    QCOMPARE(m_canvas->GetInsertMode(), INSERT_NONE);
    QVERIFY(m_canvas->IsModified());
    // Placing and resizing together tell the parent once, not once for each step of the gesture.
    QCOMPARE(selection.size(), 1);
    QCOMPARE(selection.at(0).at(0).value<CMapObject *>(), shape);
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, rect.right, rect.bottom));
}

void tst_MapCanvas::insertLineFollowsDrag()
{
    m_canvas->SetEditMode(1);
    m_canvas->SetInsertMode(INSERT_ARROW);
    // Unlike a box, a line takes the mouse points as they are: the press is its start and the
    // release its end, with no 5 pixel offset.
    Drag(m_canvas, QPoint(10, 20), QPoint(300, 180));
    QCOMPARE(m_canvas->GetObjectCount(), 1);
    // The arrow is read through CMapLine, whose members it shares; GetType on the next line
    // confirms that it is an arrow.
    auto *arrow = static_cast<CMapLine *>(m_canvas->GetObjectAt(0));
    QCOMPARE(arrow->GetType(), MAPOBJ_ARROW);
    QCOMPARE(arrow->GetRect(), CoordRect(10, 20, 300, 180));
    // After the release no end of the line may still be held, or a later mouse move would go on
    // stretching it.
    QCOMPARE(arrow->m_nDragHandle, -1);
    QCOMPARE(m_canvas->GetInsertMode(), INSERT_NONE);
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 300, 180));

    // Dragging the body moves the whole line.
    Drag(m_canvas, QPoint(155, 100), QPoint(165, 90));
    QCOMPARE(arrow->GetRect(), CoordRect(20, 10, 310, 170));
}

void tst_MapCanvas::insertText()
{
    m_canvas->SetEditMode(1);
    m_canvas->SetInsertMode(INSERT_TEXT);
    bool typed = false;
    // The press opens the entry box and returns only once the box is closed, so the typing must be
    // queued before the press.
    QTimer::singleShot(0, m_canvas, [&] {
        auto *box = qobject_cast<CTextEntryBox *>(QApplication::activePopupWidget());
        // A failed check inside the lambda leaves only the lambda. typed then stays false, and the
        // wait after the press reports the failure.
        QVERIFY(box);
        // The popup is a window of its own, so its position is in screen coordinates, while the
        // press is in the canvas's.
        QCOMPARE(box->pos(), m_canvas->mapToGlobal(QPoint(40, 50)));
        QTest::keyClicks(box->Edit(), QStringLiteral("Core switch"));
        QTest::keyClick(box->Edit(), Qt::Key_Return);
        typed = true;
    });
    QTest::mousePress(m_canvas, Qt::LeftButton, {}, QPoint(40, 50));
    QTRY_VERIFY(typed);
    // The box was confirmed inside the press, so the button's release still has to reach the
    // canvas to complete the gesture.
    QTest::mouseRelease(m_canvas, Qt::LeftButton, {}, QPoint(40, 50));
    QCOMPARE(m_canvas->GetInsertMode(), INSERT_NONE);
    QCOMPARE(m_canvas->GetObjectCount(), 1);
    auto *text = static_cast<CMapText *>(m_canvas->GetObjectAt(0));
    QCOMPARE(text->GetType(), MAPOBJ_TEXT);
    QCOMPARE(text->m_strText, std::string("Core switch"));
    QCOMPARE(text->GetRect().TopLeft(), QPoint(40, 50));
    // 80 is the width the box starts with, as textBoxGrowsWhileTyping shows, and the text takes
    // its width from the box.
    QVERIFY(text->GetRect().Width() >= 80);
    QVERIFY(text->m_pFont);
    // The font's family shows that the new text was given the canvas's font; the pointer check
    // before it guards this access.
    QCOMPARE(text->m_pFont->GetFont().family(), m_canvas->CanvasFont().family());
    QVERIFY(m_canvas->IsModified());

    // Escape places nothing, and the mode is over all the same.
    m_canvas->SetInsertMode(INSERT_TEXT);
    QTimer::singleShot(0, m_canvas, [&] {
        QWidget *box = QApplication::activePopupWidget();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QTest::mousePress(m_canvas, Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseRelease(m_canvas, Qt::LeftButton, {}, QPoint(300, 300));
    QCOMPARE(m_canvas->GetObjectCount(), 1);
    QCOMPARE(m_canvas->GetInsertMode(), INSERT_NONE);
}

void tst_MapCanvas::textBoxGrowsWhileTyping()
{
    m_canvas->SetEditMode(1);
    m_canvas->SetInsertMode(INSERT_TEXT);
    QList<int> widths;
    QTimer::singleShot(0, m_canvas, [&] {
        // Runs inside the press below, while the box is the active popup.
        auto *box = qobject_cast<CTextEntryBox *>(QApplication::activePopupWidget());
        QVERIFY(box);
        for (QChar c : QStringLiteral("wwwwwwwwwwwwwwwwwwwwwwww")) {
            QTest::keyClick(box->Edit(), c.toLatin1());
            // The width is read after each key, since the growth of every step matters and not
            // just the final width.
            widths << box->width();
        }
        // A press beside the box confirms it a moment later.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() + 40, 5));
    });
    QTest::mousePress(m_canvas, Qt::LeftButton, {}, QPoint(20, 30));
    // No wait is needed before the checks: the press above has returned, so the box is closed and
    // its text is placed.
    QTest::mouseRelease(m_canvas, Qt::LeftButton, {}, QPoint(20, 30));
    // One letter still fits the starting width, so the box must not have grown yet.
    QCOMPARE(widths.first(), 80);
    QVERIFY(widths.last() > 80);
    // Step by step: never a jump of more than a few characters.
    for (int i = 1; i < widths.size(); ++i)
        QVERIFY(widths[i] - widths[i - 1] < 30);
    QCOMPARE(m_canvas->GetObjectCount(), 1);
    QCOMPARE(static_cast<CMapText *>(m_canvas->GetObjectAt(0))->m_strText, std::string(24, 'w'));
    // The text object takes over the final width of the box, so what was visible while typing is
    // not cut off on the map.
    QCOMPARE(m_canvas->GetObjectAt(0)->GetRect().Width(), widths.last());
}

// ---------------------------------------------------------------------------------------------
// Selection and selection groups

void tst_MapCanvas::clickInGroupOutsideEditMode_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("hostSelected");
    // (110, 110) lies in the host's square of 100 to 132 and, at the same time, in the inner
    // shape, the group and the outer shape.
    QTest::newRow("on the host") << QPoint(110, 110) << true;
    // (180, 180) misses the host but still hits the inner shape, the group and the outer shape.
    QTest::newRow("on the shape beside it") << QPoint(180, 180) << false;
}

void tst_MapCanvas::clickInGroupOutsideEditMode()
{
    QFETCH(QPoint, point);
    QFETCH(bool, hostSelected);
    // A shape inside the group under the host, and one on the top level under the same spot.
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(50, 50, 250, 250));
    CMapRect *inner = NewRect(CoordRect(60, 60, 240, 240));
    CMapHost *host = NewHost("alpha", CoordRect(100, 100, 132, 132));
    group->AddChild(inner);
    group->AddChild(host);
    // Marks the group as a lasting one. A selection group has this flag off and dissolves when it
    // is deselected, as rubberBandCollectsAndDissolves shows.
    group->SetGrouped(1);
    CMapRect *outer = NewRect(CoordRect(0, 0, 300, 300));
    // The outer shape goes in first and covers the whole group, so the group has to win the click
    // against an earlier object.
    m_canvas->AppendObject(outer);
    m_canvas->AppendObject(group);
    QSignalSpy selection(m_canvas, &CMapCanvas::SelectionChanged);

    Click(m_canvas, point);
    QVERIFY(group->IsSelected());
    // A host inside the group is marked along with it, while a plain shape is not: outside edit
    // mode only the host is of use as a target of its own.
    QCOMPARE(bool(host->IsSelected()), hostSelected);
    QVERIFY(!inner->IsSelected());
    QVERIFY(!outer->IsSelected());
    QCOMPARE(selection.size(), 1);
    // The parent is told of the top-level object. Even with the host marked, the signal carries
    // the group.
    QCOMPARE(selection.at(0).at(0).value<CMapObject *>(), group);
    // Nothing moved, nothing changed.
    QCOMPARE(group->GetRect(), CoordRect(50, 50, 250, 250));
    QVERIFY(!m_canvas->IsModified());
}

void tst_MapCanvas::frontLayerWinsSelection()
{
    CMapRect *back = NewRect(CoordRect(10, 10, 200, 200));
    // Back is first in the list, so list order alone would choose it. The layer flag is what puts
    // it behind the other two.
    back->m_bBackLayer = 1;
    CMapRect *front = NewRect(CoordRect(50, 50, 150, 150));
    CMapRect *later = NewRect(CoordRect(60, 60, 140, 140));
    m_canvas->AppendObject(back);
    m_canvas->AppendObject(front);
    m_canvas->AppendObject(later);
    // The objects are selected directly, past the canvas, which gives a state with three selected
    // objects at once.
    for (CMapObject *object : m_canvas->Objects())
        object->SetSelected(1);
    // The getter also settles the conflict: it returns the first selected object that is not on
    // the back layer and deselects the others. The second call shows that its answer then stays
    // the same.
    QCOMPARE(m_canvas->GetSelectedObject(), front);
    QVERIFY(!back->IsSelected());
    QVERIFY(!later->IsSelected());
    QCOMPARE(m_canvas->GetSelectedObject(), front);
}

void tst_MapCanvas::rubberBandCollectsAndDissolves()
{
    CMapRect *inside = NewRect(CoordRect(20, 20, 60, 60));
    CMapHost *host = NewHost("alpha", CoordRect(100, 30, 132, 62));
    // Starts inside the band but ends at 400, well past the release at 200. Only objects wholly
    // within the band are collected.
    CMapRect *across = NewRect(CoordRect(150, 150, 400, 400));
    m_canvas->AppendObject(inside);
    m_canvas->AppendObject(host);
    m_canvas->AppendObject(across);
    m_canvas->SetEditMode(1);
    m_canvas->SetInsertMode(INSERT_SELECT);
    Drag(m_canvas, QPoint(10, 10), QPoint(200, 200));

    // Three objects became two: the collected ones left the top level and are now children of the
    // new group, which stands at the end of the list.
    QCOMPARE(m_canvas->GetObjectCount(), 2);
    QCOMPARE(m_canvas->GetObjectAt(0), across);
    auto *group = static_cast<CMapGroup *>(m_canvas->GetObjectAt(1));
    QCOMPARE(group->GetType(), MAPOBJ_GROUP);
    // Off marks this as a passing selection group, in contrast to one made with SetGrouped(1).
    QCOMPARE(group->m_bGrouped, 0);
    QVERIFY(group->IsSelected());
    // The press lies on the corner that the drag moves; the other one stays 5 pixels beyond.
    QCOMPARE(group->GetRect(), CoordRect(15, 15, 200, 200));
    QCOMPARE(group->GetChildCount(), 2);
    QCOMPARE(group->GetChild(0), inside);
    QCOMPARE(group->GetChild(1), host);
    QVERIFY(inside->IsSelected() && host->IsSelected());

    // A click elsewhere deselects the selection group, which hands its children back.
    Click(m_canvas, QPoint(600, 450));
    QCOMPARE(m_canvas->GetObjectCount(), 3);
    QCOMPARE(m_canvas->GetObjectAt(0), across);
    // The children return at the end of the list in their order within the group. inside was first
    // before and is now behind across, so a rubber band can change the stacking.
    QCOMPARE(m_canvas->GetObjectAt(1), inside);
    QCOMPARE(m_canvas->GetObjectAt(2), host);
    QVERIFY(!inside->IsSelected() && !host->IsSelected());
}

void tst_MapCanvas::selectAllStrictlyInside()
{
    CMapRect *a = NewRect(CoordRect(10, 10, 100, 100));
    CMapRect *b = NewRect(CoordRect(200, 200, 300, 300));
    // Ends at 299, one pixel short of the extent's bottom at 300, and is therefore still
    // collected. b, with its edges on 300, is not.
    CMapRect *c = NewRect(CoordRect(20, 150, 120, 299));
    m_canvas->AppendObject(a);
    m_canvas->AppendObject(b);
    m_canvas->AppendObject(c);
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 300, 300));
    m_canvas->SetEditMode(1);
    m_canvas->SetInsertMode(INSERT_SELECT_ALL);
    // (150, 120) is free ground: a ends at 100, b starts at 200 and c starts at 150 downwards. A
    // click on an object would select that instead.
    Click(m_canvas, QPoint(150, 120));
    // b ends on the extent's right and bottom edges, so collecting leaves it out.
    QCOMPARE(m_canvas->GetObjectCount(), 2);
    QCOMPARE(m_canvas->GetObjectAt(0), b);
    auto *group = static_cast<CMapGroup *>(m_canvas->GetObjectAt(1));
    QCOMPARE(group->GetRect(), CoordRect(0, 0, 300, 300));
    QCOMPARE(group->GetChildCount(), 2);
    QCOMPARE(group->GetChild(0), a);
    QCOMPARE(group->GetChild(1), c);
}

void tst_MapCanvas::selectAllAfterRemovingRightmost()
{
    CMapRect *a = NewRect(CoordRect(10, 10, 100, 100));
    CMapRect *b = NewRect(CoordRect(200, 50, 300, 80));
    m_canvas->AppendObject(a);
    m_canvas->AppendObject(b);
    // Until now b supplied the right edge at 300. The bottom edge at 100 came from a, and left and
    // top are the map's origin.
    QCOMPARE(m_canvas->RemoveObject(b), 1);
    // Only the edge b lay on is measured again.
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 100, 100));
    m_canvas->SetEditMode(1);
    m_canvas->SetInsertMode(INSERT_SELECT_ALL);
    // Beside a, which would otherwise win the click being earlier in the list.
    Click(m_canvas, QPoint(5, 5));
    // Taken from the end of the list, where a new group goes, without assuming how many objects it
    // collected: a itself ends on the extent's edges.
    auto *group = static_cast<CMapGroup *>(m_canvas->GetObjectAt(m_canvas->GetObjectCount() - 1));
    QCOMPARE(group->GetType(), MAPOBJ_GROUP);
    QCOMPARE(group->GetRect(), CoordRect(0, 0, 100, 100));
}

// ---------------------------------------------------------------------------------------------
// Keys, removal and undo

void tst_MapCanvas::deleteTwiceUndoOnce()
{
    CMapRect *a = NewRect(CoordRect(10, 10, 50, 50));
    CMapRect *b = NewRect(CoordRect(100, 10, 150, 50));
    CMapRect *c = NewRect(CoordRect(200, 10, 250, 50));
    m_canvas->AppendObject(a);
    m_canvas->AppendObject(b);
    m_canvas->AppendObject(c);
    m_canvas->SetEditMode(1);
    QVERIFY(!m_canvas->CanUndo());

    QPointer<CMapCanvas> guard(m_canvas);
    // Delete acts on the selection, so each removal needs its click first.
    Click(m_canvas, QPoint(30, 30));
    QTest::keyClick(m_canvas, Qt::Key_Delete);
    QCOMPARE(m_canvas->GetUndoObject(), a);
    Click(m_canvas, QPoint(120, 30));
    QTest::keyClick(m_canvas, Qt::Key_Delete);
    // The undo slot holds one object: b takes the place of a, which cannot be brought back from
    // now on. The test does not touch a after this point.
    QCOMPARE(m_canvas->GetUndoObject(), b);
    QCOMPARE(m_canvas->GetObjectCount(), 1);
    QVERIFY(m_canvas->IsModified());

    // b returns at the end of the list, behind c, not at its old index. The count of 2 instead of
    // 3 shows that a stayed away.
    m_canvas->UndoDelete();
    QVERIFY(!m_canvas->CanUndo());
    QCOMPARE(m_canvas->GetObjectCount(), 2);
    QCOMPARE(m_canvas->GetObjectAt(0), c);
    QCOMPARE(m_canvas->GetObjectAt(1), b);
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 250, 50));
    // With the slot empty, undo does nothing. Restoring b a second time would put the same object
    // into the list twice.
    m_canvas->UndoDelete();
    QCOMPARE(m_canvas->GetObjectCount(), 2);
}

// The removed object follows the map while it waits in the undo slot.
void tst_MapCanvas::undoAfterScrollAndZoom()
{
    // This shape stays on the map and keeps the extent at 800 by 600, so the scale is exactly one
    // half after the removal.
    CMapRect *kept = NewRect(CoordRect(0, 0, 800, 600));
    CMapRect *removed = NewRect(CoordRect(100, 60, 300, 260));
    m_canvas->AppendObject(kept);
    m_canvas->AppendObject(removed);
    m_canvas->RemoveObject(removed);
    m_canvas->SetZoom(2);
    // The zoom must come before the scroll, because zooming resets the scroll bars.
    m_canvas->VerticalScrollBar()->setValue(10);
    m_canvas->UndoDelete();
    QCOMPARE(removed->GetZoom(), 2);
    // Halving gives (50, 30, 150, 130), and scrolling by 10 lowers the top and bottom to 20 and
    // 120. Without following both steps, the object would reappear at its old size in the wrong
    // place.
    QCOMPARE(removed->GetRect(), CoordRect(50, 20, 150, 120));
    // Returning to divisor 1 also undoes the scroll, so the object lands on its first coordinates
    // exactly.
    m_canvas->SetZoom(1);
    QCOMPARE(removed->GetRect(), CoordRect(100, 60, 300, 260));
}

void tst_MapCanvas::deleteOnlyInEditMode()
{
    CMapHost *host = NewHost("alpha", CoordRect(10, 10, 42, 42));
    m_canvas->AppendObject(host);
    // The canvas starts outside edit mode. The click still selects the host, so the key has an
    // object to act on and is refused by the mode alone.
    Click(m_canvas, QPoint(20, 20));
    QVERIFY(host->IsSelected());
    QTest::keyClick(m_canvas, Qt::Key_Delete);
    QCOMPARE(m_canvas->GetObjectCount(), 1);
    QVERIFY(!m_canvas->CanUndo());
    // Something outside the top level is not removed.
    CMapRect other;
    // The object lives on the stack. Had the canvas taken it into the undo slot, it would later
    // free memory it does not own.
    QCOMPARE(m_canvas->RemoveObject(&other), 0);
}

void tst_MapCanvas::arrowKeysMoveInEditMode()
{
    CMapRect *shape = NewRect(CoordRect(10, 10, 50, 50));
    m_canvas->AppendObject(shape);
    m_canvas->SetEditMode(1);
    shape->SetSelected(1);
    // Each key moves the shape by one pixel. Two right and one left make +1, one down and two up
    // make -1, so (10, 10) becomes (11, 9) and the size stays 40.
    QTest::keyClick(m_canvas, Qt::Key_Right);
    QTest::keyClick(m_canvas, Qt::Key_Right);
    QTest::keyClick(m_canvas, Qt::Key_Down);
    QTest::keyClick(m_canvas, Qt::Key_Left);
    QTest::keyClick(m_canvas, Qt::Key_Up);
    QTest::keyClick(m_canvas, Qt::Key_Up);
    QCOMPARE(shape->GetRect(), CoordRect(11, 9, 51, 49));
    QVERIFY(m_canvas->IsModified());
}

void tst_MapCanvas::arrowKeyWithoutSelectionSelectsFirstHost()
{
    // A shape leads the list, so the first object and the first host differ.
    m_canvas->AppendObject(NewRect(CoordRect(0, 0, 20, 20)));
    // The first host in the list lies far from the origin and the second near it, which shows that
    // list order decides here and not position.
    CMapHost *first = NewHost("first", CoordRect(300, 300, 332, 332));
    CMapHost *second = NewHost("second", CoordRect(10, 10, 42, 42));
    m_canvas->AppendObject(first);
    m_canvas->AppendObject(second);
    QSignalSpy selection(m_canvas, &CMapCanvas::SelectionChanged);
    QTest::keyClick(m_canvas, Qt::Key_Left);
    QVERIFY(first->IsSelected());
    QVERIFY(!second->IsSelected());
    QCOMPARE(selection.size(), 1);
    QCOMPARE(selection.at(0).at(0).value<CMapObject *>(), first);
    QVERIFY(!m_canvas->IsModified());
}

void tst_MapCanvas::arrowKeysFindNearestHost_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("winner");
    // Hosts around "centre" at (200, 200).
    QTest::newRow("left: nearest by top-left corners") << int(Qt::Key_Left) << "west";
    QTest::newRow("right") << int(Qt::Key_Right) << "east";
    QTest::newRow("up") << int(Qt::Key_Up) << "north";
    // south1 and south2 are both 100 below and 20 to one side, so their distances are equal and
    // the list order decides.
    QTest::newRow("down: the tie goes to the earlier") << int(Qt::Key_Down) << "south1";
}

void tst_MapCanvas::arrowKeysFindNearestHost()
{
    QFETCH(int, key);
    QFETCH(QString, winner);
    CMapHost *centre = NewHost("centre", CoordRect(200, 200, 232, 232));
    m_canvas->AppendObject(centre);
    m_canvas->AppendObject(NewHost("farwest", CoordRect(10, 200, 42, 232)));
    m_canvas->AppendObject(NewHost("west", CoordRect(120, 220, 152, 252)));
    m_canvas->AppendObject(NewHost("east", CoordRect(300, 180, 332, 212)));
    m_canvas->AppendObject(NewHost("fareast", CoordRect(500, 200, 532, 232)));
    m_canvas->AppendObject(NewHost("north", CoordRect(210, 100, 242, 132)));
    m_canvas->AppendObject(NewHost("south1", CoordRect(180, 300, 212, 332)));
    m_canvas->AppendObject(NewHost("south2", CoordRect(220, 300, 252, 332)));
    // Overlapping the centre's column: never a candidate for left or right.
    m_canvas->AppendObject(NewHost("overlap", CoordRect(210, 400, 242, 432)));
    // Selected directly, so that the spy created next counts only what the key does.
    centre->SetSelected(1);
    QSignalSpy selection(m_canvas, &CMapCanvas::SelectionChanged);
    QTest::keyClick(m_canvas, Qt::Key(key));
    QVERIFY(!centre->IsSelected());
    QCOMPARE(selection.size(), 1);
    // The signal names the host that gained the selection; the loss by centre is not announced
    // separately, as the count of 1 shows.
    CMapObject *selected = selection.at(0).at(0).value<CMapObject *>();
    QVERIFY(selected->IsSelected());
    QCOMPARE(ToQString(HostName(selected)), winner);
}

void tst_MapCanvas::copyPasteKeysTellParent()
{
    QSignalSpy copy(m_canvas, &CMapCanvas::CopyRequested);
    QSignalSpy paste(m_canvas, &CMapCanvas::PasteRequested);
    // Both keys work in either mode, unlike Delete. The plain C is there to show that the letter
    // without Ctrl asks for nothing, so two rounds give two signals each.
    for (int edit : {0, 1}) {
        m_canvas->SetEditMode(edit);
        QTest::keyClick(m_canvas, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(m_canvas, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(m_canvas, Qt::Key_C);
    }
    QCOMPARE(copy.size(), 2);
    QCOMPARE(paste.size(), 2);
    // A key the canvas has no use for must be reported as not handled, so that it can go on to
    // others.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(!m_canvas->PreTranslateKey(&other));
}

void tst_MapCanvas::doubleClickTellsParent()
{
    CMapHost *host = NewHost("alpha", CoordRect(10, 10, 42, 42));
    m_canvas->AppendObject(host);
    QSignalSpy doubleClicked(m_canvas, &CMapCanvas::DoubleClicked);
    QSignalSpy selection(m_canvas, &CMapCanvas::SelectionChanged);
    // A double click arrives as a press and release, then the double click and a release.
    Click(m_canvas, QPoint(20, 20));
    QTest::mouseDClick(m_canvas, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(doubleClicked.size(), 1);
    // The first click selects the host. The double click finds it selected already, so no second
    // selection signal follows.
    QCOMPARE(selection.size(), 1);
    QVERIFY(host->IsSelected());
}

void tst_MapCanvas::hostDraggedOutOfAreaSnapsBack_data()
{
    QTest::addColumn<int>("targetLeft");
    QTest::addColumn<int>("expectedLeft");
    QTest::addColumn<bool>("modified");
    // Starting at 1990 the square would end on 2022. It goes back to where the drag began, not to
    // the nearest allowed place, and the map counts as unchanged.
    QTest::newRow("square would end beyond 2000") << 1990 << 15 << false;
    // 1968 + 32 = 2000: an edge exactly on the limit is still inside the area.
    QTest::newRow("square ends on 2000") << 1968 << 1968 << true;
    QTest::newRow("left of the area") << -5 << 15 << false;
}

void tst_MapCanvas::hostDraggedOutOfAreaSnapsBack()
{
    QFETCH(int, targetLeft);
    QFETCH(int, expectedLeft);
    QFETCH(bool, modified);
    // The client area is wider than the map area of 2000, so the mouse can reach the limit without
    // scrolling.
    m_canvas->SetClientSize(QSize(2100, 200));
    CMapHost *host = m_canvas->AddHost(NewDevice("alpha"), 0);
    QCOMPARE(host->GetRect(), CoordRect(15, 15, 47, 47));
    m_canvas->SetEditMode(1);
    // From the middle of the square, away from its resize handles.
    Drag(m_canvas, QPoint(31, 31), QPoint(31 + targetLeft - 15, 31));
    QCOMPARE(host->GetRect(), CoordRect(expectedLeft, 15, expectedLeft + 32, 47));
    QCOMPARE(bool(m_canvas->IsModified()), modified);
}

// ---------------------------------------------------------------------------------------------
// Scrolling and zooming

void tst_MapCanvas::scrollMovesObjects()
{
    CMapRect *shape = NewRect(CoordRect(100, 200, 150, 250));
    // Runs from right to left. Moving it must keep start and end as they are, without sorting them
    // as for a rectangle.
    CMapLine *line = NewLine(CoordRect(300, 10, 20, 400));
    m_canvas->AppendObject(shape);
    m_canvas->AppendObject(line);
    QScrollBar *v = m_canvas->VerticalScrollBar();
    QScrollBar *h = m_canvas->HorizontalScrollBar();
    QCOMPARE(v->minimum(), 0);
    QCOMPARE(v->maximum(), 2000);
    QCOMPARE(h->pageStep(), m_canvas->ClientRect().width() + 5);

    // Scrolling rewrites the objects' coordinates: 200 - 120 = 80 and 10 - 120 = -110. Coordinates
    // are therefore relative to the visible corner, and negative ones are normal.
    v->setValue(120);
    QCOMPARE(shape->GetRect(), CoordRect(100, 80, 150, 130));
    QCOMPARE(line->GetRect(), CoordRect(300, -110, 20, 280));
    // The extent moves with the objects, and its top becomes -120. Otherwise later zooming and
    // selecting would measure from the wrong origin.
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, -120, 300, 280));
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(m_canvas->GetScrollPosX(), 5);
    QCOMPARE(shape->GetRect(), CoordRect(95, 80, 145, 130));
    h->triggerAction(QAbstractSlider::SliderToMaximum);
    // The bar was already at 5, so this step moves the objects by the remaining 1995; the total
    // shift is 2000.
    QCOMPARE(shape->GetRect().left, 100 - 2000);
    // The way back is exact for the shape, the line and the extent, since scrolling only adds and
    // subtracts. It also does not count as a change to the map.
    m_canvas->ResetScroll();
    QCOMPARE(shape->GetRect(), CoordRect(100, 200, 150, 250));
    QCOMPARE(line->GetRect(), CoordRect(300, 10, 20, 400));
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 300, 400));
    QVERIFY(!m_canvas->IsModified());
}

void tst_MapCanvas::zoomOutScalesByExtent()
{
    CMapLine *line = NewLine(CoordRect(1001, 601, 500, 300));
    CMapRect *shape = NewRect(CoordRect(100, 100, 900, 500));
    m_canvas->AppendObject(line);
    m_canvas->AppendObject(shape);
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 1001, 601));
    // Scrolled on purpose, so that the checks below fail if the zoom scales coordinates that are
    // still shifted by 50.
    m_canvas->VerticalScrollBar()->setValue(50);

    m_canvas->SetZoom(8);
    QCOMPARE(m_canvas->GetZoom(), 8);
    // 1001 -> 500 -> 250 -> 125 and 601 -> 300 -> 150 -> 75: x by 125/1001, y by 75/601.
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(0, 0, 125, 75));
    // Integer arithmetic, multiplied before dividing: 500 * 125 / 1001 = 62. Dividing 125 by 1001
    // first would give 0 for each coordinate.
    QCOMPARE(line->GetRect(), CoordRect(125, 75, 500 * 125 / 1001, 300 * 75 / 601));
    QCOMPARE(shape->GetRect(),
             CoordRect(100 * 125 / 1001, 100 * 75 / 601, 900 * 125 / 1001, 500 * 75 / 601));
    QCOMPARE(line->GetZoom(), 8);
    QCOMPARE(shape->GetZoom(), 8);
    // Zooming sends both scroll bars to the top first.
    QCOMPARE(m_canvas->GetScrollPosY(), 0);
    QCOMPARE(m_canvas->VerticalScrollBar()->value(), 0);
    QVERIFY(!m_canvas->IsModified());
}

void tst_MapCanvas::zoomOutAndInRestoresRectangle_data()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("1 to 2 and back") << 2;
    QTest::newRow("1 to 8 and back") << 8;
}

void tst_MapCanvas::zoomOutAndInRestoresRectangle()
{
    QFETCH(int, zoom);
    // Odd coordinates lose their remainder when scaled. With an extent 999 wide, 37 becomes 37 *
    // 124 / 999 = 4 at divisor 8, and scaling 4 back up gives 32. Getting 37 again needs the
    // coordinates of divisor 1.
    const CoordRect rect(37, 41, 613, 377);
    CMapRect *shape = NewRect(rect);
    CMapHost *host = NewHost("alpha", CoordRect(400, 300, 432, 332));
    m_canvas->AppendObject(shape);
    m_canvas->AppendObject(host);
    m_canvas->AppendObject(NewLine(CoordRect(0, 0, 999, 777)));
    m_canvas->SetZoom(zoom);
    // A host's size follows from the divisor alone, 16 at 2 and 4 at 8, so it stays square
    // whatever the extent's proportions.
    QCOMPARE(host->GetRect().Width(), 32 / zoom);
    QVERIFY(shape->GetRect() != rect);
    // Steps back one divisor at a time, so the row for 8 also passes through 4 and 2.
    while (m_canvas->CanZoomIn())
        m_canvas->ZoomIn();
    QCOMPARE(m_canvas->GetZoom(), 1);
    QCOMPARE(shape->GetRect(), rect);
    QCOMPARE(host->GetRect().Width(), 32);
    // The host's place is scaled both ways, so it lands within the rounding of the steps.
    QVERIFY(qAbs(host->GetRect().left - 400) <= zoom);
    QVERIFY(qAbs(host->GetRect().top - 300) <= zoom);
}

// All remaining objects on one vertical line: the extent has no width to scale by.
void tst_MapCanvas::zoomWithFlatExtent()
{
    CMapRect *wide = NewRect(CoordRect(0, 0, 300, 300));
    CMapLine *a = NewLine(CoordRect(100, 10, 100, 200));
    CMapLine *b = NewLine(CoordRect(100, 50, 100, 120));
    m_canvas->AppendObject(wide);
    m_canvas->AppendObject(a);
    m_canvas->AppendObject(b);
    // wide reached all four edges of the extent, so all four are measured again. The two vertical
    // lines leave left and right both at 100, and scaling by that width would divide by zero.
    m_canvas->RemoveObject(wide);
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(100, 10, 100, 200));

    // x by the plain ratio over the whole area, y by the extent as always.
    m_canvas->SetZoom(2);
    QCOMPARE(a->GetRect(), CoordRect(50, 5, 50, 100));
    // The y values use the extent, whose bottom goes from 200 to 100: 50 becomes 25 and 120
    // becomes 60.
    QCOMPARE(b->GetRect(), CoordRect(50, 25, 50, 60));
    QCOMPARE(m_canvas->GetUsedExtent(), CoordRect(50, 5, 50, 100));
    m_canvas->SetZoom(8);
    // 100 / 8 is 12 with the remainder dropped. Scaled up again from 12 it would be 96, which
    // makes the check at divisor 1 below meaningful.
    QCOMPARE(a->GetRect().left, 12);
    m_canvas->SetZoom(1);
    // Back at divisor 1 the line is where it was: every divisor is computed from divisor 1.
    QCOMPARE(a->GetRect().left, 100);
    QCOMPARE(m_canvas->GetUsedExtent().Width(), 0);

    // An extent narrower than the step would collapse to nothing: the plain ratio again.
    CMapCanvas small;
    CMapLine *dot = NewLine(CoordRect(3, 1, 3, 4));
    small.AppendObject(dot);
    // The line ends at (3, 4), yet the extent is 5 by 5: a small map does not go below that.
    // Halving 5 three times gives 2, 1 and 0, the collapse this part is about.
    QCOMPARE(small.GetUsedExtent(), CoordRect(0, 0, 5, 5));
    small.SetZoom(8);
    small.SetZoom(1);
    QCOMPARE(small.GetZoom(), 1);
    // Only sane sizes are asked for here, not exact coordinates: at this scale rounding swallows
    // most of the values.
    QVERIFY(small.GetUsedExtent().Width() >= 0 && small.GetUsedExtent().Height() >= 0);
}

void tst_MapCanvas::zoomLimits()
{
    QVERIFY(!m_canvas->CanZoomIn());
    QVERIFY(m_canvas->CanZoomOut());
    // Three steps lead through 2 and 4 to 8; the last two must change nothing.
    for (int i = 0; i < 5; ++i)
        m_canvas->ZoomOut();
    QCOMPARE(m_canvas->GetZoom(), 8);
    QVERIFY(!m_canvas->CanZoomOut());
    // The divisors are 1, 2, 4 and 8. Anything else, zero and negative values included, is ignored
    // and leaves the zoom at 8.
    m_canvas->SetZoom(3);
    m_canvas->SetZoom(0);
    m_canvas->SetZoom(-8);
    QCOMPARE(m_canvas->GetZoom(), 8);
    m_canvas->ZoomIn();
    QCOMPARE(m_canvas->GetZoom(), 4);
}

// ---------------------------------------------------------------------------------------------
// Paste

void tst_MapCanvas::pasteRenames_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free name stays") << QStringList{"beta"} << "alpha";
    QTest::newRow("taken once") << QStringList{"alpha"} << "Copy of alpha";
    // The number goes between "Copy of" and the name, and counts up from 1 only once the plain
    // copy name is taken.
    QTest::newRow("copy taken too") << QStringList{"alpha", "Copy of alpha"} << "Copy of (1) alpha";
    // The names are listed out of order, so the result cannot depend on where in the list they
    // stand.
    QTest::newRow("numbered copy taken")
        << QStringList{"Copy of (1) alpha", "alpha", "Copy of alpha"} << "Copy of (2) alpha";
    QTest::newRow("found inside a group") << QStringList{"group:alpha"} << "Copy of alpha";
}

void tst_MapCanvas::pasteRenames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    for (const QString &name : existing) {
        // The prefix is the table's way to ask for a host inside a group; mid(6) below cuts off
        // its six characters.
        if (name.startsWith(QLatin1String("group:"))) {
            auto *group = new CMapGroup;
            group->SetRect(CoordRect(300, 300, 400, 400));
            group->AddChild(NewHost(FromQString(name.mid(6)), CoordRect(310, 310, 342, 342)));
            group->SetGrouped(1);
            m_canvas->AppendObject(group);
        } else {
            m_canvas->AddHost(NewDevice(FromQString(name)), 0);
        }
    }
    // Any number other than the starting value would do: it shows that the paste takes the id from
    // this counter and then advances it.
    m_canvas->SetNextDeviceId(7);
    const int hosts = m_canvas->GetHostCount();
    QSignalSpy pasted(m_canvas, &CMapCanvas::DevicePasted);
    CMapHost *copy = NewHost("alpha", CoordRect(200, 100, 232, 132));
    m_canvas->PasteObject(copy);
    QCOMPARE(ToQString(HostName(copy)), expected);
    QCOMPARE(copy->GetDevice()->m_nDeviceId, 7);
    QCOMPARE(m_canvas->NextDeviceId(), 8);
    QCOMPARE(pasted.size(), 1);
    QCOMPARE(pasted.at(0).at(0).value<CDeviceItem *>(), copy->GetDevice());
    QCOMPARE(m_canvas->GetHostCount(), hosts + 1);
    // A pasted object goes to the top-left corner of the map, whatever its coordinates were where
    // it was copied.
    QCOMPARE(copy->GetRect(), CoordRect(0, 0, 32, 32));
    QCOMPARE(m_canvas->GetObjectAt(m_canvas->GetObjectCount() - 1), copy);
    QCOMPARE(copy->GetOwner(), static_cast<IMapOwner *>(&m_canvas->Model()));
    QVERIFY(m_canvas->IsModified());
}

void tst_MapCanvas::pasteGroupKeepsNamesApart()
{
    m_canvas->AddHost(NewDevice("alpha"), 0);
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(100, 100, 300, 200));
    group->AddChild(NewHost("alpha", CoordRect(110, 110, 142, 142)));
    auto *inner = new CMapGroup;
    inner->SetRect(CoordRect(150, 100, 300, 200));
    inner->AddChild(NewHost("alpha", CoordRect(160, 110, 192, 142)));
    inner->SetGrouped(1);
    group->AddChild(inner);
    // This host already bears the name that the first child is about to get. Names are checked
    // against the map and the hosts renamed so far, so the first child takes it and this one has
    // to give way.
    group->AddChild(NewHost("Copy of alpha", CoordRect(250, 110, 282, 142)));
    group->SetGrouped(1);
    QSignalSpy pasted(m_canvas, &CMapCanvas::DevicePasted);
    m_canvas->PasteObject(group);
    QCOMPARE(pasted.size(), 3);
    QStringList names;
    for (const QList<QVariant> &args : pasted)
        names << ToQString(args.at(0).value<CDeviceItem *>()->m_strHostName);
    // Hosts are handled in child order, going into the inner group when it is reached. The first
    // alpha becomes "Copy of alpha", so the second needs the number, and the third, whose own name
    // is now taken, gets the prefix again.
    QCOMPARE(names, (QStringList{"Copy of alpha", "Copy of (1) alpha", "Copy of Copy of alpha"}));
    QCOMPARE(m_canvas->GetHostCount(), 4);
    // Only the group's corner moves to the origin; its size of 200 by 100 is kept at equal zoom.
    QCOMPARE(group->GetRect(), CoordRect(0, 0, 200, 100));
}

void tst_MapCanvas::pasteScalesToCanvasZoom()
{
    m_canvas->SetZoom(4);
    // Made at divisor 1, it is 401 by 161. At the canvas's divisor 4 that is 100 by 40, remainders
    // dropped.
    auto *shape = NewRect(CoordRect(300, 300, 701, 461));
    m_canvas->PasteObject(shape);
    QCOMPARE(shape->GetZoom(), 4);
    QCOMPARE(shape->GetRect(), CoordRect(0, 0, 100, 40));

    // Made at divisor 8, pasted at 4: twice the size. A line keeps its direction.
    CMapLine *line = NewLine(CoordRect(50, 10, 20, 40));
    // Only records the divisor the line was drawn at; its coordinates stay 30 by 30, or the
    // doubled size below would not be 60.
    line->SetZoom(8);
    m_canvas->PasteObject(line);
    // The line ran from right to left and still does: its start is now at x = 60 and its end at 0.
    QCOMPARE(line->GetRect(), CoordRect(60, 0, 0, 60));
}

// ---------------------------------------------------------------------------------------------
// Devices for polling

void tst_MapCanvas::nextDeviceTakesTurns()
{
    // Shapes and lines stand between the hosts at both levels; they must be skipped without using
    // up a turn.
    m_canvas->AppendObject(NewRect(CoordRect(0, 0, 10, 10)));
    m_canvas->AppendObject(NewHost("a", CoordRect(10, 10, 42, 42)));
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(100, 100, 300, 300));
    group->AddChild(NewHost("b", CoordRect(110, 110, 142, 142)));
    group->AddChild(NewRect(CoordRect(150, 150, 160, 160)));
    group->AddChild(NewHost("c", CoordRect(200, 110, 232, 142)));
    group->SetGrouped(1);
    m_canvas->AppendObject(group);
    m_canvas->AppendObject(NewLine(CoordRect(0, 0, 5, 5)));
    m_canvas->AppendObject(NewHost("d", CoordRect(400, 10, 432, 42)));
    // Appending a group counts the hosts inside it too: a and d on the top level, b and c in the
    // group.
    QCOMPARE(m_canvas->GetHostCount(), 4);

    // The caller keeps the place in the round, and each call moves it on. Nine calls make two full
    // rounds of four and one more, so the wrap is crossed twice.
    int index = 0;
    QStringList order;
    for (int i = 0; i < 9; ++i) {
        CDeviceItem *device = m_canvas->GetNextDevice(index);
        QVERIFY(device);
        order << ToQString(device->m_strHostName);
    }
    QCOMPARE(order, (QStringList{"a", "b", "c", "d", "a", "b", "c", "d", "a"}));
    // An index the list has lost (objects were removed) starts over.
    index = 99;
    QCOMPARE(m_canvas->GetNextDevice(index)->m_strHostName, std::string("a"));
}

void tst_MapCanvas::nextDeviceWithoutHosts()
{
    int index = 0;
    // With no host at all the answer is null, which a caller has to expect.
    QVERIFY(!m_canvas->GetNextDevice(index));
    m_canvas->AppendObject(NewRect(CoordRect(0, 0, 10, 10)));
    m_canvas->AppendObject(NewHost("a", CoordRect(10, 10, 42, 42)));
    // The host is gone, but the count is not lowered: a whole walk finds nothing.
    m_canvas->RemoveObject(m_canvas->GetObjectAt(1));
    QCOMPARE(m_canvas->GetHostCount(), 1);
    QVERIFY(!m_canvas->GetNextDevice(index));
}

void tst_MapCanvas::findHostByName()
{
    m_canvas->AddHost(NewDevice("alpha"), 0);
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(100, 100, 300, 300));
    auto *inner = new CMapGroup;
    inner->SetRect(CoordRect(100, 100, 300, 300));
    CMapHost *deep = NewHost("beta", CoordRect(110, 110, 142, 142));
    // Two groups deep, so the search has to descend again from each group it enters.
    inner->AddChild(deep);
    group->AddChild(inner);
    m_canvas->AppendObject(group);
    QCOMPARE(m_canvas->FindHostByName("beta"), deep);
    QCOMPARE(m_canvas->GetDeviceByName("beta"), deep->GetDevice());
    // Names must match in full and in case: neither "Beta" nor the beginning of a name finds
    // anything.
    QVERIFY(!m_canvas->FindHostByName("Beta"));
    QVERIFY(!m_canvas->FindHostByName("alph"));
    QCOMPARE(HostName(m_canvas->FindHostByName("alpha")), std::string("alpha"));
    QCOMPARE(m_canvas->GetFirstHost(), m_canvas->GetObjectAt(0));
    // Two objects are on the top level, so 2 is the first index past the end. Both limits give
    // null instead of reaching outside the list.
    QVERIFY(!m_canvas->GetObjectAt(-1));
    QVERIFY(!m_canvas->GetObjectAt(2));
}

// ---------------------------------------------------------------------------------------------
// Painting

void tst_MapCanvas::paintsHostsOverShapes()
{
    // Grey, and the green used below, read the same with red and blue exchanged, so these two
    // checks do not depend on the byte order of the colour.
    m_canvas->SetBackgroundColor(0xE0E0E0);
    // A host listed before a filled rectangle that covers it still lies on top.
    auto *host = new CMapHost;
    host->SetRect(CoordRect(40, 40, 72, 72));
    host->SetDevice(NewDevice("alpha", STATUS_RED));
    m_canvas->AppendObject(host);
    CMapRect *cover = NewRect(CoordRect(20, 20, 120, 120));
    cover->m_bFilled = 1;
    cover->m_crColor = 0x00FF00;
    m_canvas->AppendObject(cover);

    QImage image(200, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    m_canvas->PaintMap(&painter, image.rect());
    // The painter has to let go of the image before its pixels are read.
    painter.end();
    QCOMPARE(image.pixelColor(5, 5), QColor(0xE0, 0xE0, 0xE0));
    QCOMPARE(image.pixelColor(100, 100), QColor(0, 0xFF, 0));
    // Bottom-right corner of the square: the image leaves the status colour there.
    QCOMPARE(image.pixelColor(70, 70), QColor(0xFF, 0, 0));
}

// Objects outside a repaint's clip are left out; what they would draw beyond their rectangles
// (labels, arrow heads, thick borders, selection frames) must still show in neighbouring tiles.
void tst_MapCanvas::partialRepaintsMatchFullRepaint()
{
    m_canvas->AppendObject(
        NewHost("a-host-with-a-long-name.example.org", CoordRect(100, 50, 132, 82)));
    // Its top at 93 is just below a tile border at 4 * 23 = 92, so the handles above the square
    // fall into a row of tiles that the square itself does not touch.
    CMapHost *selectedHost = NewHost("x", CoordRect(161, 93, 193, 125));
    selectedHost->SetSelected(1);
    m_canvas->AppendObject(selectedHost);
    auto *arrow = new CMapArrow;
    arrow->SetRect(CoordRect(20, 200, 290, 140));
    arrow->m_nWidth = 6;
    arrow->m_nHeadPlacement = ARROW_HEAD_BOTH;
    arrow->SetSelected(1);
    m_canvas->AppendObject(arrow);
    CMapRect *thick = NewRect(CoordRect(40, 230, 150, 290));
    thick->m_nBorderWidth = 9;
    thick->SetSelected(1);
    m_canvas->AppendObject(thick);
    auto *circle = new CMapCircle;
    circle->SetRect(CoordRect(180, 220, 260, 300));
    circle->m_bFilled = 1;
    circle->m_nPattern = HS_DIAGCROSS;
    m_canvas->AppendObject(circle);
    auto *text = new CMapText;
    text->SetRect(CoordRect(10, 10, 60, 30));
    text->m_strText = "A text that runs out of its box";
    text->m_pFont = std::make_unique<CMapFont>(m_canvas->CanvasFont());
    m_canvas->AppendObject(text);
    // A group whose children reach beyond its own rectangle.
    auto *group = new CMapGroup;
    group->SetRect(CoordRect(220, 20, 300, 60));
    // Lies at 100 to 132 while the group ends at 60. A tile there must look at the children and
    // not only at the group's rectangle.
    group->AddChild(NewHost("a-grouped-host-far-away", CoordRect(230, 100, 262, 132)));
    group->AddChild(NewLine(CoordRect(240, 30, 120, 180)));
    group->SetGrouped(1);
    m_canvas->AppendObject(group);
    m_canvas->SetEditMode(1);

    const QSize size(320, 320);
    QImage full(size, QImage::Format_RGB32);
    {
        QPainter painter(&full);
        m_canvas->PaintMap(&painter, full.rect());
    }
    QImage tiled(size, QImage::Format_RGB32);
    // A tile that leaves pixels unpainted shows up as black against the full picture.
    tiled.fill(Qt::black);
    // Neither 23 nor 37 divides 320, so the borders cut the objects at uneven places, and the last
    // tiles reach beyond the image.
    for (int y = 0; y < size.height(); y += 23) {
        for (int x = 0; x < size.width(); x += 37) {
            const QRect tile(x, y, 37, 23);
            // A new painter for each tile; it ends with the loop body, since an image takes only
            // one painter at a time.
            QPainter painter(&tiled);
            painter.setClipRect(tile);
            // The same rectangle serves as the painter's clip and as the area to repaint, as in a
            // real paint event.
            m_canvas->PaintMap(&painter, tile);
        }
    }
    QCOMPARE(tiled, full);
}

// The handles of a selected host lie around its square: the symbol inside looks exactly as
// when the host is not selected, and the handles show outside it.
void tst_MapCanvas::selectedHostKeepsItsSymbol()
{
    m_canvas->SetBackgroundColor(0xE0E0E0);
    auto *host = new CMapHost;
    host->SetRect(CoordRect(40, 40, 72, 72));
    CRefPtr<CDeviceItem> device = NewDevice("alpha", STATUS_GREEN);
    device->m_nType = DEVICE_SERVER;
    host->SetDevice(device);
    m_canvas->AppendObject(host);

    // Paints the whole map afresh on an image of its own, so the two pictures differ only by the
    // selection flag set in between.
    const auto paint = [this] {
        QImage image(120, 120, QImage::Format_RGB32);
        QPainter painter(&image);
        m_canvas->PaintMap(&painter, image.rect());
        return image;
    };
    host->SetSelected(0);
    const QImage plain = paint();
    host->SetSelected(1);
    const QImage selected = paint();

    // QRect's bottom and right are the last pixels inside, 71 here, which matches the host's
    // rectangle with its edge at 72. Hence the loops run with <=.
    const QRect square(40, 40, 32, 32);
    int symbolPixels = 0;
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) {
            QCOMPARE(selected.pixel(x, y), plain.pixel(x, y));
            // Counts what is not plain status green. Without it, comparing two squares that show
            // no symbol at all would pass.
            if (plain.pixelColor(x, y) != QColor(0, 255, 0))
                ++symbolPixels;
        }
    }
    QVERIFY2(symbolPixels > 50, "the server symbol is drawn over the status colour");
    // The top-left handle lies just outside the square's corner; unselected, that is map.
    QCOMPARE(selected.pixelColor(36, 36), QColor(Qt::black));
    QCOMPARE(plain.pixelColor(36, 36), QColor(0xE0, 0xE0, 0xE0));
    // The bottom-right one too.
    QCOMPARE(selected.pixelColor(75, 75), QColor(Qt::black));
}

void tst_MapCanvas::wheelScrollsAndZooms_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("scrollX");
    QTest::addColumn<int>("scrollY");
    QTest::addColumn<int>("zoom");
    // The lines per notch are a setting of the platform, so the expected distance is computed
    // instead of written as a number.
    const int lines = QApplication::wheelScrollLines() * MAP_SCROLL_LINE;
    // Qt reports 120 for one notch, negative when the wheel turns toward the user.
    QTest::newRow("toward the user scrolls down")
        << int(Qt::NoModifier) << QPoint(0, -120) << 0 << lines << 1;
    QTest::newRow("two notches") << int(Qt::NoModifier) << QPoint(0, -240) << 0 << 2 * lines << 1;
    // The test sends this row's angle twice: neither half is a full notch, but together they must
    // scroll exactly as one.
    QTest::newRow("half notches add up")
        << int(Qt::NoModifier) << QPoint(0, -60) << 0 << lines << 1;
    QTest::newRow("shift scrolls sideways")
        << int(Qt::ShiftModifier) << QPoint(0, -120) << lines << 0 << 1;
    QTest::newRow("a sideways wheel scrolls sideways")
        << int(Qt::NoModifier) << QPoint(-120, 0) << lines << 0 << 1;
    QTest::newRow("ctrl toward the user zooms out")
        << int(Qt::ControlModifier) << QPoint(0, -120) << 0 << 0 << 2;
    // One event carrying two notches must take both zoom steps, from 1 to 2 and on to 4.
    QTest::newRow("ctrl two notches zoom out twice")
        << int(Qt::ControlModifier) << QPoint(0, -240) << 0 << 0 << 4;
    // Divisor 1 is the limit, so the notch is used up without effect and must not turn into
    // scrolling.
    QTest::newRow("ctrl away from the user stays at 1")
        << int(Qt::ControlModifier) << QPoint(0, 120) << 0 << 0 << 1;
}

void tst_MapCanvas::wheelScrollsAndZooms()
{
    QFETCH(int, modifiers);
    QFETCH(QPoint, angle);
    QFETCH(int, scrollX);
    QFETCH(int, scrollY);
    QFETCH(int, zoom);

    CMapRect *rect = NewRect(CoordRect(400, 250, 575, 385));
    m_canvas->AppendObject(rect);
    const QPoint at(100, 100);
    // Delivers the event directly and at once. It must come back accepted even where nothing
    // moved, or Qt would pass it on to the parent widget.
    const auto send = [&](QPoint delta) {
        QWheelEvent event(at, m_canvas->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
                          Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_canvas, &event);
        QVERIFY(event.isAccepted());
    };
    if (angle.y() == -60) {
        send(angle); // half a notch, twice
        send(angle);
    } else {
        send(angle);
    }
    QCOMPARE(m_canvas->GetScrollPosX(), scrollX);
    QCOMPARE(m_canvas->GetScrollPosY(), scrollY);
    // The canvas's own position and its scroll bars have to agree; a wheel that moved only one of
    // them would make the next drag of the bar jump.
    QCOMPARE(m_canvas->HorizontalScrollBar()->value(), scrollX);
    QCOMPARE(m_canvas->VerticalScrollBar()->value(), scrollY);
    QCOMPARE(m_canvas->GetZoom(), zoom);
    // At divisor 1 the coordinates shift by the scroll distance alone. For the zoomed rows the
    // check follows after the way back.
    if (zoom == 1)
        QCOMPARE(rect->GetRect(),
                 CoordRect(400 - scrollX, 250 - scrollY, 575 - scrollX, 385 - scrollY));

    // Zooming back in with the wheel returns the map to where it was.
    if (zoom > 1) {
        // Each notch halves the divisor: 4 needs two to return to 1, and 2 needs one.
        const int notches = zoom == 4 ? 2 : 1;
        for (int i = 0; i < notches; ++i) {
            QWheelEvent in(at, m_canvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(m_canvas, &in);
        }
        QCOMPARE(m_canvas->GetZoom(), 1);
        // An exact match although halving drops remainders: 400 * 287 / 575 gives 199, and scaling
        // that up again would give 398.
        QCOMPARE(rect->GetRect(), CoordRect(400, 250, 575, 385));
    }
}

// Supplies main with a QApplication, which the widgets and the data tables need. The moc include
// below it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_MapCanvas)
#include "tst_mapcanvas.moc"
