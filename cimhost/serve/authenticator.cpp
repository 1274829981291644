// Basic authentication with libsodium's password hashes.
#include "cimhost/serve/authenticator.h"

#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "cimhost/command_error.h"

namespace tessel::cimhost {

namespace {

// The user and password of a Basic authorization header; false when it is
// not one.
bool basicCredentials(const std::string& authorization, std::string* user, std::string* password) {
  constexpr std::string_view kScheme = "Basic ";
  // A header holding only the scheme, or longer than 4096 bytes, is refused before any decoding.
  if (authorization.size() <= kScheme.size() || authorization.size() > 4096) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = authorization[i];
    // The scheme is matched without regard to case, so "BASIC " and "basic " are both accepted.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "basic "[i]) return false;
  }
  const std::string encoded = authorization.substr(kScheme.size());
  // Base64 never decodes to more bytes than its text, so a buffer of the encoded size is enough.
  std::vector<unsigned char> decoded(encoded.size());
  std::size_t length = 0;
  if (sodium_base642bin(decoded.data(), decoded.size(), encoded.data(), encoded.size(), " ",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  const std::string text(reinterpret_cast<const char*>(decoded.data()), length);
  // The split is at the first colon, so a password may contain colons: "ann:a:b" gives the user
  // "ann" and the password "a:b".
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  *user = text.substr(0, colon);
  *password = text.substr(colon + 1);
  return true;
}

}  // namespace

Authenticator::Authenticator(const CredentialStore& store, FailureReport onFailure)
    : store_(store), onFailure_(std::move(onFailure)) {
  if (sodium_init() < 0) throw CommandError("libsodium cannot be initialised");
  // The decoy is the hash of random bytes nobody knows. It is verified against when the header is
  // not Basic or the user has no hash, so that failure costs a comparable hash computation.
  unsigned char secret[32];
  randombytes_buf(secret, sizeof secret);
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, reinterpret_cast<const char*>(secret), sizeof secret,
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw CommandError("out of memory while preparing the password check");
  }
  decoyHash_ = hash;
  // The digest key is random for each Authenticator, so remembered digests are meaningful only
  // within this object.
  digestKey_.resize(crypto_generichash_KEYBYTES);
  randombytes_buf(digestKey_.data(), digestKey_.size());
}

bool Authenticator::verify(const std::string& hash, const std::string& password) {
  // hashing_ brackets every password-hash verification, including the decoy runs, so at most as
  // many run at once as it allows.
  hashing_.acquire();
  const bool good = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  hashing_.release();
  return good;
}

std::string Authenticator::digestOf(const std::string& user, const std::string& password) const {
  // The NUL separator keeps the user "ab" with password "c" distinct from the user "a" with
  // password "bc".
  const std::string message = user + '\0' + password;
  std::string digest(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     reinterpret_cast<const unsigned char*>(digestKey_.data()), digestKey_.size());
  return digest;
}

bool Authenticator::authenticate(const std::string& authorization,
                                 const std::string& clientAddress) {
  std::string user;
  std::string password;
  const bool parsed = basicCredentials(authorization, &user, &password);
  std::optional<std::string> hash;
  if (parsed) {
    try {
      // A CommandError from the store is treated like an unknown user, which leads to the decoy
      // verification.
      hash = store_.hashOf(user);
    } catch (const CommandError&) {
      hash.reset();
    }
  }
  if (hash) {
    const std::string digest = digestOf(user, password);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = remembered_.find(user);
      // A remembered entry counts only while the stored hash is unchanged, so a new password voids
      // it; sodium_memcmp compares the digests in constant time.
      if (found != remembered_.end() && found->second.storedHash == *hash &&
          sodium_memcmp(found->second.digest.data(), digest.data(), digest.size()) == 0) {
        return true;
      }
    }
    // The slow verification runs outside the mutex, so other requests can still check the
    // remembered entries meanwhile.
    if (verify(*hash, password)) {
      std::lock_guard<std::mutex> lock(mutex_);
      remembered_[user] = Remembered{*hash, digest};
      return true;
    }
  } else {
    // The result is ignored; this verification only spends the time a real one would.
    verify(decoyHash_, password);
  }
  // The user is reported empty when the header could not be parsed; an unknown user or a wrong
  // password is reported with the name given.
  if (onFailure_) onFailure_(parsed ? user : std::string(), clientAddress);
  return false;
}

}  // namespace tessel::cimhost
