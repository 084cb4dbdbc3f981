#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Who holds a map's lock: the process, its host and what it is ("Kastrel", "headless
// monitor").
struct CLockHolder
{
    int64_t nPid = 0;
    std::string strHost;
    std::string strWhat;
};

// The lock of one open map: a lock file beside it ("<map>.lock") that names its holder and
// stays locked (flock) for as long as the holder keeps it. A lock left by a process that
// has died is taken over; a holder on another host is never second-guessed. Lives on the
// thread that opens the map; one object per map it holds.
class CMapLock
{
public:
    enum class Result {
        Acquired, // this process holds the lock now
        Held,     // another live process holds it: GetHolder says which
        Failed,   // no lock file could be made (a read-only folder): GetErrorText says why
    };

    CMapLock() = default;
    ~CMapLock();
    CMapLock(const CMapLock &) = delete;
    CMapLock &operator=(const CMapLock &) = delete;

    // Takes the lock of the map at mapPath for this process, saying what holds it; a lock
    // already held by this object is released first.
    Result Acquire(const std::string &mapPath, const std::string &what);
    // Gives the lock up and removes the lock file. Safe when nothing is held.
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // Exchanges what the two objects hold.
    void Swap(CMapLock &other);

    // After Held: the other holder. After Acquired: this process.
    const CLockHolder &GetHolder() const { return m_holder; }
    const std::string &GetErrorText() const { return m_strError; }
    const std::string &GetLockPath() const { return m_strLockPath; }

    // The lock file of the map at mapPath.
    static std::string LockPathFor(const std::string &mapPath);
    // This machine's host name.
    static std::string HostName();
    // "process 1234 on host (Kastrel)".
    static std::string Describe(const CLockHolder &holder);

private:
    std::string m_strLockPath;
    CLockHolder m_holder;
    std::string m_strError;
    int m_fd = -1;
};

} // namespace Platform
