#include "aolprov/registration_thread.h"

#include <new>

#include "common/com_ptr.h"
#include "common/entry_guard.h"

namespace tessel::aolprov {

namespace {

struct Registration {
  ComPtr<IUnknown> callback;
  const AgentEventAccess* link;
  RegistrationSchedule schedule;
};

void registerWhenReady(const Registration& work) {
  for (int pauses = 0; pauses < work.schedule.pauses && !work.link->isReady(); ++pauses) {
    Sleep(work.schedule.pauseMs);
  }
  if (work.link->isReady()) work.link->registerCallback(work.callback.get());
}

DWORD WINAPI registrationThread(LPVOID parameter) {
  auto* work = static_cast<Registration*>(parameter);
  // The agent's interfaces were made in the multithreaded apartment; this
  // thread joins it to call them.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  absorbed([work] { registerWhenReady(*work); });
  delete work;  // gives up the thread's reference to the provider
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace

bool startRegistrationThread(IUnknown* callback, const AgentEventAccess& link,
                             RegistrationSchedule schedule) noexcept {
  auto* work = new (std::nothrow) Registration{ComPtr<IUnknown>(callback), &link, schedule};
  if (work == nullptr) return false;
  HANDLE thread = CreateThread(nullptr, 0, registrationThread, work, 0, nullptr);
  if (thread == nullptr) {
    delete work;
    return false;
  }
  CloseHandle(thread);
  return true;
}

}  // namespace tessel::aolprov
