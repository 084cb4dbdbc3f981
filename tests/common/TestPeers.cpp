/*
 * Answers what the surroundings of a test run offer, from environment variables, the effective
 * user and the installed locales; nothing is cached, so each call reads the current state.
 */
#include "TestPeers.h"

#include <QtGlobal>

#include <clocale>
#include <string>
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

bool InCi()
{
    const QByteArray ci = qgetenv("CI");
    // An unset or empty CI, "0" and "false" in any letter case mean no CI; other values, such as
    // "1" or "true", mean CI.
    return !ci.isEmpty() && ci != "0" && ci.toLower() != "false";
}

const char *DecimalCommaLocale()
{
    static const char *const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    // Trying a locale must not change the one in effect.
    const char *current = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the setlocale calls below may overwrite the string that current points to.
    const std::string saved = current ? current : "C";
    const char *found = nullptr;
    for (const char *name : names) {
        if (std::setlocale(LC_NUMERIC, name)) {
            found = name;
            break;
        }
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    return found;
}

bool CanUseNamespaces()
{
    // Being root is not enough: the variable has to be set as well, whatever its value.
    return geteuid() == 0 && qEnvironmentVariableIsSet("KORRIMAT_TEST_NETNS");
}

} // namespace TestPeers
