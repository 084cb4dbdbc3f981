#pragma once

#include "tests/common/TestPeers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <netinet/in.h>

// Three test hosts in network namespaces of their own, made by the test and removed again by
// the destructor (also when a test fails):
//
//     host A 10.o.1.2 ---- 10.o.1.1 router R 10.o.2.1 ---- 10.o.2.2 host B
//
// R forwards between the two links and answers 10.o.9.0/24 with "host unreachable" (ICMP 3/1)
// and 10.o.7.0/24 with "administratively prohibited" (3/13), from an nftables reject in
// front of unreachable and prohibit routes; A and B route 10.o.0.0/16 through R and know no
// other network. R sends its ICMP errors without rate limit, so tests may probe as fast as
// they like. o is the second octet, 199 unless the caller chooses another one.
//
// The namespaces are named after the process id and the caller's suffix (kt<pid>-<suffix>-a,
// -r, -b), so test programs running at the same time never meet; a test program that
// crashes leaves them behind for `ip netns del`. The calling thread can enter one of the
// namespaces (threads it starts afterwards inherit it) and leave it again.
class CTestNetwork
{
public:
    enum class Node { A, R, B };

    static constexpr int DEFAULT_SECOND_OCTET = 199;
    // The addresses with the default second octet.
    static constexpr const char *HOST_A = "10.199.1.2";
    static constexpr const char *ROUTER = "10.199.1.1";
    static constexpr const char *ROUTER_B_SIDE = "10.199.2.1";
    static constexpr const char *HOST_B = "10.199.2.2";
    static constexpr const char *UNREACHABLE = "10.199.9.9";
    static constexpr const char *PROHIBITED = "10.199.7.7";

    // suffix: letters, digits and '-' that tell this program's namespaces apart (short: it
    // becomes part of the namespace names).
    explicit CTestNetwork(const QString &suffix = QString(),
                          int secondOctet = DEFAULT_SECOND_OCTET);
    ~CTestNetwork();
    CTestNetwork(const CTestNetwork &) = delete;
    CTestNetwork &operator=(const CTestNetwork &) = delete;

    // Builds the three namespaces, links and routes. Returns false with the failing
    // command and its output in error; what was built is removed again.
    bool Create(QString *error = nullptr);
    // Leaves an entered namespace and removes every namespace. Safe to call twice.
    void Destroy();
    bool IsCreated() const { return m_bCreated; }

    // Moves the calling thread into the node's namespace; Leave() returns it to the
    // namespace it was in before the first Enter().
    bool Enter(Node node = Node::A, QString *error = nullptr);
    void Leave();

    // B drops the echo requests it receives (true) or answers them again (false).
    bool SetEchoSilent(bool silent, QString *error = nullptr);
    // B drops TCP connection requests to the port, so connecting to it times out.
    bool DropTcpSyn(int port, QString *error = nullptr);
    // Removes every filter SetEchoSilent() and DropTcpSyn() added.
    bool ClearFilters(QString *error = nullptr);
    // Lets every group open unprivileged ICMP datagram sockets in the node's namespace.
    bool AllowUnprivilegedPing(Node node, QString *error = nullptr);
    // Runs a program inside the node's namespace (ip netns exec), without a shell; input is
    // written to its standard input.
    bool RunIn(Node node, const QString &program, const QStringList &arguments,
               QString *error = nullptr, const QByteArray &input = QByteArray());

    QString NamespaceName(Node node) const;
    int SecondOctet() const { return m_nSecondOctet; }
    QString HostA() const { return Address(1, 2); }
    QString Router() const { return Address(1, 1); }
    QString RouterBSide() const { return Address(2, 1); }
    QString HostB() const { return Address(2, 2); }
    QString Unreachable() const { return Address(9, 9); }
    QString Prohibited() const { return Address(7, 7); }

    // A socket address for a dotted IPv4 address (port 0 unless given).
    static sockaddr_in SocketAddress(const QString &dotted, int port = 0);

private:
    QString Address(int third, int fourth) const;
    bool Ip(const QStringList &arguments, QString *error, const QByteArray &input = QByteArray());
    bool WriteFilters(QString *error);

    QString m_strPrefix;
    int m_nSecondOctet;
    bool m_bCreated = false;
    bool m_bEchoSilent = false;
    QList<int> m_droppedPorts;
    int m_nSavedNamespace = -1;
};

// Builds the test network in a test function or initTestCase(); skips when this run may not
// make network namespaces and fails when building them fails.
#define REQUIRE_TEST_NETWORK(network)                                                              \
    do {                                                                                           \
        REQUIRE_PROVIDED(TestPeers::CanUseNamespaces(),                                            \
                         "network namespaces are not available: run the tests as root through "    \
                         "scripts/run-tests.sh");                                                  \
        QString networkError_;                                                                     \
        if (!(network).IsCreated() && !(network).Create(&networkError_))                           \
            QFAIL(qPrintable(networkError_));                                                      \
    } while (0)
