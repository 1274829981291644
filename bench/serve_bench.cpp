// `cimhost serve` under load: requests per second (the items_per_second
// column) for GetInstance and for EnumerateInstances of 100 instances, with
// 1 and 8 clients at once over loopback, each client on a connection it
// keeps open; and one GetInstance in-process (IWbemServices::GetObject on a
// session opened once) as the peer of the one over HTTP.  Each side does
// one GetInstance per iteration and nothing else, so their ratio is what a
// request over the protocol costs beyond the call itself: HTTP,
// authentication, CIM-XML both ways and the session the server opens for
// each request.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>

#include "bench/ratio_reporter.h"
#include "cimhost/host_session.h"
#include "cimhost/server_hosting.h"
#include "cimxml/request_encoder.h"
#include "common/com_apartment.h"
#include "common/unique_resource.h"
#include "tests/cimhost/serve_process.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel;

// A state directory with a user and 100 instances, and a server on it.
struct Served {
  Served() {
    state = fs::temp_directory_path() / ("tessel-serve-bench-" + std::to_string(getpid()));
    fs::remove_all(state);
    fs::create_directories(state);
    setenv("TESSEL_PREFIX", state.c_str(), 1);
    std::string mof;
    for (int i = 0; i < 100; ++i) {
      mof += "instance of VELSYS_Lease { Name = \"lease" + std::to_string(i) +
             "\"; LeaseEndDate = \"20300101000000.000000+000\"; };\n";
    }
    std::ofstream(state / "leases.mof") << mof;
    ready =
        cimhost::testing::runHost({"serve", "--add-user", "admin"}, "printf 'secret\\n' |").code ==
            0 &&
        cimhost::testing::runHost({"compile", (state / "leases.mof").string()}).code == 0;
    if (ready) {
      server = std::make_unique<cimhost::testing::ServeProcess>(
          std::vector<std::string>{"--listen", "127.0.0.1:0", "--max-connections", "8"});
      ready = server->port() > 0;
    }
  }
  ~Served() {
    server.reset();
    std::error_code ignored;
    fs::remove_all(state, ignored);
  }

  fs::path state;
  bool ready = false;
  std::unique_ptr<cimhost::testing::ServeProcess> server;
};

Served& served() {
  static Served instance;
  return instance;
}

std::string message(const cimxml::Request& request) {
  const std::string body = cimxml::encodeRequest(request);
  return "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n"
         "Content-Type: application/xml\r\nCIMOperation: MethodCall\r\nCIMMethod: " +
         request.method +
         "\r\nCIMObject: root%2Fcimv2\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

cimxml::Request getInstance() {
  cimxml::Request request;
  request.messageId = "1";
  request.method = "GetInstance";
  request.namespacePath = {"root", "cimv2"};
  cimxml::Argument name;
  name.name = "InstanceName";
  name.kind = cimxml::Argument::Kind::kInstanceName;
  name.objectName.className = "VELSYS_Lease";
  name.objectName.keys.push_back({"Name", "string", "", "lease42", {}});
  request.arguments.push_back(name);
  return request;
}

cimxml::Request enumerateInstances() {
  cimxml::Request request;
  request.messageId = "2";
  request.method = "EnumerateInstances";
  request.namespacePath = {"root", "cimv2"};
  cimxml::Argument name;
  name.name = "ClassName";
  name.kind = cimxml::Argument::Kind::kClassName;
  name.objectName.className = "VELSYS_Lease";
  name.objectName.classPath = true;
  request.arguments.push_back(name);
  return request;
}

// Sends `bytes` on a connection kept open (opened again, untimed, when the
// server ends it after its limit of requests per connection) and checks
// each reply.
void postEach(benchmark::State& state, const std::string& bytes, std::size_t instances) {
  Served& target = served();
  if (!target.ready) {
    state.SkipWithError("the server did not start");
    return;
  }
  auto connection = std::make_unique<cimhost::testing::Connection>(target.server->port());
  for (auto _ : state) {
    const std::string reply = connection->ask(bytes);
    if (cimhost::testing::statusLine(reply) != "HTTP/1.1 200 OK" ||
        cimhost::testing::occurrences(reply, "<INSTANCE ") != instances) {
      state.SkipWithError("a request failed");
      break;
    }
    if (reply.find("Connection: close") != std::string::npos) {
      state.PauseTiming();
      connection = std::make_unique<cimhost::testing::Connection>(target.server->port());
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HttpGetInstance(benchmark::State& state) {
  postEach(state, message(getInstance()), 1);
}
BENCHMARK(BM_HttpGetInstance)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HttpEnumerateInstances100(benchmark::State& state) {
  postEach(state, message(enumerateInstances()), 100);
}
BENCHMARK(BM_HttpEnumerateInstances100)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same GetInstance without the protocol: GetObject on a read session
// opened before the timing starts.
void BM_InProcessGetInstance(benchmark::State& state) {
  Served& target = served();
  if (!target.ready) {
    state.SkipWithError("the server did not start");
    return;
  }
  const ComApartment apartment;
  cimhost::HostSession session(target.state, std::make_shared<cimhost::ComActivator>(),
                               cimhost::HostSession::Access::kRead);
  const UniqueBstr path(SysAllocString(WIDE("VELSYS_Lease.Name=\"lease42\"")));
  for (auto _ : state) {
    ComPtr<IWbemClassObject> object;
    if (FAILED(session.services()->GetObject(path.get(), 0, nullptr, object.put(), nullptr))) {
      state.SkipWithError("GetObject failed");
      break;
    }
    benchmark::DoNotOptimize(object.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessGetInstance)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tessel::bench::runWithRatios(
      argc, argv,
      {{"BM_HttpGetInstance/real_time/threads:1", "BM_InProcessGetInstance/real_time"}});
}
