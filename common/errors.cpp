/*
 * Small throwing functions for the library's three error kinds, each throwing by value.
 */
#include "common/errors.h"

#include <stdexcept>

namespace tessel {

void throwInvalidArgument(const char* text) {
  throw std::invalid_argument(text);
}

void throwOutOfRange() {
  throw std::out_of_range("");
}

void throwPlatformFailure(HRESULT hr) {
  throw _com_error(hr);
}

}  // namespace tessel
