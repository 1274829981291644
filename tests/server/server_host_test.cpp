// The local server host: command line, registration, class factory and the
// serve routine.  The serve routine runs on a thread that plays the main
// thread (it makes the process's first ServerLock and lives as long as the
// process), while the test drives COM from its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "common/server_lock.h"
#include "common/server_lock_hooks.h"
#include "common/unique_resource.h"
#include "evtrelay/evtrelay_server.h"
#include "server/access_descriptor.h"
#include "server/command_line.h"
#include "server/registration.h"
#include "server/serve.h"
#include "server/server_main.h"
#include "tests/support/machine_prefix.h"
#include "tests/support/wine.h"

namespace tessel::server {
namespace {

// Test identities, so that no test touches the servers' real registration.
constexpr char kTestAppId[] = "{6E1F0B7A-2C3D-4E5F-8091-A2B3C4D5E6F7}";
constexpr char kTestClsid[] = "{6E1F0B7A-2C3D-4E5F-8091-A2B3C4D5E6F8}";
constexpr CLSID kTestClsidValue = {
    0x6E1F0B7A, 0x2C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF8}};
constexpr char kTestSource[] = "Tessel Server Host Test";
constexpr DWORD kHangGuardMs = 20000;  // only ever reached when a server hangs

// The thread that plays the server's main thread: it makes the first
// ServerLock of the process, then runs one job at a time.
class PlayedMainThread {
 public:
  static PlayedMainThread& instance() {
    static auto* const thread = new PlayedMainThread;
    return *thread;
  }

  // Starts `job` on the thread; returns at once.
  void start(std::function<int()> job) {
    job_ = std::move(job);
    ResetEvent(done_);
    SetEvent(ready_);
  }

  // Waits for the job to end: true and its result in `*result` when it did
  // within `ms`.
  bool wait(DWORD ms, int* result) {
    if (WaitForSingleObject(done_, ms) != WAIT_OBJECT_0) return false;
    *result = result_;
    return true;
  }

 private:
  PlayedMainThread() {
    ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Start {
      PlayedMainThread* self;
      HANDLE started;
    } start{this, started};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID argument) -> DWORD {
          auto* begin = static_cast<Start*>(argument);
          PlayedMainThread* self = begin->self;
          ServerLock first;  // this thread receives the quit messages
          CoInitializeEx(nullptr, COINIT_MULTITHREADED);
          SetEvent(begin->started);
          while (WaitForSingleObject(self->ready_, INFINITE) == WAIT_OBJECT_0) {
            self->result_ = self->job_();
            SetEvent(self->done_);
          }
          return 0;
        },
        &start, 0, nullptr);
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    CloseHandle(thread);
  }

  HANDLE ready_ = nullptr;
  HANDLE done_ = nullptr;
  std::function<int()> job_;
  int result_ = -1;
};

// Makes the played main thread before any test takes a server lock.
class PlayedMainThreadEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { PlayedMainThread::instance(); }
};
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new PlayedMainThreadEnvironment);

// Each test works in the multithreaded apartment with a machine state of
// its own and the server lock at 0.
class ServerHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ServerLock().reset();
  }
  void TearDown() override { CoUninitialize(); }

  static ServerClassList testClasses(IClassFactory* factory) {
    ServerClassList classes(1);
    classes[0].appId = kTestAppId;
    classes[0].clsid = kTestClsid;
    classes[0].modulePath = "C:\\Program Files\\Tessel\\evtrelay.exe";
    classes[0].description = "Tessel Server Host Test Class";
    classes[0].factory = ComPtr<IClassFactory>(factory);
    return classes;
  }

  static ProviderClassFactory* evtrelayFactory() {
    return new ProviderClassFactory(evtrelay::evtrelayServer().createProvider,
                                    LockServerMode::ServerLock);
  }

  tessel::test::MachinePrefix prefix_;
};

// --- Serving.  The early-quit case comes first, so that it is also the
// first serve of the process when all tests share one (under Wine).

// A factory whose registration takes and gives up a server lock, which
// posts WM_QUIT to the main thread before its message loop starts.
class QuitDuringRegistration final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (count_++ == 1) {  // the first reference after the class list's own
      ServerLock server;
      server.lock();
      server.unlock();
    }
    return static_cast<ULONG>(count_.load());
  }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count_); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<long> count_{0};
};

TEST_F(ServerHostTest, QuitPostedDuringRegistrationEndsTheServer) {
  QuitDuringRegistration factory;
  ServerClassList classes = testClasses(&factory);
  PlayedMainThread::instance().start([&classes] { return serve(classes); });
  int exitCode = -1;
  ASSERT_TRUE(PlayedMainThread::instance().wait(kHangGuardMs, &exitCode))
      << "the quit message posted before the loop was lost";
  EXPECT_EQ(exitCode, 0);
}

// Starts the serve routine for `classes` and returns once the classes are
// available.
void startServing(ServerClassList& classes) {
  HANDLE serving = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  PlayedMainThread::instance().start([&classes, serving] {
    // Quit messages left by earlier tests' locks would end this serve early.
    MSG stale;
    while (PeekMessageA(&stale, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return serve(classes, [serving] { SetEvent(serving); });
  });
  ASSERT_EQ(WaitForSingleObject(serving, kHangGuardMs), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(serving);
}

bool stillServing() {
  int ignored = 0;
  return !PlayedMainThread::instance().wait(200, &ignored);
}

TEST_F(ServerHostTest, LastReleaseEndsTheLoopAndRevokesTheClass) {
  ServerClassList classes = testClasses(evtrelayFactory());
  startServing(classes);
  EXPECT_NE(classes[0].cookie, 0u);
  EXPECT_EQ(ServerLock::count(), 0);  // registration's locks were reset

  IUnknown* provider = nullptr;
  ASSERT_EQ(CoCreateInstance(kTestClsidValue, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&provider)),
            S_OK);
  EXPECT_TRUE(stillServing());
  provider->Release();

  int exitCode = -1;
  ASSERT_TRUE(PlayedMainThread::instance().wait(kHangGuardMs, &exitCode));
  EXPECT_EQ(exitCode, 0);
  void* object = nullptr;
  EXPECT_EQ(
      CoGetClassObject(kTestClsidValue, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, &object),
      REGDB_E_CLASSNOTREG);  // revoked with its cookie
  EXPECT_EQ(CoRevokeClassObject(classes[0].cookie), E_INVALIDARG);
}

TEST_F(ServerHostTest, LockServerKeepsTheServerUpUntilItsRelease) {
  ServerClassList classes = testClasses(evtrelayFactory());
  startServing(classes);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kTestClsidValue, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  IUnknown* provider = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&provider)),
            S_OK);
  provider->Release();
  factory->Release();
  EXPECT_TRUE(stillServing());  // the LockServer lock is the only one left

  ASSERT_EQ(CoGetClassObject(kTestClsidValue, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_TRUE(stillServing());  // this factory reference still holds one
  factory->Release();
  int exitCode = -1;
  ASSERT_TRUE(PlayedMainThread::instance().wait(kHangGuardMs, &exitCode));
  EXPECT_EQ(exitCode, 0);
}

// --- The class factory.

std::atomic<int> probesAlive{0};

class Probe final : public ComObject<DestroyAtZero<ServerLockHooks>, IWbemProviderInitSink> {
 public:
  Probe() { ++probesAlive; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG, LONG) noexcept override { return S_OK; }

 private:
  ~Probe() override { --probesAlive; }
};

IUnknown* createProbe() {
  return static_cast<IWbemProviderInitSink*>(new Probe);
}
IUnknown* createNothing() {
  return nullptr;
}

TEST_F(ServerHostTest, CreateInstanceRefusesAggregationAndDropsProvidersWithoutTheIid) {
  ComPtr<IClassFactory> factory =
      make<ProviderClassFactory>(createProbe, LockServerMode::ServerLock);
  const LONG base = ServerLock::count();

  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(probesAlive.load(), 0);  // nothing was made

  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IWbemServices, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(probesAlive.load(), 0);  // made and destroyed again
  EXPECT_EQ(ServerLock::count(), base);

  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWbemProviderInitSink, &out), S_OK);
  EXPECT_EQ(probesAlive.load(), 1);
  EXPECT_EQ(ServerLock::count(), base + 1);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(probesAlive.load(), 0);

  ComPtr<IClassFactory> failing =
      make<ProviderClassFactory>(createNothing, LockServerMode::ServerLock);
  EXPECT_EQ(failing->CreateInstance(nullptr, IID_IUnknown, &out), E_OUTOFMEMORY);
}

TEST_F(ServerHostTest, EvtrelayProviderWithoutTheIidIsDestroyedAgain) {
  ComPtr<IClassFactory> factory(evtrelayFactory());
  const LONG base = ServerLock::count();
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IWbemServices, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ServerLock::count(), base);  // its references (and locks) are gone with it
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWbemEventConsumerProvider, &out), S_OK);
  EXPECT_EQ(ServerLock::count(), base + 1);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(ServerLock::count(), base);
}

TEST_F(ServerHostTest, LockServerTakesALockForEveryTrueValue) {
  for (const LockServerMode mode : {LockServerMode::ServerLock, LockServerMode::FactoryReference}) {
    ComPtr<IClassFactory> factory = make<ProviderClassFactory>(createProbe, mode);
    const LONG base = ServerLock::count();
    struct Step {
      BOOL value;
      LONG change;
    };
    // Any non-zero value is a lock, 2 included; zero gives one up.
    const Step steps[] = {{TRUE, 1}, {2, 1}, {-1, 1}, {FALSE, -1}, {FALSE, -1}, {FALSE, -1}};
    LONG expected = base;
    for (const Step& step : steps) {
      EXPECT_EQ(factory->LockServer(step.value), S_OK);
      expected += step.change;
      EXPECT_EQ(ServerLock::count(), expected) << "LockServer(" << step.value << ")";
    }
  }
}

// --- The command line.

TEST(ServerCommandLine, OneSwitchCharacterThenAWholeWordInAnyCase) {
  struct Case {
    const char* line;
    ServerCommand command;
  };
  const Case cases[] = {
      {nullptr, ServerCommand::Serve},
      {"", ServerCommand::Serve},
      {"-Embedding", ServerCommand::Serve},
      {"/EMBEDDING", ServerCommand::Serve},
      {"-RegServer", ServerCommand::Register},
      {"/regserver", ServerCommand::Register},
      {"xREGSERVER", ServerCommand::Register},  // any first character is skipped
      {"-UnregServer", ServerCommand::Unregister},
      {"/unregserver", ServerCommand::Unregister},
      {"regserver", ServerCommand::Nothing},    // its "r" is taken for the switch
      {" -RegServer", ServerCommand::Nothing},  // leading blank
      {"-RegServer ", ServerCommand::Nothing},  // trailing blank
      {"-Embedding -x", ServerCommand::Nothing},
      {"--regserver", ServerCommand::Nothing},
      {"-", ServerCommand::Nothing},
      {"-help", ServerCommand::Nothing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(c.line), c.command) << (c.line == nullptr ? "(null)" : c.line);
  }
}

// --- Registration.

// The value's data as stored, terminating NUL included.
std::string storedText(HKEY root, const std::string& key, const char* name, DWORD* type = nullptr) {
  UniqueHkey handle;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS)
    return "(no key)";
  char buffer[MAX_PATH] = {};
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(handle.get(), name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return "(no value)";
  }
  return std::string(buffer, size);
}

bool keyExists(HKEY root, const std::string& key) {
  UniqueHkey handle;
  return RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, handle.put()) == ERROR_SUCCESS;
}

TEST_F(ServerHostTest, RegisterTwiceThenUnregisterLeavesNoKeys) {
  ServerClassList classes = testClasses(evtrelayFactory());
  classes[0].modulePath = "C:\\Program Files\\Tessel\\evtrelay.exe";
  const EventLogSource source{kTestSource};
  const std::string appKey = std::string("SOFTWARE\\Classes\\APPID\\") + kTestAppId;
  const std::string classKey = std::string("SOFTWARE\\Classes\\CLSID\\") + kTestClsid;
  const std::string serverKey = classKey + "\\LocalServer32";
  const std::string sourceKey = eventLogSourceKey(kTestSource);
  const std::string path = classes[0].modulePath;
  struct Expected {
    std::string key;
    const char* name;
    std::string text;
  };
  // Every text is stored with its terminating NUL; the command is quoted so
  // that the blank in "Program Files" does not end the program's name.
  const Expected expected[] = {
      {appKey, nullptr, path},
      {classKey, nullptr, classes[0].description},
      {classKey, "AppID", kTestAppId},
      {serverKey, nullptr, '"' + path + '"'},
      {serverKey, "ServerExecutable", path},
      {sourceKey, "EventMessageFile", path},
  };

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(registerServer(classes, &source));
    for (const Expected& e : expected) {
      DWORD type = 0;
      EXPECT_EQ(storedText(HKEY_LOCAL_MACHINE, e.key, e.name, &type), e.text + '\0')
          << e.key << " " << (e.name == nullptr ? "(default)" : e.name);
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << e.key;
    }
    // The class keys are what HKEY_CLASSES_ROOT shows.
    EXPECT_EQ(storedText(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kTestClsid, "AppID"),
              std::string(kTestAppId) + '\0');
    UniqueHkey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sourceKey.c_str(), 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    DWORD types = 0;
    DWORD size = sizeof types;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "TypesSupported", nullptr, &type,
                               reinterpret_cast<BYTE*>(&types), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(types, 7u);
  }

  ASSERT_TRUE(unregisterServer(classes, &source));
  for (const std::string& key : {appKey, serverKey, classKey}) {
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, key)) << key;
  }
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, sourceKey));
  // Keys already absent are no failure.
  EXPECT_TRUE(unregisterServer(classes, &source));
}

// --- Process security.

// The descriptor the main routine hands to CoInitializeSecurity, read back
// through the platform: absolute, owned by Administrators, and allowing
// local calls to SYSTEM and Administrators alone.  (Neither the host nor
// Wine checks callers against it; Windows refuses everyone else.)
TEST(ServerAccessDescriptorTest, AdmitsTheLocalSystemAccountAndAdministratorsOnly) {
  ServerAccessDescriptor access;
  ASSERT_TRUE(access.valid());
  EXPECT_TRUE(IsValidSecurityDescriptor(access.get()));

  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  UniqueSid system, admins;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                       system.put()));
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                       0, 0, 0, 0, 0, 0, admins.put()));

  PSID owner = nullptr;
  PSID group = nullptr;
  BOOL defaulted = TRUE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(access.get(), &owner, &defaulted));
  EXPECT_TRUE(owner != nullptr && EqualSid(owner, admins.get()));
  EXPECT_FALSE(defaulted);
  ASSERT_TRUE(GetSecurityDescriptorGroup(access.get(), &group, &defaulted));
  EXPECT_TRUE(group != nullptr && EqualSid(group, admins.get()));

  BOOL present = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(access.get(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);  // a null list would admit everyone
  EXPECT_TRUE(IsValidAcl(dacl));
  ASSERT_EQ(dacl->AceCount, 2);
  const PSID expected[] = {system.get(), admins.get()};
  for (DWORD i = 0; i < 2; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &entry));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL))
        << i;
    EXPECT_TRUE(EqualSid(&allowed->SidStart, expected[i])) << i;
  }
}

#ifndef _WIN32
TEST_F(ServerHostTest, RegistrationThatCannotWriteEndsWithExitCodeOne) {
  // A hive that cannot be replaced: its file's name is taken by a folder.
  std::filesystem::create_directories(prefix_.path() / "registry.reg");
  const ServerDefinition server = {
      kTestAppId, kTestClsid, "Test", createProbe, LockServerMode::ServerLock, kTestSource};
  EXPECT_EQ(serverMain(server, "-RegServer"), 1);
  // Nor can it be read, so what there is to remove is not known.
  EXPECT_EQ(serverMain(server, "-UnregServer"), 1);
  EXPECT_EQ(serverMain(server, "-nonsense"), 0);
}
#else
TEST_F(ServerHostTest, RegistrationThatCannotWriteEndsWithExitCodeOne) {
  GTEST_SKIP() << "the Windows build runs with the right to write every key, so no write fails";
}
#endif

}  // namespace
}  // namespace tessel::server
