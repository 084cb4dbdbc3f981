#pragma once

#include "snmp/VarnothExport.h"

#include <array>
#include <string>
#include <vector>

constexpr int MIB_BUCKETS = 1000;

// Maps the names of the MIB tree to their nodes. Entries are only ever appended: removing a
// name clears its live flag, and the first live entry of a name is the one found.
class VARNOTH_EXPORT CMibTable
{
public:
    CMibTable();
    ~CMibTable();
    CMibTable(const CMibTable &) = delete;
    CMibTable &operator=(const CMibTable &) = delete;

    void AddObjectData(const char *name, unsigned long value);
    // 0 when no live entry has the name.
    unsigned long FindObjectData(const char *name) const;
    void RemoveObj(const char *name);

private:
    struct CEntry
    {
        unsigned long m_dwValue;
        std::string m_strName;
        int m_bLive;
    };

    static int Hash(const char *name);

    std::array<std::vector<CEntry>, MIB_BUCKETS> m_buckets;
};
