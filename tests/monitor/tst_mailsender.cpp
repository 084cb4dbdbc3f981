/*
 * Drives CMailSender over real sockets and checks what arrives: replies are read from a local
 * socket pair, whole mails go to Python SMTP scripts on the loopback. The registry is first
 * redirected into a temporary directory and one sink started for the whole run; before each test
 * the sink's directory is emptied and m_transport reset. A test calls SendMail on a bounded thread
 * and reads the JSON files the sink leaves. The last two tests start sender objects instead, which
 * take their addresses from the registry. Host name and time zone outlive a test, so one that
 * changes them puts them back.
 */
#include "monitor/MailSender.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "tests/common/ScriptPeer.h"
#include "tests/common/TestPeers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Platform;

namespace {

// Hostname and Domain under this key make up the name the tests expect in HELO and in place of %s
// in the sender.
const char *const TCPIP_KEY = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
// Short enough that every faulty server gives up quickly, long enough for a loaded machine.
constexpr int TEST_REPLY_TIMEOUT_MS = 1500;
// A call that has not returned after this is hanging.
constexpr int HANG_LIMIT_MS = 30000;

// Runs SendMail on a thread of its own so that a hang fails the test instead of stopping it.
bool SendMailBounded(const std::string &to, const std::string &from, const std::string &subject,
                     const std::string &server, const std::string &body, int &result,
                     const CMailTransport &transport)
{
    // Held by a shared_ptr that the thread copies, so a SendMail that returns after the limit
    // still writes into live memory. The lambda copies the strings and the transport for the same
    // reason.
    struct Outcome
    {
        std::atomic<bool> done{false};
        std::atomic<int> result{-1};
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([=] {
        // The result is stored before done is set; a caller that sees done therefore sees the
        // final result too.
        outcome->result = CMailSender::SendMail(to, from, subject, server, body, transport);
        outcome->done = true;
    }).detach();
    // The thread is detached and cannot be joined with a limit, so its end is polled every 10 ms.
    QDeadlineTimer limit(HANG_LIMIT_MS);
    while (!outcome->done && !limit.hasExpired())
        QThread::msleep(10);
    // After a time-out this is still the initial -1, which none of the tests expects from
    // SendMail.
    result = outcome->result;
    return outcome->done;
}

// The test's own server scripts lie beside this file.
QString Script(const char *name)
{
    // The macro must expand to a string literal, because it is joined with the slash at compile
    // time.
    return QStringLiteral(KORRIMAT_MAIL_SCRIPTS "/") + QLatin1String(name);
}

// A connected pair of non-blocking stream sockets, closed when it goes.
class CSocketPair
{
public:
    // Entries of -1 are skipped, so an Open that failed, or an object holding only one descriptor
    // as in connectionRefused, is cleaned up correctly.
    ~CSocketPair()
    {
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    // SOCK_NONBLOCK applies to both ends; a test that wants a blocking peer has to clear the flag
    // on its own end.
    bool Open() { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, m_fds) == 0; }

    // By convention here, index 0 goes to the connection under test and index 1 is the peer that
    // the test plays.
    int m_fds[2] = {-1, -1};
};

// A value that is missing or is no array gives an empty list, so the comparison with the expected
// recipients fails instead of the conversion.
QStringList ToStringList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// A null tz removes the variable, which is different from setting it to an empty text. tzset then
// makes the C library read it again; without that call the old zone could stay in use.
void SetTimeZone(const char *tz)
{
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the test of the same name, and init runs again before each row of it.
class tst_MailSender : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readReply_data();
    void readReply();
    void sendAllWaitsForTheReader();
    void sendAllGivesUpOnAStuckReader();

    void localHostName_data();
    void localHostName();

    void envelopeAndHeaders_data();
    void envelopeAndHeaders();
    void dateHeader_data();
    void dateHeader();
    void dotTransparency_data();
    void dotTransparency();
    void noInjection_data();
    void noInjection();
    void serverMustBeDottedAddress_data();
    void serverMustBeDottedAddress();
    void faultyServer_data();
    void faultyServer();
    void connectionRefused();
    void defaultPortIs25();

    void threadDeliversAndFreesItself();
    void oneSenderPerServer_data();
    void oneSenderPerServer();

private:
    // The messages the sink has written so far, oldest first.
    QList<QJsonObject> Messages() const;
    // Sends one mail through the sink and returns the one message it received.
    bool SendThroughSink(const std::string &to, const std::string &from, const std::string &subject,
                         const std::string &body, QJsonObject &message);

    // Declared before m_sink: members are destroyed in reverse order, so the directory is removed
    // only after the sink object is gone.
    QTemporaryDir m_dir;
    QString m_strMailDir;
    // One sink serves the whole run. Its port is read by init for every test and by
    // oneSenderPerServer for its silent listener.
    CScriptPeer m_sink;
    // How the test's mails go out: set by init, changed by a test.
    CMailTransport m_transport;
};

void tst_MailSender::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The registry of these tests alone; the local machine hive is a file of ours, so the
    // host name never comes from this computer's own settings.
    qputenv("XDG_CONFIG_HOME", QDir(m_dir.path()).absoluteFilePath("config").toLocal8Bit());
    QVERIFY(QDir().mkpath(m_dir.path() + "/config"));
    // The first registry writes come after XDG_CONFIG_HOME points into m_dir. Together the two
    // values give kestrel.x.test, on which the expected HELO names and sender addresses below
    // depend.
    QVERIFY(CRegistry::SetString(RegHive::LocalMachine, TCPIP_KEY, "Hostname", "kestrel"));
    QVERIFY(CRegistry::SetString(RegHive::LocalMachine, TCPIP_KEY, "Domain", "x.test"));

    REQUIRE_PROVIDED(CScriptPeer::HasPythonModule("aiosmtpd"),
                     "/usr/bin/python3 with python3-aiosmtpd is not installed");

    m_strMailDir = m_dir.path() + "/mail";
    QVERIFY(QDir().mkpath(m_strMailDir));
    // The first script argument is the port, and 0 leaves the choice to the system. The port file
    // is given both to the script and to Start, and m_nPort is used afterwards as the port to send
    // to.
    QVERIFY(m_sink.Start(Script("smtp_sink.py"), {"0", m_dir.path() + "/sink.port", m_strMailDir},
                         m_dir.path() + "/sink.port"));
}

void tst_MailSender::init()
{
    // Messages of an earlier test or row must go, because SendThroughSink accepts exactly one file
    // in the directory.
    for (const QString &name : QDir(m_strMailDir).entryList(QDir::Files))
        QFile::remove(m_strMailDir + "/" + name);
    // Each test's mails go to the sink, on the test's time-out and the system's clock.
    m_transport = CMailTransport();
    // Set on a freshly built transport, so a port, time-out or clock that an earlier test put in
    // cannot carry over.
    m_transport.nPort = m_sink.m_nPort;
    m_transport.nReplyTimeoutMs = TEST_REPLY_TIMEOUT_MS;
}

void tst_MailSender::cleanupTestCase() {}

QList<QJsonObject> tst_MailSender::Messages() const
{
    QList<QJsonObject> messages;
    QDir dir(m_strMailDir);
    // The order is that of the file names. The comparison in oneSenderPerServer needs names that
    // sort in the order of arrival.
    for (const QString &name : dir.entryList({"*.json"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            messages << QJsonDocument::fromJson(file.readAll()).object();
    }
    return messages;
}

// Gives false on a hang, on a result other than 1 and when the sink does not hold exactly one
// message. message is assigned only on success, so callers must check the return value first.
bool tst_MailSender::SendThroughSink(const std::string &to, const std::string &from,
                                     const std::string &subject, const std::string &body,
                                     QJsonObject &message)
{
    int result = -1;
    if (!SendMailBounded(to, from, subject, "127.0.0.1", body, result, m_transport)) {
        qWarning("SendMail hangs");
        return false;
    }
    // The sink writes the message before it answers the final dot.
    QList<QJsonObject> messages = Messages();
    if (result != 1 || messages.size() != 1) {
        qWarning("SendMail gave %d, the server holds %d messages", result, int(messages.size()));
        return false;
    }
    message = messages.first();
    return true;
}

// Each entry of codes stands for one call of ReadSmtpReply on the same stream, with -1 for a reply
// that is not valid. lastLine is what the last of these calls leaves in its text argument.
void tst_MailSender::readReply_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("lastLine");

    QTest::newRow("one line") << QByteArray("220 ready\r\n") << false << QList<int>{220}
                              << "220 ready";
    QTest::newRow("code only") << QByteArray("250\r\n") << false << QList<int>{250} << "250";
    QTest::newRow("LF without CR")
        << QByteArray("250 ok\n") << false << QList<int>{250} << "250 ok";
    QTest::newRow("trailing blanks removed")
        << QByteArray("250 ok \t \r\n") << false << QList<int>{250} << "250 ok";
    QTest::newRow("continuation lines: the last one stays")
        << QByteArray("250-sink.test\r\n250-8BITMIME\r\n250 HELP\r\n") << false << QList<int>{250}
        << "250 HELP";
    // The first call must keep the bytes that follow its line in the connection, or the second
    // reply would be lost.
    QTest::newRow("two replies in one packet")
        << QByteArray("220 ready\r\n250 ok\r\n") << false << QList<int>{220, 250} << "250 ok";
    // The part of the line beyond 900 characters has to be read and dropped up to its line end;
    // otherwise the second call would find x characters instead of 354.
    QTest::newRow("line cut at 900")
        << QByteArray("250 ") + QByteArray(2000, 'x') + "\r\n354 go\r\n"
        << false << QList<int>{250, 354} << "354 go";
    // The 900 characters kept are the four of "250 " and 896 of the 2000 x.
    QTest::newRow("long line keeps its first 900")
        << QByteArray("250 ") + QByteArray(2000, 'x') + "\r\n"
        << false << QList<int>{250} << "250 " + QString(896, 'x');
    QTest::newRow("not a reply") << QByteArray("hello there\r\n") << false << QList<int>{-1}
                                 << "hello there";
    QTest::newRow("two digits") << QByteArray("25\r\n") << false << QList<int>{-1} << "25";
    QTest::newRow("four digits") << QByteArray("2500 ok\r\n") << false << QList<int>{-1}
                                 << "2500 ok";
    QTest::newRow("closed in the middle of a line")
        << QByteArray("250 o") << true << QList<int>{-1} << "250 o";
    // The first line is complete but its hyphen announces another. The stream ends before that one
    // has a single character, so the text is empty and no longer "250-one".
    QTest::newRow("closed in the middle of a reply")
        << QByteArray("250-one\r\n") << true << QList<int>{-1} << "";
    // The reader gives up before the closing "250 end", so the text left is that of a continuation
    // line.
    QTest::newRow("more than 100 continuation lines")
        << QByteArray("250-x\r\n").repeated(101) + "250 end\r\n"
        << false << QList<int>{-1} << "250-x";
}

void tst_MailSender::readReply()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, closeAfter);
    QFETCH(QList<int>, codes);
    QFETCH(QString, lastLine);

    CSocketPair pair;
    QVERIFY(pair.Open());
    int *fds = pair.m_fds;
    std::thread writer([&] {
        // The writing end goes back to blocking mode so that write waits when the buffer is full
        // instead of failing with EAGAIN, which the loop below would take for the end.
        int flags = fcntl(fds[1], F_GETFL);
        fcntl(fds[1], F_SETFL, flags & ~O_NONBLOCK);
        const char *p = stream.constData();
        for (qsizetype left = stream.size(); left > 0;) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        // Only the writing direction is closed: the reader still gets the bytes already sent and
        // then the end of the stream.
        if (closeAfter)
            ::shutdown(fds[1], SHUT_WR);
    });
    // Joined also when a comparison fails; shutting our end down frees a blocked writer.
    struct CJoin
    {
        // Declared after pair and writer and therefore destroyed before them. The thread has ended
        // before its descriptors are closed, and no joinable std::thread is destroyed, which would
        // terminate the program.
        std::thread &m_thread;
        int m_nSocket;
        ~CJoin()
        {
            ::shutdown(m_nSocket, SHUT_RDWR);
            m_thread.join();
        }
    } join{writer, fds[0]};

    CSmtpConnection connection(fds[0], TEST_REPLY_TIMEOUT_MS);
    // The same string and connection serve all calls, so leftovers of one reply would show up in
    // the next.
    std::string line;
    for (int code : codes)
        QCOMPARE(CMailSender::ReadSmtpReply(connection, line), code);
    QCOMPARE(QString::fromStdString(line), lastLine);
}

void tst_MailSender::sendAllWaitsForTheReader()
{
    CSocketPair pair;
    QVERIFY(pair.Open());
    int *fds = pair.m_fds;
    // 4 << 20 is 4194304 bytes. SendAll cannot hand this over in one go and must wait for room
    // several times.
    const std::string data(4 << 20, 'm'); // far more than the socket buffers hold
    std::string received;
    // The reader has a non-blocking end, so an empty buffer shows as EAGAIN and is tried again
    // after 1 ms. It stops at the full size, at the end of the stream or on another error.
    std::thread reader([&] {
        char buffer[65536];
        while (received.size() < data.size()) {
            ssize_t n = ::read(fds[1], buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, n);
            else if (n < 0 && errno == EAGAIN)
                QThread::msleep(1);
            else
                break;
        }
    });
    CSmtpConnection connection(fds[0], TEST_REPLY_TIMEOUT_MS);
    const int result = CMailSender::SendAll(connection, data.data(), data.size());
    ::shutdown(fds[0], SHUT_WR); // the reader ends at the end of the stream
    // Joined before the comparisons, because a failing QCOMPARE returns at once and would destroy
    // a thread that is still joinable.
    reader.join();
    QCOMPARE(result, 0);
    QVERIFY(received == data);
}

void tst_MailSender::sendAllGivesUpOnAStuckReader()
{
    CSocketPair pair;
    QVERIFY(pair.Open());
    int *fds = pair.m_fds;
    const std::string data(4 << 20, 'm');
    // The peer end stays open in pair, so the only thing that can stop SendAll is the time-out of
    // 1500 ms, not a broken connection. 10060 is the Windows Sockets number WSAETIMEDOUT.
    CSmtpConnection connection(fds[0], TEST_REPLY_TIMEOUT_MS);
    // Nobody reads: the wait for room ends with "timed out" instead of lasting for ever.
    QCOMPARE(CMailSender::SendAll(connection, data.data(), data.size()), 10060);
}

// A null QString means that the registry value is deleted, an empty one that it is written as an
// empty text; both cases have rows of their own. size is the buffer size passed to
// GetLocalHostName.
void tst_MailSender::localHostName_data()
{
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected");

    QTest::newRow("host and domain") << "kestrel"
                                     << "x.test" << 257 << "kestrel.x.test";
    QTest::newRow("no domain") << "kestrel" << QString() << 257 << "kestrel";
    QTest::newRow("empty domain: no trailing dot") << "kestrel"
                                                   << "" << 257 << "kestrel";
    char system[HOST_NAME_MAX + 1] = {};
    // One byte less than the array is offered, so the last zero stays and the name is terminated
    // even if it is cut.
    gethostname(system, sizeof system - 1);
    // The Domain value is set here but must not be appended to the system's name.
    QTest::newRow("no host name: the system's")
        << QString() << "x.test" << 257 << QString::fromLocal8Bit(system);
    // Eight bytes hold the seven letters of kestrel and the terminating zero, so the dot and the
    // domain fall away.
    QTest::newRow("cut to the buffer") << "kestrel"
                                       << "x.test" << 8 << "kestrel";
}

void tst_MailSender::localHostName()
{
    QFETCH(QString, hostname);
    QFETCH(QString, domain);
    QFETCH(int, size);
    QFETCH(QString, expected);

    // QVERIFY inside the lambda leaves only the lambda: a failed write is recorded as a failure,
    // but the test itself runs on.
    auto set = [](const char *name, const QString &value) {
        if (value.isNull())
            CRegistry::DeleteValue(RegHive::LocalMachine, TCPIP_KEY, name);
        else
            QVERIFY(
                CRegistry::SetString(RegHive::LocalMachine, TCPIP_KEY, name, value.toStdString()));
    };
    set("Hostname", hostname);
    set("Domain", domain);

    char buffer[MAIL_HOST_NAME_SIZE];
    // With the buffer full of '#', a missing terminating zero would show as extra characters in
    // the comparison.
    std::memset(buffer, '#', sizeof buffer);
    int length = CMailSender::GetLocalHostName(buffer, size);
    QCOMPARE(QString::fromLocal8Bit(buffer), expected);
    // The length leaves out the terminating zero: 14 for kestrel.x.test, and 7 when the name was
    // cut to 8 bytes.
    QCOMPARE(length, int(expected.size()));

    set("Hostname", "kestrel");
    set("Domain", "x.test");
}

// rcpts lists the addresses in the order in which the server gets them, which is from the last of
// the list to the first. The To header, in contrast, repeats the given text with its order, blanks
// and empty entries.
void tst_MailSender::envelopeAndHeaders_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("rcpts");
    QTest::addColumn<QString>("mailFrom");
    QTest::addColumn<QString>("fromHeader");
    QTest::addColumn<QString>("toHeader");

    QTest::newRow("one recipient, host name for %s")
        << "a@x.test"
        << "kastrel@%s" << QStringList{"a@x.test"} << "kastrel@kestrel.x.test"
        << "kastrel@kestrel.x.test"
        << "a@x.test";
    QTest::newRow("three recipients: from the last one back")
        << "a@x.test,b@x.test,c@x.test"
        << "kastrel@%s" << QStringList{"c@x.test", "b@x.test", "a@x.test"}
        << "kastrel@kestrel.x.test"
        << "kastrel@kestrel.x.test"
        << "a@x.test,b@x.test,c@x.test";
    QTest::newRow("comma and blank: To shows the text unchanged")
        << "a@x.test, b@x.test"
        << "kastrel@%s" << QStringList{"b@x.test", "a@x.test"} << "kastrel@kestrel.x.test"
        << "kastrel@kestrel.x.test"
        << "a@x.test, b@x.test";
    // The brackets must not be doubled in the RCPT command; the sink reports the bare address.
    QTest::newRow("in angle brackets already")
        << "<a@x.test>"
        << "kastrel@%s" << QStringList{"a@x.test"} << "kastrel@kestrel.x.test"
        << "kastrel@kestrel.x.test"
        << "<a@x.test>";
    QTest::newRow("empty entries are skipped")
        << "a@x.test,,b@x.test,"
        << "kastrel@%s" << QStringList{"b@x.test", "a@x.test"} << "kastrel@kestrel.x.test"
        << "kastrel@kestrel.x.test"
        << "a@x.test,,b@x.test,";
    // Only the part in brackets goes into MAIL, while the From header keeps the display name. %s
    // is replaced in both.
    QTest::newRow("named sender: envelope from the bracket on")
        << "a@x.test"
        << "Kastrel monitor <kastrel@%s>" << QStringList{"a@x.test"} << "kastrel@kestrel.x.test"
        << "Kastrel monitor <kastrel@kestrel.x.test>"
        << "a@x.test";
    // The sender text must not be used as a printf format: %d and %n would then ask for arguments
    // that do not exist.
    QTest::newRow("percent signs other than %s stay")
        << "a@x.test"
        << "100%d-%n@%s" << QStringList{"a@x.test"} << "100%d-%n@kestrel.x.test"
        << "100%d-%n@kestrel.x.test"
        << "a@x.test";
}

void tst_MailSender::envelopeAndHeaders()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QStringList, rcpts);
    QFETCH(QString, mailFrom);
    QFETCH(QString, fromHeader);
    QFETCH(QString, toHeader);

    QJsonObject message;
    QVERIFY(SendThroughSink(to.toStdString(), from.toStdString(), MAIL_SUBJECT,
                            "Router is down since 2026-12-18, 13:00:00", message));
    QCOMPARE(message["helo"].toString(), "kestrel.x.test");
    QCOMPARE(message["mail_from"].toString(), mailFrom);
    QCOMPARE(ToStringList(message["rcpt_tos"]), rcpts);

    const QStringList lines = message["content"].toString().split("\r\n");
    // Six header lines, the empty line, one body line and the empty rest after the last line end
    // make nine. The indexes below rely on this order.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines[0], "From: " + fromHeader);
    // The system clock is in use here, so only the form can be checked; dateHeader compares exact
    // values. A day below 10 is padded with a blank, hence the blank in [ 1-3].
    QVERIFY2(QRegularExpression(R"(^Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [ 1-3]\d )"
                                R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} )"
                                R"(\d\d:\d\d:\d\d [+-]\d{4}$)")
                 .match(lines[1])
                 .hasMatch(),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], "To: " + toHeader);
    QCOMPARE(lines[3], "Mime-Version: 1.0");
    QCOMPARE(lines[4], "Content-Type: text/plain;charset=us-ascii");
    QCOMPARE(lines[5], "Subject: Morvell notification");
    QCOMPARE(lines[6], "");
    QCOMPARE(lines[7], "Router is down since 2026-12-18, 13:00:00");
    QCOMPARE(lines[8], ""); // the line end before the final dot
}

void tst_MailSender::dateHeader_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<qint64>("utc");
    QTest::addColumn<QString>("date");

    const qint64 march5 = 1772694489; // 2026-03-05 07:08:09 UTC, a Thursday
    const qint64 july14 = 1784030400; // 2026-07-14 12:00:00 UTC, a Tuesday
    // In these TZ strings the sign is the reverse of the one in the header: hours west of UTC are
    // positive, so EST5 gives -0500 and IST-5:30 gives +0530.
    QTest::newRow("UTC, day below 10")
        << QByteArray("UTC0") << march5 << "Thu,  5 Mar 2026 07:08:09 +0000";
    QTest::newRow("UTC+5:30") << QByteArray("IST-5:30") << march5
                              << "Thu,  5 Mar 2026 12:38:09 +0530";
    QTest::newRow("UTC-5") << QByteArray("EST5") << march5 << "Thu,  5 Mar 2026 02:08:09 -0500";
    // Standard time is UTC-3:30 and daylight time one hour ahead of it. The rule runs from the
    // second Sunday of March to the first Sunday of November, so in July 12:00 becomes 09:30 with
    // -0230.
    QTest::newRow("daylight time at UTC-2:30")
        << QByteArray("NST3:30NDT,M3.2.0,M11.1.0") << july14 << "Tue, 14 Jul 2026 09:30:00 -0230";
    // The angle brackets allow a zone name with a sign and digits. Nine minutes turn 07:08:09 into
    // 07:17:09, and the offset must be written 0009, not 009 or 9.
    QTest::newRow("minutes below 10 keep two digits")
        << QByteArray("<+0009>-0:09") << march5 << "Thu,  5 Mar 2026 07:17:09 +0009";
    // 12:00 plus 14 hours is 02:00 on the next day, so weekday and day must come from local time
    // too, not from UTC.
    QTest::newRow("ahead of UTC across midnight")
        << QByteArray("<+14>-14") << july14 << "Wed, 15 Jul 2026 02:00:00 +1400";
}

void tst_MailSender::dateHeader()
{
    QFETCH(QByteArray, tz);
    QFETCH(qint64, utc);
    QFETCH(QString, date);

    const QByteArray saved = qgetenv("TZ");
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so whether
    // TZ existed is kept separately.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    SetTimeZone(tz.constData());
    const Platform::CFixedClock clock(static_cast<time_t>(utc));
    m_transport.pClock = &clock;
    QJsonObject message;
    // The outcome is kept and checked only after clock and zone are restored. QVERIFY returns on
    // failure, and would otherwise leave the test's zone set and m_transport pointing at a local
    // clock.
    const bool sent = SendThroughSink("a@x.test", "kastrel@%s", MAIL_SUBJECT, "body", message);
    m_transport.pClock = nullptr;
    SetTimeZone(hadTz ? saved.constData() : nullptr);
    QVERIFY(sent);
    // value(1) yields an empty string if the line is missing, so the comparison fails without an
    // index out of range.
    QCOMPARE(message["content"].toString().split("\r\n").value(1), "Date: " + date);
}

// received is the text after the sink has undone the doubling of leading dots, so it must match
// body except for line ends, long lines that are broken and the line end added after the last
// line.
void tst_MailSender::dotTransparency_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("received");

    // On the wire the lone dot goes out as two, and the next line as "..leading". Without that the
    // lone dot would end the message after "first".
    QTest::newRow("a lone dot and a leading dot")
        << QByteArray("first\r\n.\r\n.leading\r\nlast")
        << QByteArray("first\r\n.\r\n.leading\r\nlast\r\n");
    QTest::newRow("dot on the first line") << QByteArray(".first") << QByteArray(".first\r\n");
    QTest::newRow("two dots stay two") << QByteArray("..x") << QByteArray("..x\r\n");
    // Each bare LF or CR becomes CR LF. The dots come to stand at the start of a line only through
    // this, so they need doubling as well.
    QTest::newRow("LF and CR alone end lines too")
        << QByteArray("a\n.\nb\r.\rc") << QByteArray("a\r\n.\r\nb\r\n.\r\nc\r\n");
    // Had the dot not been doubled, the server would take the lines after it as commands of a
    // second mail.
    QTest::newRow("end of data and a command in the body")
        << QByteArray("x\r\n.\r\nMAIL From:<evil@x.test>\r\nRCPT To:<evil@x.test>")
        << QByteArray("x\r\n.\r\nMAIL From:<evil@x.test>\r\nRCPT To:<evil@x.test>\r\n");
    // 998 characters at most on a line; a dot that comes to the start of a line is doubled.
    QTest::newRow("long line broken") << QByteArray(2500, 'v') + "\r\nend"
                                      << QByteArray(998, 'v') + "\r\n" + QByteArray(998, 'v') +
                                             "\r\n" + QByteArray(504, 'v') + "\r\nend\r\n";
    // The break after 998 characters puts the dot at the start of a new line, where it must be
    // doubled although it was in the middle of a line in the body.
    QTest::newRow("long line broken before a dot")
        << QByteArray(998, 'v') + ".w" << QByteArray(998, 'v') + "\r\n.w\r\n";
    // The doubled dot counts towards the limit: two dots and 996 v make 998 characters, which
    // leaves two of the 998 v for the next line.
    QTest::newRow("long line that begins with a dot")
        << "." + QByteArray(998, 'v') << "." + QByteArray(996, 'v') + "\r\nvv\r\n";
    // The body already ends with a line end and still gets another one, hence the empty line at
    // the end.
    QTest::newRow("end of data with bare line feeds")
        << QByteArray("x\n.\nRSET\n") << QByteArray("x\r\n.\r\nRSET\r\n\r\n");
}

void tst_MailSender::dotTransparency()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, received);

    QJsonObject message;
    QVERIFY(SendThroughSink("a@x.test", "kastrel@%s", MAIL_SUBJECT, body.toStdString(), message));
    const QString content = message["content"].toString();
    // The first empty line ends the headers; the 4 skips the two line ends, CR LF each.
    const qsizetype bodyStart = content.indexOf("\r\n\r\n") + 4;
    QCOMPARE(content.mid(bodyStart).toLatin1(), received);
}

// In each row one of the texts carries a line break followed by a command or header. The expected
// values show that the text from the break on is dropped and the mail still goes out.
void tst_MailSender::noInjection_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("rcpts");

    QTest::newRow("command after a recipient")
        << "a@x.test\r\nRCPT To:<evil@x.test>"
        << "kastrel@%s" << MAIL_SUBJECT << QStringList{"a@x.test"};
    QTest::newRow("command after one of several recipients")
        << "a@x.test,b@x.test\nRCPT To:<evil@x.test>"
        << "kastrel@%s" << MAIL_SUBJECT << QStringList{"b@x.test", "a@x.test"};
    QTest::newRow("header and command after the sender")
        << "a@x.test"
        << "kastrel@%s\r\nBcc: evil@x.test\r\nRCPT To:<evil@x.test>" << MAIL_SUBJECT
        << QStringList{"a@x.test"};
    // A CR alone must count as a line break too.
    QTest::newRow("header after the subject")
        << "a@x.test"
        << "kastrel@%s"
        << "Morvell notification\rBcc: evil@x.test" << QStringList{"a@x.test"};
}

void tst_MailSender::noInjection()
{
    QFETCH(QString, to);
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QStringList, rcpts);

    QJsonObject message;
    QVERIFY(SendThroughSink(to.toStdString(), from.toStdString(), subject.toStdString(), "body",
                            message));
    QCOMPARE(ToStringList(message["rcpt_tos"]), rcpts);
    QCOMPARE(message["mail_from"].toString(), "kastrel@kestrel.x.test");
    const QString content = message["content"].toString();
    QVERIFY2(!content.contains("evil"), qPrintable(content));
    // Index 5 is the subject's normal place, so an extra header line above it would show here as
    // well.
    QCOMPARE(content.split("\r\n").value(5), "Subject: Morvell notification");
}

void tst_MailSender::serverMustBeDottedAddress_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("host name") << "localhost";
    QTest::newRow("short form") << "127.1";
    QTest::newRow("number") << "2130706433";
    QTest::newRow("trailing blank") << "127.0.0.1 ";
    QTest::newRow("empty") << "";
}

void tst_MailSender::serverMustBeDottedAddress()
{
    QFETCH(QString, server);

    // A server that logs every connection on the port the mail would go to.
    CScriptPeer watcher;
    const QString portFile = m_dir.path() + "/watch.port";
    const QString logFile = m_dir.path() + "/watch.log";
    QVERIFY(watcher.Start(Script("smtp_faulty.py"), {"421", portFile, logFile}, portFile));
    // Replaces the sink's port from init, so that a connection attempt would show up in the
    // watcher's log.
    m_transport.nPort = watcher.m_nPort;

    int result = -1;
    QVERIFY(SendMailBounded("a@x.test", "kastrel@%s", MAIL_SUBJECT, server.toStdString(), "body",
                            result, m_transport));
    QCOMPARE(result, 0);
    // A connection would have read the greeting, which the server sends after logging it.
    QFile log(logFile);
    // The open must succeed, so the script has to create its log even if nobody connects; a
    // missing file fails the test instead of passing for an empty one.
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray());
}

// mode selects the behaviour of the server script. result is what SendMail must return: 1 if the
// mail was accepted, 0 otherwise.
void tst_MailSender::faultyServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("sent");    // lines the server must have received, in order
    QTest::addColumn<QStringList>("notSent"); // line starts it must not have received

    QTest::newRow("421 greeting: no HELO, no QUIT")
        << "421"
        << "a@x.test" << 0 << QStringList{} << QStringList{"HELO", "QUIT"};
    QTest::newRow("silent") << "silent"
                            << "a@x.test" << 0 << QStringList{} << QStringList{"HELO"};
    QTest::newRow("closes at once") << "close"
                                    << "a@x.test" << 0 << QStringList{} << QStringList{};
    // The bytes keep coming, so a time-out that started anew with each byte could keep the call
    // waiting; it must return within HANG_LIMIT_MS all the same.
    QTest::newRow("one byte at a time, no line end")
        << "drip"
        << "a@x.test" << 0 << QStringList{} << QStringList{"HELO"};
    QTest::newRow("endless continuation lines")
        << "endless"
        << "a@x.test" << 0 << QStringList{} << QStringList{"HELO"};
    QTest::newRow("endless line") << "longline"
                                  << "a@x.test" << 0 << QStringList{} << QStringList{"HELO"};
    QTest::newRow("garbage") << "garbage"
                             << "a@x.test" << 0 << QStringList{} << QStringList{"HELO"};
    // Once HELO has been sent, the client says QUIT even after a refusal, unlike after a bad
    // greeting.
    QTest::newRow("HELO refused: still QUIT")
        << "bad-helo"
        << "a@x.test" << 0 << QStringList{"HELO kestrel.x.test", "QUIT"} << QStringList{"MAIL"};
    // The recipients are tried from the last back, and a refusal does not stop the next attempt.
    // DATA is left out because none was accepted.
    QTest::newRow("every recipient refused: no DATA")
        << "reject-rcpt"
        << "a@x.test,b@x.test" << 0
        << QStringList{"HELO kestrel.x.test", "MAIL From:kastrel@kestrel.x.test",
                       "RCPT To:<b@x.test>", "RCPT To:<a@x.test>", "QUIT"}
        << QStringList{"DATA"};
    // The log shows the lines as sent, so the final dot appears as a line of its own between the
    // body and QUIT.
    QTest::newRow("replies one byte at a time, continuation lines")
        << "trickle"
        << "a@x.test" << 1
        << QStringList{"HELO kestrel.x.test",
                       "MAIL From:kastrel@kestrel.x.test",
                       "RCPT To:<a@x.test>",
                       "DATA",
                       "From: kastrel@kestrel.x.test",
                       "body",
                       ".",
                       "QUIT"}
        << QStringList{};
}

void tst_MailSender::faultyServer()
{
    QFETCH(QString, mode);
    QFETCH(QString, to);
    QFETCH(int, result);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, notSent);

    CScriptPeer server;
    const QString portFile = m_dir.path() + "/faulty.port";
    const QString logFile = m_dir.path() + "/faulty.log";
    QVERIFY(server.Start(Script("smtp_faulty.py"), {mode, portFile, logFile}, portFile));
    m_transport.nPort = server.m_nPort;

    int got = -1;
    QVERIFY2(SendMailBounded(to.toStdString(), "kastrel@%s", MAIL_SUBJECT, "127.0.0.1", "body", got,
                             m_transport),
             "SendMail hangs");
    QCOMPARE(got, result);

    // After our close the server logs the rest and ends.
    QVERIFY(server.m_process.waitForFinished(20000));
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(log.readAll()).split('\n');
    // Each search starts at the line found last, so the expected lines must appear in this order,
    // though other lines may stand between them.
    qsizetype at = 0;
    for (const QString &line : sent) {
        at = lines.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable("not received: " + line));
    }
    // These are beginnings of lines, so "MAIL" covers the command with any address.
    for (const QString &start : notSent)
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(start), qPrintable("received: " + line));
}

void tst_MailSender::connectionRefused()
{
    // A port that is bound but does not listen: nobody can take it while we try.
    CSocketPair unused;
    // A single descriptor is placed in the pair object only to have it closed on every way out,
    // including a failing comparison.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    unused.m_fds[0] = fd;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, so the system picks a free port; getsockname then tells which one.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    m_transport.nPort = ntohs(address.sin_port);

    int result = -1;
    QVERIFY(SendMailBounded("a@x.test", "kastrel@%s", MAIL_SUBJECT, "127.0.0.1", "body", result,
                            m_transport));
    QCOMPARE(result, 0);
}

void tst_MailSender::defaultPortIs25()
{
    // On Linux, ports below 1024 are by default reserved for privileged processes.
    REQUIRE_PROVIDED(geteuid() == 0,
                     "port 25 needs root: run the tests through scripts/run-tests.sh");
    const QString mailDir = m_dir.path() + "/mail25";
    QVERIFY(QDir().mkpath(mailDir));
    CScriptPeer sink;
    // This second sink has its own directory and port file, so its mails do not mix with those of
    // m_sink.
    if (!sink.Start(Script("smtp_sink.py"), {"25", m_dir.path() + "/sink25.port", mailDir},
                    m_dir.path() + "/sink25.port"))
        QSKIP("port 25 on 127.0.0.1 is taken");
    // init has set the sink's port, so the default is taken from a new transport. The mail reaches
    // this sink only if that default is 25.
    m_transport.nPort = CMailTransport().nPort;

    int result = -1;
    QVERIFY(SendMailBounded("a@x.test", "kastrel@%s", MAIL_SUBJECT, "127.0.0.1", "body", result,
                            m_transport));
    QCOMPARE(result, 1);
    QCOMPARE(QDir(mailDir).entryList({"*.json"}, QDir::Files).size(), 1);
}

void tst_MailSender::threadDeliversAndFreesItself()
{
    const char *key = MAIL_SETTINGS_KEY;
    // Start is given only the body; server, recipients and sender come from these values in the
    // current user's hive.
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, key, "MAILSERVER", "127.0.0.1"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, key, "MAILTO", "ops@x.test"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, key, "MAILFROM", "Kastrel <kastrel@%s>"));
    // The count must be 0 before the first object is created, since the wait below takes 0 as the
    // sign that all of them are gone.
    QCOMPARE(CMailSender::InstanceCount(), 0);

    // Several mails queued at once go out one after the other, each on its own connection.
    const QStringList bodies{"gw1 is down since 2026-12-18, 13:00:00",
                             "gw2 is down since 2026-12-18, 13:00:01",
                             "gw3 is up since 2026-12-18, 13:00:02"};
    // Nobody deletes these objects here: each one frees itself when it is finished, which
    // InstanceCount makes visible.
    for (const QString &body : bodies)
        QCOMPARE((new CMailSender(m_transport))->Start(body.toStdString()), 1);
    QTRY_COMPARE_WITH_TIMEOUT(CMailSender::InstanceCount(), 0, HANG_LIMIT_MS);

    const QList<QJsonObject> messages = Messages();
    QCOMPARE(messages.size(), bodies.size());
    QStringList received;
    for (const QJsonObject &message : messages) {
        QCOMPARE(message["mail_from"].toString(), "kastrel@kestrel.x.test");
        QCOMPARE(ToStringList(message["rcpt_tos"]), QStringList{"ops@x.test"});
        const QStringList lines = message["content"].toString().split("\r\n");
        QCOMPARE(lines.value(0), "From: Kastrel <kastrel@kestrel.x.test>");
        QCOMPARE(lines.value(2), "To: ops@x.test");
        QCOMPARE(lines.value(5), "Subject: Morvell notification");
        received << lines.value(7);
    }
    // This test does not check the order of arrival. bodies is written in sorted order, so sorting
    // the received lines is enough; oneSenderPerServer compares the order.
    received.sort();
    QCOMPARE(received, bodies);
}

// With 100 ms for a reply, even a time-out for each of the 30 mails adds up to about 3 seconds,
// well below HANG_LIMIT_MS.
void tst_MailSender::oneSenderPerServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("mails");
    QTest::addColumn<bool>("delivered");
    // 127.0.0.2 accepts on the sink's port and never says a word.
    QTest::newRow("a server that never answers") << "127.0.0.2" << 30 << false;
    QTest::newRow("the sink, in order") << "127.0.0.1" << 12 << true;
}

void tst_MailSender::oneSenderPerServer()
{
    QFETCH(QString, server);
    QFETCH(int, mails);
    QFETCH(bool, delivered);
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(silent >= 0);
    // The comparisons below can return early, so the socket is closed by a guard.
    auto closeSilent = qScopeGuard([silent] { close(silent); });
    const int on = 1;
    setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(m_sink.m_nPort));
    address.sin_addr.s_addr = inet_addr("127.0.0.2");
    QCOMPARE(bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // accept is never called: the kernel completes the connections from the backlog, so the client
    // connects and then waits in vain for a greeting.
    QCOMPARE(listen(silent, SOMAXCONN), 0);
    // Shortens the time-out of init for both rows, so the sink has to answer within 100 ms as
    // well.
    m_transport.nReplyTimeoutMs = 100;

    const char *key = MAIL_SETTINGS_KEY;
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, key, "MAILSERVER", server.toStdString()));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, key, "MAILTO", "ops@x.test"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser, key, "MAILFROM", "kastrel@%s"));
    QCOMPARE(CMailSender::InstanceCount(), 0);
    QStringList bodies;
    for (int i = 0; i < mails; ++i) {
        bodies << QStringLiteral("notice %1").arg(i + 1);
        // Started without waiting in between, so that the mails pile up and a second sender thread
        // would have a reason to appear.
        QCOMPARE((new CMailSender(m_transport))->Start(bodies.last().toStdString()), 1);
    }
    int most = 0;
    QDeadlineTimer limit(HANG_LIMIT_MS);
    // The thread count is sampled every 5 ms while instances exist, and the highest value is kept.
    while (CMailSender::InstanceCount() > 0 && !limit.hasExpired()) {
        most = std::max(most, CMailSender::SenderThreadCount());
        QTest::qWait(5);
    }
    QCOMPARE(CMailSender::InstanceCount(), 0);
    // Exactly 1 says two things: a sender thread was seen at work, and no sample showed a second
    // one beside it.
    QCOMPARE(most, 1);
    // The thread may end slightly after the last object is gone, so this count is waited for and
    // not read just once.
    QTRY_COMPARE(CMailSender::SenderThreadCount(), 0);
    QStringList received;
    for (const QJsonObject &message : Messages())
        received << message["content"].toString().split("\r\n").value(7);
    // Compared without sorting, so the mails must have arrived in the order of the Start calls.
    // For the silent server the list must be empty.
    QCOMPARE(received, delivered ? bodies : QStringList());
}

// Provides main with a QCoreApplication, so no display is needed. The moc file has to be included
// after the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_MailSender)
#include "tst_mailsender.moc"
