#include "common/message_catalog.h"

#include <cstring>
#include <string>

#include "common/errors.h"
#include "common/path_parts.h"
#include "common/text_conversion.h"
#include "common/unique_resource.h"

namespace tessel {

namespace {

constexpr char kSuiteKey[] = "SOFTWARE\\Velmar\\Tessel";
constexpr DWORD kValueBufferSize = 256;
constexpr int kMessageBufferSize = 1024;

UniqueHkey openMachineKey(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return UniqueHkey();
  return UniqueHkey(key);
}

// The text of value `name` of `key` up to its first NUL, read into a buffer
// of 256 bytes whatever its type; false when it cannot be read or does not
// fit.  A value that fills the buffer without a NUL is taken whole, never
// read past.
bool readTextValue(HKEY key, const char* name, std::string& text) {
  char buffer[kValueBufferSize];
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS)
    return false;
  text.assign(buffer, strnlen(buffer, size));
  return true;
}

}  // namespace

int MessageCatalog::installDirectory(WideString& out) {
  std::string keyName = kSuiteKey;
  if (UniqueHkey suite = openMachineKey(keyName)) {
    std::string version;
    if (readTextValue(suite.get(), "Version", version)) keyName += '\\' + version;
  }
  const UniqueHkey key = openMachineKey(keyName);
  if (!key) return -1;
  std::string directory;
  if (!readTextValue(key.get(), "TESSELPATH", directory)) return -1;
  // The ANSI registry function hands back the ANSI code page, so that is how
  // the text is decoded; as UTF-8 an accented letter would swallow the next
  // character and the directory would not be found.
  out = ansiToWide(directory);
  if (!out.empty() && out.back() != u'\\') out += WIDE('\\');
  return 0;
}

void MessageCatalog::catalogueDirectory(WideString& out) {
  installDirectory(out);
  out += WIDE("\\ci\\");
}

void MessageCatalog::cataloguePath(WideString& out) {
  const WideString fileName = messageFileName(GetUserDefaultLangID());
  catalogueDirectory(out);
  out += fileName;
}

WideString MessageCatalog::messageFileName(LANGID language) {
  const unsigned primary = language & 0x3FF;
  const unsigned sublanguage = language >> 10;
  switch (primary) {
    case 4:  // Chinese: traditional, or simplified (identifiers 2048 to 3071)
      if (sublanguage == 1) return WIDE("tesselnlvzh1.dll");
      if (language >= 2048 && language <= 3071) return WIDE("tesselnlvzh0.dll");
      return WideString();
    case 7:
      return WIDE("tesselnlvde.dll");
    case 9:
      return WIDE("tesselnlven.dll");
    case 10:
      return WIDE("tesselnlves.dll");
    case 12:
      return WIDE("tesselnlvfr.dll");
    case 16:
      return WIDE("tesselnlvit.dll");
    case 17:
      return WIDE("tesselnlvja.dll");
    case 18:
      return WIDE("tesselnlvko.dll");
    default:
      return WideString();
  }
}

WideString MessageCatalog::loadMessage(const WideString& path, UINT id) {
  const WideString normalised = PathParts(path).makePath();
  // A path that is not absolute is refused: without an install directory
  // the path is "\ci\<name>", the root of the current drive, where any user
  // may create the folder and plant a module.
  if (!isAbsolutePath(normalised)) throwInvalidArgument(message::kLoadLibraryFailed);
  const std::string modulePath = wideToAnsi(normalised);
  UniqueModule module(LoadLibraryA(modulePath.c_str()));
  if (!module) throwInvalidArgument(message::kLoadLibraryFailed);
  char buffer[kMessageBufferSize];
  const int length = LoadStringA(module.get(), id, buffer, kMessageBufferSize);
  module.reset();
  if (length <= 0) throwInvalidArgument(message::kLoadStringFailed);
  return ansiToWide(std::string(buffer, static_cast<std::size_t>(length)));
}

}  // namespace tessel
