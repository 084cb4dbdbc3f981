/*
 * Checks an SNMP client engine from two sides: the text it makes of decoded values and error
 * codes, and what it sends, accepts and reports for get, get-next and set requests. The
 * counterpart is a bound socket that just queues datagrams, a scripted responder on a loopback
 * thread, or a live agent or name server. In the scripted cases a request goes through
 * ParseRequest into a Script, whose Datagrams are built with the small BER encoders and sent back
 * from a matching or a foreign source. The engine must know the port before its first request, and
 * the responder's sockets must be bound before the engine is pointed at them. Text buffers are
 * both input and output, so many cases fill them beforehand and look at what is left afterwards.
 */
#include "snmp/AsnTags.h"
#include "snmp/SnmpEng.h"
#include "snmp/SnmpVb.h"
#include "tests/common/TestPeers.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Both texts are compared whole, so the closing CR LF is part of what the engine has to produce.
// The number after "Error" is the code given to GetWasErrorString: 10004 for this one, 0 for the
// next.
constexpr char TIMEOUT_TEXT[] = "Error10004: Interrupted function call\r\n";
constexpr char NO_AGENT_TEXT[] = "Error0: Unspecified error\r\n";

// The engine with its protected members in reach, and a port other than 161 for the test's
// own responders.
class CTestEng : public CSnmpEng
{
public:
    using CSnmpEng::GetWasErrorString;
    using CSnmpEng::PduToChar;
    // Called before Init in these cases, so they rely on Init leaving the port as it is.
    void SetPort(int nPort) { m_nPort = nPort; }
    const std::string &HostName() const { return m_strHostName; }
};

// ---- BER of the replies the responders send ------------------------------------------------

QByteArray Tlv(unsigned char nTag, const QByteArray &content)
{
    // Content above 65535 octets would lose its high length bits. ReplyOfSize can pass through
    // such sizes while it searches, but it keeps only a message of exactly the size asked for, and
    // at 65507 octets in all the inner lengths fit.
    QByteArray out(1, char(nTag));
    const int n = int(content.size());
    if (n < 128) {
        out += char(n);
    } else if (n < 256) {
        // The high bit marks the long form and the low seven bits count the length octets that
        // follow: one here, two in the branch below. 200 becomes 81 C8 and 1400 becomes 82 05 78.
        out += char(0x81);
        out += char(n);
    } else {
        out += char(0x82);
        out += char(n >> 8);
        out += char(n & 0xFF);
    }
    return out + content;
}

// Writes eight octets, high one first, then strips leading octets that only repeat the sign. 128
// stays 00 80, because 80 alone would read back as -128; -42 shrinks to D6; 0 keeps one 00 octet,
// as the loop stops at size 1.
QByteArray Int(int64_t nValue, unsigned char nTag = ASN_INTEGER)
{
    QByteArray content;
    for (int i = 7; i >= 0; --i)
        content += char((nValue >> (8 * i)) & 0xFF);
    // Fewest octets of two's complement.
    while (content.size() > 1 && ((content[0] == 0 && !(content[1] & 0x80)) ||
                                  (content[0] == char(0xFF) && (content[1] & 0x80))))
        content.remove(0, 1);
    return Tlv(nTag, content);
}

// For the types that are unsigned but travel in INTEGER form. The zero octet put in front keeps a
// value with bit 31 set positive: 4294967295 goes out as 00 FF FF FF FF, while 42 is stripped down
// to 2A.
QByteArray Unsigned(uint32_t nValue, unsigned char nTag)
{
    QByteArray content;
    content += char(0);
    for (int i = 3; i >= 0; --i)
        content += char((nValue >> (8 * i)) & 0xFF);
    while (content.size() > 1 && content[0] == 0 && !(content[1] & 0x80))
        content.remove(0, 1);
    return Tlv(nTag, content);
}

// The first two arcs share one octet as 40 * first + second, so 1.3 gives 2B; later arcs are
// written in base 128. dotted needs at least two arcs, since both are read without a look at the
// count.
QByteArray Oid(const QByteArray &dotted)
{
    const QList<QByteArray> arcs = dotted.split('.');
    QByteArray content(1, char(arcs[0].toInt() * 40 + arcs[1].toInt()));
    for (int i = 2; i < arcs.size(); ++i) {
        uint32_t v = arcs[i].toUInt();
        // The lowest group goes in first, without the continuation bit, and the loop puts the
        // higher groups in front with the bit set. 2021 = 15 * 128 + 101 gives 8F 65, 65535 gives
        // 83 FF 7F, and an arc of 0 still gives one octet.
        QByteArray groups(1, char(v & 0x7F));
        while (v >>= 7)
            groups.prepend(char(0x80 | (v & 0x7F)));
        content += groups;
    }
    return Tlv(ASN_OBJECT_ID, content);
}

// value is a whole element with its own tag and length, so a script can put in a type or content
// that a real agent would not send.
QByteArray Binding(const QByteArray &dotted, const QByteArray &value)
{
    return Tlv(ASN_SEQUENCE, Oid(dotted) + value);
}

// A GetResponse-PDU in an SNMPv1 message of community "public".
QByteArray Reply(int nRequestId, const QByteArray &bindings, int nStatus = 0, int nIndex = 0,
                 unsigned char nPduTag = SNMP_MSG_RESPONSE)
{
    // The fields must stand in this order: request id, error status, error index, list of
    // bindings. Empty bindings still yield a list, 30 00. Another nPduTag keeps the same layout,
    // which is how a trap with a matching request id is made.
    const QByteArray pdu =
        Tlv(nPduTag, Int(nRequestId) + Int(nStatus) + Int(nIndex) + Tlv(ASN_SEQUENCE, bindings));
    return Tlv(ASN_SEQUENCE, Int(0) + Tlv(ASN_OCTET_STR, "public") + pdu);
}

// Reads one element at pos within data; false when it does not fit.
bool ReadTlv(const QByteArray &data, int &pos, unsigned char &nTag, QByteArray &content)
{
    // The smallest element is a tag and a zero length, two octets. On failure pos may already have
    // moved into the header, so a caller has to give up rather than try again from there.
    if (pos + 2 > data.size())
        return false;
    nTag = uchar(data[pos++]);
    int n = uchar(data[pos++]);
    // Long form: 82 05 78 gives 1400. A count of 0 (the indefinite form) or above 2 is refused,
    // which keeps n at 65535 or less.
    if (n & 0x80) {
        const int nOctets = n & 0x7F;
        if (nOctets < 1 || nOctets > 2 || pos + nOctets > data.size())
            return false;
        n = 0;
        for (int i = 0; i < nOctets; ++i)
            n = n << 8 | uchar(data[pos++]);
    }
    // QByteArray::mid would quietly return a shorter piece for a length that runs past the end, so
    // the length is checked first.
    if (pos + n > data.size())
        return false;
    content = data.mid(pos, n);
    pos += n;
    return true;
}

// What a script gets to see of a request. The fields are filled one after another while parsing,
// so they count only after ParseRequest returned true.
struct Request
{
    // Answers must repeat it; scripts send nId + 1 where a reply must not match.
    int nId = 0;
    unsigned char nPduTag = 0;
    QByteArray community;
    QByteArray valueTlv; // the first binding's value, tag and length included
};

// Opens the message layer by layer: each ReadTlv takes one element, and pos goes back to 0 when
// the next layer is entered. Only the outermost tag is compared; the elements inside are found by
// their place. On false the responder has counted the request but sends nothing.
bool ParseRequest(const QByteArray &datagram, Request &req)
{
    int pos = 0;
    unsigned char nTag = 0;
    QByteArray message;
    if (!ReadTlv(datagram, pos, nTag, message) || nTag != ASN_SEQUENCE)
        return false;
    pos = 0;
    QByteArray part;
    if (!ReadTlv(message, pos, nTag, part)) // version
        return false;
    if (!ReadTlv(message, pos, nTag, req.community))
        return false;
    QByteArray pdu;
    if (!ReadTlv(message, pos, req.nPduTag, pdu))
        return false;
    pos = 0;
    QByteArray id;
    // An id without content is refused here because its first octet is read next.
    if (!ReadTlv(pdu, pos, nTag, id) || id.isEmpty())
        return false;
    // The first octet is taken as signed, so the sign carries through the shifts: 00 80 gives 128
    // and FF 7F gives -129.
    int64_t v = int8_t(id[0]);
    for (int i = 1; i < id.size(); ++i)
        v = v << 8 | uchar(id[i]);
    req.nId = int(v);
    QByteArray list, vb, name;
    if (!ReadTlv(pdu, pos, nTag, part) || !ReadTlv(pdu, pos, nTag, part)) // status, index
        return false;
    if (!ReadTlv(pdu, pos, nTag, list))
        return false;
    pos = 0;
    if (!ReadTlv(list, pos, nTag, vb))
        return false;
    pos = 0;
    if (!ReadTlv(vb, pos, nTag, name))
        return false;
    // After the name only the value element is left. It is kept with its header, so setValueForms
    // can compare it octet by octet and send it back unchanged.
    req.valueTlv = vb.mid(pos);
    return true;
}

// ---- A scripted agent on loopback ----------------------------------------------------------

enum class From { Agent, OtherAddress, OtherPort };

// One step of a script's answer: from picks the socket, and with it the source address and port
// the engine sees. The octets are sent as they are, whether or not they form a valid message.
struct Datagram
{
    From from = From::Agent;
    QByteArray octets;
    // Counts from the end of the step before, not from the request, so delays add up: thirty steps
    // of 100 ms take three seconds.
    int nDelayMs = 0;
};

using Script = std::function<std::vector<Datagram>(const Request &)>;

// Port 0 lets the system pick a free port, which LocalPort reads back. pszAddress must be a dotted
// IPv4 address. Returns -1 on failure; otherwise the descriptor belongs to the caller, who closes
// it.
int BoundUdpSocket(const char *pszAddress, int nPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(nPort));
    inet_pton(AF_INET, pszAddress, &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns the port in host byte order, the form BoundUdpSocket takes. sa starts zeroed, so a
// failed getsockname gives 0.
int LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Answers every request on 127.0.0.1 with what its script says, from its own address, from
// 127.0.0.2 on the same port number, or from another port of 127.0.0.1.
class CResponder
{
public:
    explicit CResponder(Script script)
        : m_script(std::move(script))
    {
        m_fdAgent = BoundUdpSocket("127.0.0.1", 0);
        if (m_fdAgent < 0)
            return;
        m_nPort = LocalPort(m_fdAgent);
        // This fails if the number is already taken on 127.0.0.2. The descriptor is then -1, and
        // the test stops at its IsReady check.
        m_fdOtherAddress = BoundUdpSocket("127.0.0.2", m_nPort);
        m_fdOtherPort = BoundUdpSocket("127.0.0.1", 0);
        m_thread = std::thread([this] { Run(); });
    }
    // The order is stop, join, close. Closing first would leave Run polling or sending on a
    // descriptor that is gone or already reused.
    ~CResponder()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_fdAgent, m_fdOtherAddress, m_fdOtherPort})
            if (fd >= 0)
                ::close(fd);
    }
    // A descriptor of -1 marks a socket that could not be bound. Tests check this before they give
    // the engine the port, since Port() is 0 when the agent's socket failed.
    bool IsReady() const { return m_fdAgent >= 0 && m_fdOtherAddress >= 0 && m_fdOtherPort >= 0; }
    int Port() const { return m_nPort; }
    // Counts datagrams as they arrive, including ones that ParseRequest refuses, so a retry by the
    // engine would show as 2.
    int Requests() const { return m_nRequests; }
    // The source ports the requests came from, in order.
    std::vector<int> SourcePorts() const
    {
        // Returns a copy made under the lock, because Run may append while the caller reads.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sourcePorts;
    }

private:
    // One thread both receives and answers. While a script's delays run, further requests wait in
    // the socket's queue and are served afterwards, in order.
    void Run()
    {
        while (!m_bStop) {
            // The 20 ms limit lets an idle loop notice m_bStop soon. A time-out and an error are
            // treated alike: go round again.
            pollfd pfd{m_fdAgent, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            unsigned char buffer[2048];
            sockaddr_in peer{};
            socklen_t peerLen = sizeof(peer);
            const ssize_t n = ::recvfrom(m_fdAgent, buffer, sizeof(buffer), 0,
                                         reinterpret_cast<sockaddr *>(&peer), &peerLen);
            if (n <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sourcePorts.push_back(ntohs(peer.sin_port));
            }
            // Raised before the reply is sent, so an engine call that got its answer is already
            // counted when the test asks.
            ++m_nRequests;
            Request req;
            if (!ParseRequest(QByteArray(reinterpret_cast<char *>(buffer), int(n)), req))
                continue;
            for (const Datagram &d : m_script(req)) {
                // Sleeps in steps of 10 ms so that the destructor need not wait out a long delay.
                // A delay that is no multiple of ten is rounded up.
                for (int waited = 0; waited < d.nDelayMs && !m_bStop; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The rest of the script is dropped when the test has ended first, as happens with
                // the three seconds of stray datagrams in timesOut.
                if (m_bStop)
                    return;
                // The three sockets send to the same requester; only the source differs, and that
                // is what the engine has to judge.
                const int fd = d.from == From::Agent          ? m_fdAgent
                               : d.from == From::OtherAddress ? m_fdOtherAddress
                                                              : m_fdOtherPort;
                ::sendto(fd, d.octets.constData(), size_t(d.octets.size()), 0,
                         reinterpret_cast<sockaddr *>(&peer), peerLen);
            }
        }
    }

    // Called on the responder's thread. What a script captures by reference must outlive the
    // responder and, if the test reads it too, be atomic or guarded by a lock.
    Script m_script;
    int m_fdAgent = -1;
    int m_fdOtherAddress = -1;
    int m_fdOtherPort = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nRequests{0};
    // Guards m_sourcePorts, which Run fills while the test may read it; mutable so that the const
    // reader can lock it.
    mutable std::mutex m_mutex;
    std::vector<int> m_sourcePorts;
    std::thread m_thread;
};

// A value that the responder's reply carries for the sysName.0 it is asked for.
std::vector<Datagram> Answer(const Request &req, const QByteArray &value)
{
    return {{From::Agent, Reply(req.nId, Binding("1.3.6.1.2.1.1.5.0", value))}};
}

// A reply whose message is exactly nSize octets: sysName.0 with a string of 'x's.
QByteArray ReplyOfSize(int nRequestId, int nSize)
{
    // The size is searched for, not computed, because the length fields grow with the content. At
    // 128 and 256 octets of string another length octet is needed and the total jumps by at least
    // two, so some sizes cannot be reached; for those the result is empty.
    for (int n = nSize; n > 0; --n) {
        const QByteArray reply =
            Reply(nRequestId, Binding("1.3.6.1.2.1.1.5.0", Tlv(ASN_OCTET_STR, QByteArray(n, 'x'))));
        if (reply.size() == nSize)
            return reply;
    }
    return {};
}

// Generous bounds: the wait took the time-out, and not a second one.
bool AboutTheTimeOut(qint64 nElapsedMs, unsigned long nTimeoutMs)
{
    // For a time-out of 600 ms this accepts 540 up to 1799 ms. The lower bound catches a call that
    // gives up early, the upper one a wait that starts over.
    return nElapsedMs >= qint64(nTimeoutMs * 9 / 10) && nElapsedMs < qint64(nTimeoutMs * 3);
}

// MSG_DONTWAIT makes an empty queue answer -1 at once instead of blocking. The call takes the
// datagram off the queue, so it tells the truth once per datagram. Even an empty datagram counts,
// hence >= 0.
bool SomethingQueued(int fd)
{
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) >= 0;
}

CSnmpVb MakeVb(int nType, uint64_t nValue = 0, const QByteArray &octets = {})
{
    CSnmpVb vb;
    vb.m_nType = nType;
    vb.m_nValue = nValue;
    // String-like values carry a zero behind the octets that m_nValueLen does not count. An empty
    // OCTET STRING takes this branch too, so its m_value holds at least that zero; other types
    // without octets are set up as numbers of length 4.
    if (!octets.isEmpty() || nType == ASN_OCTET_STR) {
        vb.m_value.assign(octets.begin(), octets.end());
        vb.m_value.push_back(0);
        vb.m_nValueLen = int(octets.size());
    } else {
        vb.m_nValueLen = 4;
    }
    return vb;
}

} // namespace

// Makes the std::function usable as a column type in scriptedReply_data and as a QFETCH type. The
// macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Script)

class tst_SnmpEng : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slots in the order they are declared. A slot ending in _data fills the
    // table for the slot of the same name without the ending, which then runs once per row.
    void valueText_data();
    void valueText();
    void valueTextIsCutToTheBuffer();
    void socketErrorText_data();
    void socketErrorText();

    void initWithAddress();
    void initWithName_data();
    void initWithName();
    void noCommunityOrAddressSendsNothing();
    void unsupportedSetTagSendsNothing_data();
    void unsupportedSetTagSendsNothing();
    void unusableIdentifierSendsNothing_data();
    void unusableIdentifierSendsNothing();

    void agentGet();
    void agentGetNext();
    void agentWalkOfIfDescr();
    void agentMissingObject();
    void agentSetThenGet();
    void agentRefusesSet_data();
    void agentRefusesSet();
    void agentFromSeveralThreads();
    void timesOut_data();
    void timesOut();

    void scriptedReply_data();
    void scriptedReply();
    void replyOfExactly512Octets();
    void longReply_data();
    void longReply();
    void agentLongValue();
    void requestsLeaveFromOnePort();
    void longReplyIdentifierIsCut();
    void setValueForms_data();
    void setValueForms();
};

// ---- Rendering ------------------------------------------------------------------------------

void tst_SnmpEng::valueText_data()
{
    // number becomes m_nValue and octets m_value of the binding to be rendered. ret is 1 where the
    // type has a text form and 0 where the text just names an unknown tag.
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("number");
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("ret");

    const quint64 minusOne = quint64(-1); // a decoded INTEGER is sign-extended
    QTest::newRow("integer -1") << int(ASN_INTEGER) << minusOne << QByteArray() << QByteArray("-1")
                                << 1;
    QTest::newRow("integer max") << int(ASN_INTEGER) << quint64(2147483647) << QByteArray()
                                 << QByteArray("2147483647") << 1;
    QTest::newRow("counter max") << int(ASN_COUNTER) << quint64(4294967295u) << QByteArray()
                                 << QByteArray("4294967295") << 1;
    // 0x100000007 is 2^32 + 7, and only the low 32 bits may show, so the text is 7.
    QTest::newRow("gauge cut to 32 bits")
        << int(ASN_GAUGE) << quint64(0x100000007ull) << QByteArray() << QByteArray("7") << 1;
    QTest::newRow("uinteger32") << int(ASN_UINTEGER) << quint64(42) << QByteArray()
                                << QByteArray("42") << 1;
    QTest::newRow("timeticks 0") << int(ASN_TIMETICKS) << quint64(0) << QByteArray()
                                 << QByteArray("0 days 00:00:00") << 1;
    // TimeTicks count hundredths of a second: 100 make one second, and 24 * 3600 * 100 = 8640000
    // make the one day of the next row, where the word turns singular.
    QTest::newRow("timeticks 100")
        << int(ASN_TIMETICKS) << quint64(100) << QByteArray() << QByteArray("0 days 00:00:01") << 1;
    QTest::newRow("timeticks one day") << int(ASN_TIMETICKS) << quint64(8640000) << QByteArray()
                                       << QByteArray("1 day 00:00:00") << 1;
    // Beyond the two days, 366199 hundredths are 3661.99 seconds, or 3600 + 60 + 1 and a fraction.
    // The fraction is cut, not rounded, so the time ends in 01.
    QTest::newRow("timeticks two days, 1h 1m 1.99s")
        << int(ASN_TIMETICKS) << quint64(2 * 8640000 + 366199) << QByteArray()
        << QByteArray("2 days 01:01:01") << 1;
    // 4294967295 hundredths are 42949672 whole seconds: 497 days take 42940800, and the 8872 left
    // over are 2 h 27 min 52 s.
    QTest::newRow("timeticks max") << int(ASN_TIMETICKS) << quint64(4294967295u) << QByteArray()
                                   << QByteArray("497 days 02:27:52") << 1;
    // { is 0x7b, the character right after z. It comes out as two hex digits in the middle of the
    // text, with nothing to mark them as hex.
    QTest::newRow("string with {")
        << int(ASN_OCTET_STR) << quint64(0) << QByteArray("abc{") << QByteArray("abc7b") << 1;
    QTest::newRow("string keeps CR LF, hex for tab and DEL")
        << int(ASN_OCTET_STR) << quint64(0) << QByteArray("a\r\n\t\x7f z")
        << QByteArray("a\r\n097f z") << 1;
    // The last octet, 0x29, is a printable closing bracket and still has to come out as 29. In the
    // row above, only the unprintable octets turn to hex; here the leading zero decides for the
    // whole value.
    QTest::newRow("MAC address (leading zero: all hex)")
        << int(ASN_OCTET_STR) << quint64(0) << QByteArray::fromHex("00a0c914c829")
        << QByteArray("00a0c914c829") << 1;
    // An empty value is still a value: the text is empty and the return is 1.
    QTest::newRow("empty string") << int(ASN_OCTET_STR) << quint64(0) << QByteArray()
                                  << QByteArray("") << 1;
    QTest::newRow("opaque") << int(ASN_OPAQUE) << quint64(0) << QByteArray("op\xff")
                            << QByteArray("opff") << 1;
    QTest::newRow("nsap") << int(ASN_NSAP) << quint64(0) << QByteArray::fromHex("0047")
                          << QByteArray("0047") << 1;
    QTest::newRow("ip address") << int(ASN_IPADDRESS) << quint64(0)
                                << QByteArray::fromHex("c0a80101") << QByteArray("192.168.1.1")
                                << 1;
    // In this decoded form the first two arcs have an octet each, 01 03, unlike the joined 2B of
    // the wire. Larger arcs are still in base 128: 8F 65 is 15 * 128 + 101 = 2021.
    QTest::newRow("object identifier value") << int(ASN_OBJECT_ID) << quint64(0)
                                             << QByteArray::fromHex("010306010401"
                                                                    "8f65")
                                             << QByteArray("1.3.6.1.4.1.2021") << 1;
    // Types without a text form are named by their tag in decimal: 0x46 is 70, and 0x80 two rows
    // down is 128.
    QTest::newRow("counter64") << int(ASN_COUNTER64) << quint64(5) << QByteArray()
                               << QByteArray("Unknown type! (70)") << 0;
    QTest::newRow("null") << int(ASN_NULL) << quint64(0) << QByteArray()
                          << QByteArray("Unknown type! (5)") << 0;
    QTest::newRow("noSuchObject") << int(SNMP_NOSUCHOBJECT) << quint64(0) << QByteArray()
                                  << QByteArray("Unknown type! (128)") << 0;
}

void tst_SnmpEng::valueText()
{
    QFETCH(int, type);
    QFETCH(quint64, number);
    QFETCH(QByteArray, octets);
    QFETCH(QByteArray, text);
    QFETCH(int, ret);

    CTestEng eng;
    CSnmpVb vb = MakeVb(type, number, octets);
    char result[SNMP_RESULT_TEXT_SIZE];
    // With no zero octet in the buffer beforehand, the comparison below would also run into the
    // Z's if the engine left out the terminator.
    std::memset(result, 'Z', sizeof(result));
    QCOMPARE(eng.PduToChar(&vb, result), ret);
    QCOMPARE(QByteArray(result), text);
}

void tst_SnmpEng::valueTextIsCutToTheBuffer()
{
    // 1000 octets of 0xff render as 2000 hex digits: only 1023 and the terminator fit.
    CTestEng eng;
    CSnmpVb vb = MakeVb(ASN_OCTET_STR, 0, QByteArray(1000, char(0xFF)));
    // The 64 extra octets are a guard zone behind the size the engine may fill. G is not a hex
    // digit, so output that ran over could not be taken for the filler.
    std::vector<char> buffer(SNMP_RESULT_TEXT_SIZE + 64, 'G');
    QCOMPARE(eng.PduToChar(&vb, buffer.data()), 1);
    QCOMPARE(std::strlen(buffer.data()), size_t(SNMP_RESULT_TEXT_SIZE - 1));
    for (size_t i = SNMP_RESULT_TEXT_SIZE; i < buffer.size(); ++i)
        QCOMPARE(buffer[i], 'G');
}

void tst_SnmpEng::socketErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    // The code itself is repeated in the text. Code 0 has a text too, the one a request reports
    // when the engine has no address to send to.
    QTest::newRow("time-out") << 10004 << QByteArray(TIMEOUT_TEXT);
    QTest::newRow("too long") << 10040 << QByteArray("Error10040: Message too long\r\n");
    QTest::newRow("no code") << 0 << QByteArray(NO_AGENT_TEXT);
    QTest::newRow("host not found") << 11001 << QByteArray("Error11001: Host not found\r\n");
}

void tst_SnmpEng::socketErrorText()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    CTestEng eng;
    char result[SNMP_RESULT_TEXT_SIZE];
    eng.GetWasErrorString(code, result);
    QCOMPARE(QByteArray(result), text);
}

// ---- Init -----------------------------------------------------------------------------------

void tst_SnmpEng::initWithAddress()
{
    CTestEng eng;
    QCOMPARE(eng.GetAddress(), SNMP_NO_ADDRESS);
    QCOMPARE(eng.Init("127.0.0.5", "public", 500), 1);
    // inet_addr gives network byte order, and GetAddress is expected to return the same. The cast
    // is there because QCOMPARE wants both sides of one type.
    QCOMPARE(eng.GetAddress(), (unsigned long)inet_addr("127.0.0.5"));
    QCOMPARE(eng.HostName(), std::string("127.0.0.5"));

    // A given address is taken as it is, whatever the host says.
    QCOMPARE(eng.Init(inet_addr("127.0.0.9"), "not looked up", "public", 500), 1);
    QCOMPARE(eng.GetAddress(), (unsigned long)inet_addr("127.0.0.9"));
    QCOMPARE(eng.HostName(), std::string("not looked up"));

    QCOMPARE(eng.Init(SNMP_NO_ADDRESS, "127.0.0.7", "public", 500), 1);
    QCOMPARE(eng.GetAddress(), (unsigned long)inet_addr("127.0.0.7"));
}

void tst_SnmpEng::initWithName_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("ret");
    QTest::addColumn<QByteArray>("dotted");
    QTest::newRow("hosts file") << QByteArray("kastrel-loopback") << 1 << QByteArray("127.0.0.1");
    QTest::newRow("name server") << QByteArray("kastrel-test.test") << 1 << QByteArray("127.0.0.1");
    // Where ret is 0 the dotted column is not read; the test then expects SNMP_NO_ADDRESS and a
    // request that fails.
    QTest::newRow("unknown") << QByteArray("no-such-host.test") << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray("") << 0 << QByteArray();
}

void tst_SnmpEng::initWithName()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    QFETCH(QByteArray, host);
    QFETCH(int, ret);
    QFETCH(QByteArray, dotted);

    CTestEng eng;
    QCOMPARE(eng.Init(host.constData(), "public", 300), ret);
    if (ret) {
        // After a lookup the host name holds the address found, not the name asked for. An address
        // passed in directly, as in initWithAddress, leaves the host text alone.
        QCOMPARE(QByteArray::fromStdString(eng.HostName()), dotted);
        QCOMPARE(eng.GetAddress(), (unsigned long)inet_addr(dotted.constData()));
        return;
    }
    QCOMPARE(eng.GetAddress(), SNMP_NO_ADDRESS);
    // Without an address a request fails at once.
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
    // The old text must be gone after the failed call, which shows that the engine writes the
    // buffer on this path too.
    char result[SNMP_RESULT_TEXT_SIZE] = "stale";
    int type = 0;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(eng.GetObject(oid, result, &type), 0);
    // 250 ms is less than the 300 ms time-out given to Init, so an engine that waited for an
    // answer would be caught.
    QVERIFY(timer.elapsed() < 250);
    QCOMPARE(QByteArray(result), QByteArray(NO_AGENT_TEXT));
    QCOMPARE(type, int(ASN_NULL));
}

void tst_SnmpEng::noCommunityOrAddressSendsNothing()
{
    // This socket takes the agent's place without ever answering: whatever the engine sends to it
    // stays queued, and SomethingQueued can tell afterwards whether anything went out.
    const int fd = BoundUdpSocket("127.0.0.1", 0);
    QVERIFY(fd >= 0);
    CTestEng eng;
    eng.SetPort(LocalPort(fd));
    // The address is given while host text and community are empty. Init accepts that with 1; it
    // is the request that has to fail.
    QCOMPARE(eng.Init(inet_addr("127.0.0.1"), "", "", 300), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(eng.GetObject(oid, result, &type), 0);
    QCOMPARE(QByteArray(result), QByteArray(NO_AGENT_TEXT));
    QVERIFY(!SomethingQueued(fd));

    // Never initialised: no community and no address.
    CTestEng fresh;
    QCOMPARE(fresh.GetNextObject(oid, result, &type), 0);
    QCOMPARE(QByteArray(result), QByteArray(NO_AGENT_TEXT));
    ::close(fd);
}

void tst_SnmpEng::unsupportedSetTagSendsNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("BIT STRING") << int(ASN_BIT_STR);
    QTest::newRow("Counter64") << int(ASN_COUNTER64);
    QTest::newRow("unknown tag 0x99") << 0x99;
    // These last two types can be set in general, as setValueForms shows. They fail here because
    // the test's text "not a value" is neither an address nor an identifier.
    QTest::newRow("IpAddress not dotted") << int(ASN_IPADDRESS);
    QTest::newRow("OBJECT IDENTIFIER not dotted") << int(ASN_OBJECT_ID);
}

void tst_SnmpEng::unsupportedSetTagSendsNothing()
{
    QFETCH(int, type);
    const int fd = BoundUdpSocket("127.0.0.1", 0);
    QVERIFY(fd >= 0);
    CTestEng eng;
    eng.SetPort(LocalPort(fd));
    QCOMPARE(eng.Init("127.0.0.1", "private", 300), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.4.0";
    char value[SNMP_RESULT_TEXT_SIZE] = "not a value";
    int inOut = type;
    QCOMPARE(eng.SetObject(oid, value, &inOut), 0);
    // A set that cannot be encoded empties the value buffer instead of putting an error text
    // there, and leaves type and identifier as they were.
    QCOMPARE(QByteArray(value), QByteArray());
    QCOMPARE(inOut, type);
    QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.2.1.1.4.0"));
    QVERIFY(!SomethingQueued(fd));
    ::close(fd);
}

void tst_SnmpEng::unusableIdentifierSendsNothing_data()
{
    QTest::addColumn<QByteArray>("oid");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("letters") << QByteArray("1.3.6.a.1");
    QTest::newRow("empty arc") << QByteArray("1.3..6");
    // 1234567890 is below 2^32, so fitting into 32 bits is not enough for an arc to be accepted.
    QTest::newRow("arc of 10 digits") << QByteArray("1.3.6.1.4.1.1234567890");
    // The first two arcs would join as 40 * 1 + 200 = 240. That is above 127 and would take two
    // octets in base 128.
    QTest::newRow("first pair beyond one octet") << QByteArray("1.200.3");
}

void tst_SnmpEng::unusableIdentifierSendsNothing()
{
    QFETCH(QByteArray, oid);
    const int fd = BoundUdpSocket("127.0.0.1", 0);
    QVERIFY(fd >= 0);
    CTestEng eng;
    eng.SetPort(LocalPort(fd));
    QCOMPARE(eng.Init("127.0.0.1", "public", 300), 1);
    char oidBuffer[SNMP_OID_TEXT_SIZE];
    std::strcpy(oidBuffer, oid.constData());
    char result[SNMP_RESULT_TEXT_SIZE] = "stale";
    // 0x77 is just a marker: finding it again after the call shows that the type was not written.
    int type = 0x77;
    QCOMPARE(eng.GetNextObject(oidBuffer, result, &type), 0);
    // The text is emptied here, whereas a request without an address or community reports
    // NO_AGENT_TEXT.
    QCOMPARE(QByteArray(result), QByteArray());
    QCOMPARE(QByteArray(oidBuffer), oid);
    QCOMPARE(type, 0x77);
    QVERIFY(!SomethingQueued(fd));
    ::close(fd);
}

// ---- The agent of the test driver -----------------------------------------------------------

void tst_SnmpEng::agentGet()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    utsname u{};
    QCOMPARE(uname(&u), 0);
    // The agent describes the system it runs on.
    const QByteArray expected = QByteArray(u.sysname) + ' ' + u.nodename + ' ' + u.release + ' ' +
                                u.version + ' ' + u.machine;

    // The plain engine is enough for the live agent, since the request goes to the engine's own
    // port.
    CSnmpEng eng;
    QCOMPARE(eng.Init(TestPeers::SnmpAgent().toLatin1().constData(), "public", 2000), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.1.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(eng.GetObject(oid, result, &type), 1);
    QCOMPARE(QByteArray(result), expected);
    QCOMPARE(type, int(ASN_OCTET_STR));
    // The oid buffer receives the identifier of the answer. For a get from a real agent that is
    // the one asked for.
    QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.2.1.1.1.0"));

    std::strcpy(oid, "1.3.6.1.2.1.1.5.0");
    QCOMPARE(eng.GetObject(oid, result, &type), 1);
    QCOMPARE(QByteArray(result), QByteArray("test-agent"));

    std::strcpy(oid, "1.3.6.1.2.1.1.2.0"); // sysObjectID
    QCOMPARE(eng.GetObject(oid, result, &type), 1);
    QCOMPARE(type, int(ASN_OBJECT_ID));
    QVERIFY2(QByteArray(result).startsWith("1.3.6.1.4.1."), result);

    std::strcpy(oid, "1.3.6.1.2.1.1.3.0"); // sysUpTime
    QCOMPARE(eng.GetObject(oid, result, &type), 1);
    QCOMPARE(type, int(ASN_TIMETICKS));
    // The up time is not known in advance, so only the form is checked: the plural for 0 or
    // several days, the singular for one.
    QVERIFY2(QByteArray(result).contains(" days ") || QByteArray(result).startsWith("1 day "),
             result);
    // No request of this engine was refused so far, so the status still has its initial 0.
    QCOMPARE(eng.GetErrorPdu(), 0);
}

void tst_SnmpEng::agentGetNext()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    CSnmpEng eng;
    QCOMPARE(eng.Init(TestPeers::SnmpAgent().toLatin1().constData(), "public", 2000), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.1.0";
    char described[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(eng.GetObject(oid, described, &type), 1);

    std::strcpy(oid, "1.3.6.1.2.1.1");
    char result[SNMP_RESULT_TEXT_SIZE];
    // The group itself has no value. Get-next leads to the first object below it, here sysDescr.0,
    // and the oid buffer moves on with it.
    QCOMPARE(eng.GetNextObject(oid, result, &type), 1);
    QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.2.1.1.1.0"));
    QCOMPARE(QByteArray(result), QByteArray(described));
    QCOMPARE(type, int(ASN_OCTET_STR));

    // Fed back in, the answer leads to the next object.
    QCOMPARE(eng.GetNextObject(oid, result, &type), 1);
    QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.2.1.1.2.0"));
    QCOMPARE(type, int(ASN_OBJECT_ID));
}

void tst_SnmpEng::agentWalkOfIfDescr()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    CSnmpEng eng;
    QCOMPARE(eng.Init(TestPeers::SnmpAgent().toLatin1().constData(), "public", 2000), 1);
    // The closing dot matters: without it an identifier under 1.3.6.1.2.1.2.2.1.20 would also pass
    // for this column.
    const QByteArray column("1.3.6.1.2.1.2.2.1.2.");
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.2.2.1.2";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QMap<int, QByteArray> names;
    int nLastIndex = 0;
    // The bound only limits a walk that never leaves the column. Such a walk fails at the check
    // behind the loop, since oid would still be in column 2.
    for (int i = 0; i < 1000; ++i) {
        QVERIFY2(eng.GetNextObject(oid, result, &type), result);
        if (!QByteArray(oid).startsWith(column))
            break;
        // What follows the prefix is the interface index: a tail of 7 gives 7. A tail that is not
        // a single number gives 0 and fails the next check.
        const int nIndex = QByteArray(oid).mid(column.size()).toInt();
        QVERIFY(nIndex > nLastIndex); // the agent's order, so the walk ends
        nLastIndex = nIndex;
        QCOMPARE(type, int(ASN_OCTET_STR));
        names.insert(nIndex, result);
    }
    // The walk ends on the next column's first object.
    QVERIFY2(QByteArray(oid).startsWith("1.3.6.1.2.1.2.2.1.3."), oid);
    // The agent runs in the tests' network namespace: it shows its interfaces.
    QVERIFY(!names.isEmpty());
    char name[IF_NAMESIZE] = {};
    // The index is resolved in the test's own process, so the agent's answer is held against what
    // the system itself says about interface 1.
    QVERIFY(if_indextoname(1, name));
    QCOMPARE(names.value(1), QByteArray(name));
    QCOMPARE(names.value(1), QByteArray("lo"));
}

void tst_SnmpEng::agentMissingObject()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    CSnmpEng eng;
    QCOMPARE(eng.Init(TestPeers::SnmpAgent().toLatin1().constData(), "public", 2000), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.99.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    // An SNMPv1 agent answers noSuchName (2).
    QCOMPARE(eng.GetObject(oid, result, &type), 0);
    QCOMPARE(QByteArray(result), QByteArray("Error SNMP: Resource unavailable"));
    QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.2.1.1.99.0"));
    QCOMPARE(eng.GetErrorPdu(), 2);

    // The error status stays after a good answer.
    std::strcpy(oid, "1.3.6.1.2.1.1.5.0");
    QCOMPARE(eng.GetObject(oid, result, &type), 1);
    // The status belongs to the last refused request, not to the last request. A caller has to go
    // by the return value first.
    QCOMPARE(eng.GetErrorPdu(), 2);
}

void tst_SnmpEng::agentSetThenGet()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    const QByteArray agent = TestPeers::SnmpAgent().toLatin1();
    // The process id makes the text change between runs, so a contact left by an earlier run is
    // unlikely to pass for this one.
    const QByteArray contact = "ops-" + QByteArray::number(getpid()) + "@example.test";

    CSnmpEng writer;
    QCOMPARE(writer.Init(agent.constData(), "private", 2000), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.4.0";
    char value[SNMP_RESULT_TEXT_SIZE];
    std::strcpy(value, contact.constData());
    int type = ASN_OCTET_STR;
    QCOMPARE(writer.SetObject(oid, value, &type), 1);
    QCOMPARE(QByteArray(value), contact); // the agent's answer
    QCOMPARE(type, int(ASN_OCTET_STR));

    // A second engine reads the value back, so the comparison is with what the agent stored and
    // not with something kept in the writer.
    CSnmpEng reader;
    QCOMPARE(reader.Init(agent.constData(), "public", 2000), 1);
    char result[SNMP_RESULT_TEXT_SIZE];
    QCOMPARE(reader.GetObject(oid, result, &type), 1);
    QCOMPARE(QByteArray(result), contact);
}

void tst_SnmpEng::agentRefusesSet_data()
{
    QTest::addColumn<QByteArray>("community");
    QTest::addColumn<QByteArray>("oid");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("status");
    // An SNMPv1 agent answers noSuchName (2) for what the community may not write, and
    // badValue (3) for a value of the wrong type.
    QTest::newRow("read community")
        << QByteArray("public") << QByteArray("1.3.6.1.2.1.1.4.0") << int(ASN_OCTET_STR)
        << QByteArray("Error SNMP: Resource unavailable") << 2;
    QTest::newRow("read-only object")
        << QByteArray("private") << QByteArray("1.3.6.1.2.1.1.1.0") << int(ASN_OCTET_STR)
        << QByteArray("Error SNMP: Resource unavailable") << 2;
    QTest::newRow("wrong type") << QByteArray("private") << QByteArray("1.3.6.1.2.1.1.4.0")
                                << int(ASN_INTEGER) << QByteArray("Error SNMP: Internal error")
                                << 3;
}

void tst_SnmpEng::agentRefusesSet()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    QFETCH(QByteArray, community);
    QFETCH(QByteArray, oid);
    QFETCH(int, type);
    QFETCH(QByteArray, text);
    QFETCH(int, status);

    CSnmpEng eng;
    QCOMPARE(eng.Init(TestPeers::SnmpAgent().toLatin1().constData(), community.constData(), 2000),
             1);
    char oidBuffer[SNMP_OID_TEXT_SIZE];
    std::strcpy(oidBuffer, oid.constData());
    // "5" can be encoded both as a string and as a number, so the request goes out for either type
    // in the table and the refusal comes from the agent.
    char value[SNMP_RESULT_TEXT_SIZE] = "5";
    int nType = type;
    QCOMPARE(eng.SetObject(oidBuffer, value, &nType), 0);
    // The buffer that brought the value in now holds the error text, so a caller that wants to try
    // again has to fill it anew.
    QCOMPARE(QByteArray(value), text);
    QCOMPARE(QByteArray(oidBuffer), oid);
    QCOMPARE(eng.GetErrorPdu(), status);
}

void tst_SnmpEng::agentFromSeveralThreads()
{
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    // Each thread owns its engine; the engines share nothing.
    const QByteArray agent = TestPeers::SnmpAgent().toLatin1();
    constexpr int THREADS = 6;
    constexpr int REQUESTS = 25;
    std::atomic<int> nGood{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The captures are references to agent and nGood, which live until the joins below are
        // done.
        threads.emplace_back([&] {
            CSnmpEng eng;
            // QCOMPARE is left to the test's own thread. A thread that fails just adds less to the
            // count, and the total then misses 6 * 25 = 150.
            if (!eng.Init(agent.constData(), "public", 2000))
                return;
            for (int i = 0; i < REQUESTS; ++i) {
                char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
                char result[SNMP_RESULT_TEXT_SIZE];
                int type = 0;
                if (eng.GetObject(oid, result, &type) == 1 &&
                    std::strcmp(result, "test-agent") == 0)
                    ++nGood;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(nGood.load(), THREADS * REQUESTS);
}

// Silences that end in the time-out: nothing answers, or only what must not count does.
enum Silence { WRONG_COMMUNITY, SILENT_PORT, STRANGERS };

void tst_SnmpEng::timesOut_data()
{
    QTest::addColumn<int>("silence");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("getNext");
    QTest::newRow("agent, wrong community") << int(WRONG_COMMUNITY) << 600 << false;
    QTest::newRow("silent port") << int(SILENT_PORT) << 500 << true;
    // Stray datagrams keep coming for three seconds: the wait still ends when the time-out
    // is over, counted from the request.
    QTest::newRow("strangers do not extend the wait") << int(STRANGERS) << 600 << false;
}

void tst_SnmpEng::timesOut()
{
    QFETCH(int, silence);
    QFETCH(int, timeoutMs);
    QFETCH(bool, getNext);
    const unsigned long TIMEOUT_MS = static_cast<unsigned long>(timeoutMs);
    if (silence == WRONG_COMMUNITY)
        REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    const QByteArray agent = TestPeers::SnmpAgent().toLatin1();

    CTestEng eng;
    QByteArray host = "127.0.0.1";
    const char *community = "public";
    int fd = -1;
    std::unique_ptr<CResponder> responder;
    switch (silence) {
    case WRONG_COMMUNITY:
        host = agent;
        community = "wrong";
        break;
    case SILENT_PORT:
        fd = BoundUdpSocket("127.0.0.1", 0);
        QVERIFY(fd >= 0);
        eng.SetPort(LocalPort(fd));
        break;
    case STRANGERS:
        // Each round has a reply from the right source with the wrong id, then one with the right
        // id from the wrong address. Thirty rounds of 100 ms last three seconds, beyond the 1.8
        // that AboutTheTimeOut allows for 600 ms, so a wait that restarted at each datagram would
        // fail.
        responder = std::make_unique<CResponder>([](const Request &r) {
            std::vector<Datagram> stream;
            for (int i = 0; i < 30; ++i) {
                stream.push_back(
                    {From::Agent, Reply(r.nId + 1, Binding("1.3.6.1.2.1.1.5.0", Int(1))), 100});
                stream.push_back(
                    {From::OtherAddress, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(2)))});
            }
            return stream;
        });
        QVERIFY(responder->IsReady());
        eng.SetPort(responder->Port());
        break;
    }
    // A failed QCOMPARE or QVERIFY returns from the function, so the socket is closed by a guard.
    // The guard copies fd and therefore has to stand behind the switch that sets it.
    const auto closeSocket = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });

    QCOMPARE(eng.Init(host.constData(), community, TIMEOUT_MS), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(getNext ? eng.GetNextObject(oid, result, &type) : eng.GetObject(oid, result, &type),
             0);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(QByteArray(result), QByteArray(TIMEOUT_TEXT));
    QVERIFY2(AboutTheTimeOut(elapsed, TIMEOUT_MS), QByteArray::number(elapsed));

    switch (silence) {
    case WRONG_COMMUNITY:
        QCOMPARE(type, int(ASN_NULL));
        QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.2.1.1.5.0"));
        // Pointed at the agent again with the right community, the same object answers.
        QCOMPARE(eng.Init(agent.constData(), "public", 2000), 1);
        QCOMPARE(eng.GetObject(oid, result, &type), 1);
        QCOMPARE(QByteArray(result), QByteArray("test-agent"));
        break;
    case SILENT_PORT:
        QVERIFY(SomethingQueued(fd)); // the request did go out
        break;
    default:
        break;
    }
}

// ---- Replies an agent will not send ---------------------------------------------------------

void tst_SnmpEng::scriptedReply_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("ret");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("oid");

    const QByteArray asked("1.3.6.1.2.1.1.5.0");
    const QByteArray timedOut(TIMEOUT_TEXT);

    QTest::newRow("plain answer") << Script([](const Request &r) {
        return Answer(r, Tlv(ASN_OCTET_STR, "scripted"));
    }) << 1 << QByteArray("scripted")
                                  << int(ASN_OCTET_STR) << asked;

    // 666 is the value of replies that must be ignored. The good answer follows 100 ms later with
    // a number of its own, so the result shows which datagram the engine took.
    QTest::newRow("wrong request id first, then the answer") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId + 1, Binding("1.3.6.1.2.1.1.5.0", Int(666)))},
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(7))), 100}};
    }) << 1 << QByteArray("7") << int(ASN_INTEGER) << asked;

    // Port number and request id are right; the source address alone is wrong.
    QTest::newRow("127.0.0.2 first, then the answer") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::OtherAddress, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(666)))},
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(8))), 100}};
    }) << 1 << QByteArray("8") << int(ASN_INTEGER) << asked;

    // Address and request id are right; the source port alone is wrong.
    QTest::newRow("another port first, then the answer") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::OtherPort, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(666)))},
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(9))), 100}};
    }) << 1 << QByteArray("9") << int(ASN_INTEGER) << asked;

    QTest::newRow("only 127.0.0.2 answers") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::OtherAddress, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(666)))}};
    }) << 0 << timedOut << int(ASN_NULL) << asked;

    // The content has the full layout of a response, id included, so the PDU tag is the one thing
    // that rules it out.
    QTest::newRow("a trap with the request id is no answer") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent,
             Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(666)), 0, 0, SNMP_MSG_TRAP)}};
    }) << 0 << timedOut << int(ASN_NULL) << asked;

    // The 1400 octets from the wrong address must neither end the wait nor disturb the reading of
    // the short answer behind them.
    QTest::newRow("oversized from a stranger is dropped") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::OtherAddress, ReplyOfSize(r.nId, 1400)},
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(10))), 100}};
    }) << 1 << QByteArray("10") << int(ASN_INTEGER) << asked;

    // Ten octets: 30 03, the word and its terminating zero. Inside the sequence, 67 61 announces
    // an element of 97 octets that is not there. No request id can be read, so the datagram counts
    // as no answer and the wait runs out.
    QTest::newRow("no SNMP message at all") << Script([](const Request &) {
        return std::vector<Datagram>{{From::Agent, QByteArray("\x30\x03garbage", 10)}};
    }) << 0 << timedOut << int(ASN_NULL) << asked;

    // 30 len 02 01 00 04 06 public A2 len 02 id 02 01 00 02 01 00 30 05 [30 03 06 05 ff]:
    // the request id reads, the binding does not.
    QTest::newRow("undecodable binding") << Script([](const Request &r) {
        const QByteArray pdu =
            Tlv(SNMP_MSG_RESPONSE, Int(r.nId) + Int(0) + Int(0) +
                                       Tlv(ASN_SEQUENCE, QByteArray::fromHex("3003"
                                                                             "0605ff")));
        // Because the request id matches, this counts as the answer. The call fails with an empty
        // text, not with the time-out text; a reply without a binding, in the next row, ends the
        // same way.
        return std::vector<Datagram>{
            {From::Agent, Tlv(ASN_SEQUENCE, Int(0) + Tlv(ASN_OCTET_STR, "public") + pdu)}};
    }) << 0 << QByteArray() << int(ASN_NULL)
                                         << asked;

    QTest::newRow("no binding") << Script([](const Request &r) {
        return std::vector<Datagram>{{From::Agent, Reply(r.nId, QByteArray())}};
    }) << 0 << QByteArray() << int(ASN_NULL)
                                << asked;

    // GetObject returns 1 although PduToChar returns 0 for such a type: the exchange worked, and
    // the text names the tag, 0x4F being 79. The type still reaches the caller.
    QTest::newRow("binding of unknown type 0x4f")
        << Script([](const Request &r) { return Answer(r, Tlv(0x4F, "zz")); }) << 1
        << QByteArray("Unknown type! (79)") << 0x4F << asked;

    QTest::newRow("BIT STRING binding") << Script([](const Request &r) {
        return Answer(r, Tlv(ASN_BIT_STR, QByteArray::fromHex("0080")));
    }) << 1 << QByteArray("Unknown type! (3)")
                                        << int(ASN_BIT_STR) << asked;

    QTest::newRow("Counter64 binding") << Script([](const Request &r) {
        return Answer(r, Tlv(ASN_COUNTER64, QByteArray::fromHex("0100000000")));
    }) << 1 << QByteArray("Unknown type! (70)")
                                       << int(ASN_COUNTER64) << asked;

    QTest::newRow("noSuchObject exception")
        << Script([](const Request &r) { return Answer(r, Tlv(SNMP_NOSUCHOBJECT, {})); }) << 1
        << QByteArray("Unknown type! (128)") << int(SNMP_NOSUCHOBJECT) << asked;

    QTest::newRow("IpAddress") << Script([](const Request &r) {
        return Answer(r, Tlv(ASN_IPADDRESS, QByteArray::fromHex("c0a80101")));
    }) << 1 << QByteArray("192.168.1.1")
                               << int(ASN_IPADDRESS) << asked;

    // The value travels in five octets, 00 FF FF FF FF. The leading zero must neither count as too
    // long nor be lost in a way that turns the value negative.
    QTest::newRow("TimeTicks max")
        << Script([](const Request &r) { return Answer(r, Unsigned(4294967295u, ASN_TIMETICKS)); })
        << 1 << QByteArray("497 days 02:27:52") << int(ASN_TIMETICKS) << asked;

    // The engine does not insist on the identifier it asked for. It takes the value and writes the
    // answer's own identifier into the oid buffer, where the caller can compare.
    QTest::newRow("answer for another identifier") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.6.0", Tlv(ASN_OCTET_STR, "rack")))}};
    }) << 1 << QByteArray("rack") << int(ASN_OCTET_STR)
                                                   << QByteArray("1.3.6.1.2.1.1.6.0");

    // The error status decides: the call returns 0 with the text for status 5, and the NULL in the
    // binding is not rendered.
    QTest::newRow("genErr") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Tlv(ASN_NULL, {})), 5, 1)}};
    }) << 0 << QByteArray("Error SNMP: SNMP request timed out")
                            << int(ASN_NULL) << asked;

    // This row and the next two, 24, 99 and -3, expect the same text, so the status has to be
    // checked at both ends before it picks one.
    QTest::newRow("error status 24") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Tlv(ASN_NULL, {})), 24, 1)}};
    }) << 0 << QByteArray("Error Unknown error code")
                                     << int(ASN_NULL) << asked;

    QTest::newRow("error status out of the table") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Tlv(ASN_NULL, {})), 99, 1)}};
    }) << 0 << QByteArray("Error Unknown error code")
                                                   << int(ASN_NULL) << asked;

    QTest::newRow("negative error status") << Script([](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Tlv(ASN_NULL, {})), -3, 1)}};
    }) << 0 << QByteArray("Error Unknown error code")
                                           << int(ASN_NULL) << asked;
}

void tst_SnmpEng::scriptedReply()
{
    QFETCH(Script, script);
    QFETCH(int, ret);
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QFETCH(QByteArray, oid);

    // Long enough for the answers that come 100 ms late, and short enough for the rows that have
    // to run into the time-out.
    constexpr unsigned long TIMEOUT_MS = 700;
    CResponder responder(script);
    QVERIFY(responder.IsReady());
    CTestEng eng;
    eng.SetPort(responder.Port());
    QCOMPARE(eng.Init("127.0.0.1", "public", TIMEOUT_MS), 1);

    char oidBuffer[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
    char result[SNMP_RESULT_TEXT_SIZE] = "stale";
    // -1 is no tag, so a match below proves that the engine wrote the type, on failure as well.
    int nType = -1;
    QCOMPARE(eng.GetObject(oidBuffer, result, &nType), ret);
    QCOMPARE(QByteArray(result), text);
    QCOMPARE(nType, type);
    QCOMPARE(QByteArray(oidBuffer), oid);
    QCOMPARE(responder.Requests(), 1); // no retries inside the engine
}

void tst_SnmpEng::replyOfExactly512Octets()
{
    CResponder responder([](const Request &r) {
        return std::vector<Datagram>{{From::Agent, ReplyOfSize(r.nId, 512)}};
    });
    QVERIFY(responder.IsReady());
    CTestEng eng;
    eng.SetPort(responder.Port());
    QCOMPARE(eng.Init("127.0.0.1", "public", 1000), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(eng.GetObject(oid, result, &type), 1);
    const QByteArray text(result);
    // With the lengths at this size the wrapping takes 47 octets plus 3 to 6 for the request id
    // element, so 512 octets leave a string of 459 to 462 x's.
    QVERIFY(text.size() > 450);
    QCOMPARE(text, QByteArray(text.size(), 'x'));
}

void tst_SnmpEng::longReply_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("513 octets") << 513;
    QTest::newRow("one Ethernet frame") << 1500;
    // 65535 less 20 octets of IPv4 header and 8 of UDP header.
    QTest::newRow("largest UDP payload") << 65507;
}

void tst_SnmpEng::longReply()
{
    // Agents may send any datagram UDP carries: the reply is read whole, and its value text is
    // cut to the result buffer.
    QFETCH(int, size);
    CResponder responder([size](const Request &r) {
        return std::vector<Datagram>{{From::Agent, ReplyOfSize(r.nId, size)}};
    });
    QVERIFY(responder.IsReady());
    CTestEng eng;
    eng.SetPort(responder.Port());
    QCOMPARE(eng.Init("127.0.0.1", "public", 1000), 1);
    std::vector<char> result(SNMP_RESULT_TEXT_SIZE + 64, 'G');
    // The second round uses the same engine, so anything the first long reply left behind in it
    // would show.
    for (int round = 0; round < 2; ++round) {
        char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
        int type = 0;
        QCOMPARE(eng.GetObject(oid, result.data(), &type), 1);
        QCOMPARE(type, int(ASN_OCTET_STR));
        QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.2.1.1.5.0"));
        const QByteArray text(result.data());
        // The wrapping takes at most 53 octets, so size - 64 is a lower bound for the string: at
        // least 449 for 513 octets. The two larger sizes exceed the buffer and must fill it to the
        // last character before the terminator.
        const int expected = std::min(size - 64, SNMP_RESULT_TEXT_SIZE - 1);
        QVERIFY2(text.size() >= expected && text.size() <= SNMP_RESULT_TEXT_SIZE - 1,
                 QByteArray::number(text.size()));
        QCOMPARE(text, QByteArray(text.size(), 'x'));
        for (size_t i = SNMP_RESULT_TEXT_SIZE; i < result.size(); ++i)
            QCOMPARE(result[i], 'G');
    }
}

void tst_SnmpEng::agentLongValue()
{
    // The agent's object of 900 characters (tests/peers/snmpd.conf) makes replies of over
    // 900 octets: read whole, by a get and by a walk that goes on past it.
    REQUIRE_PEER(TestPeers::SnmpAgent(), "The SNMP agent");
    const QByteArray agent = TestPeers::SnmpAgent().toLatin1();
    // Has to match the agent's configured text. The character at position i is 'a' + i % 26, so
    // the prefix of 11 characters is followed by an l.
    QByteArray expected = "long-value-";
    while (expected.size() < 900)
        expected += char('a' + expected.size() % 26);

    CSnmpEng eng;
    QCOMPARE(eng.Init(agent.constData(), "public", 2000), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.4.1.8072.9999.3.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(eng.GetObject(oid, result, &type), 1);
    QCOMPARE(type, int(ASN_OCTET_STR));
    QCOMPARE(QByteArray(result), expected);

    // Get-next from the object before must land on the long one. The next call starts from there
    // and only has to move on; which object follows is left open.
    std::strcpy(oid, "1.3.6.1.4.1.8072.9999.2.0");
    QCOMPARE(eng.GetNextObject(oid, result, &type), 1);
    QCOMPARE(QByteArray(oid), QByteArray("1.3.6.1.4.1.8072.9999.3.0"));
    QCOMPARE(QByteArray(result), expected);
    QCOMPARE(eng.GetNextObject(oid, result, &type), 1);
    QVERIFY2(QByteArray(oid) != "1.3.6.1.4.1.8072.9999.3.0", oid);
}

void tst_SnmpEng::requestsLeaveFromOnePort()
{
    // One socket for the session's life: a late answer to an earlier request arrives on it
    // and must not be taken for the next one's.
    std::atomic<int> nAnswered{0};
    CResponder responder([&nAnswered](const Request &r) {
        // Each request is answered with its own number, so the value read shows which request an
        // answer belonged to.
        const int n = ++nAnswered;
        if (n == 1) // the first answer comes after the requester gave up
            return std::vector<Datagram>{
                {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(666))), 400}};
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.5.0", Int(n)))}};
    });
    QVERIFY(responder.IsReady());
    CTestEng eng;
    eng.SetPort(responder.Port());
    // 200 ms is half the delay of the first answer, so the first get gives up before that answer
    // is sent.
    QCOMPARE(eng.Init("127.0.0.1", "public", 200), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.5.0";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(eng.GetObject(oid, result, &type), 0);
    QCOMPARE(QByteArray(result), QByteArray(TIMEOUT_TEXT));
    // About 600 ms have passed since the first request by now. The answer due after 400 ms already
    // waits in the engine's socket when the second request goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // A longer time-out for the requests that follow. The ports compared at the end include the
    // one from before this call, so a second Init must keep the socket.
    QCOMPARE(eng.Init("127.0.0.1", "public", 1000), 1);
    for (int n = 2; n <= 4; ++n) {
        QCOMPARE(eng.GetObject(oid, result, &type), 1);
        QCOMPARE(QByteArray(result), QByteArray::number(n));
    }
    const std::vector<int> ports = responder.SourcePorts();
    // One request that timed out and three that were answered.
    QCOMPARE(int(ports.size()), 4);
    for (int port : ports)
        QCOMPARE(port, ports.front());
}

void tst_SnmpEng::longReplyIdentifierIsCut()
{
    // 120 arcs of 65535 (three octets each) make a text of over 700 characters: the oid
    // buffer takes at most 499 of them and the terminator, and nothing behind it is touched.
    QByteArray longOid("1.3.6.1.4.1");
    // The identifier has 11 characters to begin with and gains 6 per arc: 11 + 120 * 6 = 731.
    for (int i = 0; i < 120; ++i)
        longOid += ".65535";
    CResponder responder([longOid](const Request &r) {
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding(longOid, Tlv(ASN_OCTET_STR, "deep")))}};
    });
    QVERIFY(responder.IsReady());
    CTestEng eng;
    eng.SetPort(responder.Port());
    QCOMPARE(eng.Init("127.0.0.1", "public", 1000), 1);

    std::vector<char> oid(SNMP_OID_TEXT_SIZE + 64, 'G');
    std::strcpy(oid.data(), "1.3.6.1.4.1");
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(eng.GetNextObject(oid.data(), result, &type), 1);
    QCOMPARE(QByteArray(result), QByteArray("deep"));
    // Cut at a whole arc, so the text still names an identifier (an ancestor of the answer).
    const QByteArray text(oid.data());
    // Whole arcs take six characters each after the first eleven. 81 of them make 497; one more
    // would make 503, over the 499 that fit.
    QVERIFY(text.size() <= SNMP_OID_TEXT_SIZE - 1 && text.size() > SNMP_OID_TEXT_SIZE - 8);
    // The added dot proves that the cut lies between two arcs. Without it a text ending in .655
    // would also pass as the start of .65535.
    QVERIFY(longOid.startsWith(text + '.'));
    for (size_t i = SNMP_OID_TEXT_SIZE; i < oid.size(); ++i)
        QCOMPARE(oid[i], 'G');
}

void tst_SnmpEng::setValueForms_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sent"); // the request's value element

    // Blanks in front are skipped and reading stops at the first character that is no digit, which
    // leaves -42, a single octet D6.
    QTest::newRow("integer with blanks and sign")
        << int(ASN_INTEGER) << QByteArray("  -42 apples") << QByteArray::fromHex("0201d6");
    QTest::newRow("integer without digits")
        << int(ASN_INTEGER) << QByteArray("none") << QByteArray::fromHex("020100");
    // 7F FF FF FF is 2147483647, the largest signed 32-bit value.
    QTest::newRow("integer beyond 32 bits saturates")
        << int(ASN_INTEGER) << QByteArray("99999999999") << QByteArray::fromHex("02047fffffff");
    // Five octets of content: the leading zero keeps a value with bit 31 set from reading as
    // negative. The same rule gives 128 in the next row its 00 80.
    QTest::newRow("gauge max") << int(ASN_GAUGE) << QByteArray("4294967295")
                               << QByteArray::fromHex("420500ffffffff");
    QTest::newRow("timeticks") << int(ASN_TIMETICKS) << QByteArray("128")
                               << QByteArray::fromHex("43020080");
    QTest::newRow("octet string") << int(ASN_OCTET_STR) << QByteArray("hi there")
                                  << QByteArray("\x04\x08hi there");
    QTest::newRow("ip address dotted")
        << int(ASN_IPADDRESS) << QByteArray("192.168.1.1") << QByteArray::fromHex("4004c0a80101");
    // 1.3 goes out as the single octet 2B and 2021 as 8F 65, so eight arcs take seven octets.
    QTest::newRow("object identifier dotted")
        << int(ASN_OBJECT_ID) << QByteArray("1.3.6.1.4.1.2021")
        << QByteArray::fromHex("06072b06010401"
                               "8f65");
    // Every two hex digits become one octet, so six characters make a content of three.
    QTest::newRow("nsap address as hex")
        << int(ASN_NSAP) << QByteArray("470005") << QByteArray::fromHex("4503470005");
    // The text is not sent: a NULL has no content, whatever the buffer holds.
    QTest::newRow("null") << int(ASN_NULL) << QByteArray("ignored") << QByteArray::fromHex("0500");
}

void tst_SnmpEng::setValueForms()
{
    QFETCH(int, type);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sent);

    // The script writes received on the responder's thread and the test reads it on its own, so
    // both take this lock. The two are declared before the responder and so outlive its thread.
    std::mutex lock;
    QByteArray received;
    CResponder responder([&](const Request &r) {
        {
            std::lock_guard guard(lock);
            received = r.valueTlv;
        }
        // Sends the value back as it came, as an agent does for a set it accepts, so the engine
        // has an answer of the same type to decode.
        return std::vector<Datagram>{
            {From::Agent, Reply(r.nId, Binding("1.3.6.1.2.1.1.4.0", r.valueTlv))}};
    });
    QVERIFY(responder.IsReady());
    CTestEng eng;
    eng.SetPort(responder.Port());
    QCOMPARE(eng.Init("127.0.0.1", "private", 1000), 1);
    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.1.4.0";
    char value[SNMP_RESULT_TEXT_SIZE];
    std::strcpy(value, text.constData());
    int nType = type;
    eng.SetObject(oid, value, &nType);
    // Also shows that a request arrived at all before received is compared.
    QCOMPARE(responder.Requests(), 1);
    std::lock_guard guard(lock);
    QCOMPARE(received.toHex(' '), sent.toHex(' '));
    QCOMPARE(nType, type); // the echo's tag
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(tst_SnmpEng)
#include "tst_snmpeng.moc"
