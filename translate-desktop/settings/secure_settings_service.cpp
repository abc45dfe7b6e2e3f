#include "settings/secure_settings_service.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/answer_until.h"
#include "commands/answers.h"
#include "commands/command_call.h"

namespace voxantra {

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

SecretStoreError SecretStoreError::timed_out() {
  return no_access("the secret service did not answer within " + std::to_string(kSecureSettingLimit.count()) + " ms");
}

namespace {

constexpr std::string_view kOpenStep = "Failed to create keyring entry";

Reply step_failed(std::string_view step, const SecretStoreError& e) {
  return answer::error(std::string(step) + ": " + e.text());
}

// The step after the entry is opened: the one that reaches the store.
std::string_view store_step(std::string_view command) {
  if (command == "get_secure_setting") return "Credential not found";
  if (command == "set_secure_setting") return "Failed to store credential";
  return "Failed to delete credential";
}

struct Request {
  std::string command;
  std::string key;
  std::string value;  // set_secure_setting only
};

Request request_of(CommandCall& call) {
  Request r{std::string(call.name()), call.text("key"), {}};
  if (r.command == "set_secure_setting") r.value = call.text("value");
  return r;
}

Reply run_request(SecretStore& store, const Request& r, SecretDeadline deadline) {
  if (r.command != "get_secure_setting" && r.command != "set_secure_setting" && r.command != "delete_secure_setting") {
    return make_err(not_available_text(r.command));
  }
  auto entry = store.open(kCredentialService, r.key, deadline);
  if (!entry) return step_failed(kOpenStep, entry.error());
  SecretEntry& handle = *entry.value();
  const std::string_view step = store_step(r.command);
  if (r.command == "get_secure_setting") {
    auto value = handle.get_password();
    if (!value) return step_failed(step, value.error());
    return answer::text(std::move(value).value());
  }
  if (r.command == "set_secure_setting") {
    auto stored = handle.set_password(r.value);
    if (!stored) return step_failed(step, stored.error());
    return answer::nothing();
  }
  auto deleted = handle.delete_credential();
  if (!deleted) return step_failed(step, deleted.error());
  return answer::nothing();
}

}  // namespace

Reply SecureSettingsService::call(CommandCall& call) {
  return run_request(*store_, request_of(call), std::chrono::steady_clock::now() + kSecureSettingLimit);
}

boost::asio::awaitable<Reply> SecureSettingsService::run(CommandCall& call) {
  const SecretDeadline deadline = std::chrono::steady_clock::now() + kSecureSettingLimit;
  Request request = request_of(call);
  const std::string_view step = store_step(request.command);
  // Named locals: GCC 12 mishandles temporaries inside an awaited expression.
  std::function<Reply()> work = [store = store_, request, deadline] { return run_request(*store, request, deadline); };
  std::function<Reply(std::string)> no_thread = [step](std::string reason) {
    return step_failed(step, SecretStoreError::platform(std::move(reason)));
  };
  std::optional<Reply> reply =
      co_await answer_until<Reply>("secure-setting", std::move(work), std::move(no_thread), deadline);
  if (reply) co_return std::move(*reply);
  // The store never answered: opening the entry touches nothing, so the call was in the step that reaches it.
  co_return step_failed(step, SecretStoreError::timed_out());
}

}  // namespace voxantra
