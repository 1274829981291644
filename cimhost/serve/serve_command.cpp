// The serve command: options, users, signals and the hosted endpoint.
#include "cimhost/serve/serve_command.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "cimhost/command_error.h"
#include "cimhost/host_session.h"
#include "cimhost/serve/authenticator.h"
#include "cimhost/serve/cim_http_handler.h"
#include "cimhost/serve/cim_operations.h"
#include "cimhost/serve/credential_store.h"
#include "cimhost/serve/failed_login_log.h"
#include "cimhost/serve/http_endpoint.h"
#include "cimhost/server_hosting.h"
#include "common/com_apartment.h"
#include "platform/host/machine_state.h"

namespace tessel::cimhost {

namespace {

// One line of standard input, echo off when it is a terminal.
std::string readPassword(const char* prompt) {
  // The prompt and the echo change happen only on a terminal, so a password piped into standard
  // input is read with no prompt written.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // The saved settings are put back after the read, so the terminal gets its echo back whatever
    // line was typed.
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  // A trailing carriage return, as a CR LF line ending leaves it, is not part of the password; at
  // the end of input the result is empty.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void addUser(const std::string& user, std::string& output) {
  // Only setPassword changes the store, and it comes after the name check and the prompts, so a
  // refused name or differing passwords leave the file as it was.
  const CredentialStore store(CredentialStore::fileIn(host::machineStateDirectory()));
  if (!isValidUserName(user)) {
    throw CommandError("a user name is 1 to 64 letters, digits, \".\", \"_\" or \"-\", not \"" +
                       user + "\"");
  }
  const std::string password = readPassword("Password: ");
  // Only a terminal is asked twice; a password from a pipe is taken from its single line.
  if (isatty(STDIN_FILENO) != 0 && readPassword("Again: ") != password) {
    throw CommandError("the passwords differ; nothing was changed");
  }
  store.setPassword(user, password);
  output += "Set the password of " + user + " in " + store.file().string() + ".\n";
}

// Returns `fallback` when the option is absent; otherwise the text must be decimal digits from 1
// to `most`, e.g. for --timeout "30" gives 30, while "0", "12s" or "5000" are refused.
std::size_t positiveOption(const Invocation& invocation, const char* name, std::size_t fallback,
                           std::size_t most) {
  const auto text = option(invocation, name);
  if (!text) return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  // The '-' test is needed because strtoull accepts a sign and wraps a negative number to a large
  // unsigned one; the empty test catches an empty value, where end already sits on the terminator.
  if (text->empty() || *end != '\0' || (*text)[0] == '-' || value == 0 || value > most) {
    throw UsageError(std::string("--") + name + " needs a number from 1 to " +
                     std::to_string(most) + ", not \"" + *text + "\"");
  }
  return static_cast<std::size_t>(value);
}

// ADDR:PORT, [v6]:PORT, or ADDR alone (the default port).
void parseListen(const std::string& text, int defaultPort, EndpointConfig* config) {
  std::string host = text;
  std::string port;
  // Bracketed form: for "[::1]:5988" close is 4, host becomes "::1" and port "5988"; "[::1]" alone
  // keeps the default port.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) throw UsageError("--listen " + text + ": unclosed [");
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') throw UsageError("--listen " + text + ": expected :PORT");
      port = text.substr(close + 2);
    }
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) throw UsageError("--listen " + text + " names no address");
  config->host = host;
  config->port = defaultPort;
  if (!port.empty()) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    // 0 passes this check; the port printed later is the one that bind returns.
    if (*end != '\0' || port[0] == '-' || value > 65535) {
      throw UsageError("--listen " + text + ": the port is a number from 0 to 65535");
    }
    config->port = static_cast<int>(value);
  }
}

EndpointConfig configOf(const Invocation& invocation) {
  EndpointConfig config;
  config.certificateFile = option(invocation, "tls-cert").value_or("");
  config.keyFile = option(invocation, "tls-key").value_or("");
  // Either both TLS files or neither; one without the other is a usage error.
  if (config.certificateFile.empty() != config.keyFile.empty()) {
    throw UsageError("--tls-cert and --tls-key go together");
  }
  const bool tls = !config.certificateFile.empty();
  // The default port follows TLS: 5988 for plain HTTP, 5989 with a certificate; the address
  // defaults to 127.0.0.1.
  parseListen(option(invocation, "listen").value_or("127.0.0.1"), tls ? 5989 : 5988, &config);
  if (!tls && !isLoopbackHost(config.host)) {
    throw CommandError("refusing to listen on " + config.host +
                       " without TLS: passwords would cross the network in the clear; give "
                       "--tls-cert and --tls-key, or listen on 127.0.0.1");
  }
  config.limits.maxConnections = positiveOption(invocation, "max-connections", 8, 256);
  // One --timeout value bounds both reading a request and writing a response: 10 seconds by
  // default, at most 3600.
  const auto timeout = positiveOption(invocation, "timeout", 10, 3600);
  config.limits.readTimeout = std::chrono::seconds(timeout);
  config.limits.writeTimeout = std::chrono::seconds(timeout);
  return config;
}

// SIGINT and SIGTERM, blocked in every thread of the process and taken by
// one watcher thread instead.
class SignalWatch {
 public:
  // pthread_sigmask changes only the calling thread, and threads started later inherit its mask,
  // so the watch must exist before the servers and the endpoint make their threads for the block
  // to cover them.
  SignalWatch() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  }
  // done_ is set first so the watcher leaves its loop within one 100 ms wait; the old mask comes
  // back only after the thread is joined.
  ~SignalWatch() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  // From now on a signal calls the stop routine set with setStop, and again
  // every 100 ms until the watch ends (a stop that came before the endpoint
  // ran is repeated once it runs).
  void start() {
    thread_ = std::thread([this] {
      bool signalled = false;
      const timespec pause{0, 100 * 1000 * 1000};
      while (!done_) {
        // sigtimedwait takes a blocked signal from the pending set instead of letting it end the
        // process, and its timeout lets the loop check done_. Once set, signalled stays true, so
        // every later pass calls stop_ again.
        if (sigtimedwait(&signals_, nullptr, &pause) > 0) signalled = true;
        // The lock keeps setStop from replacing or clearing the routine while it runs.
        std::lock_guard<std::mutex> lock(mutex_);
        if (signalled && stop_) stop_();
      }
    });
  }

  // What a signal calls; empty for nothing.
  void setStop(std::function<void()> stop) {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = std::move(stop);
  }

 private:
  sigset_t signals_;
  sigset_t previous_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace

void serveCommand(const Invocation& invocation, std::string& output) {
  // --add-user is a mode of its own: it sets one password and returns without starting any server.
  if (const auto user = option(invocation, "add-user")) {
    for (const char* other : {"listen", "tls-cert", "tls-key", "max-connections", "timeout"}) {
      if (option(invocation, other)) throw UsageError("--add-user takes no other option");
    }
    addUser(*user, output);
    return;
  }
  const EndpointConfig config = configOf(invocation);
  const std::filesystem::path state = host::machineStateDirectory();
  const CredentialStore store(CredentialStore::fileIn(state));
  // With no users no login could succeed, so the server does not start.
  if (store.userCount() == 0) {
    throw CommandError("no users may log in yet: add one with cimhost serve --add-user NAME");
  }
  Authenticator authenticator(store, logFailedLogin);
  // The factory makes a new HostSession with its own ComActivator on each call, at the access the
  // caller asks for.
  const CimOperations operations([state](HostSession::Access access) {
    return std::make_unique<HostSession>(state, std::make_shared<ComActivator>(), access);
  });
  const CimHttpHandler handler(authenticator, operations);

  // A client that goes away while its answer is written is the write's
  // failure, not the end of the server.
  std::signal(SIGPIPE, SIG_IGN);
  SignalWatch watch;
  watch.start();
  // The work runs inside the hosted servers' serve routine; an exception thrown here is kept and
  // rethrown once the servers have ended.
  hostServers([&] {
    HttpEndpoint endpoint(
        config, [&handler](const HttpRequest& request) { return handler(request); },
        [] {
          // Each call makes a ComApartment and returns a routine that drops it; mutable lets that
          // routine reset its own copy of the pointer.
          auto apartment = std::make_shared<ComApartment>();
          return [apartment]() mutable { apartment.reset(); };
        });
    int port = 0;
    try {
      port = endpoint.bind();
    } catch (const EndpointError& error) {
      throw CommandError(error.what());
    }
    // An IPv6 address gets brackets in the printed URL, e.g. "::1" becomes "[::1]".
    const std::string host =
        config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
    std::printf("cimhost: serving %s://%s:%d%s for the state in %s\n",
                endpoint.tls() ? "https" : "http", host.c_str(), port, config.path.c_str(),
                state.string().c_str());
    std::fflush(stdout);
    // The stop routine is set only once the endpoint is bound; a signal that came earlier has left
    // signalled set, so the watcher calls this routine on its next pass.
    watch.setStop([&endpoint] { endpoint.stop(); });
    try {
      endpoint.run();
    } catch (...) {
      // The routine holds the endpoint by reference; clearing it under the watch's mutex, on both
      // the failing and the normal path, keeps the watcher from stopping an endpoint that the end
      // of this block destroys.
      watch.setStop(nullptr);
      throw;
    }
    watch.setStop(nullptr);
  });
  output += "cimhost: stopped; every request answered.\n";
}

}  // namespace tessel::cimhost
