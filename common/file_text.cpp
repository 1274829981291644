// Reading whole files.
#include "common/file_text.h"

#include <fstream>
#include <iterator>

namespace tessel {

bool readFile(const std::filesystem::path& path, std::string* text, std::string* error) {
  // Binary mode keeps every byte as stored.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path.string();
    return false;
  }
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets eof and fail, so only bad() marks a real read failure.
  if (in.bad()) {
    *error = "cannot read " + path.string();
    return false;
  }
  return true;
}

}  // namespace tessel
