/*
 * Sends SNMP requests to one agent over UDP and turns the answer, or the reason there is none,
 * into an SnmpResult with a text in m_strError. Open() must come first: it stores the address and
 * settings but sends nothing. Get, GetNext, GetBulk and Set build a PDU and pass it to Request(),
 * which picks the community or the version 3 path; both end in Exchange(), which does the sending
 * and the retries. Version 3 first learns the agent's engine id and clock, derives keys from them,
 * and keeps all this for later requests until a report or a new Open() discards it.
 */
#include "snmp/SnmpSession.h"

#include "platform/SocketError.h"
#include "snmp/AsnTags.h"
#include "snmp/BerCodec.h"
#include "snmp/RequestId.h"
#include "snmp/UdpTransport.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>

namespace {

// Seconds an authenticated reply's time may lag the agent's time as last seen (RFC 3414, 3.2).
constexpr int32_t TIME_WINDOW_SECONDS = 150;
// The largest 32-bit signed number. It also caps the time in EngineTime(), and AcceptV3() refuses
// an authenticated message whose boots have reached it.
constexpr int32_t MAX_BOOTS = 2147483647;
// Discovery and clock agreement take at most this many extra exchanges per request.
constexpr int MAX_V3_ROUNDS = 3;

// usmStats (1.3.6.1.6.3.15.1.1.n.0) and snmpUnknownSecurityModels and friends
// (1.3.6.1.6.3.11.2.1.n.0), the counters whose reports tell why a request was refused.
const CSnmpOid kUsmStats = {1, 3, 6, 1, 6, 3, 15, 1, 1};
const CSnmpOid kMpdStats = {1, 3, 6, 1, 6, 3, 11, 2, 1};

// Gives an IPv4 address in network byte order, with all bits set meaning none was found. Dotted
// text is taken as it stands; other names go to getaddrinfo, whose first result is used.
uint32_t ResolveHost(const std::string &host)
{
    in_addr dotted{};
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1)
        return dotted.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *pResult = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &pResult);
    uint32_t dwAddress = 0xFFFFFFFFu;
    if (rc == 0 && pResult && pResult->ai_addr &&
        pResult->ai_addrlen >= socklen_t(sizeof(sockaddr_in)))
        dwAddress = reinterpret_cast<const sockaddr_in *>(pResult->ai_addr)->sin_addr.s_addr;
    if (pResult)
        freeaddrinfo(pResult);
    return dwAddress == 0 ? 0xFFFFFFFFu : dwAddress;
}

// The port is added only if it is not the usual one, so port 161 gives the bare address and port
// 1161 adds ":1161".
std::string AddressText(uint32_t dwAddress, int nPort)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = dwAddress;
    inet_ntop(AF_INET, &addr, text, sizeof text);
    std::string result = text;
    if (nPort != 161)
        result += ":" + std::to_string(nPort);
    return result;
}

} // namespace

CSnmpSession::CSnmpSession()
    : m_pTransport(std::make_unique<CUdpTransport>())
    , m_pReply(std::make_unique<unsigned char[]>(SNMP_MAX_REPLY))
{
    std::random_device source;
    // Two 32-bit draws make up the 64-bit starting value that NextSalt() counts on from.
    m_nSalt = (uint64_t(source()) << 32) | source();
}

CSnmpSession::~CSnmpSession()
{
    // Keys do not outlive the session in memory that is given back.
    std::fill(m_strAuthKey.begin(), m_strAuthKey.end(), '\0');
    std::fill(m_strPrivKey.begin(), m_strPrivKey.end(), '\0');
    std::fill(m_security.m_strAuthPass.begin(), m_security.m_strAuthPass.end(), '\0');
    std::fill(m_security.m_strPrivPass.begin(), m_security.m_strPrivPass.end(), '\0');
}

// Sets the text and hands the result back, so that a failing path can do both in one return
// statement and the two stay in step.
SnmpResult CSnmpSession::Fail(SnmpResult result, std::string text)
{
    m_strError = std::move(text);
    return result;
}

std::string CSnmpSession::UserText() const
{
    return "\"" + m_security.m_strUser + "\"";
}

// Takes "name", "name:port" and either with "udp:" in front: "udp:agent:1161" becomes the name
// "agent" and port 1161. If the text is refused here, the other Open() does not run and the
// settings of an earlier one stay in place.
bool CSnmpSession::Open(const std::string &host, const CSnmpSecurity &security,
                        unsigned long dwTimeoutMs, int nRetries)
{
    std::string name = host;
    if (name.rfind("udp:", 0) == 0)
        name.erase(0, 4);
    int nPort = 161;
    if (const size_t nColon = name.rfind(':'); nColon != std::string::npos) {
        const char *pFirst = name.data() + nColon + 1;
        const char *pLast = name.data() + name.size();
        // The number must reach to the end of the text and lie in 1 to 65535, so "agent:",
        // "agent:16x" and "agent:70000" are all refused. The prefix had to go first, or the colon
        // of "udp:agent" would be taken for the port's.
        const auto [p, ec] = std::from_chars(pFirst, pLast, nPort);
        if (ec != std::errc() || p != pLast || nPort <= 0 || nPort > 65535) {
            m_strError = "Unknown host (" + host + ")";
            return false;
        }
        name.erase(nColon);
    }
    const uint32_t dwAddress = name.empty() ? 0xFFFFFFFFu : ResolveHost(name);
    if (dwAddress == 0xFFFFFFFFu) {
        m_strError = "Unknown host (" + host + ")";
        return false;
    }
    return Open(dwAddress, nPort, security, dwTimeoutMs, nRetries);
}

// Switches the session to an agent without any traffic. The members are set before the checks, so
// after a false return they already hold the new settings. Clearing the engine id is what makes
// the next version 3 request start with Discover(); keys and key contexts go with it, since they
// belong to the old user and engine.
bool CSnmpSession::Open(uint32_t dwAddress, int nPort, const CSnmpSecurity &security,
                        unsigned long dwTimeoutMs, int nRetries)
{
    m_security = security;
    m_dwAddress = dwAddress;
    m_nPort = nPort;
    m_dwTimeout = dwTimeoutMs;
    // A negative count would keep the loop in Exchange() from running even once, and a request
    // would report a timeout without having been sent.
    m_nRetries = nRetries < 0 ? 0 : nRetries;
    m_strHost = AddressText(dwAddress, nPort);
    m_strEngineId.clear();
    m_strAuthKey.clear();
    m_strPrivKey.clear();
    m_keyContexts.Clear();
    m_strError.clear();
    const CSnmpSecurity &s = m_security;
    if (s.m_nVersion != 0 && s.m_nVersion != SNMP_VERSION_2C && s.m_nVersion != SNMP_VERSION_3) {
        m_strError = "unknown SNMP version";
        return false;
    }
    if (s.m_nVersion == SNMP_VERSION_3) {
        if (s.m_strUser.empty() || s.m_strUser.size() > SNMP_MAX_USER_NAME) {
            m_strError = "no user name for version 3 (or one longer than 32 characters)";
            return false;
        }
        if (s.UsesAuth() && (s.m_auth == SnmpAuthProtocol::None ||
                             s.m_strAuthPass.size() < UsmCrypto::MIN_PASS_PHRASE)) {
            m_strError = "the authentication pass phrase of user " + UserText() +
                         " is shorter than 8 characters";
            return false;
        }
        // UsesPriv() implies UsesAuth(), so at authPriv the authentication pass phrase has already
        // been checked here and both are needed.
        if (s.UsesPriv() && (s.m_priv == SnmpPrivProtocol::None ||
                             s.m_strPrivPass.size() < UsmCrypto::MIN_PASS_PHRASE)) {
            m_strError =
                "the privacy pass phrase of user " + UserText() + " is shorter than 8 characters";
            return false;
        }
    }
    return true;
}

// Sends the same bytes up to m_nRetries + 1 times: 2 retries make 3 tries, each with the full
// timeout. As the ids in the message do not change, a late answer to the first try still fits
// during the second. isReply tells the transport which datagram is the awaited one. The reply is
// set only when the result is Ok.
SnmpResult CSnmpSession::Exchange(const std::string &message, std::string &reply,
                                  const std::function<bool(const unsigned char *, int)> &isReply)
{
    if (m_dwAddress == 0xFFFFFFFFu)
        return Fail(SnmpResult::Failed, "no agent address");
    for (int nTry = 0; nTry <= m_nRetries; ++nTry) {
        int nReplyLen = 0;
        const CUdpTransport::Result result = m_pTransport->SendAndReceive(
            m_dwAddress, m_nPort, reinterpret_cast<const unsigned char *>(message.data()),
            int(message.size()), m_pReply.get(), SNMP_MAX_REPLY, nReplyLen, m_dwTimeout, isReply);
        if (result == CUdpTransport::Received) {
            // Copied out because the next exchange receives into the same buffer.
            reply.assign(reinterpret_cast<const char *>(m_pReply.get()), size_t(nReplyLen));
            return SnmpResult::Ok;
        }
        if (result == CUdpTransport::NotSent)
            return Fail(SnmpResult::Failed, "the local socket could not be bound");
        const int nError = m_pTransport->GetError();
        // Only this code leads to another try, and to the timeout below after the last one. Any
        // other socket error ends the exchange at once with the system's text.
        if (nError != Platform::WSAEINTR) {
            char text[256];
            GetSocketErrorText(nError, text);
            std::string errorText = text;
            while (!errorText.empty() && (errorText.back() == '\n' || errorText.back() == '\r'))
                errorText.pop_back();
            return Fail(SnmpResult::Failed, errorText);
        }
    }
    return Fail(SnmpResult::Timeout, "Timeout: No Response from " + m_strHost + ".");
}

// The PDU goes in as the request and comes out as the answer. On failure it still holds the
// request, so a caller must look at the result before reading bindings. Ok means only that an
// answer came: the agent's own error is in the PDU's m_nErrorStatus.
SnmpResult CSnmpSession::Request(CSnmpMessagePdu &pdu)
{
    m_strError.clear();
    pdu.m_nRequestId = Snmp::NextRequestId();
    if (m_security.m_nVersion == SNMP_VERSION_3)
        return RequestV3(pdu);
    return RequestCommunity(pdu);
}

SnmpResult CSnmpSession::RequestCommunity(CSnmpMessagePdu &pdu)
{
    // Version 1 has no GetBulk, so this is refused before anything is sent.
    if (m_security.m_nVersion == 0 && pdu.m_nCommand == SNMP_MSG_GETBULK)
        return Fail(SnmpResult::Failed, "GetBulk needs version 2c or 3");
    const std::string message =
        SnmpMessage::EncodeCommunity(m_security.m_nVersion, m_security.m_strCommunity, pdu);
    const int32_t nRequestId = pdu.m_nRequestId;
    const int nVersion = m_security.m_nVersion;
    std::string reply;
    const SnmpResult result =
        Exchange(message, reply, [nRequestId, nVersion](const unsigned char *pData, int nLength) {
            // Version and id are peeked at without decoding the rest, so a late answer to an
            // earlier request is passed over and the wait goes on.
            const std::string_view data(reinterpret_cast<const char *>(pData), size_t(nLength));
            int32_t nId = 0;
            return SnmpMessage::PeekVersion(data) == nVersion &&
                   SnmpMessage::PeekMessageId(data, nId) && nId == nRequestId;
        });
    if (result != SnmpResult::Ok)
        return result;
    CSnmpMessagePdu answer;
    int nVersionSeen = 0;
    std::string community;
    // The filter above did not look at the whole message, so decoding can still fail here. That
    // ends the request without another try.
    if (!SnmpMessage::DecodeCommunity(reply, nVersionSeen, community, answer) ||
        answer.m_nCommand != SNMP_MSG_RESPONSE)
        return Fail(SnmpResult::BadReply, "the agent's reply cannot be read");
    // Replaced only now, after every check, so that a failed request leaves the caller's PDU as it
    // was.
    pdu = std::move(answer);
    return SnmpResult::Ok;
}

namespace {

// A request PDU of the command with a binding without value for each identifier.
CSnmpMessagePdu RequestOf(unsigned char nCommand, const std::vector<CSnmpOid> &oids)
{
    CSnmpMessagePdu pdu;
    pdu.m_nCommand = nCommand;
    for (const CSnmpOid &oid : oids)
        pdu.m_bindings.push_back(CSnmpBinding::Named(oid));
    return pdu;
}

} // namespace

// The caller's reply object carries the request first and is overwritten by the answer.
SnmpResult CSnmpSession::Get(const std::vector<CSnmpOid> &oids, CSnmpMessagePdu &reply)
{
    reply = RequestOf(SNMP_MSG_GET, oids);
    return Request(reply);
}

SnmpResult CSnmpSession::GetNext(const std::vector<CSnmpOid> &oids, CSnmpMessagePdu &reply)
{
    reply = RequestOf(SNMP_MSG_GETNEXT, oids);
    return Request(reply);
}

SnmpResult CSnmpSession::GetBulk(const std::vector<CSnmpOid> &oids, int nNonRepeaters,
                                 int nMaxRepetitions, CSnmpMessagePdu &reply)
{
    reply = RequestOf(SNMP_MSG_GETBULK, oids);
    const int nCount = int(oids.size());
    // A GetBulk PDU carries non-repeaters and max-repetitions in the places of error status and
    // error index, hence the two fields. Non-repeaters are held between 0 and the number of
    // identifiers, which keeps the difference below from going negative.
    reply.m_nErrorStatus = nNonRepeaters < 0 ? 0 : nNonRepeaters > nCount ? nCount : nNonRepeaters;
    reply.m_nErrorIndex = nMaxRepetitions < 0 ? 0 : nMaxRepetitions;
    // Worked out before Request(), which overwrites both fields with the answer's. With 3
    // identifiers, 1 non-repeater and 10 repetitions the limit is 1 + 2 * 10 = 21 bindings. The
    // product is taken in 64 bits because a large repetition count would overflow an int.
    const int nNonRep = reply.m_nErrorStatus;
    const int64_t nMax = nNonRep + int64_t(nCount - nNonRep) * reply.m_nErrorIndex;
    const SnmpResult result = Request(reply);
    // An agent may send fewer bindings than asked for, never more (RFC 3416, 4.2.3).
    if (result == SnmpResult::Ok && int64_t(reply.m_bindings.size()) > nMax) {
        // Emptied so that a caller cannot go on with bindings from a refused answer.
        reply.m_bindings.clear();
        return Fail(SnmpResult::BadReply, "the agent answered with more bindings than asked for");
    }
    return result;
}

SnmpResult CSnmpSession::Set(const std::vector<CSnmpBinding> &bindings, CSnmpMessagePdu &reply)
{
    reply = CSnmpMessagePdu();
    reply.m_nCommand = SNMP_MSG_SET;
    reply.m_bindings = bindings;
    return Request(reply);
}

// ---- Version 3 ---------------------------------------------------------------------------

int32_t CSnmpSession::EngineTime() const
{
    // The agent's clock is estimated as the last time seen plus the seconds since: 5000 seen 20
    // seconds ago gives 5020. The steady clock keeps changes of the system's date out of this. The
    // sum is made in 64 bits and then capped, so it cannot turn negative.
    const auto nElapsed = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - m_timeBase)
                              .count();
    const int64_t nTime = int64_t(m_nLatestTime) + nElapsed;
    return nTime > MAX_BOOTS ? MAX_BOOTS : int32_t(nTime);
}

std::string CSnmpSession::NextSalt()
{
    // A counter from a random start: an IV is never used twice with one key (RFC 3826, 3.1.2).
    const uint64_t nSalt = m_nSalt++;
    std::string salt(UsmCrypto::PRIV_SALT_LENGTH, '\0');
    // Highest byte first: the shift starts at 56 and ends at 0, so a counter of 258 ends in the
    // bytes 1 and 2.
    for (size_t i = 0; i < salt.size(); ++i)
        salt[i] = char(nSalt >> (8 * (7 - i)));
    return salt;
}

SnmpResult CSnmpSession::Discover()
{
    // RFC 3414, 4: an unauthenticated request without engine id or user; the agent answers
    // with a report that carries its engine id, boots and time.
    CSnmpMessagePdu probe;
    probe.m_nCommand = SNMP_MSG_GET;
    probe.m_nRequestId = Snmp::NextRequestId();
    CSnmpV3Header header;
    // The message id and the PDU's request id are separate numbers. The answer is matched by the
    // message id, the one that stands in the header.
    header.m_nMessageId = Snmp::NextRequestId();
    header.m_nFlags = SNMP_FLAG_REPORTABLE;
    size_t nAuthOffset = 0;
    const std::string message =
        SnmpMessage::EncodeV3(header, SnmpMessage::EncodeScopedPdu({}, {}, probe), nAuthOffset);
    const int32_t nMessageId = header.m_nMessageId;
    std::string reply;
    CSnmpV3Header answer;
    std::string_view msgData;
    // The filter decodes into answer by reference, so once Exchange() returns Ok it holds the
    // header of the accepted datagram, and the reply need not be decoded again.
    const SnmpResult result =
        Exchange(message, reply, [&](const unsigned char *pData, int nLength) {
            bool bEncrypted = false;
            size_t nOffset = 0;
            return SnmpMessage::DecodeV3(
                       std::string_view(reinterpret_cast<const char *>(pData), size_t(nLength)),
                       answer, nOffset, msgData, bEncrypted) &&
                   answer.m_nMessageId == nMessageId && !bEncrypted;
        });
    if (result != SnmpResult::Ok)
        return result;
    if (answer.m_strEngineId.empty())
        return Fail(SnmpResult::UnknownEngine,
                    "the agent gave no engine id: authentication failed for user " + UserText());
    // Engine id, boots, time and the moment they were seen are taken together, since EngineTime()
    // adds the seconds elapsed since m_timeBase to the time stored here.
    m_strEngineId = answer.m_strEngineId;
    m_nBoots = answer.m_nBoots;
    m_nLatestTime = answer.m_nTime;
    m_timeBase = std::chrono::steady_clock::now();
    // Keys are localized, that is, derived from the pass phrase and the engine id, so those made
    // for another engine are useless and must be made anew after each discovery.
    m_strAuthKey.clear();
    m_strPrivKey.clear();
    if (m_security.UsesAuth())
        m_strAuthKey =
            UsmCrypto::LocalizedKey(m_security.m_auth, m_security.m_strAuthPass, m_strEngineId);
    if (m_security.UsesPriv()) {
        // The privacy key is derived with the hash of the authentication protocol too, and its
        // beginning is used: of the 20 bytes SHA-1 gives, AES-128 takes 16.
        m_strPrivKey =
            UsmCrypto::LocalizedKey(m_security.m_auth, m_security.m_strPrivPass, m_strEngineId);
        m_strPrivKey.resize(UsmCrypto::AES_KEY_LENGTH);
    }
    // Without them ExchangeV3 refuses to send; the keys' own check says why.
    if (!m_keyContexts.SetKeys(m_security.m_auth, m_strAuthKey, m_strPrivKey)) {
        m_strAuthKey.clear();
        m_strPrivKey.clear();
    }
    return SnmpResult::Ok;
}

// Repeats the exchange while a report asks for it. A typical course is a discovery and an exchange
// in the first round, a report that the time does not fit, and a second exchange with the
// corrected clock. Each round builds a new message from the same PDU. After the last round the
// result and text of that final report stand.
SnmpResult CSnmpSession::RequestV3(CSnmpMessagePdu &pdu)
{
    SnmpResult result = SnmpResult::Ok;
    for (int nRound = 0; nRound < MAX_V3_ROUNDS; ++nRound) {
        if (m_strEngineId.empty()) {
            result = Discover();
            if (result != SnmpResult::Ok)
                return result;
        }
        bool bAgain = false;
        result = ExchangeV3(pdu, bAgain);
        if (!bAgain)
            return result;
    }
    return result;
}

// Decides whether a datagram answers the message, and is more than a test: for an accepted one it
// stores the header in m_replyHeader, which ReportResult() reads later, and it may move the
// agent's clock forward. A false return changes no member, and the datagram is not taken as the
// reply.
bool CSnmpSession::AcceptV3(const unsigned char *pData, int nLength, int32_t nMessageId)
{
    const std::string_view data(reinterpret_cast<const char *>(pData), size_t(nLength));
    int32_t nId = 0;
    // The cheapest check comes first, so answers to other messages are dropped before any decoding
    // or digest work.
    if (!SnmpMessage::PeekMessageId(data, nId) || nId != nMessageId)
        return false;
    CSnmpV3Header header;
    size_t nAuthOffset = 0;
    std::string_view msgData;
    bool bEncrypted = false;
    if (!SnmpMessage::DecodeV3(data, header, nAuthOffset, msgData, bEncrypted) ||
        header.m_nSecurityModel != SNMP_SEC_MODEL_USM)
        return false;
    if (!(header.m_nFlags & SNMP_FLAG_AUTH)) {
        // Unauthenticated: only a report may come so (the agent's refusal of our digest or
        // user); a response to an authenticated request must carry a digest.
        if (bEncrypted || header.m_nFlags & SNMP_FLAG_PRIV)
            return false;
        if (m_security.UsesAuth()) {
            CSnmpMessagePdu pdu;
            std::string engine, context;
            if (!SnmpMessage::DecodeScopedPdu(msgData, engine, context, pdu) ||
                pdu.m_nCommand != SNMP_MSG_REPORT)
                return false;
        }
        m_replyHeader = std::move(header);
        return true;
    }
    // The digest can be compared only if the message names our engine and user and its digest has
    // the length our protocol gives.
    if (!m_security.UsesAuth() || header.m_strEngineId != m_strEngineId ||
        header.m_strUser != m_security.m_strUser ||
        header.m_strAuthParams.size() != UsmCrypto::DigestLength(m_security.m_auth))
        return false;
    // The sender computed the digest with zeros in the digest's own place, so the check needs the
    // same. It works on a copy because the received bytes are read again after the exchange. Boots
    // and time are looked at only after the digest fits, so a message that fails here cannot move
    // the clock.
    std::string copy(data);
    std::fill_n(copy.begin() + ptrdiff_t(nAuthOffset), header.m_strAuthParams.size(), '\0');
    if (!UsmCrypto::DigestEquals(m_keyContexts.Digest(copy), header.m_strAuthParams))
        return false;
    // RFC 3414, 3.2.7.b: a message from before the agent's last boot, or older than the window
    // behind the latest time seen, is a replay and refused.
    if (header.m_nBoots == MAX_BOOTS || header.m_nBoots < m_nBoots ||
        (header.m_nBoots == m_nBoots && header.m_nTime < EngineTime() - TIME_WINDOW_SECONDS))
        return false;
    // More boots mean a restart, after which the time begins again, so boots 5 at time 12 replace
    // boots 4 at time 90000. With equal boots the clock only moves forward: at an estimate of 5000
    // a reply of 4850 is just within the window and changes nothing, while 5003 becomes the new
    // base.
    if (header.m_nBoots > m_nBoots || header.m_nTime > EngineTime()) {
        m_nBoots = header.m_nBoots;
        m_nLatestTime = header.m_nTime;
        m_timeBase = std::chrono::steady_clock::now();
    }
    m_replyHeader = std::move(header);
    return true;
}

// Makes one attempt: build the header and scoped PDU, encrypt, sign, exchange, then decrypt and
// decode. bAgain comes back true only if a report was received that a further round may settle.
// The caller's PDU is replaced only by a matching response, so that a further round can send it
// again.
SnmpResult CSnmpSession::ExchangeV3(CSnmpMessagePdu &pdu, bool &bAgain)
{
    bAgain = false;
    const CSnmpSecurity &s = m_security;
    // Discover() leaves the keys empty when they could not be set up; nothing is sent then, rather
    // than a message with less protection than the level asks for.
    if ((s.UsesAuth() && m_strAuthKey.empty()) || (s.UsesPriv() && m_strPrivKey.empty()))
        return Fail(SnmpResult::Failed, "the keys of user " + UserText() + " cannot be made");
    CSnmpV3Header header;
    header.m_nMessageId = Snmp::NextRequestId();
    header.m_nFlags = SNMP_FLAG_REPORTABLE | (s.UsesAuth() ? SNMP_FLAG_AUTH : 0) |
                      (s.UsesPriv() ? SNMP_FLAG_PRIV : 0);
    header.m_strEngineId = m_strEngineId;
    header.m_nBoots = m_nBoots;
    header.m_nTime = EngineTime();
    header.m_strUser = s.m_strUser;
    // Zeros hold the place of the digest at its full length, so the message is signed in its final
    // layout and no length field changes when the digest is put in.
    if (s.UsesAuth())
        header.m_strAuthParams.assign(UsmCrypto::DigestLength(s.m_auth), '\0');
    std::string msgData = SnmpMessage::EncodeScopedPdu(m_strEngineId, s.m_strContext, pdu);
    // Encryption comes before signing because the digest covers the message as it is sent, cipher
    // text included.
    if (s.UsesPriv()) {
        header.m_strPrivParams = NextSalt();
        std::string cipher;
        // Boots and time enter the cipher along with the salt, and the agent takes them from the
        // header. They must therefore be the header's values, not a new call of EngineTime(),
        // which may have gone on by a second.
        if (!m_keyContexts.AesCfb(true, header.m_nBoots, header.m_nTime, header.m_strPrivParams,
                                  msgData, cipher))
            return Fail(SnmpResult::Failed, "the request cannot be encrypted");
        // The cipher text travels wrapped as an octet string, in the place where a plain scoped
        // PDU stands as it is.
        CBerWriter writer;
        writer.Octets(ASN_OCTET_STR, cipher);
        msgData = std::move(writer.Buffer());
    }
    size_t nAuthOffset = 0;
    std::string message = SnmpMessage::EncodeV3(header, msgData, nAuthOffset);
    if (s.UsesAuth()) {
        const std::string digest = m_keyContexts.Digest(message);
        // A digest of another length would shift the bytes behind it when it replaces the zeros,
        // so the request is given up instead.
        if (digest.size() != header.m_strAuthParams.size())
            return Fail(SnmpResult::Failed, "the request cannot be signed");
        message.replace(nAuthOffset, digest.size(), digest);
    }

    const int32_t nMessageId = header.m_nMessageId;
    std::string reply;
    const SnmpResult result =
        Exchange(message, reply, [this, nMessageId](const unsigned char *pData, int nLength) {
            return AcceptV3(pData, nLength, nMessageId);
        });
    if (result == SnmpResult::Timeout && s.UsesPriv())
        // An agent drops a request it cannot decrypt without a word.
        m_strError += " (is the privacy pass phrase of user " + UserText() + " right?)";
    if (result != SnmpResult::Ok)
        return result;

    // Read again what AcceptV3 checked.
    CSnmpV3Header answer;
    std::string_view data;
    bool bEncrypted = false;
    if (!SnmpMessage::DecodeV3(reply, answer, nAuthOffset, data, bEncrypted))
        return Fail(SnmpResult::BadReply, "the agent's reply cannot be read");
    // Declared outside the block because data points into it after decryption and is still read
    // when the scoped PDU is decoded.
    std::string plain;
    if (bEncrypted) {
        // Uses the reply's own boots, time and salt, with which the agent encrypted it, not those
        // of the request.
        if (!m_keyContexts.AesCfb(false, answer.m_nBoots, answer.m_nTime, answer.m_strPrivParams,
                                  data, plain))
            return Fail(SnmpResult::Decryption,
                        "decryption error: the reply to user " + UserText() + " cannot be read");
        data = plain;
    }
    CSnmpMessagePdu answerPdu;
    std::string contextEngine, contextName;
    // AES in CFB mode does not notice a wrong key; it yields meaningless bytes. A scoped PDU that
    // cannot be decoded after decryption is therefore reported as a decryption error, and as a bad
    // reply only if it came in plain.
    if (!SnmpMessage::DecodeScopedPdu(data, contextEngine, contextName, answerPdu))
        return Fail(bEncrypted ? SnmpResult::Decryption : SnmpResult::BadReply,
                    bEncrypted ? "decryption error: the privacy pass phrase of user " + UserText() +
                                     " does not fit the agent's"
                               : std::string("the agent's reply cannot be read"));
    // Reports are handled before the request id is compared, since an agent that could not read
    // the request cannot repeat its id.
    if (answerPdu.m_nCommand == SNMP_MSG_REPORT)
        return ReportResult(answerPdu, bAgain);
    if (answerPdu.m_nCommand != SNMP_MSG_RESPONSE || answerPdu.m_nRequestId != pdu.m_nRequestId)
        return Fail(SnmpResult::BadReply, "the agent answered another request");
    pdu = std::move(answerPdu);
    return SnmpResult::Ok;
}

// Turns a report into a result and a text for the user, judged by its first binding's name. The
// texts are set even where bAgain asks for another round, so they are ready if the rounds run out.
SnmpResult CSnmpSession::ReportResult(const CSnmpMessagePdu &report, bool &bAgain)
{
    const CSnmpOid *pOid = report.m_bindings.empty() ? nullptr : &report.m_bindings.front().m_name;
    const std::string user = UserText();
    if (pOid && Snmp::IsBelow(*pOid, kUsmStats) && pOid->size() > kUsmStats.size()) {
        // The base has nine numbers, so index 9 is the counter's own: a name ending in 15.1.1.5.0
        // gives 5, a digest the agent did not accept. The size check above makes sure that this
        // number exists.
        switch ((*pOid)[kUsmStats.size()]) {
        case 1:
            return Fail(SnmpResult::WrongLevel,
                        std::string("unsupported security level: "
                                    "authentication failed for user ") +
                            user + " at level " + SnmpSecurityText::LevelName(m_security.m_level));
        case 2: // the clock was taken from the report by AcceptV3 (authenticated) or is retried
            bAgain = true;
            // Without authentication AcceptV3() did not take the clock from the report. Dropping
            // the engine id makes RequestV3() discover again, which brings a new time as well.
            if (!(m_replyHeader.m_nFlags & SNMP_FLAG_AUTH))
                m_strEngineId.clear();
            return Fail(SnmpResult::TimeWindow, "not in time window: the agent's clock for user " +
                                                    user + " could not be agreed on");
        case 3:
            return Fail(SnmpResult::UnknownUser,
                        "unknown user name: authentication failed for user " + user);
        case 4:
            bAgain = true;
            // The agent does not know the engine id we sent, so the stored one is dropped and the
            // next round asks for it and makes new keys.
            m_strEngineId.clear();
            return Fail(SnmpResult::UnknownEngine,
                        "unknown engine id: authentication failed for user " + user);
        case 5:
            return Fail(SnmpResult::AuthFailure,
                        "authentication failure: authentication failed for user " + user +
                            " (wrong pass phrase or protocol)");
        case 6:
            return Fail(SnmpResult::Decryption,
                        "decryption error: the privacy pass phrase or protocol of user " + user +
                            " does not fit the agent's");
        default:
            break;
        }
    }
    // Reached without a binding, for a name outside kUsmStats and for a counter not listed above;
    // the identifier in the text is then the only clue to the agent's reason.
    const std::string oid = pOid ? Snmp::OidText(*pOid) : std::string("(none)");
    if (pOid && Snmp::IsBelow(*pOid, kMpdStats))
        return Fail(SnmpResult::Refused, "the agent refused the message (report " + oid + ")");
    return Fail(SnmpResult::Refused, "the agent sent a report (" + oid + ")");
}
