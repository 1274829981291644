// A `cimhost serve` started by a test on a free loopback port, a standard
// WBEM client (wbemcli) run against it, and a raw HTTP exchange for the
// requests no client would send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cimhost/host_program.h"

namespace tessel::cimhost::testing {

// The server process; stopped with SIGTERM when the object goes.
class ServeProcess {
 public:
  // Starts `cimhost serve` with `arguments` in the calling test's machine
  // state and waits for the line that names its port.
  explicit ServeProcess(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      dup2(pipeEnds[1], STDERR_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      std::vector<std::string> words = {TESSEL_CIMHOST_PATH, "serve"};
      words.insert(words.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    // The first line says where it serves, or why it does not.
    while (firstLine_.find('\n') == std::string::npos) {
      char c = 0;
      if (!readWithin(&c, std::chrono::seconds(30))) break;
      firstLine_ += c;
    }
    const auto colon = firstLine_.rfind(':');
    const auto slash = firstLine_.find("/cimom");
    if (firstLine_.find("serving") != std::string::npos && colon != std::string::npos &&
        slash != std::string::npos) {
      port_ = std::stoi(firstLine_.substr(colon + 1, slash - colon - 1));
    }
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  ~ServeProcess() { stop(SIGTERM); }

  pid_t pid() const { return pid_; }
  // The port served; 0 when the server did not start.
  int port() const { return port_; }
  const std::string& firstLine() const { return firstLine_; }

  // Sends `signal`, waits for the process and returns its exit code (-1
  // when it did not exit normally); the rest of its output in `rest`.
  int stop(int signal, std::string* rest = nullptr) {
    if (pid_ <= 0) return exitCode_;
    kill(pid_, signal);
    std::string text;
    char c = 0;
    while (readWithin(&c, std::chrono::seconds(60))) text += c;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    close(output_);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rest != nullptr) *rest = text;
    return exitCode_;
  }

 private:
  bool readWithin(char* c, std::chrono::seconds limit) {
    pollfd entry{output_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(limit.count() * 1000)) <= 0) return false;
    return read(output_, c, 1) == 1;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
  int exitCode_ = -1;
  std::string firstLine_;
};

// wbemcli `operation` on `path` (after "http://user:password@127.0.0.1:port/")
// with further words.
inline HostRun wbemcli(const std::string& credentials, int port, const std::string& operation,
                       const std::string& path, const std::vector<std::string>& more = {},
                       const std::string& scheme = "http") {
  std::string command =
      "wbemcli " + operation + (scheme == "https" ? " -noverify " : " ") +
      shellQuoted(scheme + "://" + credentials + (credentials.empty() ? "" : "@") +
                  "127.0.0.1:" + std::to_string(port) + "/" + path);
  for (const std::string& word : more) command += " " + shellQuoted(word);
  return runShell(command);
}

// `bytes`, a request, asking the server to close the connection after its
// answer (as a one-shot client does; otherwise a connection stays open for
// the next request until it is idle).
inline std::string closing(const std::string& bytes) {
  const auto line = bytes.find("\r\n");
  return line == std::string::npos
             ? bytes
             : bytes.substr(0, line + 2) + "Connection: close\r\n" + bytes.substr(line + 2);
}

// Sends `bytes` to the port and returns what comes back until the server
// closes the connection (or `limit` passes: then the text ends with
// "<open>").
inline std::string exchange(int port, const std::string& bytes,
                            std::chrono::seconds limit = std::chrono::seconds(30)) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return "<no connection>";
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      reply += "<open>";
      break;
    }
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return reply;
}

// One connection that carries several requests, one after the other.
class Connection {
 public:
  explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }

  // Sends `bytes` and reads one reply (headers and a body of its
  // Content-Length); "<closed>" when the server closes first, "<open>"
  // when nothing complete comes within `limit`.
  std::string ask(const std::string& bytes, std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (fd_ < 0) return "<no connection>";
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
      return "<closed>";
    }
    std::string reply;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto headerEnd = reply.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const auto length = reply.find("Content-Length: ");
        const std::size_t body =
            length == std::string::npos ? 0 : std::stoul(reply.substr(length + 16));
        if (reply.size() >= headerEnd + 4 + body) return reply;
      }
      if (!readSome(&reply, end)) return reply + (reply.empty() ? "<closed>" : "");
    }
  }

  // Whether the server closes the connection within `limit`.
  bool closedWithin(std::chrono::seconds limit) {
    std::string rest;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (readSome(&rest, end)) {
    }
    return closed_;
  }

 private:
  bool readSome(std::string* into, std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd entry{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    into->append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool closed_ = false;
};

// The status line of an HTTP reply ("HTTP/1.1 400 Bad Request").
inline std::string statusLine(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

}  // namespace tessel::cimhost::testing
