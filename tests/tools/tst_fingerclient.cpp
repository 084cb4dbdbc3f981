/*
 * Checks the Finger client at two levels: its escaping of received bytes, called directly, and
 * whole queries over TCP. The data functions supply rows of input and exact expected text, and the
 * test functions run once for each row. The query tests with a server start a CFingerPeer, wait
 * until it is ready, send one query and compare the complete returned string; the peer ends with
 * the row. Failures arrive in that same string, so one kind of comparison covers good answers, cut
 * answers and errors.
 */
#include "tests/common/TestPeers.h"
#include "tests/tools/FingerPeer.h"
#include "tools/FingerClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The Finger client against real servers on loopback: efingerd, a server that never stops
// sending, one that never answers and one that records the query. Runs without a display.
class tst_FingerClient : public QObject
{
    Q_OBJECT
private slots:
    void visibleText_data();
    void visibleText();
    void efingerd_data();
    void efingerd();
    void queryLine_data();
    void queryLine();
    void boundedServers_data();
    void boundedServers();
    void failures_data();
    void failures();
};

// Tab and LF pass unchanged and CR LF becomes a plain LF; other control bytes are spelled out, so
// a server cannot move the cursor or set a terminal title.
void tst_FingerClient::visibleText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain lines") << QByteArray("Login: alice\r\nPlan:\tnone\n")
                                 << QByteArray("Login: alice\nPlan:\tnone\n");
    QTest::newRow("terminal escape")
        << QByteArray("\x1b[2J\x1b]0;owned\x07hi") << QByteArray("\\x1B[2J\\x1B]0;owned\\x07hi");
    // CR is dropped only as part of CR LF. Here an "f" follows, so it is shown as \x0D and "real"
    // stays readable.
    QTest::newRow("lone CR and backspace overwrite nothing")
        << QByteArray("real\rfake\b\x7f") << QByteArray("real\\x0Dfake\\x08\\x7F");
    // The explicit length keeps all three bytes; without it the array would end at the NUL and the
    // row would test only "a".
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    QTest::newRow("UTF-8 stays") << QByteArray("M\xc3\xbcller \xe2\x82\xac")
                                 << QByteArray("M\xc3\xbcller \xe2\x82\xac");
    // C0 AF is an over-long form of "/", and E2 82 is a three-byte character cut after two. Bytes
    // that form no valid character are escaped one by one.
    QTest::newRow("invalid and over-long bytes")
        << QByteArray("\xff\xc0\xaf\xe2\x82") << QByteArray("\\xFF\\xC0\\xAF\\xE2\\x82");
    // These bytes would decode to U+D800, which UTF-8 forbids, so they count as three invalid
    // bytes and not as one code point.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
    // Valid UTF-8 can still hold harmful characters: C2 9B is U+009B, a one-character form of ESC
    // [. These are shown by code point, unlike invalid bytes. The literal is split after \x9b
    // because a hex escape would otherwise swallow the following "2".
    QTest::newRow("C1 control and direction override")
        << QByteArray("\xc2\x9b"
                      "2J \xe2\x80\xae"
                      "txt.exe")
        << QByteArray("\\u{009B}2J \\u{202E}txt.exe");
    // Markup is not escaped here, so whatever displays the result has to treat it as plain text.
    QTest::newRow("rich text stays text") << QByteArray("<b>bold</b>") << QByteArray("<b>bold</b>");
}

void tst_FingerClient::visibleText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(
                 CFingerClient::VisibleText(std::string(bytes.constData(), bytes.size()))),
             shown);
}

namespace {
constexpr const char *EFINGERD_ADDRESS = "127.0.13.1";
constexpr const char *RECORDER_ADDRESS = "127.0.13.2";
constexpr const char *FOREVER_ADDRESS = "127.0.13.3";
constexpr const char *SILENT_ADDRESS = "127.0.13.4";
// No test starts a server on this address, so connecting to it fails.
constexpr const char *CLOSED_ADDRESS = "127.0.13.5";
constexpr const char *UNENDED_ADDRESS = "127.0.13.6";
} // namespace

void tst_FingerClient::efingerd_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("answer");
    // An empty query asks for the list of users. efingerd ends each answer with an empty
    // line and names a known account before its script's text.
    QTest::newRow("list of users") << "" << QByteArray("Users here:\nalice\nbob\n\n");
    // The first "root" comes from efingerd itself, the rest from the script. Only the ESC byte is
    // escaped; the "[31m" after it is ordinary text and stays.
    QTest::newRow("an account") << "root"
                                << QByteArray("root\nLogin: root\n\\x1B[31mPlan: none\n\n");
    QTest::newRow("no such account") << "nosuchuser" << QByteArray("No such user nosuchuser\n\n");
}

void tst_FingerClient::efingerd()
{
    QFETCH(QString, account);
    QFETCH(QByteArray, answer);
    REQUIRE_PROVIDED(CFingerPeer::HaveTools(), "efingerd, socat or root are missing");
    CFingerPeer peer;
    QString error;
    // The doubled backslashes leave \n and \033 for the shell's printf to expand, so a real ESC
    // byte crosses the connection. The scripts find the queried name in $3.
    QVERIFY2(peer.StartEfingerd(EFINGERD_ADDRESS,
                                "#!/bin/sh\nprintf 'Users here:\\nalice\\nbob\\n'\n",
                                "#!/bin/sh\nprintf 'Login: %s\\n\\033[31mPlan: none\\n' \"$3\"\n",
                                "#!/bin/sh\nprintf 'No such user %s\\n' \"$3\"\n", &error),
             qPrintable(error));
    // Query returns text that has already been made visible, hence the \x1B in the expected
    // answer.
    const std::string shown = CFingerClient::Query(EFINGERD_ADDRESS, account.toStdString());
    QCOMPARE(QByteArray::fromStdString(shown), answer);
}

void tst_FingerClient::queryLine_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("empty account: CR LF only") << "" << QByteArray("\r\n");
    QTest::newRow("account") << "alice" << QByteArray("alice\r\n");
}

void tst_FingerClient::queryLine()
{
    QFETCH(QString, account);
    QFETCH(QByteArray, sent);
    REQUIRE_PROVIDED(CFingerPeer::HaveTools(), "efingerd, socat or root are missing");
    QTemporaryDir dir;
    const QString record = dir.filePath("query");
    const QString script = dir.filePath("recorder.sh");
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Keeps the query it receives; the start-up probe's empty one is dropped. Each
        // connection writes a part file of its own, so a late probe cannot spoil it. Answers
        // with more than the tool shows.
        const QByteArray part = record.toLocal8Bit() + ".$$";
        // head stops after exactly the expected number of bytes, 2 for the empty account and 7 for
        // "alice", so the script answers without waiting for the client to close. The part file is
        // renamed only when complete, so the test cannot read half a query.
        file.write("#!/bin/sh\nhead -c " + QByteArray::number(sent.size()) + " > \"" + part +
                   "\"\nif [ -s \"" + part + "\" ]; then mv \"" + part + "\" '" +
                   record.toLocal8Bit() + "'; else rm -f \"" + part +
                   "\"; fi\nhead -c 700 /dev/zero | tr '\\0' 'x'\n");
        // Closing writes out the buffered script, and Linux refuses to run a file still open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    CFingerPeer peer;
    QString error;
    QVERIFY2(peer.StartProgram(RECORDER_ADDRESS, script, &error), qPrintable(error));
    // Removes anything recorded during start-up, so a record found later comes from the query
    // below.
    QFile::remove(record);
    const std::string shown = CFingerClient::Query(RECORDER_ADDRESS, account.toStdString());
    // A longer answer shows its first 512 bytes, and the next answer starts on a new line.
    QCOMPARE(QByteArray::fromStdString(shown),
             QByteArray(CFingerClient::FINGER_MAX_REPLY, 'x') + '\n');
    QTRY_VERIFY(QFile::exists(record));
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), sent);
}

void tst_FingerClient::boundedServers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("shown");
    // 256 times two bytes is 512. The cut falls just after a line break, so no further one is
    // added, unlike the recorder's 512 "x" bytes, which get one.
    QTest::newRow("sends forever: the first 512 bytes")
        << FOREVER_ADDRESS << "/usr/bin/yes" << QByteArray("y\n").repeated(256);
    // The connection stays open without a byte until the read time-out ends the query. An empty
    // answer gets no line break either.
    QTest::newRow("never answers: nothing") << SILENT_ADDRESS << "/bin/sleep 10" << QByteArray();
    QTest::newRow("no final line break: the answer ends its line")
        << UNENDED_ADDRESS << "/usr/bin/printf no-newline" << QByteArray("no-newline\n");
}

void tst_FingerClient::boundedServers()
{
    QFETCH(QString, address);
    QFETCH(QString, program);
    QFETCH(QByteArray, shown);
    REQUIRE_PROVIDED(CFingerPeer::HaveTools(), "efingerd, socat or root are missing");
    CFingerPeer peer;
    QString error;
    QVERIFY2(peer.StartProgram(address, program, &error), qPrintable(error));
    // The silent server holds its connection for ten seconds. Limits of one and two seconds,
    // checked against six below, leave room for a slow machine but still catch a client that waits
    // for the server.
    CFingerClient::CLimits limits;
    limits.m_nReadTimeoutMs = 1000;
    limits.m_nReplyTimeoutMs = 2000;
    QElapsedTimer clock;
    clock.start();
    const std::string text = CFingerClient::Query(address.toStdString(), "", limits);
    QCOMPARE(QByteArray::fromStdString(text), shown);
    // Bounded: well inside the limits the test set, never the server's own time.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
}

// Each failure is returned as one finished line. The name is escaped before it enters the message,
// so ESC in a host name shows as \x1B.
void tst_FingerClient::failures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("unknown name") << "no-such-host.test"
                                  << QByteArray("Failed to resolve name no-such-host.test\n");
    QTest::newRow("name with a control character")
        << "bad\x1bname" << QByteArray("Failed to resolve name bad\\x1Bname\n");
    QTest::newRow("no Finger service") << CLOSED_ADDRESS << QByteArray("Failed to connect\n");
}

void tst_FingerClient::failures()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, shown);
    REQUIRE_PROVIDED(
        !TestPeers::DnsServer().isEmpty(),
        "the test resolver is not running: run the tests through scripts/run-tests.sh");
    QCOMPARE(QByteArray::fromStdString(CFingerClient::Query(host.toStdString(), "alice")), shown);
}

QTEST_GUILESS_MAIN(tst_FingerClient)
#include "tst_fingerclient.moc"
