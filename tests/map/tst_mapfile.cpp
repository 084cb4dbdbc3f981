// The map file: exact bytes of an empty map, round trips of every object kind with nested
// groups and full device records, zoom and scroll at saving, the signature check, damaged and
// truncated files, unknown type codes, the frame placement and saving that never destroys the
// old file. Runs offscreen.

#include "map/MapArrow.h"
#include "map/MapCanvas.h"
#include "map/MapCircle.h"
#include "map/MapFile.h"
#include "map/MapFont.h"
#include "map/MapGroup.h"
#include "map/MapHost.h"
#include "map/MapLine.h"
#include "map/MapRect.h"
#include "map/MapText.h"
#include "map/SubWindowPlacement.h"
#include "monitor/DeviceItem.h"
#include "platform/Archive.h"
#include "tests/common/DroppedCapabilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <unistd.h>

#include <memory>

// Builds maps in memory, writes them as bytes or disk files, reads them into another canvas and
// compares the two sides. Save and Load pass a canvas's model through an archive, while
// SaveMapFile and LoadMapFile do the same by way of a path. Record reduces an object to its
// serialized bytes, so objects compare as byte strings, and BuildEveryKind supplies a map whose
// objects the tests address by index. The placement tests work on an MDI frame instead. Tests
// share constants and helpers but no state. QCOMPARE uses this toString to print a CoordRect when
// a comparison fails.
char *toString(const CoordRect &r)
{
    return QTest::toString(
        QStringLiteral("(%1, %2, %3, %4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom));
}

namespace {

// The signature text as stored: its one-byte length, then its 24 characters.
const QByteArray SIGNATURE_BYTES = QByteArray("\x18") + QByteArray(MAP_SIGNATURE);
// Signature, 11 placement words, object count, background colour, zoom divisor.
constexpr int HEADER_BYTES = 25 + 44 + 12;

// Shifting puts the lowest byte first whatever the byte order of the machine, so expected files
// can be built by hand: Le32(410) gives 9A 01 00 00.
QByteArray Le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray ToBytes(const std::string &s)
{
    // The size is passed explicitly because records contain zero bytes, and a conversion from a C
    // string would stop at the first one.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Word 0 is the record's length in bytes (11 words, 44), word 2 the show state, and words 7 to 10
// the normal rectangle as left, top, right, bottom. Right and bottom are edges, not sizes: 410 -
// 10 is 400 wide and 320 - 20 is 300 high, which placementThroughSubWindow checks as QRect(10, 20,
// 400, 300).
CFramePlacement SamplePlacement()
{
    return CFramePlacement{{44, 0, SW_SHOWNORMAL, static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1), 10, 20, 410, 320}};
}

// The record of an object, without its type code; objects with equal records are equal field
// by field, since the record holds every stored field.
QByteArray Record(CMapObject *object)
{
    Platform::CArchive ar;
    object->Serialize(ar);
    return ToBytes(ar.Buffer());
}

// The canvas is not const because writing touches the live map: it ends up scrolled to its
// top-left corner, while its zoom is the same afterwards as before. A test that needs the scrolled
// geometry has to take it before calling this.
QByteArray Save(CMapCanvas &canvas, const CFramePlacement &placement = SamplePlacement())
{
    Platform::CArchive ar;
    WriteMapRecord(ar, canvas.Model(), placement);
    return ToBytes(ar.Buffer());
}

// Reading replaces whatever the canvas held, so one canvas can be loaded several times. The frame
// placement goes into a local and is dropped here; tests that check it call LoadMapFile.
MapReadResult Load(const QByteArray &bytes, CMapCanvas &canvas, std::string *error = nullptr)
{
    Platform::CArchive ar(bytes.toStdString());
    CFramePlacement placement{};
    return ReadMapRecord(ar, canvas.Model(), placement, error);
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray ReadWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the whole array was accepted. The QFile is closed, and so flushed, on return,
// which lets the caller read the path straight away.
bool WriteWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

CRefPtr<CDeviceItem> NewDevice(const std::string &name, int32_t id)
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    device->m_nDeviceId = id;
    return device;
}

// A null device is allowed and gives a host without one. The result is a bare pointer that the
// caller must hand to a canvas or a group, or delete.
CMapHost *NewHost(CRefPtr<CDeviceItem> device, const CoordRect &rect)
{
    auto *host = new CMapHost;
    host->SetRect(rect);
    host->SetDevice(device);
    return host;
}

// Needs a T with a default constructor and SetRect. As with NewHost, the caller has to pass the
// object on or delete it.
template<typename T>
T *NewBox(const CoordRect &rect)
{
    auto *object = new T;
    object->SetRect(rect);
    return object;
}

// A device with everything its chunk holds set to something other than its default.
CRefPtr<CDeviceItem> FullDevice()
{
    CRefPtr<CDeviceItem> device = NewDevice("alpha", 7);
    device->m_strAddress = "127.0.0.1";
    // The same address as the text above, with the first octet in the lowest byte: 0x7F is 127,
    // followed by 0, 0 and 1.
    device->m_dwAddress = 0x0100007F;
    device->m_strCommunity = "public";
    device->m_strLastResponse = "12 ms";
    device->m_nType = DEVICE_ROUTER;
    device->m_dwDiscoveryFlags = 0x15;
    device->m_crStatus = STATUS_YELLOW;
    device->m_nNotifyCondition = NOTIFY_BOTH;
    device->m_nNotifyMethods = 5;
    device->m_bFastNetwork = 1;
    device->m_timeStatusSince = 1700000000;
    device->AddService("smtp", 25, 1);
    device->AddService("http", 80, 0);
    // Services are indexed in the order they were added, so 1 is http on port 80. Only this one
    // gets a last-up text, so a reader that swapped the two services would produce a different
    // record.
    device->GetService(1)->m_strLastUp = "2026-12-18, 10:00:00";
    device->GetService(1)->m_nNotifyCondition = NOTIFY_BOTH;
    CSnmpObjectSettings settings;
    settings.m_nNotifyCondition = 1;
    settings.m_nNotifyMethods = 4;
    settings.fMinimum = 2.5f;
    settings.fMaximum = 90.0f;
    settings.nDataMode = SNMP_MODE_RATE;
    device->AddSnmpObject("1.3.6.1.2.1.2.2.1.10.1", "ifInOctets.1", settings);
    return device;
}

// A map with every object kind, coordinates on multiples of 8 so that zooming to 4 and back
// is exact: a line, an arrow, a rectangle, a circle, a text with a font and one without, a
// host with a full device, and a group holding a host and a group with a rectangle and a
// host.
void BuildEveryKind(CMapCanvas &canvas)
{
    // The order of appending fixes the indices the tests use: 0 line, 1 arrow, 2 rectangle, 3
    // circle, 4 text with a font, 5 text without, 6 host, 7 outer group. An object put in between
    // shifts them, and even one added at the end changes the count of 8 and the type list in
    // roundTripEveryKind.
    auto *line = new CMapLine;
    line->SetRect(CoordRect(16, 16, 200, 96));
    line->m_nStyle = PS_DASH;
    line->m_nWidth = 3;
    line->m_crColor = 0x0000FF;
    canvas.AppendObject(line);

    auto *arrow = new CMapArrow;
    // Left is greater than right and top greater than bottom on purpose. The direction lies in the
    // order of the corners, so neither saving nor reading may normalise this rectangle.
    arrow->SetRect(CoordRect(240, 160, 40, 120)); // pointing left and up
    arrow->m_nHeadPlacement = ARROW_HEAD_BOTH;
    canvas.AppendObject(arrow);

    auto *rect = NewBox<CMapRect>(CoordRect(24, 200, 120, 264));
    rect->m_nBorderStyle = PS_DOT;
    rect->m_nBorderWidth = 2;
    rect->m_bFilled = 1;
    rect->m_nPattern = HS_DIAGCROSS;
    rect->m_crColor = 0x00FF00;
    // The only object sent to the back layer here; countsAndSelection relies on it to see which of
    // two selected objects stays selected.
    rect->m_bBackLayer = 1;
    canvas.AppendObject(rect);

    auto *circle = NewBox<CMapCircle>(CoordRect(160, 200, 232, 272));
    circle->m_bFilled = 1;
    canvas.AppendObject(circle);

    auto *text = NewBox<CMapText>(CoordRect(272, 16, 400, 48));
    text->m_strText = "Server room";
    text->m_nFormat = static_cast<int32_t>(DT_CENTER | DT_SINGLELINE);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    font.setUnderline(true);
    font.setStrikeOut(true);
    text->m_pFont = std::make_unique<CMapFont>(font);
    text->m_pFont->m_nCharSet = 1;
    text->m_pFont->m_nEscapement = 900; // kept though not drawn
    canvas.AppendObject(text);

    auto *bare = NewBox<CMapText>(CoordRect(272, 64, 400, 96));
    bare->m_strText = "no font";
    canvas.AppendObject(bare);

    canvas.AppendObject(NewHost(FullDevice(), CoordRect(304, 200, 336, 232)));

    // Children carry map coordinates, not offsets from their group: the rectangle at 408, 304 lies
    // inside the inner group that starts at 400, 296.
    auto *inner = NewBox<CMapGroup>(CoordRect(400, 296, 560, 400));
    inner->m_bGrouped = 1;
    inner->AddChild(NewBox<CMapRect>(CoordRect(408, 304, 456, 352)));
    inner->AddChild(NewHost(NewDevice("gamma", 3), CoordRect(496, 304, 528, 336)));
    auto *outer = NewBox<CMapGroup>(CoordRect(392, 160, 576, 408));
    outer->m_bGrouped = 1;
    outer->m_nTopology = TOPOLOGY_NONE;
    outer->m_strCentreName = "beta";
    // Identifier 12 is the highest in the map (the others are 7 and 3) and sits inside a group, so
    // a search of the top level alone would stop at 7.
    outer->AddChild(NewHost(NewDevice("beta", 12), CoordRect(400, 168, 432, 200)));
    outer->AddChild(inner);
    canvas.AppendObject(outer);
}

// Lists top-level objects only; a group's children are part of the group's own record.
std::vector<QByteArray> Records(CMapCanvas &canvas)
{
    std::vector<QByteArray> records;
    for (CMapObject *object : canvas.Objects())
        records.push_back(Record(object));
    return records;
}

// Holds the top-level rectangles as they are now, with the current zoom and scroll applied.
// AllRects also goes into groups.
std::vector<CoordRect> Rects(const CMapCanvas &canvas)
{
    std::vector<CoordRect> rects;
    for (CMapObject *object : canvas.Objects())
        rects.push_back(object->GetRect());
    return rects;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself but supplies the rows for the slot of the same name, which then runs once per row.
class tst_MapFile : public QObject
{
    Q_OBJECT

private slots:
    void signatureText();
    void emptyMapBytes_data();
    void emptyMapBytes();
    void roundTripEveryKind();
    void countsAndSelection();
    void savedAtZoom4();
    void savedWhileScrolled();
    void textWithoutFont();
    void signatureMismatch_data();
    void signatureMismatch();
    void truncatedAnywhere();
    void damagedInsideObject();
    void corruptedBytes();
    void unknownTypeCodesSkipped();
    void placementThroughSubWindow_data();
    void placementThroughSubWindow();
    void placementFromDamagedRecord();
    void saveReplacesWholeFile();
    void saveIntoReadOnlyFolder();
    void loadMissingFile();
};

void tst_MapFile::signatureText()
{
    // The 24 is built into the 0x18 prefix of SIGNATURE_BYTES and into the 25 that HEADER_BYTES
    // starts with. If the text changed length, every offset patched by the later tests would be
    // wrong; this test runs first and names the reason.
    QCOMPARE(strlen(MAP_SIGNATURE), size_t(24));
}

void tst_MapFile::emptyMapBytes_data()
{
    QTest::addColumn<uint32_t>("background");
    QTest::addColumn<int>("zoom");
    QTest::newRow("white at divisor 1") << uint32_t(0xFFFFFF) << 1;
    // Blue is C0, green FF and red FF, so the stored bytes are FF FF C0 00. The unequal bytes
    // would reveal a swapped colour order, which white cannot.
    QTest::newRow("light yellow at divisor 8") << uint32_t(0xC0FFFF) << 8;
}

void tst_MapFile::emptyMapBytes()
{
    QFETCH(uint32_t, background);
    QFETCH(int, zoom);
    CMapCanvas canvas;
    canvas.SetBackgroundColor(background);
    canvas.SetZoom(zoom);

    // The expected file adds up to 25 + 44 + 12 = 81 bytes, which is HEADER_BYTES: an empty map is
    // nothing but the header.
    QByteArray expected = SIGNATURE_BYTES;
    expected += QByteArray::fromHex("2c000000"     // length 44
                                    "00000000"     // flags
                                    "01000000"     // show normal
                                    "ffffffff"     // minimised position x
                                    "ffffffff"     //   y
                                    "ffffffff"     // maximised position x
                                    "ffffffff"     //   y
                                    "0a000000"     // normal rectangle left 10
                                    "14000000"     //   top 20
                                    "9a010000"     //   right 410
                                    "40010000");   //  bottom 320
    expected += Le32(0);                           // no objects
    expected += Le32(background);                  // 0x00BBGGRR
    expected += Le32(static_cast<uint32_t>(zoom)); // the divisor in effect
    QCOMPARE(Save(canvas), expected);
    // Saving must not leave the canvas at another divisor than the one it was showing.
    QCOMPARE(canvas.GetZoom(), zoom);
}

void tst_MapFile::roundTripEveryKind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("every.ksm")).toStdString();

    CMapCanvas canvas;
    canvas.SetBackgroundColor(0x804020);
    BuildEveryKind(canvas);
    // Taken before saving, so the comparison further down also fails if saving itself alters the
    // objects it writes.
    const std::vector<QByteArray> records = Records(canvas);
    std::string error;
    QVERIFY2(SaveMapFile(path, canvas.Model(), SamplePlacement(), &error), error.c_str());

    CMapCanvas read;
    // Set beforehand so that the later check for 0 proves that loading clears the flag, and does
    // not just find a new canvas's initial state.
    read.SetModified(1);
    CFramePlacement placement{};
    QCOMPARE(LoadMapFile(path, read.Model(), placement, &error), MapReadResult::Ok);
    QVERIFY(memcmp(placement.words, SamplePlacement().words, sizeof placement.words) == 0);
    QCOMPARE(read.GetBackgroundColor(), 0x804020u);
    QCOMPARE(read.GetZoom(), 1);
    QCOMPARE(read.IsModified(), 0);
    QCOMPARE(read.GetObjectCount(), 8);
    QCOMPARE(Records(read), records);

    // Records leave out the type code, so the kinds are checked on their own.
    const int32_t types[] = {MAPOBJ_LINE, MAPOBJ_ARROW, MAPOBJ_RECT, MAPOBJ_CIRCLE,
                             MAPOBJ_TEXT, MAPOBJ_TEXT,  MAPOBJ_HOST, MAPOBJ_GROUP};
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(read.GetObjectAt(i)->GetType(), types[i]);
        // The owner is a pointer set up while reading, not something the file could hold, so
        // comparing records would not notice a missing one.
        QCOMPARE(read.GetObjectAt(i)->GetOwner(), static_cast<IMapOwner *>(&read.Model()));
    }

    // From here on, fields are checked by name. Equal records cannot show that Serialize leaves a
    // field out, since it would then be absent from both sides.
    const auto *arrow = static_cast<CMapArrow *>(read.GetObjectAt(1));
    QCOMPARE(arrow->GetRect(), CoordRect(240, 160, 40, 120));
    QCOMPARE(arrow->m_nHeadPlacement, ARROW_HEAD_BOTH);

    const auto *text = static_cast<CMapText *>(read.GetObjectAt(4));
    QCOMPARE(text->m_strText, std::string("Server room"));
    QVERIFY(text->m_pFont);
    QCOMPARE(text->m_pFont->m_nHeight, -13); // pixel height: the negative convention
    QCOMPARE(text->m_pFont->m_nWeight, 700);
    QCOMPARE(text->m_pFont->m_nEscapement, 900);
    const QFont font = text->m_pFont->GetFont();
    QCOMPARE(font.pixelSize(), 13);
    QCOMPARE(font.weight(), QFont::Bold);
    QVERIFY(font.italic() && font.underline() && font.strikeOut());
    QCOMPARE(font.family(), QStringLiteral("DejaVu Sans"));

    const CDeviceItem *device = read.GetObjectAt(6)->GetDevice();
    QVERIFY(device);
    QCOMPARE(device->m_strHostName, std::string("alpha"));
    QCOMPARE(device->m_strCommunity, std::string("public"));
    QCOMPARE(device->m_timeStatusSince, 1700000000);
    QCOMPARE(device->GetServiceCount(), 2);
    QCOMPARE(device->GetService(1)->m_nPort, 80);
    QCOMPARE(device->GetService(1)->m_strLastUp, std::string("2026-12-18, 10:00:00"));
    QCOMPARE(device->GetSnmpObjectCount(), 1);
    QCOMPARE(std::string(device->GetSnmpObject(0)->szOid), std::string("1.3.6.1.2.1.2.2.1.10.1"));
    QCOMPARE(device->GetSnmpObject(0)->fMinimum, 2.5f);
    QCOMPARE(device->GetSnmpObject(0)->fMaximum, 90.0f);

    // The nesting comes back as it was: outer (host beta, inner (rectangle, host gamma)).
    const auto *outer = static_cast<CMapGroup *>(read.GetObjectAt(7));
    QCOMPARE(outer->GetChildCount(), 2);
    QCOMPARE(outer->m_strCentreName, std::string("beta"));
    QCOMPARE(outer->GetChild(0)->GetDevice()->m_strHostName, std::string("beta"));
    QCOMPARE(outer->GetChild(1)->GetType(), MAPOBJ_GROUP);
    const auto *inner = static_cast<CMapGroup *>(outer->GetChild(1));
    QCOMPARE(inner->GetChildCount(), 2);
    QCOMPARE(inner->GetChild(0)->GetType(), MAPOBJ_RECT);
    QCOMPARE(inner->GetChild(1)->GetDevice()->m_strHostName, std::string("gamma"));
    // Objects two groups deep must be owned by the map as well, not just those at the top level.
    QCOMPARE(inner->GetChild(1)->GetOwner(), static_cast<IMapOwner *>(&read.Model()));

    // Saving what was read gives the same file.
    QCOMPARE(Save(read), ReadWhole(QString::fromStdString(path)));
}

void tst_MapFile::countsAndSelection()
{
    CMapCanvas canvas;
    BuildEveryKind(canvas);
    canvas.AppendObject(NewHost(nullptr, CoordRect(16, 320, 48, 352))); // a host with no device
    // Two selected objects: the front-layer host wins over the back-layer rectangle before it.
    canvas.GetObjectAt(2)->SetSelected(1);
    // Selecting the objects directly leaves two marked in the saved bytes, so it is up to reading
    // to settle on one.
    canvas.GetObjectAt(6)->SetSelected(1);
    const QByteArray bytes = Save(canvas);

    CMapCanvas read;
    // The spy has to exist before loading, because the signal is emitted during it. A count of 1
    // below means listeners hear of the final choice only, not of each selected object as it is
    // read.
    QSignalSpy selection(&read, &CMapCanvas::SelectionChanged);
    QCOMPARE(Load(bytes, read), MapReadResult::Ok);
    // Hosts at every depth count; the next identifier lies above the highest (12, in a group).
    QCOMPARE(read.GetHostCount(), 4);
    QCOMPARE(read.GetNextDeviceIdValue(), 13);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(selection.at(0).at(0).value<CMapObject *>(), read.GetObjectAt(6));
    QCOMPARE(read.GetObjectAt(6)->IsSelected(), 1);
    QCOMPARE(read.GetObjectAt(2)->IsSelected(), 0);
    // The used extent encloses every object read.
    QCOMPARE(read.GetUsedExtent(), CoordRect(0, 0, 576, 408));
}

void tst_MapFile::savedAtZoom4()
{
    CMapCanvas reference;
    BuildEveryKind(reference);
    const QByteArray atZoom1 = Save(reference);

    CMapCanvas canvas;
    canvas.SetClientSize(QSize(640, 480));
    BuildEveryKind(canvas);
    canvas.SetZoom(4);
    // Kept from before the save, to show afterwards that the zoomed geometry came back unchanged.
    const std::vector<CoordRect> onScreen = Rects(canvas);
    QCOMPARE(onScreen[6], CoordRect(76, 50, 84, 58)); // the host square at a quarter

    // The file holds the divisor-1 coordinates; only the divisor word tells the zoom.
    QByteArray expected = atZoom1;
    // The divisor is the last header word, bytes 77 to 80. All other bytes must equal the save at
    // divisor 1, which works because the coordinates divide evenly: 304 is shown as 304 / 4 = 76,
    // and 76 * 4 is 304 again.
    expected.replace(HEADER_BYTES - 4, 4, Le32(4));
    QCOMPARE(Save(canvas), expected);
    QCOMPARE(canvas.GetZoom(), 4);
    QCOMPARE(Rects(canvas), onScreen);

    CMapCanvas read;
    read.SetClientSize(QSize(640, 480));
    QCOMPARE(Load(expected, read), MapReadResult::Ok);
    QCOMPARE(read.GetZoom(), 4);
    QCOMPARE(Rects(read), onScreen);
    const auto *inner =
        static_cast<CMapGroup *>(static_cast<CMapGroup *>(read.GetObjectAt(7))->GetChild(1));
    // Zoom reaches objects two groups deep: (408, 304, 456, 352) divided by 4.
    QCOMPARE(inner->GetChild(0)->GetRect(), CoordRect(102, 76, 114, 88));
    QCOMPARE(inner->GetChild(0)->GetZoom(), 4);
}

namespace {

// The geometry of an object and, for groups, of their children at any depth.
void CollectRects(const CMapObject *object, std::vector<CoordRect> &rects)
{
    // A group comes before its children, and these in their stored order, so lists taken from
    // equal maps match position by position.
    rects.push_back(object->GetRect());
    if (object->GetType() == MAPOBJ_GROUP) {
        for (const CMapObject *child : static_cast<const CMapGroup *>(object)->m_children)
            CollectRects(child, rects);
    }
}

std::vector<CoordRect> AllRects(const CMapCanvas &canvas)
{
    std::vector<CoordRect> rects;
    for (const CMapObject *object : canvas.Objects())
        CollectRects(object, rects);
    return rects;
}

} // namespace

void tst_MapFile::savedWhileScrolled()
{
    CMapCanvas canvas;
    // Smaller than the map, which reaches 576 by 408, so there is room to scroll by 100 and 60. A
    // scroll bar clamps values beyond its range, and a larger client area could leave the map
    // unscrolled.
    canvas.SetClientSize(QSize(400, 300));
    BuildEveryKind(canvas);
    const std::vector<CoordRect> atOrigin = AllRects(canvas);
    const std::vector<QByteArray> records = Records(canvas);

    canvas.HorizontalScrollBar()->setValue(100);
    canvas.VerticalScrollBar()->setValue(60);
    // Scrolling moves the objects themselves: 16 - 100 = -84, 16 - 60 = -44, 200 - 100 = 100 and
    // 96 - 60 = 36. Saving has to undo this shift, or the file would hold positions that depend on
    // the view.
    QCOMPARE(canvas.GetObjectAt(0)->GetRect(), CoordRect(-84, -44, 100, 36));
    const QByteArray bytes = Save(canvas);
    // Saving leaves the map scrolled to its top-left corner.
    QCOMPARE(canvas.GetScrollPosX(), 0);
    QCOMPARE(canvas.GetScrollPosY(), 0);
    QCOMPARE(canvas.HorizontalScrollBar()->value(), 0);
    QCOMPARE(canvas.VerticalScrollBar()->value(), 0);
    QCOMPARE(AllRects(canvas), atOrigin);

    CMapCanvas read;
    read.SetClientSize(QSize(400, 300));
    QCOMPARE(Load(bytes, read), MapReadResult::Ok);
    QCOMPARE(read.GetScrollPosX(), 0);
    QCOMPARE(AllRects(read), atOrigin);
    // Records hold the unscrolled geometry; a group's common rectangle is where it stood before
    // its last move, which scrolling is, so groups are compared by their geometry above.
    for (int i = 0; i < read.GetObjectCount(); ++i) {
        if (read.GetObjectAt(i)->GetType() != MAPOBJ_GROUP)
            QCOMPARE(Record(read.GetObjectAt(i)), records[static_cast<size_t>(i)]);
    }
}

void tst_MapFile::textWithoutFont()
{
    CMapCanvas canvas;
    auto *text = NewBox<CMapText>(CoordRect(8, 8, 80, 32));
    text->m_strText = "plain";
    canvas.AppendObject(text);
    const QByteArray bytes = Save(canvas);
    // A record of zeros with an empty face name: 10 bytes, two int32 and the empty text.
    QByteArray font(1 + 1 + 4 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 4 + 1, '\0');
    // The text is the only object and its font closes the record, so these 25 zero bytes must be
    // the very end of the file.
    QVERIFY(bytes.endsWith(font));

    CMapCanvas read;
    QCOMPARE(Load(bytes, read), MapReadResult::Ok);
    const auto *back = static_cast<CMapText *>(read.GetObjectAt(0));
    // The object that went out without a font comes back with one. It equals a default CMapFont,
    // and the QFont made from it has the application's default family and size, so an all-zero
    // record is a usable font.
    QVERIFY(back->m_pFont);
    QCOMPARE(*back->m_pFont, CMapFont());
    const QFont made = back->m_pFont->GetFont();
    QCOMPARE(made.family(), QFont().family());
    QCOMPARE(made.pointSizeF(), QFont().pointSizeF());
}

void tst_MapFile::signatureMismatch_data()
{
    QTest::addColumn<QByteArray>("content");
    // The length byte is right and 24 characters follow, so only comparing the text itself can
    // reject this one.
    QTest::newRow("another 24-character text")
        << QByteArray("\x18Kastrel Log Document 1.0") + QByteArray(60, '\x01');
    // Begins with the whole signature but announces 25 characters (0x19), so a check that compared
    // only the first 24 would wrongly accept it.
    QTest::newRow("the signature with a longer prefix")
        << QByteArray("\x19") + QByteArray(MAP_SIGNATURE) + "X" + QByteArray(60, '\0');
    // The first byte, 'h', reads as a length of 104, more than the 26 bytes that follow it. The
    // expected answer is still a mismatch, not damage.
    QTest::newRow("plain text file") << QByteArray("hosts:\n127.0.0.1 localhost\n");
}

void tst_MapFile::signatureMismatch()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.ksm"));
    QVERIFY(WriteWhole(path, content));
    const QDateTime modified = QFileInfo(path).lastModified();

    CMapCanvas canvas;
    canvas.AppendObject(NewBox<CMapRect>(CoordRect(8, 8, 16, 16))); // replaced by the read
    // Filled with real values so that the zero length checked below shows that the failed load
    // cleared it.
    CFramePlacement placement = SamplePlacement();
    std::string error;
    QCOMPARE(LoadMapFile(path.toStdString(), canvas.Model(), placement, &error),
             MapReadResult::SignatureMismatch);
    QCOMPARE(canvas.GetObjectCount(), 0);
    QCOMPARE(canvas.IsModified(), 0);
    QCOMPARE(canvas.GetHostCount(), 0);
    QCOMPARE(placement.words[0], 0u); // nothing to apply
    QCOMPARE(ReadWhole(path), content);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
}

void tst_MapFile::truncatedAnywhere()
{
    CMapCanvas canvas;
    auto *line = new CMapLine;
    line->SetRect(CoordRect(8, 8, 64, 40));
    canvas.AppendObject(line);
    canvas.AppendObject(NewHost(FullDevice(), CoordRect(96, 8, 128, 40)));
    auto *group = NewBox<CMapGroup>(CoordRect(8, 64, 120, 120));
    group->m_bGrouped = 1;
    group->AddChild(NewBox<CMapRect>(CoordRect(16, 72, 40, 96)));
    group->AddChild(NewHost(NewDevice("delta", 2), CoordRect(64, 72, 96, 104)));
    canvas.AppendObject(group);
    auto *text = NewBox<CMapText>(CoordRect(8, 140, 80, 160));
    text->m_strText = "end";
    canvas.AppendObject(text);
    const std::vector<QByteArray> records = Records(canvas);
    const QByteArray whole = Save(canvas);

    // Where each object's record ends in the file.
    std::vector<int> ends;
    // Objects start right after the header, each as a 4-byte type code followed by its record. The
    // comparison with the file size below confirms that nothing else lies between or after them.
    int offset = HEADER_BYTES;
    for (const QByteArray &record : records) {
        offset += 4 + static_cast<int>(record.size());
        ends.push_back(offset);
    }
    QCOMPARE(offset, whole.size());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.ksm"));
    // Runs from the empty file to one byte short of the whole. A cut exactly between two objects
    // counts as damage too, because the header's object count promises more than the file holds.
    for (int cut = 0; cut < whole.size(); ++cut) {
        const QByteArray part = whole.left(cut);
        CMapCanvas read;
        std::string error;
        MapReadResult result;
        // Every cut goes through the archive; a sample also through a file on disk, which
        // reading must leave as it was.
        if (cut % 17 == 0) {
            QVERIFY(WriteWhole(path, part));
            CFramePlacement placement{};
            result = LoadMapFile(path.toStdString(), read.Model(), placement, &error);
            QCOMPARE(ReadWhole(path), part);
        } else {
            result = Load(part, read, &error);
        }
        QVERIFY2(result == MapReadResult::Damaged, qPrintable(QString::number(cut)));
        QVERIFY(!error.empty());
        QCOMPARE(read.IsModified(), 0);
        // An object is kept only if its record ends at or before the cut. A cut inside the group's
        // second child therefore loses the whole group, first child included, and leaves the two
        // objects before it.
        const int complete = static_cast<int>(
            std::count_if(ends.begin(), ends.end(), [&](int end) { return end <= cut; }));
        QCOMPARE(read.GetObjectCount(), complete);
        for (int i = 0; i < complete; ++i)
            QCOMPARE(Record(read.GetObjectAt(i)), records[static_cast<size_t>(i)]);
    }
    // The uncut bytes load without complaint, so the failures above come from the cutting alone.
    CMapCanvas read;
    QCOMPARE(Load(whole, read), MapReadResult::Ok);
}

void tst_MapFile::damagedInsideObject()
{
    CMapCanvas canvas;
    canvas.AppendObject(NewBox<CMapRect>(CoordRect(8, 8, 40, 40)));
    auto *group = NewBox<CMapGroup>(CoordRect(50, 50, 90, 90));
    group->AddChild(NewBox<CMapRect>(CoordRect(60, 60, 70, 70)));
    canvas.AppendObject(group);
    canvas.AppendObject(NewBox<CMapCircle>(CoordRect(100, 8, 140, 40)));
    QByteArray bytes = Save(canvas);
    // The group's child count (after type code, common part 32, box part 16, two flags 8)
    // claims two billion children.
    const int groupStart =
        HEADER_BYTES + 4 + static_cast<int>(Record(canvas.GetObjectAt(0)).size());
    // The count lies 4 + 32 + 16 + 8 = 60 bytes into the group's entry. Le32(0x7FFFFFFF) is the
    // largest positive int32, so a check for negative counts alone would let it through.
    bytes.replace(groupStart + 4 + 32 + 16 + 8, 4, Le32(0x7FFFFFFF));

    CMapCanvas read;
    std::string error;
    QCOMPARE(Load(bytes, read, &error), MapReadResult::Damaged);
    QCOMPARE(read.GetObjectCount(), 1); // the group is discarded; nothing after it is read
    QVERIFY(QString::fromStdString(error).contains(QStringLiteral("child count")));

    // A negative object count is damage before any object.
    QByteArray negative = Save(canvas);
    // The object count is the first of the last three header words, at byte 69. All bits set read
    // back as -1.
    negative.replace(HEADER_BYTES - 12, 4, Le32(0xFFFFFFFF));
    QCOMPARE(Load(negative, read, &error), MapReadResult::Damaged);
    // The canvas still held the rectangle from the load before, so 0 also shows that old contents
    // are dropped even when the new file is damaged.
    QCOMPARE(read.GetObjectCount(), 0);
}

// Each byte of a small map set to values that make counts, lengths and coordinates absurd:
// reading never crashes, and what it keeps can be painted and saved.
void tst_MapFile::corruptedBytes()
{
    CMapCanvas canvas;
    auto *line = new CMapLine;
    line->SetRect(CoordRect(8, 8, 64, 40));
    canvas.AppendObject(line);
    // A group with a full device and a text with a font puts counts, text lengths and coordinates
    // at several depths within reach of the loop below.
    auto *group = NewBox<CMapGroup>(CoordRect(8, 64, 200, 200));
    group->AddChild(NewHost(FullDevice(), CoordRect(96, 72, 128, 104)));
    auto *text = NewBox<CMapText>(CoordRect(16, 120, 80, 140));
    text->m_strText = "t";
    text->m_pFont = std::make_unique<CMapFont>(QFont());
    group->AddChild(text);
    canvas.AppendObject(group);
    const QByteArray whole = Save(canvas);

    QImage image(200, 200, QImage::Format_RGB32);
    for (int at = 0; at < whole.size(); ++at) {
        // In the top byte of an int32, FF and 80 make the value negative and 7F makes it huge; in
        // a length byte they stand for 255, 128 and 127.
        for (char value : {'\xFF', '\x80', '\x7F'}) {
            QByteArray bytes = whole;
            bytes[at] = value;
            CMapCanvas read;
            std::string error;
            const MapReadResult result = Load(bytes, read, &error);
            // Many altered bytes still make a valid map, such as one in a colour, so no particular
            // result is required. CannotOpen is left out because no file is opened here.
            QVERIFY(result == MapReadResult::Ok || result == MapReadResult::Damaged ||
                    result == MapReadResult::SignatureMismatch);
            QPainter painter(&image);
            read.PaintMap(&painter, image.rect());
            painter.end();
            // The bytes are not looked at. The point is that saving gets through whatever the
            // damaged map left in the canvas, after painting has done the same.
            Save(read);
        }
    }
}

void tst_MapFile::unknownTypeCodesSkipped()
{
    CMapCanvas source;
    auto *line = new CMapLine;
    line->SetRect(CoordRect(8, 8, 64, 40));
    auto *host = NewHost(NewDevice("echo", 4), CoordRect(96, 8, 128, 40));
    auto *group = NewBox<CMapGroup>(CoordRect(8, 64, 120, 120));
    const QByteArray lineRecord = Record(line);
    // Taken while the host stands alone, to be spliced in below as the group's child and compared
    // again after reading.
    const QByteArray hostRecord = Record(host);
    group->AddChild(host);
    // The group's own parts, written without children, then children patched in by hand.
    const QByteArray groupRecord = Record(group);
    const int childCountAt = 32 + 16 + 8;
    // Keeps the first 56 bytes, everything before the child count, so that the count, the children
    // and the centre name can be written by hand.
    QByteArray groupParts = groupRecord.left(childCountAt);
    delete line;
    // These objects never reached a canvas, so the test deletes them. The host is not deleted
    // separately because it was handed to the group.
    delete group;

    QByteArray bytes = SIGNATURE_BYTES;
    for (uint32_t word : SamplePlacement().words)
        bytes += Le32(word);
    bytes += Le32(4);        // four objects, one of them unknown
    bytes += Le32(0xFFFFFF); // white
    bytes += Le32(1);        // divisor 1
    bytes += Le32(99);       // unknown: nothing more belongs to it
    bytes += Le32(MAPOBJ_LINE) + lineRecord;
    bytes += Le32(MAPOBJ_GROUP) + groupParts;
    bytes += Le32(2);                        // two children
    bytes += Le32(0);                        //   unknown code 0
    bytes += Le32(MAPOBJ_HOST) + hostRecord; //   the host
    // The size is given because QByteArray("\x00") would take the zero as the end of the string
    // and add nothing, which would leave the group without its name byte and shift the line after
    // it.
    bytes += QByteArray("\x00", 1);          // empty centre name
    bytes += Le32(MAPOBJ_LINE) + lineRecord;

    CMapCanvas read;
    std::string error;
    // An unknown code is no damage. It uses up one place in the count, so four entries give three
    // objects and two children give one, and reading goes on right behind the code.
    QCOMPARE(Load(bytes, read, &error), MapReadResult::Ok);
    QCOMPARE(read.GetObjectCount(), 3);
    QCOMPARE(read.GetObjectAt(0)->GetType(), MAPOBJ_LINE);
    QCOMPARE(read.GetObjectAt(1)->GetType(), MAPOBJ_GROUP);
    QCOMPARE(read.GetObjectAt(2)->GetType(), MAPOBJ_LINE);
    const auto *readGroup = static_cast<CMapGroup *>(read.GetObjectAt(1));
    QCOMPARE(readGroup->GetChildCount(), 1);
    QCOMPARE(Record(readGroup->GetChild(0)), hostRecord);
    QCOMPARE(read.GetHostCount(), 1);
    // One above the identifier 4 of the only host, which lies inside the group.
    QCOMPARE(read.GetNextDeviceIdValue(), 5);
}

void tst_MapFile::placementThroughSubWindow_data()
{
    QTest::addColumn<uint32_t>("show");
    QTest::addColumn<Qt::WindowStates>("state");
    QTest::newRow("normal") << SW_SHOWNORMAL << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("minimised") << SW_SHOWMINIMIZED << Qt::WindowStates(Qt::WindowMinimized);
    QTest::newRow("maximised") << SW_SHOWMAXIMIZED << Qt::WindowStates(Qt::WindowMaximized);
}

void tst_MapFile::placementThroughSubWindow()
{
    QFETCH(uint32_t, show);
    QFETCH(Qt::WindowStates, state);
    QMdiArea area;
    area.resize(800, 600);
    QMdiSubWindow *frame = area.addSubWindow(new QWidget);
    area.show();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    CFramePlacement placement = SamplePlacement();
    // Word 2 alone tells the three rows apart; the normal rectangle is the same in each.
    placement.words[2] = show;
    ApplyPlacement(frame, placement);
    // The mask drops other state bits, such as the one for an active window, which have no part in
    // the placement.
    QCOMPARE(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), state);
    if (state == Qt::WindowNoState)
        QCOMPARE(frame->geometry(), QRect(10, 20, 400, 300));

    const CFramePlacement back = PlacementFromSubWindow(frame);
    QCOMPARE(back.words[0], 44u);
    QCOMPARE(back.words[2], show);
    // The normal rectangle survives a minimised or maximised frame.
    QCOMPARE(back.words[7], 10u);
    QCOMPARE(back.words[8], 20u);
    QCOMPARE(back.words[9], 410u);
    QCOMPARE(back.words[10], 320u);

    // Restoring returns to the normal rectangle, and a later placement sees the move.
    frame->showNormal();
    QCOMPARE(frame->geometry(), QRect(10, 20, 400, 300));
    frame->move(30, 40);
    // Moved while normal and maximised afterwards, so the placement must report the position 30,
    // 40 from before maximising and not the enlarged geometry.
    frame->showMaximized();
    const CFramePlacement moved = PlacementFromSubWindow(frame);
    QCOMPARE(moved.words[2], SW_SHOWMAXIMIZED);
    QCOMPARE(moved.words[7], 30u);
    QCOMPARE(moved.words[8], 40u);
}

void tst_MapFile::placementFromDamagedRecord()
{
    QMdiArea area;
    area.resize(800, 600);
    QMdiSubWindow *frame = area.addSubWindow(new QWidget);
    // Differs from the rectangle in SamplePlacement, so a placement applied by mistake would show.
    frame->setGeometry(50, 60, 200, 100);
    area.show();
    frame->show();

    CFramePlacement wrongLength = SamplePlacement();
    // With a length other than 44 the whole record is ignored, the show state included: the frame
    // neither moves nor becomes maximised.
    wrongLength.words[0] = 40;
    wrongLength.words[2] = SW_SHOWMAXIMIZED;
    ApplyPlacement(frame, wrongLength);
    QCOMPARE(frame->geometry(), QRect(50, 60, 200, 100));
    QVERIFY(!frame->isMaximized());

    CFramePlacement absurd = SamplePlacement();
    // The length is right this time, but the width would be 2147483647 - 10. The frame keeps its
    // geometry and is not clamped to some nearer size.
    absurd.words[9] = 0x7FFFFFFF; // right edge far beyond any screen
    ApplyPlacement(frame, absurd);
    QCOMPARE(frame->geometry(), QRect(50, 60, 200, 100));
}

void tst_MapFile::saveReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.ksm"));
    CMapCanvas canvas;
    BuildEveryKind(canvas);
    std::string error;
    QVERIFY(SaveMapFile(path.toStdString(), canvas.Model(), SamplePlacement(), &error));
    // Readable by the group and closed to others, a choice the next save has to carry over to the
    // file it puts in place.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    CMapCanvas small;
    small.AppendObject(NewBox<CMapRect>(CoordRect(8, 8, 16, 16)));
    QVERIFY(SaveMapFile(path.toStdString(), small.Model(), SamplePlacement(), &error));
    // The new map is far smaller than the old one, so any tail left of the old content would make
    // the bytes differ.
    QCOMPARE(ReadWhole(path), Save(small));
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions(QFile::ReadGroup));
    // Nothing but the map may remain in the folder, neither a temporary file nor a backup.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("map.ksm")});
}

void tst_MapFile::saveIntoReadOnlyFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("maps"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/map.ksm");
    CMapCanvas canvas;
    BuildEveryKind(canvas);
    std::string error;
    QVERIFY(SaveMapFile(path.toStdString(), canvas.Model(), SamplePlacement(), &error));
    const QByteArray old = ReadWhole(path);

    // Without write permission no entry can be created or renamed in the folder, though the map
    // file itself stays writable. Saving has to fail here and must not fall back to overwriting
    // the file in place.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Declared after dir and so run before its destructor, which makes the folder writable again
    // in time for QTemporaryDir to delete it. It also runs when QSKIP or a failed check leaves the
    // function early.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // The file-permission override of root goes, so the read-only folder is one for us too.
    CDroppedCapabilities noOverride({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
    // Tries out whether the folder really refuses new files. If one can still be created, the
    // failure expected below would not occur, so the test is skipped rather than reported as
    // failed.
    QFile probe(folder + QStringLiteral("/probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QSKIP("the folder stays writable for this process");
    }

    CMapCanvas other;
    other.AppendObject(NewBox<CMapRect>(CoordRect(8, 8, 16, 16)));
    // Cleared so that the message checked below can only come from this save.
    error.clear();
    QVERIFY(!SaveMapFile(path.toStdString(), other.Model(), SamplePlacement(), &error));
    QVERIFY(QString::fromStdString(error).contains(QStringLiteral("cannot be saved")));
    QCOMPARE(ReadWhole(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("map.ksm")});
}

void tst_MapFile::loadMissingFile()
{
    QTemporaryDir dir;
    CMapCanvas canvas;
    // Starts with a valid length, so the 0 checked below shows that a file that cannot be opened
    // clears the placement as well.
    CFramePlacement placement = SamplePlacement();
    std::string error;
    QCOMPARE(LoadMapFile(dir.filePath(QStringLiteral("none.ksm")).toStdString(), canvas.Model(),
                         placement, &error),
             MapReadResult::CannotOpen);
    QCOMPARE(canvas.GetObjectCount(), 0);
    QCOMPARE(placement.words[0], 0u);
    // The path is now the folder itself. Linux lets a directory be opened for reading, so a
    // successful open alone does not prove that there is a file to read.
    QCOMPARE(LoadMapFile(dir.path().toStdString(), canvas.Model(), placement, &error),
             MapReadResult::CannotOpen);
}

// Supplies main, with the application object that the widgets need. The moc output is included at
// the end because a class with Q_OBJECT defined in a source file needs it in the same translation
// unit.
QTEST_MAIN(tst_MapFile)
#include "tst_mapfile.moc"
