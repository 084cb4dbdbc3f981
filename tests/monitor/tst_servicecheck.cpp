/*
 * Checks the service probes from the packet builders up to CheckService, and the catalogue file of
 * ports and names. The builder tests compare DNS and SNMP messages octet by octet, with expected
 * values written as annotated hex. The exchange tests run UdpExchange and TcpConnectTest against
 * sockets the tests open themselves, with a small thread that answers one datagram. The
 * CheckService tests pass a recording context and look at the return value together with the
 * failure texts. Tests that need a second host share one test network and leave its namespaces
 * through a scope guard.
 */
#include "monitor/DeviceItem.h"
#include "monitor/LocalAddresses.h"
#include "monitor/ProbeContext.h"
#include "monitor/ServiceCatalog.h"
#include "monitor/ServiceCheck.h"
#include "platform/SocketError.h"
#include "tests/common/TestNetwork.h"
#include "tests/common/TestPeers.h"
#include "tests/ifviewer/InterfaceAgent.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <ctime>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Platform;

// Makes the type usable as a test data column, since addColumn and QFETCH go through Qt's
// meta-type system.
Q_DECLARE_METATYPE(CSnmpSecurity)

namespace {

// Stands in for the poll thread: records what the probe reports.
class CRecordingContext : public IProbeContext
{
public:
    bool IsCancelled() override { return m_bCancelled; }
    // QByteArray copies the text, so the list does not depend on the caller's buffer after the
    // call.
    void ReportServiceFailure(const char *text) override { m_failures << QByteArray(text); }
    void ReportSnmpReading(const CSnmpReading &) override {}
    void ReportNotification(const CPollNotification &) override {}

    bool m_bCancelled = false;
    QList<QByteArray> m_failures;
};

sockaddr_in Address(const char *dotted, int port = 0)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, dotted, &a.sin_addr);
    return a;
}

CDeviceItem DeviceAt(const char *dotted)
{
    CDeviceItem device;
    device.m_strAddress = dotted;
    device.m_strHostName = dotted;
    // inet_pton writes the four octets in network byte order, so m_dwAddress can be compared with
    // sin_addr.s_addr as it stands.
    inet_pton(AF_INET, dotted, &device.m_dwAddress);
    return device;
}

// Tells which port the system chose after a bind to port 0. The structure starts zeroed, so a
// failing getsockname gives 0.
int PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// A socket bound to dotted:port (0 = any free port); -1 when that fails.
int BoundSocket(int type, const char *dotted, int port = 0)
{
    // SOCK_CLOEXEC keeps the socket out of programs that a test starts later; an inherited copy
    // would hold the port after close here.
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a = Address(dotted, port);
    // A socket that could not be bound is closed at once, so the caller has one value to test and
    // nothing to release.
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Answers one datagram on fd with reply and remembers the port it came from.
class CUdpResponder
{
public:
    // answer, when given, makes the reply from the request.
    CUdpResponder(int fd, QByteArray reply,
                  std::function<QByteArray(const QByteArray &)> answer = {})
        : m_fd(fd)
        , m_reply(std::move(reply))
        , m_fnAnswer(std::move(answer))
        , m_thread([this] { Run(); })
    {}
    // The responder owns the descriptor it was given. The thread must end before the close, since
    // Run still uses the descriptor; without a datagram this join can take the ten seconds of the
    // poll in Run.
    ~CUdpResponder()
    {
        m_thread.join();
        close(m_fd);
    }
    // Stays at -1 until a datagram has been received.
    int SourcePort() const { return m_nSourcePort; }

private:
    void Run()
    {
        // The limit lets the thread end, and the destructor's join return, even when no datagram
        // comes.
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            return;
        char buffer[1500];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t got =
            recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (got < 0)
            return;
        // Stored before the reply is sent, so a test that has its reply in hand reads the right
        // port although this thread may still be running. The field is atomic because both threads
        // use it.
        m_nSourcePort = ntohs(from.sin_port);
        if (m_fnAnswer)
            m_reply = m_fnAnswer(QByteArray(buffer, int(got)));
        // An empty reply is still sent: UDP delivers a datagram without contents, which the tests
        // on empty replies rely on.
        sendto(m_fd, m_reply.constData(), size_t(m_reply.size()), 0,
               reinterpret_cast<const sockaddr *>(&from), len);
    }

    int m_fd;
    QByteArray m_reply;
    std::function<QByteArray(const QByteArray &)> m_fnAnswer;
    std::atomic<int> m_nSourcePort{-1};
    // Declared last because members are initialised in order of declaration, and the thread starts
    // to use the others as soon as it is made.
    std::thread m_thread;
};

// Hex octets, blanks and line breaks between them; "--" starts a comment to the line end.
QByteArray Bytes(const char *annotated)
{
    // The remark is cut off before decoding because fromHex skips what is not a hex digit but
    // would take the letters a to f of a remark as digits. A line "01 00  -- flags" adds "0100",
    // which becomes two octets.
    QByteArray hex;
    for (const QByteArray &line : QByteArray(annotated).split('\n')) {
        const int comment = line.indexOf("--");
        hex += (comment < 0 ? line : line.left(comment)).simplified().replace(' ', "");
    }
    return QByteArray::fromHex(hex);
}

// X.690 8.1.2-8.1.3: one identifier octet and a short- or long-form length. Fails on a length
// that runs past the end of the message.
bool ReadTlv(const QByteArray &m, int &pos, int &tag, int &length)
{
    // An element needs at least its identifier octet and one length octet. After success pos is at
    // the first octet of the contents: the caller adds length to step over them, or reads on from
    // pos to go inside.
    if (pos + 2 > m.size())
        return false;
    tag = uchar(m[pos++]);
    int first = uchar(m[pos++]);
    if (first < 0x80) {
        length = first;
    } else {
        // Long form: the low seven bits tell how many length octets follow, high octet first. For
        // 82 01 2c the count is 2 and the length 1 * 256 + 44 = 300. A count of 0 would be the
        // indefinite form, and three octets are as many as this reader takes.
        const int count = first & 0x7F;
        if (count == 0 || count > 3 || pos + count > m.size())
            return false;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = length << 8 | uchar(m[pos++]);
    }
    return pos + length <= m.size();
}

} // namespace

class tst_ServiceCheck : public QObject
{
    Q_OBJECT
private slots:
    void buildDnsQuery_data();
    void buildDnsQuery();
    void buildSnmpProbe_data();
    void buildSnmpProbe();
    void snmpProbeLongCommunity_data();
    void snmpProbeLongCommunity();
    void snmpProbeTooSmallBuffer();

    void localAddresses();
    void udpExchangeToLocalAddress();
    void udpExchangeEmptyReply_data();
    void udpExchangeEmptyReply();
    void udpExchangeTimeout();
    void udpExchangeBindsDestinationPort();

    void tcpConnect_data();
    void tcpConnect();
    void cancelled();
    void dnsProbe();
    void dnsProbeSilentHost();
    void dnsProbeCountsOnlyReplies_data();
    void dnsProbeCountsOnlyReplies();
    void snmpProbe();
    void snmpProbeWrongCommunity();
    void snmpProbeInTheDevicesVersion_data();
    void snmpProbeInTheDevicesVersion();
    void tcpService_data();
    void tcpService();
    void tcpFastNetworkSilentHost();

    void catalogLine_data();
    void catalogLine();
    void catalogFile();
    void catalogMissingFile();
    void starterCatalog();

private:
    // Shared by the tests that need a second host, so a test that enters a namespace or sets a
    // filter has to undo it before it ends.
    CTestNetwork m_network{QStringLiteral("svc")};
};

void tst_ServiceCheck::buildDnsQuery_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    // What must follow the two identifier octets, which depend on the clock and are checked apart.
    QTest::addColumn<QByteArray>("afterId"); // empty: the name cannot be encoded

    // Ten octets, which together with the identifier make the twelve of a DNS header.
    const QByteArray header = Bytes(R"(
        01 00        -- flags: recursion desired
        00 01        -- one question
        00 00 00 00  -- no answers, no authority
        00 00        -- no additional records
    )");
    // A name is a row of labels, each led by its length, and ends with a zero octet. "127" is 03
    // 31 32 37. The whole question takes 28 octets, so the query is 2 + 10 + 28 = 40 octets long.
    const QByteArray ptrQuestion = Bytes(R"(
        01 31  01 30  01 30  03 31 32 37      -- "1" "0" "0" "127"
        07 69 6e 2d 61 64 64 72               -- "in-addr"
        04 61 72 70 61                        -- "arpa"
        00                                    -- root
        00 0c                                 -- type PTR
        00 01                                 -- class IN
    )");
    QTest::newRow("probe name, PTR") << QByteArray(DNS_PROBE_NAME) << 12 << header + ptrQuestion;
    // The same octets are expected with and without the final dot, so a missing dot must not cost
    // the root label.
    QTest::newRow("no final dot") << QByteArray("1.0.0.127.in-addr.arpa") << 12
                                  << header + ptrQuestion;
    QTest::newRow("type 10 sent as 255") << QByteArray("a.") << 10 << header + Bytes(R"(
        01 61  00    -- "a", root
        00 ff        -- type 255
        00 01        -- class IN
    )");
    QTest::newRow("root") << QByteArray(".") << 2 << header + Bytes("00  00 02  00 01");
    // 63 is the longest label DNS allows, as the top two bits of a length octet have another use.
    // The next row, one longer, has to be refused.
    QTest::newRow("label of 63") << QByteArray(63, 'x') << 1
                                 << header + Bytes("3f") + QByteArray(63, 'x') +
                                        Bytes("00  00 01  00 01");
    QTest::newRow("label of 64") << QByteArray(64, 'x') << 1 << QByteArray();
    QTest::newRow("empty label") << QByteArray("a..b") << 1 << QByteArray();
    // Five labels of 60 letters take 5 * 61 = 305 octets and the root one more, well over 255,
    // although each label by itself is allowed.
    QTest::newRow("name over 255") << (QByteArray(60, 'x') + '.').repeated(5) << 1 << QByteArray();
}

void tst_ServiceCheck::buildDnsQuery()
{
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(QByteArray, afterId);

    unsigned char buffer[UDP_REPLY_BUFFER_SIZE];
    // Filled with a value other than zero, so that the last check can tell cleared octets from
    // ones left untouched.
    std::memset(buffer, 0xEE, sizeof buffer);
    // The clock is read on both sides of the call. When the second changes in between, the
    // identifier matches one of the two readings.
    const uint16_t before = uint16_t(std::time(nullptr));
    const int length = BuildDnsQuery(buffer, name.constData(), type);
    const uint16_t after = uint16_t(std::time(nullptr));
    if (afterId.isEmpty()) {
        // A length of 0 means the name could not be encoded; the contents of the buffer are not
        // looked at then.
        QCOMPARE(length, 0);
        return;
    }
    QCOMPARE(length, 2 + afterId.size());
    const QByteArray query(reinterpret_cast<const char *>(buffer), length);
    // The identifier is the time in seconds, cut to 16 bits.
    const uint16_t id = uint16_t(buffer[0] << 8 | buffer[1]);
    QVERIFY2(id == before || id == after, qPrintable(QString::number(id)));
    // Compared as hex text so that a failure prints readable octets.
    QCOMPARE(query.mid(2).toHex(), afterId.toHex());
    // The rest of the buffer is cleared.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer) + length, sizeof buffer - length),
             QByteArray(sizeof buffer - length, '\0'));
}

void tst_ServiceCheck::buildSnmpProbe_data()
{
    QTest::addColumn<QByteArray>("community");
    QTest::addColumn<QByteArray>("expected"); // the request id octet as 00

    // 26 octets in all: two of header and 24 of contents, which are three integers of 3 octets
    // each and a binding list of 15. The object identifier starts with 2b because its first two
    // numbers share one octet: 1 * 40 + 3 = 43.
    const QByteArray pdu = Bytes(R"(
        a1 18                          -- GetNextRequest, 24 octets
           02 01 00                    -- request id (the tick's low octet, masked)
           02 01 00                    -- error status 0
           02 01 00                    -- error index 0
           30 0d                       -- binding list
              30 0b                    -- one binding
                 06 07 2b 06 01 02 01 01 02   -- 1.3.6.1.2.1.1.2
                 05 00                 -- NULL
    )");
    // 37 = 3 for the version, 2 + 6 for the community and 26 for the request. With its own two
    // header octets the message is 39 long.
    QTest::newRow("public") << QByteArray("public") << Bytes(R"(
        30 25        -- message, 37 octets
        02 01 00     -- version 0
        04 06        -- community, 6 octets
    )") + "public" + pdu;
    QTest::newRow("empty") << QByteArray() << Bytes("30 1f  02 01 00  04 00") + pdu;
    const QByteArray c96(96, 'c');
    // 3 + 2 + 96 + 26 = 127, the largest length one octet can hold in the short form. One more
    // letter gives 128 and needs the form with 0x81 in front.
    QTest::newRow("96: last one-octet message length")
        << c96 << Bytes("30 7f  02 01 00  04 60") + c96 + pdu;
    const QByteArray c97(97, 'c');
    QTest::newRow("97: message length in long form") << c97 << Bytes(R"(
        30 81 80     -- message, 128 octets: one length octet follows 0x81
        02 01 00     -- version 0
        04 61        -- community, 97 octets
    )") + c97 + pdu;
}

void tst_ServiceCheck::buildSnmpProbe()
{
    QFETCH(QByteArray, community);
    QFETCH(QByteArray, expected);

    unsigned char buffer[UDP_REPLY_BUFFER_SIZE];
    const int length = BuildSnmpProbe(buffer, sizeof buffer, community.constData());
    QCOMPARE(length, expected.size());
    // 33 is the fixed part while both lengths are in short form: 2 for the message header, 3 for
    // the version, 2 for the community header and 26 for the request. From 97 letters on the
    // message header is longer.
    if (community.size() <= 96)
        QCOMPARE(length, 33 + community.size());
    QByteArray probe(reinterpret_cast<const char *>(buffer), length);
    // Counted from the end because the headers in front vary in length. Behind the request id
    // octet come two integers of 3 octets and the binding list of 15, together 21. The octet is
    // set to 0 since it follows the tick.
    const int idOffset = expected.size() - 22; // before the 21 octets that follow it
    probe[idOffset] = 0;
    QCOMPARE(probe.toHex(), expected.toHex());
}

void tst_ServiceCheck::snmpProbeLongCommunity_data()
{
    QTest::addColumn<int>("communityLength");
    QTest::addColumn<QByteArray>("prefix"); // message, version and community headers
    // With 97 letters the message is already in long form while the community, 0x61, still fits
    // the short one. From 128 letters on both are in long form, and each header grows on its own.
    QTest::newRow("97") << 97 << Bytes("30 81 80  02 01 00  04 61");
    QTest::newRow("128: community length in long form")
        << 128 << Bytes("30 81 a0  02 01 00  04 81 80"); // 160 = 3 + 131 + 26
    QTest::newRow("300: two length octets")
        << 300 << Bytes("30 82 01 4d  02 01 00  04 82 01 2c"); // 333 = 3 + 304 + 26
    QTest::newRow("65000") << 65000
                           << Bytes("30 82 fe 09  02 01 00  04 82 fd e8"); // 65033 = 3 + 65004 + 26
}

void tst_ServiceCheck::snmpProbeLongCommunity()
{
    QFETCH(int, communityLength);
    QFETCH(QByteArray, prefix);

    // The first and last letters differ from the rest, so a community that is shifted or cut at
    // either end does not compare equal.
    QByteArray community(communityLength, 'k');
    community[0] = 'K';
    community[communityLength - 1] = 'Z';
    std::vector<unsigned char> buffer(SNMP_PROBE_MAX_SIZE);
    const int length = BuildSnmpProbe(buffer.data(), buffer.size(), community.constData());
    QVERIFY(length > 0);
    const QByteArray m(reinterpret_cast<const char *>(buffer.data()), length);
    QCOMPARE(m.left(prefix.size()).toHex(), prefix.toHex());

    // Decoded back: every length closes exactly where its contents end.
    int pos = 0, tag = 0, len = 0;
    QVERIFY(ReadTlv(m, pos, tag, len));
    QCOMPARE(tag, 0x30);
    QCOMPARE(pos + len, m.size());
    // The message's contents start at pos, so this read goes inside it without a step. The version
    // and the community hold plain values and are stepped over with pos += len.
    QVERIFY(ReadTlv(m, pos, tag, len));
    QCOMPARE(tag, 0x02);
    QCOMPARE(len, 1);
    QCOMPARE(m[pos], '\0');
    pos += len;
    QVERIFY(ReadTlv(m, pos, tag, len));
    QCOMPARE(tag, 0x04);
    QCOMPARE(m.mid(pos, len), community);
    pos += len;
    QVERIFY(ReadTlv(m, pos, tag, len));
    QCOMPARE(tag, 0xA1);
    QCOMPARE(len, 24);
    // The request ends where the message ends, so no octets are left behind it.
    QCOMPARE(pos + len, m.size());
}

void tst_ServiceCheck::snmpProbeTooSmallBuffer()
{
    // The message for "public" takes 33 + 6 = 39 octets, one more than there is room for, and
    // gives 0. "publi" takes 38 and fills the buffer exactly.
    unsigned char buffer[38];
    QCOMPARE(BuildSnmpProbe(buffer, sizeof buffer, "public"), 0);
    QCOMPARE(BuildSnmpProbe(buffer, sizeof buffer, "publi"), 38);
    // Larger than one datagram can carry.
    const QByteArray huge(int(SNMP_PROBE_MAX_SIZE), 'h');
    // Twice the limit, so that the refusal comes from the size of the message and not from lack of
    // room: the community alone is as long as the limit, and the headers come on top.
    std::vector<unsigned char> big(2 * SNMP_PROBE_MAX_SIZE);
    QCOMPARE(BuildSnmpProbe(big.data(), big.size(), huge.constData()), 0);
}

void tst_ServiceCheck::localAddresses()
{
    const std::vector<uint32_t> &list = GetLocalAddresses();
    QVERIFY(!list.empty());
    QVERIFY(list.size() <= size_t(LOCAL_ADDRESS_MAX));
    // The list holds addresses in network byte order, with loopback at the front.
    QCOMPARE(list.front(), htonl(INADDR_LOOPBACK));
    QVERIFY(IsLocalAddress(htonl(INADDR_LOOPBACK)));
    QVERIFY(!IsLocalAddress(Address("10.199.2.2").sin_addr.s_addr));
}

void tst_ServiceCheck::udpExchangeToLocalAddress()
{
    const int fd = BoundSocket(SOCK_DGRAM, "127.0.0.1");
    QVERIFY(fd >= 0);
    const int port = PortOf(fd);
    // The responder takes over fd and closes it, so the test has no close of its own.
    CUdpResponder responder(fd, "pong");

    unsigned char buffer[UDP_REPLY_BUFFER_SIZE] = {'p', 'i', 'n', 'g'};
    // buffer and length serve both ways: the four octets of "ping" go out, and on return they hold
    // the reply and its size. elapsed starts at -1 so that a value of 0 or more shows it was set.
    int length = 4, elapsed = -1, error = 0;
    QCOMPARE(
        UdpExchange(Address("127.0.0.1"), port, buffer, length, sizeof buffer, 200, elapsed, error),
        0);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), length), QByteArray("pong"));
    QVERIFY(elapsed >= 0);
    // Towards this computer the probe leaves from any free port.
    QVERIFY(responder.SourcePort() > 0);
    // The responder's socket still holds port on this address, so a freely chosen source port has
    // to be another one.
    QVERIFY(responder.SourcePort() != port);
}

void tst_ServiceCheck::udpExchangeEmptyReply_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("result");
    // An empty datagram on port 53 is told apart by a return of 1, where other ports give 0 as for
    // a normal reply. The length is 0 in both rows.
    QTest::newRow("port 53: empty reply") << 53 << 1;
    QTest::newRow("other port: any reply") << 0 << 0;
}

void tst_ServiceCheck::udpExchangeEmptyReply()
{
    QFETCH(int, port);
    QFETCH(int, result);
    // 127.0.0.2 so that port 53 is free beside the test's name server.
    const int fd = BoundSocket(SOCK_DGRAM, "127.0.0.2", port);
    REQUIRE_PROVIDED(fd >= 0, "cannot bind the responder's port (needs root for port 53)");
    // In the row with port 0 this puts in the number the system chose; in the other row it stays
    // 53.
    port = PortOf(fd);
    CUdpResponder responder(fd, QByteArray());

    unsigned char buffer[UDP_REPLY_BUFFER_SIZE] = {'q'};
    int length = 1, elapsed = -1, error = 0;
    QCOMPARE(
        UdpExchange(Address("127.0.0.2"), port, buffer, length, sizeof buffer, 200, elapsed, error),
        result);
    QCOMPARE(length, 0);
}

void tst_ServiceCheck::udpExchangeTimeout()
{
    // A bound port that never answers.
    const int fd = BoundSocket(SOCK_DGRAM, "127.0.0.1");
    QVERIFY(fd >= 0);
    const int port = PortOf(fd);

    // The request is queued unread on the bound socket. With no socket on the port the system
    // could report it as unreachable, and the test would no longer be about a time-out.
    unsigned char buffer[UDP_REPLY_BUFFER_SIZE] = {'q'};
    int length = 1, elapsed = -1, error = 0;
    QElapsedTimer timer;
    timer.start();
    // A time-out below the floor waits the floor.
    QCOMPARE(
        UdpExchange(Address("127.0.0.1"), port, buffer, length, sizeof buffer, 100, elapsed, error),
        -1);
    // Read before the close and the checks, so that they do not add to the measured time.
    const qint64 waited = timer.elapsed();
    close(fd);
    // A time-out is reported as 10004, both through the parameter and as the last socket error.
    // Length and elapsed time are set back to 0, so the caller does not take the request for a
    // reply.
    QCOMPARE(error, 10004);
    QCOMPARE(GetLastSocketError(), 10004);
    QCOMPARE(length, 0);
    QCOMPARE(elapsed, 0);
    // The 100 ms given are below the floor, so the wait must last about UDP_MIN_REPLY_WAIT_MS. The
    // 100 ms of slack allow for coarse timers, and the upper limit would show repeated waits.
    QVERIFY2(waited >= UDP_MIN_REPLY_WAIT_MS - 100 && waited < 3 * UDP_MIN_REPLY_WAIT_MS,
             qPrintable(QString::number(waited)));
}

void tst_ServiceCheck::udpExchangeBindsDestinationPort()
{
    REQUIRE_TEST_NETWORK(m_network);
    constexpr int port = 5161;
    // The responder lives on host B; the probe starts on host A.
    auto leave = qScopeGuard([this] { m_network.Leave(); });
    QVERIFY(m_network.Enter(CTestNetwork::Node::B));
    // Made while the thread is in host B's namespace, where the socket stays after the switch to
    // A. The same port number is still free on A, as namespaces keep their ports apart.
    const int fd = BoundSocket(SOCK_DGRAM, m_network.HostB().toLatin1().constData(), port);
    QVERIFY(m_network.Enter(CTestNetwork::Node::A));
    QVERIFY(fd >= 0);
    const sockaddr_in hostB = CTestNetwork::SocketAddress(m_network.HostB());

    {
        // The responder closes the descriptor it gets, so it is given a duplicate and fd remains
        // for the second exchange. The block ends this responder before the next one starts, since
        // both would read from the same socket.
        CUdpResponder responder(dup(fd), "first");
        unsigned char buffer[UDP_REPLY_BUFFER_SIZE] = {'q'};
        int length = 1, elapsed = -1, error = 0;
        QCOMPARE(UdpExchange(hostB, port, buffer, length, sizeof buffer, 500, elapsed, error), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), length), QByteArray("first"));
        // Towards another host the probe leaves from the service's own port number.
        QCOMPARE(responder.SourcePort(), port);
    }
    {
        // That port taken on A: any free port instead.
        const int taken = BoundSocket(SOCK_DGRAM, "0.0.0.0", port);
        // Opened while the thread is in A's namespace, it holds the number on all of A's
        // addresses, so a probe from A cannot bind to it.
        QVERIFY(taken >= 0);
        CUdpResponder responder(dup(fd), "second");
        unsigned char buffer[UDP_REPLY_BUFFER_SIZE] = {'q'};
        int length = 1, elapsed = -1, error = 0;
        QCOMPARE(UdpExchange(hostB, port, buffer, length, sizeof buffer, 500, elapsed, error), 0);
        close(taken);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), length), QByteArray("second"));
        QVERIFY(responder.SourcePort() > 0);
        QVERIFY(responder.SourcePort() != port);
    }
    close(fd);
}

void tst_ServiceCheck::tcpConnect_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("fast");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("error");
    // The error column is compared in the rows with a result of -1; in the others it is ignored.
    QTest::newRow("listening, blocking") << true << 0 << 0 << 0;
    QTest::newRow("listening, fast") << true << 1 << 0 << 0;
    QTest::newRow("refused, blocking") << false << 0 << -1 << 10061;
    // The refusal arrives within the time-out and reads as such, not as a time-out.
    QTest::newRow("refused, fast") << false << 1 << -1 << 10061;
}

void tst_ServiceCheck::tcpConnect()
{
    QFETCH(bool, listening);
    QFETCH(int, fast);
    QFETCH(int, result);
    QFETCH(int, error);
    // Bound but not listening: a connect is refused, and no one else can take the port.
    const int fd = BoundSocket(SOCK_STREAM, "127.0.0.1");
    QVERIFY(fd >= 0);
    // The system completes connections up to the backlog by itself, so no accept is needed for a
    // connect to succeed.
    if (listening)
        QCOMPARE(listen(fd, 4), 0);
    // Clears what an earlier call or row may have left, so that the error read below must come
    // from this connect.
    SetLastSocketError(0);
    QCOMPARE(TcpConnectTest(Address("127.0.0.1"), PortOf(fd), 1000, fast), result);
    if (result != 0)
        QCOMPARE(GetLastSocketError(), error);
    close(fd);
}

void tst_ServiceCheck::cancelled()
{
    const int fd = BoundSocket(SOCK_STREAM, "127.0.0.1");
    QVERIFY(fd >= 0);
    // The port listens, so without the cancel this check would return 1 as in tcpService. The 0
    // below is therefore due to the cancel, which is also not reported as a failure.
    QCOMPARE(listen(fd, 4), 0);
    CRecordingContext context;
    context.m_bCancelled = true;
    CDeviceItem device = DeviceAt("127.0.0.1");
    QCOMPARE(CheckService(&context, device, Address("127.0.0.1"), PortOf(fd), 200, "public", 0), 0);
    QVERIFY(context.m_failures.isEmpty());
    close(fd);
}

void tst_ServiceCheck::dnsProbe()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "the test DNS server");
    const QByteArray server = TestPeers::DnsServer().toLatin1();

    // The exchange itself: the server's answer to the probe's question.
    unsigned char buffer[UDP_REPLY_BUFFER_SIZE];
    int length = BuildDnsQuery(buffer, DNS_PROBE_NAME, DNS_TYPE_PTR);
    // Saved before the exchange, because the reply overwrites the query in the same buffer.
    const QByteArray id(reinterpret_cast<char *>(buffer), 2);
    int elapsed = -1, error = 0;
    QCOMPARE(
        UdpExchange(Address(server), DNS_PORT, buffer, length, sizeof buffer, 200, elapsed, error),
        0);
    QVERIFY(length > DNS_HEADER_SIZE);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 2), id);
    QVERIFY(buffer[2] & 0x80);       // a response
    QCOMPARE(buffer[3] & 0x0F, 0);   // no error
    // Octets 6 and 7 hold the number of answers, high octet first, so either one being set means
    // at least one answer.
    QVERIFY(buffer[6] || buffer[7]); // with an answer

    CRecordingContext context;
    CDeviceItem device = DeviceAt(server);
    QCOMPARE(CheckService(&context, device, Address(server), DNS_PORT, 200, "public", 0), 1);
    QVERIFY(context.m_failures.isEmpty());
}

void tst_ServiceCheck::dnsProbeSilentHost()
{
    // Nothing answers on 127.0.0.3:53; a failed DNS probe reports nothing.
    CRecordingContext context;
    CDeviceItem device = DeviceAt("127.0.0.3");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(CheckService(&context, device, Address("127.0.0.3"), DNS_PORT, 200, "public", 0), 0);
    // The 200 ms given are raised to the floor here too, so giving up much earlier would mean the
    // probe did not wait for a reply. The 100 ms are slack for the timers.
    QVERIFY2(timer.elapsed() >= UDP_MIN_REPLY_WAIT_MS - 100,
             qPrintable(QString::number(timer.elapsed())));
    QVERIFY(context.m_failures.isEmpty());
}

void tst_ServiceCheck::dnsProbeCountsOnlyReplies_data()
{
    // How the responder on port 53 turns the probe's query into its answer.
    using Answer = std::function<QByteArray(const QByteArray &)>;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("up");
    // Clears the top bit of the third octet, QR, and then sets the given bits. The query has 0x01
    // there, so 0x80 makes 0x81, a response, and 0x00 leaves 0x01, still a query.
    const auto withFlags = [](int flags) {
        return Answer([flags](const QByteArray &query) {
            QByteArray reply = query;
            reply[2] = char((reply[2] & 0x7F) | flags);
            return reply;
        });
    };
    QTest::newRow("the query back with QR set: a reply") << withFlags(0x80) << 1;
    QTest::newRow("the query echoed: QR clear") << withFlags(0x00) << 0;
    QTest::newRow("another id") << Answer([](const QByteArray &query) {
        QByteArray reply = query;
        // Inverting the octet changes the identifier whatever its value was. QR is set as well, so
        // the identifier is the one thing wrong with this reply.
        reply[0] = char(~reply[0]);
        reply[2] = char(reply[2] | 0x80);
        return reply;
    }) << 0;
    QTest::newRow("garbage") << Answer([](const QByteArray &) { return QByteArray("pong"); }) << 0;
    QTest::newRow("the id and QR, then nothing: shorter than a header")
        << Answer([](const QByteArray &query) {
               // Two identifier octets and the first flags octet: identifier and QR are right, so
               // the length, 3 against the 12 of a header, has to turn it down.
               QByteArray reply = query.left(3);
               reply[2] = char(reply[2] | 0x80);
               return reply;
           })
        << 0;
    QTest::newRow("empty datagram") << Answer([](const QByteArray &) { return QByteArray(); }) << 0;
}

void tst_ServiceCheck::dnsProbeCountsOnlyReplies()
{
    using Answer = std::function<QByteArray(const QByteArray &)>;
    QFETCH(Answer, answer);
    QFETCH(int, up);
    // 127.0.0.2 so that port 53 is free beside the test's name server.
    const int fd = BoundSocket(SOCK_DGRAM, "127.0.0.2", DNS_PORT);
    REQUIRE_PROVIDED(fd >= 0, "cannot bind the responder's port (needs root for port 53)");
    // The fixed reply stays unused, since the answer function makes the reply from the query.
    CUdpResponder responder(fd, QByteArray(), answer);
    CRecordingContext context;
    CDeviceItem device = DeviceAt("127.0.0.2");
    QCOMPARE(CheckService(&context, device, Address("127.0.0.2"), DNS_PORT, 200, "public", 0), up);
    // Holds for the rows with up 0 as well: a DNS probe that gets no valid reply adds no failure
    // text.
    QVERIFY(context.m_failures.isEmpty());
}

void tst_ServiceCheck::snmpProbe()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the test SNMP agent");
    const QByteArray agent = TestPeers::SnmpAgent().toLatin1();
    CRecordingContext context;
    CDeviceItem device = DeviceAt(agent);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(CheckService(&context, device, Address(agent), SNMP_PORT, 200, "public", 0), 1);
    // The probe's own answer, not the engine's second chance after the probe's wait.
    QVERIFY(timer.elapsed() < UDP_MIN_REPLY_WAIT_MS);
    QVERIFY(context.m_failures.isEmpty());
}

void tst_ServiceCheck::snmpProbeWrongCommunity()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "the test SNMP agent");
    const QByteArray agent = TestPeers::SnmpAgent().toLatin1();
    // The agent ignores the probe; the engine then tries three times and fails for the same
    // reason.
    CRecordingContext context;
    CDeviceItem device = DeviceAt(agent);
    QCOMPARE(CheckService(&context, device, Address(agent), SNMP_PORT, 200, "no-such-community", 0),
             0);
    // One report for the whole check, not one for each attempt.
    QCOMPARE(context.m_failures.size(), 1);
    QCOMPARE(context.m_failures.front(),
             QByteArray("Port 161 is inactive, Error10004: Interrupted function call\r\n"));
}

void tst_ServiceCheck::snmpProbeInTheDevicesVersion_data()
{
    QTest::addColumn<CSnmpSecurity>("security"); // the community: the one given to the check
    QTest::addColumn<int>("up");
    QTest::addColumn<QByteArray>("reason"); // what the failure report holds
    CSnmpSecurity v1;
    v1.m_strCommunity = CInterfaceAgent::COMMUNITY;
    QTest::newRow("v1, a community of v1 and v2c") << v1 << 1 << QByteArray();
    // The row above holds its own copy, so the object can be changed and used again for this row.
    v1.m_strCommunity = CInterfaceAgent::V2C_ONLY_COMMUNITY;
    QTest::newRow("v1, the community of v2c alone")
        << v1 << 0 << QByteArray("Port 161 is inactive, Error10004: Interrupted function call\r\n");
    const CSnmpSecurity v2c = CInterfaceAgent::V2cOnlySecurity();
    QTest::newRow("v2c, the community of v2c alone") << v2c << 1 << QByteArray();
    // A copy with a single field changed, so the refusal can come from nothing but that field. The
    // two v3 failure rows are made the same way.
    CSnmpSecurity wrongCommunity = v2c;
    wrongCommunity.m_strCommunity = "no-such-community";
    QTest::newRow("v2c, a wrong community")
        << wrongCommunity << 0
        << QByteArray("Port 161 is inactive, Error10004: Interrupted function call\r\n");
    // With v3 a refusal has a cause of its own, a failed authentication or an unknown user, which
    // the report is expected to name. A wrong community just goes unanswered and ends in a
    // time-out.
    const CSnmpSecurity v3 = CInterfaceAgent::V3UserSecurity();
    QTest::newRow("v3 SHA-256/AES authPriv") << v3 << 1 << QByteArray();
    CSnmpSecurity wrongPass = v3;
    wrongPass.m_strAuthPass = "not-the-pass-phrase";
    QTest::newRow("v3, a wrong pass phrase")
        << wrongPass << 0 << QByteArray("Port 161 is inactive, authentication failure");
    CSnmpSecurity unknownUser = v3;
    unknownUser.m_strUser = "kt-nobody";
    QTest::newRow("v3, an unknown user")
        << unknownUser << 0 << QByteArray("Port 161 is inactive, unknown user name");
}

// An agent that answers some requests in one version only (v1 turned off for a community, a
// v3 user) is found up exactly when the probe asks in the device's version with its
// credentials; a refusal is reported with its reason.
void tst_ServiceCheck::snmpProbeInTheDevicesVersion()
{
    QFETCH(CSnmpSecurity, security);
    QFETCH(int, up);
    QFETCH(QByteArray, reason);
    CInterfaceAgent agent(24);
    REQUIRE_INTERFACE_AGENT(agent, agent.VersionLimitedConfig());
    const QByteArray address = agent.Address().toLatin1();
    CRecordingContext context;
    CDeviceItem device = DeviceAt(address);
    // Version and credentials reach the check through the device, while the community is also
    // passed as an argument; both come from the same row.
    device.m_snmpSecurity = security;
    QCOMPARE(CheckService(&context, device, Address(address), SNMP_PORT, 200,
                          security.m_strCommunity.c_str(), 0),
             up);
    if (up) {
        QVERIFY(context.m_failures.isEmpty());
        return;
    }
    QCOMPARE(context.m_failures.size(), 1);
    // The start of the text is compared, because the v3 rows give only the beginning of the
    // report. On failure the whole report is printed.
    QVERIFY2(context.m_failures.front().startsWith(reason), context.m_failures.front());
}

void tst_ServiceCheck::tcpService_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("fast");
    // A value other than 0 is added to the test's own port, not used as a port by itself.
    QTest::addColumn<int>("port"); // 0: the test's own port
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("listening") << true << 0 << 0 << 1 << QByteArray();
    QTest::newRow("listening, fast network") << true << 1 << 0 << 1 << QByteArray();
    QTest::newRow("refused") << false << 0 << 0 << 0
                             << QByteArray("Error10061: Connection refused\r\n");
    QTest::newRow("refused, fast network")
        << false << 1 << 0 << 0 << QByteArray("Error10061: Connection refused\r\n");
    // Cut to 16 bits it would be some other port.
    QTest::newRow("beyond 65535") << true << 0 << 65536 << 0
                                  << QByteArray("Error10049: Cannot assign requested address\r\n");
}

void tst_ServiceCheck::tcpService()
{
    QFETCH(bool, listening);
    QFETCH(int, fast);
    QFETCH(int, port);
    QFETCH(int, result);
    QFETCH(QByteArray, reason);
    const int fd = BoundSocket(SOCK_STREAM, "127.0.0.1");
    QVERIFY(fd >= 0);
    if (listening)
        QCOMPARE(listen(fd, 4), 0);
    // With an own port of 40000 the row of 65536 asks for 105536, whose low 16 bits are 40000
    // again, the listening port. A check that cut the number would find the service up, so the
    // expected 0 proves it does not.
    if (port == 0)
        port = PortOf(fd);
    else
        port += PortOf(fd);
    CRecordingContext context;
    CDeviceItem device = DeviceAt("127.0.0.1");
    QCOMPARE(CheckService(&context, device, Address("127.0.0.1"), port, 200, "public", fast),
             result);
    close(fd);
    if (result) {
        QVERIFY(context.m_failures.isEmpty());
    } else {
        QCOMPARE(context.m_failures.size(), 1);
        // The report names the port as it was asked for, so beyond 65535 the uncut number is
        // expected in the text.
        QCOMPARE(context.m_failures.front(),
                 QString::asprintf("Port %d is inactive, ", port).toLatin1() + reason);
    }
}

void tst_ServiceCheck::tcpFastNetworkSilentHost()
{
    REQUIRE_TEST_NETWORK(m_network);
    constexpr int port = 80;
    QVERIFY(m_network.DropTcpSyn(port));
    // Runs on each way out after this point, failed checks included. The filter has to go because
    // m_network is shared, and a later test would lose its connects to this port.
    auto leave = qScopeGuard([this] {
        m_network.Leave();
        m_network.ClearFilters();
    });
    QVERIFY(m_network.Enter(CTestNetwork::Node::A));
    const QByteArray hostB = m_network.HostB().toLatin1();
    CRecordingContext context;
    CDeviceItem device = DeviceAt(hostB);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(CheckService(&context, device, Address(hostB), port, 200, "public", 1), 0);
    const qint64 waited = timer.elapsed();
    // With the opening packets dropped there is neither an answer nor a refusal, so the 200 ms
    // time-out has to end the attempt. The lower limit leaves slack for the timers; the upper one
    // is far below the system's own connect time-out.
    QVERIFY2(waited >= 150 && waited < 3000, qPrintable(QString::number(waited)));
    QCOMPARE(context.m_failures.size(), 1);
    QCOMPARE(context.m_failures.front(),
             QByteArray("Port 80 is inactive, Error10004: Interrupted function call\r\n"));
}

void tst_ServiceCheck::catalogLine_data()
{
    QTest::addColumn<QByteArray>("line");
    // 1 when the line is an entry. Port and name are compared in that case alone.
    QTest::addColumn<int>("parsed");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("80,http") << 1 << 80 << QByteArray("http");
    QTest::newRow("blanks before number, before comma, after name")
        << QByteArray("  8080 ,web proxy \t \r") << 1 << 8080 << QByteArray("web proxy");
    // The first comma divides number and name; later ones belong to the name.
    QTest::newRow("name with commas") << QByteArray("5,a,b") << 1 << 5 << QByteArray("a,b");
    // The comma alone decides whether a line is an entry: without a number the port is 0 and the
    // line still counts, while "80 http" does not.
    QTest::newRow("no number") << QByteArray("x,name") << 1 << 0 << QByteArray("name");
    QTest::newRow("empty name") << QByteArray("7,  ") << 1 << 7 << QByteArray();
    QTest::newRow("no comma") << QByteArray("80 http") << 0 << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << 0 << 0 << QByteArray();
}

void tst_ServiceCheck::catalogLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, parsed);
    QFETCH(int, port);
    QFETCH(QByteArray, name);
    CServiceCatalogEntry entry;
    QCOMPARE(ParseServiceCatalogLine(line.toStdString(), entry), parsed);
    if (parsed) {
        QCOMPARE(entry.m_nPort, port);
        QCOMPARE(QByteArray::fromStdString(entry.m_strName), name);
    }
}

void tst_ServiceCheck::catalogFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("services.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A long line: only its first 249 characters count, and its rest (which has a comma of
    // its own) never becomes an entry.
    const QByteArray longName = QByteArray(246, 'n') + QByteArray(60, 'r') + ",99,tail";
    file.write("21,ftp\r\n"
               "comment without comma\r\n"
               " 25 ,smtp  \r\n"
               "\r\n"
               "80," +
               longName +
               "\r\n"
               "110,pop3"); // no line end at the end of the file
    // Closing writes out what QFile still buffers; the catalogue opens the file by its path and
    // would otherwise miss it.
    file.close();

    CServiceCatalog catalog(path.toStdString());
    QCOMPARE(QString::fromStdString(catalog.GetPath()), path);
    // The line without a comma and the empty line leave no entry, and blanks around the number and
    // after the name are gone.
    const std::vector<CServiceCatalogEntry> expected = {
        {21, "ftp"}, {25, "smtp"}, {80, std::string(246, 'n')}, {110, "pop3"}};
    QCOMPARE(catalog.ReadAll(), expected);

    catalog.Append(8080, "http-alt");
    // A line break would add a line of its own.
    catalog.Append(7, "echo\r\n9,discard");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    // The last line had no line end: the new entry still gets a line of its own.
    QVERIFY(content.endsWith("110,pop3\r\n8080,http-alt\r\n7,echo\r\n"));
    std::vector<CServiceCatalogEntry> appended = expected;
    appended.push_back({8080, "http-alt"});
    appended.push_back({7, "echo"});
    QCOMPARE(catalog.ReadAll(), appended);
}

void tst_ServiceCheck::catalogMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CServiceCatalog missing(dir.filePath("services.ini").toStdString());
    // A missing file reads as an empty catalogue, and the first Append creates it.
    QVERIFY(missing.ReadAll().empty());
    missing.Append(23, "telnet");
    QCOMPARE(missing.ReadAll(), (std::vector<CServiceCatalogEntry>{{23, "telnet"}}));

    // A file that cannot be opened for appending is ignored.
    CServiceCatalog unwritable(dir.filePath("no/such/dir/services.ini").toStdString());
    unwritable.Append(23, "telnet");
    QVERIFY(unwritable.ReadAll().empty());

    // The default: beside the running program.
    QVERIFY(QString::fromStdString(CServiceCatalog::DefaultPath())
                .endsWith(QCoreApplication::applicationDirPath() + "/services.ini"));
}

void tst_ServiceCheck::starterCatalog()
{
    // The catalogue the build lays out beside the programs: every line an entry, each port once.
    QFile file(KORRIMAT_STARTER_CATALOG);
    QVERIFY2(file.open(QIODevice::ReadOnly), KORRIMAT_STARTER_CATALOG);
    const QByteArray content = file.readAll();
    // With a line end after the last line too, the number of '\n' is the number of lines. ReadAll
    // skips lines without a comma, so equal counts below mean that no line was skipped.
    QVERIFY(content.endsWith("\r\n"));
    const std::vector<CServiceCatalogEntry> entries =
        CServiceCatalog(KORRIMAT_STARTER_CATALOG).ReadAll();
    QCOMPARE(qsizetype(entries.size()), content.count('\n'));
    QSet<int> ports;
    for (const CServiceCatalogEntry &entry : entries) {
        // A line whose number cannot be read gives port 0, which the lower limit catches.
        QVERIFY(entry.m_nPort > 0 && entry.m_nPort <= 65535);
        QVERIFY(!entry.m_strName.empty());
        QVERIFY2(!ports.contains(entry.m_nPort), qPrintable(QString::number(entry.m_nPort)));
        ports.insert(entry.m_nPort);
    }
    const std::vector<CServiceCatalogEntry> expected = {
        {21, "ftp"}, {22, "ssh"}, {53, "domain"}, {80, "http"}, {161, "snmp"}, {443, "https"}};
    // These six have to be present with both port and name; the catalogue may hold more, in
    // whatever order.
    for (const CServiceCatalogEntry &entry : expected)
        QVERIFY(std::find(entries.begin(), entries.end(), entry) != entries.end());
}

QTEST_GUILESS_MAIN(tst_ServiceCheck)
#include "tst_servicecheck.moc"
