// Sets TZ for the process for as long as the object lives, through the
// runtime's own environment (_putenv_s) and _tzset, on both builds.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace tessel::test {

// Wine's runtime reads the offset from TZ but takes daylight-saving dates
// from the machine's zone, so a TZ with a summer-time name has no summer
// time there; real Windows applies its own rules.
inline constexpr char kWineIgnoresTzDaylightRules[] =
    "Wine's runtime applies no daylight-saving rules to a TZ variable";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    _putenv_s("TZ", zone);
    _tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone() {
    _putenv_s("TZ", saved_.c_str());
    _tzset();
  }

 private:
  std::string saved_;
};

}  // namespace tessel::test
