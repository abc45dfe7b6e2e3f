#pragma once
// The credential store behind the secure-setting commands: entries named by a service and a user, each holding one
// text value. The failure kinds carry the texts the commands pass on; no text ever carries a stored value.
#include <chrono>
#include <memory>
#include <mutex>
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
  // The store did not answer within `limit`.
  static SecretStoreError timed_out(std::chrono::milliseconds limit);
  // The store's own prompt stayed open longer than `limit`.
  static SecretStoreError prompt_timed_out(std::chrono::milliseconds limit);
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

// How long a secure-setting call waits. The service's answers have a short limit; its own prompt (the desktop asks
// for the keyring's password, or for a password for a new keyring) is answered by the person at the desktop, who
// is given all the time a person needs.
struct SecureSettingLimits {
  // The Secret Service answering, from the call's start and again after each prompt of its own.
  std::chrono::milliseconds service_answer{5000};
  // A prompt of the service while it is open.
  std::chrono::milliseconds prompt{std::chrono::minutes(10)};
};

using SecretDeadline = std::chrono::steady_clock::time_point;

// The time limit of one call as it moves: none while the call waits for its turn, the service's answer limit from
// `start` on and again after each prompt, the prompt limit while the service's prompt is open. The store says when a
// prompt opens and closes; the command waits until `deadline`. Safe to use from any thread.
class SecretCallLimit {
 public:
  explicit SecretCallLimit(SecureSettingLimits limits = {}) : limits_(limits) {}

  const SecureSettingLimits& limits() const { return limits_; }
  // When the call gives up, as things stand now.
  SecretDeadline deadline() const;
  // The limit that runs now, for the text of a call that ran out of it.
  SecretStoreError timed_out() const;

  // The call reaches the store now.
  void start();
  void prompt_opened();
  void prompt_closed();

 private:
  SecureSettingLimits limits_;
  mutable std::mutex mutex_;
  SecretDeadline deadline_ = SecretDeadline::max();
  bool prompt_open_ = false;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The entry's operations give up at the call's deadline (the limit's `timed_out()`), and tell the limit when the
  // service's own prompt opens and closes.
  virtual SecretResult<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view user,
                                                          std::shared_ptr<SecretCallLimit> limit) = 0;
};

// The desktop's Secret Service (gnome-keyring, KWallet) through libsecret.
std::shared_ptr<SecretStore> make_libsecret_store();

}  // namespace voxantra
