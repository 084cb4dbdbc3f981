/*
 * Checks the mapping of errno values and resolver codes to Winsock-numbered errors, the text made
 * from such a number, and the last error kept for each thread. The mapping and text tests take
 * their rows from the matching _data slot, which Qt Test runs first, so a new case needs only a
 * new row.
 */
#include "platform/SocketError.h"

#include <QTest>
#include <cerrno>
#include <netdb.h>
#include <thread>

using namespace Platform;

class tst_SocketError : public QObject
{
    Q_OBJECT
private slots:
    void errnoMapping_data();
    void errnoMapping();
    void text_data();
    void text();
    void lastErrorIsPerThread();
    void resolverErrors();
};

void tst_SocketError::errnoMapping_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << ECONNREFUSED << 10061;
    QTest::newRow("would block") << EWOULDBLOCK << 10035;
    QTest::newRow("interrupted") << EINTR << 10004;
    QTest::newRow("host unreachable") << EHOSTUNREACH << 10065;
    QTest::newRow("timed out") << ETIMEDOUT << 10060;
    QTest::newRow("address in use") << EADDRINUSE << 10048;
}

void tst_SocketError::errnoMapping()
{
    QFETCH(int, err);
    QFETCH(int, code);
    QCOMPARE(SocketErrorFromErrno(err), code);
}

void tst_SocketError::text_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("refused") << 10061 << QByteArray("Error10061: Connection refused\r\n");
    // The datagram exchange reports a wait that ran out as this same code, WSAEINTR, hence the
    // row's name.
    QTest::newRow("time-out") << 10004 << QByteArray("Error10004: Interrupted function call\r\n");
    QTest::newRow("resolver") << 11004
                              << QByteArray("Error11004: Valid name, no data record of requested type\r\n");
    QTest::newRow("unknown") << 4711 << QByteArray("Error4711: Unspecified error\r\n");
}

void tst_SocketError::text()
{
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    char buffer[500];
    // Both formatters must give the same bytes, trailing CR LF included.
    QCOMPARE(QByteArray(GetSocketErrorText(code, buffer)), text);
    QCOMPARE(QByteArray::fromStdString(FormatSocketError(code)), text);
}

void tst_SocketError::lastErrorIsPerThread()
{
    SetLastSocketError(10061);
    int other = -1;
    std::thread t([&] {
        SetLastSocketError(10004);
        other = GetLastSocketError();
    });
    // The join makes the write to other visible here. Were the error shared between threads, the
    // last check would read 10004 instead of 10061.
    t.join();
    QCOMPARE(other, 10004);
    QCOMPARE(GetLastSocketError(), 10061);
}

void tst_SocketError::resolverErrors()
{
    QCOMPARE(SocketErrorFromResolver(EAI_NONAME), 11001);
    QCOMPARE(SocketErrorFromResolver(EAI_AGAIN), 11002);
    QCOMPARE(SocketErrorFromResolver(EAI_FAIL), 11003);
}

QTEST_GUILESS_MAIN(tst_SocketError)
#include "tst_socketerror.moc"
