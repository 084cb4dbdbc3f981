/*
 * Serves the status page over HTTP: its files, the map pictures, JSON answers from the board and
 * the history, and a live stream of changes. Start binds the port and runs two threads, one
 * listening and one in Dispatch, while requests run on the server's pool. Dispatch turns board
 * changes into messages once for all live pages, each marked with the sequences it covers, and
 * ServeStream sends a page those it has not had. m_messageLock guards the message list. Stop sets
 * m_bStopping and wakes the waiters before it joins the threads.
 */
#include "web/WebServer.h"

#include "web/StatusBoard.h"
#include "web/WebHistory.h"
#include "web/WebLog.h"
#include "web/WebText.h"
#include "web/WebToken.h"

#include <httplib.h>

#include <QFile>

#include <arpa/inet.h>
#include <map>

using WebText::JsonString;

// Outside any namespace, as the resource system's initialiser is.
static void InitWebResources()
{
    // Qt needs this explicit call when resources are linked in from a static library; elsewhere it
    // does no harm.
    Q_INIT_RESOURCE(web);
}

namespace {

// One file of the page: its name under :/web/ in the resources and the content type it is sent
// with.
struct CAsset
{
    const char *name;
    const char *type;
};
// Used both to read the files and to look up their types. A file not listed here is not loaded,
// and ServeAsset answers 404 for it.
constexpr CAsset ASSETS[] = {
    {"index.html", "text/html; charset=utf-8"},
    {"device.html", "text/html; charset=utf-8"},
    {"login.html", "text/html; charset=utf-8"},
    {"page.css", "text/css; charset=utf-8"},
    {"map.js", "text/javascript; charset=utf-8"},
    {"device.js", "text/javascript; charset=utf-8"},
};

// The page's files, read from the resources once.
const std::map<std::string, std::string> &Assets()
{
    // A static local is initialised once even when threads race for it, and the map is const from
    // then on, so requests read it without a lock.
    static const std::map<std::string, std::string> assets = [] {
        InitWebResources();
        std::map<std::string, std::string> read;
        for (const CAsset &asset : ASSETS) {
            QFile file(QStringLiteral(":/web/") + QLatin1String(asset.name));
            // A file that cannot be opened is left out of the map; whoever looks it up has to
            // handle its absence.
            if (file.open(QIODevice::ReadOnly))
                read[asset.name] = file.readAll().toStdString();
        }
        return read;
    }();
    return assets;
}

const char *AssetType(const std::string &name)
{
    for (const CAsset &asset : ASSETS) {
        if (name == asset.name)
            return asset.type;
    }
    return "application/octet-stream";
}

bool IsLoopback(const std::string &address)
{
    in_addr v4{};
    // In host byte order the top byte is the first octet, and 127 there covers the whole IPv4
    // loopback block, not just its usual address.
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    // An IPv6 socket can report an IPv4 peer in mapped form. Bytes 12 to 15 then hold the IPv4
    // address, so byte 12 is its first octet.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// The value of one cookie of a Cookie header.
std::string CookieValue(const std::string &header, const std::string &name)
{
    // Looking for b in "a=1; b=2": the first pair ends at the semicolon at 3 and does not match,
    // the blank at 4 is skipped, and the pair from 5 on gives "2". The split is at the first
    // equals sign, so a value may contain more of them. The first cookie of that name wins; a
    // missing one gives an empty string.
    size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';'))
            ++at;
        const size_t end = header.find(';', at);
        const std::string pair = header.substr(at, end == std::string::npos ? end : end - at);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

// The fields of a device that each result changes.
void AppendLiveFields(std::string &out, const CBoardDevice &device)
{
    // Each field starts with a comma, so out must already hold an open object with a field in it.
    // A timeSince of 0 and a negative nRttMs go out as null, while a round trip of 0 ms stays a
    // number.
    out += ",\"state\":" + JsonString(WebText::StateOfColour(device.crStatus));
    out += ",\"colour\":" + JsonString(WebText::ColourText(device.crStatus));
    out += ",\"since\":";
    out += device.timeSince ? JsonString(WebText::IsoLocalTime(device.timeSince)) : "null";
    out += ",\"rtt\":";
    out += device.nRttMs >= 0 ? std::to_string(device.nRttMs) : "null";
    out += ",\"lastResponse\":" + JsonString(device.strLastResponse);
    out += ",\"unreachable\":";
    out += device.bUnreachable ? "true" : "false";
}

// The live fields of a device, all a page needs of one it has listed already.
std::string LiveJson(const CBoardDevice &device)
{
    std::string out = "{\"name\":" + JsonString(device.strName);
    out += ",\"map\":" + std::to_string(device.nMap);
    AppendLiveFields(out, device);
    out += '}';
    return out;
}

// The item names are wanted only where a single device is asked for; the device list and the
// stream leave them out.
std::string DeviceJson(const CBoardDevice &device, bool withItems)
{
    std::string out = "{\"name\":" + JsonString(device.strName);
    out += ",\"address\":" + JsonString(device.strAddress);
    out += ",\"map\":" + std::to_string(device.nMap);
    AppendLiveFields(out, device);
    out += ",\"type\":" + std::to_string(device.nType);
    out += ",\"id\":" + std::to_string(device.nDeviceId);
    out += ",\"rect\":[" + std::to_string(device.nLeft) + ',' + std::to_string(device.nTop) + ',' +
           std::to_string(device.nRight) + ',' + std::to_string(device.nBottom) + ']';
    out += ",\"image\":" + std::to_string(device.nImageSide);
    if (withItems) {
        out += ",\"items\":[";
        for (size_t i = 0; i < device.items.size(); ++i) {
            if (i)
                out += ',';
            out += JsonString(device.items[i].m_strName);
        }
        out += ']';
    }
    out += '}';
    return out;
}

// The answers show a passing state, so no-store keeps browsers and proxies from repeating an old
// one.
void SetJson(httplib::Response &response, const std::string &json, int status = 200)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json, "application/json; charset=utf-8");
}

void JsonError(httplib::Response &response, int status, const std::string &text)
{
    SetJson(response, "{\"error\":" + JsonString(text) + '}', status);
}

// Gives -1 when there is no parameter, which FindDevice takes as any map, and -2 when the text is
// not one to six digits. The length limit keeps std::stoi in range: the largest text it gets is
// 999999.
int MapParameter(const httplib::Request &request)
{
    if (!request.has_param("map"))
        return -1;
    const std::string text = request.get_param_value("map");
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return -2;
    return std::stoi(text);
}

} // namespace

CWebServer::CWebServer(const CStatusBoard &board, CWebServerOptions options)
    : m_board(board)
    , m_options(std::move(options))
{}

// The threads use this object, so they are joined before its members go; destroying a std::thread
// that is still joinable would end the program.
CWebServer::~CWebServer()
{
    Stop();
}

// m_fnNow, when set, stands in for the system clock.
std::time_t CWebServer::Now() const
{
    return m_fnNow ? m_fnNow() : std::time(nullptr);
}

// Stops a running server first, so it can be called again. The port is bound here, before either
// thread starts, so a failure can be returned to the caller; m_pServer is then reset and a later
// Stop finds nothing to do. error may be null.
bool CWebServer::Start(std::string *error)
{
    Stop();
    Assets();
    m_bStopping = false;
    m_pServer = std::make_unique<httplib::Server>();
    httplib::Server &server = *m_pServer;
    // A live page holds one of these threads for as long as it stays open, so WEB_MAX_STREAMS has
    // to be less than WEB_THREADS if other requests are still to be answered.
    server.new_task_queue = [] { return new httplib::ThreadPool(WEB_THREADS); };
    server.set_read_timeout(WEB_IO_TIMEOUT_S, 0);
    server.set_write_timeout(WEB_IO_TIMEOUT_S, 0);
    server.set_keep_alive_timeout(WEB_KEEP_ALIVE_S);
    server.set_payload_max_length(WEB_MAX_REQUEST_BYTES);
    server.set_tcp_nodelay(true);
    // The policy starts from 'none' and opens single kinds of source to this server alone. Inline
    // scripts and styles stay blocked, so a page has to load them as files, and a new kind of
    // source has to be added here.
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
    });
    // Every request but the login passes the same door.
    server.set_pre_routing_handler([this](const httplib::Request &request,
                                          httplib::Response &response) {
        // The style sheet is let through without a token as well, so it loads before a login.
        // Unhandled passes the request on to the routes; Handled ends it with the answer Refuse
        // has filled in.
        if (request.path == "/login" || request.path == "/page.css" || IsAllowed(request))
            return httplib::Server::HandlerResponse::Unhandled;
        Refuse(request, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    AddRoutes();

    // For port 0 the system picks a free port, and m_nPort takes the number it gave.
    if (m_options.nPort == 0) {
        m_nPort = server.bind_to_any_port(m_options.strAddress);
        if (m_nPort <= 0) {
            if (error)
                *error = "cannot listen on " + m_options.strAddress;
            m_pServer.reset();
            return false;
        }
    } else if (!server.bind_to_port(m_options.strAddress, m_options.nPort)) {
        if (error)
            *error = "cannot listen on " + m_options.strAddress + " port " +
                     std::to_string(m_options.nPort);
        m_pServer.reset();
        return false;
    } else {
        m_nPort = m_options.nPort;
    }
    {
        // Drops messages left from an earlier run before the new dispatcher adds its own.
        std::lock_guard lock(m_messageLock);
        m_messages.clear();
    }
    m_dispatcher = std::thread([this] { Dispatch(); });
    // This thread holds a reference to the server m_pServer owns, so the pointer may be reset only
    // after the thread is joined.
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // A stop before the loop runs would be missed by the server and leave it serving.
    for (int waited = 0; !server.is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Can be called repeatedly: m_pServer is null once stopped. The flag is set before anything is
// woken, since a waiter woken earlier would find it still false and go back to waiting.
void CWebServer::Stop()
{
    if (!m_pServer)
        return;
    // Live pages wait on the board: they look at the flag once woken.
    m_bStopping = true;
    m_board.Wake();
    {
        // A waiter holds this lock from testing its condition until it sleeps. Taking it here
        // means the waiter has either seen the flag or is already asleep and gets the
        // notification.
        std::lock_guard lock(m_messageLock);
        m_messageAdded.notify_all();
        m_streamsChanged.notify_all();
    }
    // This makes listen_after_bind return, so the join below can finish.
    m_pServer->stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_dispatcher.joinable())
        m_dispatcher.join();
    m_pServer.reset();
}

// Runs on its own thread until stopped. seen is the sequence up to which messages have been made,
// and each round waits for a change beyond it, lets a burst settle and queues one message for all
// the pages.
void CWebServer::Dispatch()
{
    uint64_t seen = m_board.GetSequence();
    while (!m_bStopping) {
        {
            // Nobody follows: nothing is made, and what changed meanwhile is a page's own
            // first message.
            std::unique_lock lock(m_messageLock);
            // After the wait seen jumps to the present: with seen at 40 and the board at 90, the
            // next message starts at 90. A page that stands earlier than that sees the gap by
            // nFrom and gets a CatchUp of its own.
            if (m_nStreams.load() == 0) {
                m_streamsChanged.wait(lock, [this] { return m_bStopping || m_nStreams.load() > 0; });
                seen = m_board.GetSequence();
            }
        }
        uint64_t now = 0;
        // Only whether something changed matters here; CatchUp reads the devices later. A timeout
        // leads back to the top, where the flag and the number of pages are looked at again.
        if (!m_board.WaitChanges(seen, WEB_STREAM_PING_MS, m_bStopping, nullptr, &now))
            continue;
        // A round reports its devices one after the other: they go out together, so the
        // page lays itself out once.
        m_board.WaitUntilQuiet(now, WEB_STREAM_QUIET_MS, WEB_STREAM_GATHER_MS, m_bStopping);
        CStreamMessage message;
        // Starting from seen, not from now, takes in the first change as well as those that came
        // during the quiet wait. The next message begins where this one ends, as in 12 to 15 and
        // then 15 to 19, and ServeStream relies on that to tell a gap.
        message.nFrom = seen;
        message.text = CatchUp(seen, &message.nTo);
        seen = message.nTo;
        {
            std::lock_guard lock(m_messageLock);
            // A page whose place is older than the oldest message kept is served by CatchUp
            // instead.
            m_messages.push_back(std::move(message));
            while (m_messages.size() > WEB_STREAM_KEPT)
                m_messages.pop_front();
            m_messageAdded.notify_all();
        }
        // Changes that arrive during this pause go out together in the next message. Stop has to
        // wait the pause out before it can join the thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(WEB_STREAM_INTERVAL_MS));
    }
}

std::shared_ptr<const std::string> CWebServer::CatchUp(uint64_t after, uint64_t *to) const
{
    // The timeout of 0 makes WaitChanges look without waiting. after is passed by value, so a
    // caller may give the same variable for after and to, as ServeStream does with last.
    std::vector<CBoardDevice> changed;
    uint64_t now = after;
    m_board.WaitChanges(after, 0, m_bStopping, &changed, &now);
    // One server-sent event: id and seq both carry the sequence reached, and the blank line at the
    // end closes the event. Without that line the browser would hold the event back.
    auto text = std::make_shared<std::string>("id: " + std::to_string(now) +
                                              "\nevent: devices\ndata: {\"seq\":" +
                                              std::to_string(now) + ",\"devices\":[");
    // A round tells each device's live fields only; a device listed since after (a map read
    // or edited) comes whole, so the page can place it.
    for (size_t i = 0; i < changed.size(); ++i) {
        // With after at 10, a device listed at 12 is sent whole, and one listed at 4 that changed
        // at 11 with its live fields only.
        if (i)
            *text += ',';
        *text += changed[i].nListed > after ? DeviceJson(changed[i], false) : LiveJson(changed[i]);
    }
    *text += "]}\n\n";
    *to = now;
    return text;
}

// Requests from this machine need no token. Others bring it as a bearer token, which suits
// programs, or in the cookie that Login sets, which suits browsers.
bool CWebServer::IsAllowed(const httplib::Request &request) const
{
    if (IsLoopback(request.remote_addr))
        return true;
    const std::string authorization = request.get_header_value("Authorization");
    static const std::string BEARER = "Bearer ";
    if (authorization.compare(0, BEARER.size(), BEARER) == 0 &&
        CWebToken::Matches(authorization.substr(BEARER.size()), m_options.strToken))
        return true;
    return CWebToken::Matches(CookieValue(request.get_header_value("Cookie"), WEB_TOKEN_COOKIE),
                              m_options.strToken);
}

// An API caller gets 401 with a JSON error. Any other path gets the login page itself, also with
// status 401 and without a redirect; if that page could not be loaded, the body is just "401".
void CWebServer::Refuse(const httplib::Request &request, httplib::Response &response) const
{
    if (request.path.compare(0, 5, "/api/") == 0) {
        response.set_header("WWW-Authenticate", "Bearer realm=\"Kastrel\"");
        JsonError(response, 401, "an access token is needed");
        return;
    }
    response.status = 401;
    response.set_header("Cache-Control", "no-store");
    const auto &assets = Assets();
    const auto login = assets.find("login.html");
    response.set_content(login != assets.end() ? login->second : std::string("401"),
                         AssetType("login.html"));
}

void CWebServer::Login(const httplib::Request &request, httplib::Response &response) const
{
    if (request.method != "POST") {
        Refuse(request, response);
        return;
    }
    const std::string token = request.get_param_value("token");
    if (!CWebToken::Matches(token, m_options.strToken)) {
        // The log names the sender but not the token that was tried.
        qCWarning(lcWeb, "refused a login from %s", request.remote_addr.c_str());
        Refuse(request, response);
        return;
    }
    // 303 makes the browser follow with a GET, so reloading the page does not post the token
    // again. HttpOnly hides the cookie from page scripts, and with no expiry given it lasts for
    // the browser session.
    response.status = 303;
    response.set_header("Set-Cookie", std::string(WEB_TOKEN_COOKIE) + "=" + token +
                                          "; Path=/; HttpOnly; SameSite=Strict");
    response.set_header("Location", "/");
}

void CWebServer::ServeAsset(httplib::Response &response, const std::string &name) const
{
    const auto &assets = Assets();
    const auto found = assets.find(name);
    if (found == assets.end()) {
        response.status = 404;
        return;
    }
    // no-cache allows a stored copy but has the browser check with the server before using it.
    response.set_header("Cache-Control", "no-cache");
    response.set_content(found->second, AssetType(name));
}

void CWebServer::ServeStream(const httplib::Request &request, httplib::Response &response)
{
    // fetch_add returns the count before this page, so the page that finds WEB_MAX_STREAMS already
    // open is refused and takes its own count back. Counting first keeps two pages from both
    // taking the last place.
    if (m_nStreams.fetch_add(1) >= WEB_MAX_STREAMS) {
        m_nStreams.fetch_sub(1);
        response.set_header("Retry-After", "10");
        JsonError(response, 503, "too many live pages");
        return;
    }
    uint64_t start = 0;
    const std::string after = request.get_param_value("after");
    // At most 19 digits pass, and the largest such number still fits in 64 bits, so std::stoull
    // cannot overflow. A missing or malformed value leaves start at 0, and the page is then told
    // of changes from the beginning.
    if (!after.empty() && after.size() < 20 &&
        after.find_first_not_of("0123456789") == std::string::npos)
        start = std::stoull(after);
    response.set_header("Cache-Control", "no-store");
    // Asks a proxy that honours this header to pass each event on at once instead of collecting
    // output.
    response.set_header("X-Accel-Buffering", "no");
    // The page's place in the board's sequence. The provider may be copied and its call operator
    // is const, so what it changes between calls lives behind shared pointers.
    auto last = std::make_shared<uint64_t>(start);
    // The count goes down when the server lets go of the provider, however the page ended.
    auto counted = std::shared_ptr<void>(nullptr, [this](void *) { m_nStreams.fetch_sub(1); });
    {
        // The count was raised without this lock. Taking it before the notification keeps Dispatch
        // from missing the wake-up between testing the count and going to sleep.
        std::lock_guard lock(m_messageLock);
        m_streamsChanged.notify_all();
    }
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, last, counted, first = std::make_shared<bool>(true)](size_t,
                                                                     httplib::DataSink &sink) {
            // The server calls this again and again while the page is connected, one write per
            // call at most; returning false ends the stream.
            if (m_bStopping)
                return false;
            // What changed since the page's list was read goes out at once.
            if (*first) {
                *first = false;
                // When the board has not moved past the page's place, the call goes on to wait for
                // a message instead.
                if (m_board.GetSequence() > *last) {
                    const std::shared_ptr<const std::string> text = CatchUp(*last, last.get());
                    return sink.write(text->data(), text->size());
                }
            }
            // The messages this page has not had, in order; states only move forward, so one
            // that overlaps what it had tells some devices again, as they are now.
            std::string out;
            bool behind = false;
            {
                std::unique_lock lock(m_messageLock);
                // Wakes for a stop or for a message that reaches beyond this page's place; a
                // timeout means a ping is due.
                const bool added = m_messageAdded.wait_for(
                    lock, std::chrono::milliseconds(WEB_STREAM_PING_MS), [&] {
                        return m_bStopping.load() ||
                               (!m_messages.empty() && m_messages.back().nTo > *last);
                    });
                if (m_bStopping)
                    return false;
                if (!added) {
                    // A line that starts with a colon is a comment in an event stream, which the
                    // browser ignores. Writing it keeps an idle connection in use and lets a
                    // closed one show up as a failed write.
                    static const std::string PING = ": ping\n\n";
                    // Writing can take as long as the page's connection does, so the lock is given
                    // up first; Dispatch and the other pages need it.
                    lock.unlock();
                    return sink.write(PING.data(), PING.size());
                }
                auto message = m_messages.begin();
                // This stops before the end of the list, because the wait has just found, under
                // the same lock, that the newest message lies beyond *last.
                while (message->nTo <= *last)
                    ++message;
                // With *last at 10 and messages 5 to 8, 8 to 12 and 12 to 15, the first is
                // skipped, the other two are sent and *last becomes 15. Had the oldest left been
                // 12 to 15, the changes from 10 to 12 would be missing, so the page is caught up
                // from the board.
                if (message->nFrom > *last) {
                    behind = true;
                } else {
                    for (; message != m_messages.end(); ++message)
                        out += *message->text;
                    *last = m_messages.back().nTo;
                }
            }
            // Done after the lock is released, so reading the board and building the text does not
            // hold up the other pages.
            if (behind)
                out = *CatchUp(*last, last.get());
            return sink.write(out.data(), out.size());
        });
}

// On false the 404 answer is already in response and the route just returns.
bool CWebServer::FindRequested(const httplib::Request &request, httplib::Response &response,
                               CBoardDevice *device) const
{
    const int map = MapParameter(request);
    // -2 has to be caught before the call, since FindDevice takes any negative map as a search
    // through all of them.
    if (map < -1 || !m_board.FindDevice(request.matches[1], map, device)) {
        JsonError(response, 404, "no such device");
        return false;
    }
    return true;
}

// Routes are tried in the order they are added, and the first whose pattern fits the whole path
// answers.
void CWebServer::AddRoutes()
{
    httplib::Server &server = *m_pServer;
    server.Get("/", [this](const httplib::Request &, httplib::Response &response) {
        ServeAsset(response, "index.html");
    });
    // The pattern names the files that may be fetched directly; the HTML pages are reached through
    // their own routes.
    server.Get(R"(/(page\.css|map\.js|device\.js))",
               [this](const httplib::Request &request, httplib::Response &response) {
                   ServeAsset(response, request.matches[1]);
               });
    // The same page is sent for any name, known to the board or not; here the name is not looked
    // up.
    server.Get(R"(/devices/(.+))", [this](const httplib::Request &, httplib::Response &response) {
        ServeAsset(response, "device.html");
    });
    server.Get("/login", [this](const httplib::Request &request, httplib::Response &response) {
        // Someone already let in, by token or from this machine, has no use for the form and goes
        // to the map page.
        if (IsAllowed(request)) {
            response.status = 303;
            response.set_header("Location", "/");
            return;
        }
        Refuse(request, response);
    });
    server.Post("/login", [this](const httplib::Request &request, httplib::Response &response) {
        Login(request, response);
    });
    // Up to six digits are accepted, so the number always fits an int; an index the board does not
    // have ends in 404.
    server.Get(R"(/maps/(\d{1,6})\.png)",
               [this](const httplib::Request &request, httplib::Response &response) {
                   std::string png;
                   if (!m_board.GetMapPicture(std::stoi(request.matches[1]), &png)) {
                       response.status = 404;
                       return;
                   }
                   response.set_header("Cache-Control", "no-cache");
                   response.set_content(std::move(png), "image/png");
               });
    server.Get(R"(/images/(\d)-(16|32)\.png)",
               [this](const httplib::Request &request, httplib::Response &response) {
                   std::string png;
                   if (!m_board.GetImage(std::stoi(request.matches[1]),
                                         std::stoi(request.matches[2]), &png)) {
                       response.status = 404;
                       return;
                   }
                   // Unlike the map pictures, these may be reused for an hour without asking
                   // again.
                   response.set_header("Cache-Control", "max-age=3600");
                   response.set_content(std::move(png), "image/png");
               });

    server.Get("/api/maps", [this](const httplib::Request &, httplib::Response &response) {
        const std::vector<CBoardMap> maps = m_board.GetMaps();
        std::string out = "[";
        for (size_t i = 0; i < maps.size(); ++i) {
            // The index sent is the place in the full list, closed maps included, because devices
            // and picture paths name maps by it. If map 0 is closed, the first entry has index 1,
            // which is why the comma depends on what has been written and not on i.
            if (maps[i].bClosed)
                continue;
            if (out.size() > 1)
                out += ',';
            out += "{\"index\":" + std::to_string(i) + ",\"title\":" + JsonString(maps[i].strTitle) +
                   ",\"path\":" + JsonString(maps[i].strMapPath) +
                   ",\"width\":" + std::to_string(maps[i].nWidth) +
                   ",\"height\":" + std::to_string(maps[i].nHeight) +
                   ",\"background\":" + JsonString(WebText::ColourText(maps[i].crBackground)) +
                   ",\"picture\":\"/maps/" + std::to_string(i) + ".png\"}";
        }
        out += ']';
        SetJson(response, out);
    });
    server.Get("/api/devices", [this](const httplib::Request &request, httplib::Response &response) {
        // The sequence comes first: a page that follows the stream from it misses nothing.
        const uint64_t sequence = m_board.GetSequence();
        const std::vector<CBoardDevice> devices = m_board.GetDevices();
        std::string out = "[";
        for (size_t i = 0; i < devices.size(); ++i) {
            if (i)
                out += ',';
            out += DeviceJson(devices[i], false);
        }
        out += ']';
        // The value a page passes to /api/stream as after.
        response.set_header("X-Sequence", std::to_string(sequence));
        SetJson(response, out);
    });
    // This route and the events route have to be added before the plain device route: its (.+)
    // also takes slashes and would read "x/series" as a device name.
    server.Get(R"(/api/devices/(.+)/series)",
               [this](const httplib::Request &request, httplib::Response &response) {
                   CBoardDevice device;
                   if (!FindRequested(request, response, &device))
                       return;
                   // A bound that is not given stays 0, which SeriesJson takes as open.
                   std::time_t from = 0, to = 0;
                   if ((request.has_param("from") &&
                        !WebText::ParseTime(request.get_param_value("from"), &from)) ||
                       (request.has_param("to") &&
                        !WebText::ParseTime(request.get_param_value("to"), &to))) {
                       JsonError(response, 400, "from and to are ISO 8601 times");
                       return;
                   }
                   const std::vector<CBoardMap> maps = m_board.GetMaps();
                   // The device and the maps are read from the board in separate calls, so the
                   // index is checked against the list actually fetched before it is used.
                   if (device.nMap < 0 || device.nMap >= int(maps.size())) {
                       JsonError(response, 404, "no such map");
                       return;
                   }
                   std::string json, error;
                   if (!WebHistory::SeriesJson(maps[size_t(device.nMap)], device,
                                               request.get_param_value("item"), from, to, Now(),
                                               &json, &error)) {
                       JsonError(response, 404, error);
                       return;
                   }
                   SetJson(response, json);
               });
    server.Get(R"(/api/devices/(.+)/events)",
               [this](const httplib::Request &request, httplib::Response &response) {
                   CBoardDevice device;
                   if (!FindRequested(request, response, &device))
                       return;
                   // Without since, 0 reaches back to the start of the history, and the limit of
                   // 100 below keeps the newest events.
                   std::time_t since = 0;
                   if (request.has_param("since") &&
                       !WebText::ParseTime(request.get_param_value("since"), &since)) {
                       JsonError(response, 400, "since is an ISO 8601 time");
                       return;
                   }
                   SetJson(response, WebHistory::EventsJson(m_board.GetMaps(), m_board.GetDevices(),
                                                            since, &device, 100));
               });
    server.Get(R"(/api/devices/(.+))",
               [this](const httplib::Request &request, httplib::Response &response) {
                   CBoardDevice device;
                   if (!FindRequested(request, response, &device))
                       return;
                   SetJson(response, DeviceJson(device, true));
               });
    server.Get("/api/events", [this](const httplib::Request &request, httplib::Response &response) {
        std::time_t since = 0;
        if (request.has_param("since") &&
            !WebText::ParseTime(request.get_param_value("since"), &since)) {
            JsonError(response, 400, "since is an ISO 8601 time");
            return;
        }
        // Across all maps the default is the last day: 24 * 3600 is 86400 seconds. The test is for
        // the parameter and not for 0, so a caller can still ask for time 0.
        if (!request.has_param("since"))
            since = Now() - 24 * 3600;
        SetJson(response, WebHistory::EventsJson(m_board.GetMaps(), m_board.GetDevices(), since,
                                                 nullptr, WebHistory::EVENTS_MAX));
    });
    server.Get("/api/stream", [this](const httplib::Request &request, httplib::Response &response) {
        ServeStream(request, response);
    });
    // Called for error statuses. An answer that already has a body is left alone, such as
    // JsonError's text or the login page sent with 401; an API path without one, such as an
    // unknown route, gets a JSON body.
    server.set_error_handler([](const httplib::Request &request, httplib::Response &response) {
        if (!response.body.empty())
            return;
        if (request.path.compare(0, 5, "/api/") == 0)
            JsonError(response, response.status, "not found");
    });
}
