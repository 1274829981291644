// The calling thread's membership of a COM apartment for the life of one
// object: CoInitializeEx when it is made, and the matching CoUninitialize
// when it goes, only if the thread did enter (a refused entry, such as
// RPC_E_CHANGED_MODE, must not be undone).
#pragma once

#include "platform/platform.h"

namespace tessel {

class ComApartment {
 public:
  // Enters the apartment of `model` (COINIT_MULTITHREADED unless told).
  explicit ComApartment(DWORD model = COINIT_MULTITHREADED) noexcept
      : status_(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(status_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // What CoInitializeEx answered: S_OK for the first entry of the thread,
  // S_FALSE for a further one, a failure when the thread did not enter.
  HRESULT status() const noexcept { return status_; }

 private:
  HRESULT status_;
};

}  // namespace tessel
