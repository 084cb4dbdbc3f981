#pragma once

#include "snmp/SnmpSecurity.h"

#include <cstdio>
#include <string>
#include <vector>

class CSnmpSession;
struct CSnmpMessagePdu;

// The command-line front of the SNMP engine: `varnoth get|getnext|walk|bulkwalk|set [options]
// HOST OID...`, with the options and exit statuses of net-snmp's tools and their "-On" lines,
// so that its output compares line by line. Runs on the caller's thread; no widgets.
class CVarnothCommand
{
public:
    CVarnothCommand(FILE *pOut, FILE *pErr)
        : m_pOut(pOut)
        , m_pErr(pErr)
    {}

    // The exit status: 0 on success, 1 for a usage error, a time-out or a refused request,
    // 2 when the agent answered with an error status.
    int Run(int argc, char **argv);

private:
    bool ParseArguments(int argc, char **argv);
    void Usage();
    int Get(CSnmpSession &session, bool bNext);
    int Walk(CSnmpSession &session, bool bBulk);
    int Set(CSnmpSession &session);
    // Prints the reply's error status the way the tools do; returns the exit status.
    int PacketError(const CSnmpMessagePdu &reply);
    int SessionError(const CSnmpSession &session);
    void PrintLine(const std::string &line);

    FILE *m_pOut;
    FILE *m_pErr;
    std::string m_strCommand;
    CSnmpSecurity m_security;
    double m_dTimeout = 1.0;
    int m_nRetries = 5;
    int m_nRepetitions = 10;
    int m_nNonRepeaters = 0;
    std::string m_strHost;
    std::vector<std::string> m_arguments;
};
