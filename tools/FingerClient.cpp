/*
 * Asks a host about an account over TCP and returns the answer as text that does not steer the
 * display. Query() looks up the host, connects, sends the account as one line and collects the
 * reply until the peer closes, a time limit passes or FINGER_MAX_REPLY bytes are in. The raw reply
 * then goes through VisibleText(), which keeps readable UTF-8 and writes the rest as escapes.
 * Failures come back as sentences in the same string, so the return type does not tell them from a
 * reply.
 */
#include "tools/FingerClient.h"

#include "platform/DescriptorWait.h"
#include "platform/StreamSocket.h"
#include "tools/HostLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Platform::CDeadline;
using Platform::ConnectResult;
using Platform::WaitForDescriptor;

namespace {

// Closes the socket on every way out.
class CSocket
{
public:
    explicit CSocket(int fd)
        : m_fd(fd)
    {}
    ~CSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor twice, and the second close could hit one opened
    // since.
    CSocket(const CSocket &) = delete;
    CSocket &operator=(const CSocket &) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// The length of the UTF-8 sequence at text[i], 0 when it is not a valid one.
size_t Utf8Length(const std::string &text, size_t i, uint32_t &codePoint)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t minimum;
    // C0 and C1 are left out because they could only start over-long forms, and F5 and above
    // because they lie beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 B6 starts with 3 and gives (3 << 6) | 0x36 = 0xF6.
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Over-long forms, surrogates and values beyond Unicode are not text.
    if (codePoint < minimum || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

// Characters that steer the display instead of showing: C1 controls, direction marks and
// overrides, and the line and paragraph separators.
bool IsFormatControl(uint32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029 || c == 0xFEFF;
}

void AppendHex(std::string &out, unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    out += text;
}

} // namespace

// A carriage return before a line feed is dropped; one on its own would move the cursor back over
// the line and becomes \x0D. A backslash in the input passes unchanged, so the result cannot be
// turned back into the bytes.
std::string CFingerClient::VisibleText(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += '\n';
            i += 2;
        } else if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x80) {
            AppendHex(out, c);
            ++i;
        } else {
            uint32_t codePoint = 0;
            const size_t length = Utf8Length(bytes, i, codePoint);
            // Only the one bad byte is skipped, so a valid character right after it is still
            // found: FF 41 becomes \xFF followed by A.
            if (length == 0) {
                AppendHex(out, c);
                ++i;
            } else if (IsFormatControl(codePoint)) {
                char text[16];
                std::snprintf(text, sizeof text, "\\u{%04X}", unsigned(codePoint));
                out += text;
                i += length;
            } else {
                out.append(bytes, i, length);
                i += length;
            }
        }
    }
    return out;
}

std::string CFingerClient::Query(const std::string &host, const std::string &account,
                                 const CLimits &limits, int port)
{
    const uint32_t address = CHostLookup::LookUpHost(host);
    if (address == CHostLookup::HOST_ADDRESS_NONE)
        return VisibleText("Failed to resolve name " + host + "\r\n");

    // Non-blocking, so that waiting is left to the deadlines below and no call hangs on a silent
    // peer.
    CSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.Fd() < 0)
        return "Failed to create socket\n";
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(socket.Fd(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        return "Failed to bind socket\n";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = address;
    int error = 0;
    if (Platform::ConnectWithDeadline(socket.Fd(), to,
                                      CDeadline(static_cast<uint32_t>(limits.m_nConnectTimeoutMs)),
                                      error) != ConnectResult::Connected)
        return "Failed to connect\n";

    // One limit for sending the request and receiving the whole reply. It starts only once the
    // connection stands, so connecting does not use it up.
    const CDeadline replyDeadline(static_cast<uint32_t>(limits.m_nReplyTimeoutMs));
    const std::string request = account + "\r\n";
    if (Platform::SendAll(socket.Fd(), request.data(), request.size(), replyDeadline) != 0)
        return "Failed to send request\n";

    std::string reply;
    char buffer[FINGER_MAX_REPLY];
    while (reply.size() < size_t(FINGER_MAX_REPLY)) {
        // Each read waits its own time, but never beyond the whole answer's.
        const int64_t left = replyDeadline.Remaining();
        // With 2000 ms left and a read limit of 5000 the wait is 2000 ms; with 9000 left it is
        // 5000. A negative remainder is not used as a bound, so the read limit stands alone.
        const CDeadline readDeadline(static_cast<uint32_t>(
            std::min<int64_t>(left < 0 ? limits.m_nReadTimeoutMs : left, limits.m_nReadTimeoutMs)));
        // A timeout or an error ends the loop but keeps what has arrived, so a slow peer still
        // yields a partial answer.
        if (replyDeadline.HasPassed() || WaitForDescriptor(socket.Fd(), POLLIN, readDeadline) <= 0)
            break;
        // Asks for no more than the room left, so reply never grows past FINGER_MAX_REPLY.
        const ssize_t got = recv(socket.Fd(), buffer, FINGER_MAX_REPLY - reply.size(), 0);
        if (got > 0)
            reply.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
    }
    // The next answer starts on a line of its own, also after one cut short or unended.
    std::string text = VisibleText(reply);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}
