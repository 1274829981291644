// How event delivery to bound consumers has failed so far.
#pragma once

#include <cstddef>
#include <string>

namespace tessel::cim {

struct DeliveryFailures {
  std::size_t count = 0;  // deliveries that failed
  std::string last;       // why the last one did
};

}  // namespace tessel::cim
