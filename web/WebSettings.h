#pragma once

#include <cstdint>
#include <string>

// The status page's settings under the program's settings key: "WebPort" (DWORD, 0 or
// missing: no page) and "WebAddress" (the address it listens on, 127.0.0.1 when missing).
// The headless monitor serves the page on WEB_HEADLESS_PORT while "WebPort" is 0.
class CWebSettings
{
public:
    static constexpr const char *PORT_NAME = "WebPort";
    static constexpr const char *ADDRESS_NAME = "WebAddress";
    static constexpr const char *DEFAULT_ADDRESS = "127.0.0.1";
    static constexpr int WEB_HEADLESS_PORT = 8147;
    static constexpr int WEB_MAX_PORT = 65535;

    // 0 when missing or out of range.
    static int GetPort();
    static int SetPort(int port);
    static std::string GetAddress();
    static int SetAddress(const std::string &address);
    // Whether text is an address the page can listen on (dotted IPv4 or IPv6).
    static bool IsAddress(const std::string &text);
};
