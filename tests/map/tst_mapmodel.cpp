// The map model without any window or GUI application: reading, zooming and writing.
#include "map/MapArrow.h"
#include "map/MapFile.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapModel.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "map/ParentLinks.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QList<int>)

class tst_MapModel : public QObject
{
    Q_OBJECT

private slots:
    void noGuiApplication();
    void zoomRoundTrip_data();
    void zoomRoundTrip();
    void savedAtZoomReopensAlike_data();
    void savedAtZoomReopensAlike();
    void moveAtZoomMapsBack();
    void readTopologyGroupZoomsAsView_data();
    void readTopologyGroupZoomsAsView();
    void ungroupedLayoutIsFixedThroughZoom();
    void readStopsAtDamage();
    void hostSquareBeyondRangeIsDamage();
    void parentLinks_data();
    void parentLinks();
};

namespace {

CMapHost *NewHost(const char *name, int32_t id, int x, int y)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    device->m_nDeviceId = id;
    auto *host = new CMapHost;
    host->SetRect(CoordRect(x, y, x + MAP_HOST_SIZE, y + MAP_HOST_SIZE));
    host->SetDevice(std::move(device));
    return host;
}

template<typename T>
T *NewBox(const CoordRect &rect)
{
    auto *object = new T;
    object->SetRect(rect);
    return object;
}

// Hosts, a rectangle, a line, a text and a group of a host and a rectangle.
void FillMap(CMapModel &map)
{
    map.AppendObject(NewHost("alpha", 0, 15, 15));
    map.AppendObject(NewHost("beta", 1, 62, 15));
    map.AppendObject(NewBox<CMapRect>(CoordRect(400, 250, 575, 385)));
    map.AppendObject(NewBox<CMapLine>(CoordRect(33, 701, 919, 87)));
    // A dragged end leaves the line's stored rectangle behind its end points (found by the
    // map reader's fuzz target: zooming rewrote that rectangle).
    auto *dragged = NewBox<CMapLine>(CoordRect(300, 30, 340, 70));
    dragged->DragHandle(nullptr, 777, 123, 2);
    map.AppendObject(dragged);
    auto *text = NewBox<CMapText>(CoordRect(123, 457, 301, 479));
    text->m_strText = "server room";
    map.AppendObject(text);
    auto *group = new CMapGroup;
    group->AddChild(NewHost("gamma", 2, 615, 515));
    group->AddChild(NewBox<CMapRect>(CoordRect(701, 533, 777, 601)));
    group->SetGrouped(1);
    group->m_tracker.m_rect = CoordRect(600, 500, 800, 640);
    map.AppendObject(group);
}

QByteArray Save(CMapModel &map)
{
    Platform::CArchive ar;
    CFramePlacement placement{};
    placement.words[0] = MAP_PLACEMENT_LENGTH;
    WriteMapRecord(ar, map, placement);
    return QByteArray(ar.Buffer().data(), static_cast<qsizetype>(ar.Buffer().size()));
}

MapReadResult Load(const QByteArray &bytes, CMapModel &map)
{
    Platform::CArchive ar(bytes.constData(), static_cast<size_t>(bytes.size()));
    CFramePlacement placement{};
    return ReadMapRecord(ar, map, placement, nullptr);
}

} // namespace

void tst_MapModel::noGuiApplication()
{
    // Everything below runs with a core application only, as the fuzz target does.
    QVERIFY(QCoreApplication::instance());
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
}

void tst_MapModel::zoomRoundTrip_data()
{
    QTest::addColumn<QList<int>>("zooms");
    QTest::newRow("8 and back") << QList<int>{8, 1};
    QTest::newRow("2 and back") << QList<int>{2, 1};
    QTest::newRow("step by step out and in") << QList<int>{2, 4, 8, 4, 2, 1};
    QTest::newRow("jumps") << QList<int>{4, 2, 8, 1};
    QTest::newRow("back and forth twice") << QList<int>{8, 1, 8, 1};
}

// Every divisor is computed from divisor 1: no sequence of zoom steps moves anything.
void tst_MapModel::zoomRoundTrip()
{
    QFETCH(QList<int>, zooms);
    CMapModel map;
    FillMap(map);
    const QByteArray before = Save(map);
    for (int zoom : zooms)
        map.SetZoom(zoom);
    QCOMPARE(map.GetZoom(), 1);
    QCOMPARE(map.GetObjectAt(0)->GetRect(), CoordRect(15, 15, 47, 47));
    QCOMPARE(map.GetObjectAt(2)->GetRect(), CoordRect(400, 250, 575, 385));
    QCOMPARE(Save(map), before);
}

void tst_MapModel::savedAtZoomReopensAlike_data()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("2") << 2;
    QTest::newRow("4") << 4;
    QTest::newRow("8") << 8;
}

// Saved at a divisor, reopened (at that divisor), saved again and zoomed back: the same map.
void tst_MapModel::savedAtZoomReopensAlike()
{
    QFETCH(int, zoom);
    CMapModel map;
    FillMap(map);
    const QByteArray atOne = Save(map);
    map.SetZoom(zoom);
    const QByteArray atZoom = Save(map);
    QCOMPARE(map.GetZoom(), zoom);

    CMapModel reopened;
    QCOMPARE(Load(atZoom, reopened), MapReadResult::Ok);
    QCOMPARE(reopened.GetZoom(), zoom);
    QCOMPARE(Save(reopened), atZoom);
    // The rectangles read at a divisor go back to their stored geometry.
    reopened.SetZoom(1);
    QCOMPARE(reopened.GetObjectAt(2)->GetRect(), CoordRect(400, 250, 575, 385));
    QCOMPARE(Save(reopened), atOne);
}

// A move at divisor 2 is a move of twice the distance at divisor 1; the rest stays.
void tst_MapModel::moveAtZoomMapsBack()
{
    CMapModel map;
    map.AppendObject(NewHost("alpha", 0, 15, 15));
    map.AppendObject(NewBox<CMapRect>(CoordRect(400, 250, 575, 385)));
    map.AppendObject(NewBox<CMapRect>(CoordRect(0, 0, 1000, 800)));
    QCOMPARE(map.GetUsedExtent(), CoordRect(0, 0, 1000, 800));
    map.SetZoom(2);
    QCOMPARE(map.GetObjectAt(1)->GetRect(), CoordRect(200, 125, 287, 192));
    map.GetObjectAt(1)->SetSelected(1);
    map.MoveSelection(10, 0);
    QVERIFY(map.IsModified());
    map.SetZoom(1);
    QCOMPARE(map.GetObjectAt(0)->GetRect(), CoordRect(15, 15, 47, 47));
    QCOMPARE(map.GetObjectAt(1)->GetRect(), CoordRect(420, 250, 594, 384));
    QCOMPARE(map.GetObjectAt(2)->GetRect(), CoordRect(0, 0, 1000, 800));
}

void tst_MapModel::readTopologyGroupZoomsAsView_data()
{
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("grouped");
    QTest::addColumn<bool>("nested");
    // Found by the map reader's fuzz target: a code from a newer file regrouped the group and
    // dropped its lines on the first zoom.
    QTest::newRow("newer code, not grouped") << 256 << 0 << false;
    QTest::newRow("newer code in a group") << 536870912 << 0 << true;
    // Hosts and lines stored where the bus would not put them.
    QTest::newRow("bus off its layout") << TOPOLOGY_BUS << 1 << false;
    QTest::newRow("ungrouped ring") << TOPOLOGY_RING << 0 << false;
    QTest::newRow("full mesh off its layout, nested") << TOPOLOGY_FULL << 1 << true;
}

// A topology group read from a file holds what was written: reading, zooming and writing
// again give back the same bytes until the user reshapes the group.
void tst_MapModel::readTopologyGroupZoomsAsView()
{
    QFETCH(int, topology);
    QFETCH(int, grouped);
    QFETCH(bool, nested);
    CMapModel map;
    auto *group = new CMapGroup;
    group->AddChild(NewHost("gamma", 2, 615, 515));
    group->AddChild(NewHost("delta", 3, 701, 533));
    group->AddChild(NewBox<CMapLine>(CoordRect(610, 610, 777, 601)));
    group->m_tracker.m_rect = CoordRect(600, 500, 800, 640);
    group->m_bGrouped = grouped;
    group->m_nTopology = topology;
    if (nested) {
        auto *outer = new CMapGroup;
        outer->AddChild(NewBox<CMapRect>(CoordRect(590, 490, 620, 520)));
        outer->AddChild(group);
        outer->m_tracker.m_rect = CoordRect(590, 490, 810, 650);
        outer->m_bGrouped = 1;
        map.AppendObject(outer);
    } else {
        map.AppendObject(group);
    }
    map.AppendObject(NewHost("alpha", 0, 15, 15));
    const QByteArray bytes = Save(map);

    CMapModel read;
    QCOMPARE(Load(bytes, read), MapReadResult::Ok);
    QCOMPARE(Save(read), bytes);
    for (int zoom : {8, 2, 1})
        read.SetZoom(zoom);
    QCOMPARE(Save(read), bytes);
    read.SetZoom(2);
    const QByteArray atTwo = Save(read);
    CMapModel reopened;
    QCOMPARE(Load(atTwo, reopened), MapReadResult::Ok);
    reopened.SetZoom(1);
    QCOMPARE(Save(reopened), bytes);
}

// Ungrouping a laid-out group fixes its layout: a zoom neither regroups it nor remakes its
// lines; reshaping it with a topology command lays it out again.
void tst_MapModel::ungroupedLayoutIsFixedThroughZoom()
{
    CMapModel map;
    auto *group = new CMapGroup;
    group->AddChild(NewHost("gamma", 2, 615, 515));
    group->AddChild(NewHost("delta", 3, 701, 533));
    group->m_tracker.m_rect = CoordRect(600, 500, 800, 640);
    map.AppendObject(group);
    QCOMPARE(group->ApplyTopology(TOPOLOGY_BUS, nullptr), 1);
    group->SetGrouped(0);
    group->GetChild(0)->SetRect(CoordRect(640, 560, 672, 592));
    const QByteArray bytes = Save(map);
    for (int zoom : {2, 8, 1})
        map.SetZoom(zoom);
    QCOMPARE(group->m_bGrouped, 0);
    QCOMPARE(Save(map), bytes);

    QCOMPARE(group->ApplyTopology(TOPOLOGY_BUS, nullptr), 1);
    const QByteArray laidOut = Save(map);
    QVERIFY(laidOut != bytes);
    for (int zoom : {2, 8, 1})
        map.SetZoom(zoom);
    QCOMPARE(Save(map), laidOut);
}

// A file cut short keeps the objects read whole, with their hosts counted.
void tst_MapModel::readStopsAtDamage()
{
    CMapModel map;
    FillMap(map);
    QByteArray bytes = Save(map);
    bytes.chop(3);
    CMapModel read;
    QCOMPARE(Load(bytes, read), MapReadResult::Damaged);
    QCOMPARE(read.GetObjectCount(), 6);
    QCOMPARE(read.GetHostCount(), 2);
    QCOMPARE(read.GetNextDeviceIdValue(), 2);
    QVERIFY(!read.IsModified());
}

// A host whose square would reach beyond the coordinates a file may hold is damage: read as
// it stands, it would be written as a map that cannot be read again (found by the map
// reader's fuzz target).
void tst_MapModel::hostSquareBeyondRangeIsDamage()
{
    CMapModel map;
    map.AppendObject(NewHost("alpha", 0, 15, 15));
    map.AppendObject(NewHost("beta", 1, 62, MAP_MAX_COORDINATE - 40));
    const QByteArray fits = Save(map);
    CMapModel read;
    QCOMPARE(Load(fits, read), MapReadResult::Ok);

    map.GetObjectAt(1)->SetRect(CoordRect(62, MAP_MAX_COORDINATE - 10, 0, 0));
    const QByteArray beyond = Save(map);
    QCOMPARE(Load(beyond, read), MapReadResult::Damaged);
    QCOMPARE(read.GetObjectCount(), 1);
}

void tst_MapModel::parentLinks_data()
{
    // A router's square is (100, 100)-(132, 132), the devices' (300, 100) and (300, 200).
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<int>("placement"); // -1: a plain line
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("expected");
    const QPoint router(116, 116), c1(316, 116), c2(316, 216);
    QTest::newRow("head at the end") << router << c1 << 2 << false << 1 << "router>c1";
    QTest::newRow("head at the start") << c2 << router << 0 << false << 1 << "router>c2";
    QTest::newRow("heads at both ends") << router << c1 << 1 << false << 1 << "";
    QTest::newRow("head placement 7 acts as both") << router << c1 << 7 << false << 1 << "";
    QTest::newRow("plain line") << router << c1 << -1 << false << 1 << "";
    QTest::newRow("tail 4 pixels beside the square")
        << QPoint(96, 116) << c1 << 2 << false << 1 << "router>c1";
    QTest::newRow("head 4 pixels below the square")
        << router << QPoint(316, 235) << 2 << false << 1 << "router>c2";
    QTest::newRow("tail 5 pixels beside the square")
        << QPoint(95, 116) << c1 << 2 << false << 1 << "";
    QTest::newRow("head on nothing") << router << QPoint(600, 600) << 2 << false << 1 << "";
    QTest::newRow("both ends on one host") << router << QPoint(101, 131) << 2 << false << 1 << "";
    QTest::newRow("inside a group") << router << c1 << 2 << true << 1 << "router>c1";
    QTest::newRow("read at divisor 4") << router << c2 << 2 << true << 4 << "router>c2";
}

void tst_MapModel::parentLinks()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    QFETCH(int, placement);
    QFETCH(bool, inGroup);
    QFETCH(int, zoom);
    QFETCH(QString, expected);
    CMapModel map;
    map.AppendObject(NewHost("router", 0, 100, 100));
    map.AppendObject(NewHost("c1", 1, 300, 100));
    CMapLine *line = nullptr;
    if (placement < 0) {
        line = new CMapLine;
    } else {
        auto *arrow = new CMapArrow;
        arrow->m_nHeadPlacement = placement;
        line = arrow;
    }
    line->SetRect(CoordRect(start.x(), start.y(), end.x(), end.y()));
    if (inGroup) {
        // A group of the arrow and the second device.
        auto *group = new CMapGroup;
        group->AddChild(NewHost("c2", 2, 300, 200));
        group->AddChild(line);
        group->SetGrouped(1);
        group->m_tracker.m_rect = CoordRect(90, 90, 400, 300);
        map.AppendObject(group);
    } else {
        map.AppendObject(NewHost("c2", 2, 300, 200));
        map.AppendObject(line);
    }
    map.SetZoom(zoom);
    QStringList links;
    for (const CParentLink &link : CollectParentLinks(map))
        links << QString::fromStdString(link.strParent + '>' + link.strChild);
    QCOMPARE(links.join(QLatin1Char(' ')), expected);
}

QTEST_GUILESS_MAIN(tst_MapModel)
#include "tst_mapmodel.moc"
