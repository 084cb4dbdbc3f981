#pragma once

#include "discovery/IcmpSweep.h"
#include "discovery/ScanTarget.h"
#include "monitor/ServiceCatalog.h"
#include "platform/NetworkEnumeration.h"
#include "platform/Registry.h"
#include "platform/ReportChannel.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDeviceItem;
class QObject;

// The discovery methods, in the order a scan runs them.
constexpr int SCAN_METHOD_RANGE = 2;
constexpr int SCAN_METHOD_REGISTRY = 4;
constexpr int SCAN_METHOD_NEIGHBORHOOD = 8;
constexpr int SCAN_METHOD_HOSTS = 16;

constexpr const char *SCAN_ADDED_TEXT = "Added IP %s\r\n";
constexpr const char *SCAN_NEIGHBORHOOD_TEXT = "Scan Network Neighborhood";
// What the device page shows while the registry and hosts-file methods run.
constexpr const char *SCAN_REGISTRY_TEXT = "Scan registry settings";
constexpr const char *SCAN_HOSTS_TEXT = "Scan hosts file";
// A host whose service on one of these ports answers is a server.
constexpr int SCAN_SERVER_PORTS[] = {110, 143, 119, 53};
// Between two looks at an empty method list.
constexpr int SCAN_IDLE_MS = 50;
// The sweep tells its progress at most this often.
constexpr int SCAN_PROGRESS_INTERVAL_MS = 100;
// Answering hosts of a range whose services are tested side by side.
constexpr size_t SCAN_MAX_PARALLEL_HOSTS = 32;
// The neighbourhood walk goes no deeper than this.
constexpr int SCAN_MAX_ENUM_DEPTH = 16;

// Finds the hosts of the local network for the map wizard: an ICMP sweep of an address
// range, the addresses the system's settings name, the Network Neighborhood and a hosts
// file; tests each found host for the chosen services and hands it to its owner.
// Lives on a thread of its own; the owner (the device page, on the user-interface thread)
// sets up scans, stops and ends it. The lock guards the method and service lists and the
// flags, and is never held while the thread reports. Reports go through a report channel per
// target, so the thread waits for each; a target that is gone gets nothing, and a device that
// cannot be handed over is released. The owner holds the scanner by shared pointer and lets
// go after End(); the last holder frees it.
class CDiscoveryScanner : public std::enable_shared_from_this<CDiscoveryScanner>
{
public:
    CDiscoveryScanner();
    ~CDiscoveryScanner();
    CDiscoveryScanner(const CDiscoveryScanner &) = delete;
    CDiscoveryScanner &operator=(const CDiscoveryScanner &) = delete;

    // Starts the thread; the scanner must be held by a shared pointer.
    void Start();
    // The object whose thread receives the reports and whose lifetime guards them, and the
    // interface on it: the request target gets the found devices and the two requests, the
    // report target the status texts, the method names, the progress and the end of a scan.
    void SetRequestTarget(QObject *object, IScanTarget *target);
    void SetReportTarget(QObject *object, IScanTarget *target);

    // A new scan: the methods (run in this order, the last one ends the scan) and the
    // services each found host is given and tested for. Clears the stop request.
    void SetUpScan(const std::vector<int> &methods,
                   const std::vector<CServiceCatalogEntry> &services);
    // The running method stops reporting and ends early; the rest report nothing.
    void Stop();
    // Drops both targets and ends the thread after its current step; returns at once.
    void End();

    bool IsStopRequested();

    // The thread's loop has ended.
    bool HasEnded();

    // Test seams.
    void SetNetworkEnumeration(std::shared_ptr<Platform::INetworkEnumeration> enumeration);
    void SetEchoSocketFactory(IcmpEchoSocketFactory factory);
    // The community a device found by name or in the settings starts with.
    void SetDefaultCommunity(const std::string &community);
    // Scanners alive in this process.
    static int InstanceCount();

    // The addresses of a range rectangle in the order the sweep probes them (every third
    // octet from the start's to the end's, within it every fourth octet the same way), with
    // the texts that are no address left out; total is the rectangle's size.
    struct CRangeAddress
    {
        int nIndex;         // position in the rectangle
        uint32_t dwAddress; // network byte order
        std::string strText;
    };
    static std::vector<CRangeAddress> RangeAddresses(const ScanParameters &parameters, int &total);

private:
    void Run();
    void RunMethod(int method, uint64_t generation);
    void RunRange(uint64_t generation);
    void RunRegistry(uint64_t generation);
    // Tells the page which method runs now (the sweep shows its own progress).
    void ReportMethod(const char *name);
    void RunNeighborhood(uint64_t generation);
    void RunHostsFile(uint64_t generation);
    void WalkNeighborhood(Platform::INetworkEnumeration &enumeration,
                          const Platform::CNetResource *container, int depth, uint64_t generation);
    void RegistryAddresses(Platform::RegHive hive, const char *key, const char *name, size_t limit,
                           const char *prefix, int type, uint64_t generation);

    // Reports one host named by a method other than the sweep.
    void ReportHost(const std::string &address, const std::string &name, int type,
                    uint64_t generation);
    // Tests the device's services; true when a server port answered.
    bool TestServices(CDeviceItem &device, uint32_t address, const ScanParameters &parameters,
                      int fastNetwork, uint64_t generation);
    CRefPtr<CDeviceItem> NewDevice();
    void AddServices(CDeviceItem &device);
    void HandOver(CRefPtr<CDeviceItem> device, const std::string &address, uint64_t generation);
    bool IsStopped(uint64_t generation);

    template<typename Call>
    bool Report(bool request, Call &&call);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<int> m_methods;
    std::vector<CServiceCatalogEntry> m_services;
    bool m_bQuit = false;
    bool m_bEnded = false;
    bool m_bStop = false;
    // Each scan set up gets a number: a method of an earlier scan that still runs counts as
    // stopped, so a Stop quickly followed by a new Scan never revives it.
    uint64_t m_nGeneration = 0;
    Platform::CReportChannel<IScanTarget> m_requestChannel;
    Platform::CReportChannel<IScanTarget> m_reportChannel;
    int m_nFinalMethod = 0;
    std::shared_ptr<Platform::INetworkEnumeration> m_enumeration;
    IcmpEchoSocketFactory m_echoFactory;
    std::string m_strDefaultCommunity;
};
