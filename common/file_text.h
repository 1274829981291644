// Reading a whole file: the MOF files the object manager compiles and the
// files the command-line host is given.
#pragma once

#include <filesystem>
#include <string>

namespace tessel {

// The bytes of the file `path`: true, or false with the reason in `error`.
bool readFile(const std::filesystem::path& path, std::string* text, std::string* error);

}  // namespace tessel
