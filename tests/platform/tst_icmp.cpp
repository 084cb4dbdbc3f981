/*
 * Tests the echo (ping) layer in two stages: first its packet parsers on bytes built in memory,
 * then real requests through sockets. The packet builders produce an answer that matches ID, SEQ
 * and B unless an argument says otherwise, so a refused row can differ from an accepted one in a
 * single field. The network tests share m_network: they ask for it, enter one of its nodes and
 * only then open sockets or start threads, because the namespace belongs to the calling thread.
 * cleanup() brings the thread back after each test. The fixture tests come before the echo tests,
 * so a broken network shows up before the layer is blamed.
 */
#include "platform/Icmp.h"
#include "platform/IcmpPacket.h"
#include "platform/SocketError.h"
#include "platform/StreamSocket.h"
#include "tests/common/TestNetwork.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace Platform;

// Lets the enum be the type of a test data column. The macro has to stand outside any namespace,
// hence the full name.
Q_DECLARE_METATYPE(Platform::IcmpSocketKind)

namespace {

// The builders below repeat these two values as the hex texts "1234" and "0001" in their default
// arguments. Change them together, or the matching rows stop matching.
constexpr uint16_t ID = 0x1234;
constexpr uint16_t SEQ = 0x0001;
// A sends to B through R. The address of R is the one on A's side, and it is what A sees as the
// sender of R's error reports.
constexpr const char *A = "10.199.1.2";
constexpr const char *R = "10.199.1.1";
constexpr const char *B = "10.199.2.2";
// Serves both as the wait given to a request and as the upper bound for the round trip time it
// reports.
constexpr int NET_TIMEOUT_MS = 2000;

// The length is given because the data holds zero bytes: 48 visible characters and 7 zeros make
// 55, while a plain C string would end at the 48th. It also keeps out the literal's own closing
// zero.
const QByteArray PAYLOAD("0123456789abcdefghijklmnopqrstuvwxyz!@#$%^&*()_=\0\0\0\0\0\0\0", 55);

// The result is in network byte order, so its bytes in memory are already in the order a packet or
// a socket address needs.
uint32_t Ip(const char *dotted)
{
    return inet_addr(dotted);
}

// The spaces only part the fields for the reader: "00 00 0000 1234 0001" gives the 8 bytes of an
// ICMP header.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Fills in the ICMP checksum (bytes 2..3 of the ICMP header at icmpOffset).
QByteArray WithChecksum(QByteArray packet, int icmpOffset = 20)
{
    // A packet that ends before its checksum field comes back unchanged. The truncation test
    // relies on this for lengths 0 to 23.
    if (packet.size() < icmpOffset + 4)
        return packet;
    // The checksum field is itself part of the sum, so it must be zero while the sum is made.
    packet[icmpOffset + 2] = 0;
    packet[icmpOffset + 3] = 0;
    const uint16_t sum =
        IcmpChecksum(reinterpret_cast<const uint8_t *>(packet.constData()) + icmpOffset,
                     packet.size() - icmpOffset);
    // Stored high byte first, the order used on the wire.
    packet[icmpOffset + 2] = char(sum >> 8);
    packet[icmpOffset + 3] = char(sum);
    return packet;
}

// IPv4 header: version 4 / 5 words, tos, length, id, fragment, ttl 64, protocol, checksum,
// source, destination (checksum left 0: the kernel checked it before we see the packet).
QByteArray IpHeader(const char *source, const char *destination, uint8_t protocol = 1)
{
    // These 12 bytes and the two addresses make the 20 bytes that WithChecksum() skips by default.
    // The total length field stays 0, so the parser has to go by the size it is given.
    QByteArray header = Hex("45 00 0000 0000 0000 40 00 0000");
    header[9] = char(protocol);
    const uint32_t s = Ip(source), d = Ip(destination);
    header.append(reinterpret_cast<const char *>(&s), 4);
    header.append(reinterpret_cast<const char *>(&d), 4);
    return header;
}

// Echo reply from B to A: type 0, code 0, checksum, identifier 0x1234, sequence 1, data.
QByteArray EchoReply(const char *source = B, const char *id = "1234", const char *seq = "0001",
                     const char *type = "00")
{
    // 20 bytes of IP header, 8 of ICMP header and 55 of data: 83 bytes. The checksum is made last,
    // so a changed id, sequence or type still gives a packet whose checksum is right.
    return WithChecksum(IpHeader(source, A) + Hex(type) + Hex("00 0000") + Hex(id) + Hex(seq) +
                        PAYLOAD);
}

// An error report from R to A about our request to B: outer header, ICMP type and code,
// checksum, 4 unused bytes, then the quoted IP header and the quoted echo request header.
QByteArray ErrorReport(const char *typeCode, const char *quotedDestination = B,
                       const char *id = "1234", uint8_t quotedProtocol = 1)
{
    // 20 + 8 + 20 + 8 = 56 bytes. The addresses inside run the other way from the outer ones: the
    // quoted header is that of our own request, from A to the destination.
    return WithChecksum(IpHeader(R, A) + Hex(typeCode) + Hex("0000 00000000") +
                        IpHeader(A, quotedDestination, quotedProtocol) + Hex("08 00 0000") +
                        Hex(id) + Hex("0001"));
}

// The network namespace of the calling thread.
ino_t OwnNamespace()
{
    // The inode number identifies the namespace. The path goes through thread-self, not self,
    // because one thread can be in another namespace than the rest of the process.
    struct stat info = {};
    stat("/proc/thread-self/ns/net", &info);
    return info.st_ino;
}

// Parses an exact-sized copy, so that reading past the end is a fault under the sanitizers.
// dataInside tells whether the answer's data lies within the packet.
bool Parse(const QByteArray &packet, IcmpAnswer &answer, bool *dataInside = nullptr)
{
    // Allocated to the byte, with nothing after it, which a QByteArray would not give: that keeps
    // a closing zero of its own.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[packet.size()]);
    std::memcpy(copy.get(), packet.constData(), packet.size());
    const bool matched = ParseRawIcmpPacket(copy.get(), packet.size(), ID, SEQ, Ip(B), answer);
    if (dataInside)
        *dataInside = !answer.data || (answer.data >= copy.get() &&
                                       answer.data + answer.dataSize <= copy.get() + packet.size());
    answer.data = nullptr; // the copy is gone
    return matched;
}

} // namespace

// Qt Test runs the slots in the order declared here, and cleanup() after each function and each
// data row.
class tst_Icmp : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void statusFromMessage_data();
    void statusFromMessage();
    void rawPacket_data();
    void rawPacket();
    void truncatedPacketsMatchOnlyWhenComplete_data();
    void truncatedPacketsMatchOnlyWhenComplete();
    void datagramReply();
    void replyBufferTooSmall();

    void fixtureRoutes();
    void fixtureThreadsInheritTheNamespace();
    void fixtureDropsTcpSyn();
    void echo_data();
    void echo();
    void silentHost_data();
    void silentHost();
    void unrelatedTrafficDoesNotExtendTheWait();
    void loadingNeedsOneSocketKind();
    void concurrentRawHandlesGetTheirOwnReplies();

private:
    // One network for the whole class. The parser tests never ask for it, which is why cleanup()
    // checks whether it was created.
    CTestNetwork m_network{"icmp"};
};

void tst_Icmp::cleanup()
{
    // A failed check returns from a test at once, and several tests never leave the node they
    // entered. Without this, the next test would run in the wrong namespace.
    m_network.Leave();
    if (m_network.IsCreated())
        m_network.ClearFilters();
}

// A status of 0 means that the message says nothing about the fate of a request. Codes that forbid
// the way are folded into the plain ones: 3/9 reads as net unreachable, 3/10 and 3/13 as host
// unreachable.
void tst_Icmp::statusFromMessage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<uint>("status");
    QTest::newRow("3/0 net unreachable") << 3 << 0 << IP_DEST_NET_UNREACHABLE;
    QTest::newRow("3/1 host unreachable") << 3 << 1 << IP_DEST_HOST_UNREACHABLE;
    QTest::newRow("3/2 protocol unreachable") << 3 << 2 << IP_DEST_PROT_UNREACHABLE;
    QTest::newRow("3/3 port unreachable") << 3 << 3 << IP_DEST_PORT_UNREACHABLE;
    QTest::newRow("3/4 fragmentation needed") << 3 << 4 << IP_PACKET_TOO_BIG;
    QTest::newRow("3/5 source route failed") << 3 << 5 << IP_BAD_ROUTE;
    QTest::newRow("3/9 net prohibited") << 3 << 9 << IP_DEST_NET_UNREACHABLE;
    QTest::newRow("3/10 host prohibited") << 3 << 10 << IP_DEST_HOST_UNREACHABLE;
    QTest::newRow("3/13 administratively prohibited") << 3 << 13 << IP_DEST_HOST_UNREACHABLE;
    QTest::newRow("4 source quench") << 4 << 0 << IP_SOURCE_QUENCH;
    QTest::newRow("5 redirect says nothing") << 5 << 1 << 0u;
    QTest::newRow("11/0 in transit") << 11 << 0 << IP_TTL_EXPIRED_TRANSIT;
    QTest::newRow("11/1 in reassembly") << 11 << 1 << IP_TTL_EXPIRED_REASSEM;
    QTest::newRow("12 parameter problem") << 12 << 0 << IP_PARAM_PROBLEM;
    QTest::newRow("unknown type 42") << 42 << 0 << 0u;
}

void tst_Icmp::statusFromMessage()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(uint, status);
    QCOMPARE(IcmpStatusFromMessage(uint8_t(type), uint8_t(code)), status);
}

// Status and address count only in rows that match. In an accepted error row the address is that
// of the reporter, R, although the request went to B.
void tst_Icmp::rawPacket_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<uint>("status");
    QTest::addColumn<QString>("address");

    QTest::newRow("echo reply from the destination") << EchoReply() << true << 0u << B;
    QTest::newRow("echo reply, other identifier") << EchoReply(B, "1235") << false << 0u << "";
    QTest::newRow("echo reply, other sequence")
        << EchoReply(B, "1234", "0002") << false << 0u << "";
    QTest::newRow("echo reply from another host") << EchoReply(R) << false << 0u << "";
    QTest::newRow("own echo request seen on loopback")
        << EchoReply(B, "1234", "0001", "08") << false << 0u << "";
    QByteArray bad = EchoReply();
    // Flips one bit of the data after the checksum was made, so the two no longer agree.
    bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x01);
    QTest::newRow("echo reply, bad checksum") << bad << false << 0u << "";
    QByteArray shortHeader = EchoReply();
    // The first byte holds the version in its upper half and the header length in words in its
    // lower half: 0x44 is version 4 with 4 * 4 = 16 bytes, less than the fixed 20.
    shortHeader[0] = char(0x44); // 4 words: below the minimum
    QTest::newRow("header length 4 words") << shortHeader << false << 0u << "";
    // 0x4f claims 15 words, 60 bytes, in a packet of 28. A parser that trusted it would look for
    // the ICMP header past the end.
    QTest::newRow("header length beyond the packet")
        << Hex("4f 00 0000 0000 0000 40 01 0000 0ac70202 0ac70102 00 00 ffff 0000 0000") << false
        << 0u << "";
    QByteArray v6 = EchoReply();
    // Changes only the version half of the byte; the length half still says 5 words.
    v6[0] = char(0x65);
    QTest::newRow("version 6") << v6 << false << 0u << "";
    // The 8 bytes after the header would pass as a valid echo reply with our identifier and
    // sequence, so the protocol number alone must rule them out.
    QTest::newRow("UDP, not ICMP")
        << WithChecksum(IpHeader(B, A, 17) + Hex("0000 0000 1234 0001")) << false << 0u << "";
    QTest::newRow("ICMP header cut at 7 bytes")
        << IpHeader(B, A) + Hex("00 00 0000 1234 00") << false << 0u << "";

    // In these rows the request is recognised by what the report quotes: protocol, destination,
    // identifier and sequence. The sender cannot serve for that, since any router on the way may
    // report.
    QTest::newRow("time exceeded in transit")
        << ErrorReport("0b00") << true << IP_TTL_EXPIRED_TRANSIT << R;
    QTest::newRow("time exceeded in reassembly")
        << ErrorReport("0b01") << true << IP_TTL_EXPIRED_REASSEM << R;
    QTest::newRow("host unreachable")
        << ErrorReport("0301") << true << IP_DEST_HOST_UNREACHABLE << R;
    QTest::newRow("administratively prohibited")
        << ErrorReport("030d") << true << IP_DEST_HOST_UNREACHABLE << R;
    QTest::newRow("fragmentation needed") << ErrorReport("0304") << true << IP_PACKET_TOO_BIG << R;
    QTest::newRow("source quench") << ErrorReport("0400") << true << IP_SOURCE_QUENCH << R;
    QTest::newRow("parameter problem") << ErrorReport("0c00") << true << IP_PARAM_PROBLEM << R;
    // Quotes our request correctly and is still refused: a redirect has no status, and the request
    // may yet be answered.
    QTest::newRow("redirect about our request") << ErrorReport("0501") << false << 0u << "";
    QTest::newRow("error about another identifier")
        << ErrorReport("0b00", B, "4321") << false << 0u << "";
    QTest::newRow("error about another destination") << ErrorReport("0b00", R) << false << 0u << "";
    QTest::newRow("error about a UDP datagram")
        << ErrorReport("0303", B, "1234", 17) << false << 0u << "";
    QByteArray cut = ErrorReport("0b00");
    // Leaves 52 of 56 bytes, so the quoted identifier and sequence are missing. The checksum is
    // made anew, or it would refuse the packet before the length check was reached.
    QTest::newRow("quoted ICMP header cut at 4 bytes")
        << WithChecksum(cut.left(cut.size() - 4)) << false << 0u << "";
    QByteArray quotedLong = ErrorReport("0b00");
    // Byte 28 is the first of the quoted header, after 20 bytes of outer header and 8 of ICMP. The
    // ICMP checksum covers it, so it has to be made again below.
    quotedLong[28] = char(0x4f); // quoted header claims 60 bytes, 28 are there
    QTest::newRow("quoted header length beyond the packet")
        << WithChecksum(quotedLong) << false << 0u << "";
}

void tst_Icmp::rawPacket()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, matches);
    QFETCH(uint, status);
    QFETCH(QString, address);
    IcmpAnswer answer;
    QCOMPARE(ParseRawIcmpPacket(reinterpret_cast<const uint8_t *>(packet.constData()),
                                packet.size(), ID, SEQ, Ip(B), answer),
             matches);
    if (!matches)
        return;
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.address, Ip(address.toLatin1().constData()));
    // Only an echo reply carries our data back, so only this branch looks at the data. The
    // time-to-live of 64 is the one IpHeader() writes.
    if (status == IP_SUCCESS) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(answer.data), int(answer.dataSize)),
                 PAYLOAD);
        QCOMPARE(answer.ttl, uint8_t(64));
    }
}

// Each minimum is the smallest length that must match. The echo reply is accepted from 28 up to
// its full 83 bytes, the error report only at its full 56.
void tst_Icmp::truncatedPacketsMatchOnlyWhenComplete_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("minimum");
    // An echo reply needs its IP header and the 8-byte ICMP header; data may be cut.
    QTest::newRow("echo reply") << EchoReply() << 28;
    // An error report needs both IP headers and the quoted 8-byte request header.
    QTest::newRow("time exceeded") << ErrorReport("0b00") << 56;
}

void tst_Icmp::truncatedPacketsMatchOnlyWhenComplete()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, minimum);
    // Every prefix, with a checksum that fits it, so that the parser's length checks and
    // not the checksum decide.
    for (int length = 0; length <= packet.size(); ++length) {
        IcmpAnswer answer;
        bool dataInside = false;
        const bool matched = Parse(WithChecksum(packet.left(length)), answer, &dataInside);
        // Works in both directions: a prefix that is too short must be refused, and one that is
        // long enough must be accepted.
        QVERIFY2(matched == (length >= minimum), qPrintable(QString::number(length)));
        QVERIFY(dataInside);
    }
}

void tst_Icmp::datagramReply()
{
    // A datagram socket reads the ICMP message without IP header.
    const QByteArray reply = Hex("00 00 0000 beef 0001") + PAYLOAD;
    // The identifier beef is not ID, and the parser is not given one to compare: for a datagram
    // socket the kernel chooses the identifier and hands over only the replies that belong to it.
    // The sequence number is what remains to check.
    IcmpAnswer answer;
    QVERIFY(ParseDatagramEchoReply(reinterpret_cast<const uint8_t *>(reply.constData()),
                                   reply.size(), SEQ, answer));
    QCOMPARE(answer.dataSize, size_t(55));
    QVERIFY(!ParseDatagramEchoReply(reinterpret_cast<const uint8_t *>(reply.constData()),
                                    reply.size(), 2, answer));
    // One byte less than the 8-byte ICMP header.
    QVERIFY(!ParseDatagramEchoReply(reinterpret_cast<const uint8_t *>(reply.constData()), 7, SEQ,
                                    answer));
    const QByteArray quoted = Hex("08 00 0000 beef 0001");
    QVERIFY(QuotedRequestMatches(reinterpret_cast<const uint8_t *>(quoted.constData()), 8, SEQ));
    QVERIFY(!QuotedRequestMatches(reinterpret_cast<const uint8_t *>(quoted.constData()), 7, SEQ));
}

void tst_Icmp::replyBufferTooSmall()
{
    IcmpHandle handle = IcmpCreateFile();
    REQUIRE_PROVIDED(handle,
                     "no ICMP socket can be opened here (neither ping_group_range nor root)");
    uint8_t buffer[256];
    // One byte too few for 55 bytes of data. The array itself is larger, so only the size passed
    // can be the reason for the refusal.
    const uint32_t size = IcmpReplyBufferSize(55) - 1;
    QCOMPARE(
        IcmpSendEcho(handle, Ip("127.0.0.1"), PAYLOAD.constData(), 55, nullptr, buffer, size, 1000),
        0u);
    QCOMPARE(GetLastSocketError(), int(IP_BUF_TOO_SMALL));
    // The full buffer is passed this time, so that the address is the only thing left to refuse.
    QCOMPARE(IcmpSendEcho(handle, Ip("0.0.0.0"), PAYLOAD.constData(), 55, nullptr, buffer,
                          sizeof(buffer), 1000),
             0u);
    QCOMPARE(GetLastSocketError(), int(IP_BAD_DESTINATION));
    QVERIFY(IcmpCloseHandle(handle));
}

void tst_Icmp::fixtureRoutes()
{
    REQUIRE_TEST_NETWORK(m_network);
    // The system's ping, to tell a broken test network from a broken echo layer.
    QString error;
    // One request, at most two seconds of waiting, and no name lookup, which could not work in the
    // test network. The second call must fail, as no reply comes from that address.
    QVERIFY2(
        m_network.RunIn(CTestNetwork::Node::A, "ping", {"-c", "1", "-W", "2", "-n", B}, &error),
        qPrintable(error));
    QVERIFY(!m_network.RunIn(CTestNetwork::Node::A, "ping",
                             {"-c", "1", "-W", "2", "-n", CTestNetwork::UNREACHABLE}));
}

void tst_Icmp::fixtureThreadsInheritTheNamespace()
{
    REQUIRE_TEST_NETWORK(m_network);
    const ino_t before = OwnNamespace();
    QString error;
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    QVERIFY(OwnNamespace() != before);
    // B is reachable only from inside A.
    uint32_t replies = 0;
    // A new thread starts in the namespace of the thread that creates it, so the worker has to be
    // started between Enter() and Leave().
    std::thread worker([&] {
        IcmpHandle handle = IcmpCreateFile();
        alignas(IcmpEchoReply) uint8_t buffer[110];
        if (handle)
            replies = IcmpSendEcho(handle, Ip(B), PAYLOAD.constData(), 55, nullptr, buffer,
                                   sizeof(buffer), NET_TIMEOUT_MS);
        IcmpCloseHandle(handle);
    });
    // replies is a plain variable; the join makes it safe to read. If the worker got no handle it
    // is still 0, and the comparison fails.
    worker.join();
    QCOMPARE(replies, 1u);
    m_network.Leave();
    // Back in the namespace it came from.
    QCOMPARE(OwnNamespace(), before);
}

void tst_Icmp::fixtureDropsTcpSyn()
{
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    // A listener on B (its socket stays in B's namespace after the thread leaves).
    QVERIFY2(m_network.Enter(CTestNetwork::Node::B, &error), qPrintable(error));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in service = CTestNetwork::SocketAddress(B, 7007);
    // The outcome is kept and checked only after Leave(), so that the test is out of B's namespace
    // whatever happened.
    const bool listening =
        listener >= 0 &&
        bind(listener, reinterpret_cast<const sockaddr *>(&service), sizeof(service)) == 0 &&
        listen(listener, 8) == 0;
    m_network.Leave();
    QVERIFY(listening);
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));
    // Opens a new socket for each attempt. Nobody accepts on the listener: the kernel completes
    // the handshake itself and queues the connection, and the backlog of 8 is enough for the two
    // that succeed.
    const auto connects = [&service] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int connectError = 0;
        const bool connected =
            fd >= 0 &&
            Platform::ConnectWithDeadline(fd, service, Platform::CDeadline(1000), connectError) ==
                Platform::ConnectResult::Connected;
        close(fd);
        return connected;
    };
    QVERIFY(connects());
    QVERIFY2(m_network.DropTcpSyn(7007, &error), qPrintable(error));
    // Connecting before and after the filter shows that the filter is the cause, and that clearing
    // it lets connections through again.
    QVERIFY(!connects());
    QVERIFY2(m_network.ClearFilters(&error), qPrintable(error));
    QVERIFY(connects());
    close(listener);
}

void tst_Icmp::echo_data()
{
    QTest::addColumn<IcmpSocketKind>("kind");
    QTest::addColumn<QString>("destination");
    // 0 stands for no options at all. R is the one router between A and B, so a value of 1 expires
    // at R, which reports it, and a value of 2 reaches B.
    QTest::addColumn<int>("ttl");
    QTest::addColumn<uint>("status");
    QTest::addColumn<QString>("from");

    for (IcmpSocketKind kind : {IcmpSocketKind::Raw, IcmpSocketKind::Datagram}) {
        const char *k = kind == IcmpSocketKind::Raw ? "raw" : "datagram";
        // Returns a pointer because a lambda with a deduced return type would copy the row, and
        // Qt's test rows cannot be copied.
        const auto row = [k](const char *name) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(k, name)));
        };
        *row("loopback 127.0.0.1") << kind << "127.0.0.1" << 0 << IP_SUCCESS << "127.0.0.1";
        *row("loopback 127.0.0.5") << kind << "127.0.0.5" << 0 << IP_SUCCESS << "127.0.0.5";
        *row("host B through R") << kind << B << 0 << IP_SUCCESS << B;
        *row("time-to-live 1 to B") << kind << B << 1 << IP_TTL_EXPIRED_TRANSIT << R;
        *row("time-to-live 2 to B") << kind << B << 2 << IP_SUCCESS << B;
        *row("unreachable route") << kind << CTestNetwork::UNREACHABLE << 0
                                  << IP_DEST_HOST_UNREACHABLE << R;
        *row("prohibited route") << kind << CTestNetwork::PROHIBITED << 0
                                 << IP_DEST_HOST_UNREACHABLE << R;
    }
}

void tst_Icmp::echo()
{
    QFETCH(IcmpSocketKind, kind);
    QFETCH(QString, destination);
    QFETCH(int, ttl);
    QFETCH(uint, status);
    QFETCH(QString, from);
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    QVERIFY2(m_network.AllowUnprivilegedPing(CTestNetwork::Node::A, &error), qPrintable(error));
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));

    IcmpHandle handle = IcmpCreateFile(kind);
    QVERIFY(handle);
    QCOMPARE(IcmpHandleSocketKind(handle), kind);
    IcmpRequestOptions options;
    options.ttl = uint8_t(ttl);
    alignas(IcmpEchoReply) uint8_t buffer[110];
    // Fills the buffer with a pattern, so that a reply which was never written cannot pass as one
    // with zero fields.
    std::memset(buffer, 0xAA, sizeof(buffer));
    // Twice through one handle: the second request must not take the first one's answer.
    for (int round = 0; round < 2; ++round) {
        const uint32_t replies =
            IcmpSendEcho(handle, Ip(destination.toLatin1().constData()), PAYLOAD.constData(), 55,
                         ttl ? &options : nullptr, buffer, sizeof(buffer), NET_TIMEOUT_MS);
        // An error report counts as an answer too: the call returns 1 for an unreachable host, and
        // the status in the reply tells what happened.
        QVERIFY2(replies == 1, qPrintable(QString::number(GetLastSocketError())));
        IcmpEchoReply reply;
        std::memcpy(&reply, buffer, sizeof(reply));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.address, Ip(from.toLatin1().constData()));
        QVERIFY(reply.roundTripTime < uint32_t(NET_TIMEOUT_MS));
        if (status == IP_SUCCESS) {
            QCOMPARE(int(reply.dataSize), 55);
            // The returned data lies directly behind the reply structure in the caller's buffer.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer + sizeof(reply)), 55),
                     PAYLOAD);
            QVERIFY(reply.ttl > 0);
        } else {
            // An error report brings back no data of ours, even though it fills in status and
            // address.
            QCOMPARE(int(reply.dataSize), 0);
        }
    }
    QVERIFY(IcmpCloseHandle(handle));
}

void tst_Icmp::silentHost_data()
{
    QTest::addColumn<IcmpSocketKind>("kind");
    QTest::newRow("raw") << IcmpSocketKind::Raw;
    QTest::newRow("datagram") << IcmpSocketKind::Datagram;
}

void tst_Icmp::silentHost()
{
    QFETCH(IcmpSocketKind, kind);
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    QVERIFY2(m_network.AllowUnprivilegedPing(CTestNetwork::Node::A, &error), qPrintable(error));
    QVERIFY2(m_network.SetEchoSilent(true, &error), qPrintable(error));
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));

    IcmpHandle handle = IcmpCreateFile(kind);
    QVERIFY(handle);
    alignas(IcmpEchoReply) uint8_t buffer[110];
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(
        IcmpSendEcho(handle, Ip(B), PAYLOAD.constData(), 55, nullptr, buffer, sizeof(buffer), 500),
        0u);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(GetLastSocketError(), int(IP_REQ_TIMED_OUT));
    // Shows that the call waited out its 500 ms instead of failing at once. The lower bound leaves
    // 50 ms for coarse timers, the upper one room for a busy machine.
    QVERIFY2(elapsed >= 450 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    IcmpCloseHandle(handle);
}

void tst_Icmp::unrelatedTrafficDoesNotExtendTheWait()
{
    REQUIRE_TEST_NETWORK(m_network);
    QString error;
    QVERIFY2(m_network.SetEchoSilent(true, &error), qPrintable(error));
    QVERIFY2(m_network.Enter(CTestNetwork::Node::A, &error), qPrintable(error));

    // A raw socket reads every echo reply of the namespace: a second thread keeps them
    // coming while the first waits for a host that never answers.
    std::atomic<bool> stop{false};
    std::atomic<int> flooded{0};
    std::thread flood([&] {
        IcmpHandle handle = IcmpCreateFile(IcmpSocketKind::Raw);
        alignas(IcmpEchoReply) uint8_t buffer[110];
        QElapsedTimer limit;
        limit.start();
        // The time limit ends the flood even if the waiting call does not return. A wait that
        // began anew with each packet would then last about 8 seconds and break the 3-second bound
        // below.
        while (handle && !stop && limit.elapsed() < 8000) {
            if (IcmpSendEcho(handle, Ip("127.0.0.1"), PAYLOAD.constData(), 55, nullptr, buffer,
                             sizeof(buffer), 100))
                ++flooded;
        }
        IcmpCloseHandle(handle);
    });
    IcmpHandle handle = IcmpCreateFile(IcmpSocketKind::Raw);
    alignas(IcmpEchoReply) uint8_t buffer[110];
    QElapsedTimer timer;
    timer.start();
    const uint32_t replies =
        IcmpSendEcho(handle, Ip(B), PAYLOAD.constData(), 55, nullptr, buffer, sizeof(buffer), 700);
    // Read right after the call, before joining and closing can set another error.
    const int lastError = GetLastSocketError();
    const qint64 elapsed = timer.elapsed();
    stop = true;
    // Joined before any check: a failing check returns, and destroying a thread that is still
    // joinable ends the whole program.
    flood.join();
    IcmpCloseHandle(handle);
    QCOMPARE(replies, 0u);
    QCOMPARE(lastError, int(IP_REQ_TIMED_OUT));
    // Proves that there really was traffic during the wait; without it the time measured would say
    // nothing.
    QVERIFY(flooded > 10);
    QVERIFY2(elapsed >= 650 && elapsed < 3000, qPrintable(QString::number(elapsed)));
}

void tst_Icmp::loadingNeedsOneSocketKind()
{
    REQUIRE_TEST_NETWORK(m_network);
    // R keeps the default ping_group_range, which admits no group: only root's raw socket.
    QString error;
    QVERIFY2(m_network.Enter(CTestNetwork::Node::R, &error), qPrintable(error));
    QVERIFY(!IcmpLibraryAvailable(IcmpSocketKind::Datagram));
    QVERIFY(!IcmpCreateFile(IcmpSocketKind::Datagram));
    QVERIFY(IcmpLibraryAvailable());
    // Asked for no particular kind, the layer settles for the one that can be opened, here the raw
    // socket.
    IcmpHandle handle = IcmpCreateFile();
    QVERIFY(handle);
    QCOMPARE(IcmpHandleSocketKind(handle), IcmpSocketKind::Raw);
    IcmpCloseHandle(handle);
}

void tst_Icmp::concurrentRawHandlesGetTheirOwnReplies()
{
    // Uses loopback addresses only, so it needs the right to open raw sockets but not the test
    // network.
    REQUIRE_PROVIDED(IcmpLibraryAvailable(IcmpSocketKind::Raw), "raw ICMP sockets need root");
    constexpr int THREADS = 6;
    constexpr int ECHOES = 40;
    std::atomic<int> wrong{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value, since the loop goes on changing it while the thread runs. The
        // rest is taken by reference, which holds because all threads are joined before the
        // function returns.
        threads.emplace_back([&, t] {
            const uint32_t destination = htonl(0x7F000014 + t); // 127.0.0.20 + t
            IcmpHandle handle = IcmpCreateFile(IcmpSocketKind::Raw);
            alignas(IcmpEchoReply) uint8_t buffer[110];
            for (int i = 0; handle && i < ECHOES; ++i) {
                if (!IcmpSendEcho(handle, destination, PAYLOAD.constData(), 55, nullptr, buffer,
                                  sizeof(buffer), NET_TIMEOUT_MS))
                    continue;
                IcmpEchoReply reply;
                std::memcpy(&reply, buffer, sizeof(reply));
                // Every thread sends the same data, so its own destination address is what shows a
                // reply meant for another handle.
                if (reply.address != destination || reply.status != IP_SUCCESS)
                    ++wrong;
                else
                    ++answered;
            }
            IcmpCloseHandle(handle);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
    // 6 * 40 = 240. An echo that got no answer is in neither counter, so this total catches lost
    // replies, while the check above catches mixed-up ones.
    QCOMPARE(answered.load(), THREADS * ECHOES);
}

QTEST_GUILESS_MAIN(tst_Icmp)
#include "tst_icmp.moc"
