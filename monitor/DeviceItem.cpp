/*
 * Keeps a device's configuration and findings, and moves them between copies and map files. A
 * probe works on a deep copy, and MergeProbeResult brings its findings back by matching services
 * on port and SNMP objects on identifier, since positions may have shifted meanwhile. Services are
 * reference counted and may be held elsewhere too, while SNMP objects belong to one device alone.
 * The setters put m_dwAddress back to all ones, and ResolveAddress fills it in again.
 */
#include "monitor/DeviceItem.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Smallest stored forms, to tell at once that a count cannot be right for what is left.
// Service: text, int32, int32, text, time, int32, int32 (empty texts take one byte each).
constexpr size_t SERVICE_CHUNK_MIN = 1 + 4 + 4 + 1 + 4 + 4 + 4;
// SNMP object: text, text, int32, int32, float, float, int32.
constexpr size_t SNMP_CHUNK_MIN = 1 + 1 + 4 + 4 + 4 + 4 + 4;

// Reads a count and checks it against the limit and against what the archive still holds.
int32_t ReadCount(Platform::CArchive &ar, int32_t limit, size_t minChunk, const char *what)
{
    const int32_t count = ar.ReadInt32();
    // An archive that has already failed keeps its first error text, and the 0 makes the caller's
    // loop do nothing.
    if (ar.IsFailed())
        return 0;
    // Dividing what is left avoids a multiplication that could overflow. A service takes at least
    // 22 bytes, so with 440 bytes left a count of 20 passes and 21 is refused.
    if (count < 0 || count > limit || static_cast<size_t>(count) > ar.Remaining() / minChunk) {
        // The position is already past the four bytes of the count, so 4 is taken off to name
        // where the count starts.
        ar.SetFailed("Damaged device record: " + std::to_string(count) + " " + what + " at byte " +
                     std::to_string(ar.Position() - 4));
        return 0;
    }
    return count;
}

} // namespace

CDeviceItem::CDeviceItem()
    : m_timeStatusSince(static_cast<time32>(std::time(nullptr)))
{}

CDeviceItem::CDeviceItem(std::string defaultCommunity)
    : CDeviceItem()
{
    m_strCommunity = std::move(defaultCommunity);
}

// The lists are still empty here, which CopyFrom relies on because it appends to them.
CDeviceItem::CDeviceItem(const CDeviceItem &other)
    : CRefObject(other)
    , m_timeStatusSince(other.m_timeStatusSince)
{
    CopyFrom(other);
}

CDeviceItem &CDeviceItem::operator=(const CDeviceItem &other)
{
    // Assigning a device to itself would empty the lists before they could be copied. For another
    // device they must be emptied first, or CopyFrom would add to the old entries.
    if (this != &other) {
        CRefObject::operator=(other);
        RemoveAllServices();
        RemoveAllSnmpObjects();
        CopyFrom(other);
    }
    return *this;
}

CDeviceItem::~CDeviceItem()
{
    RemoveAllServices();
}

// Fields are copied by hand, so a new member has to be added here to reach the probe's copy.
// m_bUnreachable and m_bFlapping are left out: a new copy starts with false, and an assigned
// device keeps its own values.
void CDeviceItem::CopyFrom(const CDeviceItem &other)
{
    m_dwDiscoveryFlags = other.m_dwDiscoveryFlags;
    m_nNotifyCondition = other.m_nNotifyCondition;
    m_nNotifyMethods = other.m_nNotifyMethods;
    m_crStatus = other.m_crStatus;
    m_timeStatusSince = other.m_timeStatusSince;
    m_bFastNetwork = other.m_bFastNetwork;
    m_dwAddress = other.m_dwAddress;
    m_nDeviceId = other.m_nDeviceId;
    m_nType = other.m_nType;
    m_strHostName = other.m_strHostName;
    m_strAddress = other.m_strAddress;
    m_strCommunity = other.m_strCommunity;
    m_snmpSecurity = other.m_snmpSecurity;
    m_strLastResponse = other.m_strLastResponse;
    m_dwLastPerfTick = other.m_dwLastPerfTick;
    m_alertOverrides = other.m_alertOverrides;
    m_alertEffective = other.m_alertEffective;
    m_echoStats = other.m_echoStats;
    m_snmpAlarmTimes = other.m_snmpAlarmTimes;
    m_bSnmpBeyondLimit = other.m_bSnmpBeyondLimit;

    // Deep copies: the poll thread's copy must never share an entry with the map's device.
    m_services.reserve(other.m_services.size());
    for (const CRefPtr<CServiceEntry> &service : other.m_services)
        m_services.push_back(MakeRef<CServiceEntry>(*service));
    m_snmpObjects.reserve(other.m_snmpObjects.size());
    for (const auto &object : other.m_snmpObjects)
        m_snmpObjects.push_back(std::make_unique<CSnmpObjectEntry>(*object));
}

// Called on the device that stays, with the probed copy as the argument. Address, echo figures and
// m_bSnmpBeyondLimit are not taken over; whoever needs those reads them from the copy.
void CDeviceItem::MergeProbeResult(const CDeviceItem &result)
{
    m_crStatus = result.m_crStatus;
    m_strLastResponse = result.m_strLastResponse;
    m_timeStatusSince = result.m_timeStatusSince;
    m_dwLastPerfTick = result.m_dwLastPerfTick;
    // The user may have changed the services and objects while the copy was out: only those
    // still here take their result.
    for (const CRefPtr<CServiceEntry> &service : result.m_services) {
        // A service added since the copy was made has no counterpart in the result and keeps its
        // state; one removed since then is not brought back.
        if (CServiceEntry *own = FindService(service->m_nPort)) {
            own->m_bIsUp = service->m_bIsUp;
            own->m_strLastUp = service->m_strLastUp;
            own->m_bWasUp = service->m_bWasUp;
            own->m_timeChanged = service->m_timeChanged;
        }
    }
    for (const auto &object : result.m_snmpObjects) {
        const int index = FindSnmpObject(object->szOid);
        if (index < 0)
            continue;
        CSnmpObjectEntry *own = GetSnmpObject(index);
        own->timePrevSample = object->timePrevSample;
        // The whole fixed-size field is copied, not just the text up to its end.
        std::memcpy(own->szPrevValue, object->szPrevValue, sizeof own->szPrevValue);
        own->bAlarmLatched = object->bAlarmLatched;
        // An object without a time in the result leaves this device's own entry as it is.
        auto told = result.m_snmpAlarmTimes.find(object->szOid);
        if (told != result.m_snmpAlarmTimes.end())
            m_snmpAlarmTimes[told->first] = told->second;
    }
}

void CDeviceItem::SetHostName(const std::string &name)
{
    m_strHostName = name;
    m_dwAddress = DEVICE_ADDRESS_UNRESOLVED;
}

void CDeviceItem::SetAddress(const std::string &address)
{
    m_strAddress = address;
    m_dwAddress = DEVICE_ADDRESS_UNRESOLVED;
}

void CDeviceItem::ResolveAddress()
{
    // The address text goes before the host name, which only fills in when the text is empty and
    // is then kept as the address text.
    if (m_strAddress.empty())
        m_strAddress = m_strHostName;
    if (m_strAddress.empty())
        return;
    // A text with a NUL in it would be looked up as its first part only.
    if (m_strAddress.find('\0') != std::string::npos) {
        m_dwAddress = DEVICE_ADDRESS_UNRESOLVED;
        return;
    }
    m_dwAddress = inet_addr(m_strAddress.c_str());
    if (m_dwAddress != DEVICE_ADDRESS_UNRESOLVED)
        return;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the lookup from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    // A failed lookup leaves m_dwAddress at the all ones that inet_addr stored above.
    if (getaddrinfo(m_strAddress.c_str(), nullptr, &hints, &result) != 0 || !result)
        return;
    for (const addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr;
        char dotted[INET_ADDRSTRLEN];
        // Number and text change together, so they name the same host. From then on the text is
        // dotted, and the next call is answered by inet_addr without a lookup; m_strHostName keeps
        // the name.
        if (inet_ntop(AF_INET, &address, dotted, sizeof dotted)) {
            m_dwAddress = address.s_addr;
            m_strAddress = dotted;
        }
        // The first usable IPv4 entry ends the search, and leaving by break rather than return
        // lets the list be freed below.
        break;
    }
    freeaddrinfo(result);
}

// The pointer is borrowed from the list and holds only while the entry does. An index outside the
// list, such as 3 with three services, gives null.
CServiceEntry *CDeviceItem::GetService(int index) const
{
    if (index < 0 || index >= GetServiceCount())
        return nullptr;
    return m_services[static_cast<size_t>(index)].Get();
}

CServiceEntry *CDeviceItem::FindService(int port) const
{
    for (const CRefPtr<CServiceEntry> &service : m_services) {
        if (service->m_nPort == port)
            return service.Get();
    }
    return nullptr;
}

void CDeviceItem::AddService(const std::string &name, int port, int wasUp)
{
    // A port already present makes the whole call do nothing: the existing name and m_bWasUp are
    // not updated.
    if (FindService(port))
        return;
    CRefPtr<CServiceEntry> service = MakeRef<CServiceEntry>();
    service->m_strName = name;
    service->m_nPort = port;
    service->m_bWasUp = wasUp;
    m_services.push_back(std::move(service));
}

void CDeviceItem::AttachService(const CRefPtr<CServiceEntry> &entry)
{
    if (!entry)
        return;
    // On a port already present only the two notification settings are taken, and the caller's
    // entry is not held.
    if (CServiceEntry *existing = FindService(entry->m_nPort)) {
        existing->m_nNotifyCondition = entry->m_nNotifyCondition;
        existing->m_nNotifyMethods = entry->m_nNotifyMethods;
        return;
    }
    // The entry itself goes into the list, so a later change made through the caller's reference
    // shows here as well, unlike with the entries CopyFrom makes.
    m_services.push_back(entry);
}

void CDeviceItem::RemoveService(int port)
{
    for (auto it = m_services.begin(); it != m_services.end(); ++it) {
        if ((*it)->m_nPort == port) {
            // Out of the list before the last holder may go.
            const CRefPtr<CServiceEntry> service = std::move(*it);
            // Erasing invalidates the iterator, so the loop must end here. The local reference is
            // released on return, when the list is already whole again.
            m_services.erase(it);
            return;
        }
    }
}

void CDeviceItem::RemoveUnansweredServices()
{
    std::vector<CRefPtr<CServiceEntry>> kept;
    kept.reserve(m_services.size());
    for (CRefPtr<CServiceEntry> &service : m_services) {
        if (service->m_bWasUp)
            kept.push_back(std::move(service));
    }
    // After the swap the dropped services sit in the local vector and are released when it goes,
    // by which time m_services is complete.
    m_services.swap(kept);
}

void CDeviceItem::RemoveAllServices()
{
    // Out of the list before the holders go.
    std::vector<CRefPtr<CServiceEntry>> services;
    services.swap(m_services);
}

CSnmpObjectEntry *CDeviceItem::GetSnmpObject(int index) const
{
    if (index < 0 || index >= GetSnmpObjectCount())
        return nullptr;
    return m_snmpObjects[static_cast<size_t>(index)].get();
}

int CDeviceItem::FindSnmpObject(const std::string &oid) const
{
    for (size_t i = 0; i < m_snmpObjects.size(); ++i) {
        if (oid == m_snmpObjects[i]->szOid)
            return static_cast<int>(i);
    }
    return -1;
}

void CDeviceItem::AddSnmpObject(const std::string &oid, const std::string &name,
                                const CSnmpObjectSettings &settings)
{
    // Compared as it will be stored, so an identifier longer than the field is found again.
    const std::string key = oid.substr(0, SNMP_OID_ROOM - 1);
    // Two long identifiers that differ only beyond the cut count as the same object, and the
    // second is not added.
    if (FindSnmpObject(key) >= 0)
        return;
    auto object = std::make_unique<CSnmpObjectEntry>();
    CopyToField(object->szOid, key);
    CopyToField(object->szName, name);
    object->m_nNotifyCondition = settings.m_nNotifyCondition;
    object->m_nNotifyMethods = settings.m_nNotifyMethods;
    object->fMinimum = settings.fMinimum;
    object->fMaximum = settings.fMaximum;
    object->nDataMode = settings.nDataMode;
    m_snmpObjects.push_back(std::move(object));
}

void CDeviceItem::RemoveAllSnmpObjects()
{
    m_snmpObjects.clear();
}

// The file carries no field names, so the sequence of reads and writes is the format itself. A
// change in the storing half needs the same change in the loading half, and maps already saved
// would no longer match.
void CDeviceItem::Serialize(Platform::CArchive &ar)
{
    if (ar.IsStoring()) {
        ar << m_strLastResponse << m_nDeviceId << m_nType << m_strHostName << m_strAddress
           << m_dwAddress << m_strCommunity << m_dwDiscoveryFlags << m_crStatus
           << m_nNotifyCondition << m_nNotifyMethods << m_bFastNetwork << m_timeStatusSince;
        // Written as an int32 because ReadCount takes exactly four bytes back.
        ar << static_cast<int32_t>(m_services.size());
        for (const CRefPtr<CServiceEntry> &service : m_services)
            service->Serialize(ar);
        ar << static_cast<int32_t>(m_snmpObjects.size());
        for (const auto &object : m_snmpObjects) {
            // Maximum before minimum: the order map files have always had.
            ar << std::string_view(object->szOid) << std::string_view(object->szName)
               << object->m_nNotifyCondition << object->m_nNotifyMethods << object->fMaximum
               << object->fMinimum << object->nDataMode;
        }
        return;
    }

    ar >> m_strLastResponse >> m_nDeviceId >> m_nType >> m_strHostName >> m_strAddress >>
        m_dwAddress >> m_strCommunity >> m_dwDiscoveryFlags >> m_crStatus >> m_nNotifyCondition >>
        m_nNotifyMethods >> m_bFastNetwork >> m_timeStatusSince;

    const int32_t serviceCount = ReadCount(ar, DEVICE_MAX_SERVICES, SERVICE_CHUNK_MIN, "services");
    for (int32_t i = 0; i < serviceCount && !ar.IsFailed(); ++i) {
        CRefPtr<CServiceEntry> service = MakeRef<CServiceEntry>();
        service->Serialize(ar);
        // A half-read service is dropped here, while those read before it stay in the list.
        if (ar.IsFailed())
            return;
        m_services.push_back(std::move(service));
    }

    // Also reached after a refused service count; the archive has failed by then, so ReadCount
    // gives 0 and no object is read.
    const int32_t objectCount =
        ReadCount(ar, DEVICE_MAX_SNMP_OBJECTS, SNMP_CHUNK_MIN, "SNMP objects");
    for (int32_t i = 0; i < objectCount && !ar.IsFailed(); ++i) {
        auto object = std::make_unique<CSnmpObjectEntry>();
        // Identifier and name are read in separate statements, which fixes their order; as
        // arguments of one call they could be read either way round.
        CopyToField(object->szOid, ar.ReadString());
        CopyToField(object->szName, ar.ReadString());
        ar >> object->m_nNotifyCondition >> object->m_nNotifyMethods >> object->fMaximum >>
            object->fMinimum >> object->nDataMode;
        if (ar.IsFailed())
            return;
        // A loaded object has no previous sample: timePrevSample, szPrevValue and
        // bAlarmLatched keep their cleared construction values.
        m_snmpObjects.push_back(std::move(object));
    }
}
