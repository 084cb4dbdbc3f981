/*
 * Resolves the /proc/self/exe link and cuts the path after its last slash; readlink() adds no
 * terminator, so the string is built from the returned length.
 */
#include "platform/ProgramDirectory.h"

#include <climits>
#include <unistd.h>

namespace Platform {

std::string ProgramDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return "./";
    std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string("./") : program.substr(0, slash + 1);
}

} // namespace Platform
