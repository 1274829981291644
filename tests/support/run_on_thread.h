// Runs a callable on a thread of the platform (CreateThread) and waits for
// it to end, for tests that must act from a thread other than the main one.
#pragma once

#include <type_traits>

#include "platform/platform.h"

namespace tessel::test {

template <class Function>
void runOnThread(Function&& function) {
  using Callable = std::remove_reference_t<Function>;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID argument) -> DWORD {
        (*static_cast<Callable*>(argument))();
        return 0;
      },
      const_cast<std::remove_const_t<Callable>*>(&function), 0, nullptr);
  if (thread == nullptr) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace tessel::test
