// Reading a whole file, for the MOF files the object manager compiles.
#pragma once

#include <filesystem>
#include <string>

namespace tessel::cim {

// The bytes of the file `path`: true, or false with the reason in `error`.
bool readFile(const std::filesystem::path& path, std::string* text, std::string* error);

}  // namespace tessel::cim
