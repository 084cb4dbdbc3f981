#pragma once

#include <string>
#include <vector>

// The service catalogue: the text file services.ini in the program directory that lists the
// TCP services the user can pick from, one "%d,%s\r\n" line each. Lines are only ever
// appended. Plain file access, safe from any thread that owns its object.

struct CServiceCatalogEntry
{
    int m_nPort = 0;
    std::string m_strName;

    bool operator==(const CServiceCatalogEntry &) const = default;
};

// Characters of a line that are read; the rest of a longer line is dropped.
constexpr int SERVICE_CATALOG_MAX_LINE = 249;
constexpr const char *SERVICE_CATALOG_FILE = "services.ini";

class CServiceCatalog
{
public:
    // An empty path means services.ini in the program directory.
    explicit CServiceCatalog(std::string path = {});

    const std::string &GetPath() const { return m_strPath; }

    // Every entry in file order; a missing or unreadable file is an empty catalogue. Lines
    // without a comma are skipped.
    std::vector<CServiceCatalogEntry> ReadAll() const;
    // Appends one entry. A file that cannot be opened is ignored: the entry then lives only
    // in the caller's list.
    void Append(int port, const std::string &name) const;

    // services.ini where the running program reads it: the user's copy on an installed copy
    // when there is one, else the catalogue beside the programs or installed with them.
    static std::string DefaultPath();

private:
    bool m_bDefault = false;
    std::string m_strPath;
};

// One catalogue line (without its line end): 1 and the entry when it has a comma, else 0.
int ParseServiceCatalogLine(const std::string &line, CServiceCatalogEntry &entry);
