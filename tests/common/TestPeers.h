#pragma once

#include <QString>

// The peers the test driver (scripts/run-tests.sh) starts before ctest runs, named by the
// environment it passes down. A test that needs a peer skips with a clear message when the
// driver did not start it (a developer running one test program by hand).
namespace TestPeers {

// Address of the SNMP agent on UDP port 161 (read community "public", write "private"),
// empty when none runs.
QString SnmpAgent();
// Address of the DNS server on UDP port 53 that answers the PTR of 127.0.0.1.
QString DnsServer();
// True when the tests may create network namespaces (root in the driver's namespace).
bool CanUseNamespaces();

} // namespace TestPeers

#define REQUIRE_PEER(address, what)                                                                \
    do {                                                                                           \
        if ((address).isEmpty())                                                                   \
            QSKIP(what " is not running: run the tests through scripts/run-tests.sh");             \
    } while (0)
