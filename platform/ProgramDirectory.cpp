#include "platform/ProgramDirectory.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr const char *INSTALLED_DATA = "../share/korrimat/";
constexpr const char *USER_FOLDER = "Korrimat/";
// The file whose presence beside the programs marks a self-contained build folder.
constexpr const char *DATA_MARK = "mib.txt";

bool IsFile(const std::string &path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string WithSlash(std::string dir)
{
    if (!dir.empty() && !dir.ends_with('/'))
        dir += '/';
    return dir;
}

std::string UserDataFolder()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/')
        return WithSlash(xdg) + USER_FOLDER;
    const char *home = std::getenv("HOME");
    if (home && *home)
        return WithSlash(home) + ".local/share/" + USER_FOLDER;
    return {};
}

} // namespace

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

CProgramLayout CProgramLayout::For(const std::string &programDir)
{
    CProgramLayout layout;
    layout.strProgramDir = WithSlash(programDir);
    layout.strDataDir = layout.strProgramDir;
    layout.strUserDir = layout.strProgramDir;
    const std::string installed = layout.strProgramDir + INSTALLED_DATA;
    if (!IsFile(layout.strProgramDir + DATA_MARK) && IsFile(installed + DATA_MARK)) {
        std::error_code error;
        const fs::path data = fs::weakly_canonical(installed, error);
        layout.strDataDir = WithSlash(error ? installed : data.string());
        layout.strUserDir = UserDataFolder();
        layout.bInstalled = !layout.strUserDir.empty();
        if (!layout.bInstalled)
            layout.strUserDir = layout.strDataDir;
    }
    return layout;
}

const CProgramLayout &CProgramLayout::Current()
{
    static const CProgramLayout layout = For(ProgramDirectory());
    return layout;
}

std::string CProgramLayout::ReadPath(const std::string &name) const
{
    if (bInstalled && IsFile(strUserDir + name))
        return strUserDir + name;
    return strDataDir + name;
}

std::string CProgramLayout::WritePath(const std::string &name) const
{
    const std::string path = strUserDir + name;
    if (!bInstalled)
        return path;
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error)
        return {};
    // The user's copy starts as the installed default, so a change adds to what was there.
    if (!fs::exists(path, error) && IsFile(strDataDir + name))
        fs::copy_file(strDataDir + name, path, error);
    return path;
}

std::string CProgramLayout::ProgramPath(const std::string &name) const
{
    const std::string spelt = strProgramDir + name;
    if (access(spelt.c_str(), X_OK) == 0)
        return spelt;
    std::string lower = name;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return strProgramDir + lower;
}

std::string WritableProgramDirectory()
{
    const CProgramLayout &layout = CProgramLayout::Current();
    if (layout.bInstalled) {
        std::error_code error;
        fs::create_directories(layout.strUserDir, error);
    }
    return layout.strUserDir;
}

std::string FindProgramFile(const std::string &directory, const std::string &name)
{
    // The user's folder of an installed copy holds only what the user changed; the rest is
    // read from the installed defaults. Any other folder is taken as it is.
    const CProgramLayout &layout = CProgramLayout::Current();
    if (layout.bInstalled && WithSlash(directory) == layout.strUserDir)
        return layout.ReadPath(name);
    return WithSlash(directory) + name;
}

} // namespace Platform
