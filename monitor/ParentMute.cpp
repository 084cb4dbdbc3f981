/*
 * Turns device changes into notices that are sent, held or muted, by walking the parent and child
 * links. OnDeviceChange records the new state first, then an Up passes or is swallowed, while a
 * Down is muted, starts collecting the devices behind it, or waits for a parent's check. OnResult
 * must follow for the same device, because it settles the notices that were awaiting it; OnTick
 * sends those whose wait ran out. A held Down leaves m_held before it is sent or muted, and a
 * muted one stays in m_muted until its device comes up or turns out to be at fault itself.
 */
#include "monitor/ParentMute.h"

#include <algorithm>
#include <cstdio>

namespace {

const std::set<std::string> NO_PARENTS;

std::string Joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

// Measures first, then writes, so no length limit applies; a failed measurement gives an empty
// text. Arguments pass through C varargs, so strings must come in as c_str().
template<typename... Args>
std::string Format(const char *format, Args... args)
{
    const int n = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

} // namespace

CParentMute::CParentMute(IParentMuteSink *sink)
    : m_pSink(sink)
{}

void CParentMute::SetLinks(const std::vector<CParentLink> &links)
{
    // Only the relation is replaced. Held and muted notices stay and are judged by the new links
    // from here on.
    m_parents.clear();
    m_children.clear();
    for (const CParentLink &link : links) {
        if (link.strParent == link.strChild || link.strParent.empty() || link.strChild.empty())
            continue;
        m_parents[link.strChild].insert(link.strParent);
        m_children[link.strParent].insert(link.strChild);
    }
}

void CParentMute::SetWaits(uint32_t collectMs, uint32_t parentCheckMs)
{
    // Notices already held keep the wait they were given.
    m_dwCollectMs = collectMs;
    m_dwParentCheckMs = parentCheckMs;
}

// The reference points into m_parents, or to the shared empty set, and must not be kept across
// SetLinks.
const std::set<std::string> &CParentMute::ParentsOf(const std::string &host) const
{
    const auto it = m_parents.find(host);
    return it == m_parents.end() ? NO_PARENTS : it->second;
}

bool CParentMute::IsDown(const std::string &host) const
{
    const auto it = m_down.find(host);
    return it != m_down.end() ? it->second : m_pSink->IsShownDown(host);
}

// Climbs from host through muted devices only. With A and B each other's parent and B muted behind
// A, asking for B behind A gives true, so A is not muted by B and one of the two still gets told.
bool CParentMute::IsMutedBehind(const std::string &host, const std::string &behind) const
{
    std::vector<std::string> todo{host};
    std::set<std::string> seen;
    while (!todo.empty()) {
        const std::string name = todo.back();
        todo.pop_back();
        if (!m_muted.count(name) || !seen.insert(name).second)
            continue;
        for (const std::string &parent : ParentsOf(name)) {
            if (parent == behind)
                return true;
            todo.push_back(parent);
        }
    }
    return false;
}

bool CParentMute::AllParentsDown(const std::string &host) const
{
    const std::set<std::string> &parents = ParentsOf(host);
    // Without this, a device with no parents would count as unreachable and its Down would be
    // lost.
    if (parents.empty())
        return false;
    for (const std::string &parent : parents) {
        // In a cycle, a parent that is unreachable only behind this device does not make it
        // unreachable in turn.
        if (!IsDown(parent) || IsMutedBehind(parent, host))
            return false;
    }
    return true;
}

// For example, "X is down" with A and B behind it becomes "X is down; 2 devices behind it are
// unreachable: A, B".
std::string CParentMute::NoticeText(const std::string &sentence,
                                    const std::vector<std::string> &behind)
{
    if (behind.empty())
        return sentence;
    const std::string names = Joined(behind);
    if (behind.size() == 1)
        return sentence + Format(BEHIND_ONE_TEXT, names.c_str());
    return sentence + Format(BEHIND_MANY_TEXT, static_cast<int>(behind.size()), names.c_str());
}

std::string CParentMute::UnreachableLine(const std::string &host,
                                         const std::set<std::string> &parents)
{
    const std::string names = Joined(std::vector<std::string>(parents.begin(), parents.end()));
    return Format(UNREACHABLE_BEHIND_TEXT, host.c_str(), names.c_str());
}

void CParentMute::OnDeviceChange(const CDeviceNotice &notice, uint32_t now)
{
    const std::string &host = notice.strHost;
    m_down[host] = notice.bDown;
    if (notice.bDown) {
        HandleDown(notice, {}, now);
        return;
    }
    if (m_muted.erase(host)) {
        // Its Down was never told, so neither is its Up.
        m_pSink->MarkUnreachable(host, false);
        return;
    }
    // Back before its Down went out: the Down goes first.
    if (m_held.count(host))
        Release(host);
    Send(notice, {});
}

void CParentMute::HandleDown(const CDeviceNotice &notice, std::vector<std::string> behind,
                             uint32_t now)
{
    const std::string &host = notice.strHost;
    const std::set<std::string> &parents = ParentsOf(host);
    if (parents.empty()) {
        Collect(notice, std::move(behind), now);
        return;
    }
    if (AllParentsDown(host)) {
        Mute(notice, std::move(behind));
        return;
    }
    // A parent still shows up: it may be down without having been checked since. Check it
    // now and let this notice wait for the answer.
    CHeldNotice held;
    held.notice = notice;
    held.bWaitingForParents = true;
    held.behind = std::move(behind);
    held.dwSince = now;
    held.dwWait = m_dwParentCheckMs;
    for (const std::string &parent : parents) {
        if (!IsDown(parent))
            held.awaited.insert(parent);
    }
    // Copied because held is moved into the map before the checks are asked for.
    const std::set<std::string> awaited = held.awaited;
    if (awaited.empty()) {
        // Every parent is down, but only behind this device: the fault is its own.
        Collect(held.notice, std::move(held.behind), now);
        return;
    }
    m_held[host] = std::move(held);
    for (const std::string &parent : awaited)
        m_pSink->CheckNow(parent);
}

void CParentMute::Mute(const CDeviceNotice &notice, std::vector<std::string> behind)
{
    const std::string &host = notice.strHost;
    m_muted[host] = notice;
    m_pSink->LogUnreachable(UnreachableLine(host, ParentsOf(host)));
    m_pSink->MarkUnreachable(host, true);
    // This also finds a root further up, when the parents are themselves muted.
    const std::string root = HeldRoot(ParentsOf(host));
    if (root.empty())
        return; // the notice that would name it is out already: the log line tells
    CHeldNotice &held = m_held[root];
    held.behind.push_back(host);
    // A device that was waiting may already have collected others; they move up to the root's
    // notice with it.
    held.behind.insert(held.behind.end(), behind.begin(), behind.end());
    if (held.bWaitingForParents)
        return;
    // The muted device has reported, but its own children may now be cut off too, so the root
    // waits for them in its place and goes out once nobody is left.
    held.awaited.erase(host);
    AwaitChildren(held, host);
    if (held.awaited.empty())
        Release(root);
}

void CParentMute::Collect(const CDeviceNotice &notice, std::vector<std::string> behind,
                          uint32_t now)
{
    const std::string &host = notice.strHost;
    CHeldNotice held;
    held.notice = notice;
    held.behind = std::move(behind);
    held.dwSince = now;
    held.dwWait = m_dwCollectMs;
    AwaitChildren(held, host);
    for (const std::string &name : std::vector<std::string>(held.behind))
        AwaitChildren(held, name);
    if (held.awaited.empty()) {
        Send(held.notice, held.behind);
        return;
    }
    // The checks asked for may go one after another behind one already under way, each up to
    // its time-out: a short period must not cut them off.
    const uint32_t checks = static_cast<uint32_t>(held.awaited.size()) + 1;
    // With a check time of 1300 ms, a period of 1000 ms and three devices awaited, this gives
    // max(1000, 4 * 1300) = 5200 ms.
    held.dwWait = std::max(held.dwWait, checks * m_dwParentCheckMs);
    m_held[host] = std::move(held);
}

void CParentMute::AwaitChildren(CHeldNotice &held, const std::string &of)
{
    const auto it = m_children.find(of);
    if (it == m_children.end())
        return;
    std::vector<std::string> check;
    for (const std::string &child : it->second) {
        if (child == held.notice.strHost || m_muted.count(child))
            continue;
        if (!held.awaited.insert(child).second)
            continue;
        // A device waiting for this parent's check reports through its wait.
        if (!m_held.count(child))
            check.push_back(child);
    }
    // Collect has not stored its entry yet at this point, so CheckNow must only queue the check: a
    // result reported from inside it would not find the notice.
    for (const std::string &child : check)
        m_pSink->CheckNow(child);
}

// Searches upwards depth first and stops at the first held notice, so one notice names the device
// even when several are held: with parents P1 and P2 both held, P2 is taken from the back first.
std::string CParentMute::HeldRoot(const std::set<std::string> &parents) const
{
    std::vector<std::string> todo(parents.begin(), parents.end());
    std::set<std::string> seen;
    while (!todo.empty()) {
        const std::string host = todo.back();
        todo.pop_back();
        if (!seen.insert(host).second)
            continue; // a cycle of muted devices
        if (m_held.count(host))
            return host;
        if (m_muted.count(host)) {
            const std::set<std::string> &up = ParentsOf(host);
            todo.insert(todo.end(), up.begin(), up.end());
        }
    }
    return {};
}

// Example with P the parent of C: C goes down first and waits for P. P's Down then starts
// collecting and awaits C. This call for P finds C waiting, sees all its parents down and mutes
// it, which adds C to P's notice and releases that. Had P answered, C's Down would have been
// collected or sent as its own fault.
void CParentMute::OnResult(const std::string &host, bool down, uint32_t now)
{
    m_down[host] = down;
    if (down && m_muted.count(host)) {
        bool anyParentDown = false;
        for (const std::string &parent : ParentsOf(host))
            anyParentDown |= IsDown(parent);
        // One parent still down keeps it muted. A device whose links were removed has no parent
        // down either, so its notice goes out here as well.
        if (!anyParentDown) {
            // Every parent is back and it is still down: that fault is its own.
            const CDeviceNotice notice = m_muted[host];
            m_muted.erase(host);
            m_pSink->MarkUnreachable(host, false);
            Send(notice, {});
        }
    }

    // Names are gathered first because the handling below adds and erases entries of m_held.
    std::vector<std::string> waiting;
    for (const auto &[held, entry] : m_held) {
        if (entry.awaited.count(host))
            waiting.push_back(held);
    }
    for (const std::string &name : waiting) {
        // Muting an earlier name may have released this one, so it is looked up again.
        const auto it = m_held.find(name);
        if (it == m_held.end())
            continue;
        CHeldNotice &held = it->second;
        held.awaited.erase(host);
        // A collecting notice counts any answer, up or down; if this result muted the device, Mute
        // has already listed it.
        if (!held.bWaitingForParents) {
            if (held.awaited.empty())
                Release(name);
            continue;
        }
        // A single parent that answers up settles the question at once, without the other parents.
        if (!AllParentsDown(name) && !held.awaited.empty() && down)
            continue; // another parent has still to answer
        CHeldNotice taken = std::move(held);
        m_held.erase(it);
        if (AllParentsDown(name))
            Mute(taken.notice, std::move(taken.behind));
        else
            Collect(taken.notice, std::move(taken.behind), now);
    }
}

void CParentMute::OnTick(uint32_t now)
{
    std::vector<std::string> due;
    for (const auto &[host, held] : m_held) {
        // Unsigned subtraction stays right when the tick counter wraps: since 0xFFFFFFF0 and now
        // 50 give 66 ms. A notice still waiting for a parent is sent as it stands, without
        // collecting.
        if (now - held.dwSince >= held.dwWait)
            due.push_back(host);
    }
    for (const std::string &host : due)
        Release(host);
}

bool CParentMute::NextDeadline(uint32_t now, uint32_t &deadline) const
{
    bool any = false;
    uint32_t soonest = 0;
    for (const auto &[host, held] : m_held) {
        const uint32_t elapsed = now - held.dwSince;
        // An overdue notice gives 0, so the deadline is now and not a tick in the past; with 400
        // and 150 ms left, it is now + 150.
        const uint32_t left = elapsed >= held.dwWait ? 0 : held.dwWait - elapsed;
        if (!any || left < soonest)
            soonest = left;
        any = true;
    }
    deadline = now + soonest;
    return any;
}

void CParentMute::FlushAll()
{
    while (!m_held.empty())
        Release(m_held.begin()->first);
}

void CParentMute::Release(const std::string &host)
{
    const auto it = m_held.find(host);
    if (it == m_held.end())
        return;
    // FlushAll passes the map's own key as host, so host must not be used after the erase; the
    // notice is moved out first for the same reason.
    const CHeldNotice held = std::move(it->second);
    m_held.erase(it);
    Send(held.notice, held.behind);
}

void CParentMute::Send(const CDeviceNotice &notice, const std::vector<std::string> &behind)
{
    // Checked last, so that a change without methods still takes part in holding and muting.
    if (notice.nMethods == 0)
        return;
    m_pSink->DeliverNotice(notice, notice.bDown ? NoticeText(notice.strSentence, behind)
                                                : notice.strSentence);
}
