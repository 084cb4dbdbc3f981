/*
 * Turns a command line into one SNMP operation and prints the answer as text lines. Run has
 * ParseArguments fill the members, checks the command against them, opens a session that lives
 * until Run returns, and hands it to Get, Walk or Set. These convert the OID texts left in
 * m_arguments, send their requests and pass each binding of the reply to PrintLine. Failures leave
 * through two exits: SessionError when the exchange itself failed, PacketError when the agent
 * replied with an error status. The free functions at the top convert and compare values and touch
 * no members.
 */
#include "cli/VarnothCommand.h"

#include "snmp/AsnTags.h"
#include "snmp/SnmpSession.h"
#include "snmp/SnmpValueText.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// The agent's error statuses as the tools name them (RFC 3416).
constexpr const char *kErrorStatus[] = {
    "(noError) No Error",
    "(tooBig) Response message would have been too large.",
    "(noSuchName) There is no such variable name in this MIB.",
    "(badValue) The value given has the wrong type or length.",
    "(readOnly) The two parties used do not have access to use the specified SNMP PDU.",
    "(genError) A general failure occured",
    "noAccess",
    "wrongType (The set datatype does not match the data type the agent expects)",
    "wrongLength (The set value has an illegal length from what the agent expects)",
    "wrongEncoding",
    "wrongValue (The set value is illegal or unsupported in some way)",
    "noCreation (That table does not support row creation or that object can not ever be "
    "created)",
    "inconsistentValue (The set value is illegal or unsupported in some way)",
    "resourceUnavailable (This is likely a out-of-memory failure within the agent)",
    "commitFailed",
    "undoFailed",
    "authorizationError (access denied to that object)",
    "notWritable (That object does not support modification)",
    "inconsistentName (That object can not currently be created)",
};

// The status indexes the table directly, so the entries must stay in numeric order from 0; the
// noCreation text is two adjacent literals forming one entry, number 11. The number comes from the
// agent's reply, hence the bounds test: 18 is the last known status, 19 or -1 gives "Unknown
// Error".
const char *ErrorStatusText(int nStatus)
{
    constexpr int nCount = int(sizeof kErrorStatus / sizeof kErrorStatus[0]);
    return nStatus >= 0 && nStatus < nCount ? kErrorStatus[nStatus] : "Unknown Error";
}

// Options that take a value, attached ("-v2c") or as the next argument ("-v 2c").
bool TakesValue(char c)
{
    // Options that ParseArguments otherwise ignores, such as -O or -m, must be listed too, or
    // their separate value would be taken for the host or an OID. strchr also matches the
    // terminating NUL, so c must not be NUL; the caller passes the second character of an argument
    // at least two long.
    return std::strchr("vculaAxXtrnCOemMEIPLDY", c) != nullptr;
}

// Accepts the text only if all of it is one decimal number that fits an int: "", "5x" and
// "99999999999" fail. After a failure nValue may already have changed ("5x" leaves 5), so callers
// must look at the result first.
bool ParseInt(const std::string &text, int &nValue)
{
    const char *pLast = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), pLast, nValue);
    return ec == std::errc() && p == pLast;
}

int CompareOids(const CSnmpOid &a, const CSnmpOid &b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The value of a set as "TYPE VALUE" gives it (net-snmp's letters).
bool MakeSetValue(char cType, const std::string &text, CSnmpBinding &binding)
{
    // Parses into 64 bits and checks the range afterwards, so 4294967296 is read properly and then
    // refused for an unsigned 32-bit type instead of wrapping to 0.
    auto number = [&](int64_t nMin, int64_t nMax) {
        int64_t v = 0;
        const char *pLast = text.data() + text.size();
        const auto [p, ec] = std::from_chars(text.data(), pLast, v);
        if (ec != std::errc() || p != pLast || v < nMin || v > nMax)
            return false;
        // A negative integer is kept as its 64-bit two's complement pattern; the type set beside
        // it tells how to read the number back.
        binding.m_nNumber = uint64_t(v);
        return true;
    };
    switch (cType) {
    case 'i':
        binding.m_nType = ASN_INTEGER;
        return number(INT32_MIN, INT32_MAX);
    case 'u':
        binding.m_nType = ASN_GAUGE;
        return number(0, UINT32_MAX);
    case 'c':
        binding.m_nType = ASN_COUNTER;
        return number(0, UINT32_MAX);
    case 't':
        binding.m_nType = ASN_TIMETICKS;
        return number(0, UINT32_MAX);
    case 's':
        binding.m_nType = ASN_OCTET_STR;
        binding.m_strOctets = text;
        return true;
    case 'x': {
        binding.m_nType = ASN_OCTET_STR;
        // Separators are dropped first, then each pair of digits becomes one octet: "0A:1b" turns
        // into "0A1b" and gives the bytes 0A 1B. An odd number of digits is refused, and an empty
        // text gives an empty string value.
        std::string digits;
        for (const char c : text)
            if (!std::strchr(" :.-", c))
                digits.push_back(c);
        if (digits.size() % 2)
            return false;
        for (size_t i = 0; i < digits.size(); i += 2) {
            unsigned v = 0;
            const auto [p, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
            // from_chars stops at the first character that is no hex digit, so checking that both
            // were consumed refuses a pair like "0x" or "1g".
            if (ec != std::errc() || p != digits.data() + i + 2)
                return false;
            binding.m_strOctets.push_back(char(v));
        }
        return true;
    }
    case 'a': {
        binding.m_nType = ASN_IPADDRESS;
        in_addr addr{};
        if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
            return false;
        binding.m_strOctets.assign(reinterpret_cast<const char *>(&addr), 4);
        return true;
    }
    case 'o':
        binding.m_nType = ASN_OBJECT_ID;
        return Snmp::ParseOid(text, binding.m_oidValue);
    case 'n':
        binding.m_nType = ASN_NULL;
        return true;
    default:
        return false;
    }
}

} // namespace

// Goes to m_pErr, leaving m_pOut to the output of PrintLine. The defaults in parentheses are plain
// text: change them together with the member initialisers and the community set in ParseArguments.
void CVarnothCommand::Usage()
{
    std::fputs("Usage: varnoth get|getnext|walk|bulkwalk|set [OPTIONS] HOST OID...\n"
               "       (set: HOST OID TYPE VALUE..., TYPE one of i u c t s x a o n)\n"
               "  -v 1|2c|3          SNMP version (1)\n"
               "  -c COMMUNITY       community of version 1 and 2c (public)\n"
               "  -u USER            user of version 3\n"
               "  -l LEVEL           noAuthNoPriv|authNoPriv|authPriv\n"
               "  -a PROTOCOL        SHA|SHA-224|SHA-256|SHA-384|SHA-512\n"
               "  -A PASSPHRASE      authentication pass phrase\n"
               "  -x PROTOCOL        AES\n"
               "  -X PASSPHRASE      privacy pass phrase\n"
               "  -n CONTEXT         context name\n"
               "  -t SECONDS         time-out of one try (1)\n"
               "  -r RETRIES         tries after the first (5)\n"
               "  -Cr N, -Cn N       bulk walk: repetitions (10), non-repeaters (0)\n"
               "  -O FLAGS           accepted; identifiers are always numeric\n",
               m_pErr);
}

// Fills the members from argv and returns false when Run should show the usage text. The command
// word is stored unchecked, since Run tests it. Options may stand before, between or after the
// other arguments; the first of those is the host, the rest are kept in order. When an option is
// repeated, the later one wins.
bool CVarnothCommand::ParseArguments(int argc, char **argv)
{
    if (argc < 2)
        return false;
    m_strCommand = argv[1];
    m_security.m_strCommunity = "public";
    bool bLevelGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (m_strHost.empty())
                m_strHost = arg;
            else
                m_arguments.push_back(arg);
            continue;
        }
        const char c = arg[1];
        std::string value;
        if (TakesValue(c)) {
            // "-v2c" yields "2c" at once; a bare "-v" consumes the next argument whatever it looks
            // like, so a value may itself begin with a dash.
            if (arg.size() > 2)
                value = arg.substr(2);
            else if (i + 1 < argc)
                value = argv[++i];
            else {
                std::fprintf(m_pErr, "varnoth: option -%c needs a value\n", c);
                return false;
            }
        }
        bool bOk = true;
        switch (c) {
        case 'v':
            bOk = SnmpSecurityText::ParseVersion(value, m_security.m_nVersion);
            break;
        case 'c':
            m_security.m_strCommunity = value;
            break;
        case 'u':
            m_security.m_strUser = value;
            break;
        case 'l':
            bOk = SnmpSecurityText::ParseLevel(value, m_security.m_level);
            bLevelGiven = true;
            break;
        case 'a':
            bOk = SnmpSecurityText::ParseAuth(value, m_security.m_auth);
            break;
        case 'A':
            m_security.m_strAuthPass = value;
            break;
        case 'x':
            bOk = SnmpSecurityText::ParsePriv(value, m_security.m_priv);
            break;
        case 'X':
            m_security.m_strPrivPass = value;
            break;
        case 'n':
            m_security.m_strContext = value;
            break;
        case 't': {
            char *pEnd = nullptr;
            m_dTimeout = std::strtod(value.c_str(), &pEnd);
            // pEnd must have reached the end of the text, which refuses "2s". An empty value
            // passes that test but reads as 0 and fails the lower bound; "nan" and "inf" fail the
            // comparisons.
            bOk = pEnd && *pEnd == '\0' && m_dTimeout > 0 && m_dTimeout < 86400;
            break;
        }
        case 'r':
            bOk = ParseInt(value, m_nRetries) && m_nRetries >= 0 && m_nRetries < 100;
            break;
        case 'C':
            // The letter after -C selects the setting and the remainder is its number: "-Cr25"
            // arrives as "r25" and sets 25 repetitions. Other -C flags are accepted without
            // effect.
            if (!value.empty() && (value[0] == 'r' || value[0] == 'n')) {
                int n = 0;
                bOk = ParseInt(value.substr(1), n) && n >= 0 && n <= 65535;
                (value[0] == 'r' ? m_nRepetitions : m_nNonRepeaters) = n;
            }
            break;
        case 'h':
            return false;
        default:
            // Output, MIB and engine options of the tools: identifiers are numeric anyway.
            break;
        }
        if (!bOk) {
            std::fprintf(m_pErr, "varnoth: bad value for -%c: %s\n", c, value.c_str());
            return false;
        }
    }
    // As the tools do: a level follows from the pass phrases given when none is named.
    if (m_security.m_nVersion == 3 && !bLevelGiven)
        m_security.m_level = !m_security.m_strPrivPass.empty()   ? SnmpSecurityLevel::AuthPriv
                             : !m_security.m_strAuthPass.empty() ? SnmpSecurityLevel::AuthNoPriv
                                                                 : SnmpSecurityLevel::NoAuthNoPriv;
    if (m_strHost.empty()) {
        std::fputs("varnoth: No hostname specified.\n", m_pErr);
        return false;
    }
    return true;
}

// Writes by length rather than as a C string, so a NUL inside the line would not cut it short.
void CVarnothCommand::PrintLine(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), m_pOut);
    std::fputc('\n', m_pOut);
}

// Flushes the buffered results first, so that lines already printed by a walk come before the
// message when both streams share one terminal or file.
int CVarnothCommand::SessionError(const CSnmpSession &session)
{
    std::fflush(m_pOut);
    std::fprintf(m_pErr, "%s\n", session.ErrorText().c_str());
    return 1;
}

int CVarnothCommand::PacketError(const CSnmpMessagePdu &reply)
{
    std::fflush(m_pOut);
    std::fprintf(m_pErr, "Error in packet\nReason: %s\n", ErrorStatusText(reply.m_nErrorStatus));
    // The error index counts bindings from 1, so index 2 names m_bindings[1]. With 0, or a number
    // beyond the bindings returned, the object line is left out.
    const int nIndex = reply.m_nErrorIndex;
    if (nIndex >= 1 && size_t(nIndex) <= reply.m_bindings.size())
        std::fprintf(m_pErr, "Failed object: %s\n",
                     Snmp::OidText(reply.m_bindings[size_t(nIndex - 1)].m_name).c_str());
    return 2;
}

// Checks everything it can before opening the session, so a mistyped command line ends without
// one.
int CVarnothCommand::Run(int argc, char **argv)
{
    if (!ParseArguments(argc, argv)) {
        Usage();
        return 1;
    }
    const bool bWalk = m_strCommand == "walk" || m_strCommand == "bulkwalk";
    if (m_strCommand != "get" && m_strCommand != "getnext" && m_strCommand != "set" && !bWalk) {
        std::fprintf(m_pErr, "varnoth: unknown command \"%s\"\n", m_strCommand.c_str());
        Usage();
        return 1;
    }
    // Version 1 is held as 0, and its protocol has no GetBulk request.
    if (m_strCommand == "bulkwalk" && m_security.m_nVersion == 0) {
        std::fputs("varnoth: a bulk walk needs version 2c or 3 (-v 2c)\n", m_pErr);
        return 1;
    }
    // A walk may go without an OID because Walk has a default root; the other commands need at
    // least one argument.
    if (!bWalk && m_arguments.empty()) {
        std::fputs("varnoth: Missing object name\n", m_pErr);
        Usage();
        return 1;
    }
    CSnmpSession session;
    // Converts seconds to whole milliseconds; adding 0.5 rounds where the cast alone would
    // truncate: 1.2346 s becomes 1235, not 1234.
    if (!session.Open(m_strHost, m_security, (unsigned long)(m_dTimeout * 1000 + 0.5),
                      m_nRetries)) {
        std::fprintf(m_pErr, "varnoth: %s\n", session.ErrorText().c_str());
        return 1;
    }
    if (m_strCommand == "set")
        return Set(session);
    if (bWalk)
        return Walk(session, m_strCommand == "bulkwalk");
    return Get(session, m_strCommand == "getnext");
}

// Puts all OIDs into a single request. They are parsed before anything is sent, so one bad OID
// stops the whole command.
int CVarnothCommand::Get(CSnmpSession &session, bool bNext)
{
    std::vector<CSnmpOid> oids;
    for (const std::string &text : m_arguments) {
        CSnmpOid oid;
        if (!Snmp::ParseOid(text, oid)) {
            std::fprintf(m_pErr, "%s: Unknown Object Identifier\n", text.c_str());
            return 1;
        }
        oids.push_back(std::move(oid));
    }
    CSnmpMessagePdu reply;
    const SnmpResult result = bNext ? session.GetNext(oids, reply) : session.Get(oids, reply);
    if (result != SnmpResult::Ok)
        return SessionError(session);
    // The reply is looked at only after the session reports Ok; an error status in it is the
    // agent's own answer and leads to exit status 2 instead of 1.
    if (reply.m_nErrorStatus != 0)
        return PacketError(reply);
    for (const CSnmpBinding &binding : reply.m_bindings)
        PrintLine(SnmpValueText::NetSnmpLine(binding));
    return 0;
}

// Asks repeatedly for what follows the last name printed until a name leaves the subtree. GetNext
// brings one binding per round, GetBulk up to m_nRepetitions, and the same loop handles both.
int CVarnothCommand::Walk(CSnmpSession &session, bool bBulk)
{
    CSnmpOid root = {1, 3, 6, 1, 2, 1};
    if (!m_arguments.empty() && !Snmp::ParseOid(m_arguments.front(), root)) {
        std::fprintf(m_pErr, "%s: Unknown Object Identifier\n", m_arguments.front().c_str());
        return 1;
    }
    // Holds the last name accepted, and so both the starting point of the next request and the
    // bound that the next name must exceed.
    CSnmpOid current = root;
    size_t nPrinted = 0;
    bool bRunning = true;
    CSnmpMessagePdu reply;
    while (bRunning) {
        const SnmpResult result = bBulk ? session.GetBulk({current}, 0, m_nRepetitions, reply)
                                        : session.GetNext({current}, reply);
        if (result != SnmpResult::Ok)
            return SessionError(session);
        if (reply.m_nErrorStatus != 0) {
            // A version 1 agent ends its view with noSuchName.
            if (reply.m_nErrorStatus == 2 && session.Version() == 0) {
                PrintLine("End of MIB");
                break;
            }
            return PacketError(reply);
        }
        // Without a binding current would not advance, and the same request would be sent forever.
        if (reply.m_bindings.empty())
            break;
        for (CSnmpBinding &binding : reply.m_bindings) {
            // Tested before the order check, so that running out of the subtree or the MIB is a
            // normal end. The remaining bindings of a bulk reply are dropped with it.
            if (binding.IsException() || !Snmp::IsBelow(binding.m_name, root)) {
                bRunning = false;
                break;
            }
            // Guarantees progress: an agent that returns the same or an earlier name, say
            // 1.3.6.1.2.1.1.1.0 after 1.3.6.1.2.1.1.3.0, would otherwise keep the walk going round
            // in circles. As current moves with each binding, this also covers the order inside
            // one bulk reply.
            if (CompareOids(binding.m_name, current) <= 0) {
                std::fflush(m_pOut);
                std::fprintf(m_pErr, "Error: OID not increasing: %s\n >= %s\n",
                             Snmp::OidText(current).c_str(), Snmp::OidText(binding.m_name).c_str());
                return 1;
            }
            PrintLine(SnmpValueText::NetSnmpLine(binding));
            ++nPrinted;
            // Moves the name out of the reply, so it must come after the line has been printed.
            current = std::move(binding.m_name);
        }
    }
    // The "End of MIB" line is not counted, so a version 1 walk that ended at once comes here as
    // well.
    if (nPrinted == 0) {
        // Nothing below the root: the root may be an instance itself.
        if (session.Get({root}, reply) != SnmpResult::Ok)
            return SessionError(session);
        // An error status here only means that the root is no instance either; nothing is printed
        // and the exit status stays 0.
        if (reply.m_nErrorStatus == 0)
            for (const CSnmpBinding &binding : reply.m_bindings)
                PrintLine(SnmpValueText::NetSnmpLine(binding));
    }
    return 0;
}

// Sends all triples in one request, so they succeed or fail together as SNMP defines for a set. An
// empty list passes the multiple-of-three test, but Run has already refused it.
int CVarnothCommand::Set(CSnmpSession &session)
{
    if (m_arguments.size() % 3 != 0) {
        std::fputs("varnoth: set takes OID TYPE VALUE triples\n", m_pErr);
        return 1;
    }
    std::vector<CSnmpBinding> bindings;
    for (size_t i = 0; i < m_arguments.size(); i += 3) {
        CSnmpBinding binding;
        if (!Snmp::ParseOid(m_arguments[i], binding.m_name)) {
            std::fprintf(m_pErr, "%s: Unknown Object Identifier\n", m_arguments[i].c_str());
            return 1;
        }
        const std::string &type = m_arguments[i + 1];
        // The length test comes first so that type[0] is read only from a one-letter type.
        // MakeSetValue may leave a binding half filled when it fails, which does no harm as the
        // binding is then discarded.
        if (type.size() != 1 || !MakeSetValue(type[0], m_arguments[i + 2], binding)) {
            std::fprintf(m_pErr, "%s: Bad value for type %s: %s\n", m_arguments[i].c_str(),
                         type.c_str(), m_arguments[i + 2].c_str());
            return 1;
        }
        bindings.push_back(std::move(binding));
    }
    CSnmpMessagePdu reply;
    if (session.Set(bindings, reply) != SnmpResult::Ok)
        return SessionError(session);
    if (reply.m_nErrorStatus != 0)
        return PacketError(reply);
    // Prints the bindings of the agent's reply, not those that were sent.
    for (const CSnmpBinding &binding : reply.m_bindings)
        PrintLine(SnmpValueText::NetSnmpLine(binding));
    return 0;
}
