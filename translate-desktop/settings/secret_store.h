#pragma once
// The credential store behind the secure-setting commands: entries named by a service and a user, each holding one
// text value. The failure kinds carry the texts the commands pass on; no text ever carries a stored value.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace voxantra {

struct SecretStoreError {
  enum class Kind { PlatformFailure, NoStorageAccess, NoEntry, BadEncoding, TooLong, Invalid, Ambiguous };
  Kind kind = Kind::PlatformFailure;
  std::string detail;      // the platform's text, or the matching credentials of an ambiguous entry
  std::string attribute;   // TooLong, Invalid
  std::size_t number = 0;  // TooLong: the limit; Ambiguous: the count

  std::string text() const;

  static SecretStoreError platform(std::string detail) { return {Kind::PlatformFailure, std::move(detail)}; }
  static SecretStoreError no_access(std::string detail) { return {Kind::NoStorageAccess, std::move(detail)}; }
  static SecretStoreError no_entry() { return {Kind::NoEntry}; }
  static SecretStoreError bad_encoding() { return {Kind::BadEncoding}; }
  static SecretStoreError too_long(std::string attribute, std::size_t limit) {
    return {Kind::TooLong, {}, std::move(attribute), limit};
  }
  static SecretStoreError invalid(std::string attribute, std::string reason) {
    return {Kind::Invalid, std::move(reason), std::move(attribute)};
  }
  // The store did not answer before the call's deadline.
  static SecretStoreError timed_out();
  static SecretStoreError ambiguous(std::size_t count, std::string credentials) {
    return {Kind::Ambiguous, std::move(credentials), {}, count};
  }
};

template <class T>
using SecretResult = Result<T, SecretStoreError>;

// One entry of the store. Opening a handle touches no stored data.
class SecretEntry {
 public:
  virtual ~SecretEntry() = default;
  virtual SecretResult<std::string> get_password() = 0;
  // Creates the entry or replaces its value.
  virtual SecretResult<Unit> set_password(std::string_view value) = 0;
  virtual SecretResult<Unit> delete_credential() = 0;
};

// One time limit for a whole secure-setting call, every step of the store included.
inline constexpr std::chrono::milliseconds kSecureSettingLimit{5000};
using SecretDeadline = std::chrono::steady_clock::time_point;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The entry's operations give up at `deadline` (SecretStoreError::timed_out()).
  virtual SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user,
                                                          SecretDeadline deadline) = 0;
};

// The desktop's Secret Service (gnome-keyring, KWallet) through libsecret.
std::shared_ptr<SecretStore> make_libsecret_store();

}  // namespace voxantra
