// The endpoint on cpp-httplib: a fixed pool of worker threads and a small
// lane that turns away what the pool has no room for, the library's
// time-outs and limits, a bounded number of requests per connection.
#include "cimhost/serve/http_endpoint.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "cimhost/serve/connection_socket.h"

namespace tessel::cimhost {

namespace {

using Clock = std::chrono::steady_clock;

// Set on the threads of the lane that answers 503 to every request.
thread_local bool tTurningAway = false;
// When the connection a worker serves last finished a request (or was
// taken up): a request that fails after the read time-out has passed since
// then stalled.
thread_local Clock::time_point tReady;

// How long a new connection may wait for a worker to come free before it
// is turned away: long enough for a worker to finish closing the
// connection it just answered, short enough that nobody waits on a busy
// server.
constexpr std::chrono::milliseconds kWorkerGrace{250};
// The threads that answer 503: each reads a request (at most the read
// time-out) before answering it.
constexpr std::size_t kTurnAwayThreads = 2;

// The worker threads: as many as requests may be served at once.  A new
// connection goes to a free worker; when none comes free within the grace
// period it goes to the turn-away lane, which answers 503 and closes it.
// When that lane is full too, the accepting thread is held back, so further
// connections wait in the listening socket's backlog instead of in memory.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t workers, const HttpEndpoint::ThreadHook& hook)
      : capacity_(workers), idle_(workers) {
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this, hook] {
        std::function<void()> leave;
        if (hook) leave = hook();
        work(queue_, ready_, false);
        if (leave) leave();
      });
    }
    for (std::size_t i = 0; i < kTurnAwayThreads; ++i) {
      threads_.emplace_back([this] { work(turnedAway_, turnAwayReady_, true); });
    }
  }

  void enqueue(std::function<void()> task) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (roomy_.wait_for(lock, kWorkerGrace, [&] { return idle_ > queue_.size() || shutdown_; })) {
      queue_.push_back(std::move(task));
      ready_.notify_one();
      return;
    }
    roomy_.wait(lock, [&] { return turnedAway_.size() < capacity_ || shutdown_; });
    turnedAway_.push_back(std::move(task));
    turnAwayReady_.notify_one();
  }

  // Runs what is queued, then ends the threads.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    turnAwayReady_.notify_all();
    roomy_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work(std::deque<std::function<void()>>& queue, std::condition_variable& ready,
            bool turningAway) {
    tTurningAway = turningAway;
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready.wait(lock, [&] { return !queue.empty() || shutdown_; });
        if (queue.empty()) return;
        task = std::move(queue.front());
        queue.pop_front();
        if (!turningAway) --idle_;
      }
      tReady = Clock::now();
      task();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!turningAway) ++idle_;
      }
      roomy_.notify_all();
    }
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable turnAwayReady_;
  std::condition_variable roomy_;
  std::deque<std::function<void()>> queue_;
  std::deque<std::function<void()>> turnedAway_;
  std::size_t idle_;
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

ConnectionAddresses addressesOf(const httplib::Request& request) {
  return {request.local_addr, request.local_port, request.remote_addr, request.remote_port};
}

// Asks the client to end the connection of `request` after its answer.
// The library offers no way to close it from here (a socket shut for
// reading before the answer is written makes it drop the answer), so a
// client that sends on is read on: what it sends is taken as a request of
// its own, under the same limits, until the connection is idle.
void closeAfterAnswer(httplib::Response& response, const httplib::Request&) {
  response.set_header("Connection", "close");
}

// Whether the connection of `request` has sent nothing for `limit` (less
// a margin for the library's own timing).
bool stalled(const httplib::Request& request, std::chrono::seconds limit) {
  const auto margin = std::chrono::milliseconds(200);
  if (const auto socket = connectionSocket(addressesOf(request))) {
    const auto quiet = quietFor(*socket);
    if (quiet) return *quiet + margin >= limit;
  }
  return Clock::now() - tReady + margin >= limit;
}

}  // namespace

struct HttpEndpoint::State {
  std::unique_ptr<httplib::Server> server;
  std::mutex mutex;
  bool stopRequested = false;
};

HttpEndpoint::HttpEndpoint(EndpointConfig config, Handler handler, ThreadHook threadHook)
    : config_(std::move(config)), state_(std::make_unique<State>()) {
  if (config_.certificateFile.empty() != config_.keyFile.empty()) {
    throw EndpointError("TLS needs both a certificate and its key");
  }
  if (tls()) {
    auto server = std::make_unique<httplib::SSLServer>(config_.certificateFile.c_str(),
                                                       config_.keyFile.c_str());
    if (!server->is_valid()) {
      throw EndpointError("the certificate " + config_.certificateFile + " or the key " +
                          config_.keyFile + " cannot be used");
    }
    state_->server = std::move(server);
  } else {
    state_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *state_->server;
  const EndpointLimits limits = config_.limits;
  server.new_task_queue = [limits, threadHook] {
    return new BoundedPool(limits.maxConnections, threadHook);
  };
  // A connection carries up to `maxRequestsPerConnection` requests and
  // waits at most `idleTimeout` (never longer than the read time-out) for
  // the next; a client then has the read time-out between any two pieces
  // of a request.
  server.set_keep_alive_max_count(limits.maxRequestsPerConnection);
  server.set_keep_alive_timeout(
      static_cast<time_t>(std::min(limits.idleTimeout, limits.readTimeout).count()));
  // An answer goes out in more than one write (headers, then body): on a
  // connection kept open, Nagle's algorithm would hold the body back until
  // the client's delayed acknowledgement of the headers.
  server.set_tcp_nodelay(true);
  server.set_read_timeout(limits.readTimeout);
  server.set_write_timeout(limits.writeTimeout);
  // A body with a Content-Length over the limit is skipped by the library
  // (413); a chunked one, or one without a length, is counted here.
  server.set_payload_max_length(limits.maxBodyBytes);
  server.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("internal error\n", "text/plain");
        closeAfterAnswer(response, request);
      });
  // Connections the workers have no room for are answered before their
  // body is read.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!tTurningAway) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 503;
    response.set_header("Retry-After", "1");
    response.set_content("the server is busy; try again\n", "text/plain");
    closeAfterAnswer(response, request);
    return httplib::Server::HandlerResponse::Handled;
  });
  // The library answers 400 to a request line or headers it could not
  // read; when that is because the client stalled, the answer is 408.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [limits](const httplib::Request& request, httplib::Response& response) {
        if (response.status == 400 && response.body.empty() &&
            stalled(request, limits.readTimeout)) {
          response.status = 408;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));
  server.set_post_routing_handler(
      [](const httplib::Request&, httplib::Response&) { tReady = Clock::now(); });
  server.Post(config_.path,
              [handler, limits](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
                std::string body;
                bool over = false;
                std::size_t skipped = 0;
                const bool read = reader([&](const char* data, std::size_t length) {
                  if (!over && length <= limits.maxBodyBytes - body.size()) {
                    body.append(data, length);
                    return true;
                  }
                  // Past the limit the body is dropped, and read on up to as much
                  // again so that a client that sends it all before reading sees the
                  // answer rather than a reset connection.
                  over = true;
                  std::string().swap(body);
                  skipped += length;
                  return skipped <= limits.maxBodyBytes;
                });
                if (!read || over) {
                  // Over the limit (the library's 413 for a Content-Length over it),
                  // stalled, or not a well-formed body; the rest is not read.
                  response.status = over || response.status == 413         ? 413
                                    : stalled(request, limits.readTimeout) ? 408
                                                                           : 400;
                  closeAfterAnswer(response, request);
                  return;
                }
                HttpRequest in;
                in.method = request.method;
                in.path = request.path;
                in.header = [&request](const std::string& name) -> std::optional<std::string> {
                  if (!request.has_header(name.c_str())) return std::nullopt;
                  return request.get_header_value(name.c_str());
                };
                in.body = std::move(body);
                in.clientAddress = request.remote_addr;
                const HttpResponse out = handler(in);
                response.status = out.status;
                for (const auto& [name, value] : out.headers)
                  response.set_header(name.c_str(), value);
                response.set_content(
                    out.body, out.contentType.empty() ? "text/plain" : out.contentType.c_str());
              });
}

HttpEndpoint::~HttpEndpoint() = default;

int HttpEndpoint::bind() {
  httplib::Server& server = *state_->server;
  int port = config_.port;
  bool bound = false;
  if (port == 0) {
    port = server.bind_to_any_port(config_.host);
    bound = port > 0;
  } else {
    bound = server.bind_to_port(config_.host, port);
  }
  if (!bound) {
    throw EndpointError("cannot listen on " + config_.host + ":" + std::to_string(config_.port) +
                        " (address in use, or not an address of this machine)");
  }
  return port;
}

void HttpEndpoint::run() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopRequested) return;
  }
  state_->server->listen_after_bind();
}

void HttpEndpoint::stop() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stopRequested = true;
  state_->server->stop();
}

bool isLoopbackHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool loopback = true;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      loopback = loopback && (ntohl(address->sin_addr.s_addr) >> 24) == 127;
    } else if (entry->ai_family == AF_INET6) {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
      loopback = loopback && IN6_IS_ADDR_LOOPBACK(&address->sin6_addr);
    } else {
      loopback = false;
    }
  }
  freeaddrinfo(found);
  return loopback;
}

}  // namespace tessel::cimhost
