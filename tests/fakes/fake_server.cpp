/*
 * Runs an HTTP server on a loopback port inside the test process and answers from a table of
 * routes. Each request goes through answer, which logs it, finds its route and then calls the
 * route's handler or passes its fixed reply to serve. Worker threads share the routes and the log
 * under mutex_, while stop_mutex_ guards only the stopping flag. Delays, gates and stalled bodies
 * all watch that flag, so destroying the server ends them early.
 */
#include "fakes/fake_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tarnwick::testing {

FakeReply FakeReply::text(std::string body, int status) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = "text/plain";
    return reply;
}

FakeReply FakeReply::json(std::string body, int status) {
    FakeReply reply = text(std::move(body), status);
    reply.content_type = "application/json";
    return reply;
}

FakeReply FakeReply::redirect(std::string location, int status) {
    FakeReply reply = text("", status);
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

// The flag changes under the lock so that a waiter cannot miss it between its check and its sleep.
// A second call has no further effect.
void FakeGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool FakeGate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

// Stopping does not signal opened_, so the wait wakes every 20 ms to ask until_stopped. That
// callback runs with mutex_ held and must not touch this gate. The caller has to check for itself
// which of the two ended the wait.
void FakeGate::wait(const std::function<bool()>& until_stopped) const {
    std::unique_lock lock(mutex_);
    while (!open_ && !until_stopped()) opened_.wait_for(lock, std::chrono::milliseconds(20));
}

// An absent header and an empty one both give an empty string; has_header tells them apart.
std::string LoggedRequest::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

bool LoggedRequest::has_header(const std::string& name) const { return headers.find(name) != headers.end(); }

// The same seed gives the same bytes, and a shorter result is the beginning of a longer one. The
// arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a generator
// repeat quickly. Seed 0 starts at state 1, steps to 1015568748 and yields 60 as its first byte.
std::string fake_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1u;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

namespace {

// Keep-alive connections each hold one worker; tests with several clients need a few.
constexpr std::size_t kWorkerThreads = 32;

}  // namespace

FakeServer::FakeServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server_.set_keep_alive_max_count(100000);
    server_.set_keep_alive_timeout(2);
    // Without it, a head and body written separately wait for a delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // Handlers decide every answer; the pattern only has to match any path.
    const auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    // httplib sends HEAD requests to the Get handlers as well, so HEAD needs no registration of
    // its own.
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Patch(".*", dispatch);
    server_.Delete(".*", dispatch);
    server_.Options(".*", dispatch);
    // The library listens with a backlog of 5: clients that open more connections at once than
    // its accept thread takes in time (a busy machine) lose their SYN and wait a second for the
    // retry. The socket is kept to listen again with a longer queue.
    int listening = -1;
    // The callback runs inside bind_to_any_port, while the local it captures is still alive. It
    // replaces the library's default socket options, so SO_REUSEADDR is set here.
    server_.set_socket_options([&listening](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = socket;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    // Binding comes before the thread, so port_ is known and a failure throws with no thread to
    // join. The loop below it waits until the destructor's stop would meet a running server.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag must be set before the server stops: join waits for the workers, and one held at a
// closed gate would otherwise never finish.
FakeServer::~FakeServer() {
    {
        std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_signal_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Replacing a route swaps the pointer and leaves the old entry untouched, so an answer already
// under way finishes with the reply it found.
void FakeServer::route(std::string method, std::string path, FakeReply reply) {
    auto entry = std::make_shared<Route>();
    entry->reply = std::move(reply);
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}] = std::move(entry);
}

// The handler runs on worker threads without mutex_ held, possibly several calls at once, so it
// must guard its own state.
void FakeServer::route(std::string method, std::string path, FakeHandler handler) {
    auto entry = std::make_shared<Route>();
    entry->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}] = std::move(entry);
}

// Three hops from "/a" give "/a" to "/a/1", "/a/1" to "/a/2" and "/a/2" to final_path, which the
// caller routes itself. Zero hops add no route.
void FakeServer::redirect_chain(const std::string& first_path, int hops, const std::string& final_path) {
    for (int i = 0; i < hops; ++i) {
        const auto from = i == 0 ? first_path : first_path + "/" + std::to_string(i);
        const auto to = i + 1 == hops ? final_path : first_path + "/" + std::to_string(i + 1);
        route("GET", from, FakeReply::redirect(to));
    }
}

// Counts requests of every method, including those that got a 404.
std::size_t FakeServer::hits(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const LoggedRequest& r) { return r.path == path; }));
}

std::vector<LoggedRequest> FakeServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Tells connections apart by the client's port, so one that never sent a request is not counted.
std::size_t FakeServer::connection_count() const {
    std::lock_guard lock(mutex_);
    std::set<int> ports;
    for (const auto& request : log_) ports.insert(request.remote_port);
    return ports.size();
}

// Returns true when the full duration has passed and false when the server is stopping, also if it
// was stopping already.
bool FakeServer::wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(stop_mutex_);
    return !stop_signal_.wait_for(lock, duration, [this] { return stopping_; });
}

void FakeServer::answer(const httplib::Request& request, httplib::Response& response) {
    // The shared pointer keeps the route alive after the lock is released. Delays and gates must
    // run without the lock, or one held answer would block every other request.
    std::shared_ptr<Route> found;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(LoggedRequest{request.method, request.path, request.target, request.headers, request.body,
                                     request.remote_port});
        auto it = routes_.find({request.method, request.path});
        if (it == routes_.end() && request.method == "HEAD") it = routes_.find({"GET", request.path});
        if (it != routes_.end()) found = it->second;
    }
    if (const auto delay = answer_delay_ms_.load(); delay > 0) wait(std::chrono::milliseconds(delay));
    if (!found) {
        response.status = 404;
        response.set_content("no route", "text/plain");
        return;
    }
    if (found->handler) {
        found->handler(request, response);
        return;
    }
    serve(*found->reply, response);
}

void FakeServer::serve(const FakeReply& reply, httplib::Response& response) {
    const auto stopping = [this] {
        std::lock_guard lock(stop_mutex_);
        return stopping_;
    };
    if (reply.delay_head.count() > 0 && !wait(reply.delay_head)) {
        response.status = 503;
        return;
    }
    // With stall_after set, the gate holds the body at that offset instead, and the head goes out
    // at once.
    if (reply.gate && !reply.stall_after) {
        reply.gate->wait(stopping);
        if (stopping()) {
            response.status = 503;
            return;
        }
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    // A 304 or 204 has no body on the wire, whatever the route holds: bytes sent after one would be
    // read as the start of the next answer on the kept-alive connection.
    const bool bodyless = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
    if (bodyless) return;
    // An endless reply takes precedence over stall_after and cut_after. The provider runs after
    // serve has returned, so it shares ownership of the piece it sends.
    if (reply.endless) {
        auto piece = std::make_shared<std::string>(reply.body.empty() ? std::string(64 * 1024, 'x') : reply.body);
        response.set_chunked_content_provider(reply.content_type,
                                              [piece, stopping](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= kEndlessBodyBytes || stopping()) return false;
                                                  return sink.write(piece->data(), piece->size());
                                              });
        return;
    }
    if (!reply.stall_after && !reply.cut_after) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    // Streamed answers: the body goes out piece by piece with the declared full length.
    auto body = std::make_shared<std::string>(reply.body);
    // Shared because the provider is called once per piece and has to remember that it has already
    // stalled.
    auto stalled = std::make_shared<bool>(false);
    const auto stall_after = reply.stall_after;
    const auto stall_for = reply.stall_body;
    const auto cut_after = reply.cut_after;
    const auto gate = reply.gate;
    response.set_content_provider(body->size(), reply.content_type,
                                  [this, body, stalled, stall_after, stall_for, cut_after, gate,
                                   stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      if (cut_after && offset >= *cut_after) return false;  // close with the body short
                                      if (stall_after && offset == *stall_after && !*stalled) {
                                          *stalled = true;
                                          if (gate) {
                                              gate->wait(stopping);
                                              if (stopping()) return false;
                                          } else if (!wait(stall_for)) {
                                              return false;
                                          }
                                      }
                                      // Pieces are cut so that one ends exactly at each mark. With
                                      // 100000 bytes, stall_after 70000 and cut_after 90000, they
                                      // end at 65536, 70000 and 90000: the stall comes before the
                                      // third, and the next call closes the connection.
                                      std::size_t end = offset + std::min<std::size_t>(length, 64 * 1024);
                                      if (stall_after && offset < *stall_after) end = std::min(end, *stall_after);
                                      if (cut_after) end = std::min(end, *cut_after);
                                      return sink.write(body->data() + offset, end - offset);
                                  });
}

}  // namespace tarnwick::testing
