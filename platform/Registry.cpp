/*
 * Stores settings in one REGEDIT4 text file per registry root and serves typed reads and changes
 * on them. Reads go through Query, which keeps a parsed copy in a shared per-hive state and parses
 * the file again when its identity, size or time differs. Changes go through Change, which takes a
 * lock file, then the hive's mutex, compares the bytes on disk with the cache, edits a copy and
 * renames a new file into place. A file that cannot be used reads as an empty hive and refuses
 * changes. A missing machine hive is answered from a built one.
 */
#include "platform/Registry.h"

#include "platform/LinuxSystemHive.h"
#include "platform/PlatformLog.h"
#include "platform/RegFile.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

// How long a change waits for another process to finish its own. A holder that dies releases
// the lock with its descriptor, so a lock is never left stale; only a hung holder makes this
// run out.
constexpr auto REG_LOCK_WAIT = std::chrono::seconds(10);
// The pause between lock attempts doubles from the first value up to the maximum: 1, 2, 4, 8, 16,
// then 20 ms for the rest of the wait.
constexpr auto REG_LOCK_POLL_FIRST = std::chrono::milliseconds(1);
constexpr auto REG_LOCK_POLL_MAX = std::chrono::milliseconds(20);
constexpr int REG_MAX_REPORTED_PROBLEMS = 20;
// Bytes asked of each read(). A file of 150000 bytes typically takes reads of 65536, 65536 and
// 18928, then one that returns 0 and ends the loop.
constexpr size_t REG_READ_CHUNK = 64 * 1024;

// A file time as stat() reports it and futimens() takes it.
using FileTime = decltype(std::declval<struct stat>().st_mtim);

// What stat() tells of one version of a hive file. It serves two purposes: deciding whether the
// cached parse still fits, and carrying the mode and owner over to the file that replaces it.
struct FileId
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    FileTime mtime{};
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;

    // Mode and owner are left out on purpose: they do not affect the content, so a chmod alone
    // does not force a new parse. The inode matters because each write renames a fresh file over
    // the old one.
    bool operator==(const FileId &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileId IdOf(const struct stat &st)
{
    FileId id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.mode = st.st_mode;
    id.uid = st.st_uid;
    id.gid = st.st_gid;
    return id;
}

// One per hive. The mutex guards the cache; a change takes the lock file before it, so a
// thread waiting for another process never holds up this process's readers.
struct HiveState
{
    std::mutex mutex;
    // True only while path, id, bytes and file together describe one version of the hive; the
    // other fields must not be relied on when it is false.
    bool cached = false;
    std::string path;
    FileId id;
    // The exact content that file was parsed from or serialised to. Change compares it with the
    // disk, which catches an edit that kept both size and time.
    std::string bytes;
    CRegFile file;
    std::string lastProblem; // a broken file is reported once, not on every read
};

// The states live for the whole process, and the language makes their first construction safe
// between threads. Everything but CurrentUser shares the second slot, matching the choice in
// RootName.
HiveState &State(RegHive hive)
{
    static HiveState states[2];
    return states[hive == RegHive::CurrentUser ? 0 : 1];
}

const char *RootName(RegHive hive)
{
    return hive == RegHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string HivePath(RegHive hive)
{
    return CRegistry::HiveDirectory() + '/' + RootName(hive) + ".reg";
}

// Turns a caller's key into the full path CRegFile expects. Outer backslashes are dropped, so
// "\Software\X\" becomes "HKEY_CURRENT_USER\Software\X"; an empty key, or one of backslashes only,
// means the root itself. The false result comes from NormaliseKey, and full must not be used then.
bool FullKey(RegHive hive, const std::string &key, std::string &full)
{
    size_t b = 0;
    size_t e = key.size();
    while (b < e && key[b] == '\\')
        ++b;
    while (e > b && key[e - 1] == '\\')
        --e;
    full = RootName(hive);
    if (e > b)
        full += '\\' + key.substr(b, e - b);
    return CRegFile::NormaliseKey(full);
}

std::string ErrnoText(int err)
{
    return std::strerror(err);
}

enum class Load { Missing, Unchanged, Read, Unusable };

// Reads the hive file. With a trusted id an unchanged stat answers Unchanged without reading;
// changes never trust it and compare the bytes instead.
Load ReadHiveFile(const std::string &path, const HiveState &state, bool trustId, FileId &id,
                  std::string &bytes, std::string &why)
{
    // The caller must hold state.mutex, since the cache fields are read here. bytes must arrive
    // empty, because the read loop appends to it; why is filled only for Unusable.
    struct stat st;
    // The common case, a setting read again from an unchanged file, costs one stat().
    if (trustId && state.cached && state.path == path && ::stat(path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && IdOf(st) == state.id) {
        id = state.id;
        return Load::Unchanged;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the regular file test below
    // then turns it away. Checking the descriptor rather than the path ensures that the file
    // tested is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Load::Missing;
        why = "cannot be read: " + ErrnoText(errno);
        return Load::Unusable;
    }
    Load result = Load::Read;
    if (::fstat(fd, &st) != 0) {
        why = "cannot be read: " + ErrnoText(errno);
        result = Load::Unusable;
    } else if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        result = Load::Unusable;
    } else if (size_t(st.st_size) > REG_MAX_FILE_SIZE) {
        why = "is larger than " + std::to_string(REG_MAX_FILE_SIZE) + " bytes";
        result = Load::Unusable;
    } else {
        id = IdOf(st);
        // Catches a file that came to match the cache only after the stat() above, when another
        // thread or process was replacing it.
        if (trustId && state.cached && state.path == path && state.id == id)
            result = Load::Unchanged;
    }
    while (result == Load::Read) {
        const size_t have = bytes.size();
        // The size from fstat() is no more than a first check, as the file may grow while it is
        // read. A file of exactly the limit still passes: the next read returns 0 before this test
        // runs again.
        if (have > REG_MAX_FILE_SIZE) {
            why = "is larger than " + std::to_string(REG_MAX_FILE_SIZE) + " bytes";
            result = Load::Unusable;
            break;
        }
        bytes.resize(have + REG_READ_CHUNK);
        const ssize_t n = ::read(fd, bytes.data() + have, REG_READ_CHUNK);
        if (n < 0 && errno == EINTR) {
            bytes.resize(have);
            continue;
        }
        if (n < 0) {
            why = "cannot be read: " + ErrnoText(errno);
            result = Load::Unusable;
        }
        // Cuts the buffer back to what arrived, also after an error or at the end, so bytes holds
        // no padding zeros from the resize.
        bytes.resize(have + size_t(std::max<ssize_t>(n, 0)));
        if (n <= 0)
            break;
    }
    ::close(fd);
    // Either byte order mark, FF FE or FE FF, marks the file as unusable. That way a change
    // refuses it, instead of parsing it as unreadable lines and writing it back with new ones
    // added.
    if (result == Load::Read && bytes.size() >= 2 &&
        ((uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ||
         (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF))) {
        why = "is UTF-16 text, not REGEDIT4";
        result = Load::Unusable;
    }
    return result;
}

// Repeats of the same message are dropped until Adopt, a missing file or a successful write clears
// lastProblem; a different problem is logged at once.
void Report(HiveState &state, const std::string &path, const std::string &why)
{
    const std::string message = path + ' ' + why;
    if (message == state.lastProblem)
        return;
    state.lastProblem = message;
    qCWarning(lcPlatform, "Registry file %s; it is left as it is", message.c_str());
}

// Parses bytes and makes them the cached version; the caller holds the mutex. Lines not understood
// are logged up to the limit: with 25 problems, 20 are listed and the next pass of the loop
// reports 5 more and stops.
void Adopt(HiveState &state, const std::string &path, const FileId &id, std::string bytes)
{
    std::vector<CRegFile::Problem> problems;
    state.file = CRegFile::Parse(bytes, &problems);
    int reported = 0;
    for (const CRegFile::Problem &p : problems) {
        if (++reported > REG_MAX_REPORTED_PROBLEMS) {
            qCWarning(lcPlatform, "Registry file %s: %d more lines not understood", path.c_str(),
                      int(problems.size()) - REG_MAX_REPORTED_PROBLEMS);
            break;
        }
        qCWarning(lcPlatform, "Registry file %s line %d: %s; the line is kept as it is",
                  path.c_str(), p.line, p.what.c_str());
    }
    state.cached = true;
    state.path = path;
    state.id = id;
    state.bytes = std::move(bytes);
    state.lastProblem.clear();
}

// Runs f on the current hive with the mutex held. f must therefore copy out what it needs and must
// not call back into the registry for the same hive, as the mutex is not recursive. All branches
// must give f's result the same type, because the return type is deduced.
template<typename F>
auto Query(RegHive hive, F f)
{
    HiveState &state = State(hive);
    std::lock_guard lock(state.mutex);
    const std::string path = HivePath(hive);
    FileId id;
    std::string bytes;
    std::string why;
    switch (ReadHiveFile(path, state, true, id, bytes, why)) {
    case Load::Unchanged:
        break;
    case Load::Read:
        Adopt(state, path, id, std::move(bytes));
        break;
    case Load::Missing:
        // Neither the built hive nor the empty one is cached, so each read checks for the file
        // again and picks it up as soon as it exists.
        state.cached = false;
        state.lastProblem.clear();
        if (hive == RegHive::LocalMachine)
            return f(CLinuxSystemHive::Build());
        return f(CRegFile());
    case Load::Unusable:
        state.cached = false;
        Report(state, path, why);
        return f(CRegFile());
    }
    return f(state.file);
}

// Creates each level in turn, as mkdir() makes only the last one. For "/home/u/.config" it tries
// "/home", "/home/u" and the full path; starting at 1 skips the leading slash. Levels that exist
// are accepted, and new ones are open to their owner alone.
bool MakeDirectory(const std::string &dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/')
            continue;
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            qCWarning(lcPlatform, "Cannot create the registry folder %s: %s", part.c_str(),
                      std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Holds the side file's lock for a change. flock() belongs to the open file, so the kernel
// releases it when its holder ends in any way.
class CHiveLock
{
public:
    // The lock sits on a side file because a write replaces the hive's inode, and a lock on the
    // old inode would not stop whoever opens the new one. Each object opens its own descriptor, so
    // flock() also keeps threads of this process apart. Callers must test IsLocked.
    explicit CHiveLock(const std::string &path)
    {
        // Readable by all, so a lock file left by another user (root) can still be locked
        // through a read-only descriptor.
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            qCWarning(lcPlatform, "Cannot open the registry lock %s: %s", path.c_str(),
                      std::strerror(errno));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + REG_LOCK_WAIT;
        auto pause = REG_LOCK_POLL_FIRST;
        // LOCK_NB turns the wait into polling, since a blocking flock() has no time limit. Only a
        // held lock or an interrupted call is tried again; other errors give up at once.
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                qCWarning(lcPlatform, "Cannot lock the registry lock %s: %s", path.c_str(),
                          errno == EWOULDBLOCK ? "another process holds it" : std::strerror(errno));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            std::this_thread::sleep_for(pause);
            pause =
                std::min(pause * 2, std::chrono::duration_cast<decltype(pause)>(REG_LOCK_POLL_MAX));
        }
        m_locked = true;
    }
    ~CHiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also releases the lock
    }
    CHiveLock(const CHiveLock &) = delete;
    CHiveLock &operator=(const CHiveLock &) = delete;
    bool IsLocked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

bool Later(const FileTime &a, const FileTime &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Writes a temporary file beside the hive and renames it over the hive, so every reader sees
// either the old or the new file whole.
bool WriteAtomically(const std::string &dir, const std::string &path, const std::string &data,
                     const FileId *old)
{
    // The temporary file shares the hive's directory so that rename() stays within one file
    // system, which it needs to be atomic. mkostemp() replaces the X characters in temp itself.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        qCWarning(lcPlatform, "Cannot write the registry file %s: %s", path.c_str(),
                  std::strerror(errno));
        return false;
    }
    const char *failed = nullptr;
    int err = 0;
    // Keeps the first failure with its errno; later steps are skipped or may fail as a
    // consequence, and must not hide the cause.
    const auto fail = [&](const char *step) {
        if (!failed) {
            failed = step;
            err = errno;
        }
    };
    if (::fchmod(fd, old ? (old->mode & 07777) : 0600) != 0)
        fail("fchmod");
    // Root changing a user's settings must leave them the user's.
    if (old && ::geteuid() == 0 && ::fchown(fd, old->uid, old->gid) != 0)
        fail("fchown");
    for (size_t done = 0; !failed && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as a failure too, otherwise the loop could spin without progress.
        if (n <= 0)
            fail("write");
        else
            done += size_t(n);
    }
    if (!failed) {
        // Each version gets a later time than the last, even within one clock tick, so a
        // cache that compares times can never take a new file for the one it holds.
        FileTime times[2];
        // The access time is left alone; its tv_sec is ignored with UTIME_OMIT and set only to
        // leave nothing uninitialised.
        times[0].tv_nsec = UTIME_OMIT;
        times[0].tv_sec = 0;
        ::clock_gettime(CLOCK_REALTIME, &times[1]);
        // When the clock is not past the old time, the new time is the old one plus a nanosecond,
        // with carry: 100 s and 999999999 ns becomes 101 s and 0 ns. This also holds when the
        // clock was set back.
        if (old && !Later(times[1], old->mtime)) {
            times[1] = old->mtime;
            if (++times[1].tv_nsec >= 1000000000) {
                times[1].tv_nsec = 0;
                ++times[1].tv_sec;
            }
        }
        if (::futimens(fd, times) != 0)
            fail("futimens");
    }
    // The data must reach the disk before the rename, or a crash could leave the hive's name on an
    // incomplete file.
    if (!failed && ::fsync(fd) != 0)
        fail("fsync");
    if (::close(fd) != 0)
        fail("close");
    if (!failed && ::rename(temp.c_str(), path.c_str()) != 0)
        fail("rename");
    if (failed) {
        ::unlink(temp.c_str());
        qCWarning(lcPlatform, "Cannot write the registry file %s (%s): %s", path.c_str(), failed,
                  std::strerror(err));
        return false;
    }
    // The rename itself must survive a crash too.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here the new file is already in place, so a folder that cannot be opened or synced does
    // not turn the result into a failure.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Applies change to the current hive under the lock and writes it when it reports a change.
template<typename F>
bool Change(RegHive hive, F change)
{
    const std::string dir = CRegistry::HiveDirectory();
    const std::string path = dir + '/' + RootName(hive) + ".reg";
    if (!MakeDirectory(dir))
        return false;
    CHiveLock fileLock(path + ".lock");
    if (!fileLock.IsLocked())
        return false;

    // Declared after fileLock, so the mutex is released first and the lock file last.
    HiveState &state = State(hive);
    std::lock_guard lock(state.mutex);
    FileId id;
    std::string bytes;
    std::string why;
    // A copy to edit: if the write fails, state.file still matches what is on disk.
    CRegFile file;
    bool existed = true;
    switch (ReadHiveFile(path, state, false, id, bytes, why)) {
    case Load::Unchanged:
    case Load::Read:
        // Equal bytes allow the earlier parse to be reused; then only the id needs refreshing, for
        // instance after the file was touched.
        if (!state.cached || state.path != path || state.bytes != bytes)
            Adopt(state, path, id, std::move(bytes));
        state.id = id;
        file = state.file;
        break;
    case Load::Missing:
        existed = false;
        state.cached = false;
        // The first change to a missing machine hive starts from the built content, so the file
        // written holds all of it and not just the changed value.
        if (hive == RegHive::LocalMachine)
            file = CLinuxSystemHive::Build();
        break;
    case Load::Unusable:
        state.cached = false;
        Report(state, path, why);
        qCWarning(lcPlatform, "Registry file %s is not changed", path.c_str());
        return false;
    }

    // Nothing to change counts as success, and no file is written. Callers that must tell the two
    // apart, such as DeleteValue, keep their own flag.
    if (!change(file))
        return true;
    std::string data = file.Serialize();
    // The same limit as for reading, so a change cannot leave behind a file that the next read
    // would refuse.
    if (data.size() > REG_MAX_FILE_SIZE) {
        qCWarning(lcPlatform, "Registry file %s would grow past %zu bytes; not changed",
                  path.c_str(), REG_MAX_FILE_SIZE);
        return false;
    }
    if (!WriteAtomically(dir, path, data, existed ? &id : nullptr))
        return false;
    struct stat st;
    // The id is taken from the renamed file while the lock is still held. If that fails, the
    // change has still been stored, so the answer stays true and the next read simply loads the
    // file anew.
    if (::stat(path.c_str(), &st) != 0) {
        state.cached = false;
        return true;
    }
    state.cached = true;
    state.path = path;
    state.id = IdOf(st);
    state.bytes = std::move(data);
    state.file = std::move(file);
    state.lastProblem.clear();
    return true;
}

bool IsValidString(const std::string &text)
{
    return text.find('\0') == std::string::npos;
}

// Hands the value to take only if it exists with exactly the wanted type. Otherwise take is not
// called, so a caller's output variable keeps what it held and may be preset to a default.
template<typename T>
bool GetTyped(RegHive hive, const std::string &key, const std::string &name, RegType type, T &&take)
{
    std::string full;
    if (!FullKey(hive, key, full))
        return false;
    RegValue value;
    const bool found =
        Query(hive, [&](const CRegFile &file) { return file.GetValue(full, name, value); });
    if (!found || value.type != type)
        return false;
    take(value);
    return true;
}

// Key and name are checked before Change, so a bad one creates neither folder nor lock file.
bool SetTyped(RegHive hive, const std::string &key, const std::string &name, const RegValue &value)
{
    std::string full;
    if (!FullKey(hive, key, full) || !CRegFile::IsValidValueName(name)) {
        qCWarning(lcPlatform, "Registry key \"%s\" or value name \"%s\" cannot be stored",
                  key.c_str(), name.c_str());
        return false;
    }
    return Change(hive, [&](CRegFile &file) { return file.SetValue(full, name, value); });
}

} // namespace

std::string CRegistry::HiveDirectory()
{
    std::string base = qgetenv("XDG_CONFIG_HOME").toStdString();
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (base.empty() || base[0] != '/') {
        std::string home = qgetenv("HOME").toStdString();
        if (home.empty()) {
            struct passwd pw;
            struct passwd *found = nullptr;
            char buffer[4096];
            // pw_dir points into buffer, so it is copied to home before the buffer goes out of
            // scope.
            if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
                home = found->pw_dir;
        }
        base = home + "/.config";
    }
    // Trailing slashes go, but a lone "/" stays and is handled below: "/cfg//" gives
    // "/cfg/Korrimat" and "/" gives "/Korrimat", not "//Korrimat".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return (base == "/" ? std::string() : base) + "/Korrimat";
}

bool CRegistry::GetDword(RegHive hive, const std::string &key, const std::string &name,
                         uint32_t &value)
{
    return GetTyped(hive, key, name, RegType::Dword, [&](const RegValue &v) { value = v.dword; });
}

bool CRegistry::GetString(RegHive hive, const std::string &key, const std::string &name,
                          std::string &value)
{
    return GetTyped(hive, key, name, RegType::String, [&](const RegValue &v) { value = v.text; });
}

bool CRegistry::GetStringList(RegHive hive, const std::string &key, const std::string &name,
                              std::vector<std::string> &value)
{
    return GetTyped(hive, key, name, RegType::StringList,
                    [&](const RegValue &v) { value = v.list; });
}

bool CRegistry::SetDword(RegHive hive, const std::string &key, const std::string &name,
                         uint32_t value)
{
    return SetTyped(hive, key, name, RegValue::Dword(value));
}

bool CRegistry::SetString(RegHive hive, const std::string &key, const std::string &name,
                          const std::string &value)
{
    if (!IsValidString(value)) {
        qCWarning(lcPlatform, "Registry value \"%s\" holds a NUL byte; not stored", name.c_str());
        return false;
    }
    return SetTyped(hive, key, name, RegValue::String(value));
}

bool CRegistry::SetStringList(RegHive hive, const std::string &key, const std::string &name,
                              const std::vector<std::string> &value)
{
    // The whole list is checked before anything is stored, so one bad string rejects it all. An
    // empty list passes.
    for (const std::string &s : value) {
        // An empty string would end the list early when it is read back.
        if (s.empty() || !IsValidString(s)) {
            qCWarning(lcPlatform,
                      "Registry list \"%s\" holds an empty string or a NUL byte; "
                      "not stored",
                      name.c_str());
            return false;
        }
    }
    return SetTyped(hive, key, name, RegValue::StringList(value));
}

// True only if the value was there and its removal reached the file; a missing value and a failed
// write both give false.
bool CRegistry::DeleteValue(RegHive hive, const std::string &key, const std::string &name)
{
    std::string full;
    if (!FullKey(hive, key, full))
        return false;
    bool deleted = false;
    const bool ok = Change(hive, [&](CRegFile &file) {
        deleted = file.DeleteValue(full, name);
        return deleted;
    });
    return ok && deleted;
}

bool CRegistry::KeyExists(RegHive hive, const std::string &key)
{
    std::string full;
    if (!FullKey(hive, key, full))
        return false;
    return Query(hive, [&](const CRegFile &file) { return file.KeyExists(full); });
}

// Also returns true when the key needed no adding, since Change treats an unchanged hive as
// success.
bool CRegistry::CreateKey(RegHive hive, const std::string &key)
{
    std::string full;
    if (!FullKey(hive, key, full)) {
        qCWarning(lcPlatform, "Registry key \"%s\" cannot be stored", key.c_str());
        return false;
    }
    return Change(hive, [&](CRegFile &file) { return file.CreateKey(full); });
}

std::vector<std::string> CRegistry::EnumKeys(RegHive hive, const std::string &key)
{
    std::string full;
    if (!FullKey(hive, key, full))
        return {};
    return Query(hive, [&](const CRegFile &file) { return file.EnumKeys(full); });
}

std::vector<std::string> CRegistry::EnumValueNames(RegHive hive, const std::string &key)
{
    std::string full;
    if (!FullKey(hive, key, full))
        return {};
    return Query(hive, [&](const CRegFile &file) { return file.EnumValueNames(full); });
}

} // namespace Platform
