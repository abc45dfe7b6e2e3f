#pragma once
// Test support: the shipped `voxantra` executable as a new user starts it, driven by WebKitWebDriver under the test
// services' Xvfb, with every outside party replaced by an in-tree fake.
//
//   class MyTest : public voxantra::testing::AppUnderTest {};
//   TEST_F(MyTest, StartsAndStops) {
//     ASSERT_TRUE(launch());                                   // fresh profile, sentinel key in a private keyring
//     ASSERT_TRUE(wait_for_start_ready());
//     auto r = invoke("start_translation", start_arguments());  // or click Start in the page
//     ASSERT_TRUE(wait_for_engine_state("Streaming", 30));
//     EXPECT_TRUE(live().wait_for([](auto& c) { return !c.empty() && !c[0].audio.empty(); }));
//     invoke("stop_translation");
//     EXPECT_TRUE(relay().server().wait_for([](auto& r) { return r.size() >= 2; }));
//   }
//
// Each test gets: a temporary HOME with XDG_* folders under it, its own session bus and secret service (the
// sentinel API key stored where the app looks for it, or nothing for the key gate), one CA made at test time that
// every fake presents and SSL_CERT_FILE names, the fake relay (VOXANTRA_RELAY_URL), the fake live-model server
// (VOXANTRA_LIVE_HOST, accepting only the sentinel live-model key), the fake maker's service (VOXANTRA_SERVICE_URL),
// the test run's PulseAudio (its sine source as microphone, its null sink as speaker), logs at trace level in one
// file, and the exit code of the process. The window tests skip where there is no display or no driver.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "host/webdriver_client.h"
#include "net/testing/fake_https_server.h"
#include "provider/google/testing/fake_live_server.h"
#include "session/testing/fake_relay.h"

namespace voxantra::testing {

// Secrets unique to one test; none of them may ever appear in a log.
struct Sentinels {
  std::string api_key;            // the user's key, in the keyring
  std::string live_key;           // what the fake relay hands out for the live model
  std::string resumption_handle;  // for scripts that send a resumption update
  std::string relay_session_id;   // not a secret; told apart from other runs

  // The texts a log scan looks for: each secret whole, and each secret's unique part in halves (a log that cuts a
  // key short still shows one of them).
  std::vector<std::string> needles() const;
};

struct LaunchOptions {
  bool store_api_key = true;        // false: a fresh profile without a key (the key gate)
  bool keyring_unlocked = true;     // false: the secret service runs with no unlocked login keyring (and no key)
  std::string log_level = "trace";  // VOXANTRA_LOG
  bool own_speaker = true;          // a null sink of this test's own, where record_speaker moves the app's playback
  std::vector<std::pair<std::string, std::string>> env;  // extra or replaced variables of the app's environment
  bool through_driver = true;  // false: the executable is started straight, as a user starts it (no page access)
};

// The answer of a bridge command called from the page.
struct Invoked {
  bool ok = false;
  json::Value value;  // the result when ok
  std::string error;  // the rejection's text when not
};

class AppUnderTest : public webdriver::Session {
 protected:
  AppUnderTest();
  ~AppUnderTest() override;
  void SetUp() override;
  void TearDown() override;

  // Makes the profile, starts the private bus and keyring, the driver and the application; false (with a test
  // failure) when any of it fails. The page has loaded its bridge when it answers true. Without the driver
  // (`through_driver` false) it answers once the process runs; `launched_at` is when it was started.
  bool launch(const LaunchOptions& options = {});
  std::chrono::steady_clock::time_point launched_at() const { return launched_at_; }
  // Ends an application started without the driver; false when none was started that way.
  bool stop_plain();
  // Ends it and starts it again on the same profile.
  bool relaunch_plain();

  // Like wait_for, but the expression must stay truthy for `hold_ms` on end (past a state the page is still
  // settling out of, e.g. Start enabled before the stored settings have been applied).
  bool wait_for_steady(const std::string& expression, int hold_ms, int timeout_s);
  // Waits until Start can be pressed: the page has applied its settings and the first device poll has answered.
  bool wait_for_start_ready(int timeout_s = 60);
  // Calls a command through the page bridge's own invoke, as the page does.
  Invoked invoke(const std::string& command, const json::Value& args = json::object(), int timeout_s = 60);
  // Hands the page an event as the host does (through window.__voxantraDeliver).
  void deliver(const std::string& event, const json::Value& payload);
  // Records every event named `event` the page receives from now on; `events_seen` reads them back, and
  // `event_log` every recorded event in the order received, as "name payload-json".
  void record_events(const std::string& event);
  std::vector<std::string> event_log();
  std::vector<json::Value> events_seen(const std::string& event);
  // Waits until the last "engine-state" the page received is `state` (recording starts at launch).
  bool wait_for_engine_state(const std::string& state, int timeout_s);

  // start_translation's arguments as the page sends them (the relay address is replaced by the app's setting).
  json::Value start_arguments() const;

  // The application's process (0 before launch); its exit code once it has ended, waiting at most `timeout`.
  pid_t app_pid() const;
  std::optional<int> exit_code(std::chrono::milliseconds timeout = std::chrono::seconds(0)) const;
  bool app_running() const;
  // The application's threads right now (0 when it is not running).
  int app_thread_count() const;

  // Starts another copy of the application outside the driver, with this test's environment and `env` replacing
  // or adding variables; its output goes to `log_name` in the test folder. Answers its pid (0 when it did not start).
  // A copy still running at tear-down is ended there.
  pid_t start_copy(const std::vector<std::pair<std::string, std::string>>& env, const std::string& log_name);
  // The copy's exit code once it has ended, waiting at most `timeout`; none while it runs.
  std::optional<int> copy_exit_code(pid_t pid, std::chrono::milliseconds timeout);

  // The 16 kHz mono samples the app played on this test's own speaker during the next `duration`.
  std::vector<std::int16_t> record_speaker(std::chrono::milliseconds duration) const;
  void route_playback_to_speaker() const;
  static double rms(const std::vector<std::int16_t>& samples);

  // Everything the application (and the driver) wrote so far.
  std::string log_text() const;
  // Log lines that hold any sentinel; empty when none does.
  std::vector<std::string> leaked_lines() const;
  const std::string& folder() const { return dir_; }

  const Sentinels& sentinels() const { return sentinels_; }
  FakeRelay& relay() { return *relay_; }
  FakeLiveServer& live() { return *live_; }
  FakeHttpsServer& service() { return *service_; }

  // A live-model script: the greeting's words and `audio_ms` of 24 kHz speech, then a resumption update with the
  // sentinel handle; the connection then stays open until the client closes it.
  ConnectionScript greeting_script(int audio_ms = 400) const;

 private:
  bool start_services(bool store_key, bool keyring_unlocked);
  bool start_plain(const std::string& wrapper, std::vector<std::string> env);
  void stop_services();
  std::vector<std::pair<std::string, std::string>> profile_variables() const;
  std::vector<std::string> app_environment(const LaunchOptions& options) const;

  std::string dir_;
  Sentinels sentinels_;
  std::unique_ptr<FakeRelay> relay_;
  std::unique_ptr<FakeLiveServer> live_;
  std::unique_ptr<FakeHttpsServer> service_;
  std::string ca_file_;
  pid_t plain_wrapper_ = 0;  // the wrapper of an application started without the driver
  std::vector<std::string> plain_env_;
  pid_t services_ = 0;  // leader of the process group of the private bus and keyring
  bool keep_folder_ = false;

 protected:
  // Whether TearDown fails the test when a sentinel appears in the logs (on by default).
  bool scan_logs_for_secrets_ = true;

 private:
  std::vector<pid_t> copies_;  // started by start_copy and not yet waited for
  std::chrono::steady_clock::time_point launched_at_{};
  std::string speaker_;         // the null sink's name
  std::string speaker_module_;  // its module index, for unloading
};

}  // namespace voxantra::testing
