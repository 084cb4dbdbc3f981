#include "TestPeers.h"

#include <QtGlobal>
#include <unistd.h>

namespace TestPeers {

QString SnmpAgent()
{
    return qEnvironmentVariable("KORRIMAT_TEST_SNMPD");
}

QString DnsServer()
{
    return qEnvironmentVariable("KORRIMAT_TEST_DNS");
}

bool CanUseNamespaces()
{
    return geteuid() == 0 && qEnvironmentVariableIsSet("KORRIMAT_TEST_NETNS");
}

} // namespace TestPeers
