// Drives the CIM date-time parser with arbitrary text.  It may refuse the
// text only with its two own errors (length, format); anything else, or a
// read past the text, fails the run.  What it accepts writes back as 25
// characters while every field stays within its printed width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/cim_date_time.h"
#include "common/errors.h"

namespace {

void check(const std::string& text, tessel::CimDateTime (*read)(const std::string&)) {
  try {
    const tessel::CimDateTime value = read(text);
    const bool narrow = value.year <= 9999 && value.month <= 99 && value.day <= 99 &&
                        value.hour <= 99 && value.minute <= 99 && value.second <= 99 &&
                        value.milliseconds <= 999 && value.utcOffsetHours >= -16 &&
                        value.utcOffsetHours <= 16;
    if (narrow && value.toText().size() != 25) std::abort();
  } catch (const std::invalid_argument& error) {
    if (std::strcmp(error.what(), tessel::message::kIncorrectDateTimeLength) != 0 &&
        std::strcmp(error.what(), tessel::message::kIncorrectDateTimeFormat) != 0) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check(text, tessel::CimDateTime::parse);
  check(text, tessel::CimDateTime::fromText);
  return 0;
}
