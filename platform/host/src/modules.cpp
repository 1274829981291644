// Module names, dynamic libraries through dlopen, resources read from the
// modules' ELF files, and FormatMessageA.
//
// A library loaded for its code is the dlopen handle itself.  A file loaded
// as data is a DataFile object whose address, with its lowest bit set, is
// the module handle (the platform also marks such handles in their low
// bits), so FreeLibrary and the resource functions tell the two apart.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/machine_state.h"
#include "platform/host/modules.h"
#include "platform/host/nls.h"
#include "platform/host/resource_section.h"
#include "platform/host/src/ascii.h"

namespace tessel::host {

namespace {

struct Resource {
  std::uint32_t type = 0;
  std::uint32_t name = 0;
  std::uint16_t language = 0;
  std::vector<unsigned char> data;
};
using ResourceList = std::vector<Resource>;

struct DataFile {
  std::filesystem::path path;
  ResourceList resources;
};

bool isSeparator(char c) noexcept {
  return c == '\\' || c == '/';
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (toLowerAscii(text[text.size() - suffix.size() + i]) != toLowerAscii(suffix[i]))
      return false;
  }
  return true;
}

// Reads `size` bytes at `offset` of `fd`.
bool readAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* at = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(fd, at, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    at += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The records of the resource section of the ELF file `path`; empty when it
// has none or is no 64-bit ELF file.
ResourceList readResources(const std::filesystem::path& path) {
  ResourceList resources;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return resources;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Elf64_Ehdr header{};
  if (!readAt(fd, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum) {
    return resources;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
    return resources;
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size > (1u << 24)) return resources;
  std::vector<char> nameTable(names.sh_size + 1, '\0');
  if (!readAt(fd, names.sh_offset, nameTable.data(), names.sh_size)) return resources;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= names.sh_size || section.sh_type == SHT_NOBITS) continue;
    if (std::strcmp(nameTable.data() + section.sh_name, kResourceSection) != 0) continue;
    if (section.sh_size > (1u << 28)) break;
    std::vector<unsigned char> bytes(section.sh_size);
    if (!readAt(fd, section.sh_offset, bytes.data(), bytes.size())) break;
    std::size_t at = 0;
    while (at + sizeof(ResourceRecordHeader) <= bytes.size()) {
      ResourceRecordHeader record;
      std::memcpy(&record, bytes.data() + at, sizeof record);
      if (record.magic != kResourceMagic) {
        at += 8;  // alignment padding between records
        continue;
      }
      const std::size_t start = at + sizeof record;
      if (record.size > bytes.size() - start) break;
      resources.push_back(
          Resource{record.type, record.name, record.language,
                   std::vector<unsigned char>(
                       bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(start + record.size))});
      at = (start + record.size + 7) & ~static_cast<std::size_t>(7);
    }
  }
  return resources;
}

// The modules' resources, read once per file: for the running program and
// the libraries loaded for their code.  Never destroyed, so that resource
// pointers stay valid for the life of the process.
struct ModuleState {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<ResourceList>> byFile;
};

ModuleState& moduleState() noexcept {
  static auto* const shared = new ModuleState;
  return *shared;
}

std::filesystem::path programPath() {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

bool isDataFile(HMODULE module) noexcept {
  return (reinterpret_cast<UINT_PTR>(module) & 1u) != 0;
}

DataFile* dataFileOf(HMODULE module) noexcept {
  return reinterpret_cast<DataFile*>(reinterpret_cast<UINT_PTR>(module) &
                                     ~static_cast<UINT_PTR>(1));
}

// The host path of a module loaded for its code (null: the program).
std::filesystem::path pathOfLoaded(HMODULE module) {
  if (module == nullptr) return programPath();
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  if (map->l_name == nullptr || map->l_name[0] == '\0') return programPath();
  std::error_code ignored;
  return std::filesystem::weakly_canonical(map->l_name, ignored);
}

// The resources of `module`, or null when it is no module.
const ResourceList* resourcesOf(HMODULE module) {
  if (isDataFile(module)) return &dataFileOf(module)->resources;
  const std::filesystem::path path = pathOfLoaded(module);
  if (path.empty()) return nullptr;
  ModuleState& shared = moduleState();
  std::lock_guard guard(shared.lock);
  auto& slot = shared.byFile[path.string()];
  if (!slot) slot = std::make_unique<ResourceList>(readResources(path));
  return slot.get();
}

// `path` as it exists, matching each name without regard to letter case
// where the exact name is missing, as Wine looks up Windows names; `path`
// unchanged when nothing matches.
std::filesystem::path existingPath(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) return path;
  std::filesystem::path found = path.root_path();
  for (const std::filesystem::path& part : path.relative_path()) {
    const std::filesystem::path exact = found / part;
    if (std::filesystem::exists(exact, ignored)) {
      found = exact;
      continue;
    }
    const std::string wanted = part.string();
    bool matched = false;
    for (const auto& entry : std::filesystem::directory_iterator(
             found.empty() ? std::filesystem::path(".") : found, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.size() != wanted.size()) continue;
      bool same = true;
      for (std::size_t i = 0; same && i < name.size(); ++i)
        same = toLowerAscii(name[i]) == toLowerAscii(wanted[i]);
      if (same) {
        found /= name;
        matched = true;
        break;
      }
    }
    if (!matched) return path;
  }
  return found;
}

// The file a library name stands for: ".dll" becomes ".so", a name
// without extension gets one, a bare name is looked for beside the program
// and in the current directory.  Empty when no such file exists; then
// `bare` tells whether the dynamic loader may still search for it.
std::filesystem::path resolveLibrary(std::string_view name, std::string& bare) {
  std::string text(name);
  const std::size_t lastSeparator = text.find_last_of("\\/");
  const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  if (text.find('.', nameStart) == std::string::npos) {
    text += ".dll";
  } else if (!text.empty() && text.back() == '.') {
    text.pop_back();  // a trailing dot: no extension at all
  }
  if (endsWithNoCase(text, ".dll")) text.replace(text.size() - 4, 4, ".so");
  std::filesystem::path path = hostPathOf(text);
  bare.clear();
  std::error_code ignored;
  if (lastSeparator == std::string::npos && text.find(':') == std::string::npos) {
    for (const std::filesystem::path& directory :
         {programPath().parent_path(), std::filesystem::current_path(ignored)}) {
      const std::filesystem::path candidate = existingPath(directory / path);
      if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
    }
    bare = path.string();
    return {};
  }
  path = existingPath(std::filesystem::absolute(path, ignored));
  if (std::filesystem::is_regular_file(path, ignored)) return path;
  return {};
}

// As resolveLibrary, where the search flags of LoadLibraryExA name the only
// folders a bare name is looked for in: the program's, the system
// directory's (C:\windows\system32).  A path is taken as it is.
std::filesystem::path resolveInSearchDirectories(std::string_view name, DWORD flags) {
  std::string bare;
  const std::string text(name);
  if (text.find_first_of("\\/:") != std::string::npos) return resolveLibrary(text, bare);
  std::string fileName = text;
  if (fileName.find('.') == std::string::npos) fileName += ".dll";
  std::vector<std::string> folders;
  if ((flags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0)
    folders.push_back(windowsPathOf(programPath().parent_path()));
  if ((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0) folders.push_back("C:\\windows\\system32");
  for (const std::string& folder : folders) {
    const std::filesystem::path found = resolveLibrary(folder + "\\" + fileName, bare);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

namespace {

// `text` converted from code page `from` to code page `to` (through UTF-16);
// characters `to` lacks become its default character.
std::string convertCodePage(std::string_view text, UINT from, UINT to) {
  if (text.empty()) return {};
  std::u16string wide(text.size(), u'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  std::string out(wide.size() * 4, '\0');
  out.resize(static_cast<std::size_t>(
      WideCharToMultiByte(to, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr)));
  return out;
}

}  // namespace

// The host's file names are UTF-8; the ANSI functions speak the ANSI code
// page, so a path crosses between the two in both directions, as under Wine.
std::string windowsPathOf(const std::filesystem::path& path) {
  std::error_code ignored;
  const std::filesystem::path absolute =
      std::filesystem::absolute(path, ignored).lexically_normal();
  std::string text = "Z:";
  for (const char c : convertCodePage(absolute.string(), CP_UTF8, CP_ACP))
    text += c == '/' ? '\\' : c;
  if (text == "Z:") text += '\\';
  return text;
}

std::filesystem::path hostPathOf(std::string_view ansiPath) {
  const std::string utf8Path = convertCodePage(ansiPath, CP_ACP, CP_UTF8);
  std::string_view path = utf8Path;
  std::filesystem::path base;
  bool absolute = false;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive) {
    const char letter = toLowerAscii(path[0]);
    base = letter == 'z' ? std::filesystem::path("/")
                         : machineStateDirectory() / (std::string("drive_") + letter);
    path.remove_prefix(2);
    absolute = true;
  } else if (!path.empty() && isSeparator(path[0])) {
    base = "/";
    absolute = true;
  }
  std::filesystem::path result = base;
  std::size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && isSeparator(path[at])) ++at;
    std::size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end > at) result /= std::string(path.substr(at, end - at));
    at = end;
  }
  if (!absolute && result.empty()) result = ".";
  return result;
}

}  // namespace tessel::host

using namespace tessel::host;

extern "C" DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  try {
    std::filesystem::path path;
    if (isDataFile(hModule)) {
      path = dataFileOf(hModule)->path;
    } else {
      path = pathOfLoaded(hModule);
    }
    if (path.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    const std::string text = windowsPathOf(path);
    if (nSize == 0 || lpFilename == nullptr) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    if (text.size() < nSize) {
      std::memcpy(lpFilename, text.c_str(), text.size() + 1);
      SetLastError(ERROR_SUCCESS);  // the platform clears the last error on success
      return static_cast<DWORD>(text.size());
    }
    // Truncated: as many characters as fit with the NUL.
    std::memcpy(lpFilename, text.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

extern "C" HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (lpModuleName == nullptr)
    return reinterpret_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD));
  try {
    std::string bare;
    const std::filesystem::path path = resolveLibrary(lpModuleName, bare);
    const std::string target = path.empty() ? bare : path.string();
    void* handle = target.empty() ? nullptr : ::dlopen(target.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    ::dlclose(handle);  // RTLD_NOLOAD took a reference; GetModuleHandleA adds none
    return reinterpret_cast<HMODULE>(handle);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

extern "C" BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if (phModule == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = nullptr;
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    HMODULE module = GetModuleHandleA(lpModuleName);
    if (module == nullptr) return FALSE;
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0 && lpModuleName != nullptr) {
      module = LoadLibraryA(lpModuleName);
    }
    *phModule = module;
    return module != nullptr;
  }
  Dl_info info{};
  if (lpModuleName == nullptr || ::dladdr(lpModuleName, &info) == 0 || info.dli_fname == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The program itself answers to its own handle, as GetModuleHandleA(null).
  std::error_code ignored;
  const bool program = std::filesystem::weakly_canonical(info.dli_fname, ignored) == programPath();
  void* handle = ::dlopen(program ? nullptr : info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0 && !program) ::dlclose(handle);
  *phModule = reinterpret_cast<HMODULE>(handle);
  return TRUE;
}

extern "C" HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE /*hFile*/, DWORD dwFlags) {
  if (lpLibFileName == nullptr || lpLibFileName[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    const bool asData = (dwFlags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                    LOAD_LIBRARY_AS_IMAGE_RESOURCE)) != 0;
    if (asData) {
      // A program keeps its name: only library names change their ending.
      std::error_code ignored;
      std::filesystem::path path =
          existingPath(std::filesystem::absolute(hostPathOf(lpLibFileName), ignored));
      if (!std::filesystem::is_regular_file(path, ignored)) {
        std::string bare;
        path = resolveLibrary(lpLibFileName, bare);
      }
      if (path.empty() || !std::filesystem::is_regular_file(path, ignored)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      auto file = std::make_unique<DataFile>();
      file->path = std::filesystem::absolute(path, ignored);
      file->resources = readResources(file->path);
      return reinterpret_cast<HMODULE>(reinterpret_cast<UINT_PTR>(file.release()) | 1u);
    }
    std::string bare;
    const DWORD searchFlags =
        dwFlags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const std::filesystem::path path = searchFlags != 0
                                           ? resolveInSearchDirectories(lpLibFileName, searchFlags)
                                           : resolveLibrary(lpLibFileName, bare);
    void* handle = nullptr;
    if (!path.empty()) {
      handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
      }
    } else if (!bare.empty()) {
      handle = ::dlopen(bare.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<HMODULE>(handle);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

extern "C" HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  return LoadLibraryExA(lpLibFileName, nullptr, 0);
}

extern "C" BOOL FreeLibrary(HMODULE hLibModule) {
  if (hLibModule == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (isDataFile(hLibModule)) {
    delete dataFileOf(hLibModule);
    return TRUE;
  }
  if (::dlclose(hLibModule) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (hModule == nullptr || isDataFile(hModule) || lpProcName == nullptr ||
      IS_INTRESOURCE(lpProcName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(hModule, lpProcName);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

namespace {

HRSRC findResource(HMODULE module, LPCSTR type, LPCSTR name, bool anyLanguage, WORD language) {
  if (!IS_INTRESOURCE(type) || !IS_INTRESOURCE(name)) {
    // The host's resources carry integer identifiers only.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const ResourceList* resources = resourcesOf(module);
  // A module without any resources answers differently from one that lacks
  // only the type asked for, as the platform's do.
  if (resources == nullptr || resources->empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const auto typeId = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(type));
  const auto nameId = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(name));
  bool typeSeen = false;
  bool nameSeen = false;
  const Resource* chosen = nullptr;
  for (const Resource& resource : *resources) {
    if (resource.type != typeId) continue;
    typeSeen = true;
    if (resource.name != nameId) continue;
    nameSeen = true;
    if (anyLanguage ? (chosen == nullptr || resource.language == LANG_NEUTRAL)
                    : resource.language == language) {
      chosen = &resource;
    }
  }
  if (chosen == nullptr) {
    SetLastError(!typeSeen   ? ERROR_RESOURCE_TYPE_NOT_FOUND
                 : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                             : ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<Resource*>(chosen));
}

}  // namespace

extern "C" HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  try {
    return findResource(hModule, lpType, lpName, true, 0);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

extern "C" HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  try {
    return findResource(hModule, lpType, lpName, false, wLanguage);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

extern "C" HGLOBAL LoadResource(HMODULE /*hModule*/, HRSRC hResInfo) {
  if (hResInfo == nullptr) return nullptr;
  return reinterpret_cast<Resource*>(hResInfo)->data.data();
}

extern "C" LPVOID LockResource(HGLOBAL hResData) {
  return hResData;
}

extern "C" DWORD SizeofResource(HMODULE /*hModule*/, HRSRC hResInfo) {
  if (hResInfo == nullptr) return 0;
  return static_cast<DWORD>(reinterpret_cast<Resource*>(hResInfo)->data.size());
}

namespace {

// The ANSI text of message `id` in the message table `table`; false when
// the table has no such message.
bool messageText(const std::vector<unsigned char>& table, DWORD id, std::string& text) {
  const auto word32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, table.data() + at, 4);
    return value;
  };
  const auto word16 = [&](std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, table.data() + at, 2);
    return value;
  };
  if (table.size() < 4) return false;
  const std::uint32_t blocks = word32(0);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const std::size_t block = 4 + std::size_t{b} * 12;
    if (block + 12 > table.size()) return false;
    const std::uint32_t low = word32(block);
    const std::uint32_t high = word32(block + 4);
    if (id < low || id > high) continue;
    std::size_t entry = word32(block + 8);
    for (std::uint32_t skip = low; skip < id; ++skip) {
      if (entry + 4 > table.size()) return false;
      const std::uint16_t length = word16(entry);
      if (length < 4) return false;
      entry += length;
    }
    if (entry + 4 > table.size()) return false;
    const std::uint16_t length = word16(entry);
    const std::uint16_t flags = word16(entry + 2);
    if (length < 4 || entry + length > table.size()) return false;
    const auto* start = table.data() + entry + 4;
    const std::size_t bytes = length - 4u;
    if ((flags & 1u) != 0) {
      std::u16string wide(bytes / 2, u'\0');
      std::memcpy(wide.data(), start, wide.size() * 2);
      wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
      const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
      text.assign(static_cast<std::size_t>(size), '\0');
      WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    } else {
      text.assign(reinterpret_cast<const char*>(start), bytes);
      text.resize(std::strlen(text.c_str()));
    }
    return true;
  }
  return false;
}

// The status of a message that formats to nothing.  Windows defines it as
// ERROR_NO_WORK_DONE, but the cross build's headers lack the name, so the
// layer does not offer it either: code that used it would build on one side
// only.
constexpr DWORD kErrorNoWorkDone = 235;

// `directive` (a printf directive) applied to `value`, however long the
// result.
template <class Value>
std::string printed(const std::string& directive, Value value) {
  const int size = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), directive.c_str(), value);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// One insert: the argument `value` written with the printf format `format`
// ("s" when the message names none): flags, width, precision, the size
// prefixes h, l (32 bits, as on the platform; a wide string for s), w and
// I64, and one of the conversions s, S (a wide string), c, d, i, u, x, X
// and o.  A format outside that set (a width taken from the arguments, for
// one) is written as it stands rather than handed to printf with an
// argument it does not describe.
std::string formatInsert(const std::string& format, DWORD_PTR value) {
  const std::string given = format.empty() ? std::string("s") : format;
  // What an insert whose format is outside the handled set shows.
  const std::string verbatim = "%" + given;
  const auto skipDigits = [&given](std::size_t at) {
    while (at < given.size() && given[at] >= '0' && given[at] <= '9') ++at;
    return at;
  };
  std::size_t at = std::min(given.find_first_not_of("-+ #0"), given.size());
  at = skipDigits(at);
  if (at < given.size() && given[at] == '.') at = skipDigits(at + 1);
  std::string directive = "%" + given.substr(0, at);
  std::string_view rest = std::string_view(given).substr(at);
  bool sixtyFour = false;
  bool wide = false;
  if (rest.starts_with("I64")) {
    sixtyFour = true;
    rest.remove_prefix(3);
  } else if (rest.starts_with("h")) {
    directive += 'h';
    rest.remove_prefix(1);
  } else if (rest.starts_with("l") || rest.starts_with("w")) {
    wide = true;
    rest.remove_prefix(1);
  }
  if (rest.size() != 1) return verbatim;
  const char conversion = rest.front();
  switch (conversion) {
    case 'S':
      wide = true;
      [[fallthrough]];
    case 's': {
      if (sixtyFour) return verbatim;
      if (value == 0) return "(null)";
      std::string ansi;
      if (wide) {
        const auto* text = reinterpret_cast<const WCHAR*>(value);
        const int length = static_cast<int>(std::char_traits<WCHAR>::length(text));
        const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
        ansi.assign(static_cast<std::size_t>(std::max(size, 0)), '\0');
        WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), size, nullptr, nullptr);
      } else {
        ansi = reinterpret_cast<const char*>(value);
      }
      if (directive == "%") return ansi;
      return printed(directive + 's', ansi.c_str());
    }
    case 'c':
      if (sixtyFour || wide) return verbatim;
      return printed(directive + 'c', static_cast<int>(value));
    case 'd':
    case 'i':
      if (sixtyFour) return printed(directive + "ll" + conversion, static_cast<long long>(value));
      return printed(directive + conversion, static_cast<int>(value));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (sixtyFour) {
        return printed(directive + "ll" + conversion, static_cast<unsigned long long>(value));
      }
      return printed(directive + conversion, static_cast<unsigned>(value));
    default:
      return verbatim;
  }
}

// Expands the escapes and inserts of `source`; false (with the error set)
// when an insert has no argument or the text ends in a lone '%'.
//
// The text's own line breaks (CR LF, or CR or LF alone) are written as
// CR LF, or as one space when the low byte of `flags` is
// FORMAT_MESSAGE_MAX_WIDTH_MASK; %n always breaks the line.  With
// FORMAT_MESSAGE_IGNORE_INSERTS only %n, %r, %t and %0 are expanded, and
// every other '%' sequence is kept as it stands, to be formatted later.
bool expand(const std::string& source, DWORD flags, void* arguments, std::string& out) {
  const bool ignoreInserts = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  const bool argumentArray = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0;
  const bool breaksAsSpaces =
      (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK;
  std::vector<DWORD_PTR> fromList;  // va_list arguments read so far, in order
  const auto argument = [&](int number, DWORD_PTR& value) {
    if (arguments == nullptr) return false;
    if (argumentArray) {
      value = static_cast<DWORD_PTR*>(arguments)[number - 1];
      return true;
    }
    auto* list = static_cast<va_list*>(arguments);
    while (static_cast<int>(fromList.size()) < number) fromList.push_back(va_arg(*list, DWORD_PTR));
    value = fromList[static_cast<std::size_t>(number - 1)];
    return true;
  };
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
      out += breaksAsSpaces ? " " : "\r\n";
      continue;
    }
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 == source.size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    const char next = source[++i];
    switch (next) {
      case '0':
        return true;
      case 'n':
        out += "\r\n";
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      default:
        break;
    }
    if (ignoreInserts) {
      out += '%';
      out += next;
      continue;
    }
    if (next >= '1' && next <= '9') {
      int number = next - '0';
      if (i + 1 < source.size() && source[i + 1] >= '0' && source[i + 1] <= '9') {
        number = number * 10 + (source[++i] - '0');
      }
      std::string format;
      if (i + 1 < source.size() && source[i + 1] == '!') {
        const std::size_t close = source.find('!', i + 2);
        if (close != std::string::npos) {
          format = source.substr(i + 2, close - i - 2);
          i = close;
        }
      }
      DWORD_PTR value = 0;
      if (!argument(number, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      out += formatInsert(format, value);
      continue;
    }
    out += next;  // "%%", "% ", "%.", "%!" and anything else
  }
  return true;
}

}  // namespace

extern "C" DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                                va_list* Arguments) {
  try {
    std::string source;
    if ((dwFlags & FORMAT_MESSAGE_FROM_STRING) != 0) {
      if (lpSource == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      source = static_cast<const char*>(lpSource);
    } else if ((dwFlags & FORMAT_MESSAGE_FROM_HMODULE) != 0) {
      auto* module = const_cast<HMODULE>(static_cast<const HINSTANCE__*>(lpSource));
      const HRSRC found = dwLanguageId == 0
                              ? FindResourceA(module, MAKEINTRESOURCEA(1), RT_MESSAGETABLE)
                              : FindResourceExA(module, RT_MESSAGETABLE, MAKEINTRESOURCEA(1),
                                                static_cast<WORD>(dwLanguageId));
      if (found == nullptr) return 0;  // with FindResourceA's error
      if (!messageText(reinterpret_cast<Resource*>(found)->data, dwMessageId, source)) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
      }
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::string out;
    if (!expand(source, dwFlags, Arguments, out)) return 0;
    if (out.empty()) {
      SetLastError(kErrorNoWorkDone);
      return 0;
    }
    if (lpBuffer == nullptr || out.size() + 1 > nSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(lpBuffer, out.c_str(), out.size() + 1);
    return static_cast<DWORD>(out.size());
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
