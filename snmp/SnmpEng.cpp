/*
 * Turns a dotted identifier into an SNMP request and writes the answer's identifier, value text
 * and type back into the caller's buffers. Init sets the address and community first; RunRequest
 * then builds a PDU with the codec and picks the route. Version 1 goes through the two
 * ProcessRequest methods and the UDP transport, while other versions become a CSnmpBinding and go
 * through a CSnmpSession that is opened on demand. On that second route a get-next fetches several
 * answers at once and later calls are served from them. The oid and result buffers must hold
 * SNMP_OID_TEXT_SIZE and SNMP_RESULT_TEXT_SIZE characters.
 */
#include "snmp/SnmpEng.h"

#include "platform/SocketError.h"
#include "platform/TextUtil.h"
#include "snmp/AsnCodec.h"
#include "snmp/AsnTags.h"
#include "snmp/BerCodec.h"
#include "snmp/SnmpPdu.h"
#include "snmp/SnmpSession.h"
#include "snmp/SnmpValueText.h"
#include "snmp/SnmpVb.h"
#include "snmp/UdpTransport.h"

#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The agent's error-status, as "Error %s" tells it.
constexpr const char *kErrorStatusTexts[] = {
    "SNMP: Success",
    "SNMP: Operation failed",
    "SNMP: Resource unavailable",
    "SNMP: Internal error",
    "SNMP: Unsupported function",
    "SNMP: SNMP request timed out",
    "SNMP: Received SNMP Response",
    "SNMP: Received SNMP Notification (trap or inform)",
    "SNMP: Closing session with outstanding requests",
    "Unknown error code",
    "SNMP: Class not valid",
    "SNMP: Invalid Pdu",
    "SNMP: Invalid Target",
    "SNMP: Invalid (null) Callback Function",
    "SNMP: Invalid Request Id",
    "SNMP: Invalid Notification Id",
    "SNMP: SNMP Operation not supported on specified Target",
    "SNMP: Invalid Object Identifier",
    "SNMP: Invalid Address",
    "SNMP: Agent indicates error in SNMP request",
    "SNMP: Transport is not supported",
    "SNMP: Transport is in use",
    "SNMP: Transport operation failed",
    "SNMP: Blocked Mode Shutdown",
    "Unknown error code",
};
// Counted from the table, so the range check below follows when a text is added.
constexpr int ERROR_STATUS_COUNT = int(sizeof(kErrorStatusTexts) / sizeof(kErrorStatusTexts[0]));
// "SNMP: Invalid Object Identifier", for an identifier that cannot be sent.
constexpr int INVALID_OID_TEXT = 17;

// The status is the index into the table, and a negative or too large one gets the fallback text.
// The pointer is to static text and must not be freed.
const char *ErrorStatusText(int nStatus)
{
    return nStatus >= 0 && nStatus < ERROR_STATUS_COUNT ? kErrorStatusTexts[nStatus]
                                                        : "Unknown error code";
}

// Appends formatted text to a caller's buffer of fixed size, cutting what does not fit and
// keeping the buffer terminated.
class CTextWriter
{
public:
    // Needs nSize of at least 1, since the terminator is written at once. A caller that returns
    // before appending leaves an empty text.
    CTextWriter(char *pszText, int nSize)
        : m_pszText(pszText)
        , m_nSize(nSize)
    {
        m_pszText[0] = '\0';
    }

    // The hidden object pointer counts as argument 1, so the format is argument 2 and its values
    // start at 3.
    __attribute__((format(printf, 2, 3))) void Append(const char *pszFormat, ...)
    {
        // m_nLen stays at or below m_nSize - 1, which leaves room for the terminator.
        if (m_nLen >= m_nSize - 1)
            return;
        va_list args;
        va_start(args, pszFormat);
        const int n = std::vsnprintf(m_pszText + m_nLen, size_t(m_nSize - m_nLen), pszFormat, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had. With size 10, 6 characters
        // held and 5 more wanted, 3 fit and the length becomes 9.
        if (n > 0)
            m_nLen = n < m_nSize - m_nLen ? m_nLen + n : m_nSize - 1;
    }
    // Characters as they are, cut as Append cuts its text.
    void AppendRaw(const char *pszChars, int nCount)
    {
        // One place is kept back for the terminator, which memcpy does not write.
        const int nRoom = m_nSize - 1 - m_nLen;
        if (nRoom <= 0)
            return;
        const int n = nCount < nRoom ? nCount : nRoom;
        std::memcpy(m_pszText + m_nLen, pszChars, size_t(n));
        m_nLen += n;
        m_pszText[m_nLen] = '\0';
    }
    // The same as Append("%02x", nOctet).
    void AppendHex(unsigned char nOctet)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        const char hex[2] = {kDigits[nOctet >> 4], kDigits[nOctet & 0x0F]};
        AppendRaw(hex, 2);
    }
    // The same as Append("%.0f", double(nValue)) for a number that a double holds exactly.
    void AppendWhole(int64_t nValue)
    {
        // A 64-bit number needs at most 20 characters with its sign, and to_chars adds no
        // terminator, so the length comes from its end pointer.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, nValue);
        AppendRaw(digits, int(result.ptr - digits));
    }
    // Removes the last character written, if any.
    void Chop()
    {
        if (m_nLen > 0)
            m_pszText[--m_nLen] = '\0';
    }

private:
    char *m_pszText;
    int m_nSize;
    int m_nLen = 0;
};

// The text's leading decimal number: blanks skipped, an optional sign, then digits; 0 when
// there are none. Saturates instead of overflowing.
int64_t LeadingNumber(const char *psz)
{
    while (*psz && std::isspace(static_cast<unsigned char>(*psz)))
        ++psz;
    bool bNegative = false;
    if (*psz == '+' || *psz == '-')
        bNegative = *psz++ == '-';
    // Checked before each multiplication, so the value stays below about ten times 2^40 and cannot
    // overflow 64 bits.
    constexpr int64_t LIMIT = int64_t(1) << 40; // far beyond every 32-bit value
    int64_t nValue = 0;
    while (*psz >= '0' && *psz <= '9') {
        if (nValue < LIMIT)
            nValue = nValue * 10 + (*psz - '0');
        // Digits past the limit are still stepped over. Twenty nines stop growing at
        // 9999999999999, which the callers then clamp to 32 bits.
        ++psz;
    }
    return bNegative ? -nValue : nValue;
}

// Text of blanks alone gives an empty string, because the second loop stops at nBegin. The casts
// matter, as isspace is undefined for negative characters.
std::string Trimmed(const std::string &str)
{
    size_t nBegin = 0;
    size_t nEnd = str.size();
    while (nBegin < nEnd && std::isspace(static_cast<unsigned char>(str[nBegin])))
        ++nBegin;
    while (nEnd > nBegin && std::isspace(static_cast<unsigned char>(str[nEnd - 1])))
        --nEnd;
    return str.substr(nBegin, nEnd - nBegin);
}

// Octets of a value shown as hex digit pairs ("00a0c914c829"); otherwise the characters.
std::string OctetsFromText(const std::string &str)
{
    const std::string hex = Trimmed(str);
    // One odd digit or one character that is no hex digit makes the whole value plain text.
    bool bHex = !hex.empty() && hex.size() % 2 == 0;
    for (size_t i = 0; bHex && i < hex.size(); ++i)
        bHex = Platform::HexDigit(hex[i]) >= 0;
    // The untrimmed text is returned, so blanks around plain characters are kept.
    if (!bHex)
        return str;
    std::string octets;
    // Two digits make one octet, the first as the high half: "a0" gives 10 << 4 | 0, which is 160.
    for (size_t i = 0; i < hex.size(); i += 2)
        octets.push_back(char(Platform::HexDigit(hex[i]) << 4 | Platform::HexDigit(hex[i + 1])));
    return octets;
}

} // namespace

// The message buffers are allocated once and reused by each version 1 request. The session is not
// created here but by OpenSession, when a request first needs it.
CSnmpEng::CSnmpEng()
    : m_pRequest(std::make_unique<unsigned char[]>(SNMP_MAX_MESSAGE))
    , m_pReply(std::make_unique<unsigned char[]>(SNMP_REPLY_BUFFER_SIZE))
    , m_pCodec(std::make_unique<CAsnCodec>())
    , m_pTransport(std::make_unique<CUdpTransport>())
{}

CSnmpEng::~CSnmpEng() = default;

// Stores the settings and resolves the host without contacting the agent; returns 1 when an
// address was found. An open session is only marked stale and is reopened by the next request that
// uses it.
int CSnmpEng::Init(const char *host, const char *community, unsigned long timeout)
{
    m_bSessionStale = true;
    m_strCommunity = community ? community : "";
    // Set before Resolve is called, since a successful lookup replaces the name with the dotted
    // address.
    m_strHostName = host ? host : "";
    m_dwTimeout = timeout;
    m_dwAddress = Resolve(host);
    return m_dwAddress != SNMP_NO_ADDRESS ? 1 : 0;
}

// Uses the address given and looks the host up only when that address means none.
int CSnmpEng::Init(unsigned long address, const char *host, const char *community,
                   unsigned long timeout)
{
    m_bSessionStale = true;
    m_strCommunity = community ? community : "";
    m_strHostName = host ? host : "";
    m_dwTimeout = timeout;
    // Anything wider than an IPv4 address ((unsigned long)-1 among them) means none.
    m_dwAddress = address > SNMP_NO_ADDRESS ? SNMP_NO_ADDRESS : address;
    if (m_dwAddress == SNMP_NO_ADDRESS)
        m_dwAddress = Resolve(host);
    return m_dwAddress != SNMP_NO_ADDRESS ? 1 : 0;
}

// Returns the IPv4 address in network byte order, or SNMP_NO_ADDRESS. Dotted text is converted
// directly, without a lookup.
unsigned long CSnmpEng::Resolve(const char *host)
{
    if (!host || !*host)
        return SNMP_NO_ADDRESS;
    in_addr dotted{};
    if (inet_pton(AF_INET, host, &dotted) == 1)
        return dotted.s_addr;

    addrinfo hints{};
    // The address is held as a single IPv4 number, so other families are not asked for.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *pResult = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &pResult);
    if (rc != 0 || !pResult) {
        Platform::SetLastSocketError(Platform::SocketErrorFromResolver(rc));
        if (pResult)
            freeaddrinfo(pResult);
        return SNMP_NO_ADDRESS;
    }
    // Stays zero when the first result has no usable address, and zero is then reported as no
    // address.
    in_addr first{};
    if (pResult->ai_addr && pResult->ai_addrlen >= socklen_t(sizeof(sockaddr_in)))
        first = reinterpret_cast<const sockaddr_in *>(pResult->ai_addr)->sin_addr;
    // The address was copied out above, because the result list is gone after this.
    freeaddrinfo(pResult);
    if (first.s_addr == 0)
        return SNMP_NO_ADDRESS;
    char szDotted[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &first, szDotted, sizeof(szDotted)))
        m_strHostName = szDotted;
    return first.s_addr;
}

int CSnmpEng::GetObject(char *oid, char *result, int *type)
{
    return RunRequest(SNMP_MSG_GET, oid, result, type, nullptr);
}

// On an answer oid is overwritten with the identifier found, so passing the same buffer again
// continues from there.
int CSnmpEng::GetNextObject(char *oid, char *result, int *type)
{
    return RunRequest(SNMP_MSG_GETNEXT, oid, result, type, nullptr);
}

int CSnmpEng::SetObject(char *oid, char *value, int *type)
{
    if (!value)
        return 0;
    // The buffer is both the value to send and the answer's text: keep the value first.
    const std::string strValue(value, strnlen(value, SNMP_RESULT_TEXT_SIZE - 1));
    return RunRequest(SNMP_MSG_SET, oid, value, type, strValue.c_str());
}

// The status of the last error an agent reported. A later request that succeeds does not reset it.
int CSnmpEng::GetErrorPdu()
{
    return m_nLastErrorStatus;
}

unsigned long CSnmpEng::GetAddress()
{
    return m_dwAddress;
}

// The common path of get, get-next and set; pszSetValue is null except for a set. Returns 1 for a
// usable answer and 0 otherwise, with an error text in result or an empty one. m_pPdu holds the
// request while it runs and is dropped at the end.
int CSnmpEng::RunRequest(int nCommand, char *oid, char *result, int *type, const char *pszSetValue)
{
    if (!result)
        return 0;
    // There is still a result buffer here, so it is emptied rather than left with an older answer.
    if (!oid || !type) {
        result[0] = '\0';
        return 0;
    }
    m_pPdu.reset();
    m_pPdu = m_pCodec->CreatePdu(nCommand);
    // ProcessRequest writes this tag over the first octet of the message.
    m_nMessageTag = ASN_SEQUENCE;
    // Cleared up front, so a failure that writes no text leaves an empty result.
    result[0] = '\0';
    if (!m_pPdu)
        return 0;
    // Version 1 is sent by this class itself; the other versions go through the session.
    if (m_security.m_nVersion != SNMP_VERSION_1) {
        // The request is made up here as for version 1 (the set value's text read the same
        // way), then sent by the session.
        const int nOidLen = int(strnlen(oid, SNMP_OID_TEXT_SIZE - 1));
        const int nAdded = pszSetValue
                               ? AddSetVariable(*type, oid, nOidLen, pszSetValue)
                               : m_pCodec->AddVariable(m_pPdu.get(), ASN_NULL, oid, nOidLen);
        // When the identifier or value could not be encoded, nothing is sent.
        const int nRet = nAdded ? RunSessionRequest(nCommand, oid, result, type) : 0;
        m_pPdu.reset();
        return nRet;
    }

    const int nOidLen = int(strnlen(oid, SNMP_OID_TEXT_SIZE - 1));
    const int nAdded = pszSetValue ? AddSetVariable(*type, oid, nOidLen, pszSetValue)
                                   : m_pCodec->AddVariable(m_pPdu.get(), ASN_NULL, oid, nOidLen);
    int nRet = 0;
    if (nAdded) {
        nRet = ProcessRequest(m_pPdu.get(), oid, result);
        // The reply's bindings are added to the same PDU, so the last one carries the answer's
        // type. Without a reply it is still the request's own.
        if (const CSnmpVb *pLast = m_pPdu->LastBinding())
            *type = pLast->m_nType;
    }
    m_pPdu.reset();
    return nRet;
}

// Reads the value's text according to the type and adds it to the current PDU; returns 0 when the
// text does not suit the type. Numbers out of range are clamped, not refused: "3000000000" as an
// INTEGER becomes 2147483647, and "-5" as a Gauge32 becomes 0.
int CSnmpEng::AddSetVariable(int nType, const char *pszOid, int nOidLen, const char *pszValue)
{
    CSnmpPdu *pPdu = m_pPdu.get();
    const std::string strValue(pszValue);
    switch (nType) {
    case 0x00:
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        // These types carry no value, so the text is ignored.
        return m_pCodec->AddVariable(pPdu, nType, pszOid, nOidLen);
    case ASN_INTEGER: {
        int64_t nValue = LeadingNumber(pszValue);
        nValue = nValue < INT32_MIN ? INT32_MIN : nValue > INT32_MAX ? INT32_MAX : nValue;
        // The signed value's bit pattern is passed on, so -1 travels as 0xFFFFFFFF.
        return m_pCodec->AddVariable(pPdu, nType, pszOid, nOidLen, uint32_t(int32_t(nValue)));
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        int64_t nValue = LeadingNumber(pszValue);
        nValue = nValue < 0 ? 0 : nValue > int64_t(UINT32_MAX) ? int64_t(UINT32_MAX) : nValue;
        return m_pCodec->AddVariable(pPdu, nType, pszOid, nOidLen, uint32_t(nValue));
    }
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
        // The text goes out character for character; hex digits are not decoded here, unlike for
        // ASN_NSAP below.
        return m_pCodec->AddVariable(pPdu, nType, pszOid, nOidLen, 0,
                                     reinterpret_cast<const unsigned char *>(strValue.data()),
                                     int(strValue.size()));
    case ASN_IPADDRESS: {
        // Dotted form; the number holds the four octets in the order they go on the wire.
        in_addr addr{};
        // Four decimal parts are required, and a host name or a shortened address is refused.
        if (inet_pton(AF_INET, Trimmed(strValue).c_str(), &addr) != 1)
            return 0;
        uint32_t nOctets = 0;
        std::memcpy(&nOctets, &addr.s_addr, sizeof(nOctets));
        return m_pCodec->AddVariable(pPdu, nType, pszOid, nOidLen, nOctets);
    }
    case ASN_OBJECT_ID: {
        std::string strOid = Trimmed(strValue);
        if (!strOid.empty() && strOid[0] == '.')
            strOid.erase(0, 1);
        unsigned char packed[SNMP_MAX_OID_LEN];
        // Passed in as the room available and read afterwards as the length used.
        int nPackedLen = int(sizeof(packed));
        if (!m_pCodec->OidTextToPacked(strOid.c_str(), int(strOid.size()), packed, nPackedLen))
            return 0;
        return m_pCodec->AddVariable(pPdu, nType, pszOid, nOidLen, 0, packed, nPackedLen);
    }
    case ASN_NSAP: {
        // The codec keeps no octets for this tag; they are put into the binding here.
        const std::string octets = OctetsFromText(strValue);
        // Called without a value just to create the binding, which is then the PDU's last one.
        if (!m_pCodec->AddVariable(pPdu, nType, pszOid, nOidLen))
            return 0;
        CSnmpVb *pVb = pPdu->LastBinding();
        if (!pVb)
            return 0;
        pVb->m_value.assign(octets.begin(), octets.end());
        // A zero follows the octets but is not counted in m_nValueLen.
        pVb->m_value.push_back(0);
        pVb->m_nValueLen = int(octets.size());
        return 1;
    }
    default:
        // Types without a case, Counter64 among them, cannot be set.
        return 0;
    }
}

// Sends the current PDU, decodes the reply into the same PDU and writes its last binding as text.
// Returns 1 only when the agent's error status is 0.
int CSnmpEng::ProcessRequest(CSnmpPdu *pdu, char *oid, char *result)
{
    if (!result)
        return 0;
    result[0] = '\0';
    // The exchange sends the current PDU; any other one has nothing to decode into.
    if (!pdu || pdu != m_pPdu.get() || !oid)
        return 0;

    if (!ProcessRequest()) {
        // A silent failure leaves the result empty; otherwise the text of the socket error is
        // given.
        if (!m_bSilentFailure)
            GetWasErrorString(m_nLastSocketError, result);
        return 0;
    }

    // Remembered so that bindings from the reply can be told from those of the request.
    const int nBefore = pdu->m_nBindingCount;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunityLen = int(sizeof(community));
    // Anything but 0 means the reply could not be decoded, and the result stays empty.
    if (m_pCodec->ParseMessage(pdu, m_pReply.get(), m_nReplyLen, community, nCommunityLen) != 0)
        return 0;
    // The request's own binding is not an answer.
    if (pdu->m_nBindingCount <= nBefore)
        return 0;
    CSnmpVb *pVb = pdu->LastBinding();
    if (!pVb)
        return 0;

    int nNameLen = pVb->m_nNameLen;
    // A length that does not fit the stored name is replaced by the size of what is stored.
    if (nNameLen < 0 || size_t(nNameLen) > pVb->m_name.size())
        nNameLen = int(pVb->m_name.size());
    int nTextLen = SNMP_OID_TEXT_SIZE;
    // Done before the status is looked at, so oid is also updated when the agent reports an error.
    m_pCodec->PackedOidToText(pVb->Name(), nNameLen, oid, nTextLen);

    if (pdu->m_nErrorStatus == 0) {
        // The return value is not used: a type without a text form still counts as an answer and
        // reads "Unknown type!".
        PduToChar(pVb, result);
        return 1;
    }
    std::snprintf(result, SNMP_RESULT_TEXT_SIZE, "Error %s", ErrorStatusText(pdu->m_nErrorStatus));
    m_nLastErrorStatus = pdu->m_nErrorStatus;
    return 0;
}

// Encodes and exchanges the current PDU as a version 1 message, leaving the reply in m_pReply and
// m_nReplyLen. On failure m_bSilentFailure and m_nLastSocketError tell the caller what to show.
int CSnmpEng::ProcessRequest()
{
    m_nLastSocketError = 0;
    m_bSilentFailure = false;
    // Nothing is sent without a community, an address and a PDU. The failure is not silent, so the
    // caller writes the text for code 0.
    if (m_strCommunity.empty() || m_dwAddress == SNMP_NO_ADDRESS || !m_pPdu)
        return 0;

    // Holds the buffer's capacity on the way into BuildMessage and the message's length
    // afterwards.
    m_nRequestLen = SNMP_MAX_MESSAGE;
    if (m_pCodec->BuildMessage(m_pPdu.get(), m_pRequest.get(), m_nRequestLen, SNMP_VERSION_1,
                               reinterpret_cast<const unsigned char *>(m_strCommunity.data()),
                               int(m_strCommunity.size())) != 0 ||
        m_nRequestLen <= 0) {
        m_nRequestLen = 0;
        m_bSilentFailure = true;
        return 0;
    }
    m_pRequest[0] = static_cast<unsigned char>(m_nMessageTag);

    int nReplyLen = 0;
    // The request id goes along so that the transport can match the reply to this request.
    const CUdpTransport::Result result = m_pTransport->SendAndReceive(
        uint32_t(m_dwAddress), m_nPort, m_pRequest.get(), m_nRequestLen, m_pReply.get(),
        SNMP_REPLY_BUFFER_SIZE, nReplyLen, m_dwTimeout, m_pPdu->m_nRequestId);
    m_nReplyLen = nReplyLen;
    m_nRequestLen = 0;
    switch (result) {
    case CUdpTransport::Received:
        return 1;
    case CUdpTransport::NotSent:
        // A message that was not sent gives an empty result and no socket error.
        m_bSilentFailure = true;
        return 0;
    case CUdpTransport::Failed:
        break;
    }
    // Read after a failed exchange, for the caller's error text.
    m_nLastSocketError = m_pTransport->GetError();
    return 0;
}

void CSnmpEng::GetWasErrorString(int code, char *text)
{
    if (text)
        GetSocketErrorText(code, text);
}

// Writes a value as display text by its type. Returns 0 for a missing value or an unknown type,
// and 1 otherwise, even when the text is empty.
int CSnmpEng::PduToChar(CSnmpVb *vb, char *text)
{
    if (!text)
        return 0;
    // Made before vb is checked, so the text is emptied for a null value too.
    CTextWriter out(text, SNMP_RESULT_TEXT_SIZE);
    if (!vb)
        return 0;

    const unsigned char *pOctets = vb->Octets();
    int nOctets = vb->m_nValueLen;
    // The length is held within the octets actually stored, as the loops below rely on it.
    if (!pOctets || nOctets < 0)
        nOctets = 0;
    else if (size_t(nOctets) > vb->m_value.size())
        nOctets = int(vb->m_value.size());

    switch (vb->m_nType) {
    case ASN_INTEGER:
        out.AppendWhole(vb->GetInt32());
        return 1;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_UINTEGER:
        out.AppendWhole(vb->GetUInt32());
        return 1;
    case ASN_TIMETICKS: {
        // TimeTicks count hundredths of a second. 8648100 gives 86481 seconds, so one day and 81
        // seconds, shown as "1 day 00:01:21".
        const uint32_t nSeconds = vb->GetUInt32() / 100;
        const uint32_t nDays = nSeconds / 86400;
        const uint32_t nRest = nSeconds % 86400;
        if (nDays == 1)
            out.Append("1 day ");
        else
            out.Append("%u days ", nDays);
        out.Append("%02d:%02d:%02d", int(nRest / 3600), int(nRest % 3600 / 60), int(nRest % 60));
        return 1;
    }
    case ASN_IPADDRESS:
        for (int i = 0; i < nOctets; ++i) {
            out.Append("%d.", pOctets[i]);
            if (i >= 3)
                out.Chop();
        }
        return 1;
    case ASN_OBJECT_ID: {
        if (nOctets == 0)
            return 1;
        int nTextLen = SNMP_RESULT_TEXT_SIZE;
        // Writes straight into the caller's buffer; the writer has added nothing yet and is not
        // used afterwards.
        m_pCodec->PackedOidToText(pOctets, nOctets, text, nTextLen);
        return 1;
    }
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_NSAP:
        if (nOctets == 0)
            return 1;
        // A leading zero octet marks the value as binary, so it is shown in hex throughout: 00 41
        // gives "0041", not "00A".
        if (pOctets[0] == 0) {
            for (int i = 0; i < nOctets; ++i)
                out.AppendHex(pOctets[i]);
            return 1;
        }
        for (int i = 0; i < nOctets; ++i) {
            const unsigned char c = pOctets[i];
            // Characters in this range and line breaks are kept, and other octets become two hex
            // digits in between: 41 07 42 is shown as "A07B".
            if ((c >= 0x20 && c <= 0x7A) || c == '\r' || c == '\n')
                out.AppendRaw(reinterpret_cast<const char *>(&c), 1);
            else
                out.AppendHex(c);
        }
        return 1;
    default:
        out.Append("Unknown type! (%d)", vb->m_nType);
        return 0;
    }
}

// ---- Versions 2c and 3 -------------------------------------------------------------------

namespace {

// A packed identifier (first two arcs in octets 0 and 1, then the BER sub-identifiers) as
// arcs, and back.
bool PackedToArcs(const unsigned char *pPacked, int nLength, CSnmpOid &oid)
{
    // Each later arc is built from groups of 7 bits, and a clear high bit ends it. The octets 82
    // 37 give 2 * 128 + 55, which is 311. An arc beyond 32 bits makes the conversion fail.
    oid.clear();
    if (!pPacked || nLength < 1)
        return false;
    oid.push_back(pPacked[0]);
    if (nLength < 2)
        return true;
    oid.push_back(pPacked[1]);
    uint64_t v = 0;
    for (int i = 2; i < nLength; ++i) {
        v = (v << 7) | (pPacked[i] & 0x7F);
        if (v > 0xFFFFFFFFu)
            return false;
        if (!(pPacked[i] & 0x80)) {
            oid.push_back(uint32_t(v));
            v = 0;
        }
    }
    return true;
}

template<size_t N>
void ArcsToPacked(const CSnmpOid &oid, CSnmpOctets<N> &packed, int &nLength)
{
    // The BER writer does the encoding, and only the first octet, which joins two arcs, has to be
    // split afterwards.
    CBerWriter writer;
    writer.Oid(ASN_OBJECT_ID, oid);
    const std::string &ber = writer.Buffer();
    // Tag, length (one octet for every identifier the engine takes up to 127 octets, more
    // after), content.
    size_t nStart = 2;
    // With the high bit set, the low 7 bits tell how many more length octets follow. For 0x81 the
    // content starts at 3 instead of 2.
    if ((unsigned char)ber[1] & 0x80)
        nStart += (unsigned char)ber[1] & 0x7F;
    const unsigned char nFirst = (unsigned char)ber[nStart];
    // One octet more than the BER content, because the joined first octet becomes two.
    unsigned char *p = packed.SetSize(ber.size() - nStart + 1);
    // For 1.3 the joined octet is 43: 43 / 40 gives 1 and 43 % 40 gives 3.
    p[0] = (unsigned char)(nFirst / 40);
    p[1] = (unsigned char)(nFirst % 40);
    std::memcpy(p + 2, ber.data() + nStart + 1, ber.size() - nStart - 1);
    nLength = int(packed.size());
}

// Takes a request's binding over into the form the session sends. Returns false when its name, or
// an identifier held as its value, cannot be unpacked.
bool BindingOfVb(const CSnmpVb &vb, CSnmpBinding &binding)
{
    if (!PackedToArcs(vb.Name(), vb.m_nNameLen, binding.m_name))
        return false;
    binding.m_nType = (unsigned char)vb.m_nType;
    binding.m_nNumber = vb.m_nValue;
    switch (vb.m_nType) {
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_NSAP:
        binding.m_strOctets.assign(reinterpret_cast<const char *>(vb.m_value.data()),
                                   size_t(vb.m_nValueLen));
        break;
    case ASN_IPADDRESS: {
        // A request's address is a number holding the four octets in wire order.
        const uint32_t nOctets = uint32_t(vb.m_nValue);
        binding.m_strOctets.assign(reinterpret_cast<const char *>(&nOctets), 4);
        break;
    }
    case ASN_OBJECT_ID:
        return PackedToArcs(vb.Octets(), vb.m_nValueLen, binding.m_oidValue);
    default:
        break;
    }
    return true;
}

// The way back: an answer from the session takes the codec's form, so that PduToChar can format it
// as it does for version 1.
void VbOfBinding(const CSnmpBinding &binding, CSnmpVb &vb)
{
    vb.Reset(binding.m_nType);
    ArcsToPacked(binding.m_name, vb.m_name, vb.m_nNameLen);
    switch (binding.m_nType) {
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP: {
        const auto *p = reinterpret_cast<const unsigned char *>(binding.m_strOctets.data());
        vb.m_value.assign(p, p + binding.m_strOctets.size());
        // The same uncounted zero after the octets as AddSetVariable adds.
        vb.m_value.push_back(0);
        vb.m_nValueLen = int(binding.m_strOctets.size());
        break;
    }
    case ASN_OBJECT_ID:
        ArcsToPacked(binding.m_oidValue, vb.m_value, vb.m_nValueLen);
        break;
    default:
        vb.m_nValue = binding.m_nNumber;
        vb.m_nValueLen = 8;
        break;
    }
}

// How long a prefetched answer of a walk may be given out.
constexpr auto PREFETCH_LIFETIME = std::chrono::seconds(2);

} // namespace

// Takes effect with the next request that needs the session. The community inside it is replaced
// by the one from Init when the session opens.
void CSnmpEng::SetSecurity(const CSnmpSecurity &security)
{
    m_security = security;
    m_bSessionStale = true;
}

// Hands out the next stored answer of a walk without a request. m_nPrefetchNext is the index of
// that answer, and 0 means that nothing is stored.
bool CSnmpEng::TakePrefetched(const char *oid, CSnmpBinding &binding)
{
    if (m_nPrefetchNext == 0 || m_nPrefetchNext >= m_prefetched.size() ||
        std::chrono::steady_clock::now() - m_prefetchTime > PREFETCH_LIFETIME)
        return false;
    // Only the walk that goes on from the last answer is served.
    CSnmpOid asked;
    // If A, B and C are stored and A was given out, asking for what follows A gives B, and then B
    // gives C. Asking after C finds the list used up and leads to a new request.
    if (!Snmp::ParseOid(oid, asked) || asked != m_prefetched[m_nPrefetchNext - 1].m_name)
        return false;
    binding = m_prefetched[m_nPrefetchNext++];
    return true;
}

// Writes an answer from the session into the caller's buffers. Returns 1 for a value and 0 for an
// agent error or a version 2 exception, with a text in result in either case.
int CSnmpEng::AnswerWith(const CSnmpBinding &binding, int nErrorStatus, char *oid, char *result,
                         int *type)
{
    // Written without a leading dot, so a walker that compares the text with its own undotted
    // identifier finds the prefix.
    const std::string name = Snmp::OidText(binding.m_name, false);
    std::snprintf(oid, SNMP_OID_TEXT_SIZE, "%s", name.c_str());
    *type = binding.m_nType;
    // Comes before the value is read: with an error status the binding only names the object
    // concerned.
    if (nErrorStatus != 0) {
        std::snprintf(result, SNMP_RESULT_TEXT_SIZE, "Error %s", ErrorStatusText(nErrorStatus));
        m_nLastErrorStatus = nErrorStatus;
        return 0;
    }
    // Exceptions such as endOfMibView arrive with error status 0 but carry no value, so they count
    // as failures. This is what ends a walk at the end of the agent's data.
    if (const char *pszException = SnmpValueText::ExceptionText(binding.m_nType)) {
        std::snprintf(result, SNMP_RESULT_TEXT_SIZE, "%s", pszException);
        return 0;
    }
    // PduToChar has no case for this type and reads numbers as 32 bits, so the full 64 bits are
    // printed here.
    if (binding.m_nType == ASN_COUNTER64) {
        std::snprintf(result, SNMP_RESULT_TEXT_SIZE, "%llu",
                      static_cast<unsigned long long>(binding.m_nNumber));
        return 1;
    }
    CSnmpVb vb;
    VbOfBinding(binding, vb);
    PduToChar(&vb, result);
    return 1;
}

// Opens the session when there is none or the settings have changed since; otherwise the open one
// is reused. On failure the reason is written to result.
bool CSnmpEng::OpenSession(char *result)
{
    if (!m_bSessionStale && m_pSession)
        return true;
    if (!m_pSession)
        m_pSession = std::make_unique<CSnmpSession>();
    CSnmpSecurity security = m_security;
    // The community comes from Init, whatever SetSecurity was given.
    security.m_strCommunity = m_strCommunity;
    if (!m_pSession->Open(uint32_t(m_dwAddress), m_nPort, security, m_dwTimeout)) {
        m_strSessionError = m_pSession->ErrorText();
        std::snprintf(result, SNMP_RESULT_TEXT_SIZE, "%s", m_strSessionError.c_str());
        return false;
    }
    // Cleared only after success, so a failed opening is tried again by the next request.
    m_bSessionStale = false;
    return true;
}

// Asks for several objects in one get-bulk and returns an answer for each binding of the reply.
// When the request itself fails, answers holds the same error text once for each identifier asked
// for.
int CSnmpEng::GetBulkObjects(const std::vector<std::string> &oids, int nNonRepeaters,
                             int nMaxRepetitions, std::vector<CSnmpEngAnswer> &answers)
{
    answers.clear();
    char result[SNMP_RESULT_TEXT_SIZE] = {};
    auto failEach = [&](const char *text) {
        for (const std::string &oid : oids)
            answers.push_back({oid, text, 0, 0});
        // Returns 0 so that a failing path can report and leave in one statement.
        return 0;
    };
    m_nLastSocketError = 0;
    m_strSessionError.clear();
    if (m_security.m_nVersion == 0)
        return failEach(NO_BULK_IN_V1);
    std::vector<CSnmpOid> names;
    for (const std::string &oid : oids) {
        // The BER form joins the first two arcs, so a single arc cannot be sent. One bad
        // identifier fails the whole request before anything goes out.
        CSnmpOid name;
        if (!Snmp::ParseOid(oid, name) || name.size() < 2)
            return failEach(kErrorStatusTexts[INVALID_OID_TEXT]);
        names.push_back(std::move(name));
    }
    if (m_dwAddress == SNMP_NO_ADDRESS ||
        (m_security.m_nVersion != SNMP_VERSION_3 && m_strCommunity.empty())) {
        GetWasErrorString(0, result);
        return failEach(result);
    }
    // A walk's prefetched answers do not survive another request.
    m_prefetched.clear();
    m_nPrefetchNext = 0;
    if (!OpenSession(result))
        return failEach(result);
    CSnmpMessagePdu reply;
    const SnmpResult status = m_pSession->GetBulk(names, nNonRepeaters, nMaxRepetitions, reply);
    // A timeout is given the socket error code WSAEINTR, so its text comes from the same source as
    // the transport's errors.
    if (status == SnmpResult::Timeout) {
        m_nLastSocketError = Platform::WSAEINTR;
        m_strSessionError = m_pSession->ErrorText();
        GetWasErrorString(m_nLastSocketError, result);
        return failEach(result);
    }
    if (status != SnmpResult::Ok) {
        m_strSessionError = m_pSession->ErrorText();
        return failEach(m_strSessionError.c_str());
    }
    char oid[SNMP_OID_TEXT_SIZE];
    int type = 0;
    if (reply.m_nErrorStatus != 0) {
        // The object the agent names as the cause, with the status's text.
        const size_t nIndex =
            reply.m_nErrorIndex >= 1 && size_t(reply.m_nErrorIndex) <= reply.m_bindings.size()
                ? size_t(reply.m_nErrorIndex - 1)
                : 0;
        // Still false when the reply has no bindings at all; then the text goes to each identifier
        // asked for.
        if (nIndex < reply.m_bindings.size()) {
            AnswerWith(reply.m_bindings[nIndex], reply.m_nErrorStatus, oid, result, &type);
            answers.push_back({oid, result, type, 0});
        } else {
            std::snprintf(result, sizeof result, "Error %s",
                          ErrorStatusText(reply.m_nErrorStatus));
            failEach(result);
        }
        // Also set for the branch that does not pass through AnswerWith.
        m_nLastErrorStatus = reply.m_nErrorStatus;
        return 0;
    }
    for (const CSnmpBinding &binding : reply.m_bindings) {
        // Judged for each binding, so the call can return 1 while single answers hold exceptions
        // marked 0.
        const int bGood = AnswerWith(binding, 0, oid, result, &type);
        answers.push_back({oid, result, type, bGood});
    }
    return 1;
}

// Sends the binding that RunRequest prepared through the session. A get-next is answered from the
// stored answers when it continues the last one; otherwise it fetches a new batch.
int CSnmpEng::RunSessionRequest(int nCommand, char *oid, char *result, int *type)
{
    m_nLastSocketError = 0;
    m_strSessionError.clear();
    const CSnmpVb *pVb = m_pPdu->LastBinding();
    CSnmpBinding request;
    if (!pVb || !BindingOfVb(*pVb, request))
        return 0;
    if (m_dwAddress == SNMP_NO_ADDRESS ||
        (m_security.m_nVersion != SNMP_VERSION_3 && m_strCommunity.empty())) {
        GetWasErrorString(0, result);
        return 0;
    }
    CSnmpBinding answer;
    // Comes before the list is cleared and the session opened, so a stored answer costs no
    // traffic.
    if (nCommand == SNMP_MSG_GETNEXT && TakePrefetched(oid, answer))
        return AnswerWith(answer, 0, oid, result, type);
    // Any other request discards what is left, so a walk does not go on with values read before a
    // set.
    m_prefetched.clear();
    m_nPrefetchNext = 0;

    if (!OpenSession(result))
        return 0;
    CSnmpMessagePdu reply;
    SnmpResult status = SnmpResult::Ok;
    if (nCommand == SNMP_MSG_GETNEXT) {
        // Asks for the following BULK_REPETITIONS objects in one exchange, although the caller
        // wants just one now.
        status = m_pSession->GetBulk({request.m_name}, 0, BULK_REPETITIONS, reply);
        // An agent that cannot send that many in one reply is asked for one.
        if (status == SnmpResult::Ok && (reply.m_nErrorStatus != 0 || reply.m_bindings.empty()))
            status = m_pSession->GetNext({request.m_name}, reply);
    } else if (nCommand == SNMP_MSG_SET) {
        status = m_pSession->Set({request}, reply);
    } else {
        status = m_pSession->Get({request.m_name}, reply);
    }
    if (status == SnmpResult::Timeout) {
        m_nLastSocketError = Platform::WSAEINTR;
        m_strSessionError = m_pSession->ErrorText();
        GetWasErrorString(m_nLastSocketError, result);
        return 0;
    }
    if (status != SnmpResult::Ok) {
        m_strSessionError = m_pSession->ErrorText();
        std::snprintf(result, SNMP_RESULT_TEXT_SIZE, "%s", m_strSessionError.c_str());
        return 0;
    }
    // Success without a binding leaves nothing to report, so the result stays empty.
    if (reply.m_bindings.empty())
        return 0;
    // A single answer is not worth storing and takes the path at the end.
    if (nCommand == SNMP_MSG_GETNEXT && reply.m_nErrorStatus == 0 && reply.m_bindings.size() > 1) {
        m_prefetched = std::move(reply.m_bindings);
        // The first answer is given out right here, so the next call starts with the second.
        m_nPrefetchNext = 1;
        m_prefetchTime = std::chrono::steady_clock::now();
        return AnswerWith(m_prefetched.front(), 0, oid, result, type);
    }
    const size_t nIndex =
        reply.m_nErrorIndex >= 1 && size_t(reply.m_nErrorIndex) <= reply.m_bindings.size()
            ? size_t(reply.m_nErrorIndex - 1)
            : 0;
    // The error index counts only with an error status; a good reply is answered with its first
    // binding.
    return AnswerWith(reply.m_bindings[reply.m_nErrorStatus ? nIndex : 0], reply.m_nErrorStatus,
                      oid, result, type);
}
