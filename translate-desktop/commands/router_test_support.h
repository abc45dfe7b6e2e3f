#pragma once
// Test support for the router tests: a fixture with a fresh application and a private settings folder, and a
// collector that counts the answers of one call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "account/account_service.h"
#include "app/startup.h"
#include "audio/eq/eq_test_folder.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "commands/router.h"
#include "commands/testing/memory_secret_store.h"
#include "session_control/session_service.h"
#include "session_control/testing/inert_engine.h"
#include "settings/secure_settings_service.h"
#include "shell/app.h"

namespace voxantra::testing {

// Collects the answers of one call, from whatever thread they come.
class Answers {
 public:
  Responder responder() {
    return [this](Reply r) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(r));
      if (replies_.size() == 1) first_.set_value();
    };
  }
  // Waits for the first answer (a guard against a hang, not a timing assertion).
  bool wait() { return first_future_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }
  Reply first() {
    std::lock_guard lock(mutex_);
    return replies_.at(0);
  }

 private:
  std::mutex mutex_;
  std::vector<Reply> replies_;
  std::promise<void> first_;
  std::future<void> first_future_ = first_.get_future();
};

inline json::Value args(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// A fresh application with the command services of this build.
inline App make_test_app() {
  App a{TranslateState::create(AppConfig::defaults(), std::nullopt), std::make_shared<NullEmitter>(), nullptr};
  install_services(a);
  // The desktop's credential store is exercised by its own tests only.
  a.services->set_service(Service::SecureSettings,
                          std::make_shared<SecureSettingsService>(std::make_shared<MemorySecretStore>()));
  a.services->set_service(Service::Session, std::make_shared<SessionService>(inert_engine_launcher()));
  // Sign-in and updates reach no outside service: nothing listens on this port.
  AccountSettings account;
  account.service_base_url = "https://127.0.0.1:1";
  account.open_url = [](const std::string&) -> Status<std::string> { return ok_unit(); };
  a.services->set_service(Service::Account, make_account_service(std::move(account)));
  return a;
}

class RouterTest : public ::testing::Test {
 protected:
  EqTestFolder settings_folder;  // the equalizer commands write here
  App app = make_test_app();

  // Invokes a command and waits for its one answer.
  Reply invoke(std::string_view command, json::Value arguments = json::object(), bool bytes = false) {
    Answers answers;
    bool handled =
        invoke_handler(app, Invocation{std::string(command), std::move(arguments), bytes}, answers.responder());
    EXPECT_TRUE(handled) << command;
    EXPECT_TRUE(answers.wait()) << command;
    EXPECT_EQ(answers.count(), 1u) << command;
    return answers.first();
  }
  std::string invoke_text(std::string_view command, json::Value arguments = json::object()) {
    Reply r = invoke(command, std::move(arguments));
    return r.ok() ? json::write_compact(r.value()) : "error: " + r.error();
  }
};

}  // namespace voxantra::testing
