#include "platform/NetRawCapability.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// CAP_NET_RAW is below 32, so it lives in the first of the two capability words.
bool ReadCaps(__user_cap_header_struct &header, __user_cap_data_struct (&data)[2])
{
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetEffective(bool on)
{
    __user_cap_header_struct header;
    __user_cap_data_struct data[2] = {};
    if (!ReadCaps(header, data))
        return false;
    const unsigned bit = 1u << CAP_NET_RAW;
    if (on && !(data[0].permitted & bit))
        return false;
    if (on == bool(data[0].effective & bit))
        return false;
    data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

CRaisedNetRaw::CRaisedNetRaw()
    : m_bRaised(SetEffective(true))
{}

CRaisedNetRaw::~CRaisedNetRaw()
{
    if (m_bRaised)
        SetEffective(false);
}

} // namespace Platform
