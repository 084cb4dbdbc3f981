/*
 * Keeps the maps, their devices and the images behind one lock and hands out copies, so threads
 * that write and threads that read never share an object. Adding or removing a map, listing
 * devices and updating one raise m_nSequence and wake the waiting readers; storing a picture or an
 * image does neither. Each device carries the number of its last change. A reader passes the last
 * number it saw to WaitChanges() and gets the newer devices and the number for its next call;
 * WaitUntilQuiet() lets a burst of changes settle.
 */
#include "web/StatusBoard.h"

#include <algorithm>
#include <chrono>
#include <thread>

int CStatusBoard::AddMap(const CBoardMap &map)
{
    std::lock_guard lock(m_lock);
    m_maps.push_back(map);
    ++m_nSequence;
    m_changed.notify_all();
    // The index is the map's number from now on; it stays valid because slots are never erased.
    return int(m_maps.size()) - 1;
}

void CStatusBoard::SetMapPicture(int map, std::string png, int width, int height)
{
    std::lock_guard lock(m_lock);
    if (map < 0 || map >= int(m_maps.size()))
        return;
    m_maps[size_t(map)].png = std::move(png);
    m_maps[size_t(map)].nWidth = width;
    m_maps[size_t(map)].nHeight = height;
}

void CStatusBoard::SetImage(int type, int side, std::string png)
{
    std::lock_guard lock(m_lock);
    m_images[{type, side}] = std::move(png);
}

void CStatusBoard::RemoveMap(int map)
{
    std::lock_guard lock(m_lock);
    if (map < 0 || map >= int(m_maps.size()))
        return;
    // The slot is emptied, not erased, or the numbers of later maps would shift. Its picture goes
    // too, so GetMapPicture() returns false for it.
    m_maps[size_t(map)] = CBoardMap{};
    m_maps[size_t(map)].bClosed = true;
    std::erase_if(m_devices, [map](const CBoardDevice &d) { return d.nMap == map; });
    // With the devices gone, WaitChanges() can return true with an empty list; a removal shows
    // only in GetMaps() and GetDevices().
    ++m_nSequence;
    m_changed.notify_all();
}

void CStatusBoard::SetDevices(int map, std::vector<CBoardDevice> devices)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_devices, [map](const CBoardDevice &d) { return d.nMap == map; });
    // The whole list shares one number. Listed at 7, a device has nSequence and nListed 7; an
    // update then makes nSequence 8 and leaves nListed at 7.
    ++m_nSequence;
    for (CBoardDevice &device : devices) {
        device.nMap = map;
        device.nSequence = m_nSequence;
        device.nListed = m_nSequence;
        m_devices.push_back(std::move(device));
    }
    m_changed.notify_all();
}

bool CStatusBoard::UpdateDevice(const CBoardDevice &device)
{
    std::lock_guard lock(m_lock);
    for (CBoardDevice &shown : m_devices) {
        // A device is known by its map and name together. One that is not listed is not added: the
        // call returns false and wakes nobody.
        if (shown.nMap != device.nMap || shown.strName != device.strName)
            continue;
        shown.strAddress = device.strAddress;
        shown.crStatus = device.crStatus;
        shown.bUnreachable = device.bUnreachable;
        shown.timeSince = device.timeSince;
        shown.strLastResponse = device.strLastResponse;
        shown.nRttMs = device.nRttMs;
        shown.nSequence = ++m_nSequence;
        m_changed.notify_all();
        return true;
    }
    return false;
}

std::vector<CBoardMap> CStatusBoard::GetMaps(bool withPictures) const
{
    std::lock_guard lock(m_lock);
    std::vector<CBoardMap> maps = m_maps;
    if (!withPictures) {
        for (CBoardMap &map : maps)
            map.png.clear();
    }
    return maps;
}

bool CStatusBoard::GetMapPicture(int map, std::string *png) const
{
    std::lock_guard lock(m_lock);
    if (map < 0 || map >= int(m_maps.size()) || m_maps[size_t(map)].png.empty())
        return false;
    *png = m_maps[size_t(map)].png;
    return true;
}

bool CStatusBoard::GetImage(int type, int side, std::string *png) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_images.find({type, side});
    if (found == m_images.end())
        return false;
    *png = found->second;
    return true;
}

std::vector<CBoardDevice> CStatusBoard::GetDevices() const
{
    std::lock_guard lock(m_lock);
    return m_devices;
}

bool CStatusBoard::FindDevice(const std::string &name, int map, CBoardDevice *device) const
{
    std::lock_guard lock(m_lock);
    for (const CBoardDevice &shown : m_devices) {
        // A negative map searches all maps and the first device of that name wins.
        if (shown.strName == name && (map < 0 || shown.nMap == map)) {
            *device = shown;
            return true;
        }
    }
    return false;
}

uint64_t CStatusBoard::GetSequence() const
{
    std::lock_guard lock(m_lock);
    return m_nSequence;
}

bool CStatusBoard::WaitChanges(uint64_t after, int timeoutMs, const std::atomic<bool> &stop,
                               std::vector<CBoardDevice> *changed, uint64_t *now) const
{
    std::unique_lock lock(m_lock);
    // The condition is tested before sleeping, so a change made between two calls is not missed.
    // With after 5 and the board at 7, it returns at once with the devices numbered 6 and 7 and
    // sets now to 7.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return stop.load() || m_nSequence > after; });
    *now = m_nSequence;
    if (changed)
        changed->clear();
    // A stop or a time-out without news ends here, with now set and the list empty.
    if (m_nSequence <= after)
        return false;
    if (!changed)
        return true;
    for (const CBoardDevice &device : m_devices) {
        if (device.nSequence > after)
            changed->push_back(device);
    }
    return true;
}

void CStatusBoard::Wake() const
{
    // Taking the lock keeps the wake-up from falling between a waiter's test of its stop flag and
    // its sleep, where it would be lost.
    std::lock_guard lock(m_lock);
    m_changed.notify_all();
}

uint64_t CStatusBoard::WaitUntilQuiet(uint64_t seen, int quietMs, int longestMs,
                                      const std::atomic<bool> &stop) const
{
    // Looked at once per quiet time rather than woken by every change: a round of a thousand
    // results then costs each live page a few wake-ups, not a thousand.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(longestMs);
    // With seen 5 and the board at 8, it starts from 8; if the first sleep ends at 12 and the
    // second still at 12, it returns 12.
    uint64_t last = std::max(seen, GetSequence());
    while (!stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        // The last sleep is cut to the time left, so steady changes cannot hold the caller much
        // beyond longestMs. The stop flag is looked at only between sleeps.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(quietMs), end - now));
        const uint64_t current = GetSequence();
        if (current == last)
            break;
        last = current;
    }
    return last;
}
