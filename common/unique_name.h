// uniqueName: fresh names for kernel objects that only this process uses.
#pragma once

#include <string>

namespace tessel {

// The text of a newly created GUID without its braces: 36 characters,
// upper-case hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens.
std::string uniqueName();

}  // namespace tessel
