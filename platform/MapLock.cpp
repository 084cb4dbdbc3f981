#include "platform/MapLock.h"

#include "platform/DurableFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The lock file's text, three lines:
//   pid        decimal
//   host       gethostname()
//   what       free text, one line

namespace Platform {

namespace {

// Far above any holder's three lines.
constexpr std::size_t LOCK_FILE_MAX_SIZE = 4096;
// Tries before giving up when the file keeps being replaced under us.
constexpr int LOCK_ATTEMPTS = 8;

std::string OneLine(std::string text)
{
    for (char &c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

CLockHolder ReadHolder(int fd)
{
    CLockHolder holder;
    std::string text(LOCK_FILE_MAX_SIZE, '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? std::size_t(got) : 0);
    std::string lines[3];
    std::size_t start = 0;
    for (std::string &line : lines) {
        const std::size_t end = text.find('\n', start);
        line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    char *rest = nullptr;
    const long long pid = std::strtoll(lines[0].c_str(), &rest, 10);
    holder.nPid = rest && *rest == '\0' && pid > 0 ? pid : 0;
    holder.strHost = lines[1];
    holder.strWhat = lines[2];
    return holder;
}

// Still the file under the name: a holder may have removed it between our open and flock.
bool StillNamed(int fd, const std::string &path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

CMapLock::~CMapLock()
{
    Release();
}

std::string CMapLock::LockPathFor(const std::string &mapPath)
{
    return mapPath + ".lock";
}

std::string CMapLock::HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

std::string CMapLock::Describe(const CLockHolder &holder)
{
    std::string text = "process " + std::to_string(holder.nPid) + " on " +
                       (holder.strHost.empty() ? std::string("an unknown host") : holder.strHost);
    if (!holder.strWhat.empty())
        text += " (" + holder.strWhat + ")";
    return text;
}

CMapLock::Result CMapLock::Acquire(const std::string &mapPath, const std::string &what)
{
    Release();
    m_strLockPath = LockPathFor(mapPath);
    m_strError.clear();
    m_holder = {};
    const std::string host = HostName();
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        const int fd =
            ::open(m_strLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            m_strError = CDurableFile::Describe("cannot lock", mapPath, errno);
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            m_holder = ReadHolder(fd);
            ::close(fd);
            if (err == EWOULDBLOCK)
                return Result::Held;
            m_strError = CDurableFile::Describe("cannot lock", mapPath, err);
            return Result::Failed;
        }
        if (!StillNamed(fd, m_strLockPath)) {
            ::close(fd);
            continue;
        }
        // On this host a holder keeps its flock while it lives, so a free lock is stale
        // whatever pid it names (that number may belong to another process by now). A
        // network file system may not carry flock between hosts: a holder on another
        // host keeps the map.
        const CLockHolder previous = ReadHolder(fd);
        if (previous.nPid > 0 && !previous.strHost.empty() && previous.strHost != host) {
            m_holder = previous;
            ::close(fd);
            return Result::Held;
        }
        m_holder = CLockHolder{::getpid(), host, OneLine(what)};
        const std::string text = std::to_string(m_holder.nPid) + '\n' + m_holder.strHost + '\n' +
                                 m_holder.strWhat + '\n';
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
            m_strError = CDurableFile::Describe("cannot lock", mapPath, errno);
            ::close(fd);
            return Result::Failed;
        }
        ::fsync(fd);
        m_fd = fd;
        return Result::Acquired;
    }
    m_strError = CDurableFile::Describe("cannot lock", mapPath, EAGAIN);
    return Result::Failed;
}

void CMapLock::Swap(CMapLock &other)
{
    std::swap(m_strLockPath, other.m_strLockPath);
    std::swap(m_holder, other.m_holder);
    std::swap(m_strError, other.m_strError);
    std::swap(m_fd, other.m_fd);
}

void CMapLock::Release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked: a process waiting on this file sees it is gone and
    // opens the name again.
    ::unlink(m_strLockPath.c_str());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace Platform
