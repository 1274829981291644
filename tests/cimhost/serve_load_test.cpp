// A bounded load on `cimhost serve` over loopback: 8 clients of 200
// requests each, a mix of CreateInstance, ModifyInstance, GetInstance and
// EnumerateInstanceNames.  Every request succeeds, every change is there
// once afterwards (as the commands show it), and the server's threads and
// memory come back to what they were when idle.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "cimxml/request_encoder.h"
#include "tests/cimhost/host_program.h"
#include "tests/cimhost/serve_process.h"
#include "tests/support/machine_prefix.h"

namespace tessel::cimhost {
namespace {

using cimxml::Argument;
using cimxml::Request;

// The sanitizers' allocators keep freed memory (AddressSanitizer's
// quarantine, ThreadSanitizer's deferred frees and shadow), so the
// process's size says nothing about leaks there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerKeepsMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerKeepsMemory = true;
#else
constexpr bool kSanitizerKeepsMemory = false;
#endif
#else
constexpr bool kSanitizerKeepsMemory = false;
#endif

constexpr int kClients = 8;
constexpr int kRequestsPerClient = 200;
constexpr int kCycles = kRequestsPerClient / 4;

// "Threads" and "VmRSS" (kB) of the process `pid`.
long statusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

Request intrinsic(const std::string& method) {
  Request request;
  request.messageId = "1";
  request.method = method;
  request.namespacePath = {"root", "cimv2"};
  return request;
}

cimxml::ObjectName leaseName(const std::string& name) {
  cimxml::ObjectName object;
  object.className = "VELSYS_Lease";
  object.keys.push_back({"Name", "string", "", name, {}});
  return object;
}

cimxml::Instance lease(const std::string& name, const std::string& date) {
  cimxml::Instance instance;
  instance.className = "VELSYS_Lease";
  instance.properties.push_back({"Name",
                                 cimxml::Property::Shape::kScalar,
                                 "string",
                                 "",
                                 "",
                                 "",
                                 false,
                                 {},
                                 cimxml::Value::scalar(name)});
  instance.properties.push_back({"LeaseEndDate",
                                 cimxml::Property::Shape::kScalar,
                                 "datetime",
                                 "",
                                 "",
                                 "",
                                 false,
                                 {},
                                 cimxml::Value::scalar(date)});
  return instance;
}

// A distinct date per client and step.
std::string dateOf(int client, int step) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d000000.000000+000", 2100 + client, 1 + step / 28,
                1 + step % 28);
  return text;
}

// The reply body of `request` posted to the server, or the failure.
std::string post(int port, const Request& request) {
  const std::string body = cimxml::encodeRequest(request);
  // The wait only guards against a server that never answers: under the
  // sanitizers a request waits long behind the others.
  const std::string reply =
      testing::exchange(port,
                        "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                        "close\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n"
                        "Content-Type: application/xml\r\nCIMOperation: MethodCall\r\nCIMMethod: " +
                            request.method + "\r\nCIMObject: root%2Fcimv2\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body,
                        std::chrono::seconds(600));
  if (testing::statusLine(reply) != "HTTP/1.1 200 OK" ||
      reply.find("<ERROR") != std::string::npos) {
    return "failed: " + reply;
  }
  return reply.substr(reply.find("\r\n\r\n") + 4);
}

TEST(ServeLoad, EightClientsOfMixedOperationsLoseNothingAndLeaveNothingBehind) {
  test::MachinePrefix prefix;
  ASSERT_EQ(testing::runHost({"serve", "--add-user", "admin"}, "printf 'secret\\n' |").code, 0);
  testing::ServeProcess server({"--listen", "127.0.0.1:0"});
  const int port = server.port();
  ASSERT_GT(port, 0) << server.firstLine();

  Request names = intrinsic("EnumerateInstanceNames");
  Argument className;
  className.name = "ClassName";
  className.kind = Argument::Kind::kClassName;
  className.objectName.className = "VELSYS_Lease";
  className.objectName.classPath = true;
  names.arguments.push_back(className);
  // One request of each kind first, so that what is made once is made.
  ASSERT_EQ(post(port, names).rfind("failed", 0), std::string::npos);
  const long idleThreads = statusField(server.pid(), "Threads");
  const long idleMemory = statusField(server.pid(), "VmRSS");
  ASSERT_GT(idleThreads, 0);

  std::vector<std::vector<std::string>> failures(kClients);
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      for (int step = 0; step < kCycles; ++step) {
        const std::string name = "c" + std::to_string(client) + "-" + std::to_string(step);
        Request create = intrinsic("CreateInstance");
        Argument instance;
        instance.name = "NewInstance";
        instance.kind = Argument::Kind::kInstance;
        instance.instance = lease(name, "20990101000000.000000+000");
        create.arguments.push_back(instance);
        Request modify = intrinsic("ModifyInstance");
        Argument modified;
        modified.name = "ModifiedInstance";
        modified.kind = Argument::Kind::kNamedInstance;
        modified.objectName = leaseName(name);
        modified.instance = lease(name, dateOf(client, step));
        modify.arguments.push_back(modified);
        Request get = intrinsic("GetInstance");
        Argument path;
        path.name = "InstanceName";
        path.kind = Argument::Kind::kInstanceName;
        path.objectName = leaseName(name);
        get.arguments.push_back(path);
        for (const Request* request : {&create, &modify, &get, &names}) {
          const std::string reply = post(port, *request);
          if (reply.rfind("failed", 0) == 0) {
            failures[client].push_back(request->method + " " + name + ": " + reply);
          } else if (request == &get && reply.find(dateOf(client, step)) == std::string::npos) {
            failures[client].push_back("GetInstance " + name + " read " + reply);
          }
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (const auto& list : failures) {
    EXPECT_TRUE(list.empty()) << list.size() << " failed, first: " << list.front();
  }

  // Every instance once, with the value its modification gave it.
  const testing::HostRun listed = testing::runHost({"instances", "VELSYS_Lease"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::map<std::string, std::string> rows;
  std::istringstream lines(listed.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string path, name, date;
    if (words >> path >> name >> date && name[0] == 'c') {
      EXPECT_TRUE(rows.emplace(name, date).second) << "twice: " << name;
    }
  }
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kClients * kCycles));
  for (int client = 0; client < kClients; ++client) {
    for (int step = 0; step < kCycles; ++step) {
      const std::string name = "c" + std::to_string(client) + "-" + std::to_string(step);
      EXPECT_EQ(rows[name], dateOf(client, step)) << name;
    }
  }

  // The pool's threads are the only ones, and memory is bounded by them.
  EXPECT_EQ(statusField(server.pid(), "Threads"), idleThreads);
  if (!kSanitizerKeepsMemory) {
    EXPECT_LT(statusField(server.pid(), "VmRSS"), idleMemory + 32 * 1024)
        << "idle " << idleMemory << " kB";
  }
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace tessel::cimhost
