/*
 * Works out the database path that belongs to a map, and copies, removes and compares such files
 * on disk. Both copy functions take the same path: they fill a temporary file created for the
 * target, force it to disk and only then move it to the final name, so that name is not touched
 * while data is still being written. One refuses a target that exists, the other replaces it after
 * clearing its journals. Results are 1 or 0, with the reason in *error where a function takes one,
 * and no state is kept between calls.
 */
#include "history/HistoryFiles.h"

#include "platform/DurableFile.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Platform::CDurableFile;

namespace {

const auto Describe = &CDurableFile::Describe;
const auto SyncDirectory = &CDurableFile::SyncDirectory;
const auto CreateTemporary = &CDurableFile::CreateTemporary;
const auto WriteAll = &CDurableFile::WriteAll;

constexpr std::size_t COPY_BUFFER_SIZE = 64 * 1024;

int SyncFile(const std::string &path, std::string *error)
{
    // fsync flushes the file's data whichever descriptor wrote it, so a fresh one serves after the
    // engine has closed its own.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        *error = Describe("cannot write", path, errno);
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    ::close(fd);
    return 1;
}

// A relative name could be read as a URI ("file:..."); a "./" prefix never is.
std::string EngineName(const std::string &path)
{
    return path.starts_with('/') ? path : "./" + path;
}

// A file that is already absent counts as removed, so callers need not check which journals exist.
int RemoveIfThere(const std::string &path, std::string *error)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return 1;
    *error = Describe("cannot remove", path, errno);
    return 0;
}

} // namespace

std::string DatabasePathForMap(const std::string &mapPath)
{
    // Only a '.' in the file name counts: "/srv/maps.d/lan" must not become "/srv/maps.mdb".
    const std::size_t slash = mapPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = mapPath.rfind('.');
    std::string path = dot != std::string::npos && dot >= nameStart
                           ? mapPath.substr(0, dot) + ".mdb"
                           : mapPath + ".mdb";
    // A map that itself ends in .mdb would get its own path back: "net.mdb" becomes "net.mdb.mdb",
    // so the database can't land on the map.
    if (path == mapPath)
        path += ".mdb";
    return path;
}

int CopyFileExclusive(const std::string &from, const std::string &to, std::string *error)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = Describe("cannot read the template", from, errno);
        return 0;
    }
    std::string temporary;
    const int out = CreateTemporary(to, &temporary, error);
    if (out < 0) {
        ::close(in);
        return 0;
    }
    std::string buffer(COPY_BUFFER_SIZE, '\0');
    int ok = 1;
    for (;;) {
        // A read may return less than the buffer holds, so only the bytes received are written: a
        // 100,000-byte file usually arrives as 65,536, then 34,464, then 0 for the end.
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = Describe("cannot read the template", from, errno);
            ok = 0;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, buffer.data(), std::size_t(got))) {
            *error = Describe("cannot write", temporary, errno);
            ok = 0;
            break;
        }
    }
    ::close(in);
    // The data must be on disk before the name is, or a crash could leave the final name on an
    // empty or partial file.
    if (ok && ::fsync(out) != 0) {
        *error = Describe("cannot write", temporary, errno);
        ok = 0;
    }
    ::close(out);
    // The rename never replaces: whatever appeared under the name meanwhile is kept.
    if (ok &&
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved at once, because the calls below may overwrite errno.
        const int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // The file system cannot refuse; a hard link can.
            if (::link(temporary.c_str(), to.c_str()) != 0) {
                *error = Describe("cannot create", to, errno);
                ok = 0;
            }
        } else {
            *error = Describe("cannot create", to, err);
            ok = 0;
        }
    }
    ::unlink(temporary.c_str()); // gone already after a rename
    if (ok)
        SyncDirectory(to);
    return ok;
}

int CopyDatabaseFile(const std::string &from, const std::string &to, std::string *error)
{
    std::string temporary;
    const int fd = CreateTemporary(to, &temporary, error);
    if (fd < 0)
        return 0;
    ::close(fd);

    // The engine's own copy reads the rows that are still in the WAL, which a byte copy of
    // the file alone would lose.
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    // Without SQLITE_OPEN_CREATE a missing source fails here instead of being copied as a new
    // empty database.
    int rc = sqlite3_open_v2(EngineName(from).c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc =
            sqlite3_open_v2(EngineName(temporary).c_str(), &target, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
        if (backup) {
            sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup);
        } else {
            // When a backup cannot start, the engine leaves the error on the target connection.
            rc = sqlite3_errcode(target);
        }
    }
    if (rc != SQLITE_OK) {
        // The message comes from the connection that failed; with no handle at all, only the
        // code's general text is left.
        sqlite3 *failed = target && sqlite3_errcode(target) != SQLITE_OK ? target : source;
        *error = "cannot copy '" + from + "' to '" + to +
                 "': " + (failed ? sqlite3_errmsg(failed) : sqlite3_errstr(rc));
    }
    // Both connections are closed before the sync and the rename; closing a null handle does
    // nothing.
    sqlite3_close_v2(target);
    sqlite3_close_v2(source);
    int ok = rc == SQLITE_OK;
    if (ok)
        ok = SyncFile(temporary, error);
    // Journals of the file being replaced go first: a crash in between leaves the old file
    // without its WAL rather than the new file with a stranger's.
    if (ok)
        ok = RemoveDatabaseJournals(to, error);
    if (ok && ::rename(temporary.c_str(), to.c_str()) != 0) {
        *error = Describe("cannot replace", to, errno);
        ok = 0;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        ::unlink((temporary + "-journal").c_str());
        return 0;
    }
    SyncDirectory(to);
    return 1;
}

// Stops at the first file that cannot be removed, so after a 0 some journals may already be gone.
int RemoveDatabaseJournals(const std::string &path, std::string *error)
{
    return RemoveIfThere(path + "-wal", error) && RemoveIfThere(path + "-shm", error) &&
           RemoveIfThere(path + "-journal", error);
}

// The journals go before the database, so an interruption cannot leave a WAL behind for a later
// file of the same name to pick up.
int RemoveDatabaseFiles(const std::string &path, std::string *error)
{
    if (!RemoveDatabaseJournals(path, error) || !RemoveIfThere(path, error))
        return 0;
    SyncDirectory(path);
    return 1;
}

// lstat does not follow links, so a symbolic link whose target is missing still counts as
// existing.
int PathExists(const std::string &path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? 1 : 0;
}

// stat follows links, so a link and its target are the same file. Inode numbers repeat between
// file systems, hence the device is compared too; if either path cannot be examined, the answer is
// 0.
int SameFile(const std::string &a, const std::string &b)
{
    struct stat first, second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return 0;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino ? 1 : 0;
}
