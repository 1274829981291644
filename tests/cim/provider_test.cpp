// Provider-backed classes: a class marked dynamic with provider("...") is
// served through its __Win32Provider's CLSID by a provider created once per
// namespace, as its registrations allow; calls end with one SetStatus from
// any thread; faults of the sink protocol are ignored and counted; an event
// provider is asked for its events once a filter for them is bound.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "cim/guid_text.h"
#include "cim_test_support.h"

namespace tessel::cim::testing {
namespace {

// Registered in the class factory table under this text and written into the TestProvider
// __Win32Provider instance, so the manager reaches TestProviderFactory only when both places use
// this same constant.
const char kProviderClsid[] = "{3B0F4C2A-6E1D-4F5A-8B7C-9D0E1F2A3B4C}";
// The same pairing for the Recorder consumer provider: registrationMof writes it into its
// __Win32Provider, and start maps it to a RecordingFactory over consumers_.
const char kConsumerClsid[] = "{1C063EF9-90AD-4377-9400-42D9592D7B77}";

// How the test provider ends its next calls.
enum class Ending {
  Normal,          // indicates, then SetStatus before returning
  Later,           // returns, then indicates and ends from another thread
  FailedReturn,    // returns a failure and leaves the sink alone
  UsedThenFailed,  // indicates and ends, then returns a failure (a fault)
  Never,           // returns and never ends the call
  Twice,           // ends, ends again and indicates late (two faults)
  StatusFailure,   // ends with WBEM_E_ACCESS_DENIED
};

// State shared by the fixture, the factory and every provider the factory makes, each holding it
// through a shared_ptr. The counters are atomics so tests read them without the mutex; the mutex
// guards calls, services, eventSink and threads, which provider calls and Later threads reach from
// other threads.
struct ProviderLog {
  std::mutex mutex;
  std::atomic<int> created{0};
  std::atomic<int> initialised{0};
  std::atomic<int> provideEvents{0};
  std::atomic<Ending> ending{Ending::Normal};
  std::vector<std::string> calls;  // "GetObjectAsync Test_Dyn.Name=\"a\"", ...
  // Names the provider answers with. GetObjectAsync and CreateInstanceEnumAsync read this list on
  // each call, so a test may change it between calls, as the first test clears it to show nothing
  // was stored.
  std::vector<std::string> names{"alpha", "beta"};
  ComPtr<IWbemServices> services;
  ComPtr<IWbemObjectSink> eventSink;
  std::vector<std::thread> threads;

  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Threads are moved out under the lock and joined outside it, so a call still running can add
  // its thread without waiting on the join; a thread added that late is left for the next join.
  void join() {
    std::vector<std::thread> running;
    {
      std::lock_guard lock(mutex);
      running.swap(threads);
    }
    for (std::thread& thread : running) thread.join();
  }
};

// A null BSTR becomes "(null)" rather than being read, and SysStringLen gives the length, so the
// whole BSTR is converted and not only the part up to a first zero character.
std::string narrow(const BSTR text) {
  return text == nullptr ? "(null)" : wideToUtf8(WideString(text, SysStringLen(text)));
}

// An instance provider, method provider and event provider for the Test_Dyn
// classes, ending each call as the log's `ending` says.
class TestProvider final
    : public ComObject<DestroyAtZero<>, IWbemProviderInit, IWbemServices, IWbemEventProvider> {
 public:
  explicit TestProvider(std::shared_ptr<ProviderLog> log) : log_(std::move(log)) {}

  // Keeps the services the manager passes in, because instance and ExecMethodAsync spawn Test_Dyn
  // objects through them, then reports WBEM_S_INITIALIZED through the init sink; the tests expect
  // this once per manager.
  HRESULT STDMETHODCALLTYPE Initialize(LPWSTR, LONG, LPWSTR, LPWSTR, IWbemServices* services,
                                       IWbemContext*,
                                       IWbemProviderInitSink* sink) noexcept override {
    ++log_->initialised;
    {
      std::lock_guard lock(log_->mutex);
      log_->services = ComPtr<IWbemServices>(services);
    }
    return sink->SetStatus(WBEM_S_INITIALIZED, 0);
  }

  // Only stores the sink and counts the call; the event test calls Indicate on the stored sink
  // itself to raise Test_DynEvent, and checks the count stays 1 after further bindings.
  HRESULT STDMETHODCALLTYPE ProvideEvents(IWbemObjectSink* sink, LONG) noexcept override {
    ++log_->provideEvents;
    std::lock_guard lock(log_->mutex);
    log_->eventSink = ComPtr<IWbemObjectSink>(sink);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR path, LONG, IWbemContext*,
                                           IWbemObjectSink* sink) noexcept override {
    log_->record("GetObjectAsync " + narrow(path));
    const std::string text = narrow(path);
    std::vector<ComPtr<IWbemClassObject>> found;
    // Each configured name that appears quoted in the path yields one instance:
    // Test_Dyn.Name="alpha" contains "\"alpha\"", so one alpha instance at Level 1 is indicated;
    // for Name="gamma" nothing matches and the call ends with no objects, which the tests expect
    // as WBEM_E_NOT_FOUND.
    for (const std::string& name : log_->names) {
      if (text.find("\"" + name + "\"") != std::string::npos) found.push_back(instance(name, 1));
    }
    return end(sink, std::move(found));
  }

  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR className, LONG, IWbemContext*,
                                                    IWbemObjectSink* sink) noexcept override {
    log_->record("CreateInstanceEnumAsync " + narrow(className));
    std::vector<ComPtr<IWbemClassObject>> found;
    // Every configured name yields one Level 1 instance whatever class name is asked for, so the
    // default list gives alpha and beta and an empty list gives an empty enumeration.
    for (const std::string& name : log_->names) found.push_back(instance(name, 1));
    return end(sink, std::move(found));
  }

  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* object, LONG, IWbemContext*,
                                             IWbemObjectSink* sink) noexcept override {
    // Records Name and Level read as a 32-bit value, e.g. "PutInstanceAsync alpha 9"; nothing is
    // indicated and the call ends with no objects.
    log_->record("PutInstanceAsync " + text(object, "Name") + " " +
                 std::to_string(get(object, "Level").variant().lVal));
    return end(sink, {});
  }

  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR path, const BSTR method, LONG, IWbemContext*,
                                            IWbemClassObject* in,
                                            IWbemObjectSink* sink) noexcept override {
    log_->record("ExecMethodAsync " + narrow(path) + " " + narrow(method) + " " +
                 std::to_string(in == nullptr ? -1 : get(in, "Delay").variant().lVal));
    ComPtr<IWbemClassObject> klass = getObject(log_->services.get(), "Test_Dyn");
    ComPtr<IWbemClassObject> signature;
    ComPtr<IWbemClassObject> output;
    // GetMethod's last argument receives Reset's output signature, whose spawned instance becomes
    // the answer; if the class, the method or the spawn fails, the call returns a failure before
    // the sink is used.
    if (!klass || FAILED(klass->GetMethod(w("Reset").c_str(), 0, nullptr, signature.put())) ||
        !signature || FAILED(signature->SpawnInstance(0, output.put()))) {
      return status(WBEM_E_FAILED);
    }
    // The fixed 17 is the value the method test expects in the object ExecMethod returns.
    put(output.get(), "ReturnValue", Value::fromI4(17));
    return end(sink, {output});
  }

  // Nothing else is served.
  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                      IWbemCallResult**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                     IWbemCallResult**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                        IWbemCallResult**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                            IEnumWbemClassObject**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                 IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                        IWbemCallResult**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*,
                                           IWbemCallResult**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                               IEnumWbemClassObject**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                      IEnumWbemClassObject**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                           IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                       IWbemClassObject*, IWbemClassObject**,
                                       IWbemCallResult**) noexcept override {
    return status(WBEM_E_NOT_SUPPORTED);
  }

 private:
  // Spawns through the services kept from Initialize, so it works only after Initialize; if the
  // spawn gives no object, no properties are set and the empty pointer is returned as is.
  ComPtr<IWbemClassObject> instance(const std::string& name, LONG level) {
    ComPtr<IWbemClassObject> object = spawn(log_->services.get(), "Test_Dyn");
    if (object) {
      put(object.get(), "Name", Value::fromString(w(name.c_str())));
      put(object.get(), "Level", Value::fromI4(level));
    }
    return object;
  }

  // Hands `objects` to `sink` and ends the call as the log says.  After
  // each Indicate the object is changed: the manager must have copied it.
  HRESULT end(IWbemObjectSink* sink, std::vector<ComPtr<IWbemClassObject>> objects) {
    // objects is captured by value so the lambda, and its copy inside a Later thread, still holds
    // the vector after end returns.
    const auto indicateAll = [objects](IWbemObjectSink* target) {
      for (const ComPtr<IWbemClassObject>& object : objects) {
        IWbemClassObject* one[] = {object.get()};
        target->Indicate(1, one);
        // Changing Name right after each Indicate lets the first test's check for "alpha" show
        // that the manager kept its own copy.
        put(object.get(), "Name", Value::fromString(w("changed after Indicate")));
      }
    };
    switch (log_->ending.load()) {
      case Ending::Normal:
        indicateAll(sink);
        sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_S_NO_ERROR, nullptr, nullptr);
        return WBEM_S_NO_ERROR;
      case Ending::Later: {
        // The thread uses held rather than the raw sink pointer, and sleeps 20 ms first so the
        // provider call has returned before anything is indicated or ended.
        ComPtr<IWbemObjectSink> held(sink);
        // The thread is stored under the log mutex so join, in TearDown or after each case, waits
        // for it before faults are counted.
        std::lock_guard lock(log_->mutex);
        log_->threads.emplace_back([held, indicateAll] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          indicateAll(held.get());
          held->SetStatus(WBEM_STATUS_COMPLETE, WBEM_S_NO_ERROR, nullptr, nullptr);
        });
        return WBEM_S_NO_ERROR;
      }
      case Ending::FailedReturn:
        // The sink is never touched, so the call's result can come only from this returned status.
        return status(WBEM_E_INVALID_CLASS);
      case Ending::UsedThenFailed:
        // The call ends successfully and then returns a failure; the tests expect the returned
        // failure as the result and one protocol fault per call, two for a GetObject plus an
        // enumeration.
        indicateAll(sink);
        sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_S_NO_ERROR, nullptr, nullptr);
        return status(WBEM_E_INVALID_CLASS);
      case Ending::Never:
        // The sink never gets SetStatus, so the manager can only wait until its provider call
        // limit; the tests expect WBEM_E_PROVIDER_FAILURE then.
        return WBEM_S_NO_ERROR;
      case Ending::Twice:
        // Each extra SetStatus and each Indicate after the end counts as one protocol fault: a
        // GetObject of alpha gives 1 + 1 = 2 and an enumeration of alpha and beta gives 1 + 2 = 3,
        // the 5 the Twice case expects.
        sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_S_NO_ERROR, nullptr, nullptr);
        sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_E_FAILED, nullptr, nullptr);
        indicateAll(sink);
        return WBEM_S_NO_ERROR;
      case Ending::StatusFailure:
        // The call ends through the sink with a failure while returning success; the tests expect
        // WBEM_E_ACCESS_DENIED as the call's result.
        sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_E_ACCESS_DENIED, nullptr, nullptr);
        return WBEM_S_NO_ERROR;
    }
    // Reached only if ending holds a value outside the listed enumerators.
    return status(WBEM_E_FAILED);
  }

  std::shared_ptr<ProviderLog> log_;
};

class TestProviderFactory final : public ComObject<DestroyAtZero<>, IClassFactory> {
 public:
  explicit TestProviderFactory(std::shared_ptr<ProviderLog> log) : log_(std::move(log)) {}
  // Each call counts in created and makes a new TestProvider over the same log, handed out through
  // QueryInterface for the asked interface; the tests' created count of 1 shows the manager asks
  // only once for all calls in a test.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) noexcept override {
    ++log_->created;
    ComPtr<IWbemProviderInit> provider(new TestProvider(log_));
    return provider->QueryInterface(iid, out);
  }
  // Takes no lock count and just reports success.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

 private:
  std::shared_ptr<ProviderLog> log_;
};

// supports is spliced unchanged into the instance provider registration, so "SupportsGet = TRUE;"
// alone leaves enumeration, put and delete unregistered. Test_Orphan names provider "Nobody", for
// which no __Win32Provider instance exists, and the event registration covers Test_DynEvent only.
std::string registrationMof(const char* supports) {
  return std::string(R"mof(
class Test_DynEvent : __ExtrinsicEvent { string Text; };
class Test_Consumer : __EventConsumer { [key] string Name; };
class Test_Static { [key] string Name; };
[dynamic, provider("TestProvider")]
class Test_Dyn
{
  [key] string Name;
  sint32 Level;
  [implemented] sint32 Reset([in] sint32 Delay);
};
[dynamic, provider("Nobody")] class Test_Orphan { [key] string Name; };
instance of __Win32Provider as $P { Name = "TestProvider"; CLSID = ")mof") +
         kProviderClsid + R"mof("; };
instance of __InstanceProviderRegistration { Provider = $P; )mof" +
         supports + R"mof( };
instance of __MethodProviderRegistration { Provider = $P; };
instance of __EventProviderRegistration { Provider = $P; EventQueryList = {"SELECT * FROM Test_DynEvent"}; };
instance of __Win32Provider as $R { Name = "Recorder"; CLSID = ")mof" +
         kConsumerClsid + R"mof("; };
instance of __EventConsumerProviderRegistration { Provider = $R; ConsumerClassNames = {"Test_Consumer"}; };
)mof";
}

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start("SupportsGet = TRUE; SupportsPut = TRUE; SupportsEnumeration = TRUE;");
  }

  // Each start makes a fresh table, so its factories use the current log_ and consumers_; the
  // table stays shared with the manager, which is why removing a CLSID after start still affects
  // it.
  void start(const char* supports) {
    table_ = std::make_shared<ClassFactoryTable>();
    table_->add(*parseGuid(w(kProviderClsid)), make<TestProviderFactory>(log_).get());
    table_->add(*parseGuid(w(kConsumerClsid)), make<RecordingFactory>(consumers_).get());
    manager_ = std::make_unique<ObjectManager>(table_);
    const auto error = manager_->compileMof(registrationMof(supports), "providers.mof");
    // An ASSERT here ends only start itself, not the calling test.
    ASSERT_FALSE(error) << error->text();
    services_ = manager_->services();
  }

  // Joins Later threads first, so every late Indicate and SetStatus has happened before the fault
  // count is compared; then the manager and the interfaces the provider and consumer logs kept are
  // released. Tests that restart the manager call this themselves.
  void TearDown() override {
    log_->join();
    // No test provokes a fault unless it says so.
    EXPECT_EQ(manager_->providerProtocolFaults(), expectedFaults_);
    services_.reset();
    manager_.reset();
    log_->services.reset();
    log_->eventSink.reset();
    consumers_->services.reset();
  }

  std::vector<std::string> names(const std::vector<ComPtr<IWbemClassObject>>& objects) {
    std::vector<std::string> out;
    for (const auto& object : objects) out.push_back(text(object.get(), "Name"));
    return out;
  }

  // Made at construction, so it exists before SetUp's start registers a factory over it.
  std::shared_ptr<ProviderLog> log_ = std::make_shared<ProviderLog>();
  std::shared_ptr<ConsumerLog> consumers_ = std::make_shared<ConsumerLog>();
  std::shared_ptr<ClassFactoryTable> table_;
  std::unique_ptr<ObjectManager> manager_;
  ComPtr<IWbemServices> services_;
  // Protocol faults this test expects; TearDown compares it with the manager's count, and the
  // ending test adds each case's share.
  long expectedFaults_ = 0;
};

TEST_F(ProviderTest, InstancesComeFromTheProviderCreatedOnceAndNothingIsStored) {
  HRESULT hr = E_FAIL;
  // Goes through GetObjectAsync with the default Normal ending.
  ComPtr<IWbemClassObject> alpha = getObject(services_.get(), "Test_Dyn.Name=\"alpha\"", &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(text(alpha.get(), "Name"), "alpha");  // the copy taken at Indicate
  EXPECT_EQ(text(alpha.get(), "__CLASS"), "Test_Dyn");

  EXPECT_EQ(names(enumerate(services_.get(), "Test_Dyn", 0, &hr)),
            (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(hr, S_OK);

  // The provider answers nothing: not found.
  getObject(services_.get(), "Test_Dyn.Name=\"gamma\"", &hr);
  EXPECT_EQ(hr, status(WBEM_E_NOT_FOUND));

  // A put reaches the provider and nothing else: no stored instance, no
  // instance event.
  ComPtr<IWbemClassObject> changed = spawn(services_.get(), "Test_Dyn");
  put(changed.get(), "Name", Value::fromString(w("alpha")));
  put(changed.get(), "Level", Value::fromI4(9));
  EXPECT_EQ(services_->PutInstance(changed.get(), 0, nullptr, nullptr), S_OK);
  // With the provider now answering nothing, an empty enumeration shows the put did not leave an
  // instance stored in the manager.
  log_->names.clear();
  EXPECT_TRUE(enumerate(services_.get(), "Test_Dyn").empty());

  // The class itself is the repository's.
  EXPECT_TRUE(getObject(services_.get(), "Test_Dyn", &hr));
  EXPECT_EQ(hr, S_OK);

  EXPECT_EQ(log_->snapshot(), (std::vector<std::string>{
                                  "GetObjectAsync Test_Dyn.Name=\"alpha\"",
                                  "CreateInstanceEnumAsync Test_Dyn",
                                  "GetObjectAsync Test_Dyn.Name=\"gamma\"",
                                  "PutInstanceAsync alpha 9",
                                  "CreateInstanceEnumAsync Test_Dyn",
                              }));
  // Five provider calls, yet one creation and one Initialize: the manager reuses the provider it
  // made.
  EXPECT_EQ(log_->created.load(), 1);
  EXPECT_EQ(log_->initialised.load(), 1);
}

TEST_F(ProviderTest, QueriesEnumerateThroughTheProviderAndFilterInTheManager) {
  // Three names, so the WHERE clause has something to exclude.
  log_->names = {"alpha", "beta", "gamma"};
  ComPtr<IEnumWbemClassObject> enumerator;
  // The lower-case class name still reaches Test_Dyn, and with 'alpha' not greater than 'ALPHA'
  // the expected beta and gamma require a comparison that ignores case; every Level is 1.
  ASSERT_EQ(services_->ExecQuery(bstr("WQL").get(),
                                 bstr("SELECT Level FROM test_dyn WHERE Name > 'ALPHA' AND "
                                      "Level = 1")
                                     .get(),
                                 0, nullptr, enumerator.put()),
            S_OK);
  const std::vector<ComPtr<IWbemClassObject>> found = drain(enumerator.get());
  EXPECT_EQ(names(found), (std::vector<std::string>{"beta", "gamma"}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(get(found[0].get(), "Level").variant().lVal, 1);
  // Name and __RELPATH are present even though only Level is selected.
  EXPECT_EQ(text(found[0].get(), "__RELPATH"), "Test_Dyn.Name=\"beta\"");
  // One enumeration call: the WHERE clause was applied by the manager, not passed to the provider.
  EXPECT_EQ(log_->snapshot(), (std::vector<std::string>{"CreateInstanceEnumAsync Test_Dyn"}));

  // A provider that cannot answer ends the query with its status.
  enumerator.reset();
  // Test_Orphan's provider has no registration, so the query fails at once and no enumerator is
  // handed back.
  EXPECT_EQ(services_->ExecQuery(bstr("WQL").get(), bstr("SELECT * FROM Test_Orphan").get(), 0,
                                 nullptr, enumerator.put()),
            status(WBEM_E_PROVIDER_NOT_CAPABLE));
  EXPECT_FALSE(enumerator);
}

TEST_F(ProviderTest, MethodsRunInTheProviderAndAnswerItsOutputObject) {
  ComPtr<IWbemClassObject> klass = getObject(services_.get(), "Test_Dyn");
  ComPtr<IWbemClassObject> signature;
  // Here GetMethod's third argument receives the input signature, spawned to carry Delay.
  ASSERT_EQ(klass->GetMethod(w("Reset").c_str(), 0, signature.put(), nullptr), S_OK);
  ComPtr<IWbemClassObject> in;
  ASSERT_EQ(signature->SpawnInstance(0, in.put()), S_OK);
  put(in.get(), "Delay", Value::fromI4(5));

  const UniqueBstr path = bstr("Test_Dyn.Name=\"alpha\"");
  const UniqueBstr method = bstr("Reset");
  ComPtr<IWbemClassObject> out;
  ASSERT_EQ(
      services_->ExecMethod(path.get(), method.get(), 0, nullptr, in.get(), out.put(), nullptr),
      S_OK);
  ASSERT_TRUE(out);
  EXPECT_EQ(get(out.get(), "ReturnValue").variant().lVal, 17);
  EXPECT_EQ(log_->snapshot(),
            (std::vector<std::string>{"ExecMethodAsync Test_Dyn.Name=\"alpha\" Reset 5"}));
}

TEST_F(ProviderTest, EachEndingOfACallGivesItsStatus) {
  struct Case {
    Ending ending;
    HRESULT get;         // GetObject of "alpha"
    std::size_t listed;  // instances enumerated
    long faults;         // faults this case adds
  };
  // Each case runs a GetObject of alpha and an enumeration; faults accumulate, so expectedFaults_
  // grows by each case's share and is checked after each case and again in TearDown.
  const Case cases[] = {
      {Ending::Normal, S_OK, 2, 0},
      {Ending::Later, S_OK, 2, 0},
      {Ending::FailedReturn, status(WBEM_E_INVALID_CLASS), 0, 0},
      {Ending::UsedThenFailed, status(WBEM_E_INVALID_CLASS), 0, 2},
      {Ending::StatusFailure, status(WBEM_E_ACCESS_DENIED), 0, 0},
      {Ending::Twice, S_OK, 0, 5},
      {Ending::Never, status(WBEM_E_PROVIDER_FAILURE), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    log_->ending = c.ending;
    // Only the call that never ends waits for the limit.
    manager_->setProviderCallLimit(c.ending == Ending::Never ? std::chrono::milliseconds(200)
                                                             : std::chrono::milliseconds(60000));
    HRESULT hr = E_FAIL;
    ComPtr<IWbemClassObject> object = getObject(services_.get(), "Test_Dyn.Name=\"alpha\"", &hr);
    // Twice: the end comes before the late Indicate, so nothing was found.
    EXPECT_EQ(hr, c.ending == Ending::Twice ? status(WBEM_E_NOT_FOUND) : c.get);
    // An object comes back exactly when the result succeeded, so failing cases must hand back no
    // object.
    EXPECT_EQ(static_cast<bool>(object), SUCCEEDED(hr));
    EXPECT_EQ(enumerate(services_.get(), "Test_Dyn", 0, &hr).size(), c.listed);
    // Joining here makes sure Later's threads have finished before faults are counted.
    log_->join();
    expectedFaults_ += c.faults;
    EXPECT_EQ(manager_->providerProtocolFaults(), expectedFaults_);
  }
}

TEST_F(ProviderTest, UnregisteredOperationsAndProvidersAreNotCapable) {
  // TearDown releases the first manager and checks its faults; gtest calls it again after the
  // body, so the manager started last is checked too.
  TearDown();
  // A fresh log, so created and calls start from zero for the restarted manager.
  log_ = std::make_shared<ProviderLog>();
  start("SupportsGet = TRUE;");  // no put, no enumeration, no delete
  HRESULT hr = E_FAIL;
  // Get is registered, so it still succeeds.
  EXPECT_TRUE(getObject(services_.get(), "Test_Dyn.Name=\"alpha\"", &hr));
  enumerate(services_.get(), "Test_Dyn", 0, &hr);
  EXPECT_EQ(hr, status(WBEM_E_PROVIDER_NOT_CAPABLE));
  ComPtr<IWbemClassObject> instance = spawn(services_.get(), "Test_Dyn");
  put(instance.get(), "Name", Value::fromString(w("alpha")));
  EXPECT_EQ(services_->PutInstance(instance.get(), 0, nullptr, nullptr),
            status(WBEM_E_PROVIDER_NOT_CAPABLE));
  const UniqueBstr path = bstr("Test_Dyn.Name=\"alpha\"");
  EXPECT_EQ(services_->DeleteInstance(path.get(), 0, nullptr, nullptr),
            status(WBEM_E_PROVIDER_NOT_CAPABLE));
  // A provider without any registration, and one whose object cannot be made.
  getObject(services_.get(), "Test_Orphan.Name=\"x\"", &hr);
  EXPECT_EQ(hr, status(WBEM_E_PROVIDER_NOT_CAPABLE));
  TearDown();
  log_ = std::make_shared<ProviderLog>();
  start("SupportsGet = TRUE;");
  // Removed after the manager is built, through the shared table; the get then finds no factory
  // and the tests expect a load failure.
  table_->remove(*parseGuid(w(kProviderClsid)));
  getObject(services_.get(), "Test_Dyn.Name=\"alpha\"", &hr);
  EXPECT_EQ(hr, status(WBEM_E_PROVIDER_LOAD_FAILURE));
}

// A consumer named `consumer` bound to a filter with `query`, as MOF.
std::string bindingMof(const char* consumer, const char* query) {
  // The filter takes the consumer's name, so each call's consumer, filter and the binding joining
  // them stay distinct from other calls'.
  return std::string("instance of Test_Consumer as $C { Name = \"") + consumer +
         "\"; };\ninstance of __EventFilter as $F { Name = \"" + consumer +
         "\"; QueryLanguage = \"WQL\"; Query = \"" + query +
         "\"; };\ninstance of __FilterToConsumerBinding { Consumer = $C; Filter = $F; };\n";
}

TEST_F(ProviderTest, EventsAreProvidedOnceAFilterForThemIsBound) {
  // Filters for other events start nothing.
  ASSERT_FALSE(
      manager_->compileMof(bindingMof("other", "SELECT * FROM __InstanceCreationEvent"), "b.mof"));
  EXPECT_EQ(log_->provideEvents.load(), 0);

  // A filter for a superclass of the provider's events is enough; a
  // second binding asks nothing more.
  ASSERT_FALSE(manager_->compileMof(bindingMof("all", "SELECT * FROM __ExtrinsicEvent"), "b.mof"));
  EXPECT_EQ(log_->provideEvents.load(), 1);
  ASSERT_FALSE(manager_->compileMof(bindingMof("mine", "SELECT * FROM Test_DynEvent"), "b.mof"));
  EXPECT_EQ(log_->provideEvents.load(), 1);
  // Events are served by the same provider object made for the instance and method calls.
  EXPECT_EQ(log_->created.load(), 1);

  // What the provider raises reaches the consumers bound to it.
  ComPtr<IWbemClassObject> event = spawn(services_.get(), "Test_DynEvent");
  put(event.get(), "Text", Value::fromString(w("raised")));
  IWbemClassObject* events[] = {event.get()};
  // Indicate on the sink given to ProvideEvents, as the provider would raise an event.
  ASSERT_EQ(log_->eventSink->Indicate(1, events), S_OK);
  manager_->waitForEvents();
  std::vector<std::string> received;
  for (const Delivery& d : consumers_->snapshot())
    received.push_back(d.consumer + ":" + d.eventClass);
  // Sorted because both consumers receive the event and nothing shown fixes their order.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"all:Test_DynEvent", "mine:Test_DynEvent"}));

  // After the manager is gone, the sink the provider keeps is still safe.
  ComPtr<IWbemObjectSink> kept = log_->eventSink;
  services_.reset();
  manager_.reset();
  EXPECT_EQ(kept->Indicate(1, events), S_OK);
  // TearDown reads the manager's fault count, so a manager is started again.
  start("SupportsGet = TRUE;");  // for TearDown
}

TEST_F(ProviderTest, ABindingWrittenThroughPutInstanceStartsTheEventProvider) {
  // Consumer and filter are compiled without a binding, so no provider is asked for events yet.
  ASSERT_FALSE(manager_->compileMof(
      "instance of Test_Consumer { Name = \"c\"; };\ninstance of __EventFilter { Name = \"f\"; "
      "QueryLanguage = \"WQL\"; Query = \"SELECT * FROM Test_DynEvent\"; };\n",
      "parts.mof"));
  EXPECT_EQ(log_->provideEvents.load(), 0);
  ComPtr<IWbemClassObject> binding = spawn(services_.get(), "__FilterToConsumerBinding");
  // The references are object path strings naming the consumer and filter compiled above.
  put(binding.get(), "Consumer", Value::fromString(w("Test_Consumer.Name=\"c\"")));
  put(binding.get(), "Filter", Value::fromString(w("__EventFilter.Name=\"f\"")));
  ASSERT_EQ(services_->PutInstance(binding.get(), 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(log_->provideEvents.load(), 1);
}

TEST_F(ProviderTest, ConcurrentCallsEachEndOnce) {
  // Every call ends from another thread after its provider call has returned.
  log_->ending = Ending::Later;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // 6 threads × 5 rounds × 2 calls give the 60 successes expected when each call ends once with
  // the right result.
  for (int t = 0; t < 6; ++t) {
    // Captures by reference; all threads are joined before good and the fixture are read again.
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        HRESULT hr = E_FAIL;
        if (getObject(services_.get(), "Test_Dyn.Name=\"beta\"", &hr) && hr == S_OK) ++good;
        if (enumerate(services_.get(), "Test_Dyn", 0, &hr).size() == 2 && hr == S_OK) ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 60);
  // Concurrent first calls still lead to a single provider creation.
  EXPECT_EQ(log_->created.load(), 1);
}

}  // namespace
}  // namespace tessel::cim::testing
