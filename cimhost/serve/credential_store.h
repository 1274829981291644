// The users of the endpoint: one line "name:hash" per user in a file of
// mode 0600 (its folder 0700) in the state directory, each hash a salted,
// deliberately slow libsodium password hash (Argon2id, crypto_pwhash_str).
// The file is read again at each look-up, so a user added while the server
// runs is known at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessel::cimhost {

class CredentialStore {
 public:
  explicit CredentialStore(std::filesystem::path file);

  // <state>/serve/credentials.
  static std::filesystem::path fileIn(const std::filesystem::path& stateDirectory);

  // Sets the password of `user` (added, or replaced), writing a new file
  // and renaming it over the old one.  Raises CommandError for a name that
  // is not 1 to 64 letters, digits, ".", "_" or "-", an empty password, or
  // a file that cannot be written.
  void setPassword(const std::string& user, const std::string& password) const;

  // The stored hash of `user`; nothing for an unknown user.  Raises
  // CommandError when the file cannot be read or may be read by others.
  std::optional<std::string> hashOf(const std::string& user) const;

  // How many users the file names; raises as hashOf does.  0 without a file.
  std::size_t userCount() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::string contents() const;

  std::filesystem::path file_;
};

// Whether `user` is a name the store accepts.
bool isValidUserName(const std::string& user);

}  // namespace tessel::cimhost
