// Conformance of the COM runtime that the servers use: apartments, CLSID
// text, the class table with suspended registration, and activation of an
// in-process server named in the registry.  The same assertions hold on
// the host layer and on Windows (under Wine).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/platform.h"
#include "tests/platform/fixtures/fixture_answer.h"
#include "tests/support/machine_prefix.h"

namespace {

using tessel::test::IFixtureAnswer;
using tessel::test::kFixtureAnswerIid;
using tessel::test::kFixtureClsid;

std::basic_string<OLECHAR> wide(const char* text) {
  std::basic_string<OLECHAR> out;
  for (; *text != '\0'; ++text) out += static_cast<OLECHAR>(*text);
  return out;
}

// Each test runs inside the process's multithreaded apartment.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
  tessel::test::MachinePrefix prefix_;
};

TEST_F(ComTest, ApartmentsCountAndRefuseAChangeOfKind) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
}

TEST_F(ComTest, ClsidFromStringReadsOnlyTheBracedForm) {
  struct Case {
    const char* text;
    HRESULT status;
  };
  const Case cases[] = {
      {"{1C063EF9-90AD-4377-9400-42D9592D7B77}", S_OK},
      {"{1c063ef9-90ad-4377-9400-42d9592d7b77}", S_OK},
      {"{1C063EF9-90AD-4377-9400-42D9592D7B7}", CO_E_CLASSSTRING},
      {"{1C063EF9-90AD-4377-9400-42D9592D7B77", CO_E_CLASSSTRING},
      {"{1C063EF9-90AD-4377-9400-42D9592D7BZZ}", CO_E_CLASSSTRING},
      {"{1C063EF9+90AD-4377-9400-42D9592D7B77}", CO_E_CLASSSTRING},
  };
  const CLSID expected = {
      0x1C063EF9, 0x90AD, 0x4377, {0x94, 0x00, 0x42, 0xD9, 0x59, 0x2D, 0x7B, 0x77}};
  for (const Case& c : cases) {
    CLSID clsid = expected;
    clsid.Data1 = 0xdeadbeef;
    EXPECT_EQ(CLSIDFromString(wide(c.text).c_str(), &clsid), c.status) << c.text;
    if (c.status == S_OK) {
      EXPECT_TRUE(IsEqualCLSID(clsid, expected)) << c.text;
    }
  }

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(expected, &text), S_OK);
  EXPECT_EQ(std::basic_string<OLECHAR>(text), wide("{1C063EF9-90AD-4377-9400-42D9592D7B77}"));
  CoTaskMemFree(text);
}

// A class object that counts its references, for the class table rows.
class CountingFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ++created;
    return QueryInterface(riid, out);  // the factory stands in for its own objects
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  std::atomic<long> count{0};
  std::atomic<int> created{0};
};

// {0E4A5B1C-6D7E-4F80-9123-456789ABCDEF}: registered in the table only.
constexpr CLSID kTableClsid = {
    0x0E4A5B1C, 0x6D7E, 0x4F80, {0x91, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// Suspension withholds a class from activations that come from other
// processes; in the registering process the table hands it out whether
// suspended or not (Wine does so, and the host follows).
TEST_F(ComTest, TableRegistrationsServeThisProcessUntilRevoked) {
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kTableClsid, &factory, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie),
            S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_GE(factory.count.load(), 1);  // the table holds a reference
  ASSERT_EQ(CoResumeClassObjects(), S_OK);

  void* object = nullptr;
  ASSERT_EQ(CoGetClassObject(kTableClsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &object),
            S_OK);
  EXPECT_EQ(object, static_cast<void*>(static_cast<IClassFactory*>(&factory)));
  static_cast<IUnknown*>(object)->Release();

  // Multiple use: every activation is served by the one factory.
  for (int i = 1; i <= 2; ++i) {
    IUnknown* created = nullptr;
    ASSERT_EQ(CoCreateInstance(kTableClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&created)),
              S_OK);
    created->Release();
    EXPECT_EQ(factory.created.load(), i);
  }

  ASSERT_EQ(CoSuspendClassObjects(), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.count.load(), 0);  // revocation released the table's reference
  object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoGetClassObject(kTableClsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  CoResumeClassObjects();  // leave the process's table as it was
}

class InprocServerTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string module(path, length);
    module = module.substr(0, module.find_last_of('\\')) + "\\tessel_inproc_fixture.dll";
    registerServer(module);
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey() + "\\InprocServer32").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey().c_str());
    ComTest::TearDown();
  }

  static std::string classKey() { return std::string("CLSID\\") + tessel::test::kFixtureClsidText; }

  static void registerServer(const std::string& module) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (classKey() + "\\InprocServer32").c_str(), &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                   static_cast<DWORD>(module.size() + 1));
    const char model[] = "Both";
    RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                   sizeof model);
    RegCloseKey(key);
  }
};

TEST_F(InprocServerTest, ActivatesTheServerThatTheRegistryNames) {
  IFixtureAnswer* answer = nullptr;
  ASSERT_EQ(CoCreateInstance(kFixtureClsid, nullptr, CLSCTX_INPROC_SERVER, kFixtureAnswerIid,
                             reinterpret_cast<void**>(&answer)),
            S_OK);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->Answer(), 42);

  HMODULE module = GetModuleHandleA("tessel_inproc_fixture.dll");
  ASSERT_NE(module, nullptr);
  using Count = long (*)();
  const auto live = reinterpret_cast<Count>(
      reinterpret_cast<void*>(GetProcAddress(module, "tesselFixtureLiveObjects")));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live(), 1);
  answer->Release();
  EXPECT_EQ(live(), 0);

  // The factory's own refusals reach the caller.
  IUnknown* outer = answer;  // any non-null pointer: it is never called
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(kFixtureClsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
}

TEST_F(InprocServerTest, UnknownClassesAndMissingServersFail) {
  // {0E4A5B1C-6D7E-4F80-9123-456789ABCDEE}: registered nowhere.
  const CLSID unknown = {
      0x0E4A5B1C, 0x6D7E, 0x4F80, {0x91, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEE}};
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);

  registerServer("Z:\\no\\such\\folder\\missing_server.dll");
  object = reinterpret_cast<void*>(0x1);
  EXPECT_TRUE(FAILED(
      CoCreateInstance(kFixtureClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object)));
  EXPECT_EQ(object, nullptr);
}

}  // namespace
