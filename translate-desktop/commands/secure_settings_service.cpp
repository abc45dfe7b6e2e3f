/*
 * Reads, stores and deletes one secret per command. `call` opens the entry for the fixed service
 * name and the given key, then chooses the operation by command name. A failed step becomes an
 * error answer made of the step's label and the store's own text, and the task form goes through
 * the same path.
 */
#include "commands/secure_settings_service.h"

#include "commands/answers.h"
#include "commands/command_call.h"

namespace voxantra {

// Which fields matter depends on the kind: TooLong with attribute "user" and number 255 gives
// "Attribute 'user' is longer than platform limit of 255 chars". The return after the switch
// covers a value outside the listed kinds.
std::string SecretStoreError::text() const {
  switch (kind) {
    case Kind::PlatformFailure: return "Platform secure storage failure: " + detail;
    case Kind::NoStorageAccess: return "Couldn't access platform secure storage: " + detail;
    case Kind::NoEntry: return "No matching entry found in secure storage";
    case Kind::BadEncoding: return "Data is not UTF-8 encoded";
    case Kind::TooLong:
      return "Attribute '" + attribute + "' is longer than platform limit of " + std::to_string(number) + " chars";
    case Kind::Invalid: return "Attribute " + attribute + " is invalid: " + detail;
    case Kind::Ambiguous: return "Entry is matched by " + std::to_string(number) + " credentials: " + detail;
  }
  return "Platform secure storage failure: " + detail;
}

namespace {

Reply step_failed(std::string_view step, const SecretStoreError& e) {
  return answer::error(std::string(step) + ": " + e.text());
}

}  // namespace

Reply SecureSettingsService::call(CommandCall& call) {
  std::string_view name = call.name();
  auto entry = store_->open(kCredentialService, call.text("key"));
  if (!entry) return step_failed("Failed to create keyring entry", entry.error());
  SecretEntry& handle = *entry.value();
  if (name == "get_secure_setting") {
    auto value = handle.get_password();
    // The label covers every failed read; for an absent entry the page gets "Credential not found:
    // No matching entry found in secure storage".
    if (!value) return step_failed("Credential not found", value.error());
    return answer::text(std::move(value).value());
  }
  if (name == "set_secure_setting") {
    auto stored = handle.set_password(call.text("value"));
    if (!stored) return step_failed("Failed to store credential", stored.error());
    return answer::nothing();
  }
  if (name == "delete_secure_setting") {
    auto deleted = handle.delete_credential();
    if (!deleted) return step_failed("Failed to delete credential", deleted.error());
    return answer::nothing();
  }
  return UnavailableService().call(call);
}

// `this->` is needed because the parameter hides the member function of the same name.
boost::asio::awaitable<Reply> SecureSettingsService::run(CommandCall& call) { co_return this->call(call); }

}  // namespace voxantra
