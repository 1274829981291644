// An HTTP/1.1 endpoint (HTTPS when given a certificate) that hands each
// POST to one path to a handler and writes back what it answers.  It knows
// nothing of CIM: the handler does.
//
// Limits: a connection carries at most `maxRequestsPerConnection` requests
// and is closed when idle for `idleTimeout` (or the read time-out, when
// shorter); request line and headers are at most 8 KiB (the HTTP library's
// bound: 414 or 400 beyond), the body at most `maxBodyBytes` whether sent
// with a length or chunked (413 beyond); a client that stalls within a
// request for `readTimeout` gets 408, one that reads nothing for
// `writeTimeout` is disconnected; `maxConnections` worker threads serve
// that many connections at once, and a connection that finds none free
// within a moment gets 503.  Every refusal asks the client to close the
// connection (Connection: close); a body over the limit is read on and
// dropped up to as much again, then the connection is given up.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessel::cimhost {

struct EndpointLimits {
  std::size_t maxBodyBytes = 4 * 1024 * 1024;
  std::chrono::seconds readTimeout{10};
  std::chrono::seconds writeTimeout{10};
  std::size_t maxConnections = 8;
  std::size_t maxRequestsPerConnection = 100;
  std::chrono::seconds idleTimeout{5};
};

struct EndpointConfig {
  std::string host = "127.0.0.1";
  int port = 5988;  // 0: any free port
  std::string path = "/cimom";
  // HTTPS with this certificate and key (PEM files) when both are given.
  std::string certificateFile;
  std::string keyFile;
  EndpointLimits limits;
};

struct HttpRequest {
  std::string method;
  std::string path;
  // Header values by name; names compared without regard to case.
  std::function<std::optional<std::string>(const std::string&)> header;
  std::string body;
  std::string clientAddress;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType;
};

// The endpoint could not be set up: the message says why.
class EndpointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpEndpoint {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // Called once on each worker thread before it serves, and once after.
  using ThreadHook = std::function<std::function<void()>()>;

  // An endpoint that answers POSTs to `config.path` with `handler`.
  // `threadHook` runs on each worker thread when it starts and returns what
  // runs when it ends (entering and leaving a COM apartment).  Raises
  // EndpointError when the certificate or key cannot be used.
  HttpEndpoint(EndpointConfig config, Handler handler, ThreadHook threadHook = nullptr);
  ~HttpEndpoint();
  HttpEndpoint(const HttpEndpoint&) = delete;
  HttpEndpoint& operator=(const HttpEndpoint&) = delete;

  // Binds the listening socket; returns the port.  Raises EndpointError
  // naming the address when it cannot be bound.
  int bind();
  // Serves until stop(): then accepts no more connections, lets the
  // requests in flight finish, and returns once the workers have ended.
  void run();
  // Makes run() return; safe from any thread, also before run().
  void stop();
  bool tls() const { return !config_.certificateFile.empty(); }

 private:
  struct State;
  EndpointConfig config_;
  std::unique_ptr<State> state_;
};

// Whether every address that `host` resolves to is a loopback address
// (127.0.0.0/8, ::1).  False when it does not resolve.
bool isLoopbackHost(const std::string& host);

}  // namespace tessel::cimhost
