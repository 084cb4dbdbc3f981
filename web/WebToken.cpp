/*
 * Keeps one random access token in a file and compares what clients present with it. LoadOrCreate
 * returns the stored token when it has the right form, and otherwise makes a new one and puts it
 * in place by renaming, so clients holding an earlier token must be given the new one.
 */
#include "web/WebToken.h"

#include "platform/Registry.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only lower-case digits count, as NewToken writes them; a file edited to upper case is replaced
// by a new token.
bool IsToken(const std::string &text)
{
    return text.size() == 2 * CWebToken::TOKEN_BYTES &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string NewToken()
{
    // The system generator reads the kernel's random source.
    static constexpr char HEX[] = "0123456789abcdef";
    std::string token;
    for (size_t i = 0; i < CWebToken::TOKEN_BYTES; ++i) {
        // One value from 0 to 255 gives two digits, high half first: 167 becomes "a7".
        const quint32 byte = QRandomGenerator::system()->bounded(256u);
        token += HEX[byte >> 4];
        token += HEX[byte & 15];
    }
    return token;
}

bool ReadToken(const std::string &path, std::string *token)
{
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Nobody but the user may read it.
    struct stat info{};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077))
        fchmod(fd, S_IRUSR | S_IWUSR);
    // Two characters more than a token leave room for a line ending, and a longer run of digits
    // still shows as too long for IsToken.
    char text[2 * CWebToken::TOKEN_BYTES + 2];
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    if (n <= 0)
        return false;
    std::string read(text, size_t(n));
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r'))
        read.pop_back();
    *token = read;
    return true;
}

} // namespace

std::string CWebToken::FilePath(const std::string &folder)
{
    return (folder.empty() ? Platform::CRegistry::HiveDirectory() : folder) + "/" + FILE_NAME;
}

std::string CWebToken::LoadOrCreate(const std::string &folder, std::string *error)
{
    const std::string path = FilePath(folder);
    std::string token;
    if (ReadToken(path, &token) && IsToken(token))
        return token;

    const std::string dir = folder.empty() ? Platform::CRegistry::HiveDirectory() : folder;
    // The result is not checked: the folder usually exists, and if it cannot be made the open
    // below fails and reports it.
    mkdir(dir.c_str(), 0700);
    token = NewToken();
    // Written beside and renamed over, so a reader never sees half a token.
    const std::string temporary = path + ".new";
    // A file left by an interrupted run would make O_EXCL fail each time.
    unlink(temporary.c_str());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return {};
    }
    const std::string line = token + "\n";
    // Flushed before the rename, so that the final name does not come to stand for contents not
    // yet on disk.
    const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size()) &&
                         fsync(fd) == 0;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return {};
    }
    return token;
}

bool CWebToken::Matches(std::string_view given, std::string_view token)
{
    if (token.empty() || given.size() != token.size())
        return false;
    // Differences are gathered over the whole length with no early exit. An empty token has
    // already been turned away, so it matches nothing, not even an empty text.
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}
