// HTTP Basic authentication against the credential store.
//
// Every failed attempt (unknown user, wrong password, a malformed header)
// runs one full password-hash verification, against a hash made at start
// for a random password when the user is unknown: a failure costs the same
// time whatever the name.  A password that verified is remembered as a
// keyed digest (a random key of this process, never written), so the
// requests of a user who logged in do not each pay the slow hash; a change
// of the user's stored hash forgets it.  At most two verifications run at
// once, which bounds the memory the hash takes.  Each failure is reported
// to `onFailure` with the user name and the client's address.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>

#include "cimhost/serve/credential_store.h"

namespace tessel::cimhost {

class Authenticator {
 public:
  using FailureReport = std::function<void(const std::string& user, const std::string& address)>;

  Authenticator(const CredentialStore& store, FailureReport onFailure);

  // Whether the Authorization header `authorization` ("Basic ...") names a
  // user of the store with the right password.  A store that cannot be read
  // authenticates nobody.
  bool authenticate(const std::string& authorization, const std::string& clientAddress);

 private:
  struct Remembered {
    std::string storedHash;
    std::string digest;
  };

  bool verify(const std::string& hash, const std::string& password);
  std::string digestOf(const std::string& user, const std::string& password) const;

  const CredentialStore& store_;
  FailureReport onFailure_;
  std::string decoyHash_;
  std::string digestKey_;
  std::counting_semaphore<2> hashing_{2};
  std::mutex mutex_;
  std::map<std::string, Remembered> remembered_;
};

}  // namespace tessel::cimhost
