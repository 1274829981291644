// AolProvider's COM surface: interfaces, lifetime, the unsupported methods,
// and each entry point's answer to bad input (its return, and what reached
// the sink).
#include <gtest/gtest.h>

#include "tests/aolprov/aolprov_fixture.h"

namespace tessel::aolprov::testing {
namespace {

using Results = std::vector<HRESULT>;

// IUnknown and IWbemProviderInit answer the same pointer, as do IDispatch and IAgentEvents, while
// IWbemServices and IWbemEventProvider each have their own. A sink or agent interface is refused.
TEST_F(AolprovTest, QueryInterfaceInItsOrder) {
  ProviderHandle provider;
  IUnknown* primary = provider.primary();
  const struct {
    const char* name;
    const IID* iid;
    void* expected;
  } rows[] = {
      {"IUnknown", &IID_IUnknown, provider.primary()},
      {"IWbemProviderInit", &IID_IWbemProviderInit, provider.primary()},
      {"IWbemServices", &IID_IWbemServices, provider.services()},
      {"IWbemEventProvider", &IID_IWbemEventProvider, provider.events()},
      {"IDispatch", &IID_IDispatch, provider.callback()},
      {"IAgentEvents", &IID_IAgentEvents, provider.callback()},
      {"IWbemObjectSink", &IID_IWbemObjectSink, nullptr},
      {"IAgentConfig", &IID_IAgentConfig, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Preset to a non-null value, so the test sees that a refused QueryInterface writes null
    // rather than leaving the output alone.
    void* out = reinterpret_cast<void*>(0xdeadbeef);
    const HRESULT hr = primary->QueryInterface(*row.iid, &out);
    EXPECT_EQ(out, row.expected);
    if (row.expected == nullptr) {
      EXPECT_EQ(hr, E_NOINTERFACE);
    } else {
      EXPECT_EQ(hr, S_OK);
      // Each granted interface carries a reference; releasing it keeps the handle's count where it
      // was for the next row.
      static_cast<IUnknown*>(out)->Release();
    }
  }
}

// AddRef answers the new count and Release the prior one; each moves the
// server lock, and the object stays after the count reaches 0.
TEST_F(AolprovTest, ReferencesMoveTheServerLockAndReleaseAnswersThePriorCount) {
  ProviderHandle provider;  // holds one reference
  const LONG locks = ServerLock::count();
  // All interfaces share one count. AddRef through IWbemServices answers 2, the new count, and the
  // server lock rises by one.
  EXPECT_EQ(provider.services()->AddRef(), 2u);
  EXPECT_EQ(ServerLock::count(), locks + 1);
  // Release through the callback interface answers 2, the count before the drop. That leaves 1,
  // and the lock falls back.
  EXPECT_EQ(provider.callback()->Release(), 2u);
  EXPECT_EQ(ServerLock::count(), locks);
  EXPECT_EQ(provider.primary()->Release(), 1u);  // count 0: the object stays
  EXPECT_EQ(provider.primary()->AddRef(), 1u);   // the handle's reference again
}

// Nineteen methods, called with null or placeholder arguments. Each must answer not supported;
// null arguments do not turn the answer into invalid parameter.
TEST_F(AolprovTest, UnsupportedMethodsAnswerNotSupported) {
  ProviderHandle provider;
  IWbemServices* s = provider.services();
  ComPtr<RecordingSink> sink(new RecordingSink());
  const UniqueBstr path = bstr("VELSYS_Watchdog");
  const HRESULT results[] = {
      s->OpenNamespace(path.get(), 0, nullptr, nullptr, nullptr),
      s->CancelAsyncCall(sink.get()),
      s->QueryObjectSink(0, nullptr),
      s->GetObject(path.get(), 0, nullptr, nullptr, nullptr),
      s->PutClass(nullptr, 0, nullptr, nullptr),
      s->PutClassAsync(nullptr, 0, nullptr, sink.get()),
      s->DeleteClass(path.get(), 0, nullptr, nullptr),
      s->DeleteClassAsync(path.get(), 0, nullptr, sink.get()),
      s->CreateClassEnum(path.get(), 0, nullptr, nullptr),
      s->CreateClassEnumAsync(path.get(), 0, nullptr, sink.get()),
      s->PutInstance(nullptr, 0, nullptr, nullptr),
      s->DeleteInstance(path.get(), 0, nullptr, nullptr),
      s->DeleteInstanceAsync(path.get(), 0, nullptr, sink.get()),
      s->CreateInstanceEnum(path.get(), 0, nullptr, nullptr),
      s->ExecQuery(path.get(), path.get(), 0, nullptr, nullptr),
      s->ExecQueryAsync(path.get(), path.get(), 0, nullptr, sink.get()),
      s->ExecNotificationQuery(path.get(), path.get(), 0, nullptr, nullptr),
      s->ExecNotificationQueryAsync(path.get(), path.get(), 0, nullptr, sink.get()),
      s->ExecMethod(path.get(), path.get(), 0, nullptr, nullptr, nullptr, nullptr),
  };
  for (const HRESULT hr : results) EXPECT_EQ(hr, wbem(WBEM_E_NOT_SUPPORTED));
  // None of the async calls that were given the sink may report through it.
  EXPECT_TRUE(sink->results().empty());
  EXPECT_TRUE(sink->objects().empty());
}

// Every IDispatch method answers E_FAIL. The preset outputs (77, the non-null pointer and 5) show
// that nothing is written on the way.
TEST_F(AolprovTest, DispatchOperationsFailAndWriteNothing) {
  ProviderHandle provider;
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(provider.primary()->QueryInterface(IID_IDispatch, dispatch.putVoid()), S_OK);
  UINT count = 77;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_FAIL);
  EXPECT_EQ(count, 77u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0xdeadbeef);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), E_FAIL);
  EXPECT_EQ(info, reinterpret_cast<ITypeInfo*>(0xdeadbeef));
  DISPID id = 5;
  LPOLESTR name = const_cast<LPOLESTR>(WIDE("clear"));
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_IUnknown, &name, 1, 0, &id), E_FAIL);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(dispatch->Invoke(1, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_FAIL);
}

TEST_F(AolprovTest, Initialize) {
  ProviderHandle provider;
  ComPtr<InitSink> init(new InitSink());
  // A null namespace and a null init sink are each refused by the return alone, and the init sink
  // given in the first call hears nothing.
  EXPECT_EQ(
      provider.primary()->Initialize(nullptr, 0, nullptr, nullptr, nullptr, nullptr, init.get()),
      wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(
      provider.primary()->Initialize(nullptr, 0, nullptr, nullptr, ns_.get(), nullptr, nullptr),
      wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_TRUE(init->calls.empty());
  EXPECT_EQ(
      provider.primary()->Initialize(nullptr, 0, nullptr, nullptr, ns_.get(), nullptr, init.get()),
      WBEM_S_NO_ERROR);
  ASSERT_EQ(init->calls.size(), 1u);
  // With both present, the init sink is told once: WBEM_S_INITIALIZED, with 0 as the second value.
  EXPECT_EQ(init->calls[0], (std::pair<LONG, LONG>{WBEM_S_INITIALIZED, 0}));
}

// Bad input to GetObjectAsync: what it returns and what reaches the sink.
TEST_F(AolprovTest, GetObjectAsyncBadInput) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const struct {
    const char* path;
    HRESULT returned;
    Results statuses;
  } rows[] = {
      {"VELSYS_Watchdog", WBEM_S_NO_ERROR, {WBEM_S_NO_ERROR}},
      {"velsys_watchdog.DeviceID=\"x\"", WBEM_S_NO_ERROR, {WBEM_S_NO_ERROR}},
      {"No Such Class", wbem(WBEM_E_INVALID_OBJECT_PATH), {}},
      {"\\\\srv\\root\\1bad:VELSYS_Watchdog", wbem(WBEM_E_INVALID_OBJECT_PATH), {}},
      {"VELSYS_Unknown", wbem(WBEM_E_FAILED), {}},
      {"", wbem(WBEM_E_FAILED), {}},
      {"VELSYS_GenericEvent", WBEM_S_NO_ERROR, {wbem(WBEM_E_INVALID_CLASS)}},
      {"VELSYS_TesselEventConsumer", WBEM_S_NO_ERROR, {wbem(WBEM_E_INVALID_CLASS)}},
  };
  // Rows split three ways. A malformed path is refused by the return. An unknown class or an empty
  // path returns WBEM_E_FAILED. A known class the provider does not serve returns success while
  // the sink gets WBEM_E_INVALID_CLASS. The watchdog row with an unknown DeviceID still succeeds.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    HRESULT hr = 0;
    const ComPtr<RecordingSink> sink = get(*provider, row.path, &hr);
    EXPECT_EQ(hr, row.returned);
    EXPECT_EQ(sink->results(), row.statuses);
    if (!row.statuses.empty()) {
      // Whenever the sink gets a status, it is a single SetStatus with WBEM_STATUS_COMPLETE as its
      // flag.
      EXPECT_EQ(sink->flags(), std::vector<LONG>{WBEM_STATUS_COMPLETE});
    }
  }
  // A null path, a null sink, and a null class name for enumeration are refused before anything
  // reaches the sink.
  ComPtr<RecordingSink> sink(new RecordingSink());
  EXPECT_EQ(provider->services()->GetObjectAsync(nullptr, 0, nullptr, sink.get()),
            wbem(WBEM_E_INVALID_PARAMETER));
  const UniqueBstr path = bstr("VELSYS_Watchdog");
  EXPECT_EQ(provider->services()->GetObjectAsync(path.get(), 0, nullptr, nullptr),
            wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(provider->services()->CreateInstanceEnumAsync(nullptr, 0, nullptr, sink.get()),
            wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_TRUE(sink->results().empty());
}

// Calls before Initialize behave as a failed class fetch.
TEST_F(AolprovTest, CallsBeforeInitialize) {
  InstalledAgent agent;
  agent.script([](AgentScript& s) { s.events = {{4, "Heat", 1, 1}}; });
  ProviderHandle provider;
  HRESULT hr = 0;
  // Without a namespace, the Get fails by its return and leaves the sink untouched.
  EXPECT_TRUE(get(provider, "VELSYS_Watchdog", &hr)->results().empty());
  EXPECT_EQ(hr, wbem(WBEM_E_FAILED));
  // The clear still reaches the agent with event 4's identifier, and the request succeeds through
  // the sink.
  const ComPtr<RecordingSink> cleared =
      exec(provider, "VELSYS_AOLEventConfiguration.Name=\"Heat\",Identifier=4", "clear", &hr);
  EXPECT_EQ(hr, WBEM_S_NO_ERROR);
  EXPECT_EQ(cleared->results(), Results{WBEM_S_NO_ERROR});
  EXPECT_TRUE(cleared->objects().empty()) << "no output object without a namespace";
  EXPECT_EQ(agent.state().changes(), std::vector<std::string>{"ClearEvent 4"});
}

// A null instance or a null sink is refused by the return. An instance of a class the provider
// does not serve is refused through the sink, and neither reaches a change of the agent.
TEST_F(AolprovTest, PutInstanceAsyncBadInput) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const ComPtr<IWbemClassObject> watchdog = instance("VELSYS_Watchdog");
  ComPtr<RecordingSink> sink(new RecordingSink());
  EXPECT_EQ(provider->services()->PutInstanceAsync(nullptr, 0, nullptr, sink.get()),
            wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(provider->services()->PutInstanceAsync(watchdog.get(), 0, nullptr, nullptr),
            wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_TRUE(sink->results().empty());

  HRESULT hr = 0;
  const ComPtr<IWbemClassObject> other = instance("VELSYS_TesselEventConsumer");
  EXPECT_EQ(put(*provider, other.get(), &hr)->results(), Results{wbem(WBEM_E_INVALID_CLASS)});
  EXPECT_EQ(hr, WBEM_S_NO_ERROR);
  EXPECT_TRUE(agent.state().changes().empty());
}

TEST_F(AolprovTest, ExecMethodAsyncBadInput) {
  InstalledAgent agent;
  auto provider = initialisedProvider();
  const struct {
    const char* path;
    const char* method;
    HRESULT returned;
    Results statuses;
  } rows[] = {
      {"VELSYS_AOLEventConfiguration.Name=\"x\"", "clear", WBEM_S_NO_ERROR, {WBEM_S_NO_ERROR}},
      {"VELSYS_AOLEventConfiguration.Name=\"x\"", "CLEAR", WBEM_S_NO_ERROR, {WBEM_S_NO_ERROR}},
      {"VELSYS_AOLEventConfiguration",
       "reset",
       WBEM_S_NO_ERROR,
       {wbem(WBEM_E_METHOD_NOT_IMPLEMENTED)}},
      {"VELSYS_Watchdog", "clear", WBEM_S_NO_ERROR, {wbem(WBEM_E_INVALID_CLASS)}},
      {"VELSYS_Watchdog", "reset", WBEM_S_NO_ERROR, {wbem(WBEM_E_INVALID_CLASS)}},
      {"VELSYS_Unknown", "clear", WBEM_S_NO_ERROR, {wbem(WBEM_E_INVALID_CLASS)}},
      {"1bad", "clear", wbem(WBEM_E_INVALID_OBJECT_PATH), {}},
  };
  // The method name is matched regardless of case, and a clear whose keys match no event still
  // succeeds. Other methods on the event class answer not implemented. Any other class, known or
  // not, answers invalid class through the sink, unlike Get, which returns failure for an unknown
  // class. Only a malformed path is refused by the return.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + row.method);
    HRESULT hr = 0;
    const ComPtr<RecordingSink> sink = exec(*provider, row.path, row.method, &hr);
    EXPECT_EQ(hr, row.returned);
    EXPECT_EQ(sink->results(), row.statuses);
  }
  ComPtr<RecordingSink> sink(new RecordingSink());
  const UniqueBstr path = bstr("VELSYS_AOLEventConfiguration");
  const UniqueBstr method = bstr("clear");
  IWbemServices* s = provider->services();
  EXPECT_EQ(s->ExecMethodAsync(nullptr, method.get(), 0, nullptr, nullptr, sink.get()),
            wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(s->ExecMethodAsync(path.get(), nullptr, 0, nullptr, nullptr, sink.get()),
            wbem(WBEM_E_INVALID_PARAMETER));
  EXPECT_EQ(s->ExecMethodAsync(path.get(), method.get(), 0, nullptr, nullptr, nullptr),
            wbem(WBEM_E_INVALID_PARAMETER));
  // The three null arguments are refused before the sink is used, and no row above changed the
  // agent.
  EXPECT_TRUE(sink->results().empty());
  EXPECT_TRUE(agent.state().changes().empty());
}

TEST_F(AolprovTest, ProvideEventsRefusesANullSink) {
  ProviderHandle provider;
  // ProvideEvents refuses a null sink through its return with invalid parameter.
  EXPECT_EQ(provider.events()->ProvideEvents(nullptr, 0), wbem(WBEM_E_INVALID_PARAMETER));
}

}  // namespace
}  // namespace tessel::aolprov::testing
