#include "monitor/ServiceCatalog.h"

#include "platform/ProgramDirectory.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool IsTrailingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

int ParseServiceCatalogLine(const std::string &line, CServiceCatalogEntry &entry)
{
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos)
        return 0;
    // The leading decimal number (blanks before it are allowed); anything else reads as 0.
    const long port = std::strtol(line.c_str(), nullptr, 10);
    if (port > INT_MAX)
        entry.m_nPort = INT_MAX;
    else if (port < INT_MIN)
        entry.m_nPort = INT_MIN;
    else
        entry.m_nPort = static_cast<int>(port);
    std::size_t end = line.size();
    while (end > comma + 1 && IsTrailingSpace(line[end - 1]))
        --end;
    entry.m_strName = line.substr(comma + 1, end - comma - 1);
    return 1;
}

CServiceCatalog::CServiceCatalog(std::string path)
    : m_bDefault(path.empty())
    , m_strPath(path.empty() ? DefaultPath() : std::move(path))
{}

std::string CServiceCatalog::DefaultPath()
{
    return Platform::CProgramLayout::Current().ReadPath(SERVICE_CATALOG_FILE);
}

std::vector<CServiceCatalogEntry> CServiceCatalog::ReadAll() const
{
    std::vector<CServiceCatalogEntry> entries;
    FilePtr file(std::fopen((m_bDefault ? DefaultPath() : m_strPath).c_str(), "rb"));
    if (!file)
        return entries;
    std::string line;
    bool overlong = false;
    int c;
    auto finishLine = [&] {
        CServiceCatalogEntry entry;
        if (ParseServiceCatalogLine(line, entry))
            entries.push_back(std::move(entry));
        line.clear();
        overlong = false;
    };
    while ((c = std::fgetc(file.get())) != EOF) {
        if (c == '\n') {
            finishLine();
            continue;
        }
        // Only the first characters of a long line count; its rest never turns into an
        // entry of its own.
        if (line.size() < SERVICE_CATALOG_MAX_LINE && !overlong)
            line.push_back(static_cast<char>(c));
        else
            overlong = true;
    }
    if (!line.empty())
        finishLine();
    return entries;
}

void CServiceCatalog::Append(int port, const std::string &name) const
{
    // A line break inside the name would add lines of its own to the file.
    const std::string oneLine = name.substr(0, name.find_first_of("\r\n"));
    // An installed copy's catalogue is read-only: the user's copy takes the new line.
    const std::string path =
        m_bDefault ? Platform::CProgramLayout::Current().WritePath(SERVICE_CATALOG_FILE) : m_strPath;
    FilePtr file(std::fopen(path.c_str(), "a+b"));
    if (!file)
        return;
    // A last line without its line end would swallow the new entry.
    const bool unfinished =
        std::fseek(file.get(), -1, SEEK_END) == 0 && std::fgetc(file.get()) != '\n';
    std::fseek(file.get(), 0, SEEK_END); // between reading and writing
    if (unfinished)
        std::fputs("\r\n", file.get());
    std::fprintf(file.get(), "%d,%s\r\n", port, oneLine.c_str());
}
