// The topology layouts of a group: host places and line end points against hand-checked
// values, relayout after moves, resizes and zooms, the star's centre prompt, and the drawn
// result.
#include "map/MapArrow.h"
#include "map/MapCircle.h"
#include "map/MapColor.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapModel.h"
#include "map/MapOwner.h"
#include "map/MapPropertyDialogs.h"
#include "map/MapRect.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"
#include "tests/common/TestMain.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <vector>

using Rects = std::vector<CoordRect>;

// QCOMPARE prints a mismatching CoordRect through this overload. It stays outside the unnamed
// namespace below so that lookup by argument type can find it.
char *toString(const CoordRect &r)
{
    // QtTest frees the returned text with delete[], so it has to be a heap copy. The QString and
    // QByteArray behind it are gone at the end of the statement.
    return qstrdup(QStringLiteral("(%1, %2, %3, %4)")
                       .arg(r.left)
                       .arg(r.top)
                       .arg(r.right)
                       .arg(r.bottom)
                       .toLatin1()
                       .constData());
}

namespace {

// White in either byte order. It equals the image fill in drawnLayouts, so a blank point reads
// white even where a shape is filled with the owner's background.
constexpr uint32_t BACKGROUND = 0xFFFFFF;
// 400 wide and 200 high with its centre at (300, 200). The tables and the pixel positions in
// drawnLayouts are worked out for this rectangle, so changing it invalidates them.
const CoordRect GROUP_RECT(100, 100, 500, 300);

// The least an owner must supply: no image list, a white background and edit mode 0.
class CTestOwner : public IMapOwner
{
public:
    const QList<QPixmap> *GetImageList(int) const override { return nullptr; }
    uint32_t GetBackgroundColor() const override { return BACKGROUND; }
    int GetEditMode() const override { return 0; }
};

// Answers the centre prompt with a fixed text (or cancels) and records the messages.
class CPromptDialogs : public IMapPropertyDialogs
{
public:
    int EditLine(CLineDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditShape(CShapeDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditText(CTextDialogData &) override { return MAP_DIALOG_CANCEL; }
    int EditHost(CHostDialogData &) override { return MAP_DIALOG_CANCEL; }
    // The prompt is recorded before the cancel check, so a cancelled question counts in m_prompts
    // too. On cancel the answer is left as the caller passed it.
    int AskText(const std::string &prompt, std::string &answer) override
    {
        m_prompts.push_back(prompt);
        if (!m_bAnswer)
            return MAP_DIALOG_CANCEL;
        answer = m_strAnswer;
        return MAP_DIALOG_OK;
    }
    void ShowError(const std::string &title, const std::string &text) override
    {
        // Title and text are joined so that a test can compare one string, such as "Error: Can not
        // find host nosuch".
        m_errors.push_back(title + ": " + text);
    }

    // False makes AskText cancel, and m_strAnswer is then not used.
    bool m_bAnswer = true;
    std::string m_strAnswer;
    std::vector<std::string> m_prompts;
    std::vector<std::string> m_errors;
};

// Returns a bare pointer that the callers hand to a group with AddChild; the tests never delete it
// themselves.
CMapHost *NewHost(const std::string &name, IMapOwner *owner)
{
    auto *host = new CMapHost;
    host->SetOwner(owner);
    // 32 by 32 is the host size at divisor 1. The layout supplies the position, so the origin here
    // is a mere starting value.
    host->SetRect(CoordRect(0, 0, 32, 32));
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    // Green reads the same in either byte order, and drawnLayouts looks for this colour on the
    // hosts.
    device->m_crStatus = 0x00FF00;
    host->SetDevice(std::move(device));
    return host;
}

// A group of n hosts named h0, h1, ... with the rectangle.
std::unique_ptr<CMapGroup> NewGroup(int n, IMapOwner *owner, const CoordRect &rect = GROUP_RECT)
{
    auto group = std::make_unique<CMapGroup>();
    group->SetOwner(owner);
    // The rectangle is set directly while the group is still empty. SetRect is kept for the tests
    // that check what a move does to an existing layout.
    group->m_tracker.m_rect = rect;
    // Host hi becomes child i. Tests rely on this when they take GetChild(1) for h1, and layouts()
    // when it expects the first made line at index n.
    for (int i = 0; i < n; ++i)
        group->AddChild(NewHost("h" + std::to_string(i), owner));
    return group;
}

// Collects the places of the children of one type in child order, so a comparison checks the order
// as well as the coordinates.
Rects ChildRects(const CMapGroup &group, int32_t type)
{
    Rects rects;
    for (int i = 0; i < group.GetChildCount(); ++i) {
        const CMapObject *child = group.GetChild(i);
        if (child->GetType() != type)
            continue;
        // A line is packed as start x, start y, end x, end y and is not normalized. The bus drop
        // (300, 200, 300, 100) runs upwards, and its direction is part of what is compared.
        if (type == MAPOBJ_LINE) {
            const auto *line = static_cast<const CMapLine *>(child);
            rects.emplace_back(line->m_ptStart.x(), line->m_ptStart.y(), line->m_ptEnd.x(),
                               line->m_ptEnd.y());
        } else {
            rects.push_back(child->GetRect());
        }
    }
    return rects;
}

} // namespace

// The tests build their own groups and dialogs and share nothing but m_owner, so they do not
// depend on the order they run in.
class tst_MapTopology : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void busWithThreeHosts();
    void relayoutKeepsTheShape_data();
    void relayoutKeepsTheShape();
    void newLayoutRemovesLinesAndCircles();
    void zoomRoundTripKeepsTheLayout();
    void starCentrePrompt_data();
    void starCentrePrompt();
    void starCentreInSubgroup();
    void starCentreFollowsARename_data();
    void starCentreFollowsARename();
    void ellipseAngles();
    void drawnLayouts_data();
    void drawnLayouts();

private:
    // Groups keep a plain pointer to it. As a member it outlives the groups, which are local to
    // the test functions.
    CTestOwner m_owner;
};

// On a bus, hosts alternate between top and bottom at whole steps of width / (n + 1). In the ring
// and the mesh, host i sits at (i + 1/2) * 360 / n degrees, counted anticlockwise from the right,
// and a star spreads its n - 1 outer hosts the same way. A host's square reaches 16 pixels each
// way from its point, except that bus hosts are kept inside the top or bottom edge.
void tst_MapTopology::layouts_data()
{
    QTest::addColumn<int>("topology");
    QTest::addColumn<int>("n");
    QTest::addColumn<Rects>("hosts");
    QTest::addColumn<Rects>("lines");
    QTest::addColumn<Rects>("circles");

    // Group (100, 100, 500, 300) at divisor 1; the star's centre is h0.
    QTest::newRow("bus 1") << TOPOLOGY_BUS << 1 << Rects{{284, 100, 316, 132}}
                           << Rects{{100, 200, 500, 200}, {300, 200, 300, 100}} << Rects{};
    // The step is 400 / 3 = 133, which puts the drops at 233 and 366. h0 hangs from the top edge
    // and h1 stands on the bottom edge.
    QTest::newRow("bus 2") << TOPOLOGY_BUS << 2 << Rects{{217, 100, 249, 132}, {350, 268, 382, 300}}
                           << Rects{{100, 200, 500, 200},
                                    {233, 200, 233, 100},
                                    {366, 200, 366, 300}}
                           << Rects{};
    // The step 400 / 6 is cut to 66 before it is multiplied, so the second drop is at 100 + 2 * 66
    // = 232 and not at 233.
    QTest::newRow("bus 5") << TOPOLOGY_BUS << 5
                           << Rects{{150, 100, 182, 132},
                                    {216, 268, 248, 300},
                                    {282, 100, 314, 132},
                                    {348, 268, 380, 300},
                                    {414, 100, 446, 132}}
                           << Rects{{100, 200, 500, 200}, {166, 200, 166, 100},
                                    {232, 200, 232, 300}, {298, 200, 298, 100},
                                    {364, 200, 364, 300}, {430, 200, 430, 100}}
                           << Rects{};
    // One host sits at 180 degrees. Its point is (101, 200) and not (100, 200), for the rounding
    // reason shown in ellipseAngles; the spoke starts at 167 instead of 166 likewise. The circle
    // is the group's rectangle inset by 66 on each side.
    QTest::newRow("ring 1") << TOPOLOGY_RING << 1 << Rects{{85, 184, 117, 216}}
                            << Rects{{167, 200, 101, 200}} << Rects{{166, 166, 434, 234}};
    // The half step gives 90 and 270 degrees, straight above and below the centre.
    QTest::newRow("ring 2") << TOPOLOGY_RING << 2
                            << Rects{{284, 84, 316, 116}, {284, 284, 316, 316}}
                            << Rects{{300, 166, 300, 100}, {300, 234, 300, 300}}
                            << Rects{{166, 166, 434, 234}};
    // The angles are 36, 108, 180, 252 and 324 degrees. At 36 the outer ellipse gives an offset of
    // 113 across and 82 up from (300, 200), so h0 is centred on (413, 118). Its spoke starts on
    // the inner circle at the same angle, at (344, 168).
    QTest::newRow("ring 5") << TOPOLOGY_RING << 5
                            << Rects{{397, 102, 429, 134},
                                     {252, 86, 284, 118},
                                     {85, 184, 117, 216},
                                     {252, 282, 284, 314},
                                     {397, 266, 429, 298}}
                            << Rects{{344, 168, 413, 118},
                                     {289, 167, 268, 102},
                                     {167, 200, 101, 200},
                                     {289, 233, 268, 298},
                                     {344, 232, 413, 282}}
                            << Rects{{166, 166, 434, 234}};
    // With n - 1 = 0 outer hosts there is no angle step to compute and no spoke; the centre still
    // goes to the middle.
    QTest::newRow("star 1") << TOPOLOGY_STAR << 1 << Rects{{284, 184, 316, 216}} << Rects{}
                            << Rects{};
    QTest::newRow("star 2") << TOPOLOGY_STAR << 2
                            << Rects{{284, 184, 316, 216}, {85, 184, 117, 216}}
                            << Rects{{300, 200, 101, 200}} << Rects{};
    // Four outer hosts stand at 45, 135, 225 and 315 degrees. The angle is the real direction from
    // the centre: at 45 both offsets are 200 * 100 / sqrt(200² + 100²) = 89, which gives (389,
    // 111).
    QTest::newRow("star 5") << TOPOLOGY_STAR << 5
                            << Rects{{284, 184, 316, 216},
                                     {373, 95, 405, 127},
                                     {195, 95, 227, 127},
                                     {195, 273, 227, 305},
                                     {373, 273, 405, 305}}
                            << Rects{{300, 200, 389, 111},
                                     {300, 200, 211, 111},
                                     {300, 200, 211, 289},
                                     {300, 200, 389, 289}}
                            << Rects{};
    // The host takes the place it has in a ring of one, and a single host has no pair to join.
    QTest::newRow("full 1") << TOPOLOGY_FULL << 1 << Rects{{85, 184, 117, 216}} << Rects{}
                            << Rects{};
    QTest::newRow("full 2") << TOPOLOGY_FULL << 2
                            << Rects{{284, 84, 316, 116}, {284, 284, 316, 316}}
                            << Rects{{300, 100, 300, 300}} << Rects{};
    // Five hosts form 5 * 4 / 2 = 10 pairs, listed as h0 with each later host, then h1 with each
    // later one, and so on. The hosts stand as in the ring of five.
    QTest::newRow("full 5") << TOPOLOGY_FULL << 5
                            << Rects{{397, 102, 429, 134},
                                     {252, 86, 284, 118},
                                     {85, 184, 117, 216},
                                     {252, 282, 284, 314},
                                     {397, 266, 429, 298}}
                            << Rects{{413, 118, 268, 102}, {413, 118, 101, 200},
                                     {413, 118, 268, 298}, {413, 118, 413, 282},
                                     {268, 102, 101, 200}, {268, 102, 268, 298},
                                     {268, 102, 413, 282}, {101, 200, 268, 298},
                                     {101, 200, 413, 282}, {268, 298, 413, 282}}
                            << Rects{};
}

// Lays out a fresh group for each row of the table and compares all hosts, lines and circles, then
// repeats the command to show that it replaces its own lines.
void tst_MapTopology::layouts()
{
    QFETCH(int, topology);
    QFETCH(int, n);
    QFETCH(Rects, hosts);
    QFETCH(Rects, lines);
    QFETCH(Rects, circles);

    auto group = NewGroup(n, &m_owner);
    CPromptDialogs dialogs;
    // Set for all rows, although the star is the layout that asks for a name.
    dialogs.m_strAnswer = "h0";
    QCOMPARE(group->ApplyTopology(topology, &dialogs), 1);
    QCOMPARE(group->m_nTopology, topology);
    QCOMPARE(group->m_bGrouped, 1);
    QCOMPARE(ChildRects(*group, MAPOBJ_HOST), hosts);
    QCOMPARE(ChildRects(*group, MAPOBJ_LINE), lines);
    QCOMPARE(ChildRects(*group, MAPOBJ_CIRCLE), circles);
    for (int i = 0; i < group->GetChildCount(); ++i) {
        CMapObject *child = group->GetChild(i);
        // Checked for the lines and circles the layout made as well as for the hosts the test
        // added.
        QCOMPARE(child->GetOwner(), &m_owner);
        if (child->GetType() == MAPOBJ_LINE) {
            // Only the bus backbone, made first, is thick.
            const bool backbone = topology == TOPOLOGY_BUS && i == n;
            // The hosts occupy indexes 0 to n - 1, so the backbone is found at index n.
            QCOMPARE(static_cast<CMapLine *>(child)->m_nWidth, backbone ? 4 : 1);
            QCOMPARE(child->m_crColor, 0u);
        }
    }
    // Applying it again gives the same children, not a second set of lines.
    const int count = group->GetChildCount();
    group->ApplyTopology(topology, &dialogs);
    QCOMPARE(group->GetChildCount(), count);
    QCOMPARE(ChildRects(*group, MAPOBJ_LINE), lines);
}

// The step is 400 / 4 = 100, so the drops fall at 100, 200 and 300. A null dialog pointer will do
// because a bus has nothing to ask.
void tst_MapTopology::busWithThreeHosts()
{
    auto group = NewGroup(3, &m_owner, CoordRect(0, 0, 400, 200));
    group->ApplyTopology(TOPOLOGY_BUS, nullptr);
    QCOMPARE(ChildRects(*group, MAPOBJ_HOST),
             (Rects{{84, 0, 116, 32}, {184, 168, 216, 200}, {284, 0, 316, 32}}));
    QCOMPARE(
        ChildRects(*group, MAPOBJ_LINE),
        (Rects{{0, 100, 400, 100}, {100, 100, 100, 0}, {200, 100, 200, 200}, {300, 100, 300, 0}}));
}

void tst_MapTopology::relayoutKeepsTheShape_data()
{
    QTest::addColumn<int>("topology");
    QTest::newRow("bus") << TOPOLOGY_BUS;
    QTest::newRow("ring") << TOPOLOGY_RING;
    QTest::newRow("star") << TOPOLOGY_STAR;
    QTest::newRow("full") << TOPOLOGY_FULL;
}

void tst_MapTopology::relayoutKeepsTheShape()
{
    QFETCH(int, topology);
    CPromptDialogs dialogs;
    // Not the first host, so a relayout that fell back to h0 as the centre would show up as
    // different places.
    dialogs.m_strAnswer = "h2";
    const CoordRect moved(300, 250, 900, 550);

    // Moved and resized with SetRect: the same layout as one made on the new rectangle.
    auto group = NewGroup(4, &m_owner);
    QCOMPARE(group->ApplyTopology(topology, &dialogs), 1);
    // No dialogs are passed here, so a star has to be laid out again from the centre it already
    // knows.
    group->SetRect(moved);
    auto expected = NewGroup(4, &m_owner, moved);
    QCOMPARE(expected->ApplyTopology(topology, &dialogs), 1);
    QCOMPARE(ChildRects(*group, MAPOBJ_HOST), ChildRects(*expected, MAPOBJ_HOST));
    QCOMPARE(ChildRects(*group, MAPOBJ_LINE), ChildRects(*expected, MAPOBJ_LINE));
    QCOMPARE(ChildRects(*group, MAPOBJ_CIRCLE), ChildRects(*expected, MAPOBJ_CIRCLE));
    // Only the two stars asked, each when it was made; the move itself asked nothing.
    QCOMPARE(dialogs.m_prompts.size(), topology == TOPOLOGY_STAR ? size_t(2) : size_t(0));

    // Zoomed to divisor 2: the layout of the scaled rectangle with 16-pixel hosts.
    const CoordRect from(0, 0, 1000, 1000), to(0, 0, 500, 500);
    group->SetZoom(2);
    // Halves the moved rectangle (300, 250, 900, 550) to (150, 125, 450, 275), the one given to
    // the fresh group below. The divisor is set first so that this layout already works with it.
    group->ScaleRect(from, to);
    auto zoomed = NewGroup(4, &m_owner, CoordRect(150, 125, 450, 275));
    zoomed->SetZoom(2);
    // For a star this asks once more, which is why the prompts are counted above and not at the
    // end.
    QCOMPARE(zoomed->ApplyTopology(topology, &dialogs), 1);
    QCOMPARE(group->GetRect(), CoordRect(150, 125, 450, 275));
    QCOMPARE(ChildRects(*group, MAPOBJ_HOST), ChildRects(*zoomed, MAPOBJ_HOST));
    QCOMPARE(ChildRects(*group, MAPOBJ_LINE), ChildRects(*zoomed, MAPOBJ_LINE));
    // Child 0 is a host, and 32 / 2 = 16.
    QCOMPARE(group->GetChild(0)->GetRect().Width(), 16);
}

// Checks which children a new layout clears away: lines and circles go whether the user or an
// earlier layout made them, while other shapes stay.
void tst_MapTopology::newLayoutRemovesLinesAndCircles()
{
    auto group = NewGroup(2, &m_owner);
    auto *userLine = new CMapLine;
    auto *userCircle = new CMapCircle;
    auto *arrow = new CMapArrow;
    arrow->SetRect(CoordRect(110, 110, 150, 150));
    auto *rect = new CMapRect;
    rect->SetRect(CoordRect(120, 120, 160, 160));
    group->AddChild(userLine);
    group->AddChild(userCircle);
    group->AddChild(arrow);
    group->AddChild(rect);
    group->ApplyTopology(TOPOLOGY_BUS, nullptr);
    // The user's line and circle went; the arrow and the rectangle stay, in their order.
    QCOMPARE(ChildRects(*group, MAPOBJ_ARROW).size(), size_t(1));
    QCOMPARE(ChildRects(*group, MAPOBJ_RECT).size(), size_t(1));
    QCOMPARE(ChildRects(*group, MAPOBJ_CIRCLE).size(), size_t(0));
    // The backbone and one drop for each of the two hosts.
    QCOMPARE(ChildRects(*group, MAPOBJ_LINE).size(), size_t(3));

    // A ring's circle goes when the group becomes a full mesh.
    group->ApplyTopology(TOPOLOGY_RING, nullptr);
    QCOMPARE(ChildRects(*group, MAPOBJ_CIRCLE).size(), size_t(1));
    group->ApplyTopology(TOPOLOGY_FULL, nullptr);
    QCOMPARE(ChildRects(*group, MAPOBJ_CIRCLE).size(), size_t(0));
    // Two hosts form one pair. The ring's two spokes must be gone, or this would count three.
    QCOMPARE(ChildRects(*group, MAPOBJ_LINE).size(), size_t(1));

    // A group without hosts loses its lines and gets none.
    CMapGroup empty;
    empty.m_tracker.m_rect = GROUP_RECT;
    empty.AddChild(new CMapLine);
    empty.ApplyTopology(TOPOLOGY_RING, nullptr);
    // Neither spokes nor the ring's own circle are made when there is no host.
    QCOMPARE(empty.GetChildCount(), 0);
    // The topology is recorded even though there was nothing to place.
    QCOMPARE(empty.m_nTopology, TOPOLOGY_RING);
}

void tst_MapTopology::zoomRoundTripKeepsTheLayout()
{
    // Through the map: zooming out and back gives the divisor-1 layout exactly, and nothing
    // touches the lines the zoom remade.
    CMapModel model;
    auto group = NewGroup(5, &model);
    // Ownership passes to the model further down, so the test keeps this pointer to look at the
    // group afterwards.
    CMapGroup *raw = group.get();
    raw->ApplyTopology(TOPOLOGY_RING, nullptr);
    const Rects hosts = ChildRects(*raw, MAPOBJ_HOST);
    const Rects lines = ChildRects(*raw, MAPOBJ_LINE);
    model.AppendObject(group.release());
    // At divisor 8 whole pixels lose detail: 413 / 8 = 51, and 51 * 8 = 408. Multiplying the
    // shrunk coordinates back could not pass the exact comparison after the loop.
    for (int zoom : {2, 4, 8, 4, 1}) {
        model.SetZoom(zoom);
        QCOMPARE(ChildRects(*raw, MAPOBJ_HOST).size(), size_t(5));
        QCOMPARE(ChildRects(*raw, MAPOBJ_CIRCLE).size(), size_t(1));
    }
    QCOMPARE(ChildRects(*raw, MAPOBJ_HOST), hosts);
    QCOMPARE(ChildRects(*raw, MAPOBJ_LINE), lines);
}

void tst_MapTopology::starCentrePrompt_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("cancelled") << false << QString() << 0 << QString();
    QTest::newRow("unknown name") << true << "nosuch" << 0 << "Error: Can not find host nosuch";
    QTest::newRow("found") << true << "h1" << 1 << QString();
}

void tst_MapTopology::starCentrePrompt()
{
    QFETCH(bool, answer);
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QString, error);

    auto group = NewGroup(3, &m_owner);
    // Starting from a bus gives the failing rows a layout that must survive the refused star.
    group->ApplyTopology(TOPOLOGY_BUS, nullptr);
    const Rects busHosts = ChildRects(*group, MAPOBJ_HOST);
    CPromptDialogs dialogs;
    dialogs.m_bAnswer = answer;
    dialogs.m_strAnswer = name.toStdString();
    QCOMPARE(group->ApplyTopology(TOPOLOGY_STAR, &dialogs), result);
    // The question comes exactly once in all three rows, the cancelled one included.
    QCOMPARE(dialogs.m_prompts,
             std::vector<std::string>{"Please enter the central device's name."});
    // Cancelling is not an error, so it shows no message; an unknown name shows one.
    QCOMPARE(dialogs.m_errors.size(), error.isEmpty() ? size_t(0) : size_t(1));
    if (!error.isEmpty())
        QCOMPARE(QString::fromStdString(dialogs.m_errors[0]), error);
    if (result) {
        QCOMPARE(group->m_nTopology, TOPOLOGY_STAR);
        QCOMPARE(group->m_strCentreName, std::string("h1"));
        // The middle of the group, (300, 200), with 16 pixels each way.
        QCOMPARE(group->GetChild(1)->GetRect(), CoordRect(284, 184, 316, 216));
        // Moving it later needs no prompt: the centre is known.
        group->SetRect(CoordRect(0, 0, 400, 200));
        QCOMPARE(dialogs.m_prompts.size(), size_t(1));
        // The new middle is (200, 100).
        QCOMPARE(group->GetChild(1)->GetRect(), CoordRect(184, 84, 216, 116));
        return;
    }
    // Nothing changed: still a bus, the same places, no centre name.
    QCOMPARE(group->m_nTopology, TOPOLOGY_BUS);
    QCOMPARE(ChildRects(*group, MAPOBJ_HOST), busHosts);
    // Still the bus: a backbone and three drops.
    QCOMPARE(ChildRects(*group, MAPOBJ_LINE).size(), size_t(4));
    QCOMPARE(group->m_strCentreName, std::string());
}

// The name is looked up inside subgroups too, but the layout places the group's direct children
// only.
void tst_MapTopology::starCentreInSubgroup()
{
    // The centre inside a subgroup stays put; the group's own two hosts are spread over
    // n - 1 = 1 position (a step of 360 degrees), so the second lands on the first.
    auto group = NewGroup(2, &m_owner);
    auto *inner = new CMapGroup;
    inner->SetOwner(&m_owner);
    CMapHost *centre = NewHost("centre", &m_owner);
    // A place no layout would choose, so the check further down shows that the host was not moved.
    centre->SetRect(CoordRect(10, 10, 42, 42));
    inner->AddChild(centre);
    group->AddChild(inner);
    CPromptDialogs dialogs;
    dialogs.m_strAnswer = "centre";
    QCOMPARE(group->ApplyTopology(TOPOLOGY_STAR, &dialogs), 1);
    QCOMPARE(centre->GetRect(), CoordRect(10, 10, 42, 42));
    QCOMPARE(ChildRects(*group, MAPOBJ_HOST), (Rects{{85, 184, 117, 216}, {85, 184, 117, 216}}));

    // Deleting the remembered centre makes the group look for it again rather than use it:
    // a move keeps the layout and the name, the next command asks.
    inner->RemoveAllChildren();
    // SetRect cannot ask, so it must get by without the centre and leave the name alone for the
    // next command.
    group->SetRect(CoordRect(0, 0, 300, 300));
    QCOMPARE(group->m_strCentreName, std::string("centre"));
    QCOMPARE(dialogs.m_prompts.size(), size_t(1));
    // The dialog still answers "centre", but no host has that name any more, so the command fails.
    QCOMPARE(group->ApplyTopology(TOPOLOGY_STAR, &dialogs), 0);
    QCOMPARE(dialogs.m_errors, std::vector<std::string>{"Error: Can not find host centre"});
    // The failed command drops the name, unlike the move before it.
    QCOMPARE(group->m_strCentreName, std::string());
}

void tst_MapTopology::starCentreFollowsARename_data()
{
    QTest::addColumn<QString>("how"); // how the group lives on after the rename
    QTest::newRow("moved") << "moved";
    QTest::newRow("copied") << "copied";
    QTest::newRow("saved and read") << "saved and read";
}

// The centre is the device: renamed, it stays the centre of the group, of its copies and of
// the group read back from the map file, with no prompt and no error.
void tst_MapTopology::starCentreFollowsARename()
{
    QFETCH(QString, how);
    auto group = NewGroup(3, &m_owner);
    CPromptDialogs dialogs;
    dialogs.m_strAnswer = "h1";
    QCOMPARE(group->ApplyTopology(TOPOLOGY_STAR, &dialogs), 1);
    auto *centre = static_cast<CMapHost *>(group->GetChild(1));
    // Renamed on the device itself, without telling the group, which still holds the name it was
    // given.
    centre->GetDevice()->m_strHostName = "hub";

    std::unique_ptr<CMapGroup> later;
    if (how == QLatin1String("moved")) {
        later = std::move(group);
    } else if (how == QLatin1String("copied")) {
        later = std::make_unique<CMapGroup>();
        // The owner is set on the new group itself before the contents are copied in.
        later->SetOwner(&m_owner);
        later->CopyFrom(*group);
    } else {
        Platform::CArchive out;
        // Serialize works in both directions: it writes to an archive made empty and reads from
        // one made over bytes.
        group->Serialize(out);
        const std::string bytes = out.TakeBuffer();
        Platform::CArchive in(bytes);
        later = std::make_unique<CMapGroup>();
        later->SetOwner(&m_owner);
        later->Serialize(in);
        QVERIFY(!in.IsFailed());
        // A group read from a file lays itself out again after the user's next command.
        QCOMPARE(later->ApplyTopology(TOPOLOGY_STAR, &dialogs), 1);
    }
    // Checked before the move, so the current name must be available without a fresh layout having
    // run.
    QCOMPARE(later->CentreName(), std::string("hub"));
    later->SetRect(CoordRect(0, 0, 400, 200));
    // Without arguments the group repeats its present topology, with no dialogs to turn to.
    later->ApplyTopology();
    QCOMPARE(later->GetChild(1)->GetRect(), CoordRect(184, 84, 216, 116));
    QCOMPARE(later->m_strCentreName, std::string("hub"));
    // The one prompt is from making the star. In the saved case the star command ran again with
    // the dialogs at hand, and it still asked nothing because the centre was known.
    QCOMPARE(dialogs.m_prompts.size(), size_t(1));
    QCOMPARE(dialogs.m_errors, std::vector<std::string>{});
}

// The arguments are the rectangle, an inset for all sides and an angle in degrees. 0 points right
// and 90 points up, towards smaller y. This rectangle has its centre at (100, 50).
void tst_MapTopology::ellipseAngles()
{
    const CoordRect r(0, 0, 200, 100);
    QCOMPARE(CMapGroup::EllipsePoint(r, 0, 90), QPoint(100, 0));
    // The inset shrinks the rectangle to (10, 10, 190, 90), whose lowest point is (100, 90).
    QCOMPARE(CMapGroup::EllipsePoint(r, 10, -90), QPoint(100, 90));
    QCOMPARE(CMapGroup::EllipsePoint(r, 0, 270), QPoint(100, 100)); // 270 is -90
    QCOMPARE(CMapGroup::EllipsePoint(r, 0, 0), QPoint(200, 50));
    // tan(180 degrees) with this pi is not quite 0: the point falls one pixel short.
    QCOMPARE(CMapGroup::EllipsePoint(r, 0, 180), QPoint(1, 50));
    // The lower right quarter can be named by a negative angle or by one above 270; both must give
    // the same point.
    QCOMPARE(CMapGroup::EllipsePoint(r, 0, 315), CMapGroup::EllipsePoint(r, 0, -45));
    // Below right of the centre for -45, above left for 135.
    const QPoint low = CMapGroup::EllipsePoint(r, 0, -45);
    QVERIFY(low.x() > 100 && low.y() > 50);
    const QPoint high = CMapGroup::EllipsePoint(r, 0, 135);
    QVERIFY(high.x() < 100 && high.y() < 50);
    // No ellipse inside a rectangle no wider than twice the inset: its centre.
    QCOMPARE(CMapGroup::EllipsePoint(CoordRect(0, 0, 20, 100), 10, 30), QPoint(10, 50));
}

// Each row names a point that must be black, one that must be green and one that must stay white.
void tst_MapTopology::drawnLayouts_data()
{
    QTest::addColumn<int>("topology");
    QTest::addColumn<QPoint>("onLine");
    QTest::addColumn<QPoint>("onHost");
    QTest::addColumn<QPoint>("blank");
    // Five hosts in (100, 100, 500, 300); points read off the table above.
    QTest::newRow("bus") << TOPOLOGY_BUS << QPoint(120, 200) << QPoint(160, 110)
                         << QPoint(120, 150);
    // (300, 166) is the top of the circle, and the blank point is its middle, so the circle must
    // not be filled with a colour.
    QTest::newRow("ring") << TOPOLOGY_RING << QPoint(300, 166) << QPoint(100, 200)
                          << QPoint(300, 200);
    // (250, 150) lies on the spoke from (300, 200) to (211, 111). The host point is where all
    // spokes start, so it reads green only if hosts are painted over lines.
    QTest::newRow("star") << TOPOLOGY_STAR << QPoint(250, 150) << QPoint(300, 200)
                          << QPoint(300, 150);
    // (268, 250) lies on the upright line between h1 and h3. The host point is the centre of h0,
    // where four lines start, so here too the host must cover them.
    QTest::newRow("full") << TOPOLOGY_FULL << QPoint(268, 250) << QPoint(413, 118)
                          << QPoint(300, 200);
}

void tst_MapTopology::drawnLayouts()
{
    QFETCH(int, topology);
    QFETCH(QPoint, onLine);
    QFETCH(QPoint, onHost);
    QFETCH(QPoint, blank);

    auto group = NewGroup(5, &m_owner);
    CPromptDialogs dialogs;
    dialogs.m_strAnswer = "h0";
    group->ApplyTopology(topology, &dialogs);
    // Large enough for the hosts on the ellipse, which reach 16 pixels beyond the group, down to y
    // = 316.
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved or its pixels are read.
        QPainter painter(&image);
        group->Draw(&painter);
    }
    // Saved before the pixel checks, so the picture of a failing layout is written too. The data
    // tag in the name keeps the four apart.
    if (qEnvironmentVariableIsSet("KORRIMAT_TOPOLOGY_SHOTS"))
        image.save(QStringLiteral("%1/topology-%2.png")
                       .arg(qEnvironmentVariable("KORRIMAT_TOPOLOGY_SHOTS"))
                       .arg(QTest::currentDataTag()));
    QCOMPARE(image.pixel(onLine), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(onHost), qRgb(0, 0xFF, 0));
    QCOMPARE(image.pixel(blank), qRgb(0xFF, 0xFF, 0xFF));
}

// Drawing with QPainter and the pixmap types needs a GUI application, but no widgets are used
// here.
int main(int argc, char **argv)
{
    return TestMain::Run<tst_MapTopology, QGuiApplication>(argc, argv);
}

#include "tst_maptopology.moc"
