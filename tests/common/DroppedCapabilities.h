#pragma once

#include <initializer_list>

// Takes capabilities out of this thread's effective set for as long as it lives (threads it
// starts meanwhile inherit that), so that root meets the checks an ordinary user meets: a
// read-only folder (CAP_DAC_OVERRIDE), no raw sockets (CAP_NET_RAW). With permittedToo they
// leave the permitted set as well, so that nothing can raise them again: that lasts for the
// rest of the thread's life.
class CDroppedCapabilities
{
public:
    explicit CDroppedCapabilities(std::initializer_list<int> capabilities,
                                  bool permittedToo = false);
    ~CDroppedCapabilities();
    CDroppedCapabilities(const CDroppedCapabilities &) = delete;
    CDroppedCapabilities &operator=(const CDroppedCapabilities &) = delete;

    bool IsChanged() const { return m_bChanged; }

private:
    bool Set(bool on);

    int m_capabilities[8] = {};
    int m_nCount = 0;
    bool m_bPermittedToo = false;
    bool m_bChanged = false;
};
