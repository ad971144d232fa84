// The page over HTTP (cpp-httplib): the page itself, the line as JSON, one station's history,
// a limit-over's picture and the live updates as server-sent events. Read-only: GET and HEAD
// only, nothing reaches a station. With a password every request needs it (HTTP Basic, any
// user name); with a certificate and key it speaks only TLS.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "line/event_hub.h"
#include "line/line_model.h"

namespace quorvel::line {

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int port = 0;
    std::optional<std::string> password;
    std::string certFile, keyFile;  // both: TLS
};

class LineServer {
public:
    LineServer(LineModel& model, EventHub& hub, ServerOptions options);
    ~LineServer();
    // Binds; the port is then known. An error text (UTF-8) when it cannot.
    std::optional<std::string> bind();
    int port() const { return m_port; }
    std::string url() const;
    // Serves until stop(); blocks.
    void run();
    // Any thread.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    ServerOptions m_options;
    int m_port = 0;
};

// The password of an "Authorization: Basic ..." header's value; none when it is not one.
std::optional<std::string> basicPassword(std::string_view header);
// Compares in time that depends only on the lengths.
bool sameSecret(std::string_view a, std::string_view b);
// Whether a request's Host names this machine's loopback ("127.0.0.1", "localhost", "[::1]",
// with or without a port). A page on the loopback without a password takes only these: another
// name there is a site that had its name point here (DNS rebinding) to read the page.
bool loopbackHost(std::string_view host);
bool loopbackAddress(std::string_view address);

}  // namespace quorvel::line
