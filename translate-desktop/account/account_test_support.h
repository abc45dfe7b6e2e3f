#pragma once
// A fresh application whose sign-in and update commands talk to a fake maker's service on 127.0.0.1 (TLS, a CA
// made for the test), with short waits and a browser that only records what it was asked to open.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "account/account_service.h"
#include "base/json_writer.h"
#include "commands/router_test_support.h"
#include "net/testing/fake_https_server.h"

namespace voxantra::testing {

// Keeps every event the commands emit.
class RecordingEmitter final : public EventEmitter {
 public:
  bool emit(std::string_view event, json::Value payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), json::write_compact(payload));
    return true;
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

class AccountTest : public RouterTest {
 protected:
  void SetUp() override {
    events = std::make_shared<RecordingEmitter>();
    app.events = events;
    install(settings());
  }

  AccountSettings settings() {
    AccountSettings s;
    s.service_base_url = service.base_url() + "/";
    s.ca_pem = service.ca_pem();
    s.poll_interval = std::chrono::milliseconds(1);
    s.updates_dir = updates_dir;
    s.open_url = [this](const std::string& url) -> Status<std::string> {
      std::lock_guard lock(opened_mutex);
      opened.push_back(url);
      return ok_unit();
    };
    return s;
  }
  void install(AccountSettings s) { app.services->set_service(Service::Account, make_account_service(std::move(s))); }

  std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : service.requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  FakeHttpsServer service;
  std::shared_ptr<RecordingEmitter> events;
  std::mutex opened_mutex;
  std::vector<std::string> opened;
  std::string updates_dir = ::testing::TempDir() + "vox-updates-" + std::to_string(::getpid());
};

}  // namespace voxantra::testing
