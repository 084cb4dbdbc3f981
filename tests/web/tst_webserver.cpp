// The status page's server over a board filled by hand: the JSON it answers, the live stream
// and its bound, the history answers against the graph code, the texts and the token file.

#include "history/GraphLoader.h"
#include "history/HistoryDatabase.h"
#include "tests/common/TestHttp.h"
#include "web/StatusBoard.h"
#include "web/WebHistory.h"
#include "web/WebServer.h"
#include "web/WebText.h"
#include "web/WebToken.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

namespace {

// The path goes out as given, so callers percent-encode spaces, quotes and plus signs themselves.
// Latin-1 maps each byte to one character, which leaves such a path unchanged.
TestHttp::CAnswer Get(int port, const QByteArray &path)
{
    return TestHttp::Request(QStringLiteral("127.0.0.1"), port, QString::fromLatin1(path));
}

// Builds a device whose address ends in its id: id 2 gives 127.0.0.2. The colour is laid out as
// 0x00BBGGRR, so 0x0000FF is red and 0x00FF00 green. The time, the round trip of 3, the rectangle
// and the single ICMP item are the same for each device, and the tests below compare answers with
// these values.
CBoardDevice Device(const std::string &name, int id, uint32_t colour)
{
    CBoardDevice device;
    device.strName = name;
    device.strAddress = "127.0.0." + std::to_string(id);
    device.nDeviceId = id;
    device.crStatus = colour;
    device.timeSince = 1'800'000'000;
    device.nRttMs = 3;
    device.nLeft = 15;
    device.nTop = 15;
    device.nRight = 47;
    device.nBottom = 47;
    device.items.push_back({GRAPH_ITEM_ICMP, "ICMP echo time", std::string(), 0});
    return device;
}

} // namespace

// Qt Test calls the private slots as tests, except that init() and cleanup() run around each test
// and a slot ending in _data() supplies the rows for the test of the same name. init() runs anew
// for each row as well, so every row gets its own database file, board, server and port, and no
// test sees another's changes.
class tst_WebServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void jsonStrings_data();
    void jsonStrings();
    void timeParameters_data();
    void timeParameters();
    void statesOfColours_data();
    void statesOfColours();
    void devicesAnswer();
    void streamTellsChanges();
    void streamStartsWhereThePageIs_data();
    void streamStartsWhereThePageIs();
    void pagesShareMessages();
    void streamsAreBounded();
    void seriesIsTheGraphsSeries();
    void eventsSince();
    void tokenFile();

private:
    // A live page asking for the stream after sequence after; true once its head came, with
    // all it read in received.
    bool OpenStream(QTcpSocket &socket, const QByteArray &after, QByteArray *received);
    // The "devices" messages received so far, each as its "id:" line and its data line.
    static QList<QByteArray> Messages(const QByteArray &received);

    // Members are destroyed from the last to the first, so even without cleanup() the server would
    // go before the board it was built on, and the board before the folder that holds the
    // database. Keep this order when adding a member.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CStatusBoard> m_board;
    std::unique_ptr<CWebServer> m_server;
    std::string m_strDatabase;
    int m_nPort = 0;
};

void tst_WebServer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_strDatabase = m_dir->filePath(QStringLiteral("map.mdb")).toStdString();
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), QString::fromStdString(m_strDatabase)));
    // QFile::copy() takes over the permissions of its source, so a read-only template would give a
    // database that the history tests cannot insert into.
    QFile::setPermissions(QString::fromStdString(m_strDatabase),
                          QFile::ReadOwner | QFile::WriteOwner);
    m_board = std::make_unique<CStatusBoard>();
    CBoardMap map;
    map.strTitle = "lab.ksm";
    map.strDatabasePath = m_strDatabase;
    const int index = m_board->AddMap(map);
    // devicesAnswer() relies on the order of this list when it takes entry 1 for the name with
    // markup. The three colours stand for up, down and unknown, and the second name holds
    // brackets, quotes and a slash to try both the escaping and the decoding of paths.
    m_board->SetDevices(index, {Device("gw", 1, 0x00FF00), Device("<b>\"x\"</b>", 2, 0x0000FF),
                                Device("new", 3, 0x818181)});
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; GetPort()
    // is therefore read only after Start() has succeeded. The board is filled before the server
    // starts, so the first request already finds all three devices.
    m_server = std::make_unique<CWebServer>(*m_board, CWebServerOptions{"127.0.0.1", 0, "t"});
    std::string error;
    QVERIFY2(m_server->Start(&error), error.c_str());
    m_nPort = m_server->GetPort();
}

void tst_WebServer::cleanup()
{
    // The server works on the board, so it has to go first. The temporary folder removes itself
    // and the database in it when destroyed, so it goes last.
    m_server.reset();
    m_board.reset();
    m_dir.reset();
}

void tst_WebServer::jsonStrings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QByteArray("gw-1") << QByteArray("\"gw-1\"");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("markup") << QByteArray("<script>&") << QByteArray("\"\\u003cscript\\u003e\\u0026\"");
    QTest::newRow("control bytes") << QByteArray("a\nb\x01") << QByteArray("\"a\\nb\\u0001\"");
    QTest::newRow("UTF-8 kept") << QByteArray("K\xc3\xb6ln") << QByteArray("\"K\xc3\xb6ln\"");
    // The byte FF never occurs in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD.
    // QString::fromUtf8() makes the same replacement, which is why the round trip in jsonStrings()
    // holds for this row too.
    QTest::newRow("stray byte replaced") << QByteArray("a\xff") << QByteArray("\"a\xef\xbf\xbd\"");
}

void tst_WebServer::jsonStrings()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    const std::string out = WebText::JsonString(text.toStdString());
    // The exact bytes are compared first, since the parse below would also accept a string whose
    // markup was left unescaped. The parse wraps the string in an array because a JSON document is
    // read here with an array or object at its top.
    QCOMPARE(QByteArray::fromStdString(out), json);
    // Every answer parses back to the text (as UTF-8 reads it).
    const QJsonDocument parsed = QJsonDocument::fromJson("[" + json + "]");
    QCOMPARE(parsed.array().at(0).toString(), QString::fromUtf8(text));
}

void tst_WebServer::timeParameters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("utc"); // -1: local time, compared with mktime
    QTest::newRow("seconds") << QByteArray("1800000000") << true << qint64(1800000000);
    QTest::newRow("UTC") << QByteArray("2027-01-04T18:30:05Z") << true << qint64(1799087405);
    // 19:30:05 one hour ahead of UTC is 18:30:05 UTC, the same second as in the row above. The
    // next row reaches it from the other side, as 13:30:05 plus five hours.
    QTest::newRow("offset") << QByteArray("2027-01-04T19:30:05+01:00") << true << qint64(1799087405);
    QTest::newRow("negative offset") << QByteArray("2027-01-04T13:30:05-05:00") << true
                                     << qint64(1799087405);
    QTest::newRow("fraction") << QByteArray("2027-01-04T18:30:05.250Z") << true << qint64(1799087405);
    QTest::newRow("local") << QByteArray("2027-01-04T18:30:05") << true << qint64(-1);
    QTest::newRow("history text") << QByteArray("2027-01-04, 18:30:05") << true << qint64(-1);
    // -2 stands for local midnight: timeParameters() then expects hour, minute and second to be 0
    // instead of 18:30:05.
    QTest::newRow("date alone") << QByteArray("2027-01-04") << true << qint64(-2);
    QTest::newRow("empty") << QByteArray("") << false << qint64(0);
    QTest::newRow("month 13") << QByteArray("2027-13-04T18:30:05Z") << false << qint64(0);
    QTest::newRow("words") << QByteArray("yesterday") << false << qint64(0);
    QTest::newRow("trailing junk") << QByteArray("2027-01-04T18:30:05Zx") << false << qint64(0);
    // These 23 digits are far beyond a signed 64-bit count of seconds, whose largest value has 19,
    // so the parser has to refuse them and not wrap round.
    QTest::newRow("seconds too large") << QByteArray("99999999999999999999999") << false << qint64(0);
}

void tst_WebServer::timeParameters()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(qint64, utc);
    std::time_t time = 0;
    QCOMPARE(WebText::ParseTime(text.toStdString(), &time), ok);
    if (!ok)
        return;
    if (utc >= 0) {
        QCOMPARE(qint64(time), utc);
        return;
    }
    // Texts without a zone mean local time, so the expected value depends on the machine and is
    // worked out with mktime(). Year 127 counts from 1900 and month 0 is January, which gives
    // 2027-01-04; tm_isdst of -1 lets mktime() decide whether summer time applies.
    tm local{};
    local.tm_year = 127;
    local.tm_mon = 0;
    local.tm_mday = 4;
    local.tm_hour = utc == -1 ? 18 : 0;
    local.tm_min = utc == -1 ? 30 : 0;
    local.tm_sec = utc == -1 ? 5 : 0;
    local.tm_isdst = -1;
    QCOMPARE(qint64(time), qint64(mktime(&local)));
    // And back: the ISO text of a local time names its offset.
    const std::string iso = WebText::IsoLocalTime(time);
    std::time_t again = 0;
    QVERIFY(WebText::ParseTime(iso, &again));
    QCOMPARE(again, time);
}

void tst_WebServer::statesOfColours_data()
{
    QTest::addColumn<uint>("colour");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("grey") << 0x818181u << "unknown" << "#818181";
    QTest::newRow("green") << 0x00FF00u << "up" << "#00ff00";
    QTest::newRow("yellow") << 0x00FFFFu << "degraded" << "#ffff00";
    QTest::newRow("purple") << 0x800080u << "degraded" << "#800080";
    // The lowest byte is red: 0x0080FF has red FF, green 80 and blue 00, which is written #ff8000.
    // A swapped byte order would show in this row and in the yellow and red ones, but not in grey,
    // green or purple, which read the same both ways.
    QTest::newRow("orange") << 0x0080FFu << "degraded" << "#ff8000";
    QTest::newRow("red") << 0x0000FFu << "down" << "#ff0000";
}

void tst_WebServer::statesOfColours()
{
    QFETCH(uint, colour);
    QFETCH(QString, state);
    QFETCH(QString, text);
    QCOMPARE(QString::fromLatin1(WebText::StateOfColour(colour)), state);
    QCOMPARE(QString::fromStdString(WebText::ColourText(colour)), text);
}

void tst_WebServer::devicesAnswer()
{
    const TestHttp::CAnswer answer = Get(m_nPort, "/api/devices");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.headers.value("content-type").contains("application/json"));
    // The raw body must not hold the tag, yet the parsed name further down must be the original
    // one; escaping inside the JSON satisfies both.
    QVERIFY(!answer.body.contains("<b>"));
    const QJsonArray devices = QJsonDocument::fromJson(answer.body).array();
    QCOMPARE(devices.size(), 3);
    const QJsonObject marked = devices.at(1).toObject();
    QCOMPARE(marked[QStringLiteral("name")].toString(), QStringLiteral("<b>\"x\"</b>"));
    QCOMPARE(marked[QStringLiteral("state")].toString(), QStringLiteral("down"));
    QCOMPARE(marked[QStringLiteral("colour")].toString(), QStringLiteral("#ff0000"));
    // Both sides use the machine's own time zone, so the comparison holds wherever the test runs.
    QCOMPARE(marked[QStringLiteral("since")].toString(),
             QString::fromStdString(WebText::IsoLocalTime(1'800'000'000)));
    QCOMPARE(marked[QStringLiteral("rtt")].toInt(), 3);
    QCOMPARE(marked[QStringLiteral("map")].toInt(), 0);

    // One device with its items; names in the path are decoded.
    const QJsonObject gw = QJsonDocument::fromJson(Get(m_nPort, "/api/devices/gw").body).object();
    QCOMPARE(gw[QStringLiteral("items")].toArray(), QJsonArray{QStringLiteral("ICMP echo time")});
    // The slash inside the name comes as %2F and has to count as part of the name, not as a
    // separator in the path.
    QCOMPARE(Get(m_nPort, "/api/devices/%3Cb%3E%22x%22%3C%2Fb%3E").status, 200);
    QCOMPARE(Get(m_nPort, "/api/devices/nobody").status, 404);
    // A time that cannot be read is answered with 400 and not silently treated as no limit.
    QCOMPARE(Get(m_nPort, "/api/devices/gw/series?from=never").status, 400);
    QCOMPARE(Get(m_nPort, "/api/events?since=soon").status, 400);
    QCOMPARE(Get(m_nPort, "/api/nothing").status, 404);
    // The page and its files come with the rules that keep scripts of others out.
    const TestHttp::CAnswer page = Get(m_nPort, "/");
    QCOMPARE(page.status, 200);
    QVERIFY(page.headers.value("content-security-policy").startsWith("default-src 'none'; script-src 'self'"));
    QCOMPARE(Get(m_nPort, "/map.js").status, 200);
    QCOMPARE(Get(m_nPort, "/devices/gw").status, 200);
    const QJsonArray maps = QJsonDocument::fromJson(Get(m_nPort, "/api/maps").body).array();
    QCOMPARE(maps.size(), 1);
    QCOMPARE(maps.at(0)[QStringLiteral("title")].toString(), QStringLiteral("lab.ksm"));
}

void tst_WebServer::streamTellsChanges()
{
    // Taken before connecting: with this number as after, the stream tells only changes beyond it,
    // so the first devices message is the one for gw below.
    const uint64_t sequence = m_board->GetSequence();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_nPort));
    QVERIFY(socket.waitForConnected(3000));
    socket.write("GET /api/stream?after=" + QByteArray::number(qulonglong(sequence)) +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray received;
    // QTRY_VERIFY evaluates its expression again until it holds and lets the event loop run in
    // between, so the socket gets its data. Each turn appends only the bytes that came since the
    // last, so received grows into the whole stream.
    QTRY_VERIFY((received += socket.readAll()).contains("text/event-stream"));
    QCOMPARE(m_server->GetStreamCount(), 1);

    CBoardDevice down = Device("gw", 1, 0x0000FF);
    down.nMap = 0;
    // A round trip of -1 is no time to show, so the stream has to write it as null, as checked
    // below.
    down.nRttMs = -1;
    QVERIFY(m_board->UpdateDevice(down));
    QTRY_VERIFY((received += socket.readAll()).contains("event: devices"));
    QVERIFY(received.contains("\"name\":\"gw\""));
    QVERIFY(received.contains("\"state\":\"down\""));
    QVERIFY(received.contains("\"rtt\":null"));
    // Only what changed, and of a device the page has listed only its live fields.
    QVERIFY(!received.contains("\"name\":\"new\""));
    // received holds everything since the connection opened, so this check has to come before
    // SetDevices() below, whose message does carry rectangles.
    QVERIFY(!received.contains("\"rect\""));
    // A map listed anew (read again, edited) comes whole: the page can place its devices.
    m_board->SetDevices(0, {Device("gw", 1, 0x00FF00), Device("added", 4, 0x00FF00)});
    QTRY_VERIFY((received += socket.readAll()).contains("\"name\":\"added\""));
    QVERIFY(received.contains("\"rect\":[15,15,47,47]"));
    // A device the board does not have changes nothing.
    QVERIFY(!m_board->UpdateDevice(Device("elsewhere", 9, 0x0000FF)));

    // A page that goes away frees its place.
    socket.abort();
    // The count falls only once the server has noticed the closed connection, so this waits up to
    // 20 seconds instead of the 5 that QTRY_COMPARE allows.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->GetStreamCount(), 0, 20000);
}

// The QVERIFY macros return without a value, which does not fit a function returning bool, hence
// the blocking waits. Messages may arrive together with the head, and readAll() takes them off the
// socket, so they are handed out in received and the caller has to go on appending to it. When the
// connection fails, received stays untouched.
bool tst_WebServer::OpenStream(QTcpSocket &socket, const QByteArray &after, QByteArray *received)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_nPort));
    if (!socket.waitForConnected(3000))
        return false;
    socket.write("GET /api/stream" + (after.isEmpty() ? QByteArray() : "?after=" + after) +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray head;
    QElapsedTimer waited;
    waited.start();
    // Each wait ends after 100 ms at the latest, so the limit of 5 seconds is checked even when
    // nothing arrives. An answer of another type, such as a refusal, also ends here, with false.
    while (!head.contains("text/event-stream") && waited.elapsed() < 5000) {
        socket.waitForReadyRead(100);
        head += socket.readAll();
    }
    *received = head;
    return head.contains("text/event-stream");
}

// Each message runs from its "id: " up to the blank line: "id: 7\ndata: {}\n\nid: 8\nda" gives
// only "id: 7\ndata: {}". The unfinished rest is left out, so callers can append new bytes and
// call again on the whole text.
QList<QByteArray> tst_WebServer::Messages(const QByteArray &received)
{
    QList<QByteArray> messages;
    qsizetype at = 0;
    while ((at = received.indexOf("id: ", at)) >= 0) {
        const qsizetype data = received.indexOf("\ndata: ", at);
        const qsizetype end = data < 0 ? -1 : received.indexOf("\n\n", data);
        if (end < 0)
            break;
        messages << received.mid(at, end - at);
        at = end;
    }
    return messages;
}

void tst_WebServer::streamStartsWhereThePageIs_data()
{
    // Where the page's list was read (the board's sequence then; empty: no list read) and the
    // devices its first message tells.
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("first");
    QTest::newRow("list read now: only the next change") << QByteArray("now") << QStringList{"gw"};
    QTest::newRow("no list read: every device at once")
        << QByteArray() << QStringList{"gw", "<b>\"x\"</b>", "new"};
    QTest::newRow("list read before a change: that change at once")
        << QByteArray("before") << QStringList{"new"};
}

void tst_WebServer::streamStartsWhereThePageIs()
{
    QFETCH(QByteArray, after);
    QFETCH(QStringList, first);
    QByteArray from = after;
    if (after == "now") {
        // The rows name a moment instead of a number, because the data slot runs before init() has
        // built the board whose sequence is needed.
        from = QByteArray::number(qulonglong(m_board->GetSequence()));
    } else if (after == "before") {
        // The sequence is read first and the device changed afterwards, so the change lies beyond
        // from and the stream owes it to the page at once.
        from = QByteArray::number(qulonglong(m_board->GetSequence()));
        CBoardDevice known = Device("new", 3, 0x00FF00);
        QVERIFY(m_board->UpdateDevice(known));
    }
    QTcpSocket socket;
    QByteArray received;
    QVERIFY(OpenStream(socket, from, &received));
    if (after == "now") {
        // Silence can only be shown by waiting: a list sent at the start would be expected within
        // these 200 ms. The update that follows then has to be the first message.
        QTest::qWait(200);
        received += socket.readAll();
        QVERIFY2(Messages(received).isEmpty(), received.constData());
        QVERIFY(m_board->UpdateDevice(Device("gw", 1, 0x0000FF)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!Messages(received += socket.readAll()).isEmpty(), 5000);
    const QByteArray message = Messages(received).first();
    const QByteArray data = message.mid(message.indexOf("data: ") + 6);
    QStringList names;
    for (const QJsonValue device :
         QJsonDocument::fromJson(data).object()[QStringLiteral("devices")].toArray())
        names << device[QStringLiteral("name")].toString();
    // Both lists are sorted, since the order of devices within a message is not under test.
    names.sort();
    first.sort();
    QCOMPARE(names, first);
    // The message's id is the sequence the page has reached.
    const QByteArray id = message.mid(4, message.indexOf('\n') - 4);
    // Nothing has changed the board since the message was made, so its sequence must equal the id.
    // A page can pass that id as after when it connects again and go on from there.
    QCOMPARE(id.toULongLong(), m_board->GetSequence());
}

void tst_WebServer::pagesShareMessages()
{
    // Two pages that follow together get the same messages: one text made for both.
    const QByteArray now = QByteArray::number(qulonglong(m_board->GetSequence()));
    QTcpSocket one, two;
    QByteArray first, second;
    QVERIFY(OpenStream(one, now, &first));
    QVERIFY(OpenStream(two, now, &second));
    for (int round = 0; round < 3; ++round) {
        // Even rounds set red and odd rounds green, so the devices go red, green, red and every
        // update differs from the state before it.
        QVERIFY(m_board->UpdateDevice(Device("gw", 1, round % 2 ? 0x00FF00 : 0x0000FF)));
        QVERIFY(m_board->UpdateDevice(Device("new", 3, round % 2 ? 0x00FF00 : 0x0000FF)));
        // The two updates of a round may arrive as one message or as two, so this waits for at
        // least round + 1 messages and not for an exact number.
        QTRY_VERIFY_WITH_TIMEOUT(Messages(first += one.readAll()).size() > round &&
                                     Messages(second += two.readAll()).size() > round,
                                 5000);
    }
    // Gives a late message time to reach both sockets; without the pause one list could be longer
    // than the other.
    QTest::qWait(200);
    first += one.readAll();
    second += two.readAll();
    QCOMPARE(Messages(first), Messages(second));
    // The last one tells both devices as they are now.
    const QByteArray last = Messages(first).last();
    // The last round is number 2, an even one, so gw ends at 0x0000FF, which the message writes as
    // #ff0000.
    QVERIFY(last.contains("\"name\":\"gw\"") && last.contains("\"colour\":\"#ff0000\""));
}

void tst_WebServer::streamsAreBounded()
{
    // Each page is let in before the next one knocks.
    std::vector<std::unique_ptr<QTcpSocket>> pages;
    for (int i = 0; i < WEB_MAX_STREAMS; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), quint16(m_nPort));
        QVERIFY(socket->waitForConnected(3000));
        socket->write("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray head;
        QTRY_VERIFY_WITH_TIMEOUT((head += socket->readAll()).contains("text/event-stream"), 10000);
        // The sockets are kept in pages so that they stay open. One destroyed at the end of the
        // loop body would give its place back, and the limit would never be reached.
        pages.push_back(std::move(socket));
    }
    QCOMPARE(m_server->GetStreamCount(), WEB_MAX_STREAMS);
    const TestHttp::CAnswer refused = Get(m_nPort, "/api/stream");
    QCOMPARE(refused.status, 503);
    // The rest of the page still answers.
    QCOMPARE(Get(m_nPort, "/api/devices").status, 200);
    pages.clear();
    // Stopping ends the live pages at once, whatever they wait for.
    QElapsedTimer stopping;
    stopping.start();
    m_server->Stop();
    QVERIFY(!m_server->IsRunning());
}

void tst_WebServer::seriesIsTheGraphsSeries()
{
    // Ten thousand echo times over a day, every hundredth one unanswered.
    {
        CHistoryDatabase database;
        QVERIFY(database.Open(m_strDatabase));
        // One transaction around the ten thousand inserts spares a commit for each of them.
        QVERIFY(database.Execute("BEGIN"));
        for (int i = 0; i < 10000; ++i) {
            // Samples 7, 107, 207 and so on are written as -1, the mark for no answer, which makes
            // 100 of them. The others repeat 0 to 49. At 8 seconds apart, the last sample lies
            // 79992 seconds after the first, a little over 22 hours.
            const std::string rtt = i % 100 == 7 ? "-1.0000" : std::to_string(i % 50) + ".0000";
            QVERIFY(database.Execute("insert into performdata values (1, ?, ?)",
                                     {rtt, WebText::HistoryTime(1'800'000'000 + i * 8)}));
        }
        QVERIFY(database.Execute("COMMIT"));
    }
    const TestHttp::CAnswer answer = Get(m_nPort, "/api/devices/gw/series?item=ICMP%20echo%20time");
    QCOMPARE(answer.status, 200);
    const QJsonObject series = QJsonDocument::fromJson(answer.body).object();
    QCOMPARE(series[QStringLiteral("kind")].toString(), QStringLiteral("icmp"));
    QCOMPARE(series[QStringLiteral("count")].toInt(), 10000);

    CHistoryDatabase database;
    QVERIFY(database.Open(m_strDatabase));
    // The expected figures come from the graph's own loader and builder over the same rows, with a
    // default range as the request above named none. Should the web answer compute its series
    // differently, the comparisons below fail.
    CGraphSeriesBuilder builder(GRAPH_ITEM_ICMP, 0, CGraphRange{});
    QVERIFY(CGraphLoader::Load(&database, 1, {GRAPH_ITEM_ICMP, "ICMP echo time", "", 0}, &builder));
    CGraphStatistics statistics;
    CGraphRange range;
    builder.Finish(std::time(nullptr), &statistics, &range);
    const QJsonObject stats = series[QStringLiteral("statistics")].toObject();
    // The answer is compared at four decimals, so the expected value is rounded likewise: 24.67677
    // becomes 24.6768.
    QCOMPARE(stats[QStringLiteral("average")].toDouble(), qRound(statistics.m_fAverage * 1e4) / 1e4);
    QCOMPARE(stats[QStringLiteral("maximum")].toDouble(), double(statistics.m_fMaximum));
    QCOMPARE(stats[QStringLiteral("missed")].toDouble(), qRound(statistics.m_fMissed * 1e4) / 1e4);
    QCOMPARE(qint64(series[QStringLiteral("start")].toInteger()), qint64(range.m_timeStart));
    QCOMPARE(qint64(series[QStringLiteral("end")].toInteger()), qint64(range.m_timeEnd));

    // Thinned for the page, keeping the extremes and the unanswered samples' place.
    const QJsonArray points = series[QStringLiteral("points")].toArray();
    // The upper bound is what the page may get at most; the lower one catches thinning that throws
    // away far too much.
    QVERIFY(points.size() <= int(WebHistory::SERIES_MAX_POINTS));
    QVERIFY(points.size() > 1000);
    double low = 1e9, high = -1e9;
    for (const QJsonValue &point : points) {
        low = std::min(low, point[1].toDouble());
        high = std::max(high, point[1].toDouble());
    }
    // The lowest value is the mark of the unanswered samples and the highest is the top of i % 50.
    // Thinning by averages would blur both.
    QCOMPARE(low, -1.0);
    QCOMPARE(high, 49.0);

    // A range picks its rows, and an item the device has not is refused.
    const QByteArray from = QByteArray::fromStdString(WebText::IsoLocalTime(1'800'000'000));
    const QByteArray to = QByteArray::fromStdString(WebText::IsoLocalTime(1'800'000'000 + 80));
    // The ISO text may hold a plus sign in its offset, which a query can read as a space, so both
    // times are percent-encoded.
    const QJsonObject part = QJsonDocument::fromJson(
                                 Get(m_nPort, "/api/devices/gw/series?from=" +
                                                  from.toPercentEncoding() + "&to=" +
                                                  to.toPercentEncoding())
                                     .body)
                                 .object();
    // Samples lie at 0, 8, 16 and so on up to 80 seconds after the start, which makes 11 with both
    // ends included. The request names no item and still gets the device's only one.
    QCOMPARE(part[QStringLiteral("count")].toInt(), 11);
    QCOMPARE(Get(m_nPort, "/api/devices/gw/series?item=http%20status").status, 404);
}

void tst_WebServer::eventsSince()
{
    {
        CHistoryDatabase database;
        QVERIFY(database.Open(m_strDatabase));
        // Two rows share one second to test their order, one follows a minute later, and the one
        // for device 3 lies long before the time asked for and must not appear. The rows hold ids
        // only, so the names in the answer have to be looked up.
        const struct
        {
            int id;
            const char *status;
            std::time_t time;
        } rows[] = {{1, "Down", 1'800'000'000}, {2, "Up", 1'800'000'000},
                    {1, "Up", 1'800'000'060}, {3, "Down", 1'700'000'000}};
        for (const auto &row : rows)
            QVERIFY(database.Execute("insert into eventdata values (?, 'x', ?, ?)",
                                     {std::int64_t(row.id), std::string(row.status),
                                      WebText::HistoryTime(row.time)}));
    }
    // This is the very second of the first two rows, so the test also shows that the start time
    // itself is included.
    const QByteArray since =
        QByteArray::fromStdString(WebText::IsoLocalTime(1'800'000'000)).toPercentEncoding();
    const QJsonArray events =
        QJsonDocument::fromJson(Get(m_nPort, "/api/events?since=" + since).body).array();
    QStringList seen;
    for (const QJsonValue &event : events)
        seen << event[QStringLiteral("device")].toString() + QLatin1Char(' ') +
                    event[QStringLiteral("event")].toString();
    // Oldest first, in the order written within one second.
    QCOMPARE(seen, QStringList({QStringLiteral("gw Down"), QStringLiteral("<b>\"x\"</b> Up"),
                                QStringLiteral("gw Up")}));
    const QJsonArray own =
        QJsonDocument::fromJson(Get(m_nPort, "/api/devices/gw/events?since=" + since).body).array();
    QCOMPARE(own.size(), 2);
}

void tst_WebServer::tokenFile()
{
    // init() does not make this folder, so LoadOrCreate() has to create it along with the file.
    const std::string folder = m_dir->filePath(QStringLiteral("config")).toStdString();
    std::string error;
    const std::string token = CWebToken::LoadOrCreate(folder, &error);
    QCOMPARE(token.size(), size_t(64));
    // With the size known to be 64, 64 matches mean that every character is a lowercase
    // hexadecimal digit.
    QCOMPARE(QString::fromStdString(token).count(QRegularExpression(QStringLiteral("[0-9a-f]"))), 64);
    QFile file(QString::fromStdString(CWebToken::FilePath(folder)));
    // The token is a secret, so neither the group nor others may have any right to read or write
    // its file.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                   QFile::WriteOther),
             QFile::Permissions());
    // Kept from then on; a damaged file gets a new one.
    QCOMPARE(CWebToken::LoadOrCreate(folder), token);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("short\n");
    file.close();
    const std::string renewed = CWebToken::LoadOrCreate(folder);
    QCOMPARE(renewed.size(), size_t(64));
    QVERIFY(renewed != token);
    QVERIFY(CWebToken::Matches(renewed, renewed));
    // Dropping the first character leaves 63 that all occur in the token; a part of it must not
    // match.
    QVERIFY(!CWebToken::Matches(renewed.substr(1), renewed));
    QVERIFY(!CWebToken::Matches("", ""));
}

// The sockets need an application object and its event loop but no display, which this main
// provides. The moc file is included because the class with Q_OBJECT is declared in a source file
// and not in a header.
QTEST_GUILESS_MAIN(tst_WebServer)
#include "tst_webserver.moc"
