#pragma once

#include "snmp/SnmpSecurity.h"
#include "snmp/VarnothExport.h"

#include <chrono>
#include <vector>

#include <memory>
#include <string>

class CAsnCodec;
class CSnmpPdu;
class CSnmpVb;
class CUdpTransport;
class CSnmpSession;
struct CSnmpBinding;

// One object of a GetBulk answer, as the single-object calls give theirs back.
struct CSnmpEngAnswer
{
    std::string strOid;   // dotted, as the agent answered it (as asked when the request failed)
    std::string strValue; // the value as text, or the error or exception text
    int nType = 0;
    int bGood = 0; // 1 for a value, 0 for an error or an exception
};

// Characters of the caller's object identifier buffer, terminator included.
constexpr int SNMP_OID_TEXT_SIZE = 500;
// Characters of the caller's result (or set value) buffer, terminator included.
constexpr int SNMP_RESULT_TEXT_SIZE = 1024;
// Octets of the reply buffer: the largest UDP payload over IPv4, so that any reply an agent may
// send is read whole (the value text is still cut to SNMP_RESULT_TEXT_SIZE).
constexpr int SNMP_REPLY_BUFFER_SIZE = 65507;
// The address field when the agent has none.
constexpr unsigned long SNMP_NO_ADDRESS = 0xFFFFFFFFul;

// One SNMPv1 session with one agent (address, community, time-out). Each request call is one
// complete exchange: one datagram out, one reply in, the answer given back as text. The
// requests all leave from one socket that the session keeps for its life. Used by one thread
// at a time; every thread that makes requests owns its own object.
class VARNOTH_EXPORT CSnmpEng
{
public:
    CSnmpEng();
    ~CSnmpEng();
    CSnmpEng(const CSnmpEng &) = delete;
    CSnmpEng &operator=(const CSnmpEng &) = delete;

    // Returns 1 when the host gave an address, else 0.
    int Init(const char *host, const char *community, unsigned long timeout);
    // address in network byte order; the host is resolved only when it is 0xFFFFFFFF.
    int Init(unsigned long address, const char *host, const char *community, unsigned long timeout);

    // oid (500 characters): the dotted identifier, overwritten with the one the agent answered
    // for. result (1024 characters): the value as text, or an error text. type: the value's tag.
    // Each returns 1 on a good answer, else 0.
    int GetObject(char *oid, char *result, int *type);
    int GetNextObject(char *oid, char *result, int *type);
    // value: on entry the text of the value to set, on return the agent's answer as text.
    // type: on entry the tag of the value to send.
    int SetObject(char *oid, char *value, int *type);

    // The version and credentials of the requests from now on; version 1 with the community
    // of Init until this is called. Version 2c sends the community of Init too. In 2c and 3 a
    // get-next is answered from one GetBulk of BULK_REPETITIONS objects while the caller
    // walks on from the last answer, Counter64 values read as their number, and the three
    // exceptions end a walk: the call returns 0 with the exception's text.
    void SetSecurity(const CSnmpSecurity &security);
    const CSnmpSecurity &GetSecurity() const { return m_security; }
    // The text of the last failure of a version 2c or 3 session, without the socket codes
    // ("authentication failure: ..."); empty after a good answer.
    const std::string &GetSessionError() const { return m_strSessionError; }

    static constexpr int BULK_REPETITIONS = 10;
    static constexpr const char *NO_BULK_IN_V1 = "SNMPv1 has no GetBulk: use version 2c or 3";

    // One GetBulk of the objects (version 2c and 3): the first nNonRepeaters once, each of
    // the others up to nMaxRepetitions times; answers holds every object of the reply in its
    // order. A request that fails gives one answer per object asked, with the error text (as
    // GetObject would); in version 1, which has no GetBulk, with NO_BULK_IN_V1. Returns 1 on
    // a reply without error status, else 0.
    int GetBulkObjects(const std::vector<std::string> &oids, int nNonRepeaters,
                       int nMaxRepetitions, std::vector<CSnmpEngAnswer> &answers);

    // The last non-zero error status an agent returned.
    int GetErrorPdu();
    unsigned long GetAddress();

protected:
    unsigned long Resolve(const char *host);
    int ProcessRequest(CSnmpPdu *pdu, char *oid, char *result);
    int ProcessRequest();
    void GetWasErrorString(int code, char *text);
    int PduToChar(CSnmpVb *vb, char *text);

    std::string m_strCommunity;
    std::string m_strHostName;
    unsigned long m_dwTimeout = 1000;
    unsigned long m_dwAddress = SNMP_NO_ADDRESS;
    int m_nMessageTag = 0x30;
    std::unique_ptr<unsigned char[]> m_pRequest;
    int m_nRequestLen = 0;
    std::unique_ptr<unsigned char[]> m_pReply;
    int m_nReplyLen = 0;
    int m_nPort = 161;
    int m_nLastSocketError = 0;
    int m_nLastErrorStatus = 0;
    std::unique_ptr<CSnmpPdu> m_pPdu;
    std::unique_ptr<CAsnCodec> m_pCodec;
    std::unique_ptr<CUdpTransport> m_pTransport;

private:
    // Helpers of the request calls; not part of what the library exports.
    [[gnu::visibility("hidden")]] int RunRequest(int nCommand, char *oid, char *result, int *type,
                                                 const char *pszSetValue);
    [[gnu::visibility("hidden")]] int AddSetVariable(int nType, const char *pszOid, int nOidLen,
                                                     const char *pszValue);

    // Version 2c and 3: the same calls through the newer engine.
    [[gnu::visibility("hidden")]] int RunSessionRequest(int nCommand, char *oid, char *result,
                                                        int *type);
    // Opens the v2c/v3 session when the settings changed; false with the reason in result.
    [[gnu::visibility("hidden")]] bool OpenSession(char *result);
    [[gnu::visibility("hidden")]] bool TakePrefetched(const char *oid, CSnmpBinding &binding);
    [[gnu::visibility("hidden")]] int AnswerWith(const CSnmpBinding &binding, int nErrorStatus,
                                                 char *oid, char *result, int *type);

    // The failed exchange has no socket error to tell: the caller's text stays empty.
    bool m_bSilentFailure = false;

    CSnmpSecurity m_security;
    std::unique_ptr<CSnmpSession> m_pSession;
    bool m_bSessionStale = true;
    std::string m_strSessionError;
    // What the last GetBulk answered beyond the object asked for, while it is fresh.
    std::vector<CSnmpBinding> m_prefetched;
    size_t m_nPrefetchNext = 0;
    std::chrono::steady_clock::time_point m_prefetchTime;
};
