/*
 * Checks the SNMP code at two depths: keys, digests, message octets and value text against fixed
 * data in memory, then whole exchanges against a running agent. Most agent tests run the `varnoth`
 * program and net-snmp's tools with the same options and compare exit codes and output lines; the
 * others call CSnmpSession or CSnmpEng directly. Rows that change between two runs are first
 * reduced by Steady and WithoutLinks, and walks are bracketed by reference walks, so that only a
 * stable agent gives a verdict. For faulty replies, CRelayAgent sits on a loopback port between an
 * engine and the agent, and its result is held against an engine that talks to the agent directly.
 */
#include "snmp/AsnTags.h"
#include "snmp/BerCodec.h"
#include "snmp/SnmpEng.h"
#include "snmp/SnmpMessage.h"
#include "snmp/SnmpSession.h"
#include "snmp/SnmpValueText.h"
#include "snmp/UsmCrypto.h"
#include "snmp/UsmKeyContexts.h"
#include "tests/common/TestPeers.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The v3 users the test driver gives its agent, as net-snmp's tools take them.
struct CUser
{
    // The strings may be empty but not null: V3Options and SecurityOf look at the first character
    // of the protocol names to see whether there is one.
    const char *name;
    const char *level;
    const char *auth;
    const char *authPass;
    const char *priv;
    const char *privPass;
};
const CUser kShaAes = {"kt-sha-aes",        "authPriv", "SHA",
                       "kt-auth-sha1-pass", "AES",      "kt-priv-sha1-pass"};
const CUser kSha256Aes = {"kt-sha256-aes",       "authPriv", "SHA-256",
                          "kt-auth-sha256-pass", "AES",      "kt-priv-sha256-pass"};
const CUser kShaAuth = {"kt-sha-auth", "authNoPriv", "SHA", "kt-auth-only-pass", "", ""};
const CUser kSha512Auth = {"kt-sha512-auth",      "authNoPriv", "SHA-512",
                           "kt-auth-sha512-pass", "",           ""};
// With both protocol names empty, V3Options gives the tools no more than the version, the user and
// the level.
const CUser kNoAuth = {"kt-noauth", "noAuthNoPriv", "", "", "", ""};

QStringList V3Options(const CUser &user)
{
    // The same list goes to net-snmp's tools and to `varnoth`, so each option here must mean the
    // same to both.
    QStringList options = {"-v", "3", "-u", user.name, "-l", user.level};
    if (*user.auth)
        options << "-a" << user.auth << "-A" << user.authPass;
    if (*user.priv)
        options << "-x" << user.priv << "-X" << user.privPass;
    return options;
}

CSnmpSecurity SecurityOf(const CUser &user)
{
    // The engine's counterpart of V3Options for the same user. The privacy protocol's name is not
    // passed on: only the level and the privacy pass phrase go into the settings. Without an
    // authentication protocol, m_auth keeps its default.
    CSnmpSecurity security;
    security.m_nVersion = 3;
    security.m_strUser = user.name;
    SnmpSecurityText::ParseLevel(user.level, security.m_level);
    if (*user.auth)
        SnmpSecurityText::ParseAuth(user.auth, security.m_auth);
    security.m_strAuthPass = user.authPass;
    security.m_strPrivPass = user.privPass;
    return security;
}

struct CRun
{
    // Stays -1 when the tool could not be started or did not end in time, so it cannot be mistaken
    // for an exit code of 0 or 1.
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

CRun RunTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // net-snmp's tools read this variable for the MIB modules to load. Setting it here makes the
    // output independent of what the tester's own environment holds.
    environment.insert("MIBS", "");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CRun run;
    // A tool still running after a minute is given up; leaving the function destroys the QProcess,
    // which kills it.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    // Skipping empty parts drops the piece after the last newline, so the number of lines is the
    // number of rows printed.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString Varnoth()
{
    // KORRIMAT_BIN_DIR must be a string literal from the build: it is joined to the program's name
    // while compiling, not at run time.
    return QStringLiteral(KORRIMAT_BIN_DIR "/varnoth");
}

// Values that move between two walks (counters, gauges, clocks) are compared by type only;
// the tables of sockets, neighbours and host resources (processes, dates, storage in use)
// change while the tests run and are left out.
// Rows of the tables of the machine's links (interfaces, their addresses, routes, statistics),
// which the whole-tree walks leave out: other tests add and remove links all the time.
QStringList WithoutLinks(const QStringList &lines)
{
    // Expects numeric identifiers with a leading dot, as -On prints them. The dot after the group
    // ends the number: .1.3.6.1.2.1.2.2.1.1.1 is dropped as group 2, while .1.3.6.1.2.1.25.1.1.0
    // is kept, since 25 is not 2.
    static const QRegularExpression links(R"(^\.1\.3\.6\.1\.2\.1\.(2|4|10|31|55)\.)");
    QStringList kept;
    for (const QString &line : lines)
        if (!links.match(line).hasMatch())
            kept << line;
    return kept;
}

QStringList Steady(const QStringList &lines)
{
    // Keeps the type and hides the rest of the line: "= Timeticks: (123) 0:00:01.23" becomes "=
    // Timeticks: (moving)". A value of the right number but the wrong type still differs. INTEGER
    // and STRING rows are compared in full.
    static const QRegularExpression moving(R"(= (Counter32|Counter64|Gauge32|Timeticks): .*$)");
    // Rows of the tables that follow the machine's sockets, neighbours and processes, and the
    // agent's logs of events (the refused logins of these tests among them).
    static const QRegularExpression changing(
        R"(^\.1\.3\.6\.1\.2\.1\.(4\.22|4\.35|6|7|25|49|50|88|92)\.)");
    QStringList steady;
    // A copy of each line, because replace() changes it in place.
    for (QString line : lines) {
        if (changing.match(line).hasMatch())
            continue;
        line.replace(moving, "= \\1: (moving)");
        steady << line;
    }
    return steady;
}

QByteArray Hex(const char *text)
{
    // Blanks are only for the reader: they group the octets by tag, length and content in the test
    // data below.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

std::string_view View(const QByteArray &bytes)
{
    // No octets are copied, so the array must outlive the view. The size is passed along because
    // keys and messages may contain zero octets.
    return {bytes.constData(), size_t(bytes.size())};
}

// ---- Agents of the test's own ------------------------------------------------------------

// A relay in front of the test driver's agent, on a loopback port of its own, that does to
// the replies what a faulty network or a hostile agent does.
class CRelayAgent
{
public:
    // The mode is fixed for the relay's life. All but Oversized forward the request to the real
    // agent and alter only what comes back; Oversized makes up its own answer and never asks the
    // agent.
    enum Mode {
        Plain,      // every reply once
        Duplicate,  // every reply twice, as retransmitting proxies do
        StrayFirst, // before each reply, the reply to the request before
        Oversized,  // a bulk answer with more bindings than asked for
        WrongId,    // replies with a request id (v1/v2c) or message id (v3) changed
    };

    explicit CRelayAgent(Mode mode)
        : m_mode(mode)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        // The port is left at 0, so the kernel picks a free one; getsockname() then tells which.
        // Tests that run side by side therefore do not collide.
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t n = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &n);
        m_nPort = ntohs(local.sin_port);
        // Started last, when the socket is bound and the port known: the thread reads m_fd from
        // its first step, and m_nPort does not change any more.
        m_thread = std::thread([this] { Run(); });
    }
    ~CRelayAgent()
    {
        // The order matters: the thread polls m_fd until it sees the flag, so the descriptor may
        // be closed only after join(). The wait is at most about 50 ms when idle, but up to two
        // seconds if the thread is waiting for the agent.
        m_bStop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_nPort; }

private:
    void Run()
    {
        const int upstream = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in agent{};
        agent.sin_family = AF_INET;
        agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The standard SNMP port on loopback. Connecting the UDP socket fixes the peer, so send()
        // needs no address and recv() takes datagrams from the agent alone.
        agent.sin_port = htons(161);
        ::connect(upstream, reinterpret_cast<sockaddr *>(&agent), sizeof agent);
        std::string previous;
        // Larger than the largest UDP payload, so no message is cut. Requests and replies share
        // it, which is why each is copied into a string of its own.
        std::vector<char> buffer(65536);
        while (!m_bStop) {
            // The short time-out is what lets the loop look at m_bStop while no client is sending.
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            sockaddr_in client{};
            socklen_t n = sizeof client;
            const ssize_t got = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr *>(&client), &n);
            if (got <= 0)
                continue;
            std::string request(buffer.data(), size_t(got));
            // Answers go back to the address this request came from, so an engine that opens a new
            // socket is still reached. The lambda refers to locals of this turn of the loop and
            // must not be kept beyond it.
            auto answer = [&](const std::string &reply) {
                ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&client),
                         n);
            };
            if (m_mode == Oversized) {
                answer(OversizedAnswer(request));
                continue;
            }
            ::send(upstream, request.data(), request.size(), 0);
            pollfd reply{upstream, POLLIN, 0};
            // A request the agent leaves unanswered is dropped, and the client sees its own
            // time-out, as it would without the relay.
            if (::poll(&reply, 1, 2000) <= 0)
                continue;
            const ssize_t len = ::recv(upstream, buffer.data(), buffer.size(), 0);
            if (len <= 0)
                continue;
            std::string message(buffer.data(), size_t(len));
            switch (m_mode) {
            case Duplicate:
                answer(message);
                answer(message);
                break;
            // The first exchange has nothing to replay. From the second on the client finds the
            // reply to its last request in front of the right one, and must skip it and go on
            // waiting.
            case StrayFirst:
                if (!previous.empty())
                    answer(previous);
                answer(message);
                break;
            case WrongId:
                answer(ChangeId(message));
                break;
            default:
                answer(message);
                break;
            }
            // The agent's message as it came, before any change of the id.
            previous = message;
        }
        ::close(upstream);
    }

    // The first INTEGER of the PDU (v1/v2c) or of the header (v3) gets another value of the
    // same length.
    static std::string ChangeId(std::string message)
    {
        int32_t nId = 0;
        // A message without a readable id is passed on unchanged.
        if (!SnmpMessage::PeekMessageId(message, nId))
            return message;
        CSnmpMessagePdu pdu;
        int nVersion = 0;
        std::string community;
        // For v1 and v2c the message is decoded and encoded again. Flipping bit 0x40 leaves the
        // number of octets as it was: id 42 (0x2A) becomes 106 (0x6A), still one octet.
        if (SnmpMessage::DecodeCommunity(message, nVersion, community, pdu)) {
            pdu.m_nRequestId ^= 0x40;
            return SnmpMessage::EncodeCommunity(nVersion, community, pdu);
        }
        // v3: the octets of the msgID follow "30 len 02 01 03 30 len 02 n".
        const size_t nAt = message.find(std::string("\x02\x01\x03\x30", 4));
        // Counted from the version's tag: 02 01 03 are octets 0 to 2, 30 and its length 3 and 4,
        // 02 and its length 5 and 6, so the id starts at 7. This relies on a header length of one
        // octet. In an authenticated message the digest covers the id too, so it no longer matches
        // either.
        if (nAt != std::string::npos && nAt + 8 < message.size())
            message[nAt + 7] ^= 0x40;
        return message;
    }

    // A response to a v2c GetBulk with five more bindings than max-repetitions allows.
    static std::string OversizedAnswer(const std::string &request)
    {
        CSnmpMessagePdu pdu;
        int nVersion = 0;
        std::string community;
        if (!SnmpMessage::DecodeCommunity(request, nVersion, community, pdu))
            return {};
        // In a GetBulk the error index field carries max-repetitions: a request for 10 gets 15
        // bindings. Other commands get one.
        const int nCount = pdu.m_nCommand == SNMP_MSG_GETBULK ? pdu.m_nErrorIndex + 5 : 1;
        CSnmpOid name = pdu.m_bindings.empty() ? CSnmpOid{1, 3} : pdu.m_bindings.front().m_name;
        pdu.m_bindings.clear();
        for (int i = 0; i < nCount; ++i) {
            CSnmpBinding binding;
            // Each name extends the one before, as in x.1, x.1.2, x.1.2.3, so the names rise in
            // identifier order. The number of bindings, not their order, is then what the engine
            // has to object to.
            name.push_back(uint32_t(i + 1));
            binding.m_name = name;
            binding.m_nType = ASN_INTEGER;
            binding.m_nNumber = uint64_t(i);
            pdu.m_bindings.push_back(binding);
        }
        pdu.m_nCommand = SNMP_MSG_RESPONSE;
        // Must come after nCount is taken, since the field held max-repetitions until here. In a
        // response it means an error, and this one has to look like a success.
        pdu.m_nErrorStatus = pdu.m_nErrorIndex = 0;
        return SnmpMessage::EncodeCommunity(nVersion, community, pdu);
    }

    Mode m_mode;
    int m_fd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The engine with its agent port in reach, for the relays.
class CPortEng : public CSnmpEng
{
public:
    // Called after Init and before the first request. An engine on which it is not called keeps
    // its own port, as the direct one in faultyAgents does.
    void SetPort(int nPort) { m_nPort = nPort; }
};

// A get-next walk through the engine: identifier, type and value of each object below root.
QStringList EngineWalk(CSnmpEng &engine, const char *root)
{
    QStringList rows;
    char oid[SNMP_OID_TEXT_SIZE];
    char result[SNMP_RESULT_TEXT_SIZE];
    std::snprintf(oid, sizeof oid, "%s", root);
    // The final dot keeps neighbours out: under root 1.3.6.1.2.1.2.2, the identifier
    // 1.3.6.1.2.1.2.20 does not count as a row.
    const QString prefix = QString(root) + ".";
    // The bound ends a walk on which the agent never leaves the subtree.
    for (int i = 0; i < 2000; ++i) {
        int type = 0;
        // The oid buffer is both input and output: it names the last object and receives the next,
        // so the walk moves on by itself. An error and the end of the subtree look alike to the
        // caller, who sees just fewer rows.
        if (!engine.GetNextObject(oid, result, &type) || !QString(oid).startsWith(prefix))
            break;
        // The row holds the identifier and the number of the type. The value stays out, so
        // counters that move do not make two walks differ.
        rows << QString("%1 %2").arg(oid).arg(type);
    }
    return rows;
}

} // namespace

// Qt Test runs each slot once for each row that the slot of the same name with _data adds. The
// first group works in memory; the second, from walkEqualsNetSnmp on, needs the agent.
class tst_SnmpSession : public QObject
{
    Q_OBJECT

private slots:
    void localizedKey_data();
    void localizedKey();
    void keyContextsRestartPerMessage_data();
    void keyContextsRestartPerMessage();
    void messageLayout_data();
    void messageLayout();
    void malformedMessage_data();
    void malformedMessage();
    void valueText_data();
    void valueText();
    void v3RoundTrip();

    void walkEqualsNetSnmp_data();
    void walkEqualsNetSnmp();
    void getEqualsNetSnmp_data();
    void getEqualsNetSnmp();
    void v3Errors_data();
    void v3Errors();
    void engineVersions_data();
    void engineVersions();
    void faultyAgents_data();
    void faultyAgents();
};

// RFC 3414, A.3.2 (SHA-1) and the same pass phrase and engine for SHA-2 as net-snmp's
// `snmpkey` reads them; every protocol also meets the agent below.
void tst_SnmpSession::localizedKey_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("SHA-1 maplesyrup")
        << int(SnmpAuthProtocol::Sha1) << Hex("6695febc9288e36282235fc7151f128497b38f3f");
}

void tst_SnmpSession::localizedKey()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, expected);
    // The engine id is part of the computation, so one pass phrase gives a different key at each
    // agent; the expected value holds for these twelve octets alone.
    const QByteArray engine = Hex("000000000000000000000002");
    const std::string key =
        UsmCrypto::LocalizedKey(SnmpAuthProtocol(protocol), "maplesyrup", View(engine));
    // Compared as hex text so that a failure prints readable octets.
    QCOMPARE(QByteArray(key.data(), int(key.size())).toHex(), expected.toHex());
    // LocalizedKey has no separate error code: refusal shows as an empty key, which callers must
    // check for.
    QVERIFY(UsmCrypto::LocalizedKey(SnmpAuthProtocol(protocol), "", View(engine)).empty());
}

void tst_SnmpSession::keyContextsRestartPerMessage_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("digest"); // HMAC of "what do ya want for nothing?", key "Jefe"
    // RFC 2202 2, RFC 4231 test case 2; cut to the lengths the messages carry.
    QTest::newRow("SHA-1") << int(SnmpAuthProtocol::Sha1)
                           << Hex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79").left(12);
    // A full SHA-256 HMAC has 32 octets, of which a message carries the first 24; for SHA-1 it is
    // 12 of 20. Digest must return the cut form.
    QTest::newRow("SHA-256")
        << int(SnmpAuthProtocol::Sha256)
        << Hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843").left(24);
}

// A session's contexts give every message the digest and cipher text a fresh computation
// gives, however many messages came before.
void tst_SnmpSession::keyContextsRestartPerMessage()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, digest);
    // NIST SP 800-38A F.3.13 (CFB128-AES128): the IV is boots, time and salt.
    const QByteArray key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray plain = Hex("6bc1bee22e409f96e93d7e117393172a");
    const QByteArray cipher = Hex("3b3fd92eb72dad20333449f8e83cfb4a");
    // Boots 0x00010203, time 0x04050607 and these eight octets, each number with its high octet
    // first, give the sixteen octets 00 01 02 to 0F, the IV of the published example.
    const QByteArray salt = Hex("08090a0b0c0d0e0f");
    CUsmKeyContexts contexts;
    QVERIFY(contexts.SetKeys(SnmpAuthProtocol(protocol), "Jefe", View(key)));
    // The first round shows that the contexts compute correctly, the later ones that nothing is
    // left over from the messages before.
    for (int message = 0; message < 3; ++message) {
        const std::string mac = contexts.Digest("what do ya want for nothing?");
        QCOMPARE(QByteArray(mac.data(), int(mac.size())).toHex(), digest.toHex());
        std::string out;
        QVERIFY(contexts.AesCfb(true, 0x00010203, 0x04050607, View(salt), View(plain), out));
        QCOMPARE(QByteArray(out.data(), int(out.size())).toHex(), cipher.toHex());
        // Another salt between: the next message starts from its own IV.
        QVERIFY(contexts.AesCfb(true, 1, 2, View(salt), View(plain), out));
        // Decrypting right after encrypting shows that the two directions do not disturb each
        // other. As `out` still holds the last cipher text, the comparison also requires AesCfb to
        // replace its content, not append to it.
        QVERIFY(contexts.AesCfb(false, 0x00010203, 0x04050607, View(salt), View(cipher), out));
        QCOMPARE(QByteArray(out.data(), int(out.size())).toHex(), plain.toHex());
    }
    // Without keys the two calls fail in different ways: Digest returns an empty string, AesCfb
    // returns false.
    contexts.Clear();
    QVERIFY(contexts.Digest("after").empty());
    std::string out;
    QVERIFY(!contexts.AesCfb(true, 0, 0, View(salt), View(plain), out));
    // A privacy key shorter than AES-128's is refused.
    QVERIFY(!contexts.SetKeys(SnmpAuthProtocol(protocol), "Jefe", "short"));
}

void tst_SnmpSession::messageLayout_data()
{
    // A PDU has one pair of integers after its id. In a GetBulk they are non-repeaters and
    // max-repetitions, in other commands error status and error index, so the same two columns
    // serve both.
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("errorStatus");
    QTest::addColumn<int>("errorIndex");
    QTest::addColumn<QByteArray>("expected");
    // 30 24  02 01 01 (v2c)  04 06 "public"
    //   A5 17  02 01 2A (id 42)  02 01 00 (non-repeaters)  02 01 0A (max-repetitions 10)
    //     30 0C  30 0A  06 06 2B 06 01 02 01 01 (1.3.6.1.2.1.1)  05 00
    QTest::newRow("GetBulk 0 10") << int(SNMP_MSG_GETBULK) << 0 << 10
                                  << Hex("3024 020101 0406 7075626c6963"
                                         "A517 02012A 020100 02010A"
                                         "300C 300A 0606 2B0601020101 0500");
    // Differs from the GetBulk row in two octets: the PDU's tag, A1 for A5, and the last integer,
    // 00 for 0A. The lengths stay: 0x24 is 36, made of 3 for the version, 8 for the community and
    // 25 for the PDU.
    QTest::newRow("GetNext") << int(SNMP_MSG_GETNEXT) << 0 << 0
                             << Hex("3024 020101 0406 7075626c6963"
                                    "A117 02012A 020100 020100"
                                    "300C 300A 0606 2B0601020101 0500");
}

void tst_SnmpSession::messageLayout()
{
    QFETCH(int, command);
    QFETCH(int, errorStatus);
    QFETCH(int, errorIndex);
    QFETCH(QByteArray, expected);
    CSnmpMessagePdu pdu;
    pdu.m_nCommand = (unsigned char)command;
    pdu.m_nRequestId = 42;
    pdu.m_nErrorStatus = errorStatus;
    pdu.m_nErrorIndex = errorIndex;
    // Named gives a binding with a name and no value, which goes out as the NULL 05 00.
    pdu.m_bindings.push_back(CSnmpBinding::Named(CSnmpOid{1, 3, 6, 1, 2, 1, 1}));
    const std::string message = SnmpMessage::EncodeCommunity(SNMP_VERSION_2C, "public", pdu);
    QCOMPARE(QByteArray(message.data(), int(message.size())).toHex(), expected.toHex());

    // The fixed octets above pin down the encoder; reading them back then checks the decoder. A
    // mistake shared by both would pass a round trip alone.
    CSnmpMessagePdu decoded;
    int nVersion = 0;
    std::string community;
    QVERIFY(SnmpMessage::DecodeCommunity(message, nVersion, community, decoded));
    QCOMPARE(nVersion, SNMP_VERSION_2C);
    QCOMPARE(community, std::string("public"));
    QCOMPARE(decoded.m_nRequestId, 42);
    QCOMPARE(decoded.m_nErrorIndex, errorIndex);
    QCOMPARE(decoded.m_bindings.size(), size_t(1));
    // The extra parentheses are for the preprocessor, which would otherwise take the commas
    // between the braces as separate macro arguments.
    QCOMPARE(decoded.m_bindings[0].m_name, (CSnmpOid{1, 3, 6, 1, 2, 1, 1}));
}

void tst_SnmpSession::malformedMessage_data()
{
    QTest::addColumn<QByteArray>("message");
    // The outer length 0x30 promises 48 octets, but 11 follow.
    QTest::newRow("length beyond the datagram") << Hex("3030 020101 0406 7075626c6963");
    // 80 opens a BER element that runs until 00 00. SNMP uses definite lengths only, so the reader
    // must not go looking for the end.
    QTest::newRow("indefinite length") << Hex("3080 020101 0406 7075626c6963 0000");
    // 85 says that five octets of length follow, one more than a 32-bit length takes.
    QTest::newRow("five length octets") << Hex("3085 0000000010 020101");
    QTest::newRow("trap tag as a PDU") << Hex("3011 020101 0406 7075626c6963 A404 020101 3000");
    // The binding 30 02 holds the identifier 06 00 and ends there, so reading a value would run
    // out of it.
    QTest::newRow("binding without value")
        << Hex("301C 020101 0406 7075626c6963 A20F 020101 020100 020100 3004 3002 0600");
    // The integer is 02 05 01 02 03 04 05: five octets, more than the 32 bits of an SNMP INTEGER.
    // The lengths around it are right, so it is the value that must be refused.
    QTest::newRow("integer of nine octets")
        << Hex("3026 020101 0406 7075626c6963 A219 020101 020100 020100"
               "300E 300C 0603 2B0601 0205 0102030405");
    // An octet with its top bit set says that seven more bits follow. Here each of the five 81
    // octets does, and the identifier ends without the last group.
    QTest::newRow("sub-identifier of six groups")
        << Hex("3024 020101 0406 7075626c6963 A217 020101 020100 020100"
               "300C 300A 0606 2B8181818181 0500");
    // The value is 4294967296, one more than 32 bits hold. Five octets alone are no error for an
    // unsigned type, as a leading 00 may be needed to keep the number positive; it is the 01 in
    // front that makes this one too large.
    QTest::newRow("Counter32 beyond 32 bits")
        << Hex("3026 020101 0406 7075626c6963 A219 020101 020100 020100"
               "300E 300C 0603 2B0601 4105 0100000000");
}

void tst_SnmpSession::malformedMessage()
{
    QFETCH(QByteArray, message);
    CSnmpMessagePdu pdu;
    int nVersion = 0;
    std::string community;
    QVERIFY(!SnmpMessage::DecodeCommunity(View(message), nVersion, community, pdu));
    // The v3 reader gets the same octets. Where they can be read at all they carry version 1,
    // which is v2c, so it has to refuse them too.
    CSnmpV3Header header;
    size_t nOffset = 0;
    std::string_view data;
    bool bEncrypted = false;
    QVERIFY(!SnmpMessage::DecodeV3(View(message), header, nOffset, data, bEncrypted));
}

void tst_SnmpSession::valueText_data()
{
    // Numbers travel in `number` and text or addresses in `octets`; the column a type does not use
    // stays at zero or empty.
    QTest::addColumn<int>("type");
    QTest::addColumn<qulonglong>("number");
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QString>("expected");
    // This is 0x0123456789ABCDEF, above 2^53, so a detour through a double would lose its last
    // digits.
    QTest::newRow("Counter64") << int(ASN_COUNTER64) << qulonglong(81985529216486895ull)
                               << QByteArray() << "Counter64: 81985529216486895";
    // The unit is a hundredth of a second: 123 is 1.23 seconds.
    QTest::newRow("Timeticks") << int(ASN_TIMETICKS) << qulonglong(123) << QByteArray()
                               << "Timeticks: (123) 0:00:01.23";
    // The largest value: 42949672.95 seconds are 497 days (42940800 seconds) and 8872.95 seconds,
    // which is 2 hours, 27 minutes and 52.95 seconds.
    QTest::newRow("Timeticks of days")
        << int(ASN_TIMETICKS) << qulonglong(4294967295u) << QByteArray()
        << "Timeticks: (4294967295) 497 days, 2:27:52.95";
    // Signed values are kept in the unsigned field as 64-bit two's complement, and the text must
    // turn them back: -5 is stored as 0xFFFFFFFFFFFFFFFB.
    QTest::newRow("negative INTEGER")
        << int(ASN_INTEGER) << qulonglong(uint64_t(int64_t(-5))) << QByteArray() << "INTEGER: -5";
    QTest::newRow("STRING with a quote") << int(ASN_OCTET_STR) << qulonglong(0)
                                         << QByteArray("say \"hi\"") << R"(STRING: "say \"hi\"")";
    // Octets that are not printable text come out in hex. The blank after the last pair is part of
    // net-snmp's format and must stay for the line comparisons to match.
    QTest::newRow("Hex-STRING") << int(ASN_OCTET_STR) << qulonglong(0) << Hex("00A0C914C829")
                                << "Hex-STRING: 00 A0 C9 14 C8 29 ";
    QTest::newRow("empty string") << int(ASN_OCTET_STR) << qulonglong(0) << QByteArray() << "\"\"";
    QTest::newRow("IpAddress") << int(ASN_IPADDRESS) << qulonglong(0) << Hex("C0A80101")
                               << "IpAddress: 192.168.1.1";
    // The exceptions are types without a value: the tag alone decides the text.
    QTest::newRow("noSuchObject") << int(SNMP_NOSUCHOBJECT) << qulonglong(0) << QByteArray()
                                  << "No Such Object available on this agent at this OID";
    QTest::newRow("endOfMibView")
        << int(SNMP_ENDOFMIBVIEW) << qulonglong(0) << QByteArray()
        << "No more variables left in this MIB View (It is past the end of the MIB tree)";
}

void tst_SnmpSession::valueText()
{
    QFETCH(int, type);
    QFETCH(qulonglong, number);
    QFETCH(QByteArray, octets);
    QFETCH(QString, expected);
    CSnmpBinding binding;
    binding.m_name = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    binding.m_nType = (unsigned char)type;
    binding.m_nNumber = number;
    // The length is given explicitly because the octets may start with or contain a zero.
    binding.m_strOctets.assign(octets.constData(), size_t(octets.size()));
    QCOMPARE(QString::fromStdString(SnmpValueText::NetSnmp(binding)), expected);
    QCOMPARE(QString::fromStdString(SnmpValueText::NetSnmpLine(binding)),
             ".1.3.6.1.2.1.1.5.0 = " + expected);

    // Every value goes out and comes back as it was.
    CSnmpMessagePdu pdu;
    pdu.m_nCommand = SNMP_MSG_RESPONSE;
    pdu.m_bindings.push_back(binding);
    std::string encoded;
    SnmpMessage::EncodePdu(encoded, pdu);
    CSnmpMessagePdu decoded;
    QVERIFY(SnmpMessage::DecodePdu(encoded, decoded));
    // The decoded binding is compared through its text, which depends on type, number and octets,
    // so a loss in any that the type uses shows up here.
    QCOMPARE(QString::fromStdString(SnmpValueText::NetSnmp(decoded.m_bindings.at(0))), expected);
}

// A v3 message signed and encrypted here reads back with the same key, and a changed octet
// anywhere fails the digest.
void tst_SnmpSession::v3RoundTrip()
{
    // The length 7 is needed: the second octet is zero and would end a plain C string after one
    // octet.
    const std::string engine("\x80\x00\x1f\x88\x04kt", 7);
    const std::string key =
        UsmCrypto::LocalizedKey(SnmpAuthProtocol::Sha256, "a pass phrase", engine);
    // AES takes the first octets of the localized key, and the SHA-256 key is long enough for
    // that.
    const std::string privKey = key.substr(0, UsmCrypto::AES_KEY_LENGTH);
    CSnmpMessagePdu pdu;
    pdu.m_nCommand = SNMP_MSG_GET;
    pdu.m_nRequestId = 7;
    pdu.m_bindings.push_back(CSnmpBinding::Named(CSnmpOid{1, 3, 6, 1, 2, 1, 1, 5, 0}));
    const std::string scoped = SnmpMessage::EncodeScopedPdu(engine, "", pdu);
    std::string cipher;
    // Boots 3, time 1000 and the salt form the IV. The header below must carry the same three, as
    // the receiver has no other source for them.
    QVERIFY(UsmCrypto::AesCfb(true, privKey, 3, 1000, "saltsalt", scoped, cipher));
    // CFB works as a stream cipher and adds no padding.
    QCOMPARE(cipher.size(), scoped.size());
    CBerWriter writer;
    // An encrypted scoped PDU travels inside an OCTET STRING; a plain one goes in as the SEQUENCE
    // it is.
    writer.Octets(ASN_OCTET_STR, cipher);
    CSnmpV3Header header;
    header.m_nMessageId = 99;
    header.m_nFlags = SNMP_FLAG_AUTH | SNMP_FLAG_PRIV | SNMP_FLAG_REPORTABLE;
    header.m_strEngineId = engine;
    header.m_nBoots = 3;
    header.m_nTime = 1000;
    header.m_strUser = "someone";
    // Reserves the digest's place with zeros. The digest is computed over the message in this
    // state, and putting in a value of the same length afterwards shifts no offset and changes no
    // BER length.
    header.m_strAuthParams.assign(UsmCrypto::DigestLength(SnmpAuthProtocol::Sha256), '\0');
    header.m_strPrivParams = "saltsalt";
    size_t nAuthOffset = 0;
    std::string message = SnmpMessage::EncodeV3(header, writer.Buffer(), nAuthOffset);
    QCOMPARE(message.substr(nAuthOffset, 24), std::string(24, '\0'));
    const std::string digest = UsmCrypto::Digest(SnmpAuthProtocol::Sha256, key, message);
    QCOMPARE(digest.size(), size_t(24));
    // Comes after the digest is computed and changes only these 24 octets, so a receiver that
    // zeroes them again gets the same input.
    message.replace(nAuthOffset, digest.size(), digest);

    CSnmpV3Header read;
    size_t nReadOffset = 0;
    // A view owns no octets, so `message` has to stay alive and unchanged until the decryption
    // below has read it.
    std::string_view data;
    bool bEncrypted = false;
    QVERIFY(SnmpMessage::DecodeV3(message, read, nReadOffset, data, bEncrypted));
    QVERIFY(bEncrypted);
    QCOMPARE(nReadOffset, nAuthOffset);
    QCOMPARE(read.m_nMessageId, 99);
    QCOMPARE(read.m_strUser, std::string("someone"));
    std::string plain;
    // Boots, time and salt are taken from the header just read, so an error in carrying them would
    // spoil the plain text.
    QVERIFY(UsmCrypto::AesCfb(false, privKey, read.m_nBoots, read.m_nTime, read.m_strPrivParams,
                              data, plain));
    CSnmpMessagePdu back;
    std::string contextEngine, contextName;
    QVERIFY(SnmpMessage::DecodeScopedPdu(plain, contextEngine, contextName, back));
    QCOMPARE(back.m_nRequestId, 7);
    QCOMPARE(contextEngine, engine);

    // Every seventh octet is tried, one flipped bit at a time, which touches header, user and
    // cipher text without hashing once per octet.
    for (size_t i = 0; i < message.size(); i += 7) {
        std::string changed = message;
        changed[i] ^= 0x01;
        std::string zeroed = changed;
        if (i >= nAuthOffset && i < nAuthOffset + 24)
            continue; // the digest itself: compared, not hashed
        zeroed.replace(nAuthOffset, 24, 24, '\0');
        // Does what a receiver does: hashes the message with its digest field zeroed and compares
        // the result with the digest that came along. That digest is intact here, as positions
        // inside the field were skipped.
        QVERIFY(!UsmCrypto::DigestEquals(UsmCrypto::Digest(SnmpAuthProtocol::Sha256, key, zeroed),
                                         changed.substr(nAuthOffset, 24)));
    }
}

// Walks of the agent by `varnoth` and by net-snmp's tools with the same options, line by
// line (values that move between the two walks by type).
void tst_SnmpSession::walkEqualsNetSnmp_data()
{
    // `command` is the word for `varnoth`, `reference` the net-snmp tool that does the same job.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("root");
    const QStringList v2c = {"-v", "2c", "-c", "public"};
    QTest::newRow("v2c bulk mib-2") << "bulkwalk"
                                    << "snmpbulkwalk" << v2c << "1.3.6.1.2.1";
    // Asking for five rows at a time makes the walk take many exchanges, so it has to continue
    // from the last row of each answer.
    QTest::newRow("v2c bulk ifXTable, 5 repetitions")
        << "bulkwalk"
        << "snmpbulkwalk" << (v2c + QStringList{"-Cr5"}) << "1.3.6.1.2.1.31";
    QTest::newRow("v2c get-next walk") << "walk"
                                       << "snmpwalk" << v2c << "1.3.6.1.2.1.2";
    QTest::newRow("v1 walk") << "walk"
                             << "snmpwalk" << QStringList{"-v", "1", "-c", "public"}
                             << "1.3.6.1.2.1.2";
    // Nothing lies below an instance, so a get-next alone finds no row; snmpwalk then asks for the
    // root itself and prints it.
    QTest::newRow("v1 walk of an instance")
        << "walk"
        << "snmpwalk" << QStringList{"-v", "1", "-c", "public"} << "1.3.6.1.2.1.1.5.0";
    // An empty subtree is still no failure: the test demands exit code 0 and at least one line,
    // the same as net-snmp's.
    QTest::newRow("v2c walk of nothing") << "bulkwalk"
                                         << "snmpbulkwalk" << v2c << "1.3.6.1.2.1.1.99";
    QTest::newRow("v3 SHA/AES authPriv") << "bulkwalk"
                                         << "snmpbulkwalk" << V3Options(kShaAes) << "1.3.6.1.2.1";
    QTest::newRow("v3 SHA-256/AES authPriv")
        << "bulkwalk"
        << "snmpbulkwalk" << V3Options(kSha256Aes) << "1.3.6.1.2.1";
    QTest::newRow("v3 SHA authNoPriv") << "bulkwalk"
                                       << "snmpbulkwalk" << V3Options(kShaAuth) << "1.3.6.1.2.1.2";
    QTest::newRow("v3 SHA-512 authNoPriv")
        << "bulkwalk"
        << "snmpbulkwalk" << V3Options(kSha512Auth) << "1.3.6.1.2.1.1";
    QTest::newRow("v3 noAuthNoPriv") << "walk"
                                     << "snmpwalk" << V3Options(kNoAuth) << "1.3.6.1.2.1.1";
}

void tst_SnmpSession::walkEqualsNetSnmp()
{
    QFETCH(QString, command);
    QFETCH(QString, reference);
    QFETCH(QStringList, options);
    QFETCH(QString, root);
    const QString agent = TestPeers::SnmpAgent();
    REQUIRE_PEER(agent, "The SNMP agent");
    // Other tests add and remove links in this namespace, and the agent lists every link: a
    // comparison counts when net-snmp's walks before and after ours saw the same rows.
    const QStringList ourArguments = QStringList{command} + options + QStringList{agent, root};
    // Only net-snmp is told to print numeric identifiers. `varnoth` must do so without being
    // asked, or the lines could not match.
    const QStringList theirArguments = QStringList{"-On"} + options + QStringList{agent, root};
    // A walk of the whole tree leaves the links' tables out; the walks below them keep them.
    const bool wholeTree = root == "1.3.6.1.2.1";
    auto compared = [wholeTree](const QStringList &lines) {
        return Steady(wholeTree ? WithoutLinks(lines) : lines);
    };
    CRun ours, theirs;
    bool stable = false;
    // The order reference, ours, reference is what makes the check valid: if both outer walks
    // agree, the agent looked the same while ours ran. Another attempt is made only when they
    // disagree, never because ours differs.
    for (int attempt = 0; attempt < 10 && !stable; ++attempt) {
        theirs = RunTool("/usr/bin/" + reference, theirArguments);
        ours = RunTool(Varnoth(), ourArguments);
        stable = compared(RunTool("/usr/bin/" + reference, theirArguments).lines) ==
                 compared(theirs.lines);
    }
    QVERIFY2(stable, "the agent's objects kept changing");
    QCOMPARE(ours.errors, theirs.errors);
    QCOMPARE(ours.exitCode, theirs.exitCode);
    // Equal exit codes would also hold if both tools failed, and equal lists if both were empty;
    // this line and the next rule that out.
    QCOMPARE(ours.exitCode, 0);
    QVERIFY(!ours.lines.isEmpty());
    QCOMPARE(compared(ours.lines), compared(theirs.lines));
}

void tst_SnmpSession::getEqualsNetSnmp_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("oids");
    const QStringList v2c = {"-v", "2c", "-c", "public"};
    // One object that exists, one that does not, and an instance missing from an object that does.
    // In v2c each binding carries its own exception, so one reply mixes a value with exceptions.
    QTest::newRow("v2c exceptions")
        << "get" << v2c
        << QStringList{"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.99.0", "1.3.6.1.2.1.1.1.99"};
    QTest::newRow("v2c Counter64 ifHCInOctets.1")
        << "get" << v2c << QStringList{"1.3.6.1.2.1.31.1.1.1.6.1"};
    QTest::newRow("v2c get-next past the end")
        << "getnext" << v2c << QStringList{"1.3.6.1.6.3.16.2.2.1.4.99"};
    // v1 has no exceptions: a missing object is an error of the whole request, so the path tested
    // here is the error status.
    QTest::newRow("v1 noSuchName")
        << "get" << QStringList{"-v", "1", "-c", "public"} << QStringList{"1.3.6.1.2.1.1.99.0"};
    QTest::newRow("v3 SHA-256/AES get")
        << "get" << V3Options(kSha256Aes) << QStringList{"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.4.0"};
    // A set takes identifier, type letter and value as three arguments; they travel in the `oids`
    // list, which is passed on unchanged.
    QTest::newRow("v2c set read-only")
        << "set" << v2c << QStringList{"1.3.6.1.2.1.1.5.0", "s", "other-name"};
}

void tst_SnmpSession::getEqualsNetSnmp()
{
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    QFETCH(QStringList, oids);
    const QString agent = TestPeers::SnmpAgent();
    REQUIRE_PEER(agent, "The SNMP agent");
    const CRun ours =
        RunTool(Varnoth(), QStringList{command} + options + QStringList{agent} + oids);
    // The command completes the tool's name: "get" gives snmpget, "getnext" snmpgetnext, "set"
    // snmpset.
    const CRun theirs = RunTool("/usr/bin/snmp" + command,
                                QStringList{"-On"} + options + QStringList{agent} + oids);
    QCOMPARE(ours.exitCode, theirs.exitCode);
    QCOMPARE(Steady(ours.lines), Steady(theirs.lines));
    // Only whether there is error output is compared, not its wording, unlike in the walks.
    QCOMPARE(ours.errors.isEmpty(), theirs.errors.isEmpty());
}

// The agent's refusals come back as their own error within one exchange, never as silence.
void tst_SnmpSession::v3Errors_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("authPass");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong pass phrase")
        << "kt-sha-aes"
        << "authNoPriv"
        << "not-the-pass-phrase" << int(SnmpResult::AuthFailure) << "authentication failure";
    QTest::newRow("unknown user") << "kt-nobody"
                                  << "authNoPriv"
                                  << "kt-auth-sha1-pass" << int(SnmpResult::UnknownUser)
                                  << "unknown user name";
    // This user has no authentication key at the agent, so a request that is signed asks for more
    // than the agent can give it.
    QTest::newRow("level above the user's")
        << "kt-noauth"
        << "authNoPriv"
        << "some-pass-phrase" << int(SnmpResult::WrongLevel) << "unsupported security level";
}

void tst_SnmpSession::v3Errors()
{
    QFETCH(QString, user);
    QFETCH(QString, level);
    QFETCH(QString, authPass);
    QFETCH(int, expected);
    QFETCH(QString, text);
    const QString agent = TestPeers::SnmpAgent();
    REQUIRE_PEER(agent, "The SNMP agent");
    // The authentication protocol is left at its default here, and the command line below names
    // none either, so both take the same path.
    CSnmpSecurity security;
    security.m_nVersion = 3;
    security.m_strUser = user.toStdString();
    QVERIFY(SnmpSecurityText::ParseLevel(level.toStdString(), security.m_level));
    security.m_strAuthPass = authPass.toStdString();
    CSnmpSession session;
    // A long time-out with no retries: an error that came as silence would show as Timeout.
    QVERIFY(session.Open(agent.toStdString(), security, 5000, 0));
    CSnmpMessagePdu reply;
    QCOMPARE(int(session.Get({{1, 3, 6, 1, 2, 1, 1, 5, 0}}, reply)), expected);
    QVERIFY2(QString::fromStdString(session.ErrorText()).contains(text),
             session.ErrorText().c_str());
    // The message has to name the user as well as the cause.
    QVERIFY(QString::fromStdString(session.ErrorText()).contains(user));

    // The same refusal through the program, with the time-out and retries of the session above:
    // five seconds and none. It must end with exit code 1 and the same text among its errors.
    const CRun run = RunTool(Varnoth(), {"get", "-v", "3", "-u", user, "-l", level, "-A", authPass,
                                         "-t", "5", "-r", "0", agent, "1.3.6.1.2.1.1.5.0"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(text), qPrintable(run.errors));
}

// The engine's own calls in each version: a Counter64 read as its number, an exception as its
// text, a walk on GetBulk equal to net-snmp's walk.
void tst_SnmpSession::engineVersions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("v2c") << "2c" << QStringList{"-v", "2c", "-c", "public"};
    QTest::newRow("v3 SHA-256/AES authPriv") << "3" << V3Options(kSha256Aes);
    QTest::newRow("v3 SHA authNoPriv") << "3" << V3Options(kShaAuth);
}

void tst_SnmpSession::engineVersions()
{
    QFETCH(QString, version);
    QFETCH(QStringList, options);
    const QString agent = TestPeers::SnmpAgent();
    REQUIRE_PEER(agent, "The SNMP agent");
    CSnmpEng engine;
    QCOMPARE(engine.Init(agent.toLatin1().constData(), "public", 2000), 1);
    CSnmpSecurity security;
    if (version == "3") {
        // contains() compares whole list entries, so the name must equal one of the options, not
        // just occur in one.
        const CUser &user = options.contains("kt-sha-auth") ? kShaAuth : kSha256Aes;
        security = SecurityOf(user);
    } else {
        security.m_nVersion = SNMP_VERSION_2C;
    }
    // Follows Init, which took the community; these settings choose the protocol version and, for
    // v3, the user for the calls below.
    engine.SetSecurity(security);

    char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.31.1.1.1.6.1";
    char result[SNMP_RESULT_TEXT_SIZE];
    int type = 0;
    QCOMPARE(engine.GetObject(oid, result, &type), 1);
    QCOMPARE(type, int(ASN_COUNTER64));
    bool bNumber = false;
    // The conversion succeeds only if the whole text is a number, so a result with its type in
    // front, as the tools print it, would fail here.
    QString(result).toULongLong(&bNumber);
    QVERIFY2(bNumber, result);

    std::snprintf(oid, sizeof oid, "1.3.6.1.2.1.1.99.0");
    QCOMPARE(engine.GetObject(oid, result, &type), 0);
    // An exception returns 0 like a failure, but the type holds its tag and the result its text,
    // which is how a caller tells them apart.
    QCOMPARE(type, int(SNMP_NOSUCHOBJECT));
    QCOMPARE(QString(result), QString("No Such Object available on this agent at this OID"));

    const QStringList walk = EngineWalk(engine, "1.3.6.1.2.1.2.2");
    const CRun reference =
        RunTool("/usr/bin/snmpbulkwalk",
                QStringList{"-On"} + options + QStringList{agent, "1.3.6.1.2.1.2.2"});
    // Has to come before the loop: it ends the test on a difference, so the index into the
    // reference lines stays in range.
    QCOMPARE(walk.size(), reference.lines.size());
    // Compares identifiers only. The row "1.3.6.1.2.1.2.2.1.1.1 2" must meet a line that starts
    // with ".1.3.6.1.2.1.2.2.1.1.1 = "; the " = " keeps a longer identifier from matching.
    for (int i = 0; i < walk.size(); ++i)
        QVERIFY2(reference.lines[i].startsWith("." + walk[i].section(' ', 0, 0) + " = "),
                 qPrintable(walk[i] + " / " + reference.lines[i]));
}

// Agents that duplicate replies, send an old reply first, change the ids or answer a bulk
// request with more than it asked: the walks stay whole and right, or end with an error.
void tst_SnmpSession::faultyAgents_data()
{
    // `version` is the number in the message: 0 for v1, 1 for v2c, 3 for v3. `walks` tells whether
    // the engine must get past the disturbance or give up with an error.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("walks");
    QTest::newRow("v1 duplicated replies") << int(CRelayAgent::Duplicate) << 0 << true;
    QTest::newRow("v1 stray old reply first") << int(CRelayAgent::StrayFirst) << 0 << true;
    QTest::newRow("v2c duplicated replies") << int(CRelayAgent::Duplicate) << 1 << true;
    QTest::newRow("v2c stray old reply first") << int(CRelayAgent::StrayFirst) << 1 << true;
    QTest::newRow("v3 replayed reply first") << int(CRelayAgent::StrayFirst) << 3 << true;
    QTest::newRow("v3 duplicated replies") << int(CRelayAgent::Duplicate) << 3 << true;
    QTest::newRow("v2c wrong request id") << int(CRelayAgent::WrongId) << 1 << false;
    QTest::newRow("v3 wrong message id") << int(CRelayAgent::WrongId) << 3 << false;
    QTest::newRow("v2c oversized bulk answer") << int(CRelayAgent::Oversized) << 1 << false;
}

void tst_SnmpSession::faultyAgents()
{
    QFETCH(int, mode);
    QFETCH(int, version);
    QFETCH(bool, walks);
    const QString agent = TestPeers::SnmpAgent();
    REQUIRE_PEER(agent, "The SNMP agent");
    CSnmpSecurity security;
    if (version == 3)
        security = SecurityOf(kShaAes);
    // Set after SecurityOf, whose result would otherwise overwrite it.
    security.m_nVersion = version;

    CPortEng direct;
    QCOMPARE(direct.Init("127.0.0.1", "public", 2000), 1);
    direct.SetSecurity(security);
    // Declared before the engine that uses it, so it is destroyed later and still listens while
    // that engine exists.
    CRelayAgent relay{CRelayAgent::Mode(mode)};
    CPortEng engine;
    // A shorter time-out than the direct engine's: with changed ids no reply counts, and each
    // request has to run into it.
    QCOMPARE(engine.Init("127.0.0.1", "public", 500), 1);
    engine.SetPort(relay.Port());
    engine.SetSecurity(security);
    // Other tests add and remove links while this runs: the walk through the relay counts when
    // the direct walks before and after it saw the same rows.
    QStringList expected, walk;
    bool stable = false;
    for (int attempt = 0; attempt < 10 && !stable; ++attempt) {
        expected = EngineWalk(direct, "1.3.6.1.2.1.2.2");
        walk = EngineWalk(engine, "1.3.6.1.2.1.2.2");
        stable = EngineWalk(direct, "1.3.6.1.2.1.2.2") == expected;
    }
    QVERIFY2(stable, "the agent's interfaces kept changing");
    // Without a minimum number of rows, two empty walks would count as equal and prove nothing.
    QVERIFY(expected.size() > 20);
    if (walks) {
        QCOMPARE(walk, expected);
    } else {
        // The first request already fails, so not one row may come through.
        QVERIFY(walk.isEmpty());
        char oid[SNMP_OID_TEXT_SIZE] = "1.3.6.1.2.1.2.2";
        char result[SNMP_RESULT_TEXT_SIZE];
        int type = 0;
        // EngineWalk drops the reason, so the first step is repeated by hand: it must return 0 and
        // leave a text that says why.
        QCOMPARE(engine.GetNextObject(oid, result, &type), 0);
        QVERIFY(result[0] != '\0');
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(tst_SnmpSession)
#include "tst_snmpsession.moc"
