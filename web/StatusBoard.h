#pragma once

#include "history/GraphLoader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the status page shows of one device: who it is, where its square is on the map's
// picture, its live state and the history items it has graphs of.
struct CBoardDevice
{
    std::string strName;
    std::string strAddress;
    int nMap = 0;
    int nDeviceId = 0;
    int nType = 0;
    uint32_t crStatus = 0x818181; // 0x00BBGGRR
    bool bUnreachable = false;
    std::time_t timeSince = 0; // 0: no change seen yet
    std::string strLastResponse;
    int64_t nRttMs = -1; // -1: no echo answered yet, or the last one was not
    // The host's square on the map picture, in its pixels; side is the image size drawn in
    // it (0 at zooms that draw no image).
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    int nImageSide = 0;
    std::vector<CGraphItem> items;
    // Where in the board's changes this state came in, and where the device was listed (its
    // name, place and items).
    uint64_t nSequence = 0;
    uint64_t nListed = 0;
};

// One monitored map: its names, its history database, and its picture as the canvas draws it.
struct CBoardMap
{
    std::string strTitle;
    std::string strMapPath;
    std::string strDatabasePath;
    std::string png;
    int nWidth = 0;
    int nHeight = 0;
    uint32_t crBackground = 0xFFFFFF;
    // Closed maps keep their index, so the indexes of the others stay, but are not shown.
    bool bClosed = false;
};

// The live state the web server shows, handed over from the monitor. The monitor writes on
// its own thread; the server's threads read copies. Every access holds the lock only to copy,
// so a slow page never holds up a poll result. Safe to call from any thread.
class CStatusBoard
{
public:
    // The map's index, which its devices name.
    int AddMap(const CBoardMap &map);
    void SetMapPicture(int map, std::string png, int width, int height);
    // The device images by type and side (32 or 16), as PNG files.
    void SetImage(int type, int side, std::string png);
    // The map was closed: it and its devices leave the page.
    void RemoveMap(int map);
    // Replaces every device of the map.
    void SetDevices(int map, std::vector<CBoardDevice> devices);
    // One device's new state, found by map and name; false when the board has no such device.
    // The live fields only: name, position and items stay.
    bool UpdateDevice(const CBoardDevice &device);

    // Every map ever added, by index; closed ones marked so.
    std::vector<CBoardMap> GetMaps(bool withPictures = false) const;
    bool GetMapPicture(int map, std::string *png) const;
    bool GetImage(int type, int side, std::string *png) const;
    std::vector<CBoardDevice> GetDevices() const;
    // The device of that name (on that map, or the first map that has one when map < 0).
    bool FindDevice(const std::string &name, int map, CBoardDevice *device) const;
    uint64_t GetSequence() const;

    // Waits until something changed after sequence after, up to timeoutMs or until stop is
    // set (Wake tells waiters to look at it). The devices that changed land in changed and
    // the board's sequence in *now (changed may be null: only whether and how far); false
    // when nothing changed.
    bool WaitChanges(uint64_t after, int timeoutMs, const std::atomic<bool> &stop,
                     std::vector<CBoardDevice> *changed, uint64_t *now) const;
    void Wake() const;
    // Waits while changes keep coming after seen: until none came for quietMs, at most
    // longestMs, or stop (seen at the next look, within quietMs). Returns the sequence then.
    uint64_t WaitUntilQuiet(uint64_t seen, int quietMs, int longestMs,
                            const std::atomic<bool> &stop) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<CBoardMap> m_maps;
    std::vector<CBoardDevice> m_devices;
    std::map<std::pair<int, int>, std::string> m_images;
    uint64_t m_nSequence = 0;
};
