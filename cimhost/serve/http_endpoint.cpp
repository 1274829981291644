// The endpoint on cpp-httplib: a fixed pool of worker threads with a
// bounded queue, the library's time-outs and body limit, one request per
// connection.
#include "cimhost/serve/http_endpoint.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace tessel::cimhost {

namespace {

// The worker threads: as many as requests may be served at once, and a
// queue of accepted connections of the same length.  A full queue holds the
// accepting thread back, so further connections wait in the listening
// socket's backlog instead of in memory.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t workers, const HttpEndpoint::ThreadHook& hook) : capacity_(workers) {
    for (std::size_t i = 0; i < workers; ++i) {
      threads_.emplace_back([this, hook] {
        std::function<void()> leave;
        if (hook) leave = hook();
        work();
        if (leave) leave();
      });
    }
  }

  void enqueue(std::function<void()> task) override {
    std::unique_lock<std::mutex> lock(mutex_);
    roomy_.wait(lock, [&] { return queue_.size() < capacity_ || shutdown_; });
    queue_.push_back(std::move(task));
    ready_.notify_one();
  }

  // Runs what is queued, then ends the workers.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    roomy_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || shutdown_; });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      roomy_.notify_one();
      task();
    }
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable roomy_;
  std::deque<std::function<void()>> queue_;
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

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
  // A client has the read time-out to start its request, and again between
  // any two pieces of it.
  server.set_keep_alive_timeout(static_cast<time_t>(limits.readTimeout.count()));
  server.set_read_timeout(limits.readTimeout);
  server.set_write_timeout(limits.writeTimeout);
  server.set_payload_max_length(limits.maxBodyBytes);
  // One request per connection: nothing a client left unread or half sent
  // stays on a connection, and no idle connection holds a worker.
  server.set_keep_alive_max_count(1);
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("internal error\n", "text/plain");
      });
  server.Post(config_.path,
              [handler](const httplib::Request& request, httplib::Response& response) {
                HttpRequest in;
                in.method = request.method;
                in.path = request.path;
                in.header = [&request](const std::string& name) -> std::optional<std::string> {
                  if (!request.has_header(name.c_str())) return std::nullopt;
                  return request.get_header_value(name.c_str());
                };
                in.body = request.body;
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
