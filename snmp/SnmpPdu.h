#pragma once

#include "snmp/AsnTags.h"
#include "snmp/SnmpVb.h"

#include <array>
#include <memory>
#include <vector>

// One SNMPv1 PDU, a request being built or a decoded reply. Owns its bindings.
class CSnmpPdu
{
public:
    CSnmpPdu() = default;
    CSnmpPdu(const CSnmpPdu &) = delete;
    CSnmpPdu &operator=(const CSnmpPdu &) = delete;

    // The PDU tag: SNMP_MSG_GET, SNMP_MSG_GETNEXT or SNMP_MSG_SET when built; the reply's
    // tag after decoding.
    int m_nCommand = 0;
    int m_nErrorStatus = 0;
    int m_nErrorIndex = 0;
    int m_nRequestId = 0;

    // Trap-PDU only.
    std::vector<unsigned char> m_enterprise; // packed object identifier
    int m_nEnterpriseLen = 0;
    int m_nGenericTrap = 0;
    int m_nSpecificTrap = 0;
    int m_nTimeStamp = 1000;
    unsigned char m_abAgentAddr[4] = {};

    // Bindings in order of addition, then of decoding; a reply's bindings go behind the
    // request's, so after an exchange the last one is the agent's answer.
    std::array<std::unique_ptr<CSnmpVb>, SNMP_MAX_BINDINGS> m_bindings;
    int m_nBindingCount = 0;

    CSnmpVb *GetBinding(int nIndex) const
    {
        return nIndex >= 0 && nIndex < m_nBindingCount ? m_bindings[nIndex].get() : nullptr;
    }
    CSnmpVb *LastBinding() const { return GetBinding(m_nBindingCount - 1); }
};
