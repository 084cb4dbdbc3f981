#include "monitor/MailSender.h"

#include "monitor/MonitorLog.h"
#include "platform/Clock.h"
#include "platform/DescriptorWait.h"
#include "platform/Registry.h"
#include "platform/SocketError.h"
#include "platform/StreamSocket.h"
#include "platform/WorkerThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Platform;

std::atomic<int> CMailSender::s_nInstances{0};

namespace {

constexpr const char *TCPIP_PARAMETERS_KEY =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
// The longest line of mail text, line end not counted.
constexpr size_t SMTP_TEXT_LINE_MAX = 998;
// The longest time-zone text taken over unchanged from the environment.
constexpr size_t TZ_TEXT_MAX = 11;

// How much of a server's text a diagnostic quotes.
constexpr qsizetype QUOTE_MAX = 80;

const char *const WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

CDeadline DeadlineFromNow(int timeoutMs)
{
    return CDeadline(static_cast<uint32_t>(std::max(timeoutMs, 0)));
}

// Waits until fd is ready for events or the deadline passes. 1 ready, 0 timed out (10060 set),
// -1 failed (error set).
int WaitFor(int fd, short events, const CDeadline &deadline)
{
    const int rc = deadline.HasPassed() ? 0 : WaitForDescriptor(fd, events, deadline);
    if (rc > 0)
        return 1;
    if (rc == 0) {
        SetLastSocketError(SocketErrorFromErrno(ETIMEDOUT));
        return 0;
    }
    SetLastSocketErrorFromErrno();
    return -1;
}

// Server text for a diagnostic: cut short, control bytes escaped by the quoting.
QByteArray Quote(const std::string &text)
{
    return QByteArray::fromStdString(text).left(QUOTE_MAX);
}

// A command argument or header value must stay one line: whatever follows a line break (or a
// zero byte, which some servers take as the end) could otherwise become a command or a header
// of its own.
std::string SingleLine(const std::string &text)
{
    size_t end = text.find_first_of(std::string("\r\n\0", 3));
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string TrimBlanks(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::string ReplaceHostName(std::string text, const std::string &hostName)
{
    // Replaced literally: the sender text is never used as a format.
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at)) {
        text.replace(at, 2, hostName);
        at += hostName.size();
    }
    return text;
}

// The body as DATA lines: every line break (CR LF, a lone LF or a lone CR) goes out as CR LF,
// and a line that begins with '.' gets one more in front, so no body text can end the data
// early or smuggle commands after it. Servers refuse the whole mail for a line longer than
// SMTP allows, so a longer one is broken.
std::string DataTransparent(const std::string &body)
{
    std::string out;
    out.reserve(body.size() + body.size() / 16 + 2);
    size_t column = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            out += "\r\n";
            column = 0;
            continue;
        }
        if (column + (column == 0 && c == '.' ? 2 : 1) > SMTP_TEXT_LINE_MAX) {
            out += "\r\n";
            column = 0;
        }
        if (column == 0 && c == '.') {
            out += '.';
            ++column;
        }
        out += c;
        ++column;
    }
    return out;
}

// The reply code of a final reply line: three digits, then the end or a blank.
int ParseReplyCode(const std::string &line)
{
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
        line[2] < '0' || line[2] > '9')
        return -1;
    if (line.size() > 3 && line[3] != ' ')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Reads one line (up to LF) into line, cut at SMTP_LINE_MAX, trailing CR, LF and blanks
// removed. Counts what it consumes into replyBytes. 1 read, 0 failed (closed, timed out,
// too much).
int ReadSmtpLine(CSmtpConnection &connection, std::string &line, const CDeadline &deadline,
                 size_t &replyBytes)
{
    line.clear();
    for (;;) {
        const char *pending = connection.m_szPending;
        const void *lf = std::memchr(pending, '\n', connection.m_nPending);
        size_t take = lf ? static_cast<const char *>(lf) - pending + 1 : connection.m_nPending;
        size_t text = lf ? take - 1 : take;
        if (line.size() < SMTP_LINE_MAX)
            line.append(pending, std::min(text, SMTP_LINE_MAX - line.size()));
        connection.m_nPending -= take;
        std::memmove(connection.m_szPending, pending + take, connection.m_nPending);
        replyBytes += take;
        if (replyBytes > SMTP_MAX_REPLY_BYTES) {
            qCDebug(lcMonitor) << "reply longer than" << SMTP_MAX_REPLY_BYTES << "bytes";
            return 0;
        }
        if (lf) {
            size_t end = line.find_last_not_of("\r\n \t");
            line.resize(end == std::string::npos ? 0 : end + 1);
            return 1;
        }

        if (WaitFor(connection.m_nSocket, POLLIN, deadline) <= 0)
            return 0;
        ssize_t n =
            ::recv(connection.m_nSocket, connection.m_szPending, sizeof connection.m_szPending, 0);
        if (n == 0) {
            SetLastSocketError(SocketErrorFromErrno(ECONNRESET));
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            SetLastSocketErrorFromErrno();
            return 0;
        }
        connection.m_nPending = static_cast<size_t>(n);
    }
}

int SendText(CSmtpConnection &connection, const std::string &text)
{
    return CMailSender::SendAll(connection, text.data(), text.size());
}

// Sends a command and returns the code of its reply (0 or less when it could not be sent or
// no reply came).
int Command(CSmtpConnection &connection, const std::string &text, std::string &line)
{
    if (SendText(connection, text) != 0)
        return -1;
    return CMailSender::ReadSmtpReply(connection, line);
}

bool Is2xx(int code)
{
    return code >= 200 && code <= 299;
}

std::string RcptCommand(const std::string &address)
{
    return address.starts_with('<') ? "RCPT To:" + address + "\r\n"
                                    : "RCPT To:<" + address + ">\r\n";
}

// The RCPT commands for the recipient text. 1 when the mail may go on.
int SendRecipients(CSmtpConnection &connection, const std::string &to, std::string &line)
{
    if (to.find(',') == std::string::npos)
        return Is2xx(Command(connection, RcptCommand(TrimBlanks(to)), line)) ? 1 : 0;

    // From the last entry back to the first; any accepted recipient carries the mail. An
    // empty entry (a doubled or trailing comma) is skipped rather than sent as "<>".
    bool accepted = false;
    std::string rest = to;
    for (size_t comma = rest.rfind(','); comma != std::string::npos; comma = rest.rfind(',')) {
        std::string entry = TrimBlanks(rest.substr(comma + 1));
        rest.resize(comma);
        if (entry.empty())
            continue;
        int code = Command(connection, RcptCommand(entry), line);
        if (code <= 0)
            return 0; // the connection is gone; refusals are ignored, this is not
        accepted = accepted || Is2xx(code);
    }
    std::string first = TrimBlanks(rest);
    if (!first.empty() && Is2xx(Command(connection, RcptCommand(first), line)))
        accepted = true;
    return accepted ? 1 : 0;
}

std::string DateHeader(time_t now)
{
    tm local{};
    if (!localtime_r(&now, &local))
        return "Date: \r\n";
    char text[128];
    std::snprintf(text, sizeof text, "Date: %s, %2u %s %u %02d:%02d:%02d %s\r\n",
                  WEEKDAYS[local.tm_wday % 7], static_cast<unsigned>(local.tm_mday),
                  MONTHS[local.tm_mon % 12], static_cast<unsigned>(local.tm_year + 1900),
                  local.tm_hour, local.tm_min, local.tm_sec,
                  CMailSender::TimeZoneText(now).c_str());
    return text;
}

int OpenConnection(const in_addr &address, int port, int timeoutMs)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    to.sin_port = htons(static_cast<uint16_t>(port));
    int error = 0;
    if (ConnectWithDeadline(fd, to, DeadlineFromNow(timeoutMs), error) == ConnectResult::Connected)
        return fd;
    SetLastSocketError(error);
    ::close(fd);
    return -1;
}

} // namespace

CMailSender::CMailSender(const CMailTransport &transport)
    : m_transport(transport)
{
    s_nInstances.fetch_add(1);
}

CMailSender::~CMailSender()
{
    s_nInstances.fetch_sub(1);
}

namespace {

// The mails waiting for each server, oldest first, and whether its sender thread runs.
struct MailQueue
{
    std::deque<CMailSender *> mails;
    bool bRunning = false;
};
std::mutex g_queueLock;
std::map<std::string, MailQueue> g_queues; // guarded by g_queueLock
std::atomic<int> g_nSenderThreads{0};

} // namespace

int CMailSender::Start(std::string body)
{
    m_strBody = std::move(body);
    // Until a queue holds the mail, it is this call's to drop.
    std::unique_ptr<CMailSender> self(this);
    try {
        CRegistry::GetString(RegHive::CurrentUser, MAIL_SETTINGS_KEY, "MAILSERVER", m_strServer);
        // One sender per server takes the mails in order: a slow server holds one thread
        // and a queue, not a thread per notice.
        std::lock_guard lock(g_queueLock);
        MailQueue &queue = g_queues[m_strServer];
        queue.mails.push_back(self.release());
        if (queue.bRunning)
            return 1;
        if (!StartWorkerThread({}, [server = m_strServer] { RunQueue(server); })) {
            self.reset(queue.mails.back());
            queue.mails.pop_back();
            if (queue.mails.empty())
                g_queues.erase(m_strServer);
            qCWarning(lcMonitor) << "cannot start a mail thread; the mail is dropped";
            return 0;
        }
        queue.bRunning = true;
        g_nSenderThreads.fetch_add(1);
    } catch (...) {
        qCWarning(lcMonitor) << "cannot start a mail thread; the mail is dropped";
        return 0;
    }
    return 1;
}

void CMailSender::RunQueue(const std::string &server)
{
    for (;;) {
        CMailSender *mail = nullptr;
        {
            std::lock_guard lock(g_queueLock);
            MailQueue &queue = g_queues[server];
            if (queue.mails.empty()) {
                g_queues.erase(server);
                g_nSenderThreads.fetch_sub(1);
                return;
            }
            mail = queue.mails.front();
            queue.mails.pop_front();
        }
        mail->Run();
        delete mail;
    }
}

void CMailSender::Run()
{
    m_dwThreadId = std::this_thread::get_id();
    try {
        std::string to, from;
        CRegistry::GetString(RegHive::CurrentUser, MAIL_SETTINGS_KEY, "MAILTO", to);
        CRegistry::GetString(RegHive::CurrentUser, MAIL_SETTINGS_KEY, "MAILFROM", from);
        SendMail(to, from, MAIL_SUBJECT, m_strServer, m_strBody, m_transport);
    } catch (...) {
        // Out of memory: the mail is lost like any other failed mail.
    }
}

int CMailSender::SenderThreadCount()
{
    return g_nSenderThreads.load();
}

int CMailSender::InstanceCount()
{
    return s_nInstances.load();
}

int CMailSender::GetLocalHostName(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    std::string name;
    std::string host, domain;
    if (CRegistry::GetString(RegHive::LocalMachine, TCPIP_PARAMETERS_KEY, "Hostname", host) &&
        !SingleLine(host).empty()) {
        name = SingleLine(host);
        // An empty domain would leave a trailing dot.
        if (CRegistry::GetString(RegHive::LocalMachine, TCPIP_PARAMETERS_KEY, "Domain", domain) &&
            !SingleLine(domain).empty())
            name += "." + SingleLine(domain);
    } else {
        char system[MAIL_HOST_NAME_SIZE] = {};
        if (::gethostname(system, sizeof system - 1) == 0 && system[0])
            name = SingleLine(system);
        else
            name = "localhost";
    }
    size_t n = std::min(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

std::string CMailSender::TimeZoneText(time_t t)
{
    tm local{};
    if (!localtime_r(&t, &local)) {
        const char *tz = std::getenv("TZ");
        if (!tz)
            return "+0000";
        return SingleLine(std::string(tz).substr(0, TZ_TEXT_MAX));
    }
    // Bias as the system counts it: UTC minus local time, daylight time included.
    long bias = -local.tm_gmtoff / 60;
    char sign = bias > 0 ? '-' : '+';
    long minutes = bias > 0 ? bias : -bias;
    char text[48];
    if (minutes % 60)
        std::snprintf(text, sizeof text, "%c%02ld%02ld", sign, minutes / 60, minutes % 60);
    else
        std::snprintf(text, sizeof text, "%c%02ld00", sign, minutes / 60);
    return text;
}

int CMailSender::SendAll(CSmtpConnection &connection, const char *bytes, size_t length)
{
    return Platform::SendAll(connection.m_nSocket, bytes, length,
                             DeadlineFromNow(connection.m_nReplyTimeoutMs));
}

int CMailSender::ReadSmtpReply(CSmtpConnection &connection, std::string &line)
{
    const CDeadline deadline = DeadlineFromNow(connection.m_nReplyTimeoutMs);
    size_t replyBytes = 0;
    for (int i = 0; i < SMTP_MAX_REPLY_LINES; ++i) {
        if (!ReadSmtpLine(connection, line, deadline, replyBytes))
            return -1;
        if (line.size() < 4 || line[3] != '-') {
            int code = ParseReplyCode(line);
            if (code <= 0)
                qCDebug(lcMonitor) << "not an SMTP reply:" << Quote(line);
            return code;
        }
    }
    qCDebug(lcMonitor) << "reply of more than" << SMTP_MAX_REPLY_LINES << "lines";
    return -1;
}

int CMailSender::SendMail(const std::string &to, const std::string &from,
                          const std::string &subject, const std::string &server,
                          const std::string &body, const CMailTransport &transport)
{
    char hostName[MAIL_HOST_NAME_SIZE];
    GetLocalHostName(hostName, sizeof hostName);
    // The zone as it is now, should the system's setting have changed since the last mail.
    tzset();
    time_t now = Platform::ClockOrSystem(transport.pClock).Now();

    in_addr address{};
    if (server.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, server.c_str(), &address) != 1) {
        qCDebug(lcMonitor) << "mail server is not a dotted address:" << Quote(server);
        return 0;
    }
    int fd = OpenConnection(address, transport.nPort, transport.nReplyTimeoutMs);
    if (fd < 0) {
        qCDebug(lcMonitor) << "no connection to the mail server:" << GetLastSocketError();
        return 0;
    }
    CSmtpConnection connection(fd, transport.nReplyTimeoutMs);
    std::string line;

    int code = ReadSmtpReply(connection, line);
    if (!Is2xx(code)) {
        qCDebug(lcMonitor) << "greeting refused:" << Quote(line);
        ::close(fd);
        return 0;
    }

    const std::string sender = ReplaceHostName(SingleLine(from), hostName);
    const std::string recipients = SingleLine(to);
    int result = 0;
    do {
        if (!Is2xx(Command(connection, std::string("HELO ") + hostName + "\r\n", line)))
            break;
        size_t bracket = sender.find('<');
        std::string mailFrom = bracket == std::string::npos ? sender : sender.substr(bracket);
        if (!Is2xx(Command(connection, "MAIL From:" + mailFrom + "\r\n", line)))
            break;
        if (!SendRecipients(connection, recipients, line))
            break;
        code = Command(connection, "DATA\r\n", line);
        if (code < 300 || code > 399)
            break;

        std::string message;
        message += "From: " + sender + "\r\n";
        message += DateHeader(now);
        message += "To: " + recipients + "\r\n";
        message += "Mime-Version: 1.0\r\n";
        message += "Content-Type: text/plain;charset=us-ascii\r\n";
        message += "Subject: " + SingleLine(subject) + "\r\n\r\n";
        message += DataTransparent(body);
        message += "\r\n.\r\n";
        if (SendText(connection, message) != 0)
            break;
        result = Is2xx(ReadSmtpReply(connection, line)) ? 1 : 0;
    } while (false);
    if (!result)
        qCDebug(lcMonitor) << "mail not accepted:" << Quote(line);

    // A connection that cannot even take the QUIT gives no reply worth waiting for.
    if (SendText(connection, "QUIT\r\n") == 0)
        ReadSmtpReply(connection, line);
    ::close(fd);
    return result;
}
