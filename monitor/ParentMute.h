#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// One dependency the map draws: the child is reached through the parent.
struct CParentLink
{
    std::string strParent;
    std::string strChild;

    bool operator==(const CParentLink &) const = default;
    bool operator<(const CParentLink &other) const
    {
        return strParent != other.strParent ? strParent < other.strParent
                                            : strChild < other.strChild;
    }
};

// The Down or Up notice a device change would raise. nMethods holds the methods (e-mail,
// speech) that the device's condition lets through for this change; 0 raises nothing, but
// the change still counts for the devices around it.
struct CDeviceNotice
{
    std::string strHost;
    bool bDown = false;
    std::string strSentence;
    int nMethods = 0;
};

// Appended to a parent's Down sentence: how many devices behind it are unreachable, and
// their names.
constexpr const char *BEHIND_ONE_TEXT = "; 1 device behind it is unreachable: %s";
constexpr const char *BEHIND_MANY_TEXT = "; %d devices behind it are unreachable: %s";
// The log window's line for each device whose Down notice was muted: the device, its parents.
constexpr const char *UNREACHABLE_BEHIND_TEXT = "%s is unreachable behind %s";

// What the muting decisions do in the world; implemented by the map monitor.
class IParentMuteSink
{
public:
    virtual ~IParentMuteSink() = default;

    // Whether the map's device shows down now (stored status red); false for an unknown name.
    virtual bool IsShownDown(const std::string &host) = 0;
    // Raises the notice by its methods.
    virtual void DeliverNotice(const CDeviceNotice &notice, const std::string &text) = 0;
    // A line in the log window in the notification colour.
    virtual void LogUnreachable(const std::string &line) = 0;
    // Checks the device at once, ahead of the others; nothing when it is out already.
    virtual void CheckNow(const std::string &host) = 0;
    // The device is (or no longer is) unreachable behind a down parent: the map marks it.
    virtual void MarkUnreachable(const std::string &host, bool unreachable) = 0;
};

// Decides which device notices to raise when the map draws which device is reached through
// which: a device whose parents are all down is unreachable, not down, and its Down notice is
// muted; the parent's own Down notice names the devices behind it instead. Only notices are
// decided here: checks and history go on as ever. Time comes in as millisecond ticks, so
// tests drive it without a clock. Lives on the user-interface thread with its monitor.
class CParentMute
{
public:
    explicit CParentMute(IParentMuteSink *sink);

    // The relation drawn on the map, read again whenever the map may have changed. Pairs
    // naming one device twice are dropped; cycles are kept and harmless.
    void SetLinks(const std::vector<CParentLink> &links);
    // How long a parent's Down notice waits for the devices behind it (one poll period, or the
    // checks it asks for one after another when they take longer), and a device's notice for
    // the check of a parent that still shows up (one probe time-out).
    void SetWaits(uint32_t collectMs, uint32_t parentCheckMs);

    // A device changed state and would raise this notice (the hook just before a Down or Up
    // notice goes out): sent now, held or muted.
    void OnDeviceChange(const CDeviceNotice &notice, uint32_t now);
    // Every result of a check, after its change (if any) was handled.
    void OnResult(const std::string &host, bool down, uint32_t now);
    // Sends what has waited long enough; called when a round starts and at NextDeadline().
    void OnTick(uint32_t now);
    // The tick at which the next held notice falls due; false when none is held.
    bool NextDeadline(uint32_t now, uint32_t &deadline) const;
    // Sends every held notice now (monitoring stops or the option is turned off); the marks
    // stay until the devices come up.
    void FlushAll();

    bool IsMuted(const std::string &host) const { return m_muted.count(host) != 0; }
    bool IsHeld(const std::string &host) const { return m_held.count(host) != 0; }
    const std::set<std::string> &ParentsOf(const std::string &host) const;

    // A parent's Down sentence with the names of the devices muted behind it.
    static std::string NoticeText(const std::string &sentence,
                                  const std::vector<std::string> &behind);
    static std::string UnreachableLine(const std::string &host,
                                       const std::set<std::string> &parents);

private:
    // A Down notice held back: waiting for the check of a parent that still shows up, or
    // collecting the devices behind it.
    struct CHeldNotice
    {
        CDeviceNotice notice;
        bool bWaitingForParents = false;
        // Parents (waiting) or devices behind it (collecting) that have not reported yet.
        std::set<std::string> awaited;
        std::vector<std::string> behind;
        uint32_t dwSince = 0;
        uint32_t dwWait = 0;
    };

    bool IsDown(const std::string &host) const;
    bool AllParentsDown(const std::string &host) const;
    // Whether host is muted, through muted parents, behind the device behind.
    bool IsMutedBehind(const std::string &host, const std::string &behind) const;
    void HandleDown(const CDeviceNotice &notice, std::vector<std::string> behind, uint32_t now);
    void Mute(const CDeviceNotice &notice, std::vector<std::string> behind);
    // Starts collecting the devices behind the notice's device, or sends it when it has none.
    void Collect(const CDeviceNotice &notice, std::vector<std::string> behind, uint32_t now);
    // The held notice that names a device muted behind these parents: through muted parents
    // up to one whose notice is held. Empty when none is held any more.
    std::string HeldRoot(const std::set<std::string> &parents) const;
    void AwaitChildren(CHeldNotice &held, const std::string &of);
    void Release(const std::string &host);
    void Send(const CDeviceNotice &notice, const std::vector<std::string> &behind);

    IParentMuteSink *m_pSink;
    std::map<std::string, std::set<std::string>> m_parents;
    std::map<std::string, std::set<std::string>> m_children;
    // The state the last result showed, ahead of the map's stored colour.
    std::map<std::string, bool> m_down;
    // Devices whose Down notice was muted, with that notice.
    std::map<std::string, CDeviceNotice> m_muted;
    std::map<std::string, CHeldNotice> m_held;
    uint32_t m_dwCollectMs = 60000;
    uint32_t m_dwParentCheckMs = 200;
};
