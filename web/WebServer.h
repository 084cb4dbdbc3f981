#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CStatusBoard;
struct CBoardDevice;
namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// Bounds of the server: a page that never reads, or many of them, costs at most a thread
// each up to these counts and never reaches the monitor.
constexpr int WEB_MAX_STREAMS = 32;
constexpr int WEB_THREADS = WEB_MAX_STREAMS + 16;
constexpr int WEB_IO_TIMEOUT_S = 5;
constexpr int WEB_KEEP_ALIVE_S = 2;
// A live page hears at least this often that the monitor is there.
constexpr int WEB_STREAM_PING_MS = 15000;
// Changes that come close together go to the pages in one message: a round of results is
// gathered until none came for the quiet time, for at most the longest.
constexpr int WEB_STREAM_QUIET_MS = 3;
constexpr int WEB_STREAM_GATHER_MS = 25;
// A page is sent at most one message in this time, however often results come: a round of a
// large map spread over its period then costs a few wake-ups per page, not one per result.
// With the longest gathering, a change waits at most about 50 ms before it is sent.
constexpr int WEB_STREAM_INTERVAL_MS = 25;
// Messages kept for pages a little behind; one further behind is caught up from the board.
constexpr size_t WEB_STREAM_KEPT = 64;
constexpr size_t WEB_MAX_REQUEST_BYTES = 16 * 1024;
constexpr const char *WEB_TOKEN_COOKIE = "kastrel_token";

struct CWebServerOptions
{
    std::string strAddress = "127.0.0.1";
    int nPort = 0; // 0: any free port
    // What clients not on loopback must show; empty lets none of them in.
    std::string strToken;
};

// The read-only status page and its JSON API over the status board, served on threads of its
// own (a bounded pool); nothing it does waits for the monitor or changes a map or a setting.
// Start and Stop on one thread; Stop ends every live page.
class CWebServer
{
public:
    explicit CWebServer(const CStatusBoard &board, CWebServerOptions options);
    ~CWebServer();
    CWebServer(const CWebServer &) = delete;
    CWebServer &operator=(const CWebServer &) = delete;

    // Binds and starts serving; false with error when the address or port cannot be had.
    bool Start(std::string *error);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    int GetPort() const { return m_nPort; }
    // Pages with a live stream open now.
    int GetStreamCount() const { return m_nStreams.load(); }

    // Tests: the clock of series ranges (default: the system clock).
    std::function<std::time_t()> m_fnNow;

private:
    void AddRoutes();
    bool IsAllowed(const httplib::Request &request) const;
    void Refuse(const httplib::Request &request, httplib::Response &response) const;
    void Login(const httplib::Request &request, httplib::Response &response) const;
    void ServeAsset(httplib::Response &response, const std::string &name) const;
    void ServeStream(const httplib::Request &request, httplib::Response &response);
    // The device the path names (and ?map= picks); false after answering 404.
    bool FindRequested(const httplib::Request &request, httplib::Response &response,
                       CBoardDevice *device) const;
    std::time_t Now() const;

    const CStatusBoard &m_board;
    CWebServerOptions m_options;
    std::unique_ptr<httplib::Server> m_pServer;
    std::thread m_thread;
    int m_nPort = 0;
    std::atomic<bool> m_bStopping{false};
    std::atomic<int> m_nStreams{0};
    // The stream's messages are made once, on a thread of their own, while any page is live,
    // and every page sends the same ones: a round costs one JSON text however many pages
    // follow it. Each message tells the changes after sequence from up to to.
    struct CStreamMessage
    {
        uint64_t nFrom = 0;
        uint64_t nTo = 0;
        std::shared_ptr<const std::string> text;
    };
    void Dispatch();
    // The message of the devices changed after sequence after, made from the board for a page
    // that is behind the messages kept; the sequence it reaches in *to.
    std::shared_ptr<const std::string> CatchUp(uint64_t after, uint64_t *to) const;
    std::thread m_dispatcher;
    std::mutex m_messageLock;
    std::condition_variable m_messageAdded;   // a message was made, or stop
    std::condition_variable m_streamsChanged; // a page came, or stop
    std::deque<CStreamMessage> m_messages;
};
