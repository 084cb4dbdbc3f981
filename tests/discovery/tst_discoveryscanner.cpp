/*
 * Tests the discovery scanner at two levels. Pure helpers (line and address parsing, time
 * estimates, ICMP packet parsing, range building) are called directly, while whole scans run
 * through a scanner that talks to a recorder instead of the device page. A scan test fills the
 * recorder's parameters, starts a scanner on it, sets up the methods and services, then spins the
 * event loop until the finished count rises and compares what was recorded. Outside input is
 * replaced by a temporary registry, a test name server, a fake echo socket, a fake neighborhood or
 * a network of namespaces.
 */
#include "discovery/DiscoveryScanner.h"
#include "discovery/DiscoveryText.h"
#include "discovery/IcmpSweep.h"
#include "discovery/ScanProgress.h"
#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "platform/Icmp.h"
#include "platform/IcmpEchoSocket.h"
#include "platform/IcmpPacket.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestNetwork.h"
#include "tests/common/TestPeers.h"
#include "tests/ifviewer/InterfaceAgent.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

using namespace Platform;

// The sweeps need an ICMP socket: root, or a ping_group_range that admits us.
#define REQUIRE_ICMP()                                                                             \
    REQUIRE_PROVIDED(LoadIcmpLibrary(), "no ICMP socket can be opened: run the tests as root")

// Qt Test stores table values as QVariant, so the type must be declared here, at global scope,
// before a data slot can add a column of it or a test can fetch it.
Q_DECLARE_METATYPE(CSnmpSecurity)

namespace {

// A plain copy of the device fields the tests compare. It is taken at the moment of the report, so
// it stays valid whatever later happens to the device object.
struct CFound
{
    std::string strHost;
    std::string strAddress;
    // The default of -1 is none of the types the tests expect, so a type that was never filled in
    // fails the comparison.
    int nType = -1;
    uint32_t crStatus = 0;
    int bFast = 0;
    std::string strCommunity;
    int nSnmpVersion = 0;
    std::string strSnmpUser;
    // Records only whether the device carried a response text, not the text itself: true for a
    // host that was reached, false for a named host that came in untested.
    bool bHasLastResponse = false;
    // port, answered
    std::vector<std::pair<int, int>> services;
};

// Stands in for the device page: answers the requests and records every report.
class CRecorder : public QObject, public IScanTarget
{
public:
    void OnDeviceFound(CRefPtr<CDeviceItem> device) override
    {
        // Reports must arrive on the thread the recorder lives in, here the one running the test.
        // That is why the vectors below need no lock, and why a test may look at them between two
        // turns of the event loop.
        QVERIFY(QThread::currentThread() == thread());
        CFound found;
        found.strHost = device->m_strHostName;
        found.strAddress = device->m_strAddress;
        found.nType = device->m_nType;
        found.crStatus = device->m_crStatus;
        found.bFast = device->m_bFastNetwork;
        found.strCommunity = device->m_strCommunity;
        found.nSnmpVersion = device->m_snmpSecurity.m_nVersion;
        found.strSnmpUser = device->m_snmpSecurity.m_strUser;
        found.bHasLastResponse = !device->m_strLastResponse.empty();
        // Services are copied in the device's own order, with the ones that did not answer
        // included, so the tests can check both the order and the failures.
        for (int i = 0; i < device->GetServiceCount(); ++i)
            found.services.emplace_back(device->GetService(i)->m_nPort,
                                        device->GetService(i)->m_bWasUp);
        m_found.push_back(found);
        // The hook runs after the device is stored, so the count it gets includes the current one:
        // a hook that stops the scan at 3 leaves exactly three devices if nothing more is
        // delivered.
        if (m_fnOnFound)
            m_fnOnFound(int(m_found.size()));
    }
    void OnScanStatus(const std::string &text) override { m_status.push_back(text); }
    void OnMethodStarted(const std::string &text) override { m_methods.push_back(text); }
    void OnScanFinished() override { ++m_nFinished; }
    void GetHostsPath(std::string &path) override { path = m_strHostsPath; }
    // The fast-network flag goes back twice, inside the parameters and as the return value, and
    // the two must agree.
    int GetScanParameters(ScanParameters &parameters) override
    {
        parameters = m_parameters;
        return parameters.bFastNetwork;
    }
    void OnRangeProgress(int done, int total) override { m_progress.emplace_back(done, total); }

    // Gives the addresses in the order they were reported, duplicates kept. The list grows over
    // all scans of one recorder, so tests with a second scan skip or repeat the entries of the
    // first.
    QStringList Addresses() const
    {
        QStringList list;
        for (const CFound &f : m_found)
            list << QString::fromStdString(f.strAddress);
        return list;
    }
    QStringList Hosts() const
    {
        QStringList list;
        for (const CFound &f : m_found)
            list << QString::fromStdString(f.strHost);
        return list;
    }

    std::vector<CFound> m_found;
    std::vector<std::string> m_status;
    std::vector<std::string> m_methods;
    std::vector<std::pair<int, int>> m_progress;
    int m_nFinished = 0;
    // Empty unless a test sets it, and with an empty path the hosts method reads nothing.
    std::string m_strHostsPath;
    ScanParameters m_parameters;
    // Optional hook called with the number of devices so far. A test that reuses the recorder for
    // another scan must clear it first, or the hook fires again.
    std::function<void(int)> m_fnOnFound;
};

// A scanner the test holds, so it can wait for its end.
struct CScannerRun
{
    // Starts the scanner and connects both directions, questions and reports, before any scan is
    // set up. The recorder is passed twice per call, once as the QObject and once as the interface
    // the scanner calls.
    explicit CScannerRun(CRecorder &recorder)
        : scanner(std::make_shared<CDiscoveryScanner>())
    {
        scanner->Start();
        scanner->SetRequestTarget(&recorder, &recorder);
        scanner->SetReportTarget(&recorder, &recorder);
    }
    // Asks the scanner to end and keeps the event loop turning until it has. The recorder must
    // outlive this wait, so the tests declare it before the run and it is destroyed after it.
    ~CScannerRun()
    {
        scanner->End();
        QTRY_VERIFY_WITH_TIMEOUT(scanner->HasEnded(), 30000);
    }
    std::shared_ptr<CDiscoveryScanner> scanner;
};

// Builds parameters for a range from o1.o2.s3.s4 to o1.o2.e3.e4 with a time-out in milliseconds.
// The other fields keep their defaults, so flags, community and security must be set after this
// assignment, not before.
ScanParameters Range(int o1, int o2, int s3, int s4, int e3, int e4, int timeout = 200)
{
    ScanParameters p;
    p.nOctet1 = o1;
    p.nOctet2 = o2;
    p.nStartOctet3 = s3;
    p.nStartOctet4 = s4;
    p.nEndOctet3 = e3;
    p.nEndOctet4 = e4;
    p.nTimeOut = timeout;
    return p;
}

// Gives the address in network byte order, the same form in which echo answers carry their
// destination, so the two can be compared directly.
uint32_t Dotted(const char *text)
{
    return inet_addr(text);
}

// Answers echoes as the test says, from a thread of the sweep: replies in reverse order of
// the requests, extra replies from addresses never asked and second replies.
class CFakeEchoSocket : public IIcmpEchoSocket
{
public:
    // State the test and the sockets have in common. The factory may hand the sweep a socket the
    // test never sees, so the test keeps its own pointer to this part, fills it before the start
    // and reads the list of requests afterwards.
    struct CShared
    {
        std::mutex lock;
        std::vector<IcmpEchoAnswer> sent;
        std::vector<uint32_t> answering; // addresses that answer
        size_t batch = 4;                // answers are held back until this many are due
        // While this is 0 the second release condition holds from the first request on and nothing
        // is held back for a full batch, so a test that wants overlapping answers sets it to the
        // number of addresses.
        size_t total = 0;                // or until every address has been asked
    };
    explicit CFakeEchoSocket(std::shared_ptr<CShared> shared)
        : m_shared(std::move(shared))
    {}
    // Records the request in any case, but queues an answer only for an address on the answering
    // list. Silence is thus simulated by a send that succeeds and is never followed by a reply.
    bool SendEcho(uint32_t destination, uint16_t sequence, const void *, uint16_t) override
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->sent.push_back({destination, sequence, 0});
        if (std::find(m_shared->answering.begin(), m_shared->answering.end(), destination) !=
            m_shared->answering.end())
            m_due.push_back({destination, sequence, IP_SUCCESS});
        return true;
    }
    void ReadAnswers(int waitMs, std::vector<IcmpEchoAnswer> &answers) override
    {
        bool release;
        {
            std::lock_guard lock(m_shared->lock);
            // Example with batch 5, 30 addresses and 15 of them answering: nothing comes out until
            // five answers are due. A rest smaller than a batch comes out once all 30 requests are
            // recorded, otherwise the last hosts would look silent.
            release = m_due.size() >= m_shared->batch ||
                      (m_shared->sent.size() >= m_shared->total && !m_due.empty());
        }
        if (!release) {
            // Waits out the given time as a real socket without traffic would, so the caller's
            // loop does not spin. The lock is already released here, and a negative wait counts as
            // none.
            QThread::msleep(static_cast<unsigned long>(std::max(waitMs, 0)));
            return;
        }
        // Newest first, each one twice, and one stranger before them.
        answers.push_back({Dotted("127.9.9.9"), m_due.front().sequence, IP_SUCCESS});
        // With 1, 2, 3 and 4 due, the answers are 4, 4, 3, 3, 2, 2, 1, 1. The sweep must therefore
        // restore the order itself and ignore the second reply.
        for (auto it = m_due.rbegin(); it != m_due.rend(); ++it) {
            answers.push_back(*it);
            answers.push_back(*it);
        }
        m_due.clear();
    }

private:
    std::shared_ptr<CShared> m_shared;
    std::vector<IcmpEchoAnswer> m_due;
};

// Replaces the whole content. The file is flushed and closed when the local object goes out of
// scope, so it can be read as soon as this returns.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// An IPv4 header (20 bytes, protocol ICMP) from source to destination, then payload.
QByteArray Ipv4(const char *source, const char *destination, const QByteArray &payload)
{
    // Fields not set below stay zero, the total length and the header checksum among them. Packets
    // built this way are expected to parse, so the tests do not cover those two fields.
    QByteArray packet(20, '\0');
    // Version 4 in the high half, header length in the low half counted in 32-bit words: 5 words
    // are the 20 bytes allocated above.
    packet[0] = char(0x45);
    packet[8] = 64;
    packet[9] = 1;
    const uint32_t s = inet_addr(source), d = inet_addr(destination);
    // Source at offset 12 and destination at offset 16. Both values are already in network byte
    // order, so their bytes are copied unchanged.
    memcpy(packet.data() + 12, &s, 4);
    memcpy(packet.data() + 16, &d, 4);
    return packet + payload;
}

// An ICMP message with its checksum.
QByteArray Icmp(uint8_t type, uint8_t code, const QByteArray &rest)
{
    // Type, code and two checksum bytes. The checksum is computed while its own field is still
    // zero, then written into bytes 2 and 3, high byte first. Doing it in another order would give
    // a sum the receiver does not accept.
    QByteArray message(4, '\0');
    message[0] = char(type);
    message[1] = char(code);
    message += rest;
    const uint16_t sum = IcmpChecksum(reinterpret_cast<const uint8_t *>(message.constData()),
                                      size_t(message.size()));
    message[2] = char(sum >> 8);
    message[3] = char(sum & 0xFF);
    return message;
}

// Identifier and sequence, then data.
QByteArray Echo(uint16_t identifier, uint16_t sequence, const QByteArray &data = "abcd")
{
    QByteArray rest;
    rest += char(identifier >> 8);
    rest += char(identifier & 0xFF);
    rest += char(sequence >> 8);
    rest += char(sequence & 0xFF);
    return rest + data;
}

} // namespace

// Qt Test calls init() before and cleanup() after every test function, once more for each row of a
// table. A slot ending in _data fills the table for the slot of the same name. The class is
// declared in a .cpp file, so its generated moc code is included at the end.
class tst_DiscoveryScanner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostsLine_data();
    void hostsLine();
    void addressList_data();
    void addressList();
    void startPageAndMail();
    void timeLeft_data();
    void timeLeft();

    void echoAnswers_data();
    void echoAnswers();
    void rangeRectangle();
    void rangeSkipsBroadcast();
    void sweepOrderWithOverlappingAnswers();
    void rangeOnLoopback();
    void rangeReportsInOrderFromFakeSocket();
    void rangeStop();
    void rangeServerThroughDns();
    void rangeTestsHostsSideBySide_data();
    void rangeTestsHostsSideBySide();
    void rangeInNamespaces();
    void rangeTestsSnmpInTheGivenVersion_data();
    void rangeTestsSnmpInTheGivenVersion();

    void registryHives();
    void registryStop();
    void hostsFile();
    void neighborhood();
    void methodsInOrderAndFinishedOnce();
    void endReleasesScanner();

private:
    // Owned by the fixture from init() to cleanup(). Deleting it removes the directory together
    // with the hives a test wrote.
    QTemporaryDir *m_pConfig = nullptr;
    QByteArray m_savedConfig;
};

void tst_DiscoveryScanner::init()
{
    // Every test writes its own hives: nothing may read this machine's name servers.
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    m_pConfig = new QTemporaryDir;
    // The registry's hive files are looked up below this directory, so the variable has to point
    // to the temporary one before a test touches the registry.
    qputenv("XDG_CONFIG_HOME", m_pConfig->path().toLocal8Bit());
    QDir().mkpath(m_pConfig->path() + "/Korrimat");
    // A hive with a header and no keys. A registry scan over it still reports this machine itself,
    // as the test with all four methods expects.
    WriteFile(m_pConfig->path() + "/Korrimat/HKEY_LOCAL_MACHINE.reg", "REGEDIT4\r\n\r\n");
}

// Also runs after a failed test, so one failure does not leave the next test with the temporary
// configuration.
void tst_DiscoveryScanner::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_savedConfig);
    delete m_pConfig;
    m_pConfig = nullptr;
}

void tst_DiscoveryScanner::hostsLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::newRow("tab, name, two blanks and a comment") << "10.0.0.5\tmailhost  # the mail server"
                                                         << "10.0.0.5"
                                                         << "mailhost";
    QTest::newRow("blanks and tabs between") << "10.0.0.6 \t  files"
                                             << "10.0.0.6"
                                             << "files";
    QTest::newRow("no name") << "10.0.0.7"
                             << ""
                             << "";
    QTest::newRow("no name, blanks after") << "10.0.0.7   "
                                           << ""
                                           << "";
}

void tst_DiscoveryScanner::hostsLine()
{
    QFETCH(QString, line);
    QFETCH(QString, address);
    QFETCH(QString, name);
    QString gotAddress, gotName;
    int calls = 0;
    ParseHostsLine(line.toStdString(), 0, [&](const std::string &a, const std::string &n, int) {
        gotAddress = QString::fromStdString(a);
        gotName = QString::fromStdString(n);
        ++calls;
    });
    // Both the address and a name are needed for the callback to run. The counter tells a line
    // that was skipped from one reported with empty strings.
    QCOMPARE(calls, name.isEmpty() ? 0 : 1);
    QCOMPARE(gotAddress, address);
    QCOMPARE(gotName, name);
}

void tst_DiscoveryScanner::addressList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("list");
    // The name is the prefix plus a counter from 1, so the third of three addresses is dns3.
    QTest::addColumn<QStringList>("expected"); // "address name"
    // The text form is cut at the first blank, or split at commas that have no blank after them.
    // An empty first piece ends the list before the address behind it is seen.
    QTest::newRow("comma and blank: only the first")
        << "10.0.0.1, 10.0.0.2" << QStringList() << QStringList{"10.0.0.1 dns1"};
    QTest::newRow("blank-separated: only the first")
        << "10.0.0.1 10.0.0.2" << QStringList() << QStringList{"10.0.0.1 dns1"};
    QTest::newRow("comma-separated: all")
        << "10.0.0.1,10.0.0.2,10.0.0.3" << QStringList()
        << QStringList{"10.0.0.1 dns1", "10.0.0.2 dns2", "10.0.0.3 dns3"};
    QTest::newRow("starts empty: nothing") << ",10.0.0.1" << QStringList() << QStringList();
    QTest::newRow("list of strings: every one")
        << "" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}
        << QStringList{"10.0.0.1 dns1", "10.0.0.2 dns2", "10.0.0.3 dns3"};
}

void tst_DiscoveryScanner::addressList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, list);
    QFETCH(QStringList, expected);
    std::vector<std::string> strings;
    for (const QString &s : list)
        strings.push_back(s.toStdString());
    QStringList got;
    // The flag chooses the source: with strings given, the text is not used and every string
    // counts. The type is passed through to the callback unchanged.
    ParseAddressList(text.toStdString(), !list.isEmpty(), strings, "dns", 2,
                     [&](const std::string &a, const std::string &n, int type) {
                         QCOMPARE(type, 2);
                         got << QString::fromStdString(a + " " + n);
                     });
    QCOMPARE(got, expected);
}

void tst_DiscoveryScanner::startPageAndMail()
{
    QCOMPARE(StartPageHost("http://10.1.2.3/index.htm"), std::string("10.1.2.3"));
    QCOMPARE(StartPageHost("HTTP://www.example.test\\start"), std::string("www.example.test"));
    QCOMPARE(StartPageHost("https://10.1.2.3/"), std::string());
    QCOMPARE(StartPageHost("10.1.2.3"), std::string());

    // Flattens each host to "host prefix type", so a whole result fits in one comparison. The
    // first argument is the POP3 server, the second the SMTP server.
    const auto rule = [](const char *p, const char *s) {
        QStringList out;
        for (const CMailHost &h : ApplyMailRule(p, s))
            out << QString("%1 %2 %3")
                       .arg(QString::fromStdString(h.strHost), QString::fromStdString(h.strPrefix))
                       .arg(h.nType);
        return out;
    };
    // One server alone, or the same server named twice, gives a single host with the prefix mail.
    // Names differing only in case count as the same, and the POP3 spelling is kept. Two different
    // servers give one host each, POP3 first.
    QCOMPARE(rule("", "10.0.0.25"), QStringList{"10.0.0.25 mail 1"});
    QCOMPARE(rule("10.0.0.110", ""), QStringList{"10.0.0.110 mail 2"});
    QCOMPARE(rule("Mail.test", "mail.TEST"), QStringList{"Mail.test mail 1"});
    QCOMPARE(rule("10.0.0.110", "10.0.0.25"),
             (QStringList{"10.0.0.110 pop3 2", "10.0.0.25 smtp 2"}));
    QCOMPARE(rule("", ""), QStringList());
}

void tst_DiscoveryScanner::timeLeft_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("text");
    // An empty text means no estimate: too little time has passed, nothing is done yet so there is
    // no rate, or nothing is left.
    QTest::newRow("too early") << 10 << 1000 << qint64(500) << "";
    QTest::newRow("nothing done") << 0 << 1000 << qint64(5000) << "";
    QTest::newRow("all done") << 1000 << 1000 << qint64(5000) << "";
    QTest::newRow("seconds") << 500 << 1000 << qint64(45000) << "About 45 s left";
    // 1000 addresses in 3000 ms are 3 ms each. The 64536 left need 193608 ms, which is 3 min 13.6
    // s and shown as 14 s.
    QTest::newRow("minutes") << 1000 << 65536 << qint64(3000) << "About 3 min 14 s left";
    // 10 addresses in 2000 ms are 200 ms each. The 65526 left need 13105 s, which is 3 h 38 min,
    // with the seconds dropped at this size.
    QTest::newRow("hours") << 10 << 65536 << qint64(2000) << "About 3 h 38 min left";
    QTest::newRow("under a second") << 999 << 1000 << qint64(1000) << "Less than a second left";
}

void tst_DiscoveryScanner::timeLeft()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, elapsed);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatTimeLeft(EstimateMillisecondsLeft(done, total, elapsed))),
             text);
}

void tst_DiscoveryScanner::echoAnswers_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("status");
    // 32 bytes in all: 20 of IP header, 8 of ICMP header and 4 of data. The cuts and the damage in
    // the rows below are offsets into this layout. For a reply, the destination reported is the
    // packet's source, the host that was asked.
    const QByteArray reply = Ipv4("127.0.5.9", "127.0.0.1", Icmp(0, 0, Echo(0x1234, 77)));
    QTest::newRow("echo reply") << reply << true << "127.0.5.9" << 77 << 0;
    QTest::newRow("another identifier")
        << Ipv4("127.0.5.9", "127.0.0.1", Icmp(0, 0, Echo(0x4321, 77))) << false << "" << 0 << 0;
    QTest::newRow("cut inside the ICMP header") << reply.left(25) << false << "" << 0 << 0;
    QTest::newRow("cut inside the IP header") << reply.left(12) << false << "" << 0 << 0;
    QByteArray damaged = reply;
    // Byte 30 lies in the echo data, so type, identifier and sequence stay right and only the
    // checksum can reveal the change.
    damaged[30] = char(damaged[30] ^ 0x55);
    QTest::newRow("bad checksum") << damaged << false << "" << 0 << 0;
    QByteArray longHeader = reply;
    longHeader[0] = char(0x4F); // 60 bytes of header in a shorter packet
    // The packet has only 32 bytes, so this keeps it whole. The claimed 60-byte header must be
    // refused before anything behind it is read.
    QTest::newRow("header longer than the packet") << longHeader.left(40) << false << "" << 0 << 0;
    // Host unreachable from a router, quoting our request to 10.199.9.9.
    const QByteArray quoted = Ipv4("10.199.1.2", "10.199.9.9", Icmp(8, 0, Echo(0x1234, 5)));
    QTest::newRow("host unreachable about our request")
        << Ipv4("10.199.1.1", "10.199.1.2", Icmp(3, 1, QByteArray(4, '\0') + quoted.left(28)))
        << true << "10.199.9.9" << 5 << int(IP_DEST_HOST_UNREACHABLE);
    QTest::newRow("quote cut before the sequence")
        << Ipv4("10.199.1.1", "10.199.1.2", Icmp(3, 1, QByteArray(4, '\0') + quoted.left(24)))
        << false << "" << 0 << 0;
    QTest::newRow("redirect says nothing")
        << Ipv4("10.199.1.1", "10.199.1.2", Icmp(5, 1, QByteArray(4, '\0') + quoted.left(28)))
        << false << "" << 0 << 0;
}

void tst_DiscoveryScanner::echoAnswers()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, ours);
    QFETCH(QString, destination);
    QFETCH(int, sequence);
    QFETCH(int, status);
    IcmpEchoAnswer answer;
    QCOMPARE(ParseRawEchoAnswer(reinterpret_cast<const uint8_t *>(packet.constData()),
                                size_t(packet.size()), 0x1234, answer),
             ours);
    // For a packet that is not ours only the refusal counts; the content of the answer is not
    // checked.
    if (!ours)
        return;
    QCOMPARE(answer.destination, inet_addr(destination.toLatin1().constData()));
    QCOMPARE(int(answer.sequence), sequence);
    QCOMPARE(int(answer.status), status);
}

void tst_DiscoveryScanner::rangeRectangle()
{
    int total = 0;
    const auto range = CDiscoveryScanner::RangeAddresses(Range(10, 10, 1, 5, 2, 7), total);
    QStringList texts;
    for (const auto &entry : range)
        texts << QString::fromStdString(entry.strText);
    QCOMPARE(texts, (QStringList{"10.10.1.5", "10.10.1.6", "10.10.1.7", "10.10.2.5", "10.10.2.6",
                                 "10.10.2.7"}));
    QCOMPARE(total, 6);
    QCOMPARE(range[3].nIndex, 3);
    QCOMPARE(range[3].dwAddress, Dotted("10.10.2.5"));

    // An end below the start in either octet is no rectangle.
    CDiscoveryScanner::RangeAddresses(Range(10, 10, 1, 200, 2, 5), total);
    QCOMPARE(total, 0);
    // Octets beyond 255 make no addresses, and are not walked through one by one.
    QCOMPARE(CDiscoveryScanner::RangeAddresses(Range(10, 10, 0, 0, 2000000000, 0), total).size(),
             size_t(256));
    QVERIFY(CDiscoveryScanner::RangeAddresses(Range(300, 10, 0, 0, 1, 1), total).empty());
}

void tst_DiscoveryScanner::rangeSkipsBroadcast()
{
    int total = 0;
    const auto range =
        CDiscoveryScanner::RangeAddresses(Range(255, 255, 255, 253, 255, 255), total);
    QCOMPARE(total, 3);
    QStringList texts;
    for (const auto &entry : range)
        texts << QString::fromStdString(entry.strText);
    QCOMPARE(texts, (QStringList{"255.255.255.253", "255.255.255.254"}));
}

void tst_DiscoveryScanner::sweepOrderWithOverlappingAnswers()
{
    auto shared = std::make_shared<CFakeEchoSocket::CShared>();
    std::vector<uint32_t> addresses;
    for (int i = 1; i <= 40; ++i) {
        const QByteArray text = "127.0.5." + QByteArray::number(i);
        addresses.push_back(Dotted(text.constData()));
        // Every third address stays silent: 13 of the 40, which leaves 27 that answer.
        if (i % 3 != 0)
            shared->answering.push_back(addresses.back());
    }
    shared->total = addresses.size();
    CIcmpSweep sweep(addresses, 300,
                     [shared] { return std::make_unique<CFakeEchoSocket>(shared); });
    // Shortens the gap between two requests so the test runs fast. It has to be set before
    // Start().
    sweep.SetPaceMicroseconds(100);
    sweep.Start();
    std::vector<size_t> answered, silent;
    for (;;) {
        const CIcmpSweep::Result r = sweep.Next(5000);
        if (r == CIcmpSweep::Result::End)
            break;
        // Pending would mean that five seconds passed without a verdict, far beyond the 300 ms an
        // address has to answer, so here it is a failure.
        QVERIFY(r != CIcmpSweep::Result::Pending);
        (r == CIcmpSweep::Result::Answered ? answered : silent).push_back(sweep.GetIndex());
    }
    std::vector<size_t> expectedAnswered, expectedSilent;
    for (size_t i = 0; i < 40; ++i)
        ((i + 1) % 3 != 0 ? expectedAnswered : expectedSilent).push_back(i);
    QCOMPARE(answered, expectedAnswered);
    QCOMPARE(silent, expectedSilent);
    // Every address was asked exactly once.
    QCOMPARE(shared->sent.size(), size_t(40));
}

void tst_DiscoveryScanner::rangeOnLoopback()
{
    // Reverse and forward lookups must reach only the test's own name server.
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    REQUIRE_ICMP();
    CRecorder recorder;
    recorder.m_parameters = Range(127, 0, 1, 5, 2, 7);
    // Set after Range(), which replaces the whole structure.
    recorder.m_parameters.bFastNetwork = 1;
    recorder.m_parameters.strCommunity = "public";
    CScannerRun run(recorder);
    // A scan with no services: the hosts come without services and still get the flag.
    run.scanner->SetUpScan({SCAN_METHOD_RANGE}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    QCOMPARE(recorder.Addresses(), (QStringList{"127.0.1.5", "127.0.1.6", "127.0.1.7", "127.0.2.5",
                                                "127.0.2.6", "127.0.2.7"}));
    for (const CFound &f : recorder.m_found) {
        QVERIFY(f.services.empty());
        QCOMPARE(f.bFast, 1);
        // With no service that answered, a host is reported as a workstation, and still green
        // because it answered the echo.
        QCOMPARE(f.nType, DEVICE_WORKSTATION);
        QCOMPARE(f.crStatus, STATUS_GREEN);
        QCOMPARE(f.strCommunity, std::string("public"));
        QVERIFY(f.bHasLastResponse);
        QVERIFY(!f.strHost.empty());
    }
    QCOMPARE(recorder.m_status.front(), std::string("Added IP 127.0.1.5\r\n"));
    QCOMPARE(recorder.m_status.size(), size_t(6));
    QCOMPARE(recorder.m_progress.back(), std::make_pair(6, 6));
}

void tst_DiscoveryScanner::rangeReportsInOrderFromFakeSocket()
{
    // Reverse and forward lookups must reach only the test's own name server.
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    auto shared = std::make_shared<CFakeEchoSocket::CShared>();
    // The odd addresses answer, 15 of the 30. Batches of five make later hosts answer before
    // earlier ones.
    for (int q = 1; q <= 30; q += 2)
        shared->answering.push_back(Dotted(("127.0.6." + std::to_string(q)).c_str()));
    shared->batch = 5;
    shared->total = 30;
    CRecorder recorder;
    recorder.m_parameters = Range(127, 0, 6, 1, 6, 30, 300);
    CScannerRun run(recorder);
    // The factory must be in place before the scan is set up, or the sweep would open real
    // sockets.
    run.scanner->SetEchoSocketFactory(
        [shared] { return std::make_unique<CFakeEchoSocket>(shared); });
    run.scanner->SetUpScan({SCAN_METHOD_RANGE}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    QStringList expected;
    for (int q = 1; q <= 30; q += 2)
        expected << QString("127.0.6.%1").arg(q);
    // Answers came newest first, twice each, with a stranger among them: one device each,
    // in address order.
    QCOMPARE(recorder.Addresses(), expected);
    QCOMPARE(recorder.m_status.size(), size_t(expected.size()));
}

void tst_DiscoveryScanner::rangeStop()
{
    // Reverse and forward lookups must reach only the test's own name server.
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    REQUIRE_ICMP();
    CRecorder recorder;
    // Four third octets with 254 hosts each, 1016 addresses: many more than can be done when the
    // third report stops the scan.
    recorder.m_parameters = Range(127, 0, 10, 1, 13, 254);
    CScannerRun run(recorder);
    recorder.m_fnOnFound = [&](int count) {
        // Stop() is called from inside a report. Hosts already answered or under test at that
        // moment must not be reported any more, yet the end of the scan still is.
        if (count == 3)
            run.scanner->Stop();
    };
    run.scanner->SetUpScan({SCAN_METHOD_RANGE}, {{80, "WWW"}});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    QCOMPARE(recorder.m_found.size(), size_t(3));
    QCOMPARE(recorder.Addresses().last(), QString("127.0.10.3"));
    // The scanner serves the next scan, and a stopped sweep never comes back to life.
    recorder.m_fnOnFound = nullptr;
    recorder.m_parameters = Range(127, 0, 11, 1, 11, 2);
    run.scanner->SetUpScan({SCAN_METHOD_RANGE}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 2, 20000);
    // The recorder keeps the three devices of the stopped scan, so only the entries after them
    // belong to this one.
    QCOMPARE(recorder.Addresses().mid(3), (QStringList{"127.0.11.1", "127.0.11.2"}));
}

void tst_DiscoveryScanner::rangeServerThroughDns()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    REQUIRE_ICMP();
    CRecorder recorder;
    recorder.m_parameters = Range(127, 0, 0, 1, 0, 2);
    CScannerRun run(recorder);
    run.scanner->SetUpScan({SCAN_METHOD_RANGE}, {{53, "DNS"}, {9, "Discard"}});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 30000);
    QCOMPARE(recorder.m_found.size(), size_t(2));
    // 127.0.0.1 runs the name server; 127.0.0.2 does not.
    QCOMPARE(recorder.m_found[0].strAddress, std::string("127.0.0.1"));
    QCOMPARE(recorder.m_found[0].strHost, std::string("localhost"));
    // One answering service is enough to make a host a server. The ones that fail stay in the list
    // with 0.
    QCOMPARE(recorder.m_found[0].nType, DEVICE_SERVER);
    QCOMPARE(recorder.m_found[0].services, (std::vector<std::pair<int, int>>{{53, 1}, {9, 0}}));
    QCOMPARE(recorder.m_found[1].nType, DEVICE_WORKSTATION);
    QCOMPARE(recorder.m_found[1].services, (std::vector<std::pair<int, int>>{{53, 0}, {9, 0}}));
}

// One host's name server answers only once a later host's POP3 port has been reached, so it
// answers only while both are tested at the same time; the hosts still come in address order.
void tst_DiscoveryScanner::rangeTestsHostsSideBySide_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("listener");
    QTest::newRow("the first host waits for the fourth") << 1 << 4;
    QTest::newRow("the second host waits for the last") << 2 << 6;
}

void tst_DiscoveryScanner::rangeTestsHostsSideBySide()
{
    QFETCH(int, held);
    QFETCH(int, listener);
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    REQUIRE_ICMP();
    // Opens a socket on 127.0.7.octet and returns it, or -1 when binding or listening fails. Ports
    // below 1024 normally need root. The address may be reused so that a repeated run is not
    // blocked by old connections that are still closing.
    auto bound = [](int type, int octet, int port) {
        const int fd = socket(AF_INET, type, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = Dotted(("127.0.7." + std::to_string(octet)).c_str());
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            (type == SOCK_STREAM && listen(fd, 4) != 0)) {
            close(fd);
            return -1;
        }
        return fd;
    };
    const int dns = bound(SOCK_DGRAM, held, 53);
    const int pop3 = bound(SOCK_STREAM, listener, 110);
    QVERIFY(dns >= 0 && pop3 >= 0);
    std::atomic<bool> quit{false};
    // Plays both hosts at once. A DNS query is kept with its sender until a connection to the POP3
    // port has been seen, and answered then. If the hosts were tested one after the other, the
    // query would time out before the later host's turn came.
    std::thread peer([&] {
        bool reached = false;
        QByteArray query;
        sockaddr_in from{};
        socklen_t fromLength = 0;
        std::vector<int> accepted;
        while (!quit) {
            pollfd fds[2] = {{dns, POLLIN, 0}, {pop3, POLLIN, 0}};
            // The short wait lets the loop notice the quit flag within about 50 ms even when no
            // traffic comes.
            if (poll(fds, 2, 50) <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                // The connection is kept open until the thread ends, so the probe does not see it
                // closed by this side while the scan runs.
                accepted.push_back(accept(pop3, nullptr, nullptr));
                reached = true;
            }
            if (fds[0].revents & POLLIN) {
                // A newer query replaces the one being held, together with its sender, so the
                // reply matches the latest question.
                query.resize(512);
                fromLength = sizeof from;
                const ssize_t n = recvfrom(dns, query.data(), size_t(query.size()), 0,
                                           reinterpret_cast<sockaddr *>(&from), &fromLength);
                query.resize(n > 0 ? int(n) : 0);
            }
            // The query's own bytes with the reply bit set (RFC 1035 4.1.1 QR) are answer
            // enough: the probe counts only a reply to its query.
            if (reached && !query.isEmpty()) {
                if (query.size() > 2)
                    query[2] = char(query[2] | 0x80);
                sendto(dns, query.constData(), size_t(query.size()), 0,
                       reinterpret_cast<sockaddr *>(&from), fromLength);
                // Emptying it marks the query as answered; otherwise it would be sent back again
                // on each later pass.
                query.clear();
            }
        }
        for (int fd : accepted)
            if (fd >= 0)
                close(fd);
    });

    CRecorder recorder;
    // The long time-out gives the later host's POP3 probe time to arrive while the held DNS probe
    // is still waiting.
    recorder.m_parameters = Range(127, 0, 7, 1, 7, 6, 4000);
    {
        CScannerRun run(recorder);
        // POP3 first: a silent DNS port holds a host's tests for the whole time-out.
        run.scanner->SetUpScan({SCAN_METHOD_RANGE}, {{110, "POP3"}, {53, "DNS"}});
        QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 60000);
    }
    quit = true;
    peer.join();
    close(dns);
    close(pop3);

    QCOMPARE(recorder.Addresses(), (QStringList{"127.0.7.1", "127.0.7.2", "127.0.7.3", "127.0.7.4",
                                                "127.0.7.5", "127.0.7.6"}));
    for (int i = 0; i < 6; ++i) {
        const CFound &found = recorder.m_found[size_t(i)];
        const int octet = i + 1;
        // With held 1 and listener 4, host 1 has 110 down and 53 up, host 4 the reverse, and the
        // other four have both down.
        QCOMPARE(found.services,
                 (std::vector<std::pair<int, int>>{{110, octet == listener}, {53, octet == held}}));
        QCOMPARE(found.nType,
                 octet == held || octet == listener ? DEVICE_SERVER : DEVICE_WORKSTATION);
    }
    QCOMPARE(recorder.m_status.size(), size_t(6));
    QCOMPARE(recorder.m_status.front(), std::string("Added IP 127.0.7.1\r\n"));
}

void tst_DiscoveryScanner::rangeInNamespaces()
{
    CTestNetwork network("ds");
    REQUIRE_TEST_NETWORK(network);
    // Host B starts out silent, so the first scan shows that an address without an echo is left
    // out.
    QVERIFY(network.SetEchoSilent(true));
    // A sends through a datagram ICMP socket here; the loopback tests use the raw one.
    QVERIFY(network.AllowUnprivilegedPing(CTestNetwork::Node::A));
    CRecorder recorder;
    const int o2 = network.SecondOctet();
    recorder.m_parameters = Range(10, o2, 2, 1, 2, 2);
    // The scanner's threads start inside host A.
    QVERIFY(network.Enter(CTestNetwork::Node::A));
    // On Linux a new thread inherits the network namespace of the thread that creates it. The
    // scanner must therefore be created between Enter() and Leave(); after that the test itself
    // can return to its own namespace.
    auto *run = new CScannerRun(recorder);
    network.Leave();
    run->scanner->SetUpScan({SCAN_METHOD_RANGE}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    // B drops the echoes: only the router's far side answers.
    QCOMPARE(recorder.Addresses(), QStringList{network.RouterBSide()});
    QVERIFY(network.SetEchoSilent(false));
    run->scanner->SetUpScan({SCAN_METHOD_RANGE}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 2, 20000);
    // The first scan's entry comes first, then both hosts of the second scan in address order.
    QCOMPARE(recorder.Addresses(),
             (QStringList{network.RouterBSide(), network.RouterBSide(), network.HostB()}));
    delete run;
}

void tst_DiscoveryScanner::rangeTestsSnmpInTheGivenVersion_data()
{
    QTest::addColumn<CSnmpSecurity>("security"); // its community is the scan's
    QTest::addColumn<int>("up");
    // No version is set, so the default applies. The agent accepts this community in v2c alone,
    // and the service counts as down.
    CSnmpSecurity v1;
    v1.m_strCommunity = CInterfaceAgent::V2C_ONLY_COMMUNITY;
    QTest::newRow("v1 (no version given), the community of v2c alone") << v1 << 0;
    QTest::newRow("v2c, the community of v2c alone") << CInterfaceAgent::V2cOnlySecurity() << 1;
    QTest::newRow("v3 SHA-256/AES authPriv") << CInterfaceAgent::V3UserSecurity() << 1;
    // Starts from credentials that work and changes only the pass phrases, so the failure can come
    // from nothing else.
    CSnmpSecurity wrongPass = CInterfaceAgent::V3UserSecurity();
    wrongPass.m_strPrivPass = "not-the-pass-phrase";
    wrongPass.m_strAuthPass = "not-the-pass-phrase";
    QTest::newRow("v3, wrong pass phrases") << wrongPass << 0;
}

// The SNMP service of a found host is tested in the version and with the credentials the
// scan was given, and the host keeps them with the community.
void tst_DiscoveryScanner::rangeTestsSnmpInTheGivenVersion()
{
    QFETCH(CSnmpSecurity, security);
    QFETCH(int, up);
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    REQUIRE_ICMP();
    CInterfaceAgent agent(25);
    REQUIRE_INTERFACE_AGENT(agent, agent.VersionLimitedConfig());
    CRecorder recorder;
    // Start and end are the same, which makes a range of exactly one address, the agent's.
    recorder.m_parameters = Range(10, 196, 25, 2, 25, 2);
    // The community is given both on its own and inside the security settings, and the found host
    // must carry it back.
    recorder.m_parameters.strCommunity = security.m_strCommunity;
    recorder.m_parameters.security = security;
    CScannerRun run(recorder);
    run.scanner->SetUpScan({SCAN_METHOD_RANGE}, {{161, "SNMP"}});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 30000);
    // The host is found by its echo, so it is reported even in the rows where the SNMP test fails.
    QCOMPARE(recorder.Addresses(), QStringList{agent.Address()});
    const CFound &found = recorder.m_found.front();
    QCOMPARE(found.services, (std::vector<std::pair<int, int>>{{161, up}}));
    QCOMPARE(found.strCommunity, security.m_strCommunity);
    QCOMPARE(found.nSnmpVersion, security.m_nVersion);
    QCOMPARE(found.strSnmpUser, security.m_strUser);
}

void tst_DiscoveryScanner::registryHives()
{
    const std::string nt = "SYSTEM\\CurrentControlSet\\Services\\";
    QVERIFY(CRegistry::SetString(RegHive::LocalMachine, nt + "Tcpip\\Parameters", "NameServer",
                                 "127.0.1.1, 127.0.1.2"));
    // The bindings lead to the keys that hold each adapter's gateway. The third has a different
    // prefix and no gateway value here, and it adds no host to the expected list.
    QVERIFY(CRegistry::SetStringList(RegHive::LocalMachine, nt + "Tcpip\\Linkage", "Bind",
                                     {"\\Device\\eth0", "\\Device\\eth1", "\\Other\\x"}));
    QVERIFY(CRegistry::SetStringList(RegHive::LocalMachine, nt + "eth0\\Parameters\\Tcpip",
                                     "DefaultGateway", {"127.0.2.254"}));
    QVERIFY(CRegistry::SetStringList(RegHive::LocalMachine, nt + "eth1\\Parameters\\Tcpip",
                                     "DefaultGateway", {"127.0.3.254"}));
    QVERIFY(CRegistry::SetStringList(RegHive::LocalMachine,
                                     "System\\CurrentControlSet\\Services\\VxD\\MSTCP",
                                     "NameServer1", {"127.0.4.1", "127.0.4.2"}));
    // Too long for the value's buffer: not read.
    QVERIFY(CRegistry::SetString(RegHive::LocalMachine,
                                 "System\\CurrentControlSet\\Services\\VxD\\MSTCP", "NameServer2",
                                 "10.3.0.1," + std::string(260, '9')));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser,
                                 "Software\\Microsoft\\Internet Explorer\\Main", "Start Page",
                                 "http://127.0.0.1/index.htm"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser,
                                 "Software\\Microsoft\\Internet Explorer\\Services", "NNTP_Server",
                                 "news.example.test"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser,
                                 "Software\\Microsoft\\Internet Mail and News\\Mail",
                                 "Default POP3 Server", "127.0.5.110"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser,
                                 "Software\\Microsoft\\Internet Mail and News\\Mail",
                                 "Default SMTP Server", "127.0.5.25"));
    QVERIFY(CRegistry::SetString(RegHive::CurrentUser,
                                 "Software\\Netscape\\Netscape Navigator\\Main", "Home Page",
                                 "www.example.test"));

    CRecorder recorder;
    recorder.m_parameters.bFastNetwork = 1;
    recorder.m_parameters.nTimeOut = 200;
    CScannerRun run(recorder);
    // Port 9 on loopback: every dotted host is tested, nothing answers there.
    run.scanner->SetUpScan({SCAN_METHOD_REGISTRY}, {{9, "Discard"}});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    // The counter restarts with each value read, so two gateways are both gate1 and dns1 appears
    // twice. The prefix pop3 with the number 1 gives pop31. The news server is a name, so it keeps
    // it as host and as address.
    QCOMPARE(recorder.Hosts(), (QStringList{"local1", "dns1", "gate1", "gate1", "dns1", "dns2",
                                            "web1", "news.example.test", "pop31", "smtp1"}));
    QCOMPARE(
        recorder.Addresses(),
        (QStringList{"127.0.0.1", "127.0.1.1", "127.0.2.254", "127.0.3.254", "127.0.4.1",
                     "127.0.4.2", "127.0.0.1", "news.example.test", "127.0.5.110", "127.0.5.25"}));
    // One type per host, in the order of the two lists above: 0 for this machine, 3 for the
    // gateways and 1 for the news server that was not tested.
    const std::vector<int> types = {0, 2, 3, 3, 2, 2, 2, 1, 2, 2};
    for (size_t i = 0; i < types.size(); ++i) {
        QCOMPARE(recorder.m_found[i].nType, types[i]);
        QCOMPARE(recorder.m_found[i].bFast, 1);
    }
    // Dotted hosts are tested and green; named ones come untested, grey.
    QCOMPARE(recorder.m_found[6].services, (std::vector<std::pair<int, int>>{{9, 0}}));
    QCOMPARE(recorder.m_found[6].crStatus, STATUS_GREEN);
    QCOMPARE(recorder.m_found[7].crStatus, STATUS_GREY);
    QVERIFY(!recorder.m_found[7].bHasLastResponse);
}

void tst_DiscoveryScanner::registryStop()
{
    // No blank after the comma, so a scan that went on would add two name servers. Their absence
    // shows that Stop() worked.
    QVERIFY(CRegistry::SetString(RegHive::LocalMachine,
                                 "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
                                 "NameServer", "10.0.0.1,10.0.0.2"));
    CRecorder recorder;
    CScannerRun run(recorder);
    // Stops at the first device, which is this machine itself. The rest of the registry and the
    // whole hosts method must then be skipped, with the finish still reported once.
    recorder.m_fnOnFound = [&](int) { run.scanner->Stop(); };
    run.scanner->SetUpScan({SCAN_METHOD_REGISTRY, SCAN_METHOD_HOSTS}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    QCOMPARE(recorder.Hosts(), QStringList{"local1"});
}

void tst_DiscoveryScanner::hostsFile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/hosts";
    // Three of the lines are good. The rest are dropped as comments, for a leading blank, for a
    // missing name, for too few octets or one above 255, as the any or broadcast address, or as a
    // name without a dot. A dotted name in the first column is reported under itself, not under
    // its alias.
    WriteFile(path, "# comment line here\n"
                    "; another comment\n"
                    " 10.0.0.9 indented\n"
                    "1.2.3.4\n"
                    "10.0.0.5\tmailhost  # the mail server\n"
                    "127.0.0.1 loop-host\r\n"
                    "1.2.3 x\n"
                    "nodotname alias\n"
                    "host.example.test alias\n"
                    "10.0.0.300 badoctet\n"
                    "0.0.0.0 anyaddress\n"
                    "255.255.255.255 broadcast\n"
                    "10.0.0.8        \n");
    CRecorder recorder;
    recorder.m_strHostsPath = path.toStdString();
    CScannerRun run(recorder);
    run.scanner->SetUpScan({SCAN_METHOD_HOSTS}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    QCOMPARE(recorder.Hosts(), (QStringList{"mailhost", "loop-host", "host.example.test"}));
    QCOMPARE(recorder.Addresses(), (QStringList{"10.0.0.5", "127.0.0.1", "host.example.test"}));

    // No path, a pipe nobody writes to, a device that never ends: the method reads nothing,
    // and the scan still ends.
    const QString fifo = dir.path() + "/fifo";
    // Opening a pipe for reading normally blocks until somebody writes, and /dev/zero never
    // reaches its end. A method that simply read the file would hang the scan in either case.
    QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Starts at 1 because the scan above has already finished once on this recorder.
    int finished = 1;
    for (const QString &other : {QString(), fifo, QString("/dev/zero")}) {
        recorder.m_strHostsPath = other.toStdString();
        run.scanner->SetUpScan({SCAN_METHOD_HOSTS}, {});
        ++finished;
        QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, finished, 20000);
    }
    QCOMPARE(recorder.m_found.size(), size_t(3));
}

namespace {

// A small tree with fixed content that also notes the order in which its containers are opened.
// The test reads the visits only after the scan has finished.
class CFakeNeighborhood : public INetworkEnumeration
{
public:
    bool Enumerate(const CNetResource *container, std::vector<CNetResource> &entries) override
    {
        const std::string at = container ? container->strRemoteName : std::string();
        m_visited.push_back(at.empty() ? "top" : at);
        // A null container asks for the top level. The two entries with true as their last field
        // are the ones the scan is expected to open.
        if (!container) {
            entries = {{"WORKGROUP", NetDisplayType::Domain, true},
                       {"\\\\kastrel-loopback", NetDisplayType::Server, false},
                       {"OTHER", NetDisplayType::Domain, true}};
            return true;
        }
        if (at == "WORKGROUP") {
            // Three cases: a name with a dot, a name without one that is written with forward
            // slashes, and an entry that is not a server. Only the first becomes a device.
            entries = {{"\\\\printer.example.test", NetDisplayType::Server, false},
                       {"//nodot-unknown", NetDisplayType::Server, false},
                       {"share", NetDisplayType::Generic, false}};
            return true;
        }
        // Failing here must not end the scan; the container is simply passed over.
        return false; // OTHER cannot be opened
    }
    std::vector<std::string> m_visited;
};

} // namespace

void tst_DiscoveryScanner::neighborhood()
{
    // Reverse and forward lookups must reach only the test's own name server.
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    auto fake = std::make_shared<CFakeNeighborhood>();
    CRecorder recorder;
    CScannerRun run(recorder);
    run.scanner->SetNetworkEnumeration(fake);
    run.scanner->SetUpScan({SCAN_METHOD_NEIGHBORHOOD}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    QCOMPARE(recorder.m_methods, std::vector<std::string>{"Scan Network Neighborhood"});
    // Depth first; a name that resolves is reported at its address, one with a dot by its
    // name, one without a dot not at all.
    QCOMPARE(fake->m_visited, (std::vector<std::string>{"top", "WORKGROUP", "OTHER"}));
    // The printer comes first although the loopback server stands at the top level, because
    // WORKGROUP is opened as soon as it is met, before its neighbors are looked at.
    QCOMPARE(recorder.Hosts(), (QStringList{"printer.example.test", "kastrel-loopback"}));
    QCOMPARE(recorder.Addresses(), (QStringList{"printer.example.test", "127.0.0.1"}));
}

void tst_DiscoveryScanner::methodsInOrderAndFinishedOnce()
{
    // Reverse and forward lookups must reach only the test's own name server.
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    QTemporaryDir dir;
    WriteFile(dir.path() + "/hosts", "10.9.9.9 fromhosts\n");
    CRecorder recorder;
    recorder.m_strHostsPath = (dir.path() + "/hosts").toStdString();
    // A range of one loopback address, so the range method adds a single device.
    recorder.m_parameters = Range(127, 0, 20, 1, 20, 1);
    CScannerRun run(recorder);
    run.scanner->SetNetworkEnumeration(std::make_shared<CFakeNeighborhood>());
    run.scanner->SetUpScan(
        {SCAN_METHOD_RANGE, SCAN_METHOD_REGISTRY, SCAN_METHOD_NEIGHBORHOOD, SCAN_METHOD_HOSTS}, {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.m_nFinished, 1, 20000);
    // The wait above returns at the first finish. This pause gives a second one time to arrive, so
    // the check after it would catch it.
    QTest::qWait(200);
    QCOMPARE(recorder.m_nFinished, 1);
    // Every method without a count of its own names itself as it starts.
    QCOMPARE(recorder.m_methods,
             (std::vector<std::string>{"Scan registry settings", "Scan Network Neighborhood",
                                       "Scan hosts file"}));
    QStringList hosts = recorder.Hosts();
    // Asked for only here, so the checks above run without an ICMP socket too. The range host's
    // entry, which the next line takes off the list, depends on one.
    REQUIRE_ICMP();
    QCOMPARE(hosts.takeFirst(), QString("127.0.20.1"));
    // With the empty hive from init() the registry adds only this machine. The remaining devices
    // follow in the order the methods were given.
    QCOMPARE(hosts,
             (QStringList{"local1", "printer.example.test", "kastrel-loopback", "fromhosts"}));
}

void tst_DiscoveryScanner::endReleasesScanner()
{
    // Reverse and forward lookups must reach only the test's own name server.
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    // Ended during a sweep and let go at once: its thread frees it, nothing more is reported
    // to the page that went away.
    const int before = CDiscoveryScanner::InstanceCount();
    auto *recorder = new CRecorder;
    // Eleven third octets with 254 hosts each, 2794 addresses, so the sweep is still busy when the
    // scanner is told to end.
    recorder->m_parameters = Range(127, 0, 30, 1, 40, 254);
    auto scanner = std::make_shared<CDiscoveryScanner>();
    scanner->Start();
    scanner->SetRequestTarget(recorder, recorder);
    scanner->SetReportTarget(recorder, recorder);
    scanner->SetUpScan({SCAN_METHOD_RANGE}, {});
    // The first progress report proves that the sweep is running. Ending earlier would not test
    // the case meant here.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->m_progress.empty(), 10000);
    // The order matters: End() comes first, then the test gives up its pointer, and only then is
    // the recorder deleted. A report delivered after that would reach a deleted object.
    scanner->End();
    scanner = nullptr;
    delete recorder;
    // Compared with the count taken before, not with zero. The count falls back only when the
    // scanner's own threads have let go of it, which may take a while after the test's pointer is
    // gone.
    QTRY_COMPARE_WITH_TIMEOUT(CDiscoveryScanner::InstanceCount(), before, 20000);
}

int main(int argc, char **argv)
{
    // A QCoreApplication is enough, as there are no windows, but it is needed: the waits in the
    // tests depend on its event loop to deliver the reports.
    return TestMain::Run<tst_DiscoveryScanner, QCoreApplication>(argc, argv);
}
#include "tst_discoveryscanner.moc"
