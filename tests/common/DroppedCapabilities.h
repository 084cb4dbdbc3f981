#pragma once

#include <initializer_list>

// Takes capabilities out of this thread's effective set for as long as it lives (threads it
// starts meanwhile inherit that), so that root meets the checks an ordinary user meets: a
// read-only folder (CAP_DAC_OVERRIDE), no raw sockets (CAP_NET_RAW).
class CDroppedCapabilities
{
public:
    explicit CDroppedCapabilities(std::initializer_list<int> capabilities);
    ~CDroppedCapabilities();
    CDroppedCapabilities(const CDroppedCapabilities &) = delete;
    CDroppedCapabilities &operator=(const CDroppedCapabilities &) = delete;

    bool IsChanged() const { return m_bChanged; }

private:
    bool Set(bool on);

    int m_capabilities[8] = {};
    int m_nCount = 0;
    bool m_bChanged = false;
};
