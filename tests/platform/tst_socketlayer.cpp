// The socket layer's wait and datagram exchange: a wait that signals keep interrupting still
// ends at its deadline, a zero deadline still looks once, and the exchange keeps only the
// peer's answer, cut or refused as the caller asks.

#include "platform/DatagramExchange.h"
#include "platform/DescriptorWait.h"
#include "platform/SocketError.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Platform;

namespace {

void IgnoreSignal(int) {}

// A UDP socket on 127.0.0.1 with a port of its own; -1 on failure.
int BoundSocket(uint16_t &port)
{
    // The address leaves its port at 0, so bind() picks a free one and getsockname() reads it
    // back.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Kept in network byte order, so it goes into a sockaddr_in without htons().
    port = address.sin_port;
    return fd;
}

// Answers the first request on fd with each of replies in turn, from sender (fd itself
// when sender is -1).
void Answer(int fd, int sender, const std::vector<QByteArray> &replies)
{
    // Bounded to 5 seconds so that joining this thread ends even when no request arrives.
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 5000) <= 0)
        return;
    char request[512];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    if (::recvfrom(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&from),
                   &fromLength) < 0)
        return;
    // The replies go to the address the request came from; only their source port changes when
    // sender is another socket.
    for (const QByteArray &reply : replies)
        ::sendto(sender >= 0 ? sender : fd, reply.constData(), size_t(reply.size()), 0,
                 reinterpret_cast<sockaddr *>(&from), fromLength);
}

} // namespace

class tst_SocketLayer : public QObject
{
    Q_OBJECT
private slots:
    void waitOutlastsSignals();
    void zeroDeadlineLooksOnce();
    void exchangeTakesOnlyThePeer_data();
    void exchangeTakesOnlyThePeer();
};

void tst_SocketLayer::waitOutlastsSignals()
{
    // Without SA_RESTART every signal cuts poll() short with EINTR.
    struct sigaction action
    {};
    // A handler is needed even though it does nothing: the default action of SIGUSR1 ends the
    // process.
    action.sa_handler = IgnoreSignal;
    struct sigaction previous
    {};
    QCOMPARE(sigaction(SIGUSR1, &action, &previous), 0);
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);

    std::atomic<bool> done{false};
    // Taken here, since inside the lambda it would name the interrupter itself.
    const pthread_t waiter = pthread_self();
    std::thread interrupter([&] {
        while (!done) {
            // One signal about every 10 ms makes some 30 interruptions in the 300 ms wait. A wait
            // that began its full time again after each would not end while they keep coming.
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QElapsedTimer timer;
    // Started before the deadline is made, so elapsed covers the whole wait; the check for 299
    // leaves a millisecond for rounding.
    timer.start();
    const CDeadline deadline(300);
    const int rc = WaitForDescriptor(pipeFds[0], POLLIN, deadline);
    const qint64 elapsed = timer.elapsed();
    // The interrupter has to end before the old action comes back, or a late signal would meet
    // that action. The checks wait until after the clean-up because a failing QCOMPARE returns at
    // once, and destroying an unjoined std::thread ends the process.
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    QCOMPARE(rc, 0);
    QVERIFY(deadline.HasPassed());
    QVERIFY2(elapsed >= 299, QByteArray::number(elapsed));
}

void tst_SocketLayer::zeroDeadlineLooksOnce()
{
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    QCOMPARE(WaitForDescriptor(pipeFds[0], POLLIN, CDeadline(0)), 0);
    QCOMPARE(::write(pipeFds[1], "x", 1), ssize_t(1));
    short revents = 0;
    // The time is already up, yet the waiting byte must still be reported.
    QCOMPARE(WaitForDescriptor(pipeFds[0], POLLIN, CDeadline(0), &revents), 1);
    QVERIFY(revents & POLLIN);
    // Nothing has read the byte, so even a wait without a deadline returns at once.
    QCOMPARE(WaitForDescriptor(pipeFds[0], POLLIN, CDeadline::Never(), &revents), 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

void tst_SocketLayer::exchangeTakesOnlyThePeer_data()
{
    QTest::addColumn<bool>("fromOtherPort");
    QTest::addColumn<bool>("refuseOversized");
    QTest::addColumn<QByteArray>("accepted"); // the accept test's wanted first octet, if any
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("reply");
    // The peer sends "no" then a reply longer than the eight octets of room.
    QTest::newRow("first datagram, cut to the room")
        << false << false << QByteArray() << int(DatagramResult::Received) << 0 << QByteArray("no");
    // "no" fails the test for "l" and is passed over; the 26 octets of the next reply are cut to
    // the first eight, "long rep".
    QTest::newRow("accept test skips to the long one, cut")
        << false << false << QByteArray("l") << int(DatagramResult::Received) << 0
        << QByteArray("long rep");
    QTest::newRow("long one refused") << false << true << QByteArray("l")
                                      << int(DatagramResult::Failed) << WSAEMSGSIZE << QByteArray();
    // Both replies reach the requesting socket but from the wrong port, so the exchange runs
    // through its 500 ms.
    QTest::newRow("another port is no answer: time-out")
        << true << false << QByteArray() << int(DatagramResult::Failed) << WSAEINTR << QByteArray();
}

void tst_SocketLayer::exchangeTakesOnlyThePeer()
{
    QFETCH(bool, fromOtherPort);
    QFETCH(bool, refuseOversized);
    QFETCH(QByteArray, accepted);
    QFETCH(int, result);
    QFETCH(int, error);
    QFETCH(QByteArray, reply);

    uint16_t peerPort = 0, otherPort = 0;
    const int peer = BoundSocket(peerPort);
    const int other = BoundSocket(otherPort);
    QVERIFY(peer >= 0 && other >= 0);
    // The peer is already bound, so a request sent before this thread runs waits in the socket's
    // queue.
    std::thread responder(Answer, peer, fromOtherPort ? other : -1,
                          std::vector<QByteArray>{"no", "long reply beyond the room"});

    // One buffer serves as request and reply: the single octet "q" goes out, then the answer
    // overwrites it.
    unsigned char buffer[8] = {'q'};
    DatagramRequest request;
    request.peer.sin_family = AF_INET;
    request.peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    request.peer.sin_port = peerPort;
    request.request = buffer;
    request.requestLength = 1;
    request.reply = buffer;
    request.replyRoom = int(sizeof buffer);
    request.timeoutMs = 500;
    request.refuseOversized = refuseOversized;
    // Without an accept test the peer's first datagram is taken, whatever it holds.
    if (!accepted.isEmpty())
        request.accept = [&accepted](const unsigned char *data, int length) {
            return length > 0 && data[0] == static_cast<unsigned char>(accepted[0]);
        };
    const DatagramOutcome outcome = ExchangeDatagram(request);
    // Joined before the sockets close, as the responder may still be sending on them.
    responder.join();
    ::close(peer);
    ::close(other);

    QCOMPARE(int(outcome.result), result);
    QCOMPARE(outcome.error, error);
    // A failure must show both in the outcome and as this thread's last error.
    if (error)
        QCOMPARE(GetLastSocketError(), error);
    // The buffer has no terminator, so replyLength sets how much is compared.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), outcome.replyLength), reply);
}

QTEST_GUILESS_MAIN(tst_SocketLayer)
#include "tst_socketlayer.moc"
