/*
 * Serves the page, its JSON, pictures and live updates with cpp-httplib. The constructor sets up
 * the checks and routes; after it bind() must succeed before run() serves. A request passes the
 * checks on Host, method and password, and then its handler asks the model for the answer. The
 * event stream instead joins the hub and keeps its thread, waiting for the names of changed
 * stations and reading their current JSON from the model. Model and hub are held by reference and
 * must outlive the server.
 */
#include "line/line_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>

#include "line/page_assets.h"

namespace quorvel::line {

namespace {

// Wall-clock time and not a steady clock, as the model compares it with stored times and the start
// of the local day.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The digits of standard Base64: A is 0, a is 26, 0 is 52. Anything else gives -1, also the
// padding sign, which the caller removes first.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Every open page holds one thread for its stream; the rest serve requests.
constexpr std::size_t kThreads = 96;
// Leaves 96 - 80 = 16 threads for other requests. It must stay below kThreads, or open pages could
// take them all.
constexpr int kStreams = 80;
// The longest a stream stays silent before it sends a sign of life.
constexpr auto kKeepAlive = std::chrono::seconds(15);

}  // namespace

// The scheme's name is compared without regard to case, as HTTP asks. An empty password comes back
// as an empty text, which is not the same as none.
std::optional<std::string> basicPassword(std::string_view header) {
    constexpr std::string_view scheme = "Basic ";
    if (header.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = header[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const char want = scheme[i] >= 'A' && scheme[i] <= 'Z'
                              ? static_cast<char>(scheme[i] - 'A' + 'a')
                              : scheme[i];
        if (lower != want) return std::nullopt;
    }
    std::string_view code = header.substr(scheme.size());
    while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
    while (!code.empty() && code.back() == '=') code.remove_suffix(1);
    std::string decoded;
    unsigned bits = 0;
    int count = 0;
    // Collects six bits per digit and writes a byte once eight are there; bits left over at the
    // end are dropped. "YTpi" gives 24 bits, the three bytes "a:b", and so the password "b". Bits
    // already written leave at the top of the unsigned value, which is well defined.
    for (const char c : code) {
        const int d = base64Digit(c);
        if (d < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(d);
        count += 6;
        if (count >= 8) {
            count -= 8;
            decoded += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // Splits at the first colon, as a user name cannot hold one but a password can: "u:a:b" gives
    // "a:b".
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return decoded.substr(colon + 1);
}

// Gathers every difference in diff and never leaves the loop early. The length has to count by
// itself: the shorter text is filled up with zeros, so a text and the same text with a zero byte
// after it would otherwise be equal.
bool sameSecret(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// Takes off brackets and port, then compares in lower case: "LOCALHOST:8080" becomes "localhost"
// and "[::1]:8080" becomes "::1". An IPv6 address needs its brackets; a bare "::1" is cut at its
// first colon and refused.
bool loopbackHost(std::string_view host) {
    std::string_view name = host;
    if (!name.empty() && name.front() == '[') {
        const std::size_t end = name.find(']');
        if (end == std::string_view::npos) return false;
        const std::string_view rest = name.substr(end + 1);
        // Only a port may follow the bracket, so "[::1].example" is refused.
        if (!rest.empty() && rest.front() != ':') return false;
        name = name.substr(1, end - 1);
    } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        name = name.substr(0, colon);
    }
    std::string lower(name);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // A name may end with the dot of the DNS root: "localhost." means the same as "localhost".
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    return lower == "localhost" || lower == "::1" || loopbackAddress(lower);
}

// Serves for the listen address as well as for a Host name. It compares letters as they are, so
// loopbackHost() lowers them first.
bool loopbackAddress(std::string_view address) {
    if (address == "::1" || address == "localhost") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (address.substr(0, 4) != "127.") return false;
    int parts = 2;  // "127" and the one that begins after it
    int digits = 0;
    for (const char c : address.substr(4)) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 4 && digits > 0;
}

// Keeps cpp-httplib out of the header. The server is held by its base type, so the code after its
// creation is the same with and without TLS.
struct LineServer::Impl {
    Impl(LineModel& m, EventHub& h) : model(m), hub(h) {}
    LineModel& model;
    EventHub& hub;
    std::unique_ptr<httplib::Server> server;
    std::atomic<int> streams{0};
};

LineServer::LineServer(LineModel& model, EventHub& hub, ServerOptions options)
    : m_impl(std::make_unique<Impl>(model, hub)), m_options(std::move(options)) {
    // The certificate alone decides on TLS. One that cannot be read is not noticed here; bind()
    // reports it.
    if (!m_options.certFile.empty()) {
        m_impl->server = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(),
                                                              m_options.keyFile.c_str());
    } else {
        m_impl->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& svr = *m_impl->server;
    // The server takes ownership of the pool. Its size has to go with kStreams, as each stream
    // keeps a thread.
    svr.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    // An idle connection that is kept open holds a thread too, and gives it back after five
    // seconds.
    svr.set_keep_alive_timeout(5);
    svr.set_payload_max_length(0);
    // The policy allows scripts, styles, images and connections from this server only. Inline
    // scripts and styles do not run under it, so the page must keep them in files of their own.
    svr.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    });
    const std::optional<std::string> password = m_options.password;
    // On another listen address the names that lead here are not known, so Host is not checked
    // there. With a password, the password decides.
    const bool checkHost = !password && loopbackAddress(m_options.listen);
    // Runs before every route. Handled ends the request with the answer set here, Unhandled passes
    // it on.
    svr.set_pre_routing_handler([password, checkHost](const httplib::Request& req,
                                                      httplib::Response& res) {
        if (checkHost && !loopbackHost(req.get_header_value("Host"))) {
            res.status = 421;
            res.set_content("this page answers to 127.0.0.1 and localhost only\n",
                            "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("read-only\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (password) {
            const std::optional<std::string> given =
                basicPassword(req.get_header_value("Authorization"));
            // A missing header, an unreadable one and a wrong password all get the same answer,
            // and its WWW-Authenticate header makes a browser ask for the password.
            if (!given || !sameSecret(*given, *password)) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"quorvel-line\", charset=\"UTF-8\"");
                res.set_content("a password is needed\n", "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    std::size_t count = 0;
    const PageAsset* assets = pageAssets(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // Copied into the handler, which runs long after this loop has ended.
        const PageAsset asset = assets[i];
        const std::string path(asset.path);
        svr.Get(path == "/" ? std::string("/") : path,
                [asset](const httplib::Request&, httplib::Response& res) {
                    res.set_content(asset.body.data(), asset.body.size(),
                                    std::string(asset.type).c_str());
                });
    }
    svr.Get("/api/stations", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(m_impl->model.snapshotJson(nowMs()), "application/json");
    });
    svr.Get("/api/history", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string station = req.get_param_value("station");
        int limit = 100;
        if (req.has_param("limit")) {
            const std::string t = req.get_param_value("limit");
            limit = 0;
            for (const char c : t) {
                // Checking the value before the next digit keeps it from overflowing: it reaches
                // at most 100000 * 10 + 9 = 1000009, which the range check refuses. An empty text
                // stays 0 and is refused as well.
                if (c < '0' || c > '9' || limit > 100000) {
                    limit = -1;
                    break;
                }
                limit = limit * 10 + (c - '0');
            }
            if (limit < 1 || limit > 1000) {
                res.status = 400;
                res.set_content("limit: 1 to 1000\n", "text/plain; charset=utf-8");
                return;
            }
        }
        const std::optional<std::string> json = m_impl->model.historyJson(station, limit, nowMs());
        if (!json) {
            res.status = 404;
            res.set_content("no such station\n", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(*json, "application/json");
    });
    svr.Get("/api/picture", [this](const httplib::Request& req, httplib::Response& res) {
        const std::optional<std::string> png = m_impl->model.picture(
            req.get_param_value("station"), req.get_param_value("id"));
        if (!png) {
            res.status = 404;
            res.set_content("no such picture\n", "text/plain; charset=utf-8");
            return;
        }
        // Only what starts as a PNG goes out, and only as an image.
        static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
        // Data shorter than the signature compares unequal too and is refused.
        if (png->compare(0, kSignature.size(), kSignature) != 0) {
            res.status = 415;
            res.set_content("not a PNG\n", "text/plain; charset=utf-8");
            return;
        }
        res.set_header("Content-Disposition", "inline");
        res.set_content(*png, "image/png");
    });
    svr.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        // Each stream holds a thread: beyond the bound the page is asked to come back later
        // (its browser tries again by itself), so that requests always find a thread.
        if (m_impl->streams.fetch_add(1) >= kStreams) {
            // fetch_add gave the count before this stream: with 79 open it gets in as the 80th,
            // with 80 it is turned away and must take its own count back.
            m_impl->streams.fetch_sub(1);
            res.status = 503;
            res.set_header("Retry-After", "10");
            res.set_content("too many open pages\n", "text/plain; charset=utf-8");
            return;
        }
        // From here on the stream holds a place in the hub and in the count, until the release
        // callback below gives both back.
        std::shared_ptr<EventHub::Client> client = m_impl->hub.join();
        // The callbacks run after this handler has returned, so they may refer only to objects
        // that live on in or beyond Impl, not to locals.
        std::atomic<int>& streams = m_impl->streams;
        EventHub& hub = m_impl->hub;
        LineModel& model = m_impl->model;
        // Asks an nginx in front to pass events on at once and not to collect them.
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [client, &hub, &model](std::size_t, httplib::DataSink& sink) {
                EventHub::Batch batch;
                // The server calls this function again for as long as it returns true, and each
                // call waits for one batch. When the hub gives no more, done() closes the stream
                // properly.
                if (!hub.next(*client, batch, kKeepAlive)) {
                    sink.done();
                    return false;
                }
                std::string out;
                const std::int64_t now = nowMs();
                if (batch.snapshot) {
                    out += "event: snapshot\ndata: " + model.snapshotJson(now) + "\n\n";
                }
                // The batch holds only names. The JSON is read now, so a station that changed
                // several times goes out once, with its latest state.
                for (const std::string& s : batch.stations) {
                    out += "event: station\ndata: {\"now_ms\":" + std::to_string(now) +
                           ",\"station\":" + model.stationJson(s, now) + "}\n\n";
                }
                // A line that begins with a colon is a comment in server-sent events, and the page
                // sees nothing of it. Writing it keeps the connection in use and shows when the
                // other side has gone.
                if (out.empty()) out = ": still here\n\n";
                return sink.is_writable() && sink.write(out.data(), out.size());
            },
            [client, &hub, &streams](bool) {
                // Runs when the stream ends, whether finished or broken off. Without it the place
                // would stay taken, and in time every new stream would be refused.
                hub.leave(client);
                streams.fetch_sub(1);
            });
    });
}

// Has to stand here, where Impl is complete, as unique_ptr needs that to delete it.
LineServer::~LineServer() = default;

std::optional<std::string> LineServer::bind() {
    httplib::Server& svr = *m_impl->server;
    // Checked before the port, so that a bad certificate is not reported as a failure to listen.
    if (!svr.is_valid()) {
        return "the certificate (" + m_options.certFile + ") or key (" + m_options.keyFile +
               ") could not be read";
    }
    // Port 0 lets the system choose a free one. m_port takes the port really used, so url() is
    // right only after this has succeeded.
    if (m_options.port == 0) {
        m_port = svr.bind_to_any_port(m_options.listen);
        if (m_port <= 0) return "cannot listen on " + m_options.listen;
    } else {
        if (!svr.bind_to_port(m_options.listen, m_options.port)) {
            return "cannot listen on " + m_options.listen + " port " +
                   std::to_string(m_options.port);
        }
        m_port = m_options.port;
    }
    return std::nullopt;
}

std::string LineServer::url() const {
    const bool v6 = m_options.listen.find(':') != std::string::npos;
    return std::string(m_options.certFile.empty() ? "http" : "https") + "://" +
           (v6 ? "[" + m_options.listen + "]" : m_options.listen) + ":" + std::to_string(m_port) +
           "/";
}

void LineServer::run() { m_impl->server->listen_after_bind(); }

// The hub goes first: streams wait in it, and run() returns only when their threads have finished.
void LineServer::stop() {
    m_impl->hub.stop();
    m_impl->server->stop();
}

}  // namespace quorvel::line
