// NamedMutex on CreateMutexA, OpenMutexA and DuplicateHandle.
#include "common/named_mutex.h"

#include <utility>

#include "common/unique_name.h"

namespace tessel {

namespace {

// A second handle to the same mutex within this process, with the source's access and not
// inheritable; null when `source` is null.
HANDLE duplicate(HANDLE source) noexcept {
  HANDLE copy = nullptr;
  if (source != nullptr) {
    DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
  return copy;
}

}  // namespace

NamedMutex::NamedMutex() : NamedMutex(uniqueName(), false) {}

NamedMutex::NamedMutex(std::string name, bool acquire) : name_(std::move(name)) {
  handle_.reset(CreateMutexA(nullptr, FALSE, name_.c_str()));
  // When creation gives no handle, the existing mutex is opened with SYNCHRONIZE access only.
  if (!handle_) handle_.reset(OpenMutexA(SYNCHRONIZE, FALSE, name_.c_str()));
  if (acquire) wait();
}

NamedMutex::NamedMutex(const NamedMutex& other)
    : name_(other.name_), handle_(duplicate(other.handle_.get())) {}

NamedMutex& NamedMutex::operator=(const NamedMutex& other) {
  if (this == &other) return *this;
  // Gives up one level of ownership of the old mutex before its handle is replaced.
  releaseAndClose();
  name_ = other.name_;
  handle_.reset(duplicate(other.handle_.get()));
  return *this;
}

NamedMutex::~NamedMutex() {
  releaseAndClose();
}

DWORD NamedMutex::wait() noexcept {
  return WaitForSingleObject(handle_.get(), INFINITE);
}

bool NamedMutex::release() noexcept {
  return ReleaseMutex(handle_.get()) != FALSE;
}

// Without a handle this does nothing; a release by a thread that does not own the mutex fails
// unnoticed, and the handle is closed either way.
void NamedMutex::releaseAndClose() noexcept {
  if (!handle_) return;
  ReleaseMutex(handle_.get());
  handle_.reset();
}

}  // namespace tessel
