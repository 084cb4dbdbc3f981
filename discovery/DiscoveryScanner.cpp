/*
 * Searches for devices on a worker thread by up to four methods: the network neighbourhood, the
 * hosts file, addresses in the registry, and an echo sweep over an address range. SetUpScan queues
 * the methods and Run takes them one after another, building a device for each host found and
 * passing it to a target object. One channel carries questions and found devices, the other status
 * and progress. State shared with the controlling thread is guarded by m_lock, which is not held
 * while a channel delivers. A generation number ties work to the scan that started it, so a new
 * scan also stops the old one.
 */
#include "discovery/DiscoveryScanner.h"

#include "discovery/DiscoveryText.h"
#include "monitor/DeviceItem.h"
#include "monitor/ProbeContext.h"
#include "monitor/ServiceCheck.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Platform;

namespace {

// Scanners may be destroyed on whichever thread drops the last owner, so the count is atomic.
std::atomic<int> g_instances{0};

using Clock = std::chrono::steady_clock;

std::string TimeNow()
{
    return FormatTimeText(CClock::Now());
}

bool IsServerPort(int port)
{
    return std::find(std::begin(SCAN_SERVER_PORTS), std::end(SCAN_SERVER_PORTS), port) !=
           std::end(SCAN_SERVER_PORTS);
}

// A text longer than the buffer is cut by snprintf and still ends properly.
std::string AddedText(const std::string &address)
{
    char text[512];
    std::snprintf(text, sizeof text, SCAN_ADDED_TEXT, address.c_str());
    return text;
}

// The name the reverse lookup gives, or "" when there is none.
std::string ReverseName(uint32_t address)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The address is in network byte order, as in the other helpers here, and goes in unconverted.
    peer.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the lookup fail when there is no name. Without it the dotted address would
    // come back and pass for a host name.
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), sizeof peer, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return {};
    return host;
}

// The first IPv4 address of a name, 0 when it has none.
uint32_t ResolveName(const std::string &name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type. No
    // socket is opened with it.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) {
        if (result)
            freeaddrinfo(result);
        return 0;
    }
    uint32_t address = 0;
    if (result->ai_addr && result->ai_addrlen >= socklen_t(sizeof(sockaddr_in)))
        address = reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return address;
}

std::string DottedText(uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// A registry value as the system's query gives it into a buffer of limit bytes: a string
// with its end, or the strings of a list each with its end and the list's end. A value
// that does not fit is not read.
bool ReadValue(RegHive hive, const std::string &key, const std::string &name, size_t limit,
               std::string &text, bool &isList, std::vector<std::string> &list)
{
    if (CRegistry::GetString(hive, key, name, text)) {
        isList = false;
        // The end counts against the limit: with 250, a text of 249 characters fits and one of 250
        // does not.
        return text.size() + 1 <= limit;
    }
    if (CRegistry::GetStringList(hive, key, name, list)) {
        // Starts at 1 for the end of the list itself. The strings "a" and "bc" need 1 + 2 + 3 = 6
        // bytes.
        size_t size = 1;
        for (const std::string &s : list)
            size += s.size() + 1;
        isList = true;
        return size <= limit;
    }
    return false;
}

// For values that must be one string: a list, a missing value and one over the limit all give an
// empty text.
std::string ReadText(RegHive hive, const std::string &key, const std::string &name, size_t limit)
{
    std::string text;
    bool isList = false;
    std::vector<std::string> list;
    if (!ReadValue(hive, key, name, limit, text, isList, list) || isList)
        return {};
    return text;
}

// The service tests' view of the scanner: the stop request cancels, failures stay unsaid.
class CScanProbeContext : public IProbeContext
{
public:
    explicit CScanProbeContext(std::function<bool()> stopped)
        : m_fnStopped(std::move(stopped))
    {}
    // Asks the scanner afresh on every call, so a stop made during a test is seen by the test's
    // next question.
    bool IsCancelled() override { return m_fnStopped(); }
    void ReportServiceFailure(const char *) override {}
    void ReportSnmpReading(const CSnmpReading &) override {}
    void ReportNotification(const CPollNotification &) override {}

private:
    std::function<bool()> m_fnStopped;
};

// Registry keys the method reads.
constexpr const char *NT_PARAMETERS_KEY = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr const char *NT_LINKAGE_KEY = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Linkage";
constexpr const char *NT_SERVICES_KEY = "SYSTEM\\CurrentControlSet\\Services";
constexpr const char *W95_MSTCP_KEY = "System\\CurrentControlSet\\Services\\VxD\\MSTCP";
constexpr const char *W95_NETTRANS_KEY = "System\\CurrentControlSet\\Services\\Class\\NetTrans";
constexpr const char *IE_MAIN_KEY = "Software\\Microsoft\\Internet Explorer\\Main";
constexpr const char *IE_SERVICES_KEY = "Software\\Microsoft\\Internet Explorer\\Services";
constexpr const char *IE_MAIL_KEY = "Software\\Microsoft\\Internet Mail and News\\Mail";
constexpr const char *NS_MAIN_KEY = "Software\\Netscape\\Netscape Navigator\\Main";
constexpr const char *NS_SERVICES_KEY = "Software\\Netscape\\Netscape Navigator\\Services";

} // namespace

CDiscoveryScanner::CDiscoveryScanner()
{
    ++g_instances;
}

CDiscoveryScanner::~CDiscoveryScanner()
{
    --g_instances;
}

int CDiscoveryScanner::InstanceCount()
{
    return g_instances.load();
}

// shared_from_this needs a scanner already owned by a shared_ptr, so this cannot be called from
// the constructor or on a stack object.
void CDiscoveryScanner::Start()
{
    Platform::StartWorkerThread(shared_from_this(), &CDiscoveryScanner::Run);
}

void CDiscoveryScanner::SetRequestTarget(QObject *object, IScanTarget *target)
{
    m_requestChannel.SetTarget(object, target);
}

void CDiscoveryScanner::SetReportTarget(QObject *object, IScanTarget *target)
{
    m_reportChannel.SetTarget(object, target);
}

// Replaces whatever was queued. m_bStop is cleared for the new scan, yet a method still running
// from the old one stops, because its generation no longer matches. With an empty list no method
// runs, and so no finish is reported.
void CDiscoveryScanner::SetUpScan(const std::vector<int> &methods,
                                  const std::vector<CServiceCatalogEntry> &services)
{
    std::lock_guard lock(m_lock);
    m_methods.clear();
    m_services = services;
    m_bStop = false;
    ++m_nGeneration;
    for (int method : methods)
        m_methods.push_back(method);
    // Run compares against this to know when the last method is through and OnScanFinished is due.
    m_nFinalMethod = methods.empty() ? 0 : methods.back();
    m_wake.notify_all();
}

// Leaves the queue alone: the remaining methods are still taken but give up early, so the scan
// still comes to its finish report.
void CDiscoveryScanner::Stop()
{
    std::lock_guard lock(m_lock);
    m_bStop = true;
}

// Ends the worker for good. The channels close first, so work still in hand can no longer reach a
// target; the flags and the wake-up then bring the thread out of its wait or its method.
void CDiscoveryScanner::End()
{
    m_requestChannel.Close();
    m_reportChannel.Close();
    std::lock_guard lock(m_lock);
    m_bQuit = true;
    // Nothing found from now on can reach anyone: a long sweep need not go on.
    m_bStop = true;
    m_wake.notify_all();
}

bool CDiscoveryScanner::IsStopRequested()
{
    std::lock_guard lock(m_lock);
    return m_bStop;
}

// The test for work in progress: true after Stop, and also once SetUpScan has begun a newer scan,
// whose m_bStop is false.
bool CDiscoveryScanner::IsStopped(uint64_t generation)
{
    std::lock_guard lock(m_lock);
    return m_bStop || generation != m_nGeneration;
}

bool CDiscoveryScanner::HasEnded()
{
    std::lock_guard lock(m_lock);
    return m_bEnded;
}

void CDiscoveryScanner::SetNetworkEnumeration(
    std::shared_ptr<Platform::INetworkEnumeration> enumeration)
{
    // Takes effect at the next neighbourhood scan; one under way holds its own reference to the
    // old object.
    std::lock_guard lock(m_lock);
    m_enumeration = std::move(enumeration);
}

void CDiscoveryScanner::SetEchoSocketFactory(IcmpEchoSocketFactory factory)
{
    std::lock_guard lock(m_lock);
    m_echoFactory = std::move(factory);
}

void CDiscoveryScanner::SetDefaultCommunity(const std::string &community)
{
    std::lock_guard lock(m_lock);
    m_strDefaultCommunity = community;
}

// The community is copied under the lock and the device is built outside it, so the lock is held
// briefly.
CRefPtr<CDeviceItem> CDiscoveryScanner::NewDevice()
{
    std::string community;
    {
        std::lock_guard lock(m_lock);
        community = m_strDefaultCommunity;
    }
    return MakeRef<CDeviceItem>(std::move(community));
}

template<typename Call>
bool CDiscoveryScanner::Report(bool request, Call &&call)
{
    return (request ? m_requestChannel : m_reportChannel).Deliver(call);
}

void CDiscoveryScanner::Run()
{
    for (;;) {
        int method = 0;
        bool hasMethod = false;
        bool quit = false;
        uint64_t generation = 0;
        {
            // The method and the generation are taken under one lock. A scan set up in between
            // would otherwise lend its generation to a method of the old scan.
            std::unique_lock lock(m_lock);
            if (m_methods.empty() && !m_bQuit)
                m_wake.wait_for(lock, std::chrono::milliseconds(SCAN_IDLE_MS),
                                [this] { return !m_methods.empty() || m_bQuit; });
            if (!m_methods.empty()) {
                method = m_methods.front();
                m_methods.pop_front();
                hasMethod = true;
            }
            quit = m_bQuit;
            generation = m_nGeneration;
        }
        if (hasMethod) {
            // Runs without the lock, so Stop, End and SetUpScan can act while the method works.
            RunMethod(method, generation);
            bool final;
            {
                std::lock_guard lock(m_lock);
                // The generation is compared again, because a scan set up during the method has
                // its own finish to report.
                final = method == m_nFinalMethod && generation == m_nGeneration;
            }
            if (final)
                Report(false, [](IScanTarget &target) { target.OnScanFinished(); });
        }
        // Looked at after the method, so one taken together with the quit request is still run;
        // End has set m_bStop, which cuts it short.
        if (quit)
            break;
    }
    // The last use of shared state, so once HasEnded is true the loop is over.
    std::lock_guard lock(m_lock);
    m_bEnded = true;
}

void CDiscoveryScanner::RunMethod(int method, uint64_t generation)
{
    switch (method) {
    case SCAN_METHOD_NEIGHBORHOOD:
        RunNeighborhood(generation);
        break;
    case SCAN_METHOD_HOSTS:
        RunHostsFile(generation);
        break;
    case SCAN_METHOD_REGISTRY:
        RunRegistry(generation);
        break;
    case SCAN_METHOD_RANGE:
        RunRange(generation);
        break;
    default:
        break;
    }
}

// The lock covers the whole loop because SetUpScan may replace m_services from another thread.
void CDiscoveryScanner::AddServices(CDeviceItem &device)
{
    std::lock_guard lock(m_lock);
    for (const CServiceCatalogEntry &service : m_services)
        device.AddService(service.m_strName, service.m_nPort, 0);
}

// Tries each service of the device and records whether it answered and when. Returns true when at
// least one that answered is on a server port, which callers use to class the host as a server.
// The tests go on after the first such port, since every service needs its own result.
bool CDiscoveryScanner::TestServices(CDeviceItem &device, uint32_t address,
                                     const ScanParameters &parameters, int fastNetwork,
                                     uint64_t generation)
{
    // The SNMP engine's second chance asks the scanned address, by the text "1.0.0.127".
    CDeviceItem probe;
    probe.m_dwAddress = address;
    probe.m_strAddress = "1.0.0.127";
    probe.m_snmpSecurity = parameters.security;
    CScanProbeContext context([this, generation] { return IsStopped(generation); });
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    bool server = false;
    for (int i = 0; i < device.GetServiceCount(); ++i) {
        CServiceEntry *service = device.GetService(i);
        if (CheckService(&context, probe, peer, service->m_nPort, parameters.nTimeOut,
                         parameters.strCommunity.c_str(), fastNetwork)) {
            service->m_bWasUp = 1;
            service->m_strLastUp = TimeNow();
            server = server || IsServerPort(service->m_nPort);
        } else {
            service->m_bWasUp = 0;
        }
    }
    return server;
}

// Gives a finished device to the target, then announces it. After a stop nothing is sent, and when
// the target does not take the device no status text claims that it was added.
void CDiscoveryScanner::HandOver(CRefPtr<CDeviceItem> device, const std::string &address,
                                 uint64_t generation)
{
    // A device that is not handed over goes with this holder.
    if (IsStopped(generation))
        return;
    const bool taken =
        Report(true, [&device](IScanTarget &target) { target.OnDeviceFound(std::move(device)); });
    if (!taken)
        return;
    const std::string text = AddedText(address);
    Report(false, [&text](IScanTarget &target) { target.OnScanStatus(text); });
}

// Takes what the hosts file, registry and neighbourhood methods find. A dotted address is tested
// and reported green; a name with a dot is reported without a test or a status; a name without one
// is dropped.
void CDiscoveryScanner::ReportHost(const std::string &address, const std::string &name, int type,
                                   uint64_t generation)
{
    const uint32_t dotted = ParseDottedAddress(address);
    ScanParameters parameters;
    // Zero means that the text is no dotted address, so it is treated as a name.
    if (dotted) {
        CRefPtr<CDeviceItem> device = NewDevice();
        device->m_strAddress = address;
        device->m_strHostName = name;
        device->m_nType = type;
        device->m_crStatus = STATUS_GREEN;
        device->m_strLastResponse = TimeNow();
        AddServices(*device);
        if (IsStopped(generation))
            return;
        // Asked for each host anew, so changes made during a long scan apply to the hosts that
        // follow.
        Report(true, [&parameters](IScanTarget &target) { target.GetScanParameters(parameters); });
        // Overrides the type the caller proposed when a server port answered; otherwise the
        // proposal stands.
        if (TestServices(*device, dotted, parameters, parameters.bFastNetwork, generation))
            device->m_nType = DEVICE_SERVER;
        device->m_bFastNetwork = parameters.bFastNetwork;
        HandOver(std::move(device), address, generation);
        return;
    }
    // A name: reported untested, unless it has no dot and so names nothing we could reach.
    if (address.find('.') == std::string::npos)
        return;
    CRefPtr<CDeviceItem> device = NewDevice();
    device->m_strAddress = address;
    device->m_strHostName = address;
    device->m_nType = type;
    AddServices(*device);
    if (IsStopped(generation))
        return;
    Report(true, [&parameters](IScanTarget &target) { target.GetScanParameters(parameters); });
    device->m_bFastNetwork = parameters.bFastNetwork;
    HandOver(std::move(device), address, generation);
}

std::vector<CDiscoveryScanner::CRangeAddress>
CDiscoveryScanner::RangeAddresses(const ScanParameters &parameters, int &total)
{
    // Octets outside 0..255 make texts that are no address: only the rest is walked, so a
    // damaged range cannot loop over billions of values.
    const int p0 = std::max(parameters.nStartOctet3, 0);
    const int p1 = std::min(parameters.nEndOctet3, 255);
    const int q0 = std::max(parameters.nStartOctet4, 0);
    const int q1 = std::min(parameters.nEndOctet4, 255);
    std::vector<CRangeAddress> addresses;
    total = 0;
    if (p0 > p1 || q0 > q1)
        return addresses;
    // Counts every combination, those that yield no address included. Third octets 1 to 2 with
    // fourth octets 0 to 255 give 2 * 256 = 512.
    total = (p1 - p0 + 1) * (q1 - q0 + 1);
    int index = 0;
    for (int p = p0; p <= p1; ++p) {
        // index advances for skipped addresses too, so it measures the position within total. In
        // the example above, third octet 2 and fourth octet 5 have index 256 + 5 = 261.
        for (int q = q0; q <= q1; ++q, ++index) {
            const std::string text =
                FormatAddress(static_cast<unsigned>(parameters.nOctet1),
                              static_cast<unsigned>(parameters.nOctet2), static_cast<unsigned>(p),
                              static_cast<unsigned>(q));
            const uint32_t address = ParseDottedAddress(text);
            if (address)
                addresses.push_back({index, address, text});
        }
    }
    return addresses;
}

// Sweeps the range and tests the hosts that answer. This thread alone drives the sweep and does
// the reporting; the test threads fill in devices. The parameters are asked once, so one set holds
// for the whole range.
void CDiscoveryScanner::RunRange(uint64_t generation)
{
    ScanParameters parameters;
    Report(true, [&parameters](IScanTarget &target) { target.GetScanParameters(parameters); });
    int total = 0;
    const std::vector<CRangeAddress> range = RangeAddresses(parameters, total);
    // Same order and length as range, so an index from the sweep finds its entry there.
    std::vector<uint32_t> addresses;
    addresses.reserve(range.size());
    for (const CRangeAddress &entry : range)
        addresses.push_back(entry.dwAddress);
    IcmpEchoSocketFactory factory;
    {
        std::lock_guard lock(m_lock);
        factory = m_echoFactory;
    }
    CIcmpSweep sweep(std::move(addresses), parameters.nTimeOut, factory);
    sweep.Start();

    // A steady clock, so setting the system time cannot stall or flood the progress reports.
    Clock::time_point lastProgress = Clock::now();
    int done = 0;
    // Unforced calls are limited to one per interval. Forced ones go out at once, for the start, a
    // handed-over host and the end.
    auto progress = [&](bool force) {
        const Clock::time_point now = Clock::now();
        if (!force && now - lastProgress < std::chrono::milliseconds(SCAN_PROGRESS_INTERVAL_MS))
            return;
        lastProgress = now;
        Report(false, [done, total](IScanTarget &target) { target.OnRangeProgress(done, total); });
    };
    progress(true);

    // An answering host's service tests and name lookup may take seconds: they run on a
    // thread of their own, up to SCAN_MAX_PARALLEL_HOSTS side by side, while the sweep goes
    // on. Hosts are handed over from the front only, so they arrive in address order.
    struct CHostTests
    {
        CRefPtr<CDeviceItem> device;
        // Points into range, which is not changed after this, so the pointer holds for as long as
        // the test runs.
        const CRangeAddress *entry;
        std::future<void> done;
    };
    std::deque<CHostTests> tests;
    // Hands over the hosts at the front whose tests are done, waiting for the front one
    // while more than keep are out.
    auto handOverDone = [&](size_t keep) {
        while (!tests.empty()) {
            CHostTests &front = tests.front();
            // With keep at the present count this just collects what is ready. With
            // SCAN_MAX_PARALLEL_HOSTS - 1 it waits until a place is free, and with 0 until all
            // tests are over.
            if (tests.size() <= keep &&
                front.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            front.done.wait();
            // The device and the text are taken out before pop_front, which destroys the entry
            // that front refers to.
            CRefPtr<CDeviceItem> device = std::move(front.device);
            const std::string text = front.entry->strText;
            tests.pop_front();
            HandOver(std::move(device), text, generation);
            progress(true);
        }
    };
    for (;;) {
        // Passing the current count means no waiting: finished hosts leave and the sweep goes on.
        handOverDone(tests.size());
        if (IsStopped(generation))
            break;
        const CIcmpSweep::Result result = sweep.Next(SCAN_PROGRESS_INTERVAL_MS);
        if (result == CIcmpSweep::Result::End)
            break;
        // No result yet. Going round again lets finished hosts be handed over and a stop be
        // noticed during a quiet stretch.
        if (result == CIcmpSweep::Result::Pending) {
            progress(false);
            continue;
        }
        const CRangeAddress &entry = range[sweep.GetIndex()];
        // Taken from the position in the full range, not from the number of results, to match
        // total.
        done = entry.nIndex + 1;
        if (result != CIcmpSweep::Result::Answered) {
            progress(false);
            continue;
        }
        // Frees a place first, so that with the host about to start no more than
        // SCAN_MAX_PARALLEL_HOSTS are out.
        handOverDone(SCAN_MAX_PARALLEL_HOSTS - 1);
        CRefPtr<CDeviceItem> device = NewDevice();
        AddServices(*device);
        device->m_bFastNetwork = parameters.bFastNetwork;
        device->m_strLastResponse = TimeNow();
        CDeviceItem *host = device.Get();
        // The thread alone touches the device until its future is ready.
        auto test = [this, host, &entry, &parameters, generation] {
            const bool server =
                TestServices(*host, entry.dwAddress, parameters, host->m_bFastNetwork, generation);
            host->m_crStatus = STATUS_GREEN;
            host->m_strCommunity = parameters.strCommunity;
            host->m_snmpSecurity = parameters.security;
            host->m_snmpSecurity.m_strCommunity = parameters.strCommunity;
            const std::string name = ReverseName(entry.dwAddress);
            if (!name.empty())
                host->m_strHostName = name;
            host->m_nType = server ? DEVICE_SERVER : DEVICE_WORKSTATION;
            host->m_strAddress = entry.strText;
            host->m_dwAddress = entry.dwAddress;
            // A host without a reverse name is listed under its address, so the name is not left
            // empty.
            if (host->m_strHostName.empty())
                host->m_strHostName = entry.strText;
        };
        std::future<void> finished;
        try {
            finished = std::async(std::launch::async, test);
        } catch (const std::system_error &) {
            // No thread to be had: this host is tested here, as one at a time would be.
            test();
            // A future that is ready from the start lets this host wait its turn in the queue like
            // the others and keeps the address order.
            std::promise<void> ready;
            ready.set_value();
            finished = ready.get_future();
        }
        tests.push_back({std::move(device), &entry, std::move(finished)});
    }
    // After a stop the tests end at their next cancel check and their hosts are dropped.
    handOverDone(0);
    // By now no test thread is left that could still use range or parameters.
    sweep.Stop();
    if (!IsStopped(generation)) {
        // Addresses at the end of the range that were skipped give no result, so done may fall
        // short of total. A sweep that was not stopped ends on the full count.
        done = total;
        progress(true);
    }
}

// Reads one value, a string or a list, and passes each address parsed from it to ReportHost with
// the prefix and type given. A missing or oversized value adds nothing.
void CDiscoveryScanner::RegistryAddresses(RegHive hive, const char *key, const char *name,
                                          size_t limit, const char *prefix, int type,
                                          uint64_t generation)
{
    std::string text;
    bool isList = false;
    std::vector<std::string> list;
    if (!ReadValue(hive, key, name, limit, text, isList, list))
        return;
    ParseAddressList(text, isList, list, prefix, type,
                     [&](const std::string &address, const std::string &host, int hostType) {
                         ReportHost(address, host, hostType, generation);
                     });
}

// Goes through the registry places that name hosts: name servers, gateways, start pages, mail and
// news servers. Places that do not exist yield nothing, so keys for different systems can be tried
// in one run. The stop check between steps keeps the method from going on through the rest after a
// stop.
void CDiscoveryScanner::RunRegistry(uint64_t generation)
{
    ReportMethod(SCAN_REGISTRY_TEXT);
    // Treats a text in hand like a registry value that is a plain string, so these hosts take the
    // same path as the others.
    const auto hosts = [&](const std::string &text, const char *prefix, int type) {
        ParseAddressList(text, false, {}, prefix, type,
                         [&](const std::string &address, const std::string &host, int hostType) {
                             ReportHost(address, host, hostType, generation);
                         });
    };
    const auto mail = [&](const std::string &pop3, const std::string &smtp) {
        for (const CMailHost &host : ApplyMailRule(pop3, smtp))
            hosts(host.strHost, host.strPrefix.c_str(), host.nType);
    };
    const auto startPage = [&](const char *key, const char *name) {
        const std::string page = ReadText(RegHive::CurrentUser, key, name, 250);
        const std::string host = StartPageHost(page);
        if (!host.empty())
            hosts(host, "web", DEVICE_SERVER);
    };
    const auto news = [&](const char *key) {
        RegistryAddresses(RegHive::CurrentUser, key, "NNTP_Server", 250, "news", DEVICE_HOST,
                          generation);
    };

    // The local machine comes first and needs no registry entry.
    hosts("127.0.0.1", "local", DEVICE_WORKSTATION);
    if (IsStopped(generation))
        return;
    RegistryAddresses(RegHive::LocalMachine, NT_PARAMETERS_KEY, "NameServer", 250, "dns",
                      DEVICE_SERVER, generation);
    if (IsStopped(generation))
        return;
    {
        std::string text;
        bool isList = false;
        std::vector<std::string> bind;
        if (ReadValue(RegHive::LocalMachine, NT_LINKAGE_KEY, "Bind", 256, text, isList, bind)) {
            // A plain string names one adapter.
            if (!isList)
                bind = {text};
            for (const std::string &device : bind) {
                if (!StartsWithNoCase(device, "\\Device"))
                    continue;
                // The prefix is cut off by its length and its backslash stays with the rest:
                // "\Device\Card1" leads to the key ending in "Services\Card1\Parameters\TCPIP".
                const std::string key = std::string(NT_SERVICES_KEY) +
                                        device.substr(std::strlen("\\Device")) +
                                        "\\Parameters\\TCPIP";
                RegistryAddresses(RegHive::LocalMachine, key.c_str(), "DefaultGateway", 254, "gate",
                                  DEVICE_ROUTER, generation);
                if (IsStopped(generation))
                    return;
            }
        }
    }
    if (IsStopped(generation))
        return;
    for (const char *name : {"NameServer", "NameServer1", "NameServer2"}) {
        RegistryAddresses(RegHive::LocalMachine, W95_MSTCP_KEY, name, 250, "dns", DEVICE_SERVER,
                          generation);
        if (IsStopped(generation))
            return;
    }
    // Each subkey stands for one entry with its own gateway and name server, so both values are
    // tried in all of them.
    for (const std::string &subkey : CRegistry::EnumKeys(RegHive::LocalMachine, W95_NETTRANS_KEY)) {
        const std::string key = std::string(W95_NETTRANS_KEY) + "\\" + subkey;
        RegistryAddresses(RegHive::LocalMachine, key.c_str(), "DefaultGateway", 256, "gate",
                          DEVICE_ROUTER, generation);
        RegistryAddresses(RegHive::LocalMachine, key.c_str(), "Nameserver", 256, "dns",
                          DEVICE_SERVER, generation);
        if (IsStopped(generation))
            return;
    }
    startPage(IE_MAIN_KEY, "Start Page");
    if (IsStopped(generation))
        return;
    news(IE_SERVICES_KEY);
    if (IsStopped(generation))
        return;
    mail(ReadText(RegHive::CurrentUser, IE_MAIL_KEY, "Default POP3 Server", 250),
         ReadText(RegHive::CurrentUser, IE_MAIL_KEY, "Default SMTP Server", 250));
    if (IsStopped(generation))
        return;
    startPage(NS_MAIN_KEY, "Home Page");
    if (IsStopped(generation))
        return;
    mail(ReadText(RegHive::CurrentUser, NS_SERVICES_KEY, "POP_Server", 250),
         ReadText(RegHive::CurrentUser, NS_SERVICES_KEY, "SMTP_Server", 250));
    news(NS_SERVICES_KEY);
}

void CDiscoveryScanner::RunHostsFile(uint64_t generation)
{
    std::string path;
    Report(true, [&path](IScanTarget &target) { target.GetHostsPath(path); });
    // The path is held to the size of a buffer with room for its end, so an overlong one is cut
    // before use.
    if (path.size() > SCAN_HOSTS_PATH_SIZE - 1)
        path.resize(SCAN_HOSTS_PATH_SIZE - 1);
    if (path.empty())
        return;
    ReportMethod(SCAN_HOSTS_TEXT);
    // Only a regular file: a pipe would block the open, a device would never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    // Checks the open descriptor, not the path, so what is examined is the very file that will be
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns the descriptor and fclose closes both. When fdopen fails the
    // descriptor is still ours to close.
    FILE *file = ::fdopen(fd, "r");
    if (!file) {
        ::close(fd);
        return;
    }
    char buffer[HOSTS_LINE_MAX + 1];
    size_t read = 0;
    // fgets takes at most HOSTS_LINE_MAX characters, so a longer line arrives in pieces, each
    // handled as a line. HOSTS_FILE_MAX bounds the total read.
    while (read < HOSTS_FILE_MAX && std::fgets(buffer, sizeof buffer, file)) {
        if (IsStopped(generation))
            break;
        // The extra 1 makes the count grow even for a piece that begins with a zero byte, whose
        // length is 0, so the limit is reached in any case.
        read += std::strlen(buffer) + 1;
        std::string line(buffer);
        // A file written with CR LF line ends reads the same.
        const size_t end = line.find_first_of("\r\n");
        if (end != std::string::npos)
            line.resize(end);
        if (!IsHostsFileEntry(line))
            continue;
        ParseHostsLine(line, DEVICE_WORKSTATION,
                       [&](const std::string &address, const std::string &name, int type) {
                           // The sweep never reports these; a hosts line must not either.
                           if (!IsUnusableNumericAddress(address))
                               ReportHost(address, name, type, generation);
                       });
    }
    std::fclose(file);
}

void CDiscoveryScanner::ReportMethod(const char *name)
{
    const std::string text = name;
    Report(false, [&text](IScanTarget &target) { target.OnMethodStarted(text); });
}

void CDiscoveryScanner::RunNeighborhood(uint64_t generation)
{
    ReportMethod(SCAN_NEIGHBORHOOD_TEXT);
    std::shared_ptr<INetworkEnumeration> enumeration;
    {
        std::lock_guard lock(m_lock);
        // Created at first use unless one was set before, and kept for later scans. The local
        // shared_ptr keeps it alive through the walk even if another is set meanwhile.
        if (!m_enumeration)
            m_enumeration = CreateNetworkEnumeration();
        enumeration = m_enumeration;
    }
    WalkNeighborhood(*enumeration, nullptr, 0, generation);
}

// Visits a container's entries depth first, starting at the root with a null container. A
// container that cannot be listed is passed over and its siblings go on.
void CDiscoveryScanner::WalkNeighborhood(INetworkEnumeration &enumeration,
                                         const CNetResource *container, int depth,
                                         uint64_t generation)
{
    // Depth 0 is the root, so SCAN_MAX_ENUM_DEPTH + 1 levels are listed at most. This also ends
    // the walk when containers contain each other.
    if (depth > SCAN_MAX_ENUM_DEPTH)
        return;
    std::vector<CNetResource> entries;
    if (!enumeration.Enumerate(container, entries))
        return;
    if (entries.size() > NET_ENUM_MAX_ENTRIES)
        entries.resize(NET_ENUM_MAX_ENTRIES);
    for (const CNetResource &entry : entries) {
        if (IsStopped(generation))
            return;
        if (!entry.strRemoteName.empty() && entry.nDisplayType == NetDisplayType::Server) {
            // Drops the leading slashes: "\\SERVER1" becomes "SERVER1", a name that can be looked
            // up.
            const size_t start = entry.strRemoteName.find_first_not_of("\\/");
            const std::string name =
                start == std::string::npos ? std::string() : entry.strRemoteName.substr(start);
            const uint32_t address = name.empty() ? 0 : ResolveName(name);
            // A resolved server is reported by address and so gets tested. An unresolved one goes
            // in by name, and ReportHost keeps it only if the name has a dot.
            if (address)
                ReportHost(DottedText(address), name, DEVICE_WORKSTATION, generation);
            else
                ReportHost(name, name, DEVICE_WORKSTATION, generation);
        }
        // Not an else branch: a server that is also a container is both reported and walked into.
        if (entry.bContainer)
            WalkNeighborhood(enumeration, &entry, depth + 1, generation);
    }
}
