#pragma once

#include <QString>
#include <QStringList>

// A chain of routers in network namespaces of its own, made by the test and removed by the
// destructor (also when a test fails):
//
//     this machine 10.o.1.2 -- 10.o.1.1 R1 10.o.2.1 -- 10.o.2.2 R2 10.o.3.1 -- 10.o.3.2 far
//
// "This machine" is a namespace too, which the calling thread enters (threads it starts
// afterwards inherit it). Both routers send their ICMP errors without rate limit. o is the
// second octet, 197 by default. Namespaces are named after the process id and a suffix.
class CTraceChain
{
public:
    enum class Node { Here, R1, R2, Far };

    explicit CTraceChain(const QString &suffix, int secondOctet = 197);
    ~CTraceChain();
    CTraceChain(const CTraceChain &) = delete;
    CTraceChain &operator=(const CTraceChain &) = delete;

    bool Create(QString *error);
    void Destroy();
    bool Enter(QString *error);
    void Leave();

    // The router drops the time-exceeded reports it would send (true) or sends them again.
    bool SetSilent(Node router, bool silent, QString *error);
    // Runs a program in a node's namespace, without a shell; output gets its standard output.
    bool RunIn(Node node, const QString &program, const QStringList &arguments, QString *error,
               QByteArray *output = nullptr, const QByteArray &input = QByteArray());

    QString Name(Node node) const;
    QString Here() const { return Address(1, 2); }
    QString Router1() const { return Address(1, 1); }
    // The address R2 answers from towards this machine.
    QString Router2() const { return Address(2, 2); }
    QString Far() const { return Address(3, 2); }

private:
    QString Address(int third, int fourth) const;

    QString m_strPrefix;
    int m_nSecondOctet;
    bool m_bCreated = false;
    int m_nSavedNamespace = -1;
};
