#pragma once

#include "snmp/SnmpMessage.h"
#include "snmp/SnmpSecurity.h"
#include "snmp/UsmKeyContexts.h"
#include "snmp/VarnothExport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CUdpTransport;

// The outcome of one request of a CSnmpSession.
enum class SnmpResult {
    Ok,            // the reply is in the PDU (its error status may still be set)
    Timeout,       // no reply after every try
    AuthFailure,   // the agent found the digest wrong: a wrong pass phrase or protocol
    UnknownUser,   // the agent has no such user
    UnknownEngine, // discovery found no engine id
    WrongLevel,    // the user may not use this security level
    TimeWindow,    // the agent's clock could not be agreed on
    Decryption,    // the agent could not decrypt the request, or we its reply
    Refused,       // the agent reported another failure
    BadReply,      // a reply to this request that cannot be read, or answers something else
    Failed,        // nothing could be sent: no address, a setting that cannot be used
};

// A session with one SNMP agent in version 1, 2c or 3 (user-based security: engine discovery,
// time synchronisation, HMAC-SHA digests, AES-128 privacy). One request is one exchange of
// datagrams over the session's socket, tried again on silence as often as told; every request
// gets an id of its own and only the reply carrying it (and, in v3, a good digest within the
// time window) is taken. Used by one thread at a time; owns its socket; no widgets.
class VARNOTH_EXPORT CSnmpSession
{
public:
    CSnmpSession();
    ~CSnmpSession();
    CSnmpSession(const CSnmpSession &) = delete;
    CSnmpSession &operator=(const CSnmpSession &) = delete;

    // host: a name or dotted address, optionally "udp:" in front and ":port" behind.
    // False when the host has no address or the settings cannot be used; ErrorText says why.
    bool Open(const std::string &host, const CSnmpSecurity &security, unsigned long dwTimeoutMs,
              int nRetries = 0);
    // The same with an address in network byte order already known.
    bool Open(uint32_t dwAddress, int nPort, const CSnmpSecurity &security,
              unsigned long dwTimeoutMs, int nRetries = 0);

    const CSnmpSecurity &Security() const { return m_security; }
    int Version() const { return m_security.m_nVersion; }
    const std::string &HostText() const { return m_strHost; }

    // pdu: the request (its request id is set here); on Ok, the reply.
    SnmpResult Request(CSnmpMessagePdu &pdu);
    SnmpResult Get(const std::vector<CSnmpOid> &oids, CSnmpMessagePdu &reply);
    SnmpResult GetNext(const std::vector<CSnmpOid> &oids, CSnmpMessagePdu &reply);
    SnmpResult GetBulk(const std::vector<CSnmpOid> &oids, int nNonRepeaters, int nMaxRepetitions,
                       CSnmpMessagePdu &reply);
    SnmpResult Set(const std::vector<CSnmpBinding> &bindings, CSnmpMessagePdu &reply);

    // What the last request that failed ran into, for the user.
    const std::string &ErrorText() const { return m_strError; }

    // The agent's engine as discovered (v3); empty before the first request.
    const std::string &EngineId() const { return m_strEngineId; }

private:
    SnmpResult Fail(SnmpResult result, std::string text);
    SnmpResult Exchange(const std::string &message, std::string &reply,
                        const std::function<bool(const unsigned char *, int)> &isReply);
    SnmpResult RequestCommunity(CSnmpMessagePdu &pdu);
    SnmpResult RequestV3(CSnmpMessagePdu &pdu);
    SnmpResult Discover();
    // One v3 exchange; bAgain when the agent's report asks for another try (its clock, its
    // engine id).
    SnmpResult ExchangeV3(CSnmpMessagePdu &pdu, bool &bAgain);
    bool AcceptV3(const unsigned char *pData, int nLength, int32_t nMessageId);
    SnmpResult ReportResult(const CSnmpMessagePdu &report, bool &bAgain);
    int32_t EngineTime() const;
    std::string NextSalt();
    std::string UserText() const;

    CSnmpSecurity m_security;
    std::string m_strHost;
    uint32_t m_dwAddress = 0xFFFFFFFFu;
    int m_nPort = 161;
    unsigned long m_dwTimeout = 1000;
    int m_nRetries = 0;
    std::string m_strError;
    std::unique_ptr<CUdpTransport> m_pTransport;
    std::unique_ptr<unsigned char[]> m_pReply;

    // v3: the agent's engine and clock, and the keys localised to it.
    std::string m_strEngineId;
    int32_t m_nBoots = 0;
    int32_t m_nLatestTime = 0;
    std::chrono::steady_clock::time_point m_timeBase;
    std::string m_strAuthKey;
    std::string m_strPrivKey;
    // The digest and cipher set up with those keys, for every message of the session.
    CUsmKeyContexts m_keyContexts;
    uint64_t m_nSalt = 0;
    // Filled by AcceptV3 for the reply it took.
    CSnmpV3Header m_replyHeader;
};
