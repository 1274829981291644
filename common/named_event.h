// NamedEvent: a manual-reset event under a name, created non-signalled with
// the default security of the process, and owned (closed) by the object.
#pragma once

#include <string>

#include "common/unique_resource.h"

namespace tessel {

class NamedEvent {
 public:
  // Creates the event `name`, or opens the existing event of that name.  A
  // failure is not reported: the object then holds no handle and its
  // operations do nothing.
  explicit NamedEvent(std::string name);

  // Signals the event.
  void set() noexcept;
  // Makes the event non-signalled.
  void reset() noexcept;

  const std::string& name() const noexcept { return name_; }
  // The event handle, owned by the object; null when creation failed.
  HANDLE handle() const noexcept { return handle_.get(); }

 private:
  std::string name_;
  UniqueHandle handle_;
};

}  // namespace tessel
