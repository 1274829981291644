// Writes a module's string table in the platform's string-resource layout
// from a UTF-8 source of numbered texts:
//
//   make_string_table <source.strings> <output directory> <symbol prefix>
//
// The source holds one string per line, "<number> <text>"; blank lines and
// lines starting with "#" are skipped.  In <text>, \n, \r and \t stand for
// line feed, carriage return and tab, and a doubled backslash for one.
//
// Strings travel in blocks of sixteen: block n + 1 holds the numbers 16n to
// 16n + 15, each as a 16-bit length followed by that many UTF-16 units
// (length 0 for a number without a string).  The tool writes, into the
// output directory:
//   block_<name>.bin        one file per block, the bytes of that resource;
//   string_table.rc         the Windows resource script naming them (type 6,
//                           neutral language);
//   string_table_records.cpp the same bytes as host resource records
//                           (platform/host/resource_section.h).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kStringType = 6;

std::u16string utf16FromUtf8(const std::string& text, std::size_t line) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size())
      throw std::runtime_error("line " + std::to_string(line) + ": text is not UTF-8");
    std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80)
        throw std::runtime_error("line " + std::to_string(line) + ": text is not UTF-8");
      code = code << 6 | (next & 0x3F);
    }
    i += 1 + static_cast<std::size_t>(extra);
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The strings of the source by number.
std::map<std::uint32_t, std::u16string> readSource(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::map<std::uint32_t, std::u16string> strings;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    char* end = nullptr;
    const unsigned long id = std::strtoul(line.c_str(), &end, 10);
    if (space == std::string::npos || end != line.c_str() + space || id > 0xFFFF)
      throw std::runtime_error("line " + std::to_string(number) +
                               ": expected \"<number 0-65535> <text>\"");
    std::u16string text = utf16FromUtf8(unescape(line.substr(space + 1)), number);
    if (text.size() > 0xFFFF)
      throw std::runtime_error("line " + std::to_string(number) + ": too long");
    if (!strings.emplace(static_cast<std::uint32_t>(id), std::move(text)).second)
      throw std::runtime_error("line " + std::to_string(number) + ": number given twice");
  }
  return strings;
}

// The resource data of every block, by resource name.
std::map<std::uint32_t, std::vector<unsigned char>> blocks(
    const std::map<std::uint32_t, std::u16string>& strings) {
  std::map<std::uint32_t, std::vector<unsigned char>> out;
  for (const auto& [id, text] : strings) out[id / 16 + 1];
  for (auto& block : out) {
    const std::uint32_t name = block.first;
    std::vector<unsigned char>& bytes = block.second;
    for (std::uint32_t id = (name - 1) * 16; id < name * 16; ++id) {
      const auto found = strings.find(id);
      const std::u16string empty;
      const std::u16string& text = found == strings.end() ? empty : found->second;
      const auto putUnit = [&bytes](char16_t unit) {
        bytes.push_back(static_cast<unsigned char>(unit));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
      };
      putUnit(static_cast<char16_t>(text.size()));
      for (const char16_t unit : text) putUnit(unit);
    }
  }
  return out;
}

void writeOutputs(const std::map<std::uint32_t, std::vector<unsigned char>>& blockData,
                  const std::filesystem::path& directory, const std::string& symbol) {
  std::filesystem::create_directories(directory);
  std::ostringstream script;
  script << "LANGUAGE 0, 0\n";
  std::ostringstream records;
  records << "// Generated by make_string_table: the module's string table as host\n"
             "// resource records.\n"
             "#include \"platform/host/resource_section.h\"\n";
  for (const auto& [name, bytes] : blockData) {
    const std::filesystem::path binary = directory / ("block_" + std::to_string(name) + ".bin");
    std::ofstream out(binary, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + binary.string());
    script << name << ' ' << kStringType << " \"" << binary.generic_string() << "\"\n";
    records << "\nTESSEL_HOST_RESOURCE tessel::host::ResourceRecord<" << bytes.size() << "> "
            << symbol << '_' << name << " = {\n    {tessel::host::kResourceMagic, " << kStringType
            << ", " << name << ", 0, 0, " << bytes.size() << ", 0},\n    {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i % 12 == 0) records << "\n     ";
      records << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    records << "\n    }};\n";
  }
  std::ofstream(directory / "string_table.rc") << script.str();
  std::ofstream(directory / "string_table_records.cpp") << records.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_string_table <source.strings> <output directory> <symbol prefix>\n";
    return 2;
  }
  try {
    writeOutputs(blocks(readSource(argv[1])), argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "make_string_table: " << argv[1] << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
