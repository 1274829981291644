// The Alert on LAN provider with N = 10, 100 and 1000 agent events:
// enumerating the event configurations, getting the last one by its keys,
// and putting one flag; and one tether event from the agent's callback into
// the event sink.
//
// Each request runs twice: against an agent kept in memory (the tests'
// fake agent, registered in-process, whose calls cost next to nothing: the
// time is the provider's own), and against the agent's stand-in made
// through COM, which reads and rewrites its state file on every call; there
// the provider's time is the request's minus that of the same agent calls
// made through the access objects alone, and the stand-in's own time is
// shown as agent_us.  Per instance, both are set against the object manager
// enumerating N static instances of the same shape; the ratios at the end
// compare the in-memory runs with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aolprov/agent_event_access.h"
#include "aolprov/aol_provider.h"
#include "bench/ratio_reporter.h"
#include "cim/object_manager.h"
#include "cim/value.h"
#include "common/com_object.h"
#include "common/server_lock.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"
#include "tests/aolprov/fake_agent.h"
#include "tests/support/agent_stand_in.h"
#include "tests/support/machine_prefix.h"

namespace {

using tessel::ComObject;
using tessel::ComPtr;
using tessel::DestroyAtZero;
using tessel::UniqueBstr;
using Clock = std::chrono::steady_clock;

namespace agent = tessel::aolagent;

constexpr int kSizes[] = {10, 100, 1000};

UniqueBstr bstr(const std::string& utf8) {
  const WideString wide = tessel::utf8ToWide(utf8);
  return UniqueBstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

// Counts what a request hands it.
class CountingSink final : public ComObject<DestroyAtZero<>, IWbemObjectSink> {
 public:
  HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject**) noexcept override {
    objects += count;
    return WBEM_S_NO_ERROR;
  }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, HRESULT result, BSTR,
                                      IWbemClassObject*) noexcept override {
    last = result;
    return WBEM_S_NO_ERROR;
  }
  std::atomic<long> objects{0};
  std::atomic<HRESULT> last{S_OK};
};

class InitSink final : public ComObject<DestroyAtZero<>, IWbemProviderInitSink> {
 public:
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, LONG) noexcept override { return S_OK; }
};

// The machine, the agent and the provider, set up once for the run.
struct Machine {
  tessel::test::MachinePrefix prefix;
  tessel::cim::ObjectManager manager;
  ComPtr<IWbemServices> ns;
  tessel::aolprov::AolProvider* provider = nullptr;
  int events = -1;  // the agent's event count now
  std::unique_ptr<tessel::aolprov::testing::InstalledAgent> memoryAgent;

  // The in-memory agent's events: those of the stand-in.
  void scriptEvents() {
    if (!memoryAgent || events < 0) return;
    memoryAgent->script([&](tessel::aolprov::testing::AgentScript& script) {
      script.events.clear();
      for (int i = 1; i <= events; ++i) {
        script.events.push_back({i, "Event " + std::to_string(i), i % 2 == 0, i % 3 == 0});
      }
    });
    memoryAgent->state().clearCalls();
  }

  Machine() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tessel::ServerLock().reset();
    agent::resetAgentStore();
    if (FAILED(agent::installAgent(tessel::test::agentModulePath()))) {
      std::fprintf(stderr, "the agent stand-in does not install\n");
      std::exit(1);
    }
    const std::string schema = TESSEL_SCHEMA_DIR;
    if (manager.compileMofFile(schema + "/suite.mof")) std::exit(1);
    // The static peer: the event configuration's shape, kept by the object
    // manager itself.
    if (manager.compileMof(R"(class Bench_EventConfiguration {
  [key] string Name; [key] sint32 Identifier; boolean Enabled; boolean Activated; };)",
                           "bench.mof")) {
      std::exit(1);
    }
    ns = manager.services();
    // The suite's install directory with the message modules, for the
    // tether event's text (drive Z: is the build machine's file system).
    std::string directory = "Z:";
    for (const char c : std::string(TESSEL_TEST_INSTALL_DIR)) directory += c == '/' ? '\\' : c;
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velmar\\Tessel", 0, nullptr, 0, KEY_WRITE,
                    nullptr, &key, nullptr);
    RegSetValueExA(key, "TESSELPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                   static_cast<DWORD>(directory.size() + 1));
    RegCloseKey(key);
    provider = new tessel::aolprov::AolProvider();
    static_cast<IWbemProviderInit*>(provider)->AddRef();
    ComPtr<InitSink> init(new InitSink());
    static_cast<IWbemProviderInit*>(provider)->Initialize(nullptr, 0, nullptr, nullptr, ns.get(),
                                                          nullptr, init.get());
  }

  IWbemServices* services() { return provider; }

  // Which agent the requests from now on reach: the in-memory one,
  // registered in this process before the stand-in's registry entries are
  // looked at, or the stand-in.
  void useAgent(bool inMemory) {
    if (inMemory == (memoryAgent != nullptr)) return;
    if (!inMemory) {
      memoryAgent.reset();
      return;
    }
    // The presence key stays the stand-in's.
    memoryAgent = std::make_unique<tessel::aolprov::testing::InstalledAgent>(false, true);
    scriptEvents();
  }

  // The agent with `count` events, and as many static instances.
  void useEvents(int count) {
    if (events == count) return;
    agent::AgentState state = agent::defaultAgentState();
    state.events.clear();
    for (int i = 1; i <= count; ++i) {
      state.events.push_back({i, "Event " + std::to_string(i), i % 2 == 0, i % 3 == 0, false});
    }
    agent::resetAgentStore();  // the journal would grow through the whole run
    agent::writeAgentState(state);
    ComPtr<IWbemClassObject> klass;
    const UniqueBstr name = bstr("Bench_EventConfiguration");
    ns->GetObject(name.get(), 0, nullptr, klass.put(), nullptr);
    for (int i = 1; i <= count; ++i) {
      ComPtr<IWbemClassObject> instance;
      klass->SpawnInstance(0, instance.put());
      const tessel::cim::Value values[] = {
          tessel::cim::Value::fromString(tessel::utf8ToWide("Event " + std::to_string(i))),
          tessel::cim::Value::fromI4(i), tessel::cim::Value::fromBool(i % 2 == 0),
          tessel::cim::Value::fromBool(i % 3 == 0)};
      const char* names[] = {"Name", "Identifier", "Enabled", "Activated"};
      for (int p = 0; p < 4; ++p) {
        instance->Put(tessel::utf8ToWide(names[p]).c_str(), 0,
                      const_cast<VARIANT*>(&values[p].variant()), 0);
      }
      ns->PutInstance(instance.get(), WBEM_FLAG_CREATE_OR_UPDATE, nullptr, nullptr);
    }
    for (int i = count + 1; i <= events; ++i) {
      const UniqueBstr path = bstr("Bench_EventConfiguration.Name=\"Event " + std::to_string(i) +
                                   "\",Identifier=" + std::to_string(i));
      ns->DeleteInstance(path.get(), 0, nullptr, nullptr);
    }
    events = count;
    scriptEvents();
  }
};

Machine& machine() {
  static Machine* const shared = new Machine;
  return *shared;
}

std::string lastEventPath(int count) {
  return "VELSYS_AOLEventConfiguration.Name=\"Event " + std::to_string(count) +
         "\",Identifier=" + std::to_string(count);
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The agent calls of an event-configuration request, through the access
// objects alone: creation, readiness, the list.
void agentListing() {
  const tessel::aolprov::AgentEventAccess access;
  access.isReady();
  tessel::aolprov::EventConfigList list;
  access.readEventConfigs(list);
  benchmark::DoNotOptimize(list.data());
}

enum class Agent { InMemory, StandIn };

void perInstance(benchmark::State& state) {
  state.counters["per_instance"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times `request`: as it is against the in-memory agent, and against the
// stand-in without the time of `agentOnly`, run right after it.
template <class Request, class AgentOnly>
void providerTime(benchmark::State& state, Agent agent, Request&& request, AgentOnly&& agentOnly) {
  machine().useAgent(agent == Agent::InMemory);
  if (agent == Agent::InMemory) {
    for (auto _ : state) {
      const auto start = Clock::now();
      request();
      state.SetIterationTime(seconds(Clock::now() - start));
    }
    perInstance(state);
    return;
  }
  double agentSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    request();
    const auto middle = Clock::now();
    agentOnly();
    const auto end = Clock::now();
    agentSeconds += seconds(end - middle);
    state.SetIterationTime(std::max(0.0, seconds(middle - start) - seconds(end - middle)));
  }
  perInstance(state);
  // The stand-in's own time per request, in microseconds.
  state.counters["agent_us"] =
      benchmark::Counter(agentSeconds * 1e6 / static_cast<double>(state.iterations()));
}

void BM_ProviderEnumerate(benchmark::State& state, Agent agent) {
  Machine& m = machine();
  m.useEvents(static_cast<int>(state.range(0)));
  const UniqueBstr name = bstr("VELSYS_AOLEventConfiguration");
  providerTime(
      state, agent,
      [&] {
        ComPtr<CountingSink> sink(new CountingSink());
        m.services()->CreateInstanceEnumAsync(name.get(), 0, nullptr, sink.get());
        if (sink->objects != state.range(0)) state.SkipWithError("wrong instance count");
      },
      agentListing);
}

void BM_ProviderGetLast(benchmark::State& state, Agent agent) {
  Machine& m = machine();
  m.useEvents(static_cast<int>(state.range(0)));
  const UniqueBstr path = bstr(lastEventPath(static_cast<int>(state.range(0))));
  providerTime(
      state, agent,
      [&] {
        ComPtr<CountingSink> sink(new CountingSink());
        m.services()->GetObjectAsync(path.get(), 0, nullptr, sink.get());
        if (sink->objects != 1) state.SkipWithError("the last event was not found");
      },
      agentListing);
}

void BM_ProviderPutFlag(benchmark::State& state, Agent agent) {
  Machine& m = machine();
  const int count = static_cast<int>(state.range(0));
  m.useEvents(count);
  ComPtr<IWbemClassObject> klass;
  const UniqueBstr name = bstr("VELSYS_AOLEventConfiguration");
  m.ns->GetObject(name.get(), 0, nullptr, klass.put(), nullptr);
  ComPtr<IWbemClassObject> instance;
  klass->SpawnInstance(0, instance.put());
  const tessel::cim::Value key =
      tessel::cim::Value::fromString(tessel::utf8ToWide("Event " + std::to_string(count)));
  const tessel::cim::Value id = tessel::cim::Value::fromI4(count);
  instance->Put(WIDE("Name"), 0, const_cast<VARIANT*>(&key.variant()), 0);
  instance->Put(WIDE("Identifier"), 0, const_cast<VARIANT*>(&id.variant()), 0);
  bool enabled = count % 2 != 0;  // the other value than the agent's: a Set each time
  providerTime(
      state, agent,
      [&] {
        const tessel::cim::Value flag = tessel::cim::Value::fromBool(enabled);
        instance->Put(WIDE("Enabled"), 0, const_cast<VARIANT*>(&flag.variant()), 0);
        ComPtr<CountingSink> sink(new CountingSink());
        m.services()->PutInstanceAsync(instance.get(), 0, nullptr, sink.get());
        if (sink->objects != 1) state.SkipWithError("the flag was not put");
        if (agent == Agent::InMemory) enabled = !enabled;
      },
      [&] {
        // The same agent calls: the listing, then the walk that sets the
        // flag (back again, so that the next put changes it once more).
        const tessel::aolprov::AgentEventAccess access;
        access.isReady();
        tessel::aolprov::EventConfigList list;
        access.readEventConfigs(list);
        access.applyEventEnabled({{list.back().name, count, !enabled, false}});
        enabled = !enabled;
      });
}

// The object manager's own enumeration of N static instances.
void BM_StaticEnumerate(benchmark::State& state) {
  Machine& m = machine();
  m.useEvents(static_cast<int>(state.range(0)));
  const UniqueBstr name = bstr("Bench_EventConfiguration");
  for (auto _ : state) {
    ComPtr<IEnumWbemClassObject> enumerator;
    m.ns->CreateInstanceEnum(name.get(), WBEM_FLAG_FORWARD_ONLY, nullptr, enumerator.put());
    long count = 0;
    while (true) {
      ComPtr<IWbemClassObject> object;
      ULONG returned = 0;
      if (enumerator->Next(WBEM_INFINITE, 1, object.put(), &returned) != WBEM_S_NO_ERROR) break;
      ++count;
    }
    if (count != state.range(0)) state.SkipWithError("wrong static instance count");
  }
  perInstance(state);
}

// One tether event: the agent calls the registered provider from its own
// thread, and the provider raises the event into its sink.
void BM_TetherEvent(benchmark::State& state) {
  Machine& m = machine();
  m.useEvents(10);
  m.useAgent(false);
  ComPtr<CountingSink> sink(new CountingSink());
  static_cast<IWbemEventProvider*>(m.provider)->ProvideEvents(sink.get(), 0);
  ComPtr<IAgentControl> control;
  CoCreateInstance(tessel::CLSID_AlertOnLanAgent, nullptr, CLSCTX_INPROC_SERVER,
                   tessel::interfaceId<IAgentControl>(), control.putVoid());
  LONG held = 0;
  for (int i = 0; i < 500 && held == 0; ++i) {
    control->CountSinks(&held);
    if (held == 0) Sleep(10);
  }
  if (held == 0) {
    state.SkipWithError("the provider did not register");
    return;
  }
  const UniqueBstr detail = bstr("network tether broken");
  for (auto _ : state) {
    LONG delivered = 0;
    control->Notify(3, detail.get(), &delivered);
  }
  if (sink->objects != static_cast<long>(state.iterations())) {
    state.SkipWithError("not every notification raised an event");
  }
  control->Stop();
  control->Resume();
}

// The provider's part of a tether event alone: OnAgentEvent on the
// caller's thread, the event built and indicated.
void BM_TetherEventProviderOnly(benchmark::State& state) {
  Machine& m = machine();
  ComPtr<CountingSink> sink(new CountingSink());
  static_cast<IWbemEventProvider*>(m.provider)->ProvideEvents(sink.get(), 0);
  IAgentEvents* callback = m.provider;
  const UniqueBstr detail = bstr("network tether broken");
  for (auto _ : state) callback->OnAgentEvent(3, detail.get());
  if (sink->objects != static_cast<long>(state.iterations())) {
    state.SkipWithError("not every call raised an event");
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int n : kSizes) b->Arg(n);
}

// Against the stand-in the provider's time is taken by hand (the request
// minus the agent's own calls), so the iterations are fixed: a time near 0
// would never add up to the library's minimum.
constexpr int kIterations = 20;

#define TESSEL_PROVIDER_BENCHMARK(name)                  \
  BENCHMARK_CAPTURE(name, memory_agent, Agent::InMemory) \
      ->Apply(sizes)                                     \
      ->UseManualTime()                                  \
      ->Unit(benchmark::kMicrosecond);                   \
  BENCHMARK_CAPTURE(name, stand_in, Agent::StandIn)      \
      ->Apply(sizes)                                     \
      ->Iterations(kIterations)                          \
      ->UseManualTime()                                  \
      ->Unit(benchmark::kMicrosecond)

TESSEL_PROVIDER_BENCHMARK(BM_ProviderEnumerate);
TESSEL_PROVIDER_BENCHMARK(BM_ProviderGetLast);
TESSEL_PROVIDER_BENCHMARK(BM_ProviderPutFlag);
BENCHMARK(BM_StaticEnumerate)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TetherEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TetherEventProviderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* request : {"BM_ProviderEnumerate", "BM_ProviderGetLast", "BM_ProviderPutFlag"}) {
    for (const int n : kSizes) {
      const std::string suffix = "/" + std::to_string(n);
      pairs.push_back({request + std::string("/memory_agent") + suffix + "/manual_time",
                       "BM_StaticEnumerate" + suffix});
    }
  }
  return tessel::bench::runWithRatios(argc, argv, std::move(pairs));
}
