#include "platform/DurableFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// The temporary files live objects of this process are writing: never stale.
std::mutex g_liveLock;
std::set<std::string> g_live; // guarded by g_liveLock

void SetLive(const std::string &path, bool live)
{
    std::lock_guard lock(g_liveLock);
    if (live)
        g_live.insert(path);
    else
        g_live.erase(path);
}

bool IsLive(const std::string &path)
{
    std::lock_guard lock(g_liveLock);
    return g_live.count(path) != 0;
}

constexpr const char *TEMPORARY_MARK = ".saving-";
// mkostemp's random part.
constexpr std::size_t TEMPORARY_RANDOM_LENGTH = 6;

std::string DirectoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsRandomPart(const std::string &text)
{
    if (text.size() != TEMPORARY_RANDOM_LENGTH)
        return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

CDurableFile::CDurableFile(std::string target)
    : m_strTarget(std::move(target))
{}

CDurableFile::~CDurableFile()
{
    Discard();
}

std::string CDurableFile::Describe(const std::string &what, const std::string &path, int err)
{
    return what + " '" + path + "': " + std::strerror(err);
}

int CDurableFile::WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        data += written;
        size -= std::size_t(written);
    }
    return 1;
}

void CDurableFile::SyncDirectory(const std::string &path)
{
    const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string CDurableFile::TemporaryPrefix(const std::string &target)
{
    return target + TEMPORARY_MARK;
}

int CDurableFile::CreateTemporary(const std::string &target, std::string *name, std::string *error)
{
    std::string pattern = TemporaryPrefix(target) + std::string(TEMPORARY_RANDOM_LENGTH, 'X');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = Describe("cannot create a file beside", target, errno);
        return -1;
    }
    ::fchmod(fd, 0644);
    *name = pattern;
    return fd;
}

int CDurableFile::Write(const char *data, std::size_t size, std::string *error)
{
    Discard();
    std::string temporary;
    const int fd = CreateTemporary(m_strTarget, &temporary, error);
    if (fd < 0)
        return 0;
    m_strTemporary = temporary;
    SetLive(m_strTemporary, true);
    // The file keeps the permissions it had; a new one gets the usual ones.
    struct stat existing;
    if (::stat(m_strTarget.c_str(), &existing) == 0) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    // A full disk may show only at the sync or the close: each of them counts.
    int ok = WriteAll(fd, data, size);
    if (ok && ::fsync(fd) != 0)
        ok = 0;
    const int err = errno;
    if (::close(fd) != 0 && ok) {
        *error = Describe("cannot write", m_strTarget, errno);
        Discard();
        return 0;
    }
    if (!ok) {
        *error = Describe("cannot write", m_strTarget, err);
        Discard();
        return 0;
    }
    return 1;
}

int CDurableFile::Commit(std::string *error)
{
    if (m_strTemporary.empty()) {
        *error = Describe("cannot write", m_strTarget, EINVAL);
        return 0;
    }
    if (::rename(m_strTemporary.c_str(), m_strTarget.c_str()) != 0) {
        *error = Describe("cannot replace", m_strTarget, errno);
        Discard();
        return 0;
    }
    SetLive(m_strTemporary, false);
    m_strTemporary.clear();
    SyncDirectory(m_strTarget);
    return 1;
}

void CDurableFile::Discard()
{
    if (m_strTemporary.empty())
        return;
    ::unlink(m_strTemporary.c_str());
    SetLive(m_strTemporary, false);
    m_strTemporary.clear();
}

int CDurableFile::RemoveStaleTemporaries(const std::string &target)
{
    const std::string prefix = FileNameOf(TemporaryPrefix(target));
    DIR *folder = ::opendir(DirectoryOf(target).c_str());
    if (!folder)
        return 0;
    int removed = 0;
    const int folderFd = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(prefix))
            continue;
        std::string rest = name.substr(prefix.size());
        // A database copy leaves its journals beside it.
        for (const char *journal : {"-journal", "-wal", "-shm"}) {
            if (rest.ends_with(journal)) {
                rest.resize(rest.size() - std::strlen(journal));
                break;
            }
        }
        if (!IsRandomPart(rest) || IsLive(TemporaryPrefix(target) + rest))
            continue;
        struct stat info;
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(folder);
    return removed;
}

} // namespace Platform
