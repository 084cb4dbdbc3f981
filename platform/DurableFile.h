#pragma once

#include <cstddef>
#include <string>

namespace Platform {

// A file replaced whole or not at all: the new contents go to a temporary file beside the
// target ("<target>.saving-XXXXXX"), are synced, and only Commit renames them over the
// target. Dropped without a commit, the temporary file goes. Failures name the system's
// reason ("No space left on device"). Lives on the thread that writes.
class CDurableFile
{
public:
    explicit CDurableFile(std::string target);
    ~CDurableFile();
    CDurableFile(const CDurableFile &) = delete;
    CDurableFile &operator=(const CDurableFile &) = delete;

    // Writes size octets of data to a new temporary file and syncs it; 1 when all of it
    // is on the disk. A second call starts over.
    int Write(const char *data, std::size_t size, std::string *error);
    // Renames the written temporary file over the target and syncs the folder.
    int Commit(std::string *error);
    // Removes the temporary file, when there is one.
    void Discard();

    const std::string &GetTarget() const { return m_strTarget; }
    const std::string &GetTemporaryPath() const { return m_strTemporary; }

    // The temporary names beside target start with this.
    static std::string TemporaryPrefix(const std::string &target);
    // Makes a new empty temporary file beside target, its name in *name; the descriptor, or
    // -1 with the reason in *error.
    static int CreateTemporary(const std::string &target, std::string *name, std::string *error);
    // Removes the temporary files a killed save left beside target (and their journals).
    // Returns how many went.
    static int RemoveStaleTemporaries(const std::string &target);
    // "what 'path': reason" with the system's text for err.
    static std::string Describe(const std::string &what, const std::string &path, int err);
    // Writes all size octets of data to fd (again after an interruption); 0 with errno set.
    static int WriteAll(int fd, const char *data, std::size_t size);
    // Makes a rename in the folder of path survive a system crash.
    static void SyncDirectory(const std::string &path);

private:
    std::string m_strTarget;
    std::string m_strTemporary;
};

} // namespace Platform
