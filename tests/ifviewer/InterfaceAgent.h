#pragma once

#include "snmp/SnmpSecurity.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// An SNMP agent (net-snmp's snmpd) with several interfaces, in a network namespace of the
// test's own: lo, two ifb devices and the inner end of a veth pair whose outer end stays in
// the caller's namespace.
//
//     this namespace 10.196.n.1 (ktv<pid>n) ---- (kt-in) 10.196.n.2 namespace kt<pid>-ifn
//                                                        snmpd on 10.196.n.2:161
//
// n tells the test programs apart that run at the same time. The destructor stops the agent
// and removes the namespace and the link, also when a test fails.
class CInterfaceAgent
{
public:
    static constexpr const char *COMMUNITY = "public";
    static constexpr const char *INNER_LINK = "kt-in";

    // The extra configuration of VersionLimitedConfig: a community the agent answers in
    // version 2c alone (v1 turned off for it) and a version 3 user (SHA-256, AES, authPriv).
    static constexpr const char *V2C_ONLY_COMMUNITY = "kt-v2only";
    static constexpr const char *V3_USER = "kt-v3user";
    static constexpr const char *V3_AUTH_PASS = "kt-v3user-auth-pass";
    static constexpr const char *V3_PRIV_PASS = "kt-v3user-priv-pass";

    explicit CInterfaceAgent(int n);
    ~CInterfaceAgent();
    CInterfaceAgent(const CInterfaceAgent &) = delete;
    CInterfaceAgent &operator=(const CInterfaceAgent &) = delete;

    // Builds the namespace and starts the agent with extra configuration lines; false with
    // the failing command in error.
    bool Start(const QString &extraConfig = QString(), QString *error = nullptr);
    void Destroy();

    QString VersionLimitedConfig() const;
    // The settings that reach the agent through those lines: version 2c with
    // V2C_ONLY_COMMUNITY, or version 3 as V3_USER.
    static CSnmpSecurity V2cOnlySecurity();
    static CSnmpSecurity V3UserSecurity();
    // net-snmp's tools' options for the same ("-v 2c -c ..." or "-v 3 -l authPriv ...").
    static QStringList NetSnmpOptions(const CSnmpSecurity &security);

    QString Address() const;
    QString Namespace() const;

    // ip link set <link> up/down inside the namespace.
    bool SetLink(const QString &link, bool up, QString *error = nullptr);
    // Stops (SIGSTOP) or resumes the agent: a stopped agent answers nothing.
    void Pause(bool pause);
    // "snmpget -v1 -On" of one object: the line after "= ", empty on failure.
    QString SnmpGet(const QString &oid) const;
    // The identifiers and values "snmpgetnext -v1 -On" gives for each object, in order.
    QStringList SnmpGetNext(const QStringList &oids) const;

    // Every row of ifOperStatus reads up (1), as the agent answers now.
    bool AllLinksUp() const;

    // Whether this run may build namespaces (root and the test driver's namespace).
    static bool Available();

private:
    bool Run(const QStringList &arguments, QString *error) const;

    int m_n;
    bool m_bCreated = false;
    QString m_strDir;
    QProcess m_agent;
};

// Skips when namespaces are out of reach, but fails under CI, where every peer must run.
#define REQUIRE_INTERFACE_AGENT(agent, config)                                                     \
    do {                                                                                           \
        if (!CInterfaceAgent::Available()) {                                                       \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL("network namespaces are not available");                                     \
            QSKIP("network namespaces are not available: run the tests through "                   \
                  "scripts/test-session.sh as root");                                              \
        }                                                                                          \
        QString agentError_;                                                                       \
        if (!(agent).Start((config), &agentError_))                                                \
            QFAIL(qPrintable(agentError_));                                                        \
    } while (0)
