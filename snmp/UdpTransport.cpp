#include "snmp/UdpTransport.h"

#include "platform/DatagramExchange.h"
#include "snmp/AsnCodec.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// The longest wait: a 32-bit count of milliseconds (49.7 days).
constexpr unsigned long MAX_TIMEOUT_MS = 0xFFFFFFFFul;

} // namespace

CUdpTransport::CUdpTransport(uint32_t dwAddress, int nPort)
    : m_dwAddress(dwAddress)
    , m_nPort(nPort)
{}

CUdpTransport::Result CUdpTransport::Fail(int nError)
{
    m_nError = nError;
    return Failed;
}

bool CUdpTransport::CarriesRequestId(const unsigned char *pData, int nLength, int nRequestId)
{
    // A codec of its own, so that reading a stray datagram leaves no failure text in the
    // session's codec.
    CAsnCodec codec;
    unsigned char community[SNMP_MAX_COMMUNITY];
    int nCommunityLen = int(sizeof(community));
    int nVersion = 0;
    int nRoom = nLength;
    const unsigned char *p =
        codec.ParseAuthHeader(pData, nRoom, community, nCommunityLen, nVersion);
    if (!p)
        return false;
    unsigned char nTag = 0;
    p = codec.ParseHeader(p, nRoom, nTag);
    if (!p || nTag == SNMP_MSG_TRAP)
        return false;
    int32_t nId = 0;
    p = codec.ParseInt(p, nRoom, nTag, nId, 4);
    return p && nTag == ASN_INTEGER && nId == nRequestId;
}

CUdpTransport::Result CUdpTransport::SendAndReceive(const unsigned char *pRequest, int nRequestLen,
                                                    unsigned char *pReply, int nReplyRoom,
                                                    int &nReplyLen, unsigned long dwTimeout,
                                                    int nRequestId)
{
    nReplyLen = 0;
    m_nError = 0;

    Platform::DatagramRequest request;
    request.peer.sin_family = AF_INET;
    request.peer.sin_addr.s_addr = m_dwAddress;
    request.peer.sin_port = htons(uint16_t(m_nPort));
    request.request = pRequest;
    request.requestLength = nRequestLen;
    request.reply = pReply;
    request.replyRoom = nReplyRoom < SNMP_MAX_REPLY ? nReplyRoom : SNMP_MAX_REPLY;
    request.timeoutMs = uint32_t(dwTimeout < MAX_TIMEOUT_MS ? dwTimeout : MAX_TIMEOUT_MS);
    request.refuseOversized = true;
    // A late answer to an earlier request, or no SNMP message at all, is dropped.
    request.accept = [nRequestId](const unsigned char *pData, int nLength) {
        return CarriesRequestId(pData, nLength, nRequestId);
    };
    const Platform::DatagramOutcome outcome = Platform::ExchangeDatagram(request);
    switch (outcome.result) {
    case Platform::DatagramResult::Received:
        nReplyLen = outcome.replyLength;
        return Received;
    case Platform::DatagramResult::NoSocket:
        return Fail(0);
    case Platform::DatagramResult::NotBound:
        m_nError = outcome.error;
        return NotSent;
    case Platform::DatagramResult::Failed:
        break;
    }
    return Fail(outcome.error);
}
