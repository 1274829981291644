// The credential file.
#include "cimhost/serve/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include <sodium.h>

#include "cimhost/command_error.h"

namespace tessel::cimhost {

namespace fs = std::filesystem;

namespace {

// Splits each line at its first colon into name and hash; lines without a colon are skipped, and
// duplicate names are all kept in file order.
std::vector<std::pair<std::string, std::string>> entriesOf(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    entries.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  return entries;
}

// Each error names the file or folder it concerns.
[[noreturn]] void failWith(const fs::path& file, const std::string& what) {
  throw CommandError(file.string() + ": " + what);
}

}  // namespace

// Plain ASCII letters, digits and . _ - only, so a name never holds the colon that separates it
// from its hash; at most 64 bytes.
bool isValidUserName(const std::string& user) {
  if (user.empty() || user.size() > 64) return false;
  for (const char c : user) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

CredentialStore::CredentialStore(fs::path file) : file_(std::move(file)) {}

fs::path CredentialStore::fileIn(const fs::path& stateDirectory) {
  return stateDirectory / "serve" / "credentials";
}

std::string CredentialStore::contents() const {
  // O_NOFOLLOW refuses a symbolic link as the file itself. A missing file is an empty store, so
  // hashOf finds no one and userCount is 0.
  const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    failWith(file_, std::strerror(errno));
  }
  struct stat status {};
  std::string text;
  bool readable = fstat(fd, &status) == 0;
  // Any group or other permission bit refuses the file: mode 0640 gives 0640 & 077 = 040, which is
  // not zero.
  if (readable && (status.st_mode & 077) != 0) {
    close(fd);
    failWith(file_, "may be read by others; make it mode 0600 (chmod 600)");
  }
  // Caps what is read into memory at 1 MiB.
  if (readable && status.st_size > 1024 * 1024) {
    close(fd);
    failWith(file_, "is larger than any credential file this program writes");
  }
  char buffer[4096];
  // Reads until end of file, retrying a read interrupted by a signal.
  while (readable) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = false;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // errno is kept before close can change it; it is reported only when fstat or a read failed.
  const int error = errno;
  close(fd);
  if (!readable) failWith(file_, std::strerror(error));
  return text;
}

std::optional<std::string> CredentialStore::hashOf(const std::string& user) const {
  // The first line with exactly this name wins; names are compared with case.
  for (auto& [name, hash] : entriesOf(contents())) {
    if (name == user) return hash;
  }
  return std::nullopt;
}

std::size_t CredentialStore::userCount() const {
  return entriesOf(contents()).size();
}

void CredentialStore::setPassword(const std::string& user, const std::string& password) const {
  if (!isValidUserName(user)) {
    throw CommandError("a user name is 1 to 64 letters, digits, \".\", \"_\" or \"-\", not \"" +
                       user + "\"");
  }
  if (password.empty()) throw CommandError("the password is empty");
  // Name and password are checked, and the hash computed, before the file is read or written.
  if (sodium_init() < 0) throw CommandError("libsodium cannot be initialised");
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw CommandError("out of memory while hashing the password");
  }
  std::string text;
  bool replaced = false;
  // The old file is read here, so one that cannot be read stops the change before anything is
  // written. Every line of this user gets the new hash in place, other lines are copied, and a new
  // user is appended.
  for (const auto& [name, stored] : entriesOf(contents())) {
    if (name == user) {
      text += name + ":" + hash + "\n";
      replaced = true;
    } else {
      text += name + ":" + stored + "\n";
    }
  }
  if (!replaced) text += user + ":" + hash + "\n";

  const fs::path folder = file_.parent_path();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) failWith(folder, error.message());
  // The folder is set to 0700 whether or not it was just created.
  if (chmod(folder.c_str(), 0700) != 0) failWith(folder, std::strerror(errno));
  const fs::path temporary = file_.string() + ".new";
  // O_TRUNC reuses a temporary left by an earlier attempt; the fchmod below sets 0600 even when
  // the file already existed or the umask narrowed the mode.
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) failWith(temporary, std::strerror(errno));
  bool written = fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (written && done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) written = false;
    if (wrote > 0) done += static_cast<std::size_t>(wrote);
  }
  // The data is flushed to disk before the rename, so the new name never refers to a file without
  // its contents.
  written = written && fsync(fd) == 0;
  const int saved = errno;
  written = close(fd) == 0 && written;
  // rename replaces the old file in one step within the folder; on any failure the temporary is
  // removed and the old file stays as it was.
  if (!written || rename(temporary.c_str(), file_.c_str()) != 0) {
    // The reported cause is rename's errno when writing succeeded, else the one saved after fsync.
    const std::string why = std::strerror(written ? errno : saved);
    unlink(temporary.c_str());
    failWith(file_, "not written: " + why);
  }
}

}  // namespace tessel::cimhost
