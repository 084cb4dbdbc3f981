/*
 * Clears capabilities of the calling thread with raw capget and capset calls, and raises them
 * again on destruction if the clearing succeeded. Both go through Set, which acts on the current
 * thread, so the object must die on the thread that made it.
 */
#include "tests/common/DroppedCapabilities.h"

#include <cstdint>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

CDroppedCapabilities::CDroppedCapabilities(std::initializer_list<int> capabilities,
                                           bool permittedToo)
    : m_bPermittedToo(permittedToo)
{
    for (const int capability : capabilities) {
        if (m_nCount < int(sizeof m_capabilities / sizeof m_capabilities[0]))
            m_capabilities[m_nCount++] = capability;
    }
    m_bChanged = Set(false);
}

CDroppedCapabilities::~CDroppedCapabilities()
{
    if (m_bChanged)
        Set(true);
}

bool CDroppedCapabilities::Set(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int i = 0; i < m_nCount; ++i) {
        const int capability = m_capabilities[i];
        const uint32_t bit = 1u << (capability % 32);
        // Each word holds 32 capabilities: 38 is bit 6 of data[1].
        auto &set = data[capability / 32];
        // Masked because capset refuses effective bits that are not permitted.
        set.effective = on ? (set.effective | (bit & set.permitted)) : (set.effective & ~bit);
        if (!on && m_bPermittedToo)
            set.permitted &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}
