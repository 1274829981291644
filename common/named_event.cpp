// NamedEvent on CreateEventA.  The event is made with the process's default
// security: nothing outside the process needs to reach it, and a null DACL
// would let any process on the machine change it and its security.
#include "common/named_event.h"

#include <utility>

namespace tessel {

NamedEvent::NamedEvent(std::string name)
    : name_(std::move(name)), handle_(CreateEventA(nullptr, TRUE, FALSE, name_.c_str())) {}

void NamedEvent::set() noexcept {
  if (handle_) SetEvent(handle_.get());
}

void NamedEvent::reset() noexcept {
  if (handle_) ResetEvent(handle_.get());
}

}  // namespace tessel
