// An HTTP service on 127.0.0.1 for tests, on a free port, running while the object lives.
//
//   FakeServer server;
//   server.route("GET", "/a.txt", FakeReply::text("hello"));
//   server.route("GET", "/gone", FakeReply::text("nope", 404));
//   server.redirect_chain("/hop", 3, "/a.txt");          // /hop -> /hop/1 -> /hop/2 -> /a.txt
//   server.route("GET", "/slow", FakeReply{.body = "x", .delay_head = 2s});
//   server.route("GET", "/cut", FakeReply{.body = big, .cut_after = 100});
//   server.route("POST", "/token", [](const httplib::Request& r, httplib::Response& w) {...});
//   ... requests to server.url("/a.txt") ...
//   EXPECT_EQ(server.hits("/a.txt"), 1u);
//
// Routes match the method and the path (without the query) exactly; anything else is answered
// 404 "no route" and still logged. Waits (delay_head, stall_body, a gate, FakeServer::wait) end early
// when the server stops, so stopping never hangs on a stalled answer. Destroy HTTP clients before
// the server (declare the server first): the server waits for idle keep-alive connections to
// drop (up to two seconds) when it stops.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// Held by stalled answers until the test opens it (or the server stops): an answer that waits
// exactly as long as the test needs, however slow the machine.
class FakeGate {
public:
    void open();
    bool is_open() const;
    // Until the gate opens or `until_stopped` says the server stops; checked every few ms.
    void wait(const std::function<bool()>& until_stopped) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

// Opens the gate when it goes: declared before a test waits for the answer that the gate holds,
// so that whatever fails on the way, nothing is left held.
struct OpenGateAtEnd {
    std::shared_ptr<FakeGate> gate;
    ~OpenGateAtEnd() { gate->open(); }
};

// A canned answer.
struct FakeReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    // Wait this long before answering at all (no head reaches the client meanwhile).
    std::chrono::milliseconds delay_head{0};
    // Send this many body bytes, then wait stall_body before sending the rest.
    std::optional<std::size_t> stall_after;
    std::chrono::milliseconds stall_body{0};
    // Declare the whole body's length but close the connection after this many bytes.
    std::optional<std::size_t> cut_after;
    // Held until the gate opens: the body at stall_after (in place of stall_body), else the head.
    std::shared_ptr<FakeGate> gate;
    // The body sent again and again, chunked with no length, without end as far as any bounded
    // client can tell (it stops at kEndlessBodyBytes, so a client with no bound at all still ends).
    bool endless = false;

    static FakeReply text(std::string body, int status = 200);
    static FakeReply json(std::string body, int status = 200);
    static FakeReply redirect(std::string location, int status = 302);
};

using FakeHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// One request as the server saw it.
struct LoggedRequest {
    std::string method;
    std::string path;    // without the query; for a request through a proxy, the absolute URL
    std::string target;  // as sent, query included
    httplib::Headers headers;  // names compare case-insensitively
    std::string body;
    int remote_port = 0;  // tells connections apart

    std::string header(const std::string& name) const;  // "" when absent
    bool has_header(const std::string& name) const;
};

inline constexpr std::size_t kEndlessBodyBytes = std::size_t{64} << 20;

// Deterministic bytes of any size, for large bodies and their digests.
std::string fake_bytes(std::size_t size, unsigned seed = 1);

class FakeServer {
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by the path.
    std::string url(std::string_view path = "") const;

    void route(std::string method, std::string path, FakeReply reply);
    void route(std::string method, std::string path, FakeHandler handler);
    // `hops` redirects: first_path -> first_path/1 -> ... -> first_path/(hops-1) -> final_path.
    void redirect_chain(const std::string& first_path, int hops, const std::string& final_path);

    // Requests seen for the path (any method).
    std::size_t hits(std::string_view path) const;
    std::vector<LoggedRequest> requests() const;
    // Distinct client connections that sent at least one request.
    std::size_t connection_count() const;

    // For handlers that stall: sleeps, but returns early (false) when the server stops.
    bool wait(std::chrono::milliseconds duration);

    // Every later answer waits this long before it is made: a stand-in for network latency.
    void set_answer_delay(std::chrono::milliseconds delay) { answer_delay_ms_ = delay.count(); }

private:
    struct Route {
        std::optional<FakeReply> reply;
        FakeHandler handler;
    };
    void answer(const httplib::Request& request, httplib::Response& response);
    void serve(const FakeReply& reply, httplib::Response& response);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Route>> routes_;
    std::vector<LoggedRequest> log_;
    std::atomic<std::int64_t> answer_delay_ms_{0};

    std::mutex stop_mutex_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;
};

}  // namespace tarnwick::testing
