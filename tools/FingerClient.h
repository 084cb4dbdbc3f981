#pragma once

#include <cstdint>
#include <string>

// One Finger query (RFC 1288, TCP port 79): the account line goes out, the server's answer
// comes back as text that is safe to show. A Finger server is a stranger, so every wait has a
// bound and the answer is capped. Runs on a tool's worker thread; core only.
class CFingerClient
{
public:
    static constexpr int FINGER_PORT = 79;
    // The answer shown is at most this many bytes, however much the server sends.
    static constexpr int FINGER_MAX_REPLY = 512;

    struct CLimits
    {
        int m_nConnectTimeoutMs = 5000;
        // The longest wait for the next piece of the answer.
        int m_nReadTimeoutMs = 5000;
        // The longest the whole answer may take, also from a server that trickles it.
        int m_nReplyTimeoutMs = 10000;
    };

    // Asks host about account and returns what the tool appends to its output: the answer,
    // made visible and ended by a line break, or one of the failure lines. A server that
    // closes, or stays silent, without data adds nothing.
    static std::string Query(const std::string &host, const std::string &account,
                             const CLimits &limits, int port = FINGER_PORT);
    static std::string Query(const std::string &host, const std::string &account)
    {
        return Query(host, account, CLimits());
    }

    // The bytes as text for a plain text field: valid UTF-8 and tabs stay, CR LF and LF
    // become line breaks, every other control character (a lone CR, escape sequences, C1
    // controls, direction overrides) and every byte that is not UTF-8 is written as \xNN or
    // \u{NNNN}, so a server can neither hide text nor send commands to the display.
    static std::string VisibleText(const std::string &bytes);
};
