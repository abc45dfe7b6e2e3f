#include "settings/secure_settings_service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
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

SecretStoreError SecretStoreError::timed_out(std::chrono::milliseconds limit) {
  return no_access("the secret service did not answer within " + std::to_string(limit.count()) + " ms");
}

SecretStoreError SecretStoreError::prompt_timed_out(std::chrono::milliseconds limit) {
  return no_access("the secret service's prompt was not answered within " + std::to_string(limit.count()) + " ms");
}

// Turns: each call takes the next number when it is made and reaches the store when every earlier call is done
// (answered, or given up by its waiter).
class SecureSettingsService::Queue {
 public:
  std::uint64_t take() {
    std::lock_guard lock(mutex_);
    return next_++;
  }
  void wait_for(std::uint64_t turn) {
    std::unique_lock lock(mutex_);
    // Past it: this call was given up and skipped.
    changed_.wait(lock, [&] { return serving_ >= turn; });
  }
  // Idempotent: both the work and its waiter finish a turn.
  void finish(std::uint64_t turn) {
    {
      std::lock_guard lock(mutex_);
      if (turn < serving_ || !done_.insert(turn).second) return;
      while (done_.erase(serving_) != 0) ++serving_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
  std::set<std::uint64_t> done_;  // finished out of order (given up while waiting for an earlier one)
};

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

Reply run_request(SecretStore& store, const Request& r, const std::shared_ptr<SecretCallLimit>& limit) {
  if (r.command != "get_secure_setting" && r.command != "set_secure_setting" && r.command != "delete_secure_setting") {
    return make_err(not_available_text(r.command));
  }
  auto entry = store.open(kCredentialService, r.key, limit);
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

// One call in the store's queue: it runs in its turn, and its waiter gives the turn on once it has the answer (so
// the answers, too, come in the order the calls were made) or gives up; a call given up before its turn came never
// reaches the store.
struct QueuedCall {
  std::shared_ptr<SecureSettingsService::Queue> queue;
  std::uint64_t turn = 0;
  std::shared_ptr<SecretCallLimit> limit;
  std::atomic<bool> given_up{false};

  Reply run(SecretStore& store, const Request& request) {
    queue->wait_for(turn);
    if (given_up) return step_failed(store_step(request.command), limit->timed_out());  // nobody waits for it
    limit->start();
    return run_request(store, request, limit);
  }
  void answered() { queue->finish(turn); }
  void give_up() {
    given_up = true;
    queue->finish(turn);
  }
};

}  // namespace

SecureSettingsService::SecureSettingsService(std::shared_ptr<SecretStore> store, SecureSettingLimits limits)
    : store_(std::move(store)), limits_(limits), queue_(std::make_shared<Queue>()) {}

Reply SecureSettingsService::call(CommandCall& call) {
  QueuedCall queued{queue_, queue_->take(), std::make_shared<SecretCallLimit>(limits_)};
  Reply reply = queued.run(*store_, request_of(call));
  queued.answered();
  return reply;
}

boost::asio::awaitable<Reply> SecureSettingsService::run(CommandCall& call) {
  auto queued = std::make_shared<QueuedCall>();
  queued->queue = queue_;
  queued->turn = queue_->take();
  queued->limit = std::make_shared<SecretCallLimit>(limits_);
  Request request = request_of(call);
  const std::string_view step = store_step(request.command);
  // Named locals: GCC 12 mishandles temporaries inside an awaited expression.
  std::function<Reply()> work = [store = store_, request, queued] { return queued->run(*store, request); };
  std::function<Reply(std::string)> no_thread = [step, queued](std::string reason) {
    queued->give_up();
    return step_failed(step, SecretStoreError::platform(std::move(reason)));
  };
  // None while the call waits for its turn; then the limit that runs (the store moves it while its prompt is open).
  std::function<SecretDeadline()> deadline = [limit = queued->limit] { return limit->deadline(); };
  std::optional<Reply> reply = co_await answer_until<Reply>("secure-setting", std::move(work), std::move(no_thread),
                                                            std::move(deadline), limits_.service_answer);
  if (reply) {
    queued->answered();
    co_return std::move(*reply);
  }
  queued->give_up();
  // The store never answered: opening the entry touches nothing, so the call was in the step that reaches it.
  co_return step_failed(step, queued->limit->timed_out());
}

}  // namespace voxantra
