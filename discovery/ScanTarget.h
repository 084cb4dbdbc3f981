#pragma once

#include "monitor/DeviceItem.h"
#include "snmp/SnmpSecurity.h"

#include <string>

// What the wizard's device page tells the scanner about the scan: the range, the community,
// the SNMP version and credentials, the probe time-out and the fast-network flag.
struct ScanParameters
{
    int nOctet1 = 0;
    int nOctet2 = 0;
    int nStartOctet3 = 0;
    int nStartOctet4 = 0;
    int nEndOctet3 = 0;
    int nEndOctet4 = 0;
    std::string strCommunity;
    // The SNMP service is tested in this version (1 unless the wizard was told otherwise),
    // and the devices of a range get it with the community.
    CSnmpSecurity security;
    int nTimeOut = 0; // milliseconds
    int bFastNetwork = 0;
};

// The buffer the hosts-file path is copied into holds this many characters with its end.
constexpr size_t SCAN_HOSTS_PATH_SIZE = 260;

// What the discovery scanner tells its owner. Every call arrives on the owner's thread and
// is synchronous: the scanner waits for each, so references stay valid only during the call.
class IScanTarget
{
public:
    virtual ~IScanTarget() = default;
    // A host was found; the device is the target's from now on.
    virtual void OnDeviceFound(CRefPtr<CDeviceItem> device) = 0;
    // A line for the status text ("Added IP %s\r\n").
    virtual void OnScanStatus(const std::string &text) = 0;
    // A method starts ("Scan Network Neighborhood").
    virtual void OnMethodStarted(const std::string &text) = 0;
    // The final method of the scan has run.
    virtual void OnScanFinished() = 0;
    // The hosts file to import; empty skips the method.
    virtual void GetHostsPath(std::string &path) = 0;
    // The scan's parameters; returns the fast-network value.
    virtual int GetScanParameters(ScanParameters &parameters) = 0;
    // The range sweep has dealt with done of the total addresses of its rectangle.
    virtual void OnRangeProgress(int done, int total) = 0;
};
