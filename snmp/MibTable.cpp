/*
 * Keeps names and their values in hashed buckets, where adding appends and lookup scans one bucket
 * for a live entry with the same name.
 */
#include "snmp/MibTable.h"

#include <cstring>

CMibTable::CMibTable() = default;

CMibTable::~CMibTable() = default;

int CMibTable::Hash(const char *name)
{
    // The characters summed as signed bytes, so names with high bytes may sum below zero.
    long sum = 0;
    for (const char *p = name; *p; ++p)
        sum += static_cast<signed char>(*p);
    // The remainder keeps the sum's sign, so -61 becomes bucket 939.
    const long bucket = sum % MIB_BUCKETS;
    return int(bucket < 0 ? bucket + MIB_BUCKETS : bucket);
}

void CMibTable::AddObjectData(const char *name, unsigned long value)
{
    if (!name)
        return;
    m_buckets[Hash(name)].push_back(CEntry{value, name, 1});
}

unsigned long CMibTable::FindObjectData(const char *name) const
{
    if (!name)
        return 0;
    for (const CEntry &entry : m_buckets[Hash(name)]) {
        if (entry.m_bLive && entry.m_strName == name)
            return entry.m_dwValue;
    }
    return 0;
}

void CMibTable::RemoveObj(const char *name)
{
    if (!name)
        return;
    // Clears every live duplicate; stopping at the first would let a later one be found again.
    for (CEntry &entry : m_buckets[Hash(name)]) {
        if (entry.m_bLive && entry.m_strName == name)
            entry.m_bLive = 0;
    }
}
