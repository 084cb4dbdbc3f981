#pragma once

#include "platform/Archive.h"
#include "platform/BulkPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

constexpr size_t SNMP_OID_ROOM = 500;
constexpr size_t SNMP_NAME_ROOM = 500;
constexpr size_t SNMP_VALUE_ROOM = 1024;

// Data modes of an SNMP object.
constexpr int32_t SNMP_MODE_ABSOLUTE = 0;
constexpr int32_t SNMP_MODE_CHANGE = 1;
constexpr int32_t SNMP_MODE_RATE = 2;

constexpr float SNMP_DEFAULT_MINIMUM = -1.0f;
constexpr float SNMP_DEFAULT_MAXIMUM = 10000000.0f;

// One SNMP object polled for a device. A plain block without pointers: copied with a byte
// copy, created and freed whole. The texts are always zero-terminated.
struct CSnmpObjectEntry
{
    char szOid[SNMP_OID_ROOM] = {};
    char szName[SNMP_NAME_ROOM] = {};
    int32_t m_nNotifyCondition = 0;
    int32_t m_nNotifyMethods = 0;
    float fMinimum = SNMP_DEFAULT_MINIMUM;
    float fMaximum = SNMP_DEFAULT_MAXIMUM;
    int32_t nDataMode = SNMP_MODE_ABSOLUTE;
    time32 timePrevSample = 0;
    char szPrevValue[SNMP_VALUE_ROOM] = {};
    int32_t bAlarmLatched = 0;

    // A map holds thousands, each 2 kB: they come from a pool of their own.
    static void *operator new(std::size_t size) { return Platform::BulkNew(size); }
    static void operator delete(void *block, std::size_t size)
    {
        Platform::BulkDelete(block, size);
    }
};

static_assert(std::is_trivially_copyable_v<CSnmpObjectEntry>);
static_assert(sizeof(CSnmpObjectEntry) == 500 + 500 + 6 * 4 + 1024 + 4);

// The user's settings of one SNMP object as the property sheet hands them around: six
// 32-bit words. The first belongs to the holder (the property sheet keys a row's
// description by it) and is ignored by the device.
struct CSnmpObjectSettings
{
    uint32_t m_dwHolder = 0;
    int32_t m_nNotifyCondition = 0;
    int32_t m_nNotifyMethods = 0;
    float fMinimum = SNMP_DEFAULT_MINIMUM;
    float fMaximum = SNMP_DEFAULT_MAXIMUM;
    int32_t nDataMode = SNMP_MODE_ABSOLUTE;
};

static_assert(sizeof(CSnmpObjectSettings) == 6 * 4);

// Copies text into a fixed field of room bytes, cut to room - 1 and zero-terminated.
template<size_t room>
inline void CopyToField(char (&field)[room], std::string_view text)
{
    const size_t n = text.size() < room - 1 ? text.size() : room - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}
