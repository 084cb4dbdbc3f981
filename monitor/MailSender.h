#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <string>
#include <thread>

// Sends one notification mail over SMTP (plain, no authentication) and then frees itself.
// The mails for one server wait in a queue and go out in order on one sender thread, which
// ends when the queue is empty. Lives on that thread; shares nothing but the settings it
// reads; never touches widgets. Nothing reports back whether the mail went out.

constexpr int SMTP_PORT = 25;
// A whole reply, with all its continuation lines, must arrive within this; a silent or
// dribbling server cannot hold a mail thread longer. Also bounds connecting and sending.
constexpr int SMTP_REPLY_TIMEOUT_MS = 10000;
// A reply line is cut at this length; the rest of it is read and dropped.
constexpr size_t SMTP_LINE_MAX = 900;
// Bytes of one receive; what arrives beyond the end of a line waits here for the next line.
constexpr size_t SMTP_RECEIVE_BUFFER_SIZE = 1024;
// More lines or bytes than this in one reply is a server talking nonsense.
constexpr int SMTP_MAX_REPLY_LINES = 100;
constexpr size_t SMTP_MAX_REPLY_BYTES = 64 * 1024;
// Host names are at most 256 characters and a terminating zero.
constexpr size_t MAIL_HOST_NAME_SIZE = 257;

// The subject of every notification mail.
constexpr const char *MAIL_SUBJECT = "Morvell notification";
// Where the mail settings ("MAILSERVER", "MAILTO", "MAILFROM") live in the current user's hive.
constexpr const char *MAIL_SETTINGS_KEY = "Software\\Korrimat\\Kastrel\\Settings";

namespace Platform {
class IClock;
}

// How a mail goes out: the server's port, the time-out per reply (which also bounds connecting
// and sending), and the clock of the Date line. Handed to each sender; the defaults are the
// program's. The clock is not owned and outlives the mail.
struct CMailTransport
{
    int nPort = SMTP_PORT;
    int nReplyTimeoutMs = SMTP_REPLY_TIMEOUT_MS;
    const Platform::IClock *pClock = nullptr; // null: the system's
};

// One SMTP connection: the socket, the bytes received beyond the last line read, and how long
// each reply may take.
class CSmtpConnection
{
public:
    explicit CSmtpConnection(int socket = -1, int replyTimeoutMs = SMTP_REPLY_TIMEOUT_MS)
        : m_nSocket(socket)
        , m_nReplyTimeoutMs(replyTimeoutMs)
    {}

    int m_nSocket;
    int m_nReplyTimeoutMs;
    char m_szPending[SMTP_RECEIVE_BUFFER_SIZE];
    size_t m_nPending = 0;
};

class CMailSender
{
public:
    // Create with new and hand over with Start; the mail thread frees the object when the mail
    // is done, so the creator keeps no pointer to it.
    explicit CMailSender(const CMailTransport &transport = {});
    ~CMailSender();
    CMailSender(const CMailSender &) = delete;
    CMailSender &operator=(const CMailSender &) = delete;

    // Call once: takes the body over and queues the mail for the server of the settings,
    // starting that server's sender thread when none runs. 1 when the mail is queued; 0
    // when no thread could be started, in which case the object has already been freed.
    int Start(std::string body);

    // 1 when the server accepted the message. to: one address or several separated by commas;
    // from: the sender text, each %s replaced by the local host name.
    static int SendMail(const std::string &to, const std::string &from, const std::string &subject,
                        const std::string &server, const std::string &body,
                        const CMailTransport &transport = {});

    // The numeric code of the next reply (0 or less on failure, also for a line that is not
    // a reply); its last line is left in line.
    static int ReadSmtpReply(CSmtpConnection &connection, std::string &line);

    // 0 when every byte is out, else the socket error code; waits for writability in between,
    // bounded by the time-out.
    static int SendAll(CSmtpConnection &connection, const char *bytes, size_t length);

    // The host name this computer gives in HELO and for %s in the sender; writes at most
    // size - 1 characters and a zero into buffer and returns the length.
    static int GetLocalHostName(char *buffer, size_t size);

    // "+hhmm" or "-hhmm": the local offset from UTC at time t.
    static std::string TimeZoneText(time_t t);

    // Mails not yet done (queued or being sent).
    static int InstanceCount();
    // Sender threads running: at most one per mail server.
    static int SenderThreadCount();

private:
    void Run();
    // The sender thread of one server: its mails in order until the queue is empty.
    static void RunQueue(const std::string &server);

    CMailTransport m_transport;
    std::string m_strBody;
    std::string m_strServer;
    std::thread::id m_dwThreadId;

    static std::atomic<int> s_nInstances;
};
