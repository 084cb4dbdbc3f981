#pragma once

#include <QString>

// The peers the test driver (scripts/run-tests.sh) starts before ctest runs, named by the
// environment it passes down. A test that needs a peer, a tool or a locale that the install
// step provides, or root, skips with a clear message when it is missing (a developer running
// one test program by hand) - except in CI (CI set in the environment), where the same test
// fails: a green CI run means every such test ran.
namespace TestPeers {

// True when the environment says the tests run in CI.
bool InCi();
// A locale with a decimal comma (de_DE.UTF-8, which the install step generates, or another
// one), or nullptr when none is installed.
const char *DecimalCommaLocale();

// Address of the SNMP agent on UDP port 161 (read community "public", write "private"),
// empty when none runs.
QString SnmpAgent();
// Address of the DNS server on UDP port 53 that answers the PTR of 127.0.0.1.
QString DnsServer();
// True when the tests may create network namespaces (root in the driver's namespace).
bool CanUseNamespaces();

} // namespace TestPeers

// Skips (fails in CI) with message, a text literal saying what is missing, unless condition
// holds.
#define REQUIRE_PROVIDED(condition, message)                                                       \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (TestPeers::InCi())                                                                 \
                QFAIL(message " (CI runs every test: the install step and the driver provide "     \
                              "it)");                                                              \
            QSKIP(message);                                                                        \
        }                                                                                          \
    } while (0)

#define REQUIRE_PEER(address, what)                                                                \
    REQUIRE_PROVIDED(!(address).isEmpty(),                                                         \
                     what " is not running: run the tests through scripts/run-tests.sh")
